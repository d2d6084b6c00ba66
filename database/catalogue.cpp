#include "database/catalogue.h"

#include <cmath>
#include <filesystem>
#include <functional>
#include <system_error>

#include "app/text.h"
#include "database/audit_trail.h"
#include "database/schema.h"

namespace zelmora::db {

namespace {

Status checkName(std::string_view name, std::size_t limit, const char* what) {
    if (text::trim(name).empty())
        return Status::failure(std::string("пустое имя: ") + what);
    if (charCount(name) > limit)
        return Status::failure(text::format("%s длиннее %zu символов", what, limit));
    return {};
}

Result<std::optional<int>> keyOf(Connection& db, const char* sql, auto&& bindValues) {
    Statement s = db.prepare(sql);
    bindValues(s);
    if (s.next())
        return std::optional<int>(s.integer(0));
    if (!s.ok())
        return s.status();
    return std::optional<int>();
}

bool missingName(const std::string& s) {
    return s.empty() || s == kNoName;
}

std::string orNoName(const std::string& s) {
    return text::trim(s).empty() ? std::string(kNoName) : s;
}

}  // namespace

std::size_t charCount(std::string_view utf8) {
    std::size_t n = 0, pos = 0;
    while (pos < utf8.size()) {
        text::decodeUtf8(utf8, pos);
        ++n;
    }
    return n;
}

Result<std::optional<int>> stationKey(Connection& db, std::string_view name) {
    return keyOf(db, "SELECT KeyStation FROM Stations WHERE StationFold = ?",
                 [&](Statement& s) { s.bind(1, text::foldCase(name)); });
}

Result<std::optional<int>> placeKey(Connection& db, int keyStation, std::string_view name) {
    return keyOf(db, "SELECT KeyPlace FROM Places WHERE Station = ? AND PlaceFold = ?",
                 [&](Statement& s) { s.bind(1, keyStation).bind(2, text::foldCase(name)); });
}

Result<std::optional<int>> parametrKey(Connection& db, std::string_view name) {
    return keyOf(db, "SELECT KeyParametr FROM Parametres WHERE ParametrFold = ?",
                 [&](Statement& s) { s.bind(1, text::foldCase(name)); });
}

namespace {

// Adds a row unless one of that name is there, and gives the key of either:
// `insert` is an INSERT ... ON CONFLICT DO NOTHING RETURNING key, `find` the
// key of the existing row. Two workstations adding the same name at once
// end with one row, which both get.
Result<EnsuredKey> ensureKey(Connection& db, const char* insert, const char* find,
                             const std::function<void(Statement&)>& bindValues,
                             const std::function<void(Statement&)>& bindName,
                             const std::function<AuditChange(int key)>& entry) {
    EnsuredKey out;
    const Status status = audited(db, [&]() -> Status {
        for (int attempt = 0; attempt < 3; ++attempt) {
            Statement add = db.prepare(insert);
            bindValues(add);
            if (add.next()) {
                const int key = add.integer(0);
                if (Status s = add.run(); !s)
                    return s;
                out = EnsuredKey{key, true};
                return appendAudit(db, entry(key));
            }
            if (!add.ok())
                return add.status();
            Statement existing = db.prepare(find);
            bindName(existing);
            if (existing.next()) {
                const int key = existing.integer(0);
                existing.run();
                out = EnsuredKey{key, false};
                return {};
            }
            if (!existing.ok())
                return existing.status();
            // The row that was in the way has been deleted meanwhile: add again.
        }
        return Status::failure(
            "запись каталога не добавлена: её одновременно меняют на другом "
            "рабочем месте");
    });
    if (!status)
        return status;
    return out;
}

}  // namespace

Result<EnsuredKey> ensureStationKey(Connection& db, std::string_view name) {
    if (Status s = checkName(name, kStationMaxChars, "пункт отбора"); !s)
        return s;
    const std::string folded = text::foldCase(name);
    return ensureKey(
        db,
        "INSERT INTO Stations (Station, StationFold) VALUES (?, ?) ON CONFLICT (StationFold) DO "
        "NOTHING RETURNING KeyStation",
        "SELECT KeyStation FROM Stations WHERE StationFold = ?",
        [&](Statement& s) { s.bind(1, name).bind(2, folded); },
        [&](Statement& s) { s.bind(1, folded); },
        [&](int key) {
            return AuditChange{
                kAuditCreated,    kAuditStation, std::to_string(key), std::nullopt, {},
                std::string(name)};
        });
}

Result<EnsuredKey> ensurePlaceKey(Connection& db, int keyStation, std::string_view name) {
    if (Status s = checkName(name, kPlaceMaxChars, "точка отбора"); !s)
        return s;
    const std::string folded = text::foldCase(name);
    return ensureKey(
        db,
        "INSERT INTO Places (Place, Station, PlaceFold) VALUES (?, ?, ?) ON CONFLICT (Station, "
        "PlaceFold) DO NOTHING RETURNING KeyPlace",
        "SELECT KeyPlace FROM Places WHERE Station = ? AND PlaceFold = ?",
        [&](Statement& s) { s.bind(1, name).bind(2, keyStation).bind(3, folded); },
        [&](Statement& s) { s.bind(1, keyStation).bind(2, folded); },
        [&](int key) {
            return AuditChange{kAuditCreated, kAuditPlace, std::to_string(key),
                               std::nullopt,  {},          CPlaceSet::placeText(name, keyStation)};
        });
}

Result<EnsuredKey> ensureParametrKey(Connection& db, std::string_view name, std::string_view quant,
                                     double defValue) {
    if (Status s = checkName(name, kParametrMaxChars, "компонент"); !s)
        return s;
    if (charCount(quant) > kQuantMaxChars)
        return Status::failure(
            text::format("единица измерения длиннее %zu символов", kQuantMaxChars));
    const std::string folded = text::foldCase(name);
    return ensureKey(
        db,
        "INSERT INTO Parametres (Parametr, Quant, DefValue, ParametrFold, QuantFold) VALUES (?, "
        "?, ?, ?, ?) ON CONFLICT (ParametrFold) DO NOTHING RETURNING KeyParametr",
        "SELECT KeyParametr FROM Parametres WHERE ParametrFold = ?",
        [&](Statement& s) {
            s.bind(1, name)
                .bind(2, quant)
                .bind(3, defValue)
                .bind(4, folded)
                .bind(5, text::foldCase(quant));
        },
        [&](Statement& s) { s.bind(1, folded); },
        [&](int key) {
            return AuditChange{kAuditCreated,
                               kAuditParametr,
                               std::to_string(key),
                               std::nullopt,
                               {},
                               CParametrSet::describe(name, quant, defValue)};
        });
}

Result<int> addStation(Connection& db, std::string_view name) {
    Result<EnsuredKey> k = ensureStationKey(db, name);
    if (!k)
        return k.status();
    if (!k->added)
        return Status::failure("пункт отбора уже есть: " + std::string(name));
    return k->key;
}

Result<int> addPlace(Connection& db, int keyStation, std::string_view name) {
    Result<EnsuredKey> k = ensurePlaceKey(db, keyStation, name);
    if (!k)
        return k.status();
    if (!k->added)
        return Status::failure("точка отбора уже есть: " + std::string(name));
    return k->key;
}

Result<int> addParametr(Connection& db, std::string_view name, std::string_view quant,
                        double defValue) {
    Result<EnsuredKey> k = ensureParametrKey(db, name, quant, defValue);
    if (!k)
        return k.status();
    if (!k->added)
        return Status::failure("компонент уже есть: " + std::string(name));
    return k->key;
}

Status controlComponents(Connection& db, int keyPlace, const std::vector<int>& keyParametres) {
    return inTransaction(db, [&]() -> Status {
        Statement s = db.prepare(
            "INSERT INTO CritValues (Place, KeyParametr, CritValue) "
            "SELECT ?, KeyParametr, DefValue FROM Parametres WHERE KeyParametr = ? "
            "ON CONFLICT (Place, KeyParametr) DO NOTHING RETURNING CritValue");
        for (int key : keyParametres) {
            s.reset();
            s.bind(1, keyPlace).bind(2, key);
            if (!s.next()) {
                if (!s.ok())
                    return s.status();
                continue;  // already controlled, or no such component
            }
            const std::string value =
                s.isNull(0) ? std::string("(пусто)") : text::format("%.10g", s.real(0));
            if (Status st = s.run(); !st)
                return st;
            if (Status st = appendAudit(db, {kAuditCreated,
                                             kAuditCritValue,
                                             text::format("точка %d, компонент %d", keyPlace, key),
                                             std::nullopt,
                                             {},
                                             value});
                !st)
                return st;
        }
        return {};
    });
}

std::optional<double> parseTypedValue(std::string_view typed) {
    return text::parseDouble(typed, true);
}

CellShade shadeForCriticalValue(std::optional<double> value, std::optional<double> critical) {
    if (!value || !critical || std::fabs(*critical) <= 1e-50)
        return {};
    if (*value >= *critical)
        return {CellShade::Kind::Red, 100};
    const double percent = *value * 100.0 / *critical;
    if (!(percent > 0))
        return {CellShade::Kind::Cyan, 0};
    return {CellShade::Kind::Cyan, static_cast<int>(percent)};
}

namespace {

// The analysis as the fields would leave it, and as it is now.
Result<std::pair<AnalysisRow, AnalysisRow>> withFields(Connection& db, int keyAnalys,
                                                       const AnalysisFields& f) {
    auto found = CAnalysSet(db).find(keyAnalys);
    if (!found)
        return found.status();
    if (!*found)
        return Status::failure(text::format("анализ %d не найден", keyAnalys));
    AnalysisRow row = **found;
    const AnalysisRow before = row;
    row.station = orNoName(f.station);
    row.place = orNoName(f.place);
    row.date = f.date;
    row.method = f.method;
    row.sample = f.sample;
    row.operatorName = f.operatorName;
    return std::make_pair(row, before);
}

}  // namespace

Result<bool> analysisFieldsChange(Connection& db, int keyAnalys, const AnalysisFields& f) {
    auto rows = withFields(db, keyAnalys, f);
    if (!rows)
        return rows.status();
    return !(rows->first == rows->second);
}

Result<bool> applyAnalysisFields(Connection& db, int keyAnalys, const AnalysisFields& f) {
    auto rows = withFields(db, keyAnalys, f);
    if (!rows)
        return rows.status();
    if (rows->first == rows->second)
        return false;
    if (Status s = CAnalysSet(db).update(rows->first); !s)
        return s;
    return true;
}

Result<int> newEmptyAnalysis(Connection& db) {
    return CAnalysSet(db).add(AnalysisRow{});
}

Result<int> newAnalysisFrom(Connection& db, const AnalysisFields& criteria) {
    AnalysisRow row;
    row.station = criteria.station;
    row.place = criteria.place;
    row.method = criteria.method;
    row.operatorName = criteria.operatorName;
    return CAnalysSet(db).add(row);
}

bool isEmptyAnalysis(const AnalysisRow& row, std::size_t resultCount) {
    return missingName(row.station) && missingName(row.place) && row.operatorName.empty() &&
           row.method.empty() && row.sample.empty() && row.comment.empty() &&
           row.fileName.empty() && resultCount == 0;
}

Result<bool> closeAnalysis(Connection& db, int keyAnalys, bool createdEmpty) {
    if (!createdEmpty)
        return false;
    bool deleted = false;
    const Status s = inTransaction(db, [&]() -> Status {
        deleted = false;
        CAnalysSet set(db);
        auto found = set.find(keyAnalys);
        if (!found)
            return found.status();
        if (!*found)
            return {};
        CResultSet results(db);
        if (Status st = results.open(keyAnalys); !st)
            return st;
        if (!isEmptyAnalysis(**found, results.rows.size()))
            return {};
        if (Status st = set.remove(keyAnalys); !st)
            return st;
        deleted = true;
        return {};
    });
    if (!s)
        return s;
    return deleted;
}

DeleteOutcome deleteAnalyses(Connection& db, const std::vector<int>& keys) {
    DeleteOutcome out;
    CAnalysSet set(db);
    // From the bottom up, as the grid removes its rows.
    for (auto it = keys.rbegin(); it != keys.rend(); ++it) {
        auto found = set.find(*it);
        if (!found) {
            out.errors.push_back(found.message());
            continue;
        }
        if (!*found)
            continue;
        if (Status s = set.remove(*it); !s) {
            out.errors.push_back(s.message());
            continue;
        }
        if (!(*found)->fileName.empty())
            out.fileNames.push_back((*found)->fileName);
    }
    return out;
}

std::vector<std::string> deleteChromatogramFiles(const std::vector<std::string>& files) {
    std::vector<std::string> errors;
    for (const std::string& f : files) {
        std::error_code ec;
        if (!std::filesystem::remove(f, ec) || ec)
            errors.push_back(f + ": " + (ec ? ec.message() : std::string("файл не найден")));
    }
    return errors;
}

Result<bool> setTypedResult(Connection& db, int keyAnalys, std::string_view parametr,
                            std::string_view typed) {
    const std::optional<double> v = parseTypedValue(typed);
    if (!v)
        return false;
    const Status st = audited(db, [&]() -> Status {
        CResultSet set(db);
        if (Status o = set.open(keyAnalys); !o)
            return o;
        if (set.findName(parametr) == nullptr)
            return Status::failure("результат не найден: " + std::string(parametr));
        return set.put(keyAnalys, parametr, *v);
    });
    if (!st)
        return st;
    return true;
}

Status addEmptyResults(Connection& db, int keyAnalys, const std::vector<std::string>& names) {
    return inTransaction(db, [&]() -> Status {
        CResultSet set(db);
        for (const std::string& n : names) {
            if (Status s = set.add(keyAnalys, n, std::nullopt); !s)
                return s;
        }
        return {};
    });
}

Status removeResults(Connection& db, int keyAnalys, const std::vector<std::string>& names) {
    return inTransaction(db, [&]() -> Status {
        CResultSet set(db);
        for (auto it = names.rbegin(); it != names.rend(); ++it) {
            if (Status s = set.remove(keyAnalys, *it); !s)
                return s;
        }
        return {};
    });
}

std::string unknownStationQuestion(std::string_view station) {
    return "Пункт отбора " + std::string(station) + " отсутствует в базе данных. Добавить ?";
}

std::string unknownPlaceQuestion(std::string_view place, std::string_view station) {
    return "Точка отбора " + std::string(place) + " для пункта отбора " + std::string(station) +
           " отсутствует в базе данных. Добавить ?";
}

Result<PassportPlaceCheck> checkPassportPlace(Connection& db, std::string_view station,
                                              std::string_view place, const AskYesNoCancel& ask) {
    PassportPlaceCheck out;
    if (text::trim(station).empty())
        return out;
    auto key = stationKey(db, station);
    if (!key)
        return key.status();
    std::optional<int> keyStation = *key;
    if (!keyStation) {
        switch (ask(unknownStationQuestion(station))) {
            case Answer::Cancel:
                out.keepDialogOpen = true;
                return out;
            case Answer::No:
                return out;
            case Answer::Yes: {
                // Another workstation may have added it meanwhile: then it is taken.
                Result<EnsuredKey> added = ensureStationKey(db, station);
                if (!added)
                    return added.status();
                keyStation = added->key;
                out.stationAdded = added->added;
                break;
            }
        }
    }
    if (text::trim(place).empty())
        return out;
    auto pkey = placeKey(db, *keyStation, place);
    if (!pkey)
        return pkey.status();
    if (*pkey)
        return out;
    switch (ask(unknownPlaceQuestion(place, station))) {
        case Answer::Cancel:
            out.keepDialogOpen = true;
            return out;
        case Answer::No:
            return out;
        case Answer::Yes: {
            Result<EnsuredKey> added = ensurePlaceKey(db, *keyStation, place);
            if (!added)
                return added.status();
            out.placeAdded = added->added;
            return out;
        }
    }
    return out;
}

}  // namespace zelmora::db
