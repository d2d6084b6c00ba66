#include "database/connection.h"

#include <chrono>
#include <random>
#include <thread>

#include "app/text.h"
#include "database/engine_impl.h"

namespace zelmora::db {

namespace {

const Status& notOpen() {
    static const Status s = Status::failure("база данных не открыта");
    return s;
}

}  // namespace

const char* engineName(Engine e) {
    return e == Engine::PostgreSQL ? "PostgreSQL" : "SQLite";
}

// --- Statement

Statement::Statement() = default;
Statement::~Statement() = default;
Statement::Statement(Statement&& other) noexcept = default;
Statement& Statement::operator=(Statement&& other) noexcept = default;

Statement::Statement(std::unique_ptr<detail::StatementImpl> impl) : impl_(std::move(impl)) {}

void Statement::fail(Status s) {
    if (status_.ok() && !s.ok())
        status_ = std::move(s);
}

bool Statement::valid() const {
    return impl_ != nullptr && impl_->valid();
}

int Statement::parameterIndex(const char* name) {
    if (impl_ == nullptr)
        return 0;
    const int index = impl_->parameterIndex(name);
    if (index == 0)
        fail(Status::failure(std::string("нет параметра ") + name));
    return index;
}

bool Statement::hasParameter(const char* name) const {
    return impl_ != nullptr && impl_->parameterIndex(name) > 0;
}

Statement& Statement::bind(int index, long long value) {
    if (impl_ != nullptr && status_.ok())
        fail(impl_->bindInt(index, value));
    return *this;
}

Statement& Statement::bind(int index, double value) {
    if (impl_ != nullptr && status_.ok())
        fail(impl_->bindReal(index, value));
    return *this;
}

Statement& Statement::bind(int index, std::string_view value) {
    if (impl_ != nullptr && status_.ok())
        fail(impl_->bindText(index, value));
    return *this;
}

Statement& Statement::bindNull(int index) {
    if (impl_ != nullptr && status_.ok())
        fail(impl_->bindNull(index));
    return *this;
}

Statement& Statement::bindColumn(int index, const Statement& from, int column) {
    if (impl_ == nullptr || !status_.ok())
        return *this;
    switch (from.type(column)) {
        case ValueType::Null:
            return bindNull(index);
        case ValueType::Integer:
            return bind(index, from.int64(column));
        case ValueType::Real:
            return bind(index, from.real(column));
        case ValueType::Text:
            return bind(index, from.text(column));
        case ValueType::Blob:
            fail(impl_->bindBlob(index, from.text(column)));
            return *this;
    }
    return *this;
}

bool Statement::next() {
    if (impl_ == nullptr) {
        fail(Status::failure("запрос не подготовлен"));
        return false;
    }
    if (!status_.ok())
        return false;
    Result<bool> r = impl_->step();
    if (!r) {
        fail(r.status());
        return false;
    }
    return *r;
}

Status Statement::run() {
    while (next()) {
    }
    return status_;
}

void Statement::reset() {
    if (impl_ != nullptr)
        impl_->reset();
}

int Statement::columnCount() const {
    return impl_ != nullptr ? impl_->columnCount() : 0;
}

std::string Statement::columnName(int column) const {
    return impl_ != nullptr ? impl_->columnName(column) : std::string();
}

int Statement::columnIndex(std::string_view name) const {
    for (int i = 0; i < columnCount(); ++i) {
        if (text::equalsNoCase(impl_->columnName(i), name))
            return i;
    }
    return -1;
}

ValueType Statement::type(int column) const {
    return impl_ != nullptr ? impl_->type(column) : ValueType::Null;
}

long long Statement::int64(int column) const {
    return impl_ != nullptr ? impl_->int64(column) : 0;
}

double Statement::real(int column) const {
    return impl_ != nullptr ? impl_->real(column) : 0.0;
}

std::string Statement::text(int column) const {
    return impl_ != nullptr ? impl_->text(column) : std::string();
}

// --- Connection

Connection::Connection() = default;

Connection::~Connection() {
    close();
}

Connection::Connection(Connection&& other) noexcept = default;

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        close();
        impl_ = std::move(other.impl_);
        file_ = std::move(other.file_);
        actor_ = std::move(other.actor_);
        writeTurns_ = other.writeTurns_;
    }
    return *this;
}

Connection::Connection(std::shared_ptr<detail::ConnectionImpl> impl, std::filesystem::path file)
    : impl_(std::move(impl)), file_(std::move(file)) {}

Engine Connection::engine() const {
    return impl_ != nullptr ? impl_->engine() : Engine::SQLite;
}

bool Connection::isOpen() const {
    return impl_ != nullptr && impl_->isOpen();
}

void Connection::close() {
    // Statements hold the engine's connection too; closing it makes them invalid.
    if (impl_ != nullptr)
        impl_->close();
}

Status Connection::reopen() {
    if (impl_ == nullptr)
        return notOpen();
    return impl_->reopen();
}

Statement Connection::prepare(std::string_view sql) {
    Statement s;
    if (!isOpen()) {
        s.status_ = notOpen();
        return s;
    }
    Result<std::unique_ptr<detail::StatementImpl>> prepared = impl_->prepare(sql);
    if (!prepared) {
        s.status_ = prepared.status();
        return s;
    }
    s.impl_ = std::move(prepared).value();
    return s;
}

Status Connection::exec(std::string_view sql) {
    if (!isOpen())
        return notOpen();
    return impl_->exec(sql);
}

Result<long long> Connection::scalar(std::string_view sql) {
    Statement s = prepare(sql);
    if (!s.next())
        return s.ok() ? Status::failure("запрос не вернул строк") : s.status();
    const long long v = s.int64(0);
    // A statement left half-read would keep the server's connection busy.
    s.run();
    return v;
}

long long Connection::lastInsertRowId() const {
    return isOpen() ? impl_->lastInsertRowId() : 0;
}

int Connection::changes() const {
    return isOpen() ? impl_->changes() : 0;
}

bool Connection::inTransaction() const {
    return isOpen() && impl_->inTransaction();
}

std::string Connection::errorMessage() const {
    return isOpen() ? impl_->errorMessage() : notOpen().message();
}

ErrorKind Connection::lastErrorKind() const {
    return impl_ != nullptr ? impl_->lastErrorKind() : ErrorKind::None;
}

void Connection::clearErrorKind() {
    if (impl_ != nullptr)
        impl_->clearErrorKind();
}

bool Connection::lost() const {
    return impl_ != nullptr && impl_->lost();
}

std::string Connection::describe() const {
    return impl_ != nullptr ? impl_->describe() : file_.string();
}

std::vector<std::string> Connection::takeNotices() {
    return impl_ != nullptr ? impl_->takeNotices() : std::vector<std::string>();
}

Status Connection::beginWrite() {
    if (!isOpen())
        return notOpen();
    // On the server every write transaction takes its turn first, before
    // its first statement fixes what it sees: the audit trail's chain is
    // extended by one transaction at a time, each seeing the one before
    // (as SQLite's single writer does by itself). Until the database has
    // the table of turns (while its schema is made), nothing to take.
    if (engine() == Engine::PostgreSQL && !writeTurns_) {
        Result<long long> there =
            scalar("SELECT CASE WHEN to_regclass('audittrailturn') IS NULL THEN 0 ELSE 1 END");
        writeTurns_ = there && *there == 1;
    }
    if (Status s = impl_->beginWrite(); !s)
        return s;
    if (engine() == Engine::PostgreSQL && writeTurns_) {
        if (Status s = impl_->exec("LOCK TABLE AuditTrailTurn IN EXCLUSIVE MODE"); !s) {
            impl_->exec("ROLLBACK");
            return s;
        }
    }
    return {};
}

// --- Transaction

Transaction::Transaction(Connection& db) : db_(db) {
    begin_ = db_.beginWrite();
    active_ = begin_.ok();
}

Transaction::~Transaction() {
    rollback();
}

Status Transaction::commit() {
    if (!active_)
        return begin_.ok() ? Status::failure("транзакция уже завершена") : begin_;
    Status s = db_.exec("COMMIT");
    if (s)
        active_ = false;
    else
        rollback();
    return s;
}

void Transaction::rollback() {
    if (active_) {
        // A failed statement may already have ended the transaction.
        if (db_.inTransaction())
            db_.exec("ROLLBACK");
        active_ = false;
    }
}

Status inTransaction(Connection& db, const std::function<Status()>& body, int attempts) {
    // Workstations that clashed wait a little, each a different time, so
    // that they do not clash again at once.
    thread_local std::minstd_rand jitter(std::random_device{}());
    Status last;
    for (int attempt = 0; attempt < attempts; ++attempt) {
        db.clearErrorKind();
        {
            Transaction t(db);
            last = t.status();
            if (last)
                last = body();
            if (last)
                last = t.commit();
        }
        if (last || db.lastErrorKind() != ErrorKind::Conflict)
            return last;
        const int waitMs = (1 << std::min(attempt, 6)) + static_cast<int>(jitter() % 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(waitMs));
    }
    return last;
}

std::string quoteIdentifier(std::string_view name) {
    std::string out = "\"";
    for (char c : name) {
        out += c;
        if (c == '"')
            out += '"';
    }
    return out + '"';
}

}  // namespace zelmora::db
