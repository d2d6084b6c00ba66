#pragma once
// The private PostgreSQL server of a test run, for the database tests that
// run on both engines. scripts/pg_test_server.sh starts it (scripts/test.sh
// always does) and puts its connection into ZELMORA_TEST_PG; without it the
// server's instances of those tests are skipped with a message saying how
// to run them, unless ZELMORA_TEST_PG_REQUIRED=1 (CI) makes that a failure.
// No test reaches any other server: only this variable names one.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "database/connection.h"

namespace zelmora::test {

// ZELMORA_TEST_PG: the test server's connection as its superuser.
std::optional<std::string> testServer();
bool testServerRequired();
extern const char* const kNoTestServerMessage;

// A schema of its own on the test server for one test, made on construction
// and dropped with everything in it at the end; its location connects with
// that schema first in the search path, so the program's tables go there.
class ServerSchema {
  public:
    ServerSchema();
    ~ServerSchema();
    ServerSchema(const ServerSchema&) = delete;
    ServerSchema& operator=(const ServerSchema&) = delete;

    const std::string& name() const { return name_; }
    // The test server's connection with this schema as search path.
    const std::string& location() const { return location_; }

  private:
    std::string name_;
    std::string location_;
};

// A database of its own on the test server (for what needs a whole
// database: db init with its roles), dropped with its roles at the end.
class ServerDatabase {
  public:
    ServerDatabase();
    ~ServerDatabase();
    ServerDatabase(const ServerDatabase&) = delete;
    ServerDatabase& operator=(const ServerDatabase&) = delete;

    const std::string& name() const { return name_; }
    // The test server's connection to this database as the superuser, or as
    // `user` when given.
    std::string location(const std::string& user = {}) const;

  private:
    std::string name_;
};

// Runs statements as the test server's superuser on its database "postgres".
void serverAdmin(const std::string& sql);

// The parameter of a test that runs on both engines, and its instances' names.
std::string engineParamName(const ::testing::TestParamInfo<db::Engine>& info);

// The base of such tests: the server's instance is skipped (or fails when
// the server is required) when there is no test server.
class EngineTest : public ::testing::TestWithParam<db::Engine> {
  protected:
    void SetUp() override;
    db::Engine engine() const { return GetParam(); }
};

}  // namespace zelmora::test

// Instantiates a suite derived from EngineTest for both engines.
#define ZELMORA_ON_BOTH_ENGINES(Suite)                                                       \
    INSTANTIATE_TEST_SUITE_P(                                                                \
        Engines, Suite,                                                                      \
        ::testing::Values(::zelmora::db::Engine::SQLite, ::zelmora::db::Engine::PostgreSQL), \
        ::zelmora::test::engineParamName)
