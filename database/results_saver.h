#pragma once
// Saving a chromatogram's results into the analyses database: its Analyses
// row (made on the first save, updated afterwards) and one Results row per
// component. The whole save is one transaction: when any statement fails,
// nothing is committed; so a save either happens completely or not at all,
// and saving again never makes a second analysis of the same file, also
// after a save killed half way or with several programs saving one file
// (saveAnalysis).
//
// Which rows: a calibration chromatogram, or one without a method, writes
// one row per named peak (its concentration); any other writes one row per
// component of its method (the concentration of the first peak identified as
// that component, 0 when none is). Rows of other components already in the
// database are kept. A component the catalogue of components (Parametres)
// does not have yet is added to it, with no unit.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "database/analyses_database.h"
#include "database/pending_saves.h"
#include "database/sqlite_db.h"
#include "document/passport.h"
#include "document/results_store.h"

namespace zelmora {
class CZelmoraDoc;
}

namespace zelmora::db {

struct ResultValue {
    std::string parametr;
    double value = 0;
};

// The rows a chromatogram writes; `methodComponents` are its method's
// component names, nullopt when the chromatogram has no method.
std::vector<ResultValue> chooseResultRows(
    const CZelmoraDoc& doc, const std::optional<std::vector<std::string>>& methodComponents);

// The file name stored for a chromatogram: its real path. Only when the
// database lies on a Windows network share ("\\server\...") and the file has
// a Windows drive-letter path ("C:\Data\x.stg") is it written as the share
// named after the drive on this computer ("\\LAB1\C\Data\x.stg").
std::string storedFileName(const std::string& filePath, const std::string& pathSaveDb,
                           const std::string& computerName);
std::string computerName();

// Stores a passport in the chromatogram file (the key of a new analysis).
using PassportWriter =
    std::function<bool(const std::filesystem::path& file, const Passport& passport)>;
// The passport the chromatogram file holds now; nullopt when it cannot be read.
using PassportReader = std::function<std::optional<Passport>(const std::filesystem::path& file)>;

struct SavedAnalysis {
    int key = 0;
    bool created = false;       // a new Analyses row was made
    bool fileNotNamed = false;  // committed, but the key could not be written into the file
};

// Saves one analysis in one transaction that holds the write lock from its
// start. The row updated is the passport's (`passport.databaseKey`); else,
// asked through `readPassport` when given, the one the file names now
// (another program saved it meanwhile) when that is this file's; else the
// row stored for this file with its sampling and analysis times (a save that
// ended before the file got its number); else a new one. Only after the
// commit is the key written into `file` through `writePassport` (when the
// file does not hold it yet): whatever moment the program dies at, the file
// names no analysis that was not committed for it, and saving it again
// never makes a second analysis. `passport` itself is not changed: the caller
// takes the key from the result.
Result<SavedAnalysis> saveAnalysis(Connection& db, const Passport& passport,
                                   const std::vector<ResultValue>& rows,
                                   const std::string& storedFile, const std::filesystem::path& file,
                                   const PassportWriter& writePassport,
                                   const PassportReader& readPassport = {});

// Whether the row `key` belongs to a passport with these times and to the
// chromatogram `file`: not to another chromatogram, under another name, that
// is still there and names the row itself (empty `file`: not asked).
ResultsStore::KeyCheck checkAnalysisKey(Connection& db, int key, std::time_t analysisTime,
                                        std::time_t samplingTime,
                                        const std::filesystem::path& file = {});

// The database as the chromatogram files see it (installed with
// installResultsStore at start-up).
class CAnalysesStore : public ResultsStore {
  public:
    // The component names of a chromatogram's method, nullopt when it has none
    // loaded; supplied by the method library.
    using MethodComponents =
        std::function<std::optional<std::vector<std::string>>(const CZelmoraDoc& doc)>;

    CAnalysesStore(CAnalysesDatabase& db, MethodComponents methodComponents = {},
                   PassportWriter writePassport = {});

    KeyCheck checkAnalysisKey(int key, std::time_t analysisTime, std::time_t samplingTime,
                              const std::filesystem::path& file) override;
    // On failure the operator is told, the work log gets a "! " line and the
    // passport keeps its old key; nothing is in the database. When the
    // results are committed but the file could not take its number, the
    // passport has the key, the operator is told, and the result is false.
    // When the database server cannot be reached (or is lost during the
    // save), the chromatogram is put on the waiting list and the operator is
    // told that its results go to the database once the server is back.
    bool saveResults(CZelmoraDoc& doc, const std::filesystem::path& file,
                     MessageSink& sink) override;

    // Where the chromatograms waiting for the server are listed
    // (pending_saves.h); the list read from it is taken over.
    void setPendingFile(const std::filesystem::path& file) { pending_ = PendingSaves(file); }
    const PendingSaves& pending() const { return pending_; }
    // Saves the waiting chromatograms again when the server answers: each is
    // read from its file, with its method, and saved as any other. The number
    // saved; the work log gets a line for each. A chromatogram whose file has
    // gone is dropped from the list with a "!" line. Messages of the saves go
    // to `sink`.
    int retryPending(MessageSink& sink);

  private:
    bool waitForServer(const std::filesystem::path& file, const std::string& reason,
                       MessageSink& sink);

    CAnalysesDatabase& db_;
    MethodComponents methodComponents_;
    PassportWriter writePassport_;
    PendingSaves pending_;
    bool toldServerDown_ = false;  // the operator was told; later saves only queue
};

// Caption and text shown when a save failed.
inline constexpr const char* kSaveFailedCaption = "Сохранение в базу данных";
std::string saveFailedText(const std::string& file, const std::string& reason);
// Text shown when the server is not reachable and the save waits for it.
std::string serverDownText(const std::string& file, const std::string& reason);

}  // namespace zelmora::db
