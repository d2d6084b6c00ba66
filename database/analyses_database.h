#pragma once
// The program's one connection to the analyses database, held by the
// application object: the file "Zelmora.db" in the folder "PathSaveDb", or a
// PostgreSQL server's database when "PathSaveDb" names a connection
// (location.h). With the two commands of the menu "База данных" that work on
// the whole database, for a file:
//
// - "Сжатие БД" compacts the file in place (VACUUM): the file is never
//   deleted and replaced, since other workstations may have it open.
// - "Реставрация БД" runs the full integrity check; a sound file is left as
//   it is. A damaged one (also one cut short or with a damaged header) is
//   salvaged row by row into a new file (readable rows keep their keys,
//   unreadable stretches are skipped, and the analyses that lost results
//   are named), the damaged original is kept beside it under a dated name
//   with its journal, and the new file takes the original's name.
//
// On a server the same commands do what the server allows a client: "Сжатие
// БД" runs VACUUM ANALYZE on the tables (their space is reused and the
// planner's statistics renewed; only the tables' owner may), and
// "Реставрация БД" checks the database — its tables, stored queries, key
// sequences ahead of the keys, no rows without their analysis or point —
// and says what it found: a server's damage is mended by its administrator,
// not by a client. A server that went away is connected to again on the
// next use (ensureConnected).
//
// Used on the user-interface thread only.

#include <chrono>
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "database/location.h"
#include "database/schema.h"
#include "database/sqlite_db.h"

namespace zelmora::db {

// Strings of the database commands.
inline constexpr const char* kCompactDoneText = "Сжатие базы данных завершено";      // 206
inline constexpr const char* kRepairDoneText = "Реставрация базы данных завершена";  // 205
inline constexpr const char* kServerCompactDoneText =
    "Сжатие базы данных на сервере завершено: VACUUM ANALYZE всех таблиц (место удалённых "
    "строк отдано новым, статистика для запросов обновлена)";
inline constexpr const char* kServerCheckDoneText = "Проверка базы данных на сервере завершена";
inline constexpr const char* kOpenFailedQuestion =
    "Ошибка открытия базы данных, произвести попытку реставрации ?";

struct SalvageReport {
    struct Table {
        std::string name;
        long long rowsCopied = 0;
        int damagedStretches = 0;  // runs of rows that could not be read
    };
    // An analysis that kept fewer results than the damaged file held for it.
    struct LostResults {
        int key = 0;
        std::string sample;
        std::optional<std::time_t> date;  // sampling
        long long kept = 0;
        long long lost = -1;  // -1: how many the damaged file held could not be read
    };
    std::vector<Table> tables;
    bool headerRebuilt = false;   // the file's header was unreadable and was made anew
    int placeholderAnalyses = 0;  // made for results whose analysis was lost
    std::vector<int> placeholderKeys;
    int placeholderStations = 0;  // made for points whose station was lost
    int droppedCritValues = 0;    // critical values of a lost point or component
    std::vector<LostResults> lostResults;
};

struct RepairReport {
    bool onServer = false;            // the check of a server's database (no file moved)
    std::vector<std::string> mended;  // on a server: what the check put right
    bool wasDamaged = false;
    std::string findings;               // what the integrity check found
    std::filesystem::path damagedCopy;  // where the damaged original was kept
    SalvageReport salvage;

    // What the repair found and lost, in Russian lines for the operator:
    // rows per table, damaged stretches, the analyses that lost results (at
    // most `maxNamed` of them named, the rest counted); on a server, what
    // the check put right and what it found for the administrator.
    std::string summary(std::size_t maxNamed = SIZE_MAX) const;
    // The work-log entries of a repair of `file` that found damage: a "! "
    // line, then every line of the whole summary.
    std::vector<std::string> workLogLines(const std::filesystem::path& file) const;
};

// Copies every readable row of a damaged analyses database into a new file
// `target` (which must not exist). The source is only read: a file cut
// short is read up to where it ends; a file whose header is damaged is read
// through a copy with the header made anew from the pages themselves.
Result<SalvageReport> salvageDatabase(const std::filesystem::path& damaged,
                                      const std::filesystem::path& target);

// Asks the operator once for the password of a server that wants one libpq's
// password file does not hold; nullopt when the operator gave none.
using PasswordPrompt = std::function<std::optional<std::string>(const std::string& server)>;

class CAnalysesDatabase {
  public:
    explicit CAnalysesDatabase(std::filesystem::path file);
    explicit CAnalysesDatabase(Location location);
    ~CAnalysesDatabase() = default;
    CAnalysesDatabase(const CAnalysesDatabase&) = delete;
    CAnalysesDatabase& operator=(const CAnalysesDatabase&) = delete;

    const std::filesystem::path& file() const { return file_; }
    const Location& location() const { return location_; }
    Engine engine() const { return location_.engine; }
    // The file's path, or the server's connection in words (no password).
    std::string describe() const;

    void setPasswordPrompt(PasswordPrompt prompt) { passwordPrompt_ = std::move(prompt); }
    // Who works through the connection (audit_trail.h), also after it is
    // made again.
    void setActor(Actor actor) {
        actor_ = std::move(actor);
        if (connection_)
            connection_->setActor(actor_);
    }
    const Actor& actor() const { return actor_; }
    // On a server: whether this workstation may change the catalogue
    // (access level 3 and above). Without it the connection acts as the
    // database's operator role, so that the server itself refuses changes
    // of stations, points, components and critical values.
    void setCatalogueRights(bool allowed) { catalogueRights_ = allowed; }
    // Connects to the server again when it was lost, or could not be reached
    // when it was opened; succeeds when the database is open afterwards. A
    // failed attempt is not repeated before `reconnectInterval` has passed,
    // so that reading chromatograms does not wait for a dead server each
    // time. A file is never reopened here.
    Status ensureConnected();
    void setReconnectInterval(std::chrono::seconds interval) { reconnectInterval_ = interval; }
    // A connection of its own to the same database that only reads (for
    // reports), with the password the operator gave, if any.
    Result<Connection> openReader() const;
    // True when the last opening failed because the server could not be
    // reached (not for refused rights, a wrong password or missing tables):
    // the workstation goes on and ensureConnected() tries again later.
    bool unreachable() const { return unreachable_; }

    // Opens the existing file (never creates one), brings a file of the
    // first schema up to date (schema_upgrade.h) and runs the quick integrity
    // check; a failure of any leaves the connection closed. A server's
    // database must have its tables (zelmora-cli db init).
    Status open();
    // Makes a new file and opens it; on a server makes the tables in its
    // (existing, empty) database, owned by the connected role.
    Status create();
    // On a server, what `zelmora-cli db init` does: the tables owned by the
    // database's owner role, with the operator and catalogue roles and their
    // rights (schema.h, createServerDatabase); `roles` tells their names.
    Status createWithRoles(ServerRoles& roles);
    void close() {
        connection_.reset();
        serverWanted_ = false;
    }
    bool isOpen() const { return connection_.has_value(); }
    // The open connection; only while isOpen().
    Connection& connection() { return *connection_; }

    // Compacts the file in place; the connection stays open (it is reopened
    // when it was closed). On a server: VACUUM ANALYZE of the tables.
    Status compact();
    // What the operator is told after compact() succeeded: string 206, or
    // what was done on the server.
    std::string compactDoneText() const;
    // String 205, or for a server the end of its check.
    std::string repairDoneText() const;
    // Checks and, when damaged, salvages the file as described above. On
    // every path, failed or not, the connection is reopened afterwards when
    // it is closed; a failure to reopen is added to the repair's message.
    // After a failed salvage or replacement the original file is in place and
    // the connection is opened on it without the start-up check, so the
    // program goes on with what can still be read.
    Result<RepairReport> repair();

    // How the repair moves files (the damaged original aside, the salvaged
    // file into its place): std::filesystem::rename unless replaced, so a
    // test can make a move fail as a full or read-only disk would.
    using MoveFile = std::function<void(const std::filesystem::path& from,
                                        const std::filesystem::path& to, std::error_code& ec)>;
    void setMoveFile(MoveFile move) { moveFile_ = std::move(move); }

  private:
    // Opens the connection as open() does, without the quick check.
    Status reconnect();
    // The repair itself; leaves the connection closed on failure.
    Result<RepairReport> repairFile();

    // The server's side of open() and create(); with `roles` the tables are
    // made with them.
    Status openServer(bool create, ServerRoles* roles = nullptr);
    Status applyCatalogueRights();

    std::filesystem::path file_;
    Location location_;
    std::optional<Connection> connection_;
    Actor actor_;
    MoveFile moveFile_;
    PasswordPrompt passwordPrompt_;
    bool catalogueRights_ = true;
    bool serverWanted_ = false;  // opened (or tried) and not closed since
    bool unreachable_ = false;
    std::chrono::seconds reconnectInterval_{20};
    std::chrono::steady_clock::time_point nextAttempt_{};
    // Asked of the operator once, kept only in memory for reconnecting.
    std::string password_;
};

// VACUUM ANALYZE of a server database's tables (by their owner only).
Status compactServerDatabase(Connection& db);
// The check of a server's database described above; with `mend`, what it
// can put right (key sequences behind the keys, wrongly folded names of the
// catalogue) it mends and lists, else it only reports it.
Result<RepairReport> checkServerDatabase(Connection& db, bool mend);

// The name under which a damaged database file is kept, beside it.
std::filesystem::path damagedCopyName(const std::filesystem::path& file, std::time_t now);

}  // namespace zelmora::db
