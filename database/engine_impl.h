#pragma once
// What an engine provides behind Connection and Statement (connection.h):
// SQLite in sqlite_db.cpp, PostgreSQL in pg_db.cpp. Only the database
// library includes this.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"

namespace zelmora::db::detail {

class StatementImpl {
  public:
    virtual ~StatementImpl() = default;

    // False once the connection it belongs to is closed or reopened.
    virtual bool valid() const = 0;
    virtual Status bindInt(int index, long long value) = 0;
    virtual Status bindReal(int index, double value) = 0;
    virtual Status bindText(int index, std::string_view value) = 0;
    virtual Status bindBlob(int index, std::string_view bytes) = 0;
    virtual Status bindNull(int index) = 0;
    // 0 when the statement has no parameter of that name.
    virtual int parameterIndex(const char* name) const = 0;
    // The next row: true, the end: false, or a failure.
    virtual Result<bool> step() = 0;
    virtual void reset() = 0;

    virtual int columnCount() const = 0;
    virtual std::string columnName(int column) const = 0;
    virtual ValueType type(int column) const = 0;
    virtual long long int64(int column) const = 0;
    virtual double real(int column) const = 0;
    virtual std::string text(int column) const = 0;
};

class ConnectionImpl {
  public:
    virtual ~ConnectionImpl() = default;

    virtual Engine engine() const = 0;
    virtual bool isOpen() const = 0;
    virtual void close() = 0;
    virtual Status reopen() = 0;
    // On failure the status of the returned failure; never null on success.
    virtual Result<std::unique_ptr<StatementImpl>> prepare(std::string_view sql) = 0;
    virtual Status exec(std::string_view sql) = 0;
    virtual Status beginWrite() = 0;
    virtual long long lastInsertRowId() const = 0;
    virtual int changes() const = 0;
    virtual bool inTransaction() const = 0;
    virtual std::string errorMessage() const = 0;
    virtual ErrorKind lastErrorKind() const = 0;
    virtual void clearErrorKind() = 0;
    virtual bool lost() const = 0;
    virtual std::string describe() const = 0;
    virtual std::vector<std::string> takeNotices() { return {}; }
};

}  // namespace zelmora::db::detail
