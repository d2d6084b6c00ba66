#include "database/location.h"

#include <gtest/gtest.h>

#include "app/database_location.h"
#include "database/pg_db.h"

namespace zelmora::db {
namespace {

// A database location is a file or a server; a text that looks like a
// server connection is never taken for a file name (it used to become a
// folder "postgresql:" with a database file in it).
TEST(DatabaseLocation, FilesAndServersAreToldApartAndUnusableConnectionsRefused) {
    for (const char* file : {"/home/lab/Zelmora.db", "Zelmora.db", "C:\\Data\\Zelmora.db",
                             "C:/Data/Zelmora.db", "./postgresql/Zelmora.db"}) {
        SCOPED_TRACE(file);
        Result<Location> l = parseLocation(file);
        ASSERT_TRUE(l) << l.message();
        EXPECT_EQ(l->engine, Engine::SQLite);
        EXPECT_EQ(l->file, std::filesystem::path(file));
    }
    EXPECT_FALSE(looksLikeServerLocation("C:\\Data"));
    EXPECT_TRUE(looksLikeServerLocation("mysql://db"));

    for (const char* server :
         {"postgresql://db.lab:5433/analyses?sslmode=require", "postgres://db.lab/analyses",
          "  postgresql:///analyses  ", "service=lab", "host=db.lab dbname=analyses user=gc"}) {
        SCOPED_TRACE(server);
        Result<Location> l = parseLocation(server);
        ASSERT_TRUE(l) << l.message();
        EXPECT_EQ(l->engine, Engine::PostgreSQL);
        EXPECT_TRUE(l->file.empty());
        EXPECT_EQ(l->describeWithEngine().rfind("сервер PostgreSQL", 0), 0u)
            << l->describeWithEngine();
    }
    Result<Location> described = parseLocation("postgresql://db.lab:5433/analyses?user=gc");
    ASSERT_TRUE(described);
    for (const char* part : {"db.lab", "5433", "analyses", "gc"})
        EXPECT_NE(described->describe().find(part), std::string::npos) << described->describe();

    // Refused with a message, never a file: another server kind, a
    // connection libpq cannot read, a password in the text, nothing at all.
    struct Refused {
        const char* text;
        const char* says;
    };
    for (const Refused& r : {
             Refused{"mysql://db.lab/analyses", "PostgreSQL"},
             Refused{"mysql://lab:secret@db.lab/analyses", "«mysql»"},
             Refused{"postgresql://db.lab/analyses?nosuchoption=1", ""},
             Refused{"host=db.lab dbname='unterminated", ""},
             Refused{"postgresql://gc:secret@db.lab/analyses", "пароль"},
             Refused{"host=db.lab password=secret", "пароль"},
             Refused{"   ", "не указано"},
         }) {
        SCOPED_TRACE(r.text);
        Result<Location> l = parseLocation(r.text);
        ASSERT_FALSE(l);
        EXPECT_FALSE(l.message().empty());
        EXPECT_NE(l.message().find(r.says), std::string::npos) << l.message();
        EXPECT_EQ(l.message().find("secret"), std::string::npos) << l.message();
    }
}

// The program's statements keep one text for both engines; the server gets
// them with $N in place of ?, ?N and :Name, and nothing inside quotes,
// quoted identifiers or comments is touched.
TEST(DatabaseLocation, StatementsGetTheServersParameterNumbers) {
    Result<ServerStatement> s = serverPlaceholders(
        "SELECT a FROM t WHERE x = ? AND y = ? AND z = ?5 AND w = :Place AND v = :Place "
        "AND s = 'what? :no' AND \"odd?\" = ?1 AND q = x::text -- a ? comment\n"
        "/* :none ? */ LIMIT ?");
    ASSERT_TRUE(s) << s.message();
    EXPECT_EQ(s->sql,
              "SELECT a FROM t WHERE x = $1 AND y = $2 AND z = $5 AND w = $6 AND v = $6 "
              "AND s = 'what? :no' AND \"odd?\" = $1 AND q = x::text -- a ? comment\n"
              "/* :none ? */ LIMIT $7");
    EXPECT_EQ(s->parameterCount, 7);
    ASSERT_EQ(s->names.size(), 7u);
    EXPECT_EQ(s->names[5], ":Place");
    EXPECT_EQ(s->names[0], "");

    // Doubled quotes stay inside the text.
    Result<ServerStatement> quoted = serverPlaceholders("SELECT 'it''s ?' || ?");
    ASSERT_TRUE(quoted);
    EXPECT_EQ(quoted->sql, "SELECT 'it''s ?' || $1");

    EXPECT_FALSE(serverPlaceholders("SELECT ?0"));
    EXPECT_FALSE(serverPlaceholders("SELECT ?99999"));

    EXPECT_EQ(quoteIdentifier("lab"), "\"lab\"");
    EXPECT_EQ(quoteIdentifier("la\"b"), "\"la\"\"b\"");
}

}  // namespace
}  // namespace zelmora::db
