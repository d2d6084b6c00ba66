#pragma once
// The program's one connection to the analyses database file ("Zelmora.db" in
// the folder "PathSaveDb"), held by the application object, with the two
// commands of the menu "База данных" that work on the whole file:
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
// Used on the user-interface thread only.

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "database/sqlite_db.h"

namespace zelmora::db {

// Strings of the database commands.
inline constexpr const char* kCompactDoneText = "Сжатие базы данных завершено";      // 206
inline constexpr const char* kRepairDoneText = "Реставрация базы данных завершена";  // 205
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
    bool wasDamaged = false;
    std::string findings;               // what the integrity check found
    std::filesystem::path damagedCopy;  // where the damaged original was kept
    SalvageReport salvage;

    // What the repair found and lost, in Russian lines for the operator:
    // rows per table, damaged stretches, the analyses that lost results (at
    // most `maxNamed` of them named, the rest counted).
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

class CAnalysesDatabase {
  public:
    explicit CAnalysesDatabase(std::filesystem::path file);
    ~CAnalysesDatabase() = default;
    CAnalysesDatabase(const CAnalysesDatabase&) = delete;
    CAnalysesDatabase& operator=(const CAnalysesDatabase&) = delete;

    const std::filesystem::path& file() const { return file_; }

    // Opens the existing file (never creates one), brings a file of the
    // first schema up to date (schema_upgrade.h) and runs the quick integrity
    // check; a failure of any leaves the connection closed.
    Status open();
    // Makes a new file and opens it.
    Status create();
    void close() { connection_.reset(); }
    bool isOpen() const { return connection_.has_value(); }
    // The open connection; only while isOpen().
    Connection& connection() { return *connection_; }

    // Compacts the file in place; the connection stays open (it is reopened
    // when it was closed).
    Status compact();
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

    std::filesystem::path file_;
    std::optional<Connection> connection_;
    MoveFile moveFile_;
};

// The name under which a damaged database file is kept, beside it.
std::filesystem::path damagedCopyName(const std::filesystem::path& file, std::time_t now);

}  // namespace zelmora::db
