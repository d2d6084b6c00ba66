#pragma once
// The analyses database of a command: the one --db names (a file or a
// PostgreSQL connection), else the one of the options ("PathSaveDb"). A
// server that wants a password libpq's password file does not hold gets it
// typed at the terminal, without echo, once; never from the command line.

#include <memory>
#include <optional>
#include <string>

#include "cli/cli.h"
#include "database/analyses_database.h"
#include "database/location.h"

namespace zelmora::cli {

// The location named by `option` (default "--db"), else by the options.
Result<db::Location> commandDatabaseLocation(const Args& args, const char* option = "--db");
// A database object for a location, with the terminal's password prompt.
std::unique_ptr<db::CAnalysesDatabase> commandDatabase(const db::Location& location);
// The terminal's password prompt: nullopt when there is no terminal to ask at.
std::optional<std::string> askPasswordAtTerminal(const std::string& server);
// A person's password: a line of the standard input with --password-stdin,
// else typed at the terminal without echo after `prompt`.
std::optional<std::string> readPassword(const Args& args, const std::string& prompt);
// Opens a read-only connection to a location (for reports and copies).
Result<db::Connection> openReadOnly(const db::Location& location);

}  // namespace zelmora::cli
