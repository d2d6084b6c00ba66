// Accounts of the people who log in by name: slow salted hashes and never
// the password, lock-out after repeated failures, accounts disabled rather
// than deleted, every change and login in the audit trail.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "database/accounts.h"
#include "database/audit_trail.h"
#include "tests/database/db_fixture.h"

namespace zelmora::db {
namespace {

using test::DbFixture;

class AccountsTest : public test::EngineTest {};

constexpr const char* kSecret = "Пароль-лаборатории-7";

TEST_P(AccountsTest, PasswordsAreKeptOnlyAsSlowHashesAndLockOutAfterFiveFailures) {
    DbFixture f(engine());
    Connection& c = f.db();
    // The first account is an administrator's.
    EXPECT_FALSE(addAccount(c, "petrova", "Петрова А. В.", 2, kSecret));
    ASSERT_TRUE(addAccount(c, "admin", "Сидоров", 5, "админ-пароль-1"));
    EXPECT_FALSE(addAccount(c, "petrova", "", 2, "short"));  // too short
    ASSERT_TRUE(addAccount(c, "petrova", "Петрова А. В.", 2, kSecret));
    EXPECT_FALSE(addAccount(c, "PETROVA", "", 1, kSecret));  // names without regard to case
    EXPECT_FALSE(addAccount(c, "x", "", 6, kSecret));

    Statement h = c.prepare("SELECT PasswordHash FROM Accounts WHERE Name = 'petrova'");
    ASSERT_TRUE(h.next());
    const std::string hash = h.text(0);
    h.run();
    EXPECT_EQ(hash.rfind("$argon2id$", 0), 0u) << hash;
    EXPECT_EQ(hash.find(kSecret), std::string::npos);

    const std::time_t now = 1'800'000'000;
    Result<Account> in = logIn(c, "Petrova", kSecret, now);
    ASSERT_TRUE(in) << in.message();
    EXPECT_EQ(in->accessLevel, 2);
    EXPECT_EQ(in->fullName, "Петрова А. В.");

    // An unknown name and a wrong password read the same.
    EXPECT_EQ(logIn(c, "nobody", kSecret, now).message(), kWrongLoginText);
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(logIn(c, "petrova", "wrong", now + i).message(), kWrongLoginText);
    Result<Account> fifth = logIn(c, "petrova", "wrong", now + 5);
    EXPECT_NE(fifth.message().find("заблокирована на 15 мин"), std::string::npos)
        << fifth.message();
    // Locked: the right password does not open it before the time is up.
    Result<Account> locked = logIn(c, "petrova", kSecret, now + 60);
    EXPECT_NE(locked.message().find("заблокирована"), std::string::npos) << locked.message();
    EXPECT_TRUE(logIn(c, "petrova", kSecret, now + 5 + 15 * 60));
    // A success starts the count again.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE(logIn(c, "petrova", "wrong", now + 2000));
    EXPECT_TRUE(logIn(c, "petrova", kSecret, now + 2000));
    EXPECT_FALSE(logIn(c, "petrova", "wrong", now + 2001));
    EXPECT_TRUE(logIn(c, "petrova", kSecret, now + 2002));

    // Disabled, not deleted; and back.
    ASSERT_TRUE(setAccountDisabled(c, "petrova", true));
    EXPECT_NE(logIn(c, "petrova", kSecret, now + 3000).message().find("отключена"),
              std::string::npos);
    ASSERT_TRUE(setAccountDisabled(c, "petrova", false));
    ASSERT_TRUE(setAccountLevel(c, "petrova", 4));
    ASSERT_TRUE(setAccountPassword(c, "petrova", "новый-пароль-8"));
    EXPECT_FALSE(logIn(c, "petrova", kSecret, now + 3001));
    Result<Account> again = logIn(c, "petrova", "новый-пароль-8", now + 3002);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->accessLevel, 4);
    EXPECT_EQ(listAccounts(c).value().size(), 2u);

    // The trail has every change and login, and no password anywhere.
    std::vector<AuditEntry> trail = readAudit(c, {}).value();
    int logins = 0, failures = 0;
    for (const AuditEntry& e : trail) {
        EXPECT_EQ(e.change.oldValue.find("пароль-"), std::string::npos);
        EXPECT_EQ(e.change.newValue.find("пароль-"), std::string::npos);
        EXPECT_EQ(e.change.newValue.find("$argon2"), std::string::npos);
        if (e.change.object == kAuditAccount && e.change.newValue == "вход")
            ++logins;
        if (e.change.object == kAuditAccount &&
            e.change.newValue.find("неверный пароль") != std::string::npos) {
            ++failures;
            EXPECT_EQ(e.person, "petrova");
        }
    }
    EXPECT_EQ(logins, 5);
    EXPECT_EQ(failures, 11);
    EXPECT_TRUE(verifyAudit(c).value().ok());

    // The last administrator in use is neither disabled nor lowered: no one
    // could keep the accounts afterwards.
    const long long entries = readAudit(c, {}).value().size();
    Status last = setAccountDisabled(c, "admin", true);
    EXPECT_NE(last.message().find("последняя"), std::string::npos) << last.message();
    EXPECT_FALSE(setAccountLevel(c, "ADMIN", 4));
    EXPECT_TRUE(logIn(c, "admin", "админ-пароль-1", now + 3003));
    EXPECT_EQ(readAudit(c, {}).value().size(), static_cast<std::size_t>(entries + 1));  // the login
    ASSERT_TRUE(setAccountLevel(c, "petrova", 5));
    ASSERT_TRUE(setAccountDisabled(c, "admin", true));
    EXPECT_FALSE(setAccountLevel(c, "petrova", 4));
    ASSERT_TRUE(setAccountDisabled(c, "admin", false));
    ASSERT_TRUE(setAccountLevel(c, "petrova", 4));

    // The laboratory's rules: off until set, then the same for every workstation.
    EXPECT_EQ(readLabPolicy(c).value(), LabPolicy{});
    ASSERT_TRUE(writeLabPolicy(c, {true, false}));
    CAnalysesDatabase other(f.database.location());
    ASSERT_TRUE(other.open());
    EXPECT_EQ(readLabPolicy(other.connection()).value(), (LabPolicy{true, false}));
    EXPECT_EQ(readAudit(c, {}).value().back().change.newValue, "включено");
    other.close();
    if (engine() == Engine::SQLite) {
        c.close();
        std::ifstream in(f.file, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(bytes.find("пароль-"), std::string::npos);
        EXPECT_EQ(bytes.find("Пароль-лаборатории"), std::string::npos);
    }
}

ZELMORA_ON_BOTH_ENGINES(AccountsTest);

}  // namespace
}  // namespace zelmora::db
