#include "cli/db_location.h"

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>

#include "app/program_settings.h"
#include "database/schema.h"

namespace zelmora::cli {

Result<db::Location> commandDatabaseLocation(const Args& args, const char* option) {
    const std::optional<std::string> given = args.option(option);
    Result<db::Location> l =
        db::parseLocation(given ? *given : programOptions().databaseLocation());
    if (!l && given)
        return Status::failure(std::string(option) + ": " + l.message());
    return l;
}

std::optional<std::string> askPasswordAtTerminal(const std::string& server) {
    const int fd = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return std::nullopt;
    const std::string prompt = "Пароль (" + server + "): ";
    (void)!::write(fd, prompt.data(), prompt.size());
    termios saved{};
    const bool terminal = ::tcgetattr(fd, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(fd, TCSAFLUSH, &quiet);
    }
    std::string password;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n' && c != '\r')
        password += c;
    if (terminal)
        ::tcsetattr(fd, TCSAFLUSH, &saved);
    (void)!::write(fd, "\n", 1);
    ::close(fd);
    if (password.empty())
        return std::nullopt;
    return password;
}

std::unique_ptr<db::CAnalysesDatabase> commandDatabase(const db::Location& location) {
    auto d = std::make_unique<db::CAnalysesDatabase>(location);
    d->setPasswordPrompt(askPasswordAtTerminal);
    d->setCatalogueRights(programOptions().accessLevel >= kCatalogueAccessLevel);
    return d;
}

Result<db::Connection> openReadOnly(const db::Location& location) {
    if (location.engine == db::Engine::SQLite) {
        // A file of an older schema is brought up to date once, as any
        // opening for writing does; reading goes on through its own connection.
        Result<db::Connection> probe =
            db::Connection::open(location.file, db::Connection::Mode::ReadOnly);
        if (probe && db::checkSchema(*probe)) {
            Result<long long> version = db::schemaVersion(*probe);
            if (version && *version < db::kSchemaVersion) {
                probe = db::Connection();
                Result<db::Connection> upgraded = db::openAnalysesDatabase(location.file);
                if (!upgraded)
                    return Status::failure(location.describe() + ": " + upgraded.message());
            }
        }
    }
    Result<db::Connection> c =
        location.engine == db::Engine::SQLite
            ? db::Connection::open(location.file, db::Connection::Mode::ReadOnly)
            : [&]() -> Result<db::Connection> {
        db::ErrorKind kind = db::ErrorKind::None;
        db::ServerLogin login{location.server, {}};
        Result<db::Connection> first =
            db::Connection::connect(login, db::Connection::Mode::ReadOnly, &kind);
        if (first || kind != db::ErrorKind::NeedsPassword)
            return first;
        const std::optional<std::string> typed = askPasswordAtTerminal(location.describe());
        if (!typed)
            return first;
        login.password = *typed;
        return db::Connection::connect(login, db::Connection::Mode::ReadOnly);
    }();
    if (!c)
        return Status::failure(location.describe() + ": " + c.message());
    if (Status s = db::checkSchema(*c); !s)
        return Status::failure(location.describe() + ": " + s.message());
    return c;
}

std::optional<std::string> readPassword(const Args& args, const std::string& prompt) {
    if (args.flag("--password-stdin")) {
        std::string line;
        if (!std::getline(std::cin, line))
            return std::nullopt;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        return line;
    }
    return askPasswordAtTerminal(prompt);
}

}  // namespace zelmora::cli
