#include "database/recordsets.h"

#include <functional>

#include "app/text.h"
#include "database/audit_trail.h"
#include "database/db_time.h"
#include "database/schema.h"

namespace zelmora::db {

namespace {

std::optional<double> optionalReal(const Statement& s, int column) {
    if (s.isNull(column))
        return std::nullopt;
    return s.real(column);
}

std::optional<std::time_t> optionalTime(const Statement& s, int column) {
    if (s.isNull(column))
        return std::nullopt;
    return fromDbTime(s.text(column));
}

void bindOptional(Statement& s, int index, const std::optional<double>& v) {
    if (v)
        s.bind(index, *v);
    else
        s.bindNull(index);
}

// A name as its "...Fold" column holds it.
std::string fold(std::string_view name) {
    return text::foldCase(name);
}

void bindTime(Statement& s, int index, const std::optional<std::time_t>& t) {
    if (t)
        s.bind(index, toDbTime(*t));
    else
        s.bindNull(index);
}

// Runs a statement that must change exactly one row.
Status changeOne(Connection& db, Statement& s, const char* what) {
    if (Status st = s.run(); !st)
        return st;
    if (db.changes() != 1)
        return Status::failure(std::string("запись не найдена: ") + what);
    return {};
}

// Runs an INSERT ... RETURNING of one key.
Result<int> insertedKey(Statement& s) {
    if (!s.next())
        return s.ok() ? Status::failure("запись не добавлена") : s.status();
    const int key = s.integer(0);
    if (Status st = s.run(); !st)
        return st;
    return key;
}

// Adds a row with `insert`, which gives its key, and the trail's entry of
// its creation, in one transaction.
Result<int> addWithEntry(Connection& db, const std::function<Result<int>()>& insert,
                         const char* object, bool ofAnalysis, const std::string& newValue) {
    int key = 0;
    const Status s = audited(db, [&]() -> Status {
        Result<int> k = insert();
        if (!k)
            return k.status();
        key = *k;
        return appendAudit(db, {kAuditCreated,
                                object,
                                std::to_string(key),
                                ofAnalysis ? std::optional<int>(key) : std::nullopt,
                                {},
                                newValue});
    });
    if (!s)
        return s;
    return key;
}

template <typename Rows>
auto findByName(const Rows& rows, std::string_view name, auto field) -> decltype(&rows[0]) {
    for (const auto& r : rows) {
        if (text::equalsNoCase(r.*field, name))
            return &r;
    }
    return nullptr;
}

Status readStrings(Connection& db, const char* sql, std::vector<std::string>& rows) {
    Statement s = db.prepare(sql);
    std::vector<std::string> out;
    while (s.next())
        out.push_back(s.text(0));
    if (!s.ok())
        return s.status();
    rows = std::move(out);
    return {};
}

// A value of a result or critical value as the trail shows it.
std::string valueText(const std::optional<double>& v) {
    return v ? text::format("%.10g", *v) : std::string("(пусто)");
}

std::string resultKey(int analys, std::string_view parametr) {
    return std::to_string(analys) + "/" + std::string(parametr);
}

// The value of a component's result, nullopt inside when the row has none;
// the outer nullopt when there is no row.
Result<std::optional<std::optional<double>>> currentResult(Connection& db, int analys,
                                                           std::string_view parametr) {
    Statement s = db.prepare("SELECT Value FROM Results WHERE Analys = ? AND ParametrFold = ?");
    s.bind(1, analys).bind(2, fold(parametr));
    if (s.next()) {
        std::optional<double> v = optionalReal(s, 0);
        s.run();
        return std::optional<std::optional<double>>(v);
    }
    if (!s.ok())
        return s.status();
    return std::optional<std::optional<double>>();
}

constexpr const char* kAnalysisColumns =
    "KeyAnalys, Station, Place, Date, Operator, AnDate, FileName, Comment, Sample, Method";

}  // namespace

Status CQueryRecordset::prepareQuery() {
    if (!query_.valid()) {
        Result<std::string> sql = storedQuerySql(db_, name_);
        if (!sql)
            return sql.status();
        query_ = db_.prepare(*sql);
        if (!query_.valid()) {
            Status s = query_.status();
            query_ = Statement();
            return Status::failure(name_ + ": " + s.message());
        }
    }
    query_.reset();
    return {};
}

Result<std::vector<int>> CQueryRecordset::columns(std::initializer_list<std::string_view> names) {
    std::vector<int> out;
    for (std::string_view n : names) {
        const int i = query_.columnIndex(n);
        if (i < 0)
            return Status::failure(name_ + ": нет столбца " + std::string(n));
        out.push_back(i);
    }
    return out;
}

// --- CAnalysSet

AnalysisRow CAnalysSet::read(const Statement& s) {
    AnalysisRow r;
    r.keyAnalys = s.integer(s.columnIndex("KeyAnalys"));
    r.station = s.text(s.columnIndex("Station"));
    r.place = s.text(s.columnIndex("Place"));
    r.date = optionalTime(s, s.columnIndex("Date"));
    r.operatorName = s.text(s.columnIndex("Operator"));
    r.anDate = optionalTime(s, s.columnIndex("AnDate"));
    r.fileName = s.text(s.columnIndex("FileName"));
    r.comment = s.text(s.columnIndex("Comment"));
    r.sample = s.text(s.columnIndex("Sample"));
    r.method = s.text(s.columnIndex("Method"));
    return r;
}

Result<std::optional<AnalysisRow>> CAnalysSet::find(int keyAnalys) {
    Statement s = db_.prepare(std::string("SELECT ") + kAnalysisColumns +
                              " FROM Analyses WHERE KeyAnalys = ? LIMIT 1");
    s.bind(1, keyAnalys);
    if (s.next())
        return std::optional<AnalysisRow>(read(s));
    if (!s.ok())
        return s.status();
    return std::optional<AnalysisRow>();
}

namespace {

// Binds the folded names of a row from position `first` on, in the order
// StationFold, PlaceFold, OperatorFold, SampleFold, MethodFold.
void bindAnalysisFolds(Statement& s, int first, const AnalysisRow& row) {
    s.bind(first, fold(row.station))
        .bind(first + 1, fold(row.place))
        .bind(first + 2, fold(row.operatorName))
        .bind(first + 3, fold(row.sample))
        .bind(first + 4, fold(row.method));
}

}  // namespace

Result<int> CAnalysSet::insert(const AnalysisRow& row) {
    Statement s = db_.prepare(
        "INSERT INTO Analyses (Station, Place, Date, Operator, AnDate, FileName, Comment, "
        "Sample, Method, StationFold, PlaceFold, OperatorFold, SampleFold, MethodFold) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) RETURNING KeyAnalys");
    s.bind(1, row.station).bind(2, row.place);
    bindTime(s, 3, row.date);
    s.bind(4, row.operatorName);
    bindTime(s, 5, row.anDate);
    s.bind(6, row.fileName).bind(7, row.comment).bind(8, row.sample).bind(9, row.method);
    bindAnalysisFolds(s, 10, row);
    return insertedKey(s);
}

Result<int> CAnalysSet::add(const AnalysisRow& row) {
    return addWithEntry(
        db_, [&] { return insert(row); }, kAuditAnalysis, true, analysisText(row, nullptr));
}

Status CAnalysSet::write(const AnalysisRow& row) {
    Statement s = db_.prepare(
        "UPDATE Analyses SET Station = ?, Place = ?, Date = ?, Operator = ?, AnDate = ?, "
        "FileName = ?, Comment = ?, Sample = ?, Method = ?, StationFold = ?, PlaceFold = ?, "
        "OperatorFold = ?, SampleFold = ?, MethodFold = ? WHERE KeyAnalys = ?");
    s.bind(1, row.station).bind(2, row.place);
    bindTime(s, 3, row.date);
    s.bind(4, row.operatorName);
    bindTime(s, 5, row.anDate);
    s.bind(6, row.fileName).bind(7, row.comment).bind(8, row.sample).bind(9, row.method);
    bindAnalysisFolds(s, 10, row);
    s.bind(15, row.keyAnalys);
    return changeOne(db_, s, "анализ");
}

Status CAnalysSet::update(const AnalysisRow& row) {
    return audited(db_, [&]() -> Status {
        auto before = find(row.keyAnalys);
        if (!before)
            return before.status();
        if (Status st = write(row); !st)
            return st;
        if (!*before || **before == row)
            return {};
        return appendAudit(
            db_, {kAuditChanged, kAuditAnalysis, std::to_string(row.keyAnalys), row.keyAnalys,
                  analysisText(**before, &row), analysisText(row, &**before)});
    });
}

Status CAnalysSet::remove(int keyAnalys) {
    return audited(db_, [&]() -> Status {
        auto before = find(keyAnalys);
        if (!before)
            return before.status();
        // The results go with the analysis: the entry keeps them.
        std::string results;
        {
            Statement r =
                db_.prepare("SELECT Parametr, Value FROM Results WHERE Analys = ? ORDER BY rowid");
            r.bind(1, keyAnalys);
            while (r.next())
                results +=
                    (results.empty() ? "" : "; ") + r.text(0) + "=" + valueText(optionalReal(r, 1));
            if (!r.ok())
                return r.status();
        }
        Statement s = db_.prepare("DELETE FROM Analyses WHERE KeyAnalys = ?");
        s.bind(1, keyAnalys);
        if (Status st = changeOne(db_, s, "анализ"); !st)
            return st;
        std::string old = *before ? analysisText(**before, nullptr) : std::string();
        if (!results.empty())
            old += "; результаты: " + results;
        return appendAudit(
            db_, {kAuditDeleted, kAuditAnalysis, std::to_string(keyAnalys), keyAnalys, old, {}});
    });
}

std::string CAnalysSet::analysisText(const AnalysisRow& row, const AnalysisRow* other) {
    auto time = [](const std::optional<std::time_t>& t) {
        return t ? toDbTime(*t) : std::string("(нет)");
    };
    const std::pair<const char*, std::string> fields[] = {{"Пункт отбора", row.station},
                                                          {"Точка отбора", row.place},
                                                          {"Дата отбора", time(row.date)},
                                                          {"Оператор", row.operatorName},
                                                          {"Дата анализа", time(row.anDate)},
                                                          {"Файл", row.fileName},
                                                          {"Комментарий", row.comment},
                                                          {"Проба", row.sample},
                                                          {"Метод", row.method}};
    const std::string others[] = {
        other ? other->station : "",      other ? other->place : "",
        other ? time(other->date) : "",   other ? other->operatorName : "",
        other ? time(other->anDate) : "", other ? other->fileName : "",
        other ? other->comment : "",      other ? other->sample : "",
        other ? other->method : ""};
    std::string out;
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        // A new row shows what it holds: no empty fields, no missing dates.
        if (other != nullptr ? fields[i].second == others[i]
                             : fields[i].second.empty() || fields[i].second == "(нет)")
            continue;
        out += (out.empty() ? "" : "; ") + std::string(fields[i].first) + "=" + fields[i].second;
    }
    return out;
}

// --- critical values

CCritValues0Set::CCritValues0Set(Connection& db) : CQueryRecordset(db, kCritValuesQuery0) {}

Status CCritValues0Set::open(int queryPlace) {
    queryPlace_ = queryPlace;
    if (Status s = prepareQuery(); !s)
        return s;
    query().bind(":QueryPlace", queryPlace);
    return readRows({"Parametr", "Quant", "CritValue"}, rows,
                    [](Statement& q, const std::vector<int>& c) {
                        return Row{q.text(c[0]), q.text(c[1]), optionalReal(q, c[2])};
                    });
}

CCritValues1Set::CCritValues1Set(Connection& db) : CQueryRecordset(db, kCritValuesQuery1) {}

Status CCritValues1Set::open(std::string_view queryPlace, std::string_view queryStation) {
    if (Status s = prepareQuery(); !s)
        return s;
    query().bind(":QueryPlace", fold(queryPlace)).bind(":QueryStation", fold(queryStation));
    return readRows({"Parametr", "Quant", "CritValue"}, rows,
                    [](Statement& q, const std::vector<int>& c) {
                        return Row{q.text(c[0]), q.text(c[1]), optionalReal(q, c[2])};
                    });
}

CCritValuesSet::CCritValuesSet(Connection& db) : CQueryRecordset(db, kCritValuesQuery) {}

Status CCritValuesSet::open(int queryPlace) {
    queryPlace_ = queryPlace;
    if (Status s = prepareQuery(); !s)
        return s;
    query().bind(":QueryPlace", queryPlace);
    return readRows({"Parametr", "CritValue", "Place", "Quant", "KeyParametr"}, rows,
                    [](Statement& q, const std::vector<int>& c) {
                        return Row{q.text(c[0]), optionalReal(q, c[1]), q.integer(c[2]),
                                   q.text(c[3]), q.integer(c[4])};
                    });
}

namespace {

std::string critValueKey(int place, int keyParametr) {
    return text::format("точка %d, компонент %d", place, keyParametr);
}

Result<std::optional<double>> currentCritValue(Connection& db, int place, int keyParametr) {
    Statement s =
        db.prepare("SELECT CritValue FROM CritValues WHERE Place = ? AND KeyParametr = ?");
    s.bind(1, place).bind(2, keyParametr);
    if (s.next()) {
        std::optional<double> v = optionalReal(s, 0);
        s.run();
        return v;
    }
    if (!s.ok())
        return s.status();
    return std::optional<double>();
}

}  // namespace

Status CCritValuesSet::add(int place, int keyParametr, std::optional<double> critValue) {
    return audited(db_, [&]() -> Status {
        Statement s =
            db_.prepare("INSERT INTO CritValues (Place, KeyParametr, CritValue) VALUES (?, ?, ?)");
        s.bind(1, place).bind(2, keyParametr);
        bindOptional(s, 3, critValue);
        if (Status st = s.run(); !st)
            return st;
        return appendAudit(db_, {kAuditCreated,
                                 kAuditCritValue,
                                 critValueKey(place, keyParametr),
                                 std::nullopt,
                                 {},
                                 valueText(critValue)});
    });
}

Status CCritValuesSet::setCritValue(int place, int keyParametr, double critValue) {
    return audited(db_, [&]() -> Status {
        auto before = currentCritValue(db_, place, keyParametr);
        if (!before)
            return before.status();
        Statement s =
            db_.prepare("UPDATE CritValues SET CritValue = ? WHERE Place = ? AND KeyParametr = ?");
        s.bind(1, critValue).bind(2, place).bind(3, keyParametr);
        if (Status st = changeOne(db_, s, "критическое значение"); !st)
            return st;
        if (*before == critValue)
            return {};
        return appendAudit(db_, {kAuditChanged, kAuditCritValue, critValueKey(place, keyParametr),
                                 std::nullopt, valueText(*before), valueText(critValue)});
    });
}

Status CCritValuesSet::remove(int place, int keyParametr) {
    return audited(db_, [&]() -> Status {
        auto before = currentCritValue(db_, place, keyParametr);
        if (!before)
            return before.status();
        Statement s = db_.prepare("DELETE FROM CritValues WHERE Place = ? AND KeyParametr = ?");
        s.bind(1, place).bind(2, keyParametr);
        if (Status st = changeOne(db_, s, "критическое значение"); !st)
            return st;
        return appendAudit(db_, {kAuditDeleted,
                                 kAuditCritValue,
                                 critValueKey(place, keyParametr),
                                 std::nullopt,
                                 valueText(*before),
                                 {}});
    });
}

CLeftCritValuesSet::CLeftCritValuesSet(Connection& db)
    : CQueryRecordset(db, kLeftCritValuesQuery) {}

Status CLeftCritValuesSet::open(int queryPlace) {
    if (Status s = prepareQuery(); !s)
        return s;
    query().bind(":QueryPlace", queryPlace);
    return readRows({"Parametr", "KeyParametr", "DefValue"}, rows,
                    [](Statement& q, const std::vector<int>& c) {
                        return Row{q.text(c[0]), q.integer(c[1]), q.real(c[2])};
                    });
}

CLeftResultsSet::CLeftResultsSet(Connection& db) : CQueryRecordset(db, kLeftResultsQuery) {}

Status CLeftResultsSet::open(int queryAnalys) {
    if (Status s = prepareQuery(); !s)
        return s;
    query().bind(":QueryAnalys", queryAnalys);
    return readRows({"Parametr"}, rows,
                    [](Statement& q, const std::vector<int>& c) { return q.text(c[0]); });
}

// --- plain statements

// Names that differ only in case are one entry, spelt as in the row written
// first: each group's smallest key picks the row whose spelling is shown.
Status CMethodSet::open() {
    return readStrings(db_,
                       "SELECT a.Method FROM Analyses a INNER JOIN "
                       "(SELECT MethodFold, min(KeyAnalys) AS FirstKey FROM Analyses "
                       "GROUP BY MethodFold) g ON a.KeyAnalys = g.FirstKey ORDER BY g.MethodFold",
                       rows);
}

Status CQuantSet::open() {
    return readStrings(db_,
                       "SELECT p.Quant FROM Parametres p INNER JOIN "
                       "(SELECT QuantFold, min(KeyParametr) AS FirstKey FROM Parametres "
                       "GROUP BY QuantFold) g ON p.KeyParametr = g.FirstKey ORDER BY g.QuantFold",
                       rows);
}

Status CResultParametrSet::open() {
    return readStrings(db_,
                       "SELECT r.Parametr FROM Results r INNER JOIN "
                       "(SELECT Results.ParametrFold, min(Results.rowid) AS FirstKey "
                       "FROM Analyses INNER JOIN Results ON Analyses.KeyAnalys = Results.Analys "
                       "GROUP BY Results.ParametrFold) g ON r.rowid = g.FirstKey "
                       "ORDER BY g.ParametrFold",
                       rows);
}

Status CResultPlaceSet::open() {
    Statement s = db_.prepare(
        "SELECT a.Station, a.Place FROM Analyses a INNER JOIN "
        "(SELECT Analyses.StationFold, Analyses.PlaceFold, min(Analyses.KeyAnalys) AS FirstKey "
        "FROM Analyses INNER JOIN Results ON Analyses.KeyAnalys = Results.Analys "
        "GROUP BY Analyses.StationFold, Analyses.PlaceFold) g ON a.KeyAnalys = g.FirstKey "
        "ORDER BY g.StationFold, g.PlaceFold");
    std::vector<Row> out;
    while (s.next())
        out.push_back({s.text(1), s.text(0)});
    if (!s.ok())
        return s.status();
    rows = std::move(out);
    return {};
}

// --- components

Status CParametrSet::open() {
    Statement s = db_.prepare(
        "SELECT KeyParametr, Parametr, Quant, DefValue FROM Parametres ORDER BY ParametrFold");
    std::vector<Row> out;
    while (s.next())
        out.push_back({s.integer(0), s.text(1), s.text(2), s.real(3)});
    if (!s.ok())
        return s.status();
    rows = std::move(out);
    return {};
}

std::string CParametrSet::describe(std::string_view parametr, std::string_view quant,
                                   double defValue) {
    return text::format("%.*s; ед. изм. %.*s; крит. значение %.10g", int(parametr.size()),
                        parametr.data(), int(quant.size()), quant.data(), defValue);
}

Result<std::optional<CParametrSet::Row>> CParametrSet::find(Connection& db, int keyParametr) {
    Statement s = db.prepare(
        "SELECT KeyParametr, Parametr, Quant, DefValue FROM Parametres WHERE KeyParametr = ?");
    s.bind(1, keyParametr);
    if (s.next()) {
        Row r{s.integer(0), s.text(1), s.text(2), s.real(3)};
        s.run();
        return std::optional<Row>(std::move(r));
    }
    if (!s.ok())
        return s.status();
    return std::optional<Row>();
}

Result<int> CParametrSet::add(std::string_view parametr, std::string_view quant, double defValue) {
    return addWithEntry(
        db_,
        [&] {
            Statement s = db_.prepare(
                "INSERT INTO Parametres (Parametr, Quant, DefValue, ParametrFold, QuantFold) "
                "VALUES (?, ?, ?, ?, ?) RETURNING KeyParametr");
            s.bind(1, parametr)
                .bind(2, quant)
                .bind(3, defValue)
                .bind(4, fold(parametr))
                .bind(5, fold(quant));
            return insertedKey(s);
        },
        kAuditParametr, false, describe(parametr, quant, defValue));
}

Status CParametrSet::update(const Row& row) {
    return audited(db_, [&]() -> Status {
        auto before = find(db_, row.keyParametr);
        if (!before)
            return before.status();
        Statement s = db_.prepare(
            "UPDATE Parametres SET Parametr = ?, Quant = ?, DefValue = ?, ParametrFold = ?, "
            "QuantFold = ? WHERE KeyParametr = ?");
        s.bind(1, row.parametr).bind(2, row.quant).bind(3, row.defValue);
        s.bind(4, fold(row.parametr)).bind(5, fold(row.quant)).bind(6, row.keyParametr);
        if (Status st = changeOne(db_, s, "компонент"); !st)
            return st;
        const Row& b = **before;
        if (b.parametr == row.parametr && b.quant == row.quant && b.defValue == row.defValue)
            return {};
        return appendAudit(db_, {kAuditChanged, kAuditParametr, std::to_string(row.keyParametr),
                                 std::nullopt, describe(b.parametr, b.quant, b.defValue),
                                 describe(row.parametr, row.quant, row.defValue)});
    });
}

Status CParametrSet::remove(int keyParametr) {
    return audited(db_, [&]() -> Status {
        auto before = find(db_, keyParametr);
        if (!before)
            return before.status();
        Statement s = db_.prepare("DELETE FROM Parametres WHERE KeyParametr = ?");
        s.bind(1, keyParametr);
        if (Status st = changeOne(db_, s, "компонент"); !st)
            return st;
        const Row& b = **before;
        return appendAudit(db_, {kAuditDeleted,
                                 kAuditParametr,
                                 std::to_string(keyParametr),
                                 std::nullopt,
                                 describe(b.parametr, b.quant, b.defValue),
                                 {}});
    });
}

const CParametrSet::Row* CParametrSet::findName(std::string_view parametr) const {
    return findByName(rows, parametr, &Row::parametr);
}

// --- points

CPlaceSet::CPlaceSet(Connection& db) : CQueryRecordset(db, kPlacesQuery) {}

Status CPlaceSet::open(int queryStation) {
    queryStation_ = queryStation;
    if (Status s = prepareQuery(); !s)
        return s;
    query().bind(":QueryStation", queryStation);
    return readRows({"Place", "Station", "KeyPlace"}, rows,
                    [](Statement& q, const std::vector<int>& c) {
                        return Row{q.text(c[0]), q.integer(c[1]), q.integer(c[2])};
                    });
}

Result<int> CPlaceSet::add(std::string_view place, int station) {
    return addWithEntry(
        db_,
        [&] {
            Statement s = db_.prepare(
                "INSERT INTO Places (Place, Station, PlaceFold) VALUES (?, ?, ?) RETURNING "
                "KeyPlace");
            s.bind(1, place).bind(2, station).bind(3, fold(place));
            return insertedKey(s);
        },
        kAuditPlace, false, placeText(place, station));
}

std::string CPlaceSet::placeText(std::string_view place, int station) {
    return text::format("%.*s (пункт отбора %d)", int(place.size()), place.data(), station);
}

Status CPlaceSet::remove(int keyPlace) {
    return audited(db_, [&]() -> Status {
        Statement b = db_.prepare("SELECT Place, Station FROM Places WHERE KeyPlace = ?");
        b.bind(1, keyPlace);
        std::string old;
        if (b.next()) {
            old = placeText(b.text(0), b.integer(1));
            b.run();
        }
        if (!b.ok())
            return b.status();
        Statement s = db_.prepare("DELETE FROM Places WHERE KeyPlace = ?");
        s.bind(1, keyPlace);
        if (Status st = changeOne(db_, s, "точка отбора"); !st)
            return st;
        return appendAudit(
            db_, {kAuditDeleted, kAuditPlace, std::to_string(keyPlace), std::nullopt, old, {}});
    });
}

const CPlaceSet::Row* CPlaceSet::findName(std::string_view place) const {
    return findByName(rows, place, &Row::place);
}

// --- results

CResultExSet::CResultExSet(Connection& db) : CQueryRecordset(db, kResultsExQuery) {}

Status CResultExSet::open(int queryAnalys, int queryPlace) {
    if (Status s = prepareQuery(); !s)
        return s;
    query().bind(":QueryAnalys", queryAnalys).bind(":QueryPlace", queryPlace);
    return readRows({"Parametr", "Value", "Analys", "Quant", "CritValue"}, rows,
                    [](Statement& q, const std::vector<int>& c) {
                        return Row{q.text(c[0]), optionalReal(q, c[1]), q.integer(c[2]),
                                   q.text(c[3]), optionalReal(q, c[4])};
                    });
}

CResultSet::CResultSet(Connection& db) : CQueryRecordset(db, kResultsQuery) {}

Status CResultSet::open(int queryAnalys) {
    queryAnalys_ = queryAnalys;
    if (Status s = prepareQuery(); !s)
        return s;
    query().bind(":QueryAnalys", queryAnalys);
    return readRows({"Parametr", "Value", "Analys"}, rows,
                    [](Statement& q, const std::vector<int>& c) {
                        return Row{q.text(c[0]), optionalReal(q, c[1]), q.integer(c[2])};
                    });
}

Status CResultSet::add(int analys, std::string_view parametr, std::optional<double> value) {
    return audited(db_, [&]() -> Status {
        Statement s = db_.prepare(
            "INSERT INTO Results (Analys, Parametr, Value, ParametrFold) VALUES (?, ?, ?, ?)");
        s.bind(1, analys).bind(2, parametr);
        bindOptional(s, 3, value);
        s.bind(4, fold(parametr));
        if (Status st = s.run(); !st)
            return st;
        return appendAudit(db_, {kAuditCreated,
                                 kAuditResult,
                                 resultKey(analys, parametr),
                                 analys,
                                 {},
                                 valueText(value)});
    });
}

Status CResultSet::put(int analys, std::string_view parametr, std::optional<double> value) {
    return audited(db_, [&]() -> Status {
        auto before = currentResult(db_, analys, parametr);
        if (!before)
            return before.status();
        // The row is found by (Analys, ParametrFold), so "метан" updates the row
        // of "Метан" and keeps its spelling.
        Statement s = db_.prepare(
            "INSERT INTO Results (Analys, Parametr, Value, ParametrFold) VALUES (?, ?, ?, ?) "
            "ON CONFLICT (Analys, ParametrFold) DO UPDATE SET Value = excluded.Value");
        s.bind(1, analys).bind(2, parametr);
        bindOptional(s, 3, value);
        s.bind(4, fold(parametr));
        if (Status st = s.run(); !st)
            return st;
        if (!*before)
            return appendAudit(db_, {kAuditCreated,
                                     kAuditResult,
                                     resultKey(analys, parametr),
                                     analys,
                                     {},
                                     valueText(value)});
        if (**before == value)
            return {};
        return appendAudit(db_, {kAuditChanged, kAuditResult, resultKey(analys, parametr), analys,
                                 valueText(**before), valueText(value)});
    });
}

Status CResultSet::remove(int analys, std::string_view parametr) {
    return audited(db_, [&]() -> Status {
        auto before = currentResult(db_, analys, parametr);
        if (!before)
            return before.status();
        Statement s = db_.prepare("DELETE FROM Results WHERE Analys = ? AND ParametrFold = ?");
        s.bind(1, analys).bind(2, fold(parametr));
        if (Status st = changeOne(db_, s, "результат"); !st)
            return st;
        return appendAudit(db_, {kAuditDeleted,
                                 kAuditResult,
                                 resultKey(analys, parametr),
                                 analys,
                                 *before ? valueText(**before) : std::string(),
                                 {}});
    });
}

const CResultSet::Row* CResultSet::findName(std::string_view parametr) const {
    return findByName(rows, parametr, &Row::parametr);
}

// --- stations

Status CStationSet::open() {
    Statement s = db_.prepare("SELECT KeyStation, Station FROM Stations ORDER BY StationFold");
    std::vector<Row> out;
    while (s.next())
        out.push_back({s.integer(0), s.text(1)});
    if (!s.ok())
        return s.status();
    rows = std::move(out);
    return {};
}

Result<int> CStationSet::add(std::string_view station) {
    return addWithEntry(
        db_,
        [&] {
            Statement s = db_.prepare(
                "INSERT INTO Stations (Station, StationFold) VALUES (?, ?) RETURNING KeyStation");
            s.bind(1, station).bind(2, fold(station));
            return insertedKey(s);
        },
        kAuditStation, false, std::string(station));
}

Status CStationSet::remove(int keyStation) {
    return audited(db_, [&]() -> Status {
        Statement b = db_.prepare("SELECT Station FROM Stations WHERE KeyStation = ?");
        b.bind(1, keyStation);
        std::string old;
        if (b.next()) {
            old = b.text(0);
            b.run();
        }
        if (!b.ok())
            return b.status();
        Statement s = db_.prepare("DELETE FROM Stations WHERE KeyStation = ?");
        s.bind(1, keyStation);
        if (Status st = changeOne(db_, s, "пункт отбора"); !st)
            return st;
        // Its points and their critical values go with it.
        return appendAudit(db_, {kAuditDeleted,
                                 kAuditStation,
                                 std::to_string(keyStation),
                                 std::nullopt,
                                 old + " (с его точками отбора)",
                                 {}});
    });
}

const CStationSet::Row* CStationSet::findName(std::string_view station) const {
    return findByName(rows, station, &Row::station);
}

}  // namespace zelmora::db
