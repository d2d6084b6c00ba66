#pragma once
// The server engine behind Connection (connection.h): PostgreSQL through
// libpq, for a laboratory whose workstations share one analyses database.
//
// - The program's statements keep SQLite's parameter forms (?, ?N, :Name);
//   serverPlaceholders turns them into the server's $N before a statement is
//   sent. Text inside quotes, identifiers and comments is left alone.
// - Every value goes to the server as a parameter: whole numbers typed
//   bigint, real numbers double precision (written exactly, whatever the
//   program's locale), texts untyped so that the server reads a date-time
//   text into a timestamp column.
// - A statement the connection runs a second time is prepared on the server
//   once and reused (up to a bounded number of texts per connection).
// - Nothing waits forever on a dead server: the connection is made within
//   kConnectTimeoutSeconds, TCP keepalives and a user time-out notice a
//   vanished host within about half a minute, and no answer is awaited
//   longer than kAnswerTimeoutSeconds; after that the connection counts as
//   lost (Connection::lost) and Connection::reopen makes a new one.
// - The server's session is set to print date-times as ISO text and real
//   numbers exactly; a read-only connection makes its transactions read-only.
// - Failures are told in Russian by their SQLSTATE (a clash with another
//   workstation, missing rights, a lost connection, a refused row), with the
//   server's own text after them.

#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"

namespace zelmora::db {

inline constexpr int kConnectTimeoutSeconds = 5;
inline constexpr int kAnswerTimeoutSeconds = 120;

// A statement with its parameters as the server numbers them.
struct ServerStatement {
    std::string sql;
    int parameterCount = 0;
    // The name of each parameter (":QueryPlace"), empty for unnamed ones;
    // names[i] is the name of $(i+1).
    std::vector<std::string> names;
};
Result<ServerStatement> serverPlaceholders(std::string_view sql);

// Checks a server connection as the operator typed it (an URI
// "postgresql://..." or "postgres://...", or key=value pairs such as
// "service=lab" or "host=... dbname=..."): libpq must understand it, and it
// must hold no password. On success what the operator is shown for it.
Result<std::string> checkServerConnection(std::string_view connection);

// A Russian text for a server failure with this SQLSTATE and the server's
// own message.
std::string describeServerFailure(std::string_view sqlstate, std::string_view serverMessage);

}  // namespace zelmora::db
