// The server's side of CAnalysesDatabase (analyses_database.h): connecting
// with the password asked once, the operator role for workstations without
// catalogue rights, reconnecting after the server was lost, VACUUM ANALYZE
// and the check of a server's database.

#include <algorithm>

#include "app/text.h"
#include "app/work_log.h"
#include "database/analyses_database.h"
#include "database/pg_db.h"
#include "database/schema.h"

namespace zelmora::db {

namespace {

// The tables with a key given by an identity column, and that column.
struct KeyColumn {
    const char* table;
    const char* column;
};
const KeyColumn kKeyColumns[] = {
    {"Analyses", "KeyAnalys"},     {"Stations", "KeyStation"}, {"Places", "KeyPlace"},
    {"Parametres", "KeyParametr"}, {"Results", "rowid"},       {"CritValues", "rowid"},
};

const char* const kServerTables[] = {"Analyses",   "Results",       "Parametres",
                                     "Stations",   "Places",        "CritValues",
                                     "StartTimes", "StoredQueries", "SchemaVersion"};

Result<std::string> currentDatabase(Connection& db) {
    Statement s = db.prepare("SELECT current_database()");
    if (!s.next())
        return s.ok() ? Status::failure("нет ответа сервера") : s.status();
    std::string name = s.text(0);
    s.run();
    return name;
}

// Rows that break a link between tables (only possible when the server's
// foreign keys were switched off for a load by hand).
struct Orphans {
    const char* what;
    const char* sql;
};
const Orphans kOrphans[] = {
    {"результатов без анализа",
     "SELECT count(*) FROM Results r WHERE NOT EXISTS (SELECT 1 FROM Analyses a WHERE "
     "a.KeyAnalys = r.Analys)"},
    {"точек отбора без пункта",
     "SELECT count(*) FROM Places p WHERE NOT EXISTS (SELECT 1 FROM Stations s WHERE "
     "s.KeyStation = p.Station)"},
    {"критических значений без точки или компонента",
     "SELECT count(*) FROM CritValues c WHERE NOT EXISTS (SELECT 1 FROM Places p WHERE "
     "p.KeyPlace = c.Place) OR NOT EXISTS (SELECT 1 FROM Parametres m WHERE m.KeyParametr = "
     "c.KeyParametr)"},
};

// The catalogue's folded names, which other tools may have written wrongly.
struct FoldCheck {
    const char* table;
    const char* key;
    const char* name;
    const char* fold;
};
const FoldCheck kFoldChecks[] = {
    {"Stations", "KeyStation", "Station", "StationFold"},
    {"Places", "KeyPlace", "Place", "PlaceFold"},
    {"Parametres", "KeyParametr", "Parametr", "ParametrFold"},
    {"Parametres", "KeyParametr", "Quant", "QuantFold"},
};

}  // namespace

CAnalysesDatabase::CAnalysesDatabase(Location location)
    : file_(location.file), location_(std::move(location)) {}

std::string CAnalysesDatabase::describe() const {
    if (connection_ && connection_->isOpen() && !connection_->lost())
        return connection_->describe();
    return location_.describe();
}

Result<Connection> CAnalysesDatabase::openReader() const {
    if (engine() == Engine::SQLite) {
        Result<Connection> c = Connection::open(file_, Connection::Mode::ReadOnly);
        if (c) {
            if (Status s = checkSchema(*c); !s)
                return Status::failure(s.message() + ": " + file_.string());
        }
        return c;
    }
    return openAnalysesServer(ServerLogin{location_.server, password_}, Connection::Mode::ReadOnly);
}

Status CAnalysesDatabase::createWithRoles(ServerRoles& roles) {
    if (engine() != Engine::PostgreSQL)
        return Status::failure("роли есть только у базы данных на сервере");
    return openServer(true, &roles);
}

Status CAnalysesDatabase::openServer(bool create, ServerRoles* roles) {
    close();
    serverWanted_ = true;
    ServerLogin login{location_.server, password_};
    for (int attempt = 0;; ++attempt) {
        ErrorKind kind = ErrorKind::None;
        Result<Connection> c = create
                                   ? Connection::connect(login, Connection::Mode::ReadWrite, &kind)
                                   : openAnalysesServer(login, Connection::Mode::ReadWrite, &kind);
        if (c) {
            connection_.emplace(std::move(c).value());
            connection_->setActor(actor_);
            break;
        }
        if (kind == ErrorKind::NeedsPassword && attempt == 0 && passwordPrompt_) {
            const std::optional<std::string> typed = passwordPrompt_(location_.describe());
            if (typed && !typed->empty()) {
                login.password = *typed;
                continue;
            }
        }
        unreachable_ = kind == ErrorKind::ConnectionLost;
        return c.status();
    }
    unreachable_ = false;
    // Only a password the server took is kept (in memory) for reconnecting.
    password_ = login.password;
    if (create) {
        Status made;
        if (roles != nullptr) {
            Result<std::string> name = currentDatabase(*connection_);
            made = name.status();
            if (name) {
                *roles = serverRoles(*name);
                made = createServerDatabase(*connection_, *roles);
            }
        } else {
            made = checkSchema(*connection_)
                       ? Status::failure("база данных анализов на сервере уже есть: " +
                                         connection_->describe())
                       : createSchema(*connection_);
        }
        if (!made) {
            close();
            return made;
        }
    }
    if (Status s = applyCatalogueRights(); !s) {
        close();
        return s;
    }
    return {};
}

Status CAnalysesDatabase::applyCatalogueRights() {
    if (!connection_ || engine() != Engine::PostgreSQL || catalogueRights_)
        return {};
    Connection& c = *connection_;
    Result<std::string> name = currentDatabase(c);
    if (!name)
        return name.status();
    const ServerRoles roles = serverRoles(*name);
    Statement member = c.prepare(
        "SELECT count(*) FROM pg_roles WHERE rolname = ? AND pg_has_role(current_user, oid, "
        "'MEMBER')");
    member.bind(1, roles.operatorRole);
    if (!member.next())
        return member.status();
    const bool canAct = member.int64(0) > 0;
    member.run();
    if (!canAct) {
        CWorkLog::instance().write("? Роль " + roles.operatorRole +
                                   " на сервере не найдена или не дана пользователю: права на "
                                   "изменение каталога определяет сервер");
        return {};
    }
    return c.exec("SET ROLE " + quoteIdentifier(roles.operatorRole));
}

Status CAnalysesDatabase::ensureConnected() {
    if (engine() == Engine::SQLite || (connection_ && !connection_->lost()))
        return connection_ ? Status() : Status::failure("база данных не открыта");
    if (!serverWanted_)
        return Status::failure("база данных не открыта");
    const auto now = std::chrono::steady_clock::now();
    if (now < nextAttempt_)
        return Status::failure(
            text::format("нет связи с сервером базы данных; следующая попытка через %lld с",
                         static_cast<long long>(
                             std::chrono::ceil<std::chrono::seconds>(nextAttempt_ - now).count())));
    Status s = connection_ ? connection_->reopen() : openServer(false);
    if (s && connection_)
        s = applyCatalogueRights();
    if (!s) {
        nextAttempt_ = now + reconnectInterval_;
        return s;
    }
    CWorkLog::instance().write(". Связь с базой данных восстановлена: " + describe());
    return {};
}

std::string CAnalysesDatabase::compactDoneText() const {
    return engine() == Engine::PostgreSQL ? kServerCompactDoneText : kCompactDoneText;
}

std::string CAnalysesDatabase::repairDoneText() const {
    return engine() == Engine::PostgreSQL ? kServerCheckDoneText : kRepairDoneText;
}

Status compactServerDatabase(Connection& db) {
    // VACUUM is the owner's: a workstation's role is told so instead of
    // getting the server's warnings that it skipped every table.
    Statement owned = db.prepare(
        "SELECT count(*) FROM pg_class WHERE oid = to_regclass(?) AND pg_has_role(relowner, "
        "'USAGE')");
    std::vector<std::string> notOwned;
    for (const char* table : kServerTables) {
        owned.reset();
        owned.bind(1, table);
        if (!owned.next())
            return owned.status();
        if (owned.int64(0) == 0)
            notOwned.push_back(table);
        owned.run();
    }
    if (!notOwned.empty())
        return Status::failure(
            "сжатие базы данных на сервере может выполнить только владелец её таблиц (роль "
            "«…_owner» команды zelmora-cli db init) или администратор сервера; база данных не "
            "изменена");
    db.takeNotices();
    for (const char* table : kServerTables) {
        // One table a statement: VACUUM runs outside any transaction.
        if (Status s = db.exec(std::string("VACUUM (ANALYZE) ") + table); !s)
            return s;
    }
    return {};
}

Result<RepairReport> checkServerDatabase(Connection& db, bool mend) {
    RepairReport report;
    report.onServer = true;
    std::vector<std::string> findings;
    if (Status s = checkSchema(db); !s)
        return s;
    // Every stored query must run: with no values it finds no rows.
    for (const StoredQuery& q : storedQueries()) {
        Result<std::string> sql = storedQuerySql(db, q.name);
        if (!sql) {
            findings.push_back(sql.message());
            continue;
        }
        Statement s = db.prepare(*sql);
        if (Status st = s.run(); !st)
            findings.push_back("запрос " + std::string(q.name) +
                               " не выполняется: " + st.message());
    }
    // Each key's sequence must be ahead of the keys, or the next row would
    // take a key that is there. A key is never handed out twice, so the
    // sequence only ever moves forward.
    for (const KeyColumn& k : kKeyColumns) {
        Statement s = db.prepare(text::format(
            "SELECT coalesce((SELECT max(%s) FROM %s), 0), pg_get_serial_sequence(?, lower(?))",
            k.column, k.table));
        s.bind(1, k.table).bind(2, k.column);
        if (!s.next())
            return s.ok() ? Status::failure("нет ответа сервера") : s.status();
        const long long maxKey = s.int64(0);
        const std::string sequence = s.text(1);
        s.run();
        if (sequence.empty()) {
            findings.push_back(std::string("у столбца ") + k.table + "." + k.column +
                               " нет счётчика ключей");
            continue;
        }
        Statement seq = db.prepare("SELECT last_value, is_called FROM " + sequence);
        if (!seq.next())
            return seq.ok() ? Status::failure("нет ответа сервера") : seq.status();
        const long long last = seq.int64(0);
        const bool called = seq.int64(1) != 0;
        seq.run();
        const long long nextKey = called ? last + 1 : last;
        if (nextKey > maxKey)
            continue;
        Statement fix = db.prepare("SELECT setval(?, ?)");
        fix.bind(1, sequence).bind(2, maxKey);
        if (mend && fix.run())
            report.mended.push_back(text::format(
                "счётчик ключей таблицы %s отставал (следующий ключ %lld при наибольшем %lld); "
                "передвинут",
                k.table, nextKey, maxKey));
        else
            findings.push_back(text::format(
                "счётчик ключей таблицы %s отстаёт (следующий ключ %lld при наибольшем %lld) и "
                "не передвинут: %s",
                k.table, nextKey, maxKey, fix.status().message().c_str()));
    }
    for (const Orphans& o : kOrphans) {
        Result<long long> n = db.scalar(o.sql);
        if (!n)
            return n.status();
        if (*n > 0)
            findings.push_back(text::format("%lld %s", *n, o.what));
    }
    for (const FoldCheck& f : kFoldChecks) {
        Statement s =
            db.prepare(text::format("SELECT %s, %s, %s FROM %s", f.key, f.name, f.fold, f.table));
        std::vector<std::pair<long long, std::string>> wrong;
        while (s.next()) {
            const std::string folded = text::foldCase(s.text(1));
            if (folded != s.text(2))
                wrong.emplace_back(s.int64(0), folded);
        }
        if (!s.ok())
            return s.status();
        for (const auto& [key, folded] : wrong) {
            Statement fix = db.prepare(
                text::format("UPDATE %s SET %s = ? WHERE %s = ?", f.table, f.fold, f.key));
            fix.bind(1, folded).bind(2, key);
            if (mend && fix.run())
                report.mended.push_back(
                    text::format("%s %lld: поле %s исправлено", f.table, key, f.fold));
            else
                findings.push_back(text::format(
                    "%s %lld: поле %s неверно%s%s%s", f.table, key, f.fold, mend ? " (" : "",
                    mend ? fix.status().message().c_str() : "", mend ? ")" : ""));
        }
    }
    // The server's own check of the indexes, where its extension is installed.
    Result<long long> amcheck =
        db.scalar("SELECT count(*) FROM pg_extension WHERE extname = 'amcheck'");
    if (amcheck && *amcheck > 0) {
        Statement indexes = db.prepare(
            "SELECT indexrelid::regclass::text FROM pg_index i JOIN pg_class c ON c.oid = "
            "i.indrelid WHERE c.relnamespace = to_regnamespace(current_schema())::oid");
        std::vector<std::string> names;
        while (indexes.next())
            names.push_back(indexes.text(0));
        for (const std::string& name : names) {
            Statement check = db.prepare("SELECT bt_index_check(to_regclass(?))");
            check.bind(1, name);
            if (Status st = check.run(); !st)
                findings.push_back("индекс " + name + ": " + st.message());
        }
    }
    report.wasDamaged = !findings.empty();
    for (const std::string& f : findings)
        report.findings += (report.findings.empty() ? "" : "\n") + f;
    for (const std::string& m : report.mended)
        CWorkLog::instance().write("~ Проверка базы данных на сервере: " + m);
    return report;
}

}  // namespace zelmora::db
