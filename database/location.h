#pragma once
// The analyses database a program works with, as the options ("PathSaveDb"),
// the command line (--db) or `zelmora-cli db copy` name it: an SQLite file, or
// a PostgreSQL server's database ("postgresql://host:port/dbname?sslmode=...",
// "service=NAME" of libpq's service file, or "host=... dbname=..."). A text
// that looks like a connection (database_location.h) is never taken for a
// file: an unknown kind of server, a connection libpq does not understand or
// one with a password in it is refused with a message that says so.

#include <filesystem>
#include <string>
#include <string_view>

#include "database/connection.h"

namespace zelmora::db {

struct Location {
    Engine engine = Engine::SQLite;
    std::filesystem::path file;  // SQLite
    std::string server;          // PostgreSQL: the connection as given (no password in it)

    // The file's path, or the server, port, database and user.
    std::string describe() const;
    // "SQLite: /home/lab/Zelmora.db" or "сервер PostgreSQL db.lab:5432, база
    // данных lab", for the work log and the options.
    std::string describeWithEngine() const;
};

Result<Location> parseLocation(std::string_view text);

}  // namespace zelmora::db
