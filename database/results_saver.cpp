#include "database/results_saver.h"

#include <unistd.h>

#include <algorithm>
#include <climits>

#include "app/program_settings.h"
#include "app/text.h"
#include "app/work_log.h"
#include "database/audit_trail.h"
#include "database/catalogue.h"
#include "database/db_time.h"
#include "database/recordsets.h"
#include "database/schema.h"
#include "document/message_sink.h"
#include "document/stg_file.h"
#include "document/zelmora_doc.h"

namespace zelmora::db {

namespace {

std::string orNoName(const std::string& s) {
    return text::trim(s).empty() ? std::string(kNoName) : s;
}

bool isDriveLetterPath(const std::string& p) {
    return p.size() >= 3 && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) &&
           p[1] == ':' && (p[2] == '\\' || p[2] == '/');
}

}  // namespace

std::vector<ResultValue> chooseResultRows(
    const CZelmoraDoc& doc, const std::optional<std::vector<std::string>>& methodComponents) {
    std::vector<ResultValue> rows;
    if (doc.passport.calibration != 0 || !methodComponents) {
        for (const Peak& p : doc.peaks.peaks) {
            if (!p.componentName.empty())
                rows.push_back({p.componentName, p.concentration});
        }
        return rows;
    }
    for (const std::string& name : *methodComponents) {
        if (name.empty())
            continue;
        const Peak* peak = doc.peak(doc.findPeakByName(name));
        rows.push_back({name, peak != nullptr ? peak->concentration : 0.0});
    }
    return rows;
}

std::string storedFileName(const std::string& filePath, const std::string& pathSaveDb,
                           const std::string& computer) {
    if (pathSaveDb.rfind("\\\\", 0) != 0 || !isDriveLetterPath(filePath) || computer.empty())
        return filePath;
    // "C:\Data\x.stg" -> "\\LAB1\C\Data\x.stg": the path without its colon.
    return "\\\\" + computer + "\\" + filePath.substr(0, 1) + filePath.substr(2);
}

std::string computerName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return {};
    return name;
}

namespace {

// The file name of a stored path of either kind ("/data/x.stg", "\\LAB1\C\x.stg").
std::string leafName(std::string_view stored) {
    const std::size_t slash = stored.find_last_of("/\\");
    return std::string(slash == std::string_view::npos ? stored : stored.substr(slash + 1));
}

// Whether the analysis `key`, stored for the file `stored`, belongs to another
// chromatogram than `file`: one under another name that is still there and
// names this analysis itself. A file moved or copied keeps its name and with
// it its analysis; a file renamed leaves no other owner behind.
bool ownedByAnotherFile(const std::string& stored, int key, const std::filesystem::path& file) {
    if (stored.empty() || file.empty() || leafName(stored) == file.filename().string())
        return false;
    std::error_code ec;
    const std::filesystem::path other(stored);
    if (!std::filesystem::is_regular_file(other, ec) ||
        std::filesystem::equivalent(other, file, ec))
        return false;
    Passport p;
    return stg::ReadPassport(other, p).ok() && p.databaseKey == key;
}

// The row a save updates, asked under the write lock so that no other save
// can add this file's analysis meanwhile: the passport's own; else the one
// the file names now (another program saved it since it was read), when it
// is this file's; else the row of this file with its times whose number
// never reached the file (a save that ended between its commit and the
// writing of the file).
Result<std::optional<AnalysisRow>> rowToUpdate(Connection& db, const Passport& passport,
                                               const std::string& storedFile,
                                               const std::filesystem::path& file,
                                               const PassportReader& readPassport) {
    CAnalysSet analyses(db);
    if (passport.databaseKey > 0) {
        Result<std::optional<AnalysisRow>> found = analyses.find(passport.databaseKey);
        if (!found || *found)
            return found;
    }
    const std::optional<Passport> onDisk =
        readPassport ? readPassport(file) : std::optional<Passport>();
    if (onDisk && onDisk->databaseKey > 0 && onDisk->databaseKey != passport.databaseKey &&
        checkAnalysisKey(db, onDisk->databaseKey, passport.analysisTime, passport.samplingTime,
                         file) == ResultsStore::KeyCheck::Matches)
        return analyses.find(onDisk->databaseKey);
    // The date goes first, so that the date index finds the few candidates.
    Statement s = db.prepare(
        "SELECT KeyAnalys FROM Analyses WHERE Date = ? AND AnDate = ? AND FileName = ? "
        "ORDER BY KeyAnalys DESC LIMIT 1");
    s.bind(1, toDbTime(passport.samplingTime))
        .bind(2, toDbTime(passport.analysisTime))
        .bind(3, storedFile);
    if (!s.next())
        return s.ok() ? Result<std::optional<AnalysisRow>>(std::optional<AnalysisRow>())
                      : Result<std::optional<AnalysisRow>>(s.status());
    return analyses.find(s.integer(0));
}

std::string valueText(const std::optional<double>& v) {
    return v ? text::format("%.10g", *v) : std::string("(пусто)");
}

// Writes the values of a save (a row added, or its value set, found by the
// component's name without regard to case) and gives the audit trail one
// entry for all the values the save created or changed, with their old and
// new values: a save is one change of the analysis's results, and one entry
// keeps the trail's cost of a save small.
Status putResults(Connection& db, int key, const std::vector<ResultValue>& rows) {
    std::vector<std::pair<std::string, std::optional<double>>> before;
    {
        Statement old = db.prepare("SELECT ParametrFold, Value FROM Results WHERE Analys = ?");
        old.bind(1, key);
        while (old.next())
            before.emplace_back(old.text(0),
                                old.isNull(1) ? std::nullopt : std::optional<double>(old.real(1)));
        if (!old.ok())
            return old.status();
    }
    Statement put = db.prepare(
        "INSERT INTO Results (Analys, Parametr, Value, ParametrFold) VALUES (?, ?, ?, ?) "
        "ON CONFLICT (Analys, ParametrFold) DO UPDATE SET Value = excluded.Value");
    std::string was, now;
    for (const ResultValue& r : rows) {
        const std::string folded = text::foldCase(r.parametr);
        put.reset();
        if (Status s = put.bind(1, key).bind(2, r.parametr).bind(3, r.value).bind(4, folded).run();
            !s)
            return s;
        const auto found = std::find_if(before.begin(), before.end(),
                                        [&](const auto& b) { return b.first == folded; });
        const std::optional<double> value = r.value;
        if (found != before.end() && found->second == value)
            continue;
        if (found != before.end()) {
            was += (was.empty() ? "" : "; ") + r.parametr + "=" + valueText(found->second);
            found->second = value;  // a name given twice counts once
        } else {
            before.emplace_back(folded, value);
        }
        now += (now.empty() ? "" : "; ") + r.parametr + "=" + valueText(value);
    }
    if (now.empty())
        return {};
    return appendAudit(db, {was.empty() ? kAuditCreated : kAuditChanged, kAuditResult,
                            std::to_string(key), key, was, now});
}

// Writes the row's fields of the passport and its results; a new row when
// `row` is empty.
Result<int> writeAnalysis(Connection& db, const Passport& passport,
                          const std::vector<ResultValue>& rows, const std::string& storedFile,
                          std::optional<AnalysisRow> row) {
    CAnalysSet analyses(db);
    const bool created = !row;
    if (created) {
        // A new row takes both dates from the passport; an existing one keeps its own.
        row.emplace();
        row->date = passport.samplingTime;
        row->anDate = passport.analysisTime;
    }
    row->method = passport.method;
    row->operatorName = passport.operatorName;
    row->place = orNoName(passport.point);
    row->station = orNoName(passport.place);
    row->comment = passport.comment;
    row->sample = passport.sample;
    row->fileName = storedFile;
    int key = row->keyAnalys;
    if (created) {
        Result<int> added = analyses.add(*row);
        if (!added)
            return added.status();
        key = *added;
    } else if (Status s = analyses.update(*row); !s) {
        return s;
    }
    if (Status s = putResults(db, key, rows); !s)
        return s;
    // Every component saved is in the catalogue of components, so that its
    // unit and its critical values can be set without adding it by hand; a
    // component another workstation adds at the same moment is added once.
    // A name too long for the catalogue keeps its results all the same.
    for (const ResultValue& r : rows) {
        if (r.parametr.empty() || charCount(r.parametr) > kParametrMaxChars)
            continue;
        if (Result<EnsuredKey> k = ensureParametrKey(db, r.parametr, "", 0); !k)
            return k.status();
    }
    return key;
}

}  // namespace

Result<SavedAnalysis> saveAnalysis(Connection& db, const Passport& passport,
                                   const std::vector<ResultValue>& rows,
                                   const std::string& storedFile, const std::filesystem::path& file,
                                   const PassportWriter& writePassport,
                                   const PassportReader& readPassport) {
    // Results of a chromatogram whose file is gone would name no file.
    if (readPassport && !readPassport(file))
        return Status::failure("файл хроматограммы " + file.string() + " не читается");
    SavedAnalysis saved;
    // A clash with another workstation's save runs the whole save again,
    // looking for the row anew.
    const Status status = inTransaction(db, [&]() -> Status {
        saved = SavedAnalysis();
        Result<std::optional<AnalysisRow>> existing =
            rowToUpdate(db, passport, storedFile, file, readPassport);
        if (!existing)
            return existing.status();
        Result<int> key = writeAnalysis(db, passport, rows, storedFile, *existing);
        if (!key)
            return key.status();
        saved.key = *key;
        saved.created = !*existing;
        return {};
    });
    if (!status)
        return status;
    // The number goes into the file only now that it is committed: no file
    // ever names an analysis that is not there. A file that does not get it
    // is found again by its name and times at its next save.
    const bool named = readPassport ? [&] {
        const std::optional<Passport> onDisk = readPassport(file);
        return onDisk && onDisk->databaseKey == saved.key;
    }()
                                    : !saved.created;
    if (!named) {
        Passport withKey = passport;
        withKey.databaseKey = saved.key;
        if (!writePassport || !writePassport(file, withKey)) {
            saved.fileNotNamed = true;
            return saved;
        }
    }
    return saved;
}

ResultsStore::KeyCheck checkAnalysisKey(Connection& db, int key, std::time_t analysisTime,
                                        std::time_t samplingTime,
                                        const std::filesystem::path& file) {
    Statement s =
        db.prepare("SELECT AnDate, Date, FileName FROM Analyses WHERE KeyAnalys = ? LIMIT 1");
    s.bind(1, key);
    if (!s.next())
        return s.ok() ? ResultsStore::KeyCheck::Mismatch : ResultsStore::KeyCheck::Unavailable;
    if (s.isNull(0) || s.isNull(1) || s.text(0) != toDbTime(analysisTime) ||
        s.text(1) != toDbTime(samplingTime))
        return ResultsStore::KeyCheck::Mismatch;
    if (ownedByAnotherFile(s.text(2), key, file))
        return ResultsStore::KeyCheck::Mismatch;
    return ResultsStore::KeyCheck::Matches;
}

std::string saveFailedText(const std::string& file, const std::string& reason) {
    return "Результаты хроматограммы " + file + " не сохранены в базе данных: " + reason;
}

std::string serverDownText(const std::string& file, const std::string& reason) {
    return "Сервер базы данных недоступен (" + reason + "). Хроматограмма " + file +
           " записана в файл; её результаты будут сохранены в базе данных, как только связь с "
           "сервером восстановится.";
}

CAnalysesStore::CAnalysesStore(CAnalysesDatabase& db, MethodComponents methodComponents,
                               PassportWriter writePassport)
    : db_(db),
      methodComponents_(std::move(methodComponents)),
      writePassport_(std::move(writePassport)) {}

ResultsStore::KeyCheck CAnalysesStore::checkAnalysisKey(int key, std::time_t analysisTime,
                                                        std::time_t samplingTime,
                                                        const std::filesystem::path& file) {
    // A server that cannot be asked now keeps the file's key.
    if (!db_.ensureConnected() || !db_.isOpen())
        return KeyCheck::Unavailable;
    const KeyCheck check =
        db::checkAnalysisKey(db_.connection(), key, analysisTime, samplingTime, file);
    if (db_.connection().lost())
        return KeyCheck::Unavailable;
    return check;
}

bool CAnalysesStore::waitForServer(const std::filesystem::path& file, const std::string& reason,
                                   MessageSink& sink) {
    const std::string message = serverDownText(file.string(), reason);
    if (const Status queued = pending_.add(std::filesystem::absolute(file)); !queued)
        CWorkLog::instance().write("! Очередь записи в базу данных: " + queued.message());
    CWorkLog::instance().write("! " + message);
    // Told once while the server stays away; every such save is in the work log.
    if (!toldServerDown_)
        sink.messageBox(kSaveFailedCaption, message, MessageIcon::Warning);
    toldServerDown_ = true;
    return false;
}

int CAnalysesStore::retryPending(MessageSink& sink) {
    if (pending_.empty() || !db_.ensureConnected())
        return 0;
    int saved = 0;
    const std::vector<std::filesystem::path> files = pending_.files();
    for (const std::filesystem::path& file : files) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(file, ec)) {
            CWorkLog::instance().write("! Хроматограмма " + file.string() +
                                       " удалена, её результаты не сохранены в базе данных");
            pending_.remove(file);
            continue;
        }
        CZelmoraDoc doc;
        if (const Status read = doc.Read(file); !read) {
            CWorkLog::instance().write(
                "! Хроматограмма " + file.string() +
                " не читается, её результаты не сохранены в базе данных: " + read.message());
            pending_.remove(file);
            continue;
        }
        SilentMessageSink quiet;
        doc.reloadMethod(quiet);
        const std::size_t before = pending_.files().size();
        if (!saveResults(doc, file, sink)) {
            // Still away (it stays listed) or refused (told, and dropped).
            if (pending_.files().size() >= before && db_.isOpen() && db_.connection().lost())
                break;
            pending_.remove(file);
            continue;
        }
        ++saved;
        CWorkLog::instance().write(". Результаты хроматограммы " + file.string() +
                                   " сохранены в базе данных после восстановления связи");
    }
    return saved;
}

bool CAnalysesStore::saveResults(CZelmoraDoc& doc, const std::filesystem::path& file,
                                 MessageSink& sink) {
    auto fail = [&](const std::string& reason) {
        const std::string message = saveFailedText(file.string(), reason);
        sink.messageBox(kSaveFailedCaption, message, MessageIcon::Error);
        CWorkLog::instance().write("! " + message);
        return false;
    };
    const bool server = db_.engine() == Engine::PostgreSQL;
    if (const Status reached = db_.ensureConnected(); !reached || !db_.isOpen()) {
        if (server)
            return waitForServer(file, reached ? "соединение закрыто" : reached.message(), sink);
        return fail("база данных не открыта");
    }
    std::optional<std::vector<std::string>> components;
    if (doc.hasMethod && methodComponents_)
        components = methodComponents_(doc);
    const std::vector<ResultValue> rows = chooseResultRows(doc, components);
    const std::string stored =
        storedFileName(file.string(), programOptions().pathSaveDb, computerName());
    PassportWriter writer = writePassport_;
    if (!writer)
        writer = [&sink](const std::filesystem::path& f, const Passport& p) {
            return stg::RewritePassport(f, p, sink);
        };
    const PassportReader reader = [](const std::filesystem::path& f) -> std::optional<Passport> {
        Passport p;
        if (!stg::ReadPassport(f, p))
            return std::nullopt;
        return p;
    };
    Result<SavedAnalysis> saved =
        saveAnalysis(db_.connection(), doc.passport, rows, stored, file, writer, reader);
    if (!saved) {
        if (server && db_.connection().lost())
            return waitForServer(file, saved.message(), sink);
        return fail(saved.message());
    }
    doc.passport.databaseKey = saved->key;
    if (!pending_.empty())
        pending_.remove(std::filesystem::absolute(file));
    if (pending_.empty())
        toldServerDown_ = false;
    if (saved->fileNotNamed) {
        const std::string message = text::format(
            "Результаты хроматограммы %s сохранены в базе данных (анализ %d), но номер анализа "
            "не записан в файл хроматограммы. При следующем сохранении анализ будет найден по "
            "имени файла и времени анализа.",
            file.string().c_str(), saved->key);
        sink.messageBox(kSaveFailedCaption, message, MessageIcon::Warning);
        CWorkLog::instance().write("? " + message);
        return false;
    }
    return true;
}

}  // namespace zelmora::db
