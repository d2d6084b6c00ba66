// zelmora-cli user: the accounts of the people who log in by name, kept in
// the analyses database by an administrator (access level 5). Passwords are
// typed at the terminal without echo, or read line by line from the
// standard input with --password-stdin; never taken from the command line.

#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "app/text.h"
#include "cli/cli.h"
#include "cli/db_location.h"
#include "cli/json.h"
#include "database/accounts.h"
#include "database/audit_trail.h"

namespace zelmora::cli {
namespace {

std::optional<std::string> readNewPassword(const Args& args, const std::string& name) {
    std::optional<std::string> p = readPassword(args, "новый пароль " + name);
    if (!p || args.flag("--password-stdin"))
        return p;
    std::optional<std::string> again = readPassword(args, "ещё раз новый пароль " + name);
    if (!again || *again != *p) {
        std::fprintf(stderr, "zelmora-cli user: пароли не совпадают\n");
        return std::nullopt;
    }
    return p;
}

std::optional<int> parseLevel(const std::string& s) {
    const std::optional<long long> v = text::parseInt(s);
    if (!v || *v < 0 || *v > 5)
        return std::nullopt;
    return static_cast<int>(*v);
}

// Once there are accounts, only a logged-in administrator keeps them; the
// first account (an administrator's) is made without one.
int logInAdministrator(db::Connection& c, Args& args) {
    Result<bool> any = db::hasAccounts(c);
    if (!any)
        return failure(any.status());
    if (!*any)
        return kExitOk;
    const std::optional<std::string> name = args.option("--as");
    if (!name)
        return args.usageError("учётные записи ведёт администратор: укажите --as ИМЯ");
    const std::optional<std::string> password = readPassword(args, "пароль " + *name);
    if (!password)
        return failure("пароль не введён");
    Result<db::Account> admin = db::logIn(c, *name, *password, std::time(nullptr));
    if (!admin)
        return failure(admin.status());
    if (admin->accessLevel < db::kAdministratorLevel)
        return failure("учётные записи ведёт администратор (уровень доступа 5); у " + admin->name +
                       text::format(" уровень %d", admin->accessLevel));
    c.actor().person = admin->name;
    return kExitOk;
}

int runList(db::Connection& c, Args& args) {
    Result<std::vector<db::Account>> accounts = db::listAccounts(c);
    if (!accounts)
        return failure(accounts.status());
    const std::time_t now = std::time(nullptr);
    if (args.flag("--json")) {
        JsonWriter j;
        j.beginArray();
        for (const db::Account& a : *accounts)
            j.beginObject()
                .field("name", a.name)
                .field("fullName", a.fullName)
                .field("accessLevel", a.accessLevel)
                .field("disabled", a.disabled)
                .field("failedLogins", a.failedLogins)
                .field("locked", a.lockedUntil && *a.lockedUntil > now)
                .endObject();
        j.endArray();
        std::printf("%s\n", j.str().c_str());
        return kExitOk;
    }
    for (const db::Account& a : *accounts)
        std::printf("%-20s уровень %d  %s%s%s\n", a.name.c_str(), a.accessLevel, a.fullName.c_str(),
                    a.disabled ? "  [отключена]" : "",
                    a.lockedUntil && *a.lockedUntil > now ? "  [заблокирована]" : "");
    if (accounts->empty())
        std::fprintf(stderr, "zelmora-cli user: учётных записей нет\n");
    return kExitOk;
}

std::optional<bool> onOff(const std::string& s) {
    if (s == "on")
        return true;
    if (s == "off")
        return false;
    return std::nullopt;
}

void printPolicy(const db::LabPolicy& p, bool json) {
    if (json) {
        JsonWriter j;
        j.beginObject()
            .field("loginByName", p.loginByName)
            .field("askChangeReason", p.askChangeReason)
            .endObject();
        std::printf("%s\n", j.str().c_str());
        return;
    }
    std::printf("Вход по именам пользователей: %s\nЗапрашивать причину изменения: %s\n",
                p.loginByName ? "включено" : "выключено",
                p.askChangeReason ? "включено" : "выключено");
}

// The laboratory's rules: shown to anyone, changed by an administrator.
int runPolicy(const db::Location& location, Args& args) {
    const std::optional<std::string> login = args.option("--login-by-name");
    const std::optional<std::string> reason = args.option("--ask-reason");
    if (!login && !reason) {
        Result<db::Connection> c = openReadOnly(location);
        if (!c)
            return failure(c.status());
        Result<db::LabPolicy> policy = db::readLabPolicy(*c);
        if (!policy)
            return failure(policy.status());
        printPolicy(*policy, args.flag("--json"));
        return kExitOk;
    }
    std::optional<bool> wantLogin, wantReason;
    if (login && !(wantLogin = onOff(*login)))
        return args.usageError("--login-by-name: on или off");
    if (reason && !(wantReason = onOff(*reason)))
        return args.usageError("--ask-reason: on или off");
    std::unique_ptr<db::CAnalysesDatabase> database = commandDatabase(location);
    // Accounts and the rules are the administrators': on a server the
    // catalogue role's, which the login role must be given (db init).
    database->setCatalogueRights(true);
    if (Status s = database->open(); !s)
        return failure(s, database->describe() + ": ");
    db::Connection& c = database->connection();
    Result<bool> any = db::hasAccounts(c);
    if (!any)
        return failure(any.status());
    // Logging in by name needs someone who can log in: an administrator first.
    if (!*any)
        return failure(
            "учётных записей нет: сначала заведите учётную запись администратора "
            "(zelmora-cli user add ИМЯ --level 5)");
    if (int rc = logInAdministrator(c, args); rc != kExitOk)
        return rc;
    Result<db::LabPolicy> policy = db::readLabPolicy(c);
    if (!policy)
        return failure(policy.status());
    db::LabPolicy wanted = *policy;
    if (wantLogin)
        wanted.loginByName = *wantLogin;
    if (wantReason)
        wanted.askChangeReason = *wantReason;
    WorkLogSession log;
    if (Status s = db::writeLabPolicy(c, wanted); !s)
        return failure(s);
    printPolicy(wanted, args.flag("--json"));
    return kExitOk;
}

int run(Args& args) {
    if (!args.parse({"--json", "--password-stdin"},
                    {"--db", "--as", "--level", "--full-name", "--login-by-name", "--ask-reason"}))
        return kExitUsage;
    const std::vector<std::string>& p = args.positional();
    if (p.empty())
        return args.usageError(
            "нужна подкоманда: list, add, passwd, level, disable, enable, unlock, policy");
    const std::string sub = p[0];
    Result<db::Location> location = commandDatabaseLocation(args);
    if (!location)
        return args.usageError(location.message());
    if (sub == "list") {
        if (p.size() != 1)
            return args.usageError("лишние аргументы");
        Result<db::Connection> c = openReadOnly(*location);
        if (!c)
            return failure(c.status());
        return runList(*c, args);
    }
    if (sub == "policy") {
        if (p.size() != 1)
            return args.usageError("лишние аргументы");
        return runPolicy(*location, args);
    }
    if (p.size() != (sub == "level" ? 3u : 2u))
        return args.usageError(sub == "level" ? "нужны имя и уровень доступа 0-5"
                                              : "нужно имя пользователя");
    const std::string name = p[1];
    std::unique_ptr<db::CAnalysesDatabase> database = commandDatabase(*location);
    // Accounts and the rules are the administrators': on a server the
    // catalogue role's, which the login role must be given (db init).
    database->setCatalogueRights(true);
    if (Status s = database->open(); !s)
        return failure(s, database->describe() + ": ");
    db::Connection& c = database->connection();
    if (int rc = logInAdministrator(c, args); rc != kExitOk)
        return rc;
    WorkLogSession log;
    Status done;
    if (sub == "add") {
        const std::optional<int> level = parseLevel(args.option("--level").value_or(""));
        if (!level)
            return args.usageError("нужен --level 0-5");
        const std::optional<std::string> password = readNewPassword(args, name);
        if (!password)
            return failure("пароль не введён");
        Result<int> key =
            db::addAccount(c, name, args.option("--full-name").value_or(""), *level, *password);
        done = key ? Status() : key.status();
    } else if (sub == "passwd") {
        const std::optional<std::string> password = readNewPassword(args, name);
        if (!password)
            return failure("пароль не введён");
        done = db::setAccountPassword(c, name, *password);
    } else if (sub == "level") {
        const std::optional<int> level = parseLevel(p[2]);
        if (!level)
            return args.usageError("уровень доступа 0-5");
        done = db::setAccountLevel(c, name, *level);
    } else if (sub == "disable" || sub == "enable") {
        done = db::setAccountDisabled(c, name, sub == "disable");
    } else if (sub == "unlock") {
        done = db::unlockAccount(c, name);
    } else {
        return args.usageError("неизвестная подкоманда: " + sub);
    }
    if (!done)
        return failure(done);
    return kExitOk;
}

}  // namespace

extern const CliCommand kCommand_user = {
    "user", "учётные записи для входа по именам пользователей",
    "Использование: zelmora-cli user ПОДКОМАНДА [ПАРАМЕТРЫ] [--db МЕСТО] [--as АДМИНИСТРАТОР]\n"
    "  list [--json]                     учётные записи (имя, уровень доступа, состояние)\n"
    "  add ИМЯ --level 0-5 [--full-name \"Ф. И. О.\"]\n"
    "                                    завести учётную запись (первая — администратора,\n"
    "                                    уровень 5)\n"
    "  passwd ИМЯ                        сменить пароль (и снять блокировку)\n"
    "  level ИМЯ 0-5                     сменить уровень доступа\n"
    "  disable ИМЯ | enable ИМЯ          отключить или снова включить (записи не удаляются)\n"
    "  unlock ИМЯ                        снять блокировку после неудачных попыток входа\n"
    "  policy [--login-by-name on|off] [--ask-reason on|off] [--json]\n"
    "                                    правила лаборатории для всех рабочих мест: вход по\n"
    "                                    именам пользователей, запрос причины изменения\n"
    "                                    (без параметров — показать)\n"
    "Когда учётные записи уже есть, их ведёт администратор: --as ИМЯ и его пароль.\n"
    "Пароли вводятся без эха на терминале или, с --password-stdin, по строке со\n"
    "стандартного ввода (сначала пароль администратора, затем новый); в командной\n"
    "строке пароль не указывается. Хранится только медленный хеш Argon2id.\n",
    run};

}  // namespace zelmora::cli
