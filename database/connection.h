#pragma once
// One connection to the analyses database, whichever engine holds it: the
// embedded SQLite file of one workstation (sqlite_db.h) or the PostgreSQL
// server that the workstations of a laboratory share (pg_db.h). The program's
// statements are written once, in the SQL both engines understand, with their
// values as bound parameters — never pasted into the text:
//
//   ?  ?N  :Name     positional, numbered and named parameters (SQLite's
//                    forms; the server's connection turns them into $N)
//   INSERT ... RETURNING key, ON CONFLICT ... DO NOTHING / DO UPDATE,
//   LIMIT ?, the tables' "rowid" (a real column on the server)
//
// Date-times are bound and read as the text "YYYY-MM-DD HH:MM:SS" on both
// (a TEXT column in the file, a timestamp on the server that prints so).
//
// Failures carry a message the operator can act on. After a failure,
// lastErrorKind() says whether it was a clash with another workstation that
// a new try of the same transaction resolves (inTransaction() retries those),
// a lost server connection, or missing rights.
//
// A connection and its statements are used on one thread at a time (the
// user-interface thread); separate connections on other threads, or in
// other processes, are independent.

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/result.h"

namespace zelmora::db {

// The core's result types; a failure without a message of the engine's says
// "ошибка базы данных" (see dbFailure).
using zelmora::Result;
using zelmora::Status;

inline Status dbFailure(std::string message) {
    return Status::failure(message.empty() ? std::string("ошибка базы данных")
                                           : std::move(message));
}

enum class Engine { SQLite, PostgreSQL };
// "SQLite", "PostgreSQL".
const char* engineName(Engine e);

// The type of a value read from a row.
enum class ValueType { Null, Integer, Real, Text, Blob };

// What kind of failure the last one was.
enum class ErrorKind {
    None,
    Other,
    Conflict,        // a concurrent transaction got in the way: try the whole transaction again
    ConnectionLost,  // the server went away; reopen() once it is back
    Permission,      // the role lacks the right for this change
    Constraint,      // a unique or foreign key refused the row
    NeedsPassword,   // the server asks for a password that was not given
};

namespace detail {
class StatementImpl;
class ConnectionImpl;
}  // namespace detail

// One prepared statement. Binding and stepping errors are sticky: once a call
// fails, the statement does nothing more and status() keeps the first message.
class Statement {
  public:
    Statement();
    ~Statement();
    Statement(Statement&& other) noexcept;
    Statement& operator=(Statement&& other) noexcept;
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    // False when preparing failed, and when the connection it was prepared on
    // has been closed or reopened since.
    bool valid() const;

    // Parameters by position (1-based) or by name (":Name").
    Statement& bind(int index, long long value);
    Statement& bind(int index, int value) { return bind(index, static_cast<long long>(value)); }
    Statement& bind(int index, double value);
    Statement& bind(int index, std::string_view value);
    Statement& bind(int index, const char* value) { return bind(index, std::string_view(value)); }
    Statement& bind(int index, const std::string& value) {
        return bind(index, std::string_view(value));
    }
    Statement& bindNull(int index);
    // The value of `column` of the current row of `from`, as its type (also
    // from a statement of the other engine).
    Statement& bindColumn(int index, const Statement& from, int column);
    template <typename T>
    Statement& bind(const char* name, T&& value) {
        return bind(parameterIndex(name), std::forward<T>(value));
    }
    // The position of a named parameter; a name the statement lacks fails it.
    int parameterIndex(const char* name);
    // Whether the statement has the named parameter (a laboratory's own text
    // of a stored query may name fewer); asking never fails the statement.
    bool hasParameter(const char* name) const;

    // Steps to the next row; false at the end or on failure (see ok()).
    bool next();
    // Runs a statement that returns no rows to its end.
    Status run();
    // Rewinds for another run with new values; the bindings stay.
    void reset();

    int columnCount() const;
    std::string columnName(int column) const;
    int columnIndex(std::string_view name) const;  // -1 when absent (names without regard to case)
    ValueType type(int column) const;
    bool isNull(int column) const { return type(column) == ValueType::Null; }
    long long int64(int column) const;
    int integer(int column) const { return static_cast<int>(int64(column)); }
    double real(int column) const;
    std::string text(int column) const;

    bool ok() const { return status_.ok(); }
    const Status& status() const { return status_; }

  private:
    friend class Connection;
    explicit Statement(std::unique_ptr<detail::StatementImpl> impl);
    void fail(Status s);

    std::unique_ptr<detail::StatementImpl> impl_;
    Status status_;
};

// How a PostgreSQL server is reached: a connection as libpq takes it (an URI
// "postgresql://host:port/dbname?sslmode=...", or "service=NAME" of the
// service file, or key=value pairs), never with a password in it. The
// password, when the server asks for one that libpq's password file does
// not hold, is asked once and kept only in memory.
struct ServerLogin {
    std::string connection;
    std::string password;  // empty: libpq's own (password file, service file, environment)
    // How long an answer of the server is awaited before the connection
    // counts as lost (pg_db.h); 0: kAnswerTimeoutSeconds.
    int answerTimeoutSeconds = 0;
};

// Who changes the database through a connection, for the audit trail
// (audit_trail.h): empty fields are filled there with this computer's name
// and the system user.
struct Actor {
    std::string workstation;
    std::string person;  // the account logged in, or the system user
    std::string reason;  // why the changes now being made are made, when asked
};

class Connection {
  public:
    enum class Mode {
        ReadWrite,        // an existing file; a missing one is an error
        ReadWriteCreate,  // created when missing
        ReadOnly,
    };

    Connection();
    ~Connection();
    Connection(Connection&& other) noexcept;
    Connection& operator=(Connection&& other) noexcept;
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // Opens the SQLite file with foreign keys enforced, a busy time-out for
    // files that other workstations hold, the case-blind Cyrillic collation
    // of the first schema's files and the folding function registered.
    static Result<Connection> open(const std::filesystem::path& file, Mode mode);
    // Connects to a PostgreSQL server (pg_db.h). ReadOnly makes every
    // transaction read-only; the create mode is the same as ReadWrite. On
    // failure `failureKind` (when given) tells a server that wants a password
    // (NeedsPassword) from one that cannot be reached.
    static Result<Connection> connect(const ServerLogin& login, Mode mode,
                                      ErrorKind* failureKind = nullptr);

    Engine engine() const;
    bool isOpen() const;
    void close();
    // Connects again with the same file or login (after the server was lost).
    Status reopen();

    // A prepared statement; on failure an invalid statement whose status()
    // holds the engine's message.
    Statement prepare(std::string_view sql);
    // Runs statements without values (schema, settings, transactions).
    Status exec(std::string_view sql);
    // A statement with no values that returns one integer.
    Result<long long> scalar(std::string_view sql);

    // The key SQLite gave the last row inserted; on the server keys come back
    // through INSERT ... RETURNING, and this is 0.
    long long lastInsertRowId() const;
    // Rows changed by the last statement that changed rows.
    int changes() const;
    bool inTransaction() const;
    std::string errorMessage() const;
    // The kind of the last failure; successes leave it as it is.
    ErrorKind lastErrorKind() const;
    void clearErrorKind();
    // True once the server connection is lost (the server stopped, the
    // network failed, a time-out ran out); SQLite files are never lost.
    bool lost() const;
    // The SQLite file; empty for a server.
    const std::filesystem::path& file() const { return file_; }
    // What the operator is shown as "the database": the file's path, or the
    // server, port, database and user (never a password).
    std::string describe() const;

    // The server's notices since the last call (VACUUM's warnings); none
    // from a file.
    std::vector<std::string> takeNotices();

    // Who is changing the database through this connection.
    void setActor(Actor actor) { actor_ = std::move(actor); }
    const Actor& actor() const { return actor_; }
    Actor& actor() { return actor_; }

    // Starts the write transaction of Transaction: SQLite takes the file's
    // write lock at once (BEGIN IMMEDIATE), the server runs it serializable
    // after its turn among the writers of the audit trail (audit_trail.h).
    Status beginWrite();

  private:
    friend class Statement;
    explicit Connection(std::shared_ptr<detail::ConnectionImpl> impl,
                        std::filesystem::path file = {});

    std::shared_ptr<detail::ConnectionImpl> impl_;
    std::filesystem::path file_;
    Actor actor_;
    bool writeTurns_ = false;  // the server's database has the table AuditTrailTurn
};

// Begins a write transaction on construction; rolls back on destruction
// unless commit() succeeded.
class Transaction {
  public:
    explicit Transaction(Connection& db);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    const Status& status() const { return begin_; }
    Status commit();
    void rollback();

  private:
    Connection& db_;
    Status begin_;
    bool active_ = false;
};

// Runs `body` in one write transaction and commits it. When another
// workstation's transaction got in the way (ErrorKind::Conflict: the
// server's serialization failure or deadlock), everything is rolled back and
// `body` runs again, up to `attempts` times; so `body` must do all its work
// again from the database, not from what an earlier attempt read.
Status inTransaction(Connection& db, const std::function<Status()>& body, int attempts = 8);

// An identifier (a table's, a role's or a schema's name) in double quotes,
// for the few statements that cannot take a name as a parameter; either
// engine reads it.
std::string quoteIdentifier(std::string_view name);

}  // namespace zelmora::db
