#pragma once
// Where the analyses database is: a file (SQLite, one workstation) or a
// connection to a database server that the workstations of a laboratory
// share. The options, the command line and the start-up read one text for
// both; this says which of the two a text names, so that a connection is
// never taken for a file name (and a folder "postgresql:" made for it).

#include <string_view>

namespace zelmora {

// True for a text that names a server connection, usable or not: an URI of
// any scheme ("postgresql://...", "mysql://..."; a one-letter drive "C:" is
// a file) or key=value pairs ("service=lab", "host=srv dbname=lab").
bool looksLikeServerLocation(std::string_view location);

}  // namespace zelmora
