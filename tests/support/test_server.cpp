#include "tests/support/test_server.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <random>

#include "app/text.h"
#include "database/pg_db.h"

namespace zelmora::test {

namespace {

// A name no other test of this run or of a parallel one takes.
std::string uniqueName(const char* prefix) {
    static std::atomic<int> counter{0};
    static const unsigned salt = std::random_device{}();
    return text::format("%s_%d_%u_%d", prefix, static_cast<int>(::getpid()), salt % 100000,
                        ++counter);
}

db::Connection admin() {
    db::Result<db::Connection> c =
        db::Connection::connect({*testServer(), {}}, db::Connection::Mode::ReadWrite);
    if (!c)
        ADD_FAILURE() << "test server: " << c.message();
    return c ? std::move(c).value() : db::Connection();
}

}  // namespace

const char* const kNoTestServerMessage =
    "PostgreSQL: no test server, so the server's instance is skipped. Run the tests through "
    "scripts/pg_test_server.sh run ctest ... (scripts/test.sh always does), which starts a "
    "private server and sets ZELMORA_TEST_PG";

std::optional<std::string> testServer() {
    const char* v = std::getenv("ZELMORA_TEST_PG");
    if (v == nullptr || *v == '\0')
        return std::nullopt;
    return std::string(v);
}

bool testServerRequired() {
    const char* v = std::getenv("ZELMORA_TEST_PG_REQUIRED");
    return v != nullptr && std::string(v) == "1";
}

void serverAdmin(const std::string& sql) {
    db::Connection c = admin();
    if (const db::Status s = c.exec(sql); !s)
        ADD_FAILURE() << "test server: " << s.message() << "\n" << sql;
}

ServerSchema::ServerSchema() : name_(uniqueName("zt")) {
    serverAdmin("CREATE SCHEMA " + name_);
    location_ = *testServer() + " options='-c search_path=" + name_ + "'";
}

ServerSchema::~ServerSchema() {
    serverAdmin("DROP SCHEMA IF EXISTS " + name_ + " CASCADE");
}

ServerDatabase::ServerDatabase() : name_(uniqueName("ztdb")) {
    serverAdmin("CREATE DATABASE " + name_);
}

ServerDatabase::~ServerDatabase() {
    // One statement a call: DROP DATABASE runs outside any transaction.
    serverAdmin("DROP DATABASE IF EXISTS " + name_ + " WITH (FORCE)");
    for (const char* suffix : {"_catalogue", "_operator", "_owner"})
        serverAdmin("DROP ROLE IF EXISTS " + db::quoteIdentifier(name_ + suffix));
}

std::string ServerDatabase::location(const std::string& user) const {
    std::string l = *testServer() + " dbname=" + name_;
    if (!user.empty())
        l += " user=" + user;
    return l;
}

std::string engineParamName(const ::testing::TestParamInfo<db::Engine>& info) {
    return db::engineName(info.param);
}

void EngineTest::SetUp() {
    if (GetParam() != db::Engine::PostgreSQL || testServer())
        return;
    if (testServerRequired())
        FAIL() << "ZELMORA_TEST_PG_REQUIRED=1 but ZELMORA_TEST_PG is not set: "
               << kNoTestServerMessage;
    GTEST_SKIP() << kNoTestServerMessage;
}

}  // namespace zelmora::test
