#pragma once
// A fresh analyses database — a file in a temporary folder, or a schema of its
// own on the test server — with a small catalogue:
// station "ГРС-1" with points "Выход" and "Вход", station "O'Brien" with
// point "Кран 'A'", components "Метан" (%), "Этан" (%), "Сероводород"
// (мг/м3), critical values of Метан and Сероводород at "Выход".

#include <gtest/gtest.h>

#include <ctime>
#include <memory>

#include "app/text.h"
#include "database/analyses_database.h"
#include "database/catalogue.h"
#include "database/recordsets.h"
#include "database/schema.h"
#include "tests/database/sqlite_shell.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_server.h"

namespace zelmora::test {

struct DbFixture {
    TempDir dir;
    std::filesystem::path file = dir / db::kDatabaseFileName;
    std::unique_ptr<ServerSchema> schema;  // on the test server only
    db::CAnalysesDatabase database;
    int grs = 0, obrien = 0;
    int exitPoint = 0, inletPoint = 0, cranePoint = 0;
    int methane = 0, ethane = 0, sulphide = 0;

    explicit DbFixture(db::Engine engine = db::Engine::SQLite)
        : schema(engine == db::Engine::PostgreSQL ? std::make_unique<ServerSchema>() : nullptr),
          database(locationOf(engine)) {
        EXPECT_TRUE(database.create()) << "create";
        db::Connection& c = db();
        grs = db::addStation(c, "ГРС-1").value();
        obrien = db::addStation(c, "O'Brien").value();
        exitPoint = db::addPlace(c, grs, "Выход").value();
        inletPoint = db::addPlace(c, grs, "Вход").value();
        cranePoint = db::addPlace(c, obrien, "Кран 'A'").value();
        methane = db::addParametr(c, "Метан", "%", 90).value();
        ethane = db::addParametr(c, "Этан", "%", 5).value();
        sulphide = db::addParametr(c, "Сероводород", "мг/м3", 0.02).value();
        EXPECT_TRUE(db::controlComponents(c, exitPoint, {methane, sulphide}));
    }

    db::Connection& db() { return database.connection(); }
    db::Engine engine() const { return database.engine(); }
    // The location text of this database (a file's path or the server's connection).
    std::string locationText() const { return schema ? schema->location() : file.string(); }

    long long count(const char* sql) { return db().scalar(sql).value(); }

    // Makes the database refuse a result row of the component `parametr`
    // with the message "сбой", as an engine failure in the middle of a save.
    void failInsertingResult(const char* parametr) {
        const std::string name = text::format("'%s'", parametr);
        if (engine() == db::Engine::SQLite) {
            EXPECT_TRUE(db().exec(
                "CREATE TRIGGER fail BEFORE INSERT ON Results WHEN NEW.Parametr = " + name +
                " BEGIN SELECT RAISE(ABORT, 'сбой'); END"));
            return;
        }
        EXPECT_TRUE(db().exec(
            "CREATE FUNCTION zelmora_test_fail() RETURNS trigger LANGUAGE plpgsql AS $$ BEGIN "
            "IF NEW.Parametr = " +
            name +
            " THEN RAISE EXCEPTION 'сбой'; END IF; RETURN NEW; END $$; CREATE TRIGGER fail BEFORE "
            "INSERT ON Results FOR EACH ROW EXECUTE FUNCTION zelmora_test_fail()"));
    }
    void stopFailing() {
        if (engine() == db::Engine::SQLite)
            EXPECT_TRUE(db().exec("DROP TRIGGER fail"));
        else
            EXPECT_TRUE(
                db().exec("DROP TRIGGER fail ON Results; DROP FUNCTION zelmora_test_fail()"));
    }

    // Runs raw SQL outside the program, the way someone covering their
    // tracks would: the sqlite3 shell on the file (with the file's guards
    // against honest mistakes dropped first, as the shell lets anyone do),
    // the owner's own connection on the server.
    void outsideTheProgram(const std::string& sql) {
        if (engine() == db::Engine::PostgreSQL) {
            EXPECT_TRUE(db().exec(sql));
            return;
        }
        std::optional<std::filesystem::path> shell = sqliteShell();
        ASSERT_TRUE(shell) << kNoShellMessage;
        const ShellRun run = runSqliteShell(*shell, file,
                                            "DROP TRIGGER IF EXISTS AuditTrailNoUpdate; DROP "
                                            "TRIGGER IF EXISTS AuditTrailNoDelete;\n" +
                                                sql + ";\n",
                                            false);
        EXPECT_EQ(run.exitCode, 0) << run.output;
    }

  private:
    db::Location locationOf(db::Engine engine) const {
        db::Location l;
        l.engine = engine;
        if (schema)
            l.server = schema->location();
        else
            l.file = file;
        return l;
    }
};

// A database made by db init on the test server (its owner, operator and
// catalogue roles) and a login of its own given the operator role, as a
// workstation has; the login is dropped at the end.
struct RolesServer {
    ServerDatabase server;
    db::ServerRoles roles;
    std::string operatorLogin = server.name() + "_op";

    RolesServer() {
        db::CAnalysesDatabase made(admin());
        EXPECT_TRUE(made.createWithRoles(roles));
        serverAdmin("CREATE ROLE " + operatorLogin + " LOGIN; GRANT " + roles.operatorRole +
                    " TO " + operatorLogin);
    }
    ~RolesServer() { serverAdmin("DROP ROLE IF EXISTS " + operatorLogin); }
    RolesServer(const RolesServer&) = delete;
    RolesServer& operator=(const RolesServer&) = delete;

    // The database as its maker (the server's superuser) reaches it.
    db::Location admin() const { return at(server.location()); }
    // As a workstation's login reaches it.
    db::Location workstation() const { return at(server.location(operatorLogin)); }

  private:
    static db::Location at(std::string connection) {
        db::Location l;
        l.engine = db::Engine::PostgreSQL;
        l.server = std::move(connection);
        return l;
    }
};

// A local date-time in whole seconds.
inline std::time_t localTime(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

}  // namespace zelmora::test
