#include "database/location.h"

#include <cctype>

#include "app/database_location.h"
#include "app/text.h"
#include "database/pg_db.h"

namespace zelmora::db {

std::string Location::describe() const {
    if (engine == Engine::SQLite)
        return file.string();
    Result<std::string> d = checkServerConnection(server);
    return d ? *d : server;
}

std::string Location::describeWithEngine() const {
    // A server's description already begins with "сервер PostgreSQL".
    return engine == Engine::SQLite ? "SQLite: " + describe() : describe();
}

Result<Location> parseLocation(std::string_view typed) {
    const std::string_view text = text::trim(typed);
    Location l;
    if (text.empty())
        return Status::failure("не указано расположение базы данных");
    if (!looksLikeServerLocation(text)) {
        l.file = std::filesystem::path(std::string(text));
        return l;
    }
    // An URI's scheme: letters, digits, "+", "-" or "." up to a colon.
    std::size_t end = 0;
    while (end < text.size() && (std::isalnum(static_cast<unsigned char>(text[end])) ||
                                 text[end] == '+' || text[end] == '-' || text[end] == '.'))
        ++end;
    if (end < text.size() && text[end] == ':') {
        const std::string_view scheme = text.substr(0, end);
        if (!text::equalsNoCase(scheme, "postgresql") && !text::equalsNoCase(scheme, "postgres"))
            // Not the text itself: it may hold a password.
            return Status::failure(
                "расположение базы данных похоже на подключение к серверу «" +
                std::string(scheme) +
                "», а программа работает с сервером PostgreSQL (postgresql://сервер:порт/база "
                "или service=имя) или с файлом базы данных");
    }
    Result<std::string> checked = checkServerConnection(text);
    if (!checked)
        return checked.status();
    l.engine = Engine::PostgreSQL;
    l.server = std::string(text);
    return l;
}

}  // namespace zelmora::db
