#pragma once
// The people who log in by name (option "Вход по именам пользователей"):
// their accounts live in the analyses database, so every workstation of a
// shared database knows the same people. Each has one of the access levels
// 0 "Начинающий" ... 5 "Разработчик", which then comes from the account
// instead of the shared pass words.
//
// A password is kept only as a salted, slow Argon2id hash (libsodium's
// crypto_pwhash_str, its "interactive" limits: about 64 MiB and a tenth of a
// second per try), never as text. After kMaxFailedLogins wrong passwords in
// a row the account is locked for a set time, also against the right
// password; a successful login clears the count. Accounts are disabled, not
// deleted, so the names in the audit trail keep meaning someone.
//
// Every change of an account is an entry of the audit trail (without any
// password or hash); so is every failed and successful login.

#include <ctime>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "database/connection.h"

namespace zelmora::db {

inline constexpr int kMaxFailedLogins = 5;
inline constexpr int kDefaultLockMinutes = 15;
inline constexpr std::size_t kMinPasswordChars = 8;
inline constexpr std::size_t kAccountNameMaxChars = 20;  // as the operator's name of an analysis
inline constexpr int kAdministratorLevel = 5;

struct Account {
    int key = 0;
    std::string name;
    std::string fullName;
    int accessLevel = 0;
    bool disabled = false;
    int failedLogins = 0;
    std::optional<std::time_t> lockedUntil;  // UTC seconds
};

// The Accounts table in the engine's types.
std::string accountsTableSql(Engine engine);

// The Argon2id hash of a password, with a new random salt.
Result<std::string> hashPassword(std::string_view password);
// Whether the password matches the hash; false for anything that is not one.
bool passwordMatches(const std::string& hash, std::string_view password);
// A password good enough to keep: at least kMinPasswordChars characters.
Status checkNewPassword(std::string_view password);

Result<std::vector<Account>> listAccounts(Connection& db);
Result<std::optional<Account>> findAccount(Connection& db, std::string_view name);
// Whether any account exists (the first one must be an administrator's).
Result<bool> hasAccounts(Connection& db);

Result<int> addAccount(Connection& db, std::string_view name, std::string_view fullName,
                       int accessLevel, std::string_view password);
Status setAccountPassword(Connection& db, std::string_view name, std::string_view password);
Status setAccountLevel(Connection& db, std::string_view name, int accessLevel);
Status setAccountDisabled(Connection& db, std::string_view name, bool disabled);
// Clears the failures and the lock.
Status unlockAccount(Connection& db, std::string_view name);

// Logging in: the account on success; otherwise a message for the person
// that does not tell a wrong name from a wrong password.
struct LoginPolicy {
    int maxFailures = kMaxFailedLogins;
    int lockMinutes = kDefaultLockMinutes;
};
Result<Account> logIn(Connection& db, std::string_view name, std::string_view password,
                      std::time_t now, const LoginPolicy& policy = {});
// The password of an account checked again, for a signature, with the
// lock-out of logIn (a wrong password counts as a failure); its entry in the
// trail says so (kPasswordConfirmedText) rather than "вход".
Status confirmPassword(Connection& db, std::string_view name, std::string_view password,
                       std::time_t now, const LoginPolicy& policy = {});

inline constexpr const char* kWrongLoginText = "Неверное имя пользователя или пароль";
// The trail's entry of a password given again for a signature.
inline constexpr const char* kPasswordConfirmedText = "пароль подтверждён для подписи";

// The laboratory's rules for people, kept in the analyses database (table
// LabSettings) so that every workstation of a shared database follows the
// same, and no one turns them off at their own workstation; both are off
// until an administrator turns them on (zelmora-cli user policy).
struct LabPolicy {
    bool loginByName = false;      // "Вход по именам пользователей"
    bool askChangeReason = false;  // "Запрашивать причину изменения"
    bool operator==(const LabPolicy&) const = default;
};
// The policy; all off in a database that has never had one set.
Result<LabPolicy> readLabPolicy(Connection& db);
// Writes the policy, each change an entry of the audit trail.
Status writeLabPolicy(Connection& db, const LabPolicy& policy);

}  // namespace zelmora::db
