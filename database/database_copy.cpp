#include "database/database_copy.h"

#include <algorithm>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <variant>
#include <vector>

#include "app/text.h"
#include "database/audit_trail.h"
#include "database/db_time.h"
#include "database/schema.h"

namespace zelmora::db {

namespace {

// Rows read from the source at a time.
constexpr int kBatch = 2000;
// Rows written by one INSERT (its parameters stay well below both engines'
// limits: 16 columns x 200 rows).
constexpr int kRowsPerInsert = 200;

Status fail(const std::string& where, const Status& s) {
    return Status::failure(where + ": " + s.message());
}

// The highest key the database ever handed out for a table's key column
// (deleted rows included): SQLite's sqlite_sequence, the server's sequence.
Result<long long> keyHighWater(Connection& db, const char* table, const char* column) {
    if (db.engine() == Engine::SQLite) {
        Statement s =
            db.prepare("SELECT coalesce((SELECT seq FROM sqlite_sequence WHERE name = ?), 0)");
        s.bind(1, table);
        if (!s.next())
            return s.ok() ? Status::failure("нет ответа") : s.status();
        const long long seq = s.int64(0);
        s.run();
        Result<long long> max =
            db.scalar(text::format("SELECT coalesce(max(%s), 0) FROM %s", column, table));
        if (!max)
            return max.status();
        return std::max(seq, *max);
    }
    Statement name = db.prepare("SELECT pg_get_serial_sequence(?, lower(?))");
    name.bind(1, table).bind(2, column);
    if (!name.next())
        return name.ok() ? Status::failure("нет ответа") : name.status();
    const std::string sequence = name.text(0);
    name.run();
    long long high = 0;
    if (!sequence.empty()) {
        Result<long long> v = db.scalar(
            "SELECT CASE WHEN is_called THEN last_value ELSE "
            "last_value - 1 END FROM " +
            sequence);
        if (!v)
            return v.status();
        high = *v;
    }
    Result<long long> max =
        db.scalar(text::format("SELECT coalesce(max(%s), 0) FROM %s", column, table));
    if (!max)
        return max.status();
    return std::max(high, *max);
}

// Raises the target's key counter of a table to at least `high`.
Status raiseKeyCounter(Connection& db, const char* table, const char* column, long long high) {
    if (db.engine() == Engine::SQLite) {
        if (std::string_view(column) == "rowid")
            return {};  // a table without its own key: nothing to carry
        Statement ensure = db.prepare(
            "INSERT INTO sqlite_sequence (name, seq) SELECT ?1, 0 WHERE NOT EXISTS "
            "(SELECT 1 FROM sqlite_sequence WHERE name = ?1)");
        if (Status s = ensure.bind(1, table).run(); !s)
            return s;
        Statement raise = db.prepare("UPDATE sqlite_sequence SET seq = max(seq, ?) WHERE name = ?");
        return raise.bind(1, high).bind(2, table).run();
    }
    Result<long long> now = keyHighWater(db, table, column);
    if (!now)
        return now.status();
    const long long to = std::max(high, *now);
    Statement set = db.prepare("SELECT setval(pg_get_serial_sequence(?, lower(?)), ?, ?)");
    set.bind(1, table).bind(2, column);
    if (to >= 1)
        set.bind(3, to).bind(4, std::string("true"));
    else
        set.bind(3, 1LL).bind(4, std::string("false"));
    return set.run();
}

struct KeyColumn {
    const char* table;
    const char* column;
};
const KeyColumn kKeyColumns[] = {{"Stations", "KeyStation"},    {"Places", "KeyPlace"},
                                 {"Parametres", "KeyParametr"}, {"Analyses", "KeyAnalys"},
                                 {"Results", "rowid"},          {"CritValues", "rowid"}};

// Writes rows in multi-row INSERTs of up to kRowsPerInsert rows.
class BatchInsert {
  public:
    BatchInsert(Connection& db, std::string head, int columns, std::string tail = {})
        : db_(db), head_(std::move(head)), tail_(std::move(tail)), columns_(columns) {}

    // One row's values, as binders of a statement from a given position.
    using Row = std::function<void(Statement&, int first)>;
    Status add(Row row) {
        rows_.push_back(std::move(row));
        if (static_cast<int>(rows_.size()) == kRowsPerInsert)
            return flush();
        return {};
    }
    Status flush() {
        if (rows_.empty())
            return {};
        const int n = static_cast<int>(rows_.size());
        Statement& s = statementFor(n);
        s.reset();
        for (int r = 0; r < n; ++r)
            rows_[r](s, r * columns_ + 1);
        rows_.clear();
        return s.run();
    }

  private:
    Statement& statementFor(int n) {
        auto found = statements_.find(n);
        if (found != statements_.end())
            return found->second;
        std::string sql = head_ + " VALUES ";
        for (int r = 0; r < n; ++r) {
            sql += r ? ", (" : "(";
            for (int c = 0; c < columns_; ++c)
                sql += c ? ", ?" : "?";
            sql += ")";
        }
        sql += tail_;
        return statements_.emplace(n, db_.prepare(sql)).first->second;
    }

    Connection& db_;
    std::string head_, tail_;
    int columns_;
    std::vector<Row> rows_;
    std::map<int, Statement> statements_;
};

void bindOptionalReal(Statement& s, int index, const Statement& from, int column) {
    if (from.isNull(column))
        s.bindNull(index);
    else
        s.bind(index, from.real(column));
}

// A date-time of the source, which must be the program's text (or empty).
Result<std::optional<std::string>> dateOf(const Statement& s, int column, long long key,
                                          const char* what) {
    if (s.isNull(column))
        return std::optional<std::string>();
    const std::string t = s.text(column);
    if (!fromDbTime(t))
        return Status::failure(text::format(
            "анализ %lld: %s «%s» не дата и время ГГГГ-ММ-ДД ЧЧ:ММ:СС", key, what, t.c_str()));
    return std::optional<std::string>(t);
}

// What tells an analysis already at a merge's target from a new one, from
// the columns Date, AnDate, FileName, Sample, Station, Place, Operator,
// Comment, Method of `s` starting at `first`. A recorded analysis is known by
// its sampling and analysis times, file and sample (its comment or names may
// have been edited since); one without both times (typed in by hand) by all
// its texts as well. A missing time is told from every time.
std::string analysisIdentity(const Statement& s, int first) {
    auto part = [&](int i) {
        return s.isNull(first + i) ? std::string("\x1e") : s.text(first + i);
    };
    std::string id = part(0) + '\x1f' + part(1) + '\x1f' + part(2) + '\x1f' + part(3);
    if (s.isNull(first) || s.isNull(first + 1)) {
        id += '\x1f' + text::foldCase(part(4)) + '\x1f' + text::foldCase(part(5));
        for (int i = 6; i <= 8; ++i)
            id += '\x1f' + part(i);
    }
    return id;
}

// One row of a catalogue table as the copy sees it: its source key, what
// names it in the target (the folded name, with the station's target key
// for a place), how messages call it, and the values of its other columns.
struct CatalogueRow {
    long long key = 0;
    std::string identity;
    std::string what;
    std::vector<std::variant<long long, double, std::string>> values;
};

// The statements of one catalogue table: the target's rows (key, then the
// columns naming a row), the source's rows by key, and the two inserts
// (with the source's key, then the values; or the values alone, returning
// the target's new key).
struct CatalogueTable {
    const char* name;
    const char* targetRows;
    const char* sourceRows;
    const char* insertWithKey;
    const char* insertNewKey;
};

void bindValues(Statement& s, int first, const CatalogueRow& row) {
    for (const auto& v : row.values)
        std::visit([&](const auto& x) { s.bind(first++, x); }, v);
}

// A place's identity: its station's target key and its folded name.
std::string placeIdentity(long long station, const std::string& folded) {
    return std::to_string(station) + '\x1f' + folded;
}

class Copier {
  public:
    Copier(Connection& from, Connection& to, const CopyOptions& options)
        : from_(from), to_(to), options_(options) {}

    Result<CopyReport> run();

  private:
    CopyReport::Table& table(const char* name) {
        for (CopyReport::Table& t : report_.tables)
            if (t.name == name)
                return t;
        report_.tables.push_back({name});
        return report_.tables.back();
    }
    void progress(const char* name, long long done, long long total) {
        if (options_.progress)
            options_.progress(name, done, total);
    }
    // Goes through the source's rows in key order, kBatch at a time (`read`
    // takes the last key read and the batch's size), hands each to `row`,
    // which adds it to `insert` and gives its key, and writes each batch out
    // with its progress.
    Status inBatches(Statement& read, BatchInsert& insert, CopyReport::Table& t, const char* what,
                     const std::function<Result<long long>(const Statement&)>& row) {
        long long last = std::numeric_limits<long long>::min(), done = 0;
        for (;;) {
            read.reset();
            read.bind(1, last).bind(2, kBatch);
            int rows = 0;
            while (read.next()) {
                ++rows;
                ++done;
                Result<long long> key = row(read);
                if (!key)
                    return key.status();
                last = *key;
            }
            if (!read.ok())
                return fail(std::string("источник, ") + what, read.status());
            if (Status s = insert.flush(); !s)
                return fail(what, s);
            progress(t.name.c_str(), done, t.source);
            if (rows < kBatch)
                return {};
        }
    }
    Result<long long> count(Connection& db, const char* name) {
        return db.scalar(std::string("SELECT count(*) FROM ") + name);
    }

    Status catalogue(const CatalogueTable& c,
                     const std::function<std::string(const Statement&)>& targetIdentity,
                     const std::function<Result<CatalogueRow>(const Statement&)>& describe,
                     std::unordered_map<long long, long long>& keys);
    Status stations();
    Status places();
    Status parametres();
    Status critValues();
    Status analyses();
    Status results();
    Status startTimes();
    Status accounts();
    Status auditTrail();
    Status queries();
    Status counters();
    Status checkCounts();

    Connection& from_;
    Connection& to_;
    const CopyOptions& options_;
    CopyReport report_;
    bool targetEmpty_ = true;  // no analyses: every key is kept
    std::map<std::string, long long> targetBefore_;
    std::unordered_map<long long, long long> stationKeys_, placeKeys_, parametrKeys_;
    // Source analysis key -> target key, for the analyses that got a new key.
    std::unordered_map<long long, long long> analysisKeys_;
    std::unordered_set<long long> skippedAnalyses_;
    // The source has the audit trail and the accounts (a database of an
    // older schema, only read, may lack them).
    bool sourceHasTrail_ = true;
    std::optional<AuditCheck> sourceTrail_, targetTrailBefore_;
};

const char* const kCopiedTables[] = {"Stations",   "Places",     "Parametres", "CritValues",
                                     "Analyses",   "Results",    "StartTimes", "Accounts",
                                     "AuditTrail", "LabSettings"};
// The tables of people and their trail, new with the audit trail.
bool ofTrail(std::string_view table) {
    return table == "Accounts" || table == "AuditTrail" || table == "LabSettings";
}

Result<bool> hasTable(Connection& db, const char* name) {
    Statement s =
        db.prepare(db.engine() == Engine::PostgreSQL
                       ? "SELECT CASE WHEN to_regclass(lower(?)) IS NULL THEN 0 ELSE 1 END"
                       : "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND "
                         "name = ?");
    s.bind(1, name);
    if (!s.next())
        return s.ok() ? Status::failure("нет ответа") : s.status();
    const bool there = s.int64(0) > 0;
    s.run();
    return there;
}

Result<CopyReport> Copier::run() {
    if (Status s = checkSchema(from_); !s)
        return fail("источник " + from_.describe(), s);
    if (Status s = checkSchema(to_); !s)
        return fail("получатель " + to_.describe(), s);
    Result<long long> targetAnalyses = count(to_, "Analyses");
    if (!targetAnalyses)
        return targetAnalyses.status();
    targetEmpty_ = *targetAnalyses == 0;
    if (!targetEmpty_ && !options_.merge)
        return Status::failure(text::format(
            "в базе данных %s уже есть анализы (%lld); чтобы добавить к ним анализы из %s, "
            "укажите --merge",
            to_.describe().c_str(), *targetAnalyses, from_.describe().c_str()));
    // A consistent picture of the source for the whole copy.
    if (Status s = from_.exec(from_.engine() == Engine::PostgreSQL
                                  ? "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY"
                                  : "BEGIN");
        !s)
        return s;
    struct EndRead {
        Connection& db;
        ~EndRead() {
            if (db.inTransaction())
                db.exec("ROLLBACK");
        }
    } endRead{from_};
    Result<bool> trail = hasTable(from_, "AuditTrail");
    if (!trail)
        return trail.status();
    sourceHasTrail_ = *trail;
    if (sourceHasTrail_) {
        Result<AuditCheck> check = verifyAudit(from_);
        if (!check)
            return fail("источник, журнал изменений", check.status());
        sourceTrail_ = *check;
    }
    Transaction t(to_);
    if (!t.status())
        return t.status();
    {
        Result<AuditCheck> check = verifyAudit(to_);
        if (!check)
            return fail("получатель, журнал изменений", check.status());
        targetTrailBefore_ = *check;
    }
    for (const char* name : kCopiedTables) {
        Result<long long> before = count(to_, name);
        if (!before)
            return before.status();
        targetBefore_[name] = *before;
        if (ofTrail(name) && !sourceHasTrail_) {
            table(name).source = 0;
            continue;
        }
        Result<long long> source = count(from_, name);
        if (!source)
            return source.status();
        table(name).source = *source;
    }
    for (Status (Copier::*step)() :
         {&Copier::stations, &Copier::places, &Copier::parametres, &Copier::critValues,
          &Copier::analyses, &Copier::results, &Copier::startTimes, &Copier::accounts,
          &Copier::auditTrail, &Copier::queries, &Copier::counters, &Copier::checkCounts}) {
        if (Status s = (this->*step)(); !s)
            return s;
    }
    // The chain must hold at the target whenever it held at both ends.
    Result<AuditCheck> after = verifyAudit(to_);
    if (!after)
        return fail("получатель, журнал изменений", after.status());
    if (!after->ok() && targetTrailBefore_->ok() && (!sourceTrail_ || sourceTrail_->ok()))
        return Status::failure("цепочка журнала изменений у получателя не сходится (" +
                               after->problem + "); ничего не записано");
    // The copy itself is an entry of the target's trail.
    std::string what = "перенесено из " + from_.describe() + ": ";
    for (const CopyReport::Table& tab : report_.tables)
        what += text::format("%s%s %lld", tab.name == report_.tables[0].name ? "" : ", ",
                             tab.name.c_str(), tab.copied);
    if (sourceTrail_)
        what += text::format(
            "; журнал изменений источника: записей %lld, последняя %lld, её "
            "SHA-256 %s%s",
            sourceTrail_->entries, sourceTrail_->headKey, sourceTrail_->headHash.c_str(),
            report_.trailKeptAsIs ? ""
                                  : " (записи добавлены к журналу получателя "
                                    "с новыми номерами)");
    if (Status s = appendAudit(
            to_, {kAuditCreated, kAuditDatabase, to_.describe(), std::nullopt, {}, what});
        !s)
        return fail("получатель, журнал изменений", s);
    if (Status s = t.commit(); !s)
        return s;
    return report_;
}

// A catalogue row the target already has (by its identity) is matched to
// it; another keeps its key where the target has that key free, else it
// gets a new one. `keys` maps each source key to the target's.
Status Copier::catalogue(const CatalogueTable& c,
                         const std::function<std::string(const Statement&)>& targetIdentity,
                         const std::function<Result<CatalogueRow>(const Statement&)>& describe,
                         std::unordered_map<long long, long long>& keys) {
    CopyReport::Table& t = table(c.name);
    std::unordered_map<std::string, long long> byIdentity;
    std::unordered_set<long long> used;
    {
        Statement s = to_.prepare(c.targetRows);
        while (s.next()) {
            byIdentity[targetIdentity(s)] = s.int64(0);
            used.insert(s.int64(0));
        }
        if (!s.ok())
            return s.status();
    }
    Statement read = from_.prepare(c.sourceRows);
    Statement withKey = to_.prepare(c.insertWithKey);
    Statement newKey = to_.prepare(c.insertNewKey);
    while (read.next()) {
        Result<CatalogueRow> row = describe(read);
        if (!row)
            return row.status();
        if (auto found = byIdentity.find(row->identity); found != byIdentity.end()) {
            keys[row->key] = found->second;
            ++t.matched;
            continue;
        }
        long long target = row->key;
        if (used.count(target) == 0) {
            withKey.reset();
            withKey.bind(1, target);
            bindValues(withKey, 2, *row);
            if (Status s = withKey.run(); !s)
                return fail(row->what, s);
        } else {
            newKey.reset();
            bindValues(newKey, 1, *row);
            if (!newKey.next())
                return fail(row->what, newKey.status());
            target = newKey.int64(0);
            newKey.run();
        }
        used.insert(target);
        byIdentity[row->identity] = target;
        keys[row->key] = target;
        ++t.copied;
    }
    return read.status();
}

Status Copier::stations() {
    return catalogue(
        {"Stations", "SELECT KeyStation, StationFold FROM Stations",
         "SELECT KeyStation, Station FROM Stations ORDER BY KeyStation",
         "INSERT INTO Stations (KeyStation, Station, StationFold) VALUES (?, ?, ?)",
         "INSERT INTO Stations (Station, StationFold) VALUES (?, ?) RETURNING KeyStation"},
        [](const Statement& s) { return s.text(1); },
        [](const Statement& s) -> Result<CatalogueRow> {
            const std::string name = s.text(1);
            const std::string folded = text::foldCase(name);
            return CatalogueRow{s.int64(0), folded, "пункт отбора " + name, {name, folded}};
        },
        stationKeys_);
}

Status Copier::places() {
    return catalogue(
        {"Places", "SELECT KeyPlace, Station, PlaceFold FROM Places",
         "SELECT KeyPlace, Place, Station FROM Places ORDER BY KeyPlace",
         "INSERT INTO Places (KeyPlace, Place, Station, PlaceFold) VALUES (?, ?, ?, ?)",
         "INSERT INTO Places (Place, Station, PlaceFold) VALUES (?, ?, ?) RETURNING KeyPlace"},
        [](const Statement& s) { return placeIdentity(s.int64(1), s.text(2)); },
        [this](const Statement& s) -> Result<CatalogueRow> {
            const std::string name = s.text(1);
            const auto station = stationKeys_.find(s.int64(2));
            if (station == stationKeys_.end())
                return Status::failure(text::format("точка отбора %s: нет её пункта отбора %lld",
                                                    name.c_str(), s.int64(2)));
            const std::string folded = text::foldCase(name);
            return CatalogueRow{s.int64(0),
                                placeIdentity(station->second, folded),
                                "точка отбора " + name,
                                {name, station->second, folded}};
        },
        placeKeys_);
}

Status Copier::parametres() {
    return catalogue(
        {"Parametres", "SELECT KeyParametr, ParametrFold FROM Parametres",
         "SELECT KeyParametr, Parametr, Quant, DefValue FROM Parametres ORDER BY KeyParametr",
         "INSERT INTO Parametres (KeyParametr, Parametr, Quant, DefValue, ParametrFold, "
         "QuantFold) VALUES (?, ?, ?, ?, ?, ?)",
         "INSERT INTO Parametres (Parametr, Quant, DefValue, ParametrFold, QuantFold) VALUES (?, "
         "?, ?, ?, ?) RETURNING KeyParametr"},
        [](const Statement& s) { return s.text(1); },
        [](const Statement& s) -> Result<CatalogueRow> {
            const std::string name = s.text(1), quant = s.text(2);
            const std::string folded = text::foldCase(name);
            return CatalogueRow{s.int64(0),
                                folded,
                                "компонент " + name,
                                {name, quant, s.real(3), folded, text::foldCase(quant)}};
        },
        parametrKeys_);
}

Status Copier::critValues() {
    CopyReport::Table& t = table("CritValues");
    // Into an empty table the row ids come along, so the points list their
    // components in the same order.
    const bool keepRowIds = targetBefore_["CritValues"] == 0;
    Statement read =
        from_.prepare("SELECT rowid, Place, KeyParametr, CritValue FROM CritValues ORDER BY rowid");
    Statement insert = to_.prepare(
        keepRowIds ? "INSERT INTO CritValues (rowid, Place, KeyParametr, CritValue) VALUES (?, ?, "
                     "?, ?)"
                   : "INSERT INTO CritValues (Place, KeyParametr, CritValue) VALUES (?, ?, ?) ON "
                     "CONFLICT (Place, KeyParametr) DO NOTHING");
    while (read.next()) {
        const auto place = placeKeys_.find(read.int64(1));
        const auto parametr = parametrKeys_.find(read.int64(2));
        if (place == placeKeys_.end() || parametr == parametrKeys_.end())
            return Status::failure(
                text::format("критическое значение без точки отбора %lld или компонента %lld",
                             read.int64(1), read.int64(2)));
        insert.reset();
        int i = 1;
        if (keepRowIds)
            insert.bind(i++, read.int64(0));
        insert.bind(i, place->second).bind(i + 1, parametr->second);
        bindOptionalReal(insert, i + 2, read, 3);
        if (Status s = insert.run(); !s)
            return fail("критические значения", s);
        if (to_.changes() == 1)
            ++t.copied;
        else
            ++t.matched;
    }
    return read.status();
}

Status Copier::analyses() {
    CopyReport::Table& t = table("Analyses");
    std::unordered_set<long long> used;
    // Analyses already at the target, by their identity (analysisIdentity),
    // with how many the target holds: each one there stands for one analysis
    // of the source, so two alike in the source and one at the target make
    // one more.
    std::unordered_map<std::string, long long> present;
    if (!targetEmpty_) {
        Statement s = to_.prepare(
            "SELECT KeyAnalys, Date, AnDate, FileName, Sample, Station, Place, Operator, "
            "Comment, Method FROM Analyses");
        while (s.next()) {
            used.insert(s.int64(0));
            ++present[analysisIdentity(s, 1)];
        }
        if (!s.ok())
            return s.status();
    }
    constexpr const char* kColumns =
        "Station, Place, Date, Operator, AnDate, FileName, Comment, Sample, Method, StationFold, "
        "PlaceFold, OperatorFold, SampleFold, MethodFold";
    BatchInsert withKeys(to_, std::string("INSERT INTO Analyses (KeyAnalys, ") + kColumns + ")",
                         15);
    Statement newKey = to_.prepare(std::string("INSERT INTO Analyses (") + kColumns +
                                   ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                                   "RETURNING KeyAnalys");
    Statement read = from_.prepare(
        "SELECT KeyAnalys, Date, AnDate, FileName, Sample, Station, Place, Operator, Comment, "
        "Method FROM Analyses WHERE KeyAnalys > ? ORDER BY KeyAnalys LIMIT ?");
    return inBatches(read, withKeys, t, "анализы", [&](const Statement& read) -> Result<long long> {
        const long long key = read.int64(0);
        Result<std::optional<std::string>> date = dateOf(read, 1, key, "дата отбора");
        if (!date)
            return date.status();
        Result<std::optional<std::string>> anDate = dateOf(read, 2, key, "дата анализа");
        if (!anDate)
            return anDate.status();
        struct Values {
            std::string station, place, op, file, comment, sample, method;
            std::optional<std::string> date, anDate;
        };
        auto v = std::make_shared<Values>(Values{read.text(5), read.text(6), read.text(7),
                                                 read.text(3), read.text(8), read.text(4),
                                                 read.text(9), *date, *anDate});
        if (!targetEmpty_) {
            auto found = present.find(analysisIdentity(read, 1));
            if (found != present.end() && found->second > 0) {
                --found->second;
                skippedAnalyses_.insert(key);
                ++t.matched;
                return key;
            }
        }
        auto bindFrom = [v](Statement& s, int i) {
            s.bind(i, v->station).bind(i + 1, v->place);
            if (v->date)
                s.bind(i + 2, *v->date);
            else
                s.bindNull(i + 2);
            s.bind(i + 3, v->op);
            if (v->anDate)
                s.bind(i + 4, *v->anDate);
            else
                s.bindNull(i + 4);
            s.bind(i + 5, v->file).bind(i + 6, v->comment).bind(i + 7, v->sample);
            s.bind(i + 8, v->method);
            s.bind(i + 9, text::foldCase(v->station)).bind(i + 10, text::foldCase(v->place));
            s.bind(i + 11, text::foldCase(v->op)).bind(i + 12, text::foldCase(v->sample));
            s.bind(i + 13, text::foldCase(v->method));
        };
        if (used.count(key) == 0) {
            used.insert(key);
            if (Status s = withKeys.add([key, bindFrom](Statement& st, int first) {
                    st.bind(first, key);
                    bindFrom(st, first + 1);
                });
                !s)
                return fail("анализы", s);
        } else {
            newKey.reset();
            bindFrom(newKey, 1);
            if (!newKey.next())
                return fail(text::format("анализ %lld", key), newKey.status());
            const long long target = newKey.int64(0);
            newKey.run();
            used.insert(target);
            analysisKeys_[key] = target;
            ++report_.renumberedAnalyses;
        }
        ++t.copied;
        return key;
    });
}

Status Copier::results() {
    CopyReport::Table& t = table("Results");
    const bool keepRowIds = targetBefore_["Results"] == 0;
    BatchInsert insert(to_,
                       keepRowIds
                           ? "INSERT INTO Results (rowid, Analys, Parametr, Value, ParametrFold)"
                           : "INSERT INTO Results (Analys, Parametr, Value, ParametrFold)",
                       keepRowIds ? 5 : 4);
    Statement read = from_.prepare(
        "SELECT rowid, Analys, Parametr, Value FROM Results WHERE rowid > ? ORDER BY rowid "
        "LIMIT ?");
    return inBatches(
        read, insert, t, "результаты", [&](const Statement& read) -> Result<long long> {
            const long long rowId = read.int64(0);
            const long long analysis = read.int64(1);
            if (skippedAnalyses_.count(analysis) > 0) {
                ++t.matched;
                return rowId;
            }
            const auto mapped = analysisKeys_.find(analysis);
            const long long target = mapped != analysisKeys_.end() ? mapped->second : analysis;
            const std::string name = read.text(2);
            std::optional<double> value;
            if (!read.isNull(3))
                value = read.real(3);
            if (Status s = insert.add([=](Statement& st, int i) {
                    if (keepRowIds)
                        st.bind(i++, rowId);
                    st.bind(i, target).bind(i + 1, name);
                    if (value)
                        st.bind(i + 2, *value);
                    else
                        st.bindNull(i + 2);
                    st.bind(i + 3, text::foldCase(name));
                });
                !s)
                return fail("результаты", s);
            ++t.copied;
            return rowId;
        });
}

Status Copier::startTimes() {
    CopyReport::Table& t = table("StartTimes");
    Statement read =
        from_.prepare("SELECT StartTime, Workstation FROM StartTimes ORDER BY StartTime");
    Statement insert = to_.prepare(
        "INSERT INTO StartTimes (StartTime, Workstation) VALUES (?, ?) ON CONFLICT (StartTime) DO "
        "NOTHING");
    while (read.next()) {
        insert.reset();
        if (Status s = insert.bind(1, read.int64(0)).bind(2, read.text(1)).run(); !s)
            return fail("времена начала записи", s);
        if (to_.changes() == 1)
            ++t.copied;
        else
            ++t.matched;
    }
    return read.status();
}

Status Copier::accounts() {
    if (!sourceHasTrail_)
        return {};
    CopyReport::Table& t = table("Accounts");
    // An account the target knows by the same name keeps its own password.
    Statement read = from_.prepare(
        "SELECT Name, FullName, AccessLevel, PasswordHash, Disabled, FailedLogins, LockedUntil "
        "FROM Accounts ORDER BY KeyAccount");
    Statement insert = to_.prepare(
        "INSERT INTO Accounts (Name, NameFold, FullName, AccessLevel, PasswordHash, Disabled, "
        "FailedLogins, LockedUntil) VALUES (?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (NameFold) DO "
        "NOTHING");
    while (read.next()) {
        insert.reset();
        insert.bind(1, read.text(0)).bind(2, text::foldCase(read.text(0))).bind(3, read.text(1));
        insert.bind(4, read.int64(2)).bind(5, read.text(3)).bind(6, read.int64(4));
        insert.bind(7, read.int64(5));
        if (read.isNull(6))
            insert.bindNull(8);
        else
            insert.bind(8, read.int64(6));
        if (Status s = insert.run(); !s)
            return fail("учётные записи", s);
        ++(to_.changes() == 1 ? t.copied : t.matched);
    }
    if (!read.ok())
        return fail("источник, учётные записи", read.status());
    // The laboratory's rules the target has not set yet.
    CopyReport::Table& rules = table("LabSettings");
    Statement readRules = from_.prepare("SELECT Name, Value FROM LabSettings ORDER BY Name");
    Statement putRule = to_.prepare(
        "INSERT INTO LabSettings (Name, Value) VALUES (?, ?) ON CONFLICT (Name) DO NOTHING");
    while (readRules.next()) {
        putRule.reset();
        if (Status s = putRule.bind(1, readRules.text(0)).bind(2, readRules.text(1)).run(); !s)
            return fail("правила лаборатории", s);
        ++(to_.changes() == 1 ? rules.copied : rules.matched);
    }
    return readRules.status();
}

// Into a target whose trail is empty the entries go as they are, numbers
// and hashes included, so that the chain and every hash written down for it
// hold at the target. A target with entries of its own gets the source's
// after them (so does a copy that gave analyses new keys), each with its
// new number and link (the times, people and values unchanged; an analysis
// that got a new key is named by it: its signatures, made with the old key,
// show as not valid), and the
// entry of the copy names the source's newest entry and hash.
Status Copier::auditTrail() {
    if (!sourceHasTrail_)
        return {};
    CopyReport::Table& t = table("AuditTrail");
    report_.trailKeptAsIs = targetBefore_["AuditTrail"] == 0 && analysisKeys_.empty();
    long long nextKey = targetTrailBefore_->headKey + 1;
    std::string prevHash =
        targetTrailBefore_->entries > 0 ? targetTrailBefore_->headHash : genesisHash();
    if (!report_.trailKeptAsIs) {
        // The newest entry as stored, whatever the check found.
        Statement tail =
            to_.prepare("SELECT KeyEntry, Hash FROM AuditTrail ORDER BY KeyEntry DESC LIMIT 1");
        if (tail.next()) {
            nextKey = tail.int64(0) + 1;
            prevHash = tail.text(1);
            tail.run();
        }
        if (!tail.ok())
            return tail.status();
    }
    BatchInsert insert(to_, std::string("INSERT INTO AuditTrail (") + kAuditEntryColumns + ")", 13);
    Statement read = from_.prepare(std::string("SELECT ") + kAuditEntryColumns +
                                   " FROM AuditTrail WHERE KeyEntry > ? ORDER BY KeyEntry LIMIT ?");
    return inBatches(
        read, insert, t, "журнал изменений", [&](const Statement& read) -> Result<long long> {
            auto e = std::make_shared<AuditEntry>(auditEntryFrom(read));
            const long long sourceKey = e->key;
            if (!report_.trailKeptAsIs) {
                if (e->change.analys) {
                    auto renumbered = analysisKeys_.find(*e->change.analys);
                    if (renumbered != analysisKeys_.end()) {
                        if (e->change.objectKey == std::to_string(*e->change.analys))
                            e->change.objectKey = std::to_string(renumbered->second);
                        e->change.analys = static_cast<int>(renumbered->second);
                    }
                }
                e->key = nextKey++;
                e->prevHash = prevHash;
                e->hash = auditHash(*e);
                prevHash = e->hash;
            }
            if (Status s =
                    insert.add([e](Statement& st, int first) { bindAuditEntry(st, first, *e); });
                !s)
                return fail("журнал изменений", s);
            ++t.copied;
            return sourceKey;
        });
}

Status Copier::queries() {
    Statement read = from_.prepare("SELECT Name, Sql FROM StoredQueries ORDER BY Name");
    std::vector<std::pair<std::string, std::string>> edited;
    while (read.next()) {
        const std::string name = read.text(0), sql = read.text(1);
        bool known = false, same = false;
        for (const StoredQuery& q : storedQueries()) {
            if (name == q.name) {
                known = true;
                same = sql == q.sql;
            }
        }
        if (!known || !same)
            edited.emplace_back(name, sql);
    }
    if (!read.ok())
        return read.status();
    for (const auto& [name, sql] : edited) {
        // Tried inside a savepoint: a query the target's engine does not
        // understand must not end the copy's transaction.
        if (Status s = to_.exec("SAVEPOINT zelmora_query"); !s)
            return s;
        Statement trial = to_.prepare(sql);
        Status tried = trial.run();
        trial = Statement();
        if (tried) {
            Statement put = to_.prepare("DELETE FROM StoredQueries WHERE Name = ?");
            tried = put.bind(1, name).run();
            if (tried) {
                Statement add = to_.prepare("INSERT INTO StoredQueries (Name, Sql) VALUES (?, ?)");
                tried = add.bind(1, name).bind(2, sql).run();
            }
        }
        if (tried) {
            if (Status s = to_.exec("RELEASE SAVEPOINT zelmora_query"); !s)
                return s;
            report_.editedQueriesTaken.push_back(name);
        } else {
            if (Status s = to_.exec(
                    "ROLLBACK TO SAVEPOINT zelmora_query; RELEASE SAVEPOINT zelmora_query");
                !s)
                return s;
            report_.editedQueriesNotTaken.push_back(name + ": " + tried.message());
        }
    }
    return {};
}

Status Copier::counters() {
    for (const KeyColumn& k : kKeyColumns) {
        Result<long long> high = keyHighWater(from_, k.table, k.column);
        if (!high)
            return high.status();
        if (Status s = raiseKeyCounter(to_, k.table, k.column, *high); !s)
            return fail(std::string("счётчик ключей ") + k.table, s);
    }
    return {};
}

Status Copier::checkCounts() {
    for (const CopyReport::Table& t : report_.tables) {
        Result<long long> after = count(to_, t.name.c_str());
        if (!after)
            return after.status();
        const long long expected = targetBefore_[t.name] + t.copied;
        if (*after != expected || t.copied + t.matched != t.source)
            return Status::failure(text::format(
                "таблица %s: в источнике %lld строк, перенесено %lld, уже было %lld, а в "
                "получателе %lld вместо %lld; ничего не записано",
                t.name.c_str(), t.source, t.copied, t.matched, *after, expected));
    }
    return {};
}

}  // namespace

Result<CopyReport> copyDatabase(Connection& from, Connection& to, const CopyOptions& options) {
    return Copier(from, to, options).run();
}

}  // namespace zelmora::db
