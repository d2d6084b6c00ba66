#include "database/sqlite_db.h"

#include <sqlite3.h>

#include "app/system_error.h"
#include "app/text.h"
#include "database/engine_impl.h"

namespace zelmora::db {

namespace {

int compareNames(void*, int lengthA, const void* a, int lengthB, const void* b) {
    return text::compareNoCase(std::string_view(static_cast<const char*>(a), lengthA),
                               std::string_view(static_cast<const char*>(b), lengthB));
}

void foldFunction(sqlite3_context* context, int, sqlite3_value** argv) {
    if (sqlite3_value_type(argv[0]) == SQLITE_NULL) {
        sqlite3_result_null(context);
        return;
    }
    const unsigned char* p = sqlite3_value_text(argv[0]);
    const int n = sqlite3_value_bytes(argv[0]);
    const std::string folded =
        text::foldCase(std::string_view(reinterpret_cast<const char*>(p), n));
    sqlite3_result_text64(context, folded.data(), folded.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
}

// How long a statement waits for a file that another workstation is writing.
constexpr int kBusyTimeoutMs = 5000;

ErrorKind kindOf(int rc) {
    switch (rc & 0xFF) {
        case SQLITE_CONSTRAINT:
            return ErrorKind::Constraint;
        case SQLITE_PERM:
        case SQLITE_AUTH:
        case SQLITE_READONLY:
            return ErrorKind::Permission;
        default:
            return ErrorKind::Other;
    }
}

// The open file, shared by the connection and its statements: a statement
// prepared before the file was closed fails instead of touching a closed
// handle.
struct SqliteFile {
    sqlite3* db = nullptr;
    std::filesystem::path file;
    Connection::Mode mode = Connection::Mode::ReadWrite;
    ErrorKind lastKind = ErrorKind::None;

    ~SqliteFile() { close(); }
    void close() {
        if (db != nullptr) {
            // Statements are owned by their holders and finalised by them;
            // close_v2 defers the close until the last one goes.
            sqlite3_close_v2(db);
            db = nullptr;
        }
    }
    std::string message(int rc) const {
        std::string m = db != nullptr ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
        if (m.empty() || m == "not an error")
            m = sqlite3_errstr(rc);
        return m;
    }
    // The failure in the operator's words (describeEngineFailure).
    Status failure(int rc) {
        const int code = db != nullptr ? sqlite3_extended_errcode(db) : rc;
        lastKind = kindOf(code != SQLITE_OK ? code : rc);
        return dbFailure(describeEngineFailure(code != SQLITE_OK ? code : rc,
                                               db != nullptr ? sqlite3_system_errno(db) : 0,
                                               message(rc)));
    }
};

class SqliteStatement : public detail::StatementImpl {
  public:
    SqliteStatement(std::shared_ptr<SqliteFile> file, sqlite3_stmt* stmt)
        : file_(std::move(file)), stmt_(stmt) {}
    ~SqliteStatement() override { sqlite3_finalize(stmt_); }

    bool valid() const override { return file_->db != nullptr; }

    Status bindInt(int index, long long value) override {
        return check(sqlite3_bind_int64(stmt_, index, value));
    }
    Status bindReal(int index, double value) override {
        return check(sqlite3_bind_double(stmt_, index, value));
    }
    Status bindText(int index, std::string_view value) override {
        return check(sqlite3_bind_text64(stmt_, index, value.data(), value.size(), SQLITE_TRANSIENT,
                                         SQLITE_UTF8));
    }
    Status bindBlob(int index, std::string_view bytes) override {
        return check(
            sqlite3_bind_blob64(stmt_, index, bytes.data(), bytes.size(), SQLITE_TRANSIENT));
    }
    Status bindNull(int index) override { return check(sqlite3_bind_null(stmt_, index)); }
    int parameterIndex(const char* name) const override {
        return sqlite3_bind_parameter_index(stmt_, name);
    }

    Result<bool> step() override {
        if (!valid())
            return Status::failure("база данных закрыта");
        const int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW)
            return true;
        if (rc == SQLITE_DONE)
            return false;
        return file_->failure(rc);
    }
    void reset() override { sqlite3_reset(stmt_); }

    int columnCount() const override { return sqlite3_column_count(stmt_); }
    std::string columnName(int column) const override {
        const char* n = sqlite3_column_name(stmt_, column);
        return n != nullptr ? n : "";
    }
    ValueType type(int column) const override {
        switch (sqlite3_column_type(stmt_, column)) {
            case SQLITE_INTEGER:
                return ValueType::Integer;
            case SQLITE_FLOAT:
                return ValueType::Real;
            case SQLITE_TEXT:
                return ValueType::Text;
            case SQLITE_BLOB:
                return ValueType::Blob;
            default:
                return ValueType::Null;
        }
    }
    long long int64(int column) const override { return sqlite3_column_int64(stmt_, column); }
    double real(int column) const override { return sqlite3_column_double(stmt_, column); }
    std::string text(int column) const override {
        const void* p = sqlite3_column_type(stmt_, column) == SQLITE_BLOB
                            ? sqlite3_column_blob(stmt_, column)
                            : static_cast<const void*>(sqlite3_column_text(stmt_, column));
        if (p == nullptr)
            return {};
        return std::string(static_cast<const char*>(p),
                           static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
    }

  private:
    Status check(int rc) { return rc == SQLITE_OK ? Status() : file_->failure(rc); }

    std::shared_ptr<SqliteFile> file_;
    sqlite3_stmt* stmt_;
};

Status openFile(SqliteFile& f) {
    int flags = SQLITE_OPEN_FULLMUTEX;
    switch (f.mode) {
        case Connection::Mode::ReadWrite:
            flags |= SQLITE_OPEN_READWRITE;
            break;
        case Connection::Mode::ReadWriteCreate:
            flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
            break;
        case Connection::Mode::ReadOnly:
            flags |= SQLITE_OPEN_READONLY;
            break;
    }
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(f.file.c_str(), &raw, flags, nullptr);
    f.db = raw;
    if (rc != SQLITE_OK) {
        const std::string message = f.failure(rc).message();
        f.close();
        return Status::failure(message + ": " + f.file.string());
    }
    sqlite3_extended_result_codes(raw, 1);
    sqlite3_busy_timeout(raw, kBusyTimeoutMs);
    if (sqlite3_create_collation(raw, kNoCaseCollation, SQLITE_UTF8, nullptr, compareNames) !=
        SQLITE_OK)
        return dbFailure(sqlite3_errmsg(raw));
    if (sqlite3_create_function(raw, kFoldFunction, 1,
                                SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS, nullptr,
                                foldFunction, nullptr, nullptr) != SQLITE_OK)
        return dbFailure(sqlite3_errmsg(raw));
    return {};
}

class SqliteConnection : public detail::ConnectionImpl {
  public:
    explicit SqliteConnection(std::shared_ptr<SqliteFile> f) : f_(std::move(f)) {}

    Engine engine() const override { return Engine::SQLite; }
    bool isOpen() const override { return f_->db != nullptr; }
    void close() override { f_->close(); }
    Status reopen() override {
        // Statements of the old handle must not reach the new one.
        auto fresh = std::make_shared<SqliteFile>();
        fresh->file = f_->file;
        fresh->mode = f_->mode;
        f_->close();
        if (Status s = openFile(*fresh); !s)
            return s;
        f_ = std::move(fresh);
        return settings();
    }

    Result<std::unique_ptr<detail::StatementImpl>> prepare(std::string_view sql) override {
        sqlite3_stmt* stmt = nullptr;
        const int rc =
            sqlite3_prepare_v2(f_->db, sql.data(), static_cast<int>(sql.size()), &stmt, nullptr);
        if (rc != SQLITE_OK || stmt == nullptr) {
            sqlite3_finalize(stmt);
            return f_->failure(rc == SQLITE_OK ? SQLITE_MISUSE : rc);
        }
        return std::unique_ptr<detail::StatementImpl>(new SqliteStatement(f_, stmt));
    }

    Status exec(std::string_view sql) override {
        const std::string text(sql);
        char* message = nullptr;
        const int rc = sqlite3_exec(f_->db, text.c_str(), nullptr, nullptr, &message);
        if (rc == SQLITE_OK)
            return {};
        f_->lastKind = kindOf(sqlite3_extended_errcode(f_->db));
        std::string m = message != nullptr ? message : sqlite3_errstr(rc);
        sqlite3_free(message);
        return dbFailure(describeEngineFailure(sqlite3_extended_errcode(f_->db),
                                               sqlite3_system_errno(f_->db), m));
    }

    // Taking the write lock at once means a save either gets the file or
    // fails before it has written anything.
    Status beginWrite() override { return exec("BEGIN IMMEDIATE"); }

    long long lastInsertRowId() const override { return sqlite3_last_insert_rowid(f_->db); }
    int changes() const override { return sqlite3_changes(f_->db); }
    bool inTransaction() const override { return sqlite3_get_autocommit(f_->db) == 0; }
    std::string errorMessage() const override { return sqlite3_errmsg(f_->db); }
    ErrorKind lastErrorKind() const override { return f_->lastKind; }
    void clearErrorKind() override { f_->lastKind = ErrorKind::None; }
    bool lost() const override { return false; }
    std::string describe() const override { return f_->file.string(); }

    Status settings() {
        if (Status s = exec("PRAGMA foreign_keys = ON"); !s)
            return s;
        // The rollback journal (never the write-ahead log, which needs shared
        // memory that a file on a network share cannot offer) is kept between
        // transactions instead of being deleted after each: a save then costs
        // no file creation and deletion in the database folder.
        if (f_->mode != Connection::Mode::ReadOnly) {
            if (Status s = exec("PRAGMA journal_mode = PERSIST"); !s)
                return s;
        }
        return {};
    }

  private:
    std::shared_ptr<SqliteFile> f_;
};

}  // namespace

std::string describeEngineFailure(int code, int systemErrno, std::string_view engineMessage) {
    // The engine's own English text only where the reason is not one of
    // those named here (an error in a statement, a refusal of a trigger).
    bool withEngineText = false;
    std::string text;
    switch (code & 0xFF) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
            text = std::string("файл базы данных повреждён. ") + kRepairHint;
            break;
        case SQLITE_BUSY:
        case SQLITE_LOCKED:
            text = "база данных занята другой программой или рабочим местом; повторите позже";
            break;
        case SQLITE_FULL:
            text = "на диске нет места для базы данных; освободите место и повторите";
            break;
        case SQLITE_READONLY:
            text =
                "запись в базу данных невозможна: нет прав на файл или его папку, "
                "или диск только для чтения";
            break;
        case SQLITE_CANTOPEN:
            text = "файл базы данных не открывается (нет файла, папки или прав доступа)";
            break;
        case SQLITE_IOERR:
            text = "ошибка чтения или записи файла базы данных";
            if (systemErrno != 0)
                text += ": " + systemErrorText(systemErrno);
            break;
        case SQLITE_PERM:
        case SQLITE_AUTH:
            text = "нет прав доступа к базе данных";
            break;
        case SQLITE_NOMEM:
            text = "недостаточно памяти для работы с базой данных";
            break;
        case SQLITE_CONSTRAINT:
            text = "запись отклонена базой данных";
            withEngineText = true;
            break;
        default:
            text = "ошибка базы данных";
            withEngineText = true;
            break;
    }
    if (withEngineText && !engineMessage.empty())
        text += " (" + std::string(engineMessage) + ")";
    return text;
}

Result<Connection> Connection::open(const std::filesystem::path& file, Mode mode) {
    auto f = std::make_shared<SqliteFile>();
    f->file = file;
    f->mode = mode;
    if (Status s = openFile(*f); !s)
        return s;
    auto impl = std::make_shared<SqliteConnection>(f);
    if (Status s = impl->settings(); !s)
        return s;
    return Connection(std::move(impl), file);
}

}  // namespace zelmora::db
