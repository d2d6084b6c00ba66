#include "database/pg_db.h"

#include <libpq-fe.h>
#include <poll.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>

#include "app/text.h"
#include "database/engine_impl.h"

namespace zelmora::db {

namespace {

// Type numbers of the server's built-in types (pg_type.oid), fixed since its
// first versions.
constexpr Oid kBoolOid = 16;
constexpr Oid kByteaOid = 17;
constexpr Oid kInt8Oid = 20;
constexpr Oid kInt2Oid = 21;
constexpr Oid kInt4Oid = 23;
constexpr Oid kOidOid = 26;
constexpr Oid kFloat4Oid = 700;
constexpr Oid kFloat8Oid = 701;
constexpr Oid kNumericOid = 1700;

// How many statement texts one connection keeps prepared on the server.
constexpr std::size_t kPreparedLimit = 256;

struct ResultDeleter {
    void operator()(PGresult* r) const { PQclear(r); }
};
using PgResult = std::unique_ptr<PGresult, ResultDeleter>;

bool isNameChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
}

std::string realText(double v) {
    if (std::isnan(v))
        return "NaN";
    if (std::isinf(v))
        return v > 0 ? "Infinity" : "-Infinity";
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

double parseReal(const char* s) {
    if (s == nullptr || *s == '\0')
        return 0.0;
    if (std::strcmp(s, "NaN") == 0)
        return std::nan("");
    if (std::strcmp(s, "Infinity") == 0)
        return HUGE_VAL;
    if (std::strcmp(s, "-Infinity") == 0)
        return -HUGE_VAL;
    double v = 0.0;
    std::from_chars(s, s + std::strlen(s), v);
    return v;
}

long long parseInt(const char* s) {
    if (s == nullptr || *s == '\0')
        return 0;
    if (std::strcmp(s, "t") == 0)
        return 1;
    if (std::strcmp(s, "f") == 0)
        return 0;
    long long v = 0;
    const auto r = std::from_chars(s, s + std::strlen(s), v);
    if (r.ec != std::errc()) {
        // A real number read as a whole one, as SQLite does.
        return static_cast<long long>(parseReal(s));
    }
    return v;
}

ErrorKind kindOfState(std::string_view state) {
    if (state == "40001" || state == "40P01")
        return ErrorKind::Conflict;
    if (state.substr(0, 2) == "08" || state == "57P01" || state == "57P02" || state == "57P03")
        return ErrorKind::ConnectionLost;
    if (state == "42501" || state.substr(0, 2) == "28")
        return ErrorKind::Permission;
    if (state.substr(0, 2) == "23")
        return ErrorKind::Constraint;
    return ErrorKind::Other;
}

std::string firstLine(std::string_view s) {
    s = text::trim(s);
    return std::string(s.substr(0, s.find('\n')));
}

// The connection and everything its statements share: a statement prepared
// on a connection that was lost and made anew refers to the old one and
// fails instead of reaching the new one.
struct PgSession {
    PGconn* conn = nullptr;
    ErrorKind lastKind = ErrorKind::None;
    bool lost = false;
    int changes = 0;
    std::string lastError;
    std::vector<std::string> notices;
    // Statement texts prepared on the server (text and parameter types ->
    // the prepared statement's name), and how often each unprepared text ran.
    std::map<std::string, std::string> prepared;
    std::map<std::string, int> uses;
    int preparedCounter = 0;
    int answerTimeoutSeconds = kAnswerTimeoutSeconds;

    ~PgSession() { close(); }
    void close() {
        if (conn != nullptr) {
            PQfinish(conn);
            conn = nullptr;
        }
    }
    bool usable() const { return conn != nullptr && !lost; }

    Status fail(ErrorKind kind, std::string message) {
        lastKind = kind;
        lastError = message;
        if (kind == ErrorKind::ConnectionLost) {
            lost = true;
            close();
        }
        return dbFailure(std::move(message));
    }

    Status connectionFailure(const char* what) {
        std::string m = conn != nullptr ? firstLine(PQerrorMessage(conn)) : std::string();
        return fail(ErrorKind::ConnectionLost, std::string("нет связи с сервером базы данных") +
                                                   (what ? what : "") +
                                                   (m.empty() ? "" : " (" + m + ")"));
    }

    // Waits until the socket is ready for `events` or the deadline passes.
    bool waitSocket(short events, std::chrono::steady_clock::time_point deadline) {
        const int fd = PQsocket(conn);
        if (fd < 0)
            return false;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0)
                return false;
            pollfd p{fd, events, 0};
            const int n = ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
            if (n > 0)
                return true;
            if (n < 0 && errno != EINTR)
                return false;
        }
    }

    // Collects every result of the command just sent; the first failure wins.
    Result<PgResult> finish() {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::seconds(answerTimeoutSeconds);
        for (;;) {
            const int flushed = PQflush(conn);
            if (flushed == 0)
                break;
            if (flushed < 0 || !waitSocket(POLLOUT | POLLIN, deadline))
                return connectionFailure(": запрос не отправлен");
            if (PQconsumeInput(conn) == 0)
                return connectionFailure(nullptr);
        }
        PgResult kept;
        Status failure;
        for (;;) {
            while (PQisBusy(conn)) {
                if (!waitSocket(POLLIN, deadline))
                    return fail(ErrorKind::ConnectionLost,
                                text::format("сервер базы данных не ответил за %d с; связь "
                                             "прервана",
                                             answerTimeoutSeconds));
                if (PQconsumeInput(conn) == 0)
                    return connectionFailure(nullptr);
            }
            PgResult r(PQgetResult(conn));
            if (r == nullptr)
                break;
            const ExecStatusType st = PQresultStatus(r.get());
            if (st == PGRES_FATAL_ERROR || st == PGRES_BAD_RESPONSE || st == PGRES_NONFATAL_ERROR) {
                if (failure.ok()) {
                    const char* state = PQresultErrorField(r.get(), PG_DIAG_SQLSTATE);
                    const std::string message =
                        firstLine(PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY)
                                      ? PQresultErrorField(r.get(), PG_DIAG_MESSAGE_PRIMARY)
                                      : PQresultErrorMessage(r.get()));
                    const std::string sqlstate = state != nullptr ? state : "";
                    ErrorKind kind = kindOfState(sqlstate);
                    if (PQstatus(conn) == CONNECTION_BAD)
                        kind = ErrorKind::ConnectionLost;
                    lastKind = kind;
                    lastError = message;
                    failure = dbFailure(describeServerFailure(sqlstate, message));
                }
                continue;
            }
            if (st == PGRES_COMMAND_OK || st == PGRES_TUPLES_OK) {
                const char* status = PQcmdStatus(r.get());
                if (status != nullptr && (std::strncmp(status, "INSERT", 6) == 0 ||
                                          std::strncmp(status, "UPDATE", 6) == 0 ||
                                          std::strncmp(status, "DELETE", 6) == 0))
                    changes = std::atoi(PQcmdTuples(r.get()));
            }
            kept = std::move(r);
        }
        if (!failure.ok()) {
            if (lastKind == ErrorKind::ConnectionLost || PQstatus(conn) == CONNECTION_BAD) {
                lastKind = ErrorKind::ConnectionLost;
                lost = true;
                close();
            }
            return failure;
        }
        if (PQstatus(conn) == CONNECTION_BAD)
            return connectionFailure(nullptr);
        if (kept == nullptr)
            return connectionFailure(": нет ответа");
        return kept;
    }

    Result<PgResult> exec(std::string_view sql) {
        if (!usable())
            return lostFailure();
        const std::string text(sql);
        if (PQsendQuery(conn, text.c_str()) == 0)
            return connectionFailure(nullptr);
        return finish();
    }

    Status lostFailure() {
        lastKind = ErrorKind::ConnectionLost;
        return dbFailure(lost ? "связь с сервером базы данных потеряна"
                              : "соединение с сервером базы данных закрыто");
    }
};

void collectNotice(void* arg, const char* message) {
    auto* session = static_cast<PgSession*>(arg);
    if (session->notices.size() < 100)
        session->notices.push_back(firstLine(message));
}

class PgStatement : public detail::StatementImpl {
  public:
    PgStatement(std::shared_ptr<PgSession> session, ServerStatement statement)
        : session_(std::move(session)),
          statement_(std::move(statement)),
          values_(statement_.parameterCount),
          nulls_(statement_.parameterCount, true),
          types_(statement_.parameterCount, 0),
          formats_(statement_.parameterCount, 0) {}

    bool valid() const override { return session_->usable(); }

    Status bindInt(int index, long long value) override {
        return set(index, std::to_string(value), kInt8Oid);
    }
    Status bindReal(int index, double value) override {
        return set(index, realText(value), kFloat8Oid);
    }
    Status bindText(int index, std::string_view value) override {
        return set(index, std::string(value), 0);
    }
    Status bindBlob(int index, std::string_view bytes) override {
        if (Status s = set(index, std::string(bytes), kByteaOid); !s)
            return s;
        formats_[index - 1] = 1;
        return {};
    }
    Status bindNull(int index) override {
        if (Status s = check(index); !s)
            return s;
        nulls_[index - 1] = true;
        types_[index - 1] = 0;
        formats_[index - 1] = 0;
        return {};
    }
    int parameterIndex(const char* name) const override {
        for (std::size_t i = 0; i < statement_.names.size(); ++i)
            if (statement_.names[i] == name)
                return static_cast<int>(i) + 1;
        return 0;
    }

    Result<bool> step() override {
        if (!executed_) {
            if (Status s = execute(); !s)
                return s;
            executed_ = true;
            row_ = -1;
        }
        if (result_ == nullptr)
            return false;
        ++row_;
        return row_ < PQntuples(result_.get());
    }

    void reset() override {
        result_.reset();
        executed_ = false;
        row_ = -1;
    }

    int columnCount() const override {
        if (result_ != nullptr)
            return PQnfields(result_.get());
        return 0;
    }
    std::string columnName(int column) const override {
        if (result_ == nullptr)
            return {};
        const char* n = PQfname(result_.get(), column);
        return n != nullptr ? n : "";
    }
    ValueType type(int column) const override {
        if (!hasRow() || PQgetisnull(result_.get(), row_, column))
            return ValueType::Null;
        switch (PQftype(result_.get(), column)) {
            case kBoolOid:
            case kInt2Oid:
            case kInt4Oid:
            case kInt8Oid:
            case kOidOid:
                return ValueType::Integer;
            case kFloat4Oid:
            case kFloat8Oid:
            case kNumericOid:
                return ValueType::Real;
            case kByteaOid:
                return ValueType::Blob;
            default:
                return ValueType::Text;
        }
    }
    long long int64(int column) const override {
        return hasRow() ? parseInt(PQgetvalue(result_.get(), row_, column)) : 0;
    }
    double real(int column) const override {
        return hasRow() ? parseReal(PQgetvalue(result_.get(), row_, column)) : 0.0;
    }
    std::string text(int column) const override {
        if (!hasRow() || PQgetisnull(result_.get(), row_, column))
            return {};
        const char* v = PQgetvalue(result_.get(), row_, column);
        if (PQftype(result_.get(), column) == kByteaOid) {
            std::size_t n = 0;
            unsigned char* bytes = PQunescapeBytea(reinterpret_cast<const unsigned char*>(v), &n);
            std::string out(reinterpret_cast<const char*>(bytes), n);
            PQfreemem(bytes);
            return out;
        }
        return std::string(v, static_cast<std::size_t>(PQgetlength(result_.get(), row_, column)));
    }

  private:
    bool hasRow() const {
        return result_ != nullptr && row_ >= 0 && row_ < PQntuples(result_.get());
    }

    Status check(int index) const {
        if (index < 1 || index > statement_.parameterCount)
            return Status::failure(text::format("нет параметра номер %d", index));
        return {};
    }

    Status set(int index, std::string value, Oid type) {
        if (Status s = check(index); !s)
            return s;
        values_[index - 1] = std::move(value);
        nulls_[index - 1] = false;
        types_[index - 1] = type;
        formats_[index - 1] = 0;
        return {};
    }

    Status execute() {
        PgSession& s = *session_;
        if (!s.usable())
            return s.lostFailure();
        std::vector<const char*> values(values_.size());
        std::vector<int> lengths(values_.size());
        for (std::size_t i = 0; i < values_.size(); ++i) {
            values[i] = nulls_[i] ? nullptr : values_[i].c_str();
            lengths[i] = static_cast<int>(values_[i].size());
        }
        const int n = statement_.parameterCount;
        // The same text with the same parameter types runs prepared from its
        // second run on.
        std::string key = statement_.sql;
        key += '\x1f';
        for (Oid t : types_)
            key += std::to_string(t) + ",";
        int sent = 0;
        auto found = s.prepared.find(key);
        if (found == s.prepared.end() && ++s.uses[key] >= 2 && s.prepared.size() < kPreparedLimit) {
            const std::string name = text::format("zelmora_%d", ++s.preparedCounter);
            if (PQsendPrepare(s.conn, name.c_str(), statement_.sql.c_str(), n, types_.data()) == 0)
                return s.connectionFailure(nullptr);
            Result<PgResult> prepared = s.finish();
            if (!prepared)
                return prepared.status();
            s.uses.erase(key);
            found = s.prepared.emplace(key, name).first;
        }
        if (found != s.prepared.end())
            sent = PQsendQueryPrepared(s.conn, found->second.c_str(), n, values.data(),
                                       lengths.data(), formats_.data(), 0);
        else
            sent = PQsendQueryParams(s.conn, statement_.sql.c_str(), n, types_.data(),
                                     values.data(), lengths.data(), formats_.data(), 0);
        if (sent == 0)
            return s.connectionFailure(nullptr);
        Result<PgResult> r = s.finish();
        if (!r)
            return r.status();
        result_ = std::move(r).value();
        return {};
    }

    std::shared_ptr<PgSession> session_;
    ServerStatement statement_;
    std::vector<std::string> values_;
    std::vector<bool> nulls_;
    std::vector<Oid> types_;
    std::vector<int> formats_;
    PgResult result_;
    bool executed_ = false;
    int row_ = -1;
};

// The pairs of a connection string, the password left out.
struct ConninfoDeleter {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoDeleter>;

Result<Conninfo> parseConninfo(std::string_view connection) {
    char* error = nullptr;
    const std::string text(connection);
    Conninfo options(PQconninfoParse(text.c_str(), &error));
    if (options == nullptr) {
        std::string why = error != nullptr ? firstLine(error) : std::string("ошибка разбора");
        PQfreemem(error);
        return Status::failure("строка подключения к серверу не понята: " + why);
    }
    return options;
}

std::string optionValue(const PQconninfoOption* options, const char* keyword) {
    for (const PQconninfoOption* o = options; o != nullptr && o->keyword != nullptr; ++o)
        if (std::strcmp(o->keyword, keyword) == 0 && o->val != nullptr)
            return o->val;
    return {};
}

std::string describeParts(const std::string& host, const std::string& port, const std::string& db,
                          const std::string& user, const std::string& service) {
    std::string out = "сервер PostgreSQL";
    if (!service.empty())
        out += " (служба " + service + ")";
    if (!host.empty())
        out += " " + host + (port.empty() ? "" : ":" + port);
    if (!db.empty())
        out += ", база данных " + db;
    if (!user.empty())
        out += ", пользователь " + user;
    return out;
}

Result<PGconn*> connectServer(const ServerLogin& login, bool& needsPassword) {
    needsPassword = false;
    const std::string connectTimeout = std::to_string(kConnectTimeoutSeconds);
    // Defaults first: whatever the laboratory's connection names overrides
    // them; the password given by the operator comes last.
    std::vector<const char*> keys = {
        "fallback_application_name", "connect_timeout",     "keepalives",
        "keepalives_idle",           "keepalives_interval", "keepalives_count",
        "tcp_user_timeout",          "client_encoding",     "dbname"};
    std::vector<const char*> values = {
        "Zelmora", connectTimeout.c_str(),  "1", "10", "5", "3", "20000",
        "UTF8",    login.connection.c_str()};
    if (!login.password.empty()) {
        keys.push_back("password");
        values.push_back(login.password.c_str());
    }
    keys.push_back(nullptr);
    values.push_back(nullptr);
    PGconn* conn = PQconnectdbParams(keys.data(), values.data(), 1);
    if (conn == nullptr)
        return Status::failure("недостаточно памяти для подключения к серверу");
    if (PQstatus(conn) != CONNECTION_OK) {
        needsPassword = PQconnectionNeedsPassword(conn) != 0;
        const std::string why = firstLine(PQerrorMessage(conn));
        PQfinish(conn);
        if (needsPassword)
            return Status::failure(
                "сервер базы данных требует пароль (его можно записать в файл паролей "
                "~/.pgpass или в файл служб, в настройках программы он не хранится)");
        return Status::failure("нет связи с сервером базы данных (" + why + ")");
    }
    return conn;
}

class PgConnection : public detail::ConnectionImpl {
  public:
    PgConnection(ServerLogin login, Connection::Mode mode)
        : login_(std::move(login)), mode_(mode), session_(std::make_shared<PgSession>()) {}

    Status open() {
        auto fresh = std::make_shared<PgSession>();
        bool needsPassword = false;
        Result<PGconn*> conn = connectServer(login_, needsPassword);
        if (!conn) {
            session_->lastKind =
                needsPassword ? ErrorKind::NeedsPassword : ErrorKind::ConnectionLost;
            return conn.status();
        }
        fresh->conn = *conn;
        if (login_.answerTimeoutSeconds > 0)
            fresh->answerTimeoutSeconds = login_.answerTimeoutSeconds;
        PQsetNoticeProcessor(fresh->conn, collectNotice, fresh.get());
        if (PQserverVersion(fresh->conn) < 100000)
            return Status::failure("сервер PostgreSQL старше версии 10; нужна версия 10 или новее");
        std::string settings =
            "SET DateStyle = 'ISO, YMD'; SET extra_float_digits = 3; "
            "SET IntervalStyle = 'iso_8601'";
        if (mode_ == Connection::Mode::ReadOnly)
            settings += "; SET default_transaction_read_only = on";
        Result<PgResult> set = fresh->exec(settings);
        if (!set)
            return set.status();
        session_->close();
        session_ = std::move(fresh);
        return {};
    }

    Engine engine() const override { return Engine::PostgreSQL; }
    bool isOpen() const override { return session_->conn != nullptr || session_->lost; }
    void close() override {
        session_->close();
        session_->lost = false;
    }
    Status reopen() override {
        const ErrorKind before = session_->lastKind;
        Status s = open();
        if (!s && before != ErrorKind::None && session_->lastKind == ErrorKind::None)
            session_->lastKind = before;
        return s;
    }

    Result<std::unique_ptr<detail::StatementImpl>> prepare(std::string_view sql) override {
        if (!session_->usable())
            return session_->lostFailure();
        Result<ServerStatement> translated = serverPlaceholders(sql);
        if (!translated)
            return translated.status();
        return std::unique_ptr<detail::StatementImpl>(
            new PgStatement(session_, std::move(translated).value()));
    }

    Status exec(std::string_view sql) override {
        Result<PgResult> r = session_->exec(sql);
        return r ? Status() : r.status();
    }

    Status beginWrite() override {
        // Serializable: a transaction that read what another workstation
        // changed meanwhile fails with ErrorKind::Conflict and is tried again
        // (inTransaction), as two saves of one file or two new stations of
        // one name must not both succeed.
        return exec("BEGIN ISOLATION LEVEL SERIALIZABLE");
    }

    long long lastInsertRowId() const override { return 0; }
    int changes() const override { return session_->changes; }
    bool inTransaction() const override {
        if (!session_->usable())
            return false;
        const PGTransactionStatusType t = PQtransactionStatus(session_->conn);
        return t == PQTRANS_INTRANS || t == PQTRANS_INERROR || t == PQTRANS_ACTIVE;
    }
    std::string errorMessage() const override {
        return session_->lastError.empty() ? "нет ошибки" : session_->lastError;
    }
    ErrorKind lastErrorKind() const override { return session_->lastKind; }
    void clearErrorKind() override { session_->lastKind = ErrorKind::None; }
    bool lost() const override { return session_->lost; }
    std::string describe() const override {
        if (session_->conn != nullptr) {
            const char* host = PQhost(session_->conn);
            const char* port = PQport(session_->conn);
            return describeParts(host ? host : "", port ? port : "", PQdb(session_->conn),
                                 PQuser(session_->conn), "");
        }
        Result<std::string> d = checkServerConnection(login_.connection);
        return d ? *d : std::string("сервер PostgreSQL");
    }
    std::vector<std::string> takeNotices() override { return std::exchange(session_->notices, {}); }

  private:
    ServerLogin login_;
    Connection::Mode mode_;
    std::shared_ptr<PgSession> session_;
};

}  // namespace

Result<ServerStatement> serverPlaceholders(std::string_view sql) {
    ServerStatement out;
    std::map<std::string, int> named;
    std::size_t i = 0;
    auto copyQuoted = [&](char quote) {
        out.sql += sql[i++];
        while (i < sql.size()) {
            const char c = sql[i++];
            out.sql += c;
            if (c == quote) {
                if (i < sql.size() && sql[i] == quote) {
                    out.sql += sql[i++];
                    continue;
                }
                return;
            }
        }
    };
    auto number = [&](int index) {
        if (index > out.parameterCount) {
            out.parameterCount = index;
            out.names.resize(index);
        }
        out.sql += "$" + std::to_string(index);
    };
    while (i < sql.size()) {
        const char c = sql[i];
        if (c == '\'' || c == '"') {
            copyQuoted(c);
        } else if (c == '-' && i + 1 < sql.size() && sql[i + 1] == '-') {
            const std::size_t end = sql.find('\n', i);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end;
            out.sql.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '/' && i + 1 < sql.size() && sql[i + 1] == '*') {
            const std::size_t end = sql.find("*/", i + 2);
            const std::size_t stop = end == std::string_view::npos ? sql.size() : end + 2;
            out.sql.append(sql.substr(i, stop - i));
            i = stop;
        } else if (c == '?') {
            ++i;
            std::size_t j = i;
            while (j < sql.size() && sql[j] >= '0' && sql[j] <= '9')
                ++j;
            if (j > i) {
                int index = 0;
                std::from_chars(sql.data() + i, sql.data() + j, index);
                if (index < 1 || index > 32766)
                    return Status::failure("неверный номер параметра в запросе: ?" +
                                           std::string(sql.substr(i, j - i)));
                number(index);
                i = j;
            } else {
                number(out.parameterCount + 1);
            }
        } else if (c == ':' && i + 1 < sql.size() && sql[i + 1] == ':') {
            out.sql += "::";  // the server's type cast
            i += 2;
        } else if (c == ':' && i + 1 < sql.size() && isNameChar(sql[i + 1]) &&
                   !(sql[i + 1] >= '0' && sql[i + 1] <= '9')) {
            std::size_t j = i + 1;
            while (j < sql.size() && isNameChar(sql[j]))
                ++j;
            const std::string name(sql.substr(i, j - i));
            auto [it, added] = named.emplace(name, out.parameterCount + 1);
            number(it->second);
            if (added)
                out.names[it->second - 1] = name;
            i = j;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

Result<std::string> checkServerConnection(std::string_view connection) {
    Result<Conninfo> options = parseConninfo(connection);
    if (!options)
        return options.status();
    if (!optionValue(options->get(), "password").empty())
        return Status::failure(
            "пароль в строке подключения к серверу не допускается: он попал бы в настройки и "
            "журнал работы. Запишите его в файл паролей ~/.pgpass (или PGPASSFILE) либо в файл "
            "служб, или введите при запуске программы");
    return describeParts(optionValue(options->get(), "host"), optionValue(options->get(), "port"),
                         optionValue(options->get(), "dbname"), optionValue(options->get(), "user"),
                         optionValue(options->get(), "service"));
}

std::string describeServerFailure(std::string_view sqlstate, std::string_view serverMessage) {
    std::string text;
    const std::string_view cls = sqlstate.substr(0, 2);
    if (sqlstate == "40001" || sqlstate == "40P01")
        text = "одновременная запись с другого рабочего места; повторите";
    else if (cls == "08" || sqlstate == "57P01" || sqlstate == "57P02" || sqlstate == "57P03")
        text = "нет связи с сервером базы данных";
    else if (sqlstate == "42501")
        text = "нет прав на это действие в базе данных на сервере";
    else if (cls == "28")
        text = "сервер базы данных не принял имя пользователя или пароль";
    else if (sqlstate == "23505")
        text = "запись отклонена базой данных: такая запись уже есть";
    else if (cls == "23")
        text = "запись отклонена базой данных";
    else if (sqlstate == "25006")
        text = "база данных открыта только для чтения";
    else if (cls == "53")
        text = "серверу базы данных не хватает места или памяти";
    else if (sqlstate == "57014")
        text = "запрос к серверу базы данных прерван";
    else if (sqlstate == "42P01")
        text = "на сервере нет таблицы базы данных анализов";
    else
        text = "ошибка базы данных на сервере";
    if (!serverMessage.empty())
        text += " (" + std::string(serverMessage) + ")";
    return text;
}

Result<Connection> Connection::connect(const ServerLogin& login, Mode mode,
                                       ErrorKind* failureKind) {
    if (failureKind != nullptr)
        *failureKind = ErrorKind::Other;
    if (Result<std::string> checked = checkServerConnection(login.connection); !checked)
        return checked.status();
    auto impl = std::make_shared<PgConnection>(login, mode);
    if (Status s = impl->open(); !s) {
        if (failureKind != nullptr)
            *failureKind = impl->lastErrorKind();
        return s;
    }
    return Connection(std::move(impl));
}

}  // namespace zelmora::db
