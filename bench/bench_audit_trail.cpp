// What the audit trail costs a save: a new analysis with 30 results saved
// as the program saves it (one transaction: the analysis, its results, the
// catalogue's components, and an entry of the hash chain for the analysis
// and each result), against the same rows written by the same statements
// without their trail entries. Both into a file of 2 000 analyses, flushed
// to the disk as every save is.

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

#include "app/text.h"
#include "database/analyses_database.h"
#include "database/audit_trail.h"
#include "database/db_time.h"
#include "database/results_saver.h"

namespace {

using namespace zelmora;

constexpr int kResults = 30;
constexpr std::time_t kStart = 1'600'000'000;

std::vector<db::ResultValue> resultRows(int i) {
    std::vector<db::ResultValue> rows;
    for (int k = 0; k < kResults; ++k)
        rows.push_back({"Компонент " + std::to_string(k), i * 1e-3 + k});
    return rows;
}

Passport passportOf(int i) {
    Passport p(kStart);
    p.place = "Пункт " + std::to_string(i % 5);
    p.point = "Точка " + std::to_string(i % 4);
    p.sample = "Проба " + std::to_string(i);
    p.operatorName = "Оператор";
    p.method = "Природный газ";
    p.samplingTime = kStart + i * 600;
    p.analysisTime = p.samplingTime + 300;
    return p;
}

bool noFileWrite(const std::filesystem::path&, const Passport&) {
    return true;
}

db::CAnalysesDatabase& database() {
    static std::unique_ptr<db::CAnalysesDatabase> instance = [] {
        const auto file = std::filesystem::temp_directory_path() / "zelmora-bench-audit.db";
        std::filesystem::remove(file);
        auto d = std::make_unique<db::CAnalysesDatabase>(file);
        if (!d->create())
            std::abort();
        for (int i = 0; i < 2000; ++i)
            if (!db::saveAnalysis(d->connection(), passportOf(i), resultRows(i), "x.stg", "x.stg",
                                  noFileWrite))
                std::abort();
        return d;
    }();
    return *instance;
}

void BM_SaveWithTrail(benchmark::State& state) {
    db::Connection& c = database().connection();
    int i = 10'000;
    for (auto _ : state) {
        auto saved = db::saveAnalysis(c, passportOf(i), resultRows(i), "/data/n.stg", "/data/n.stg",
                                      noFileWrite);
        if (!saved)
            state.SkipWithError(saved.message().c_str());
        ++i;
    }
}
BENCHMARK(BM_SaveWithTrail)->Iterations(300)->Unit(benchmark::kMillisecond);

// The statements of saveAnalysis for a new analysis, without the trail.
db::Status saveWithoutTrail(db::Connection& c, const Passport& p,
                            const std::vector<db::ResultValue>& rows) {
    return db::inTransaction(c, [&]() -> db::Status {
        db::Statement a = c.prepare(
            "INSERT INTO Analyses (Station, Place, Date, Operator, AnDate, FileName, Comment, "
            "Sample, Method, StationFold, PlaceFold, OperatorFold, SampleFold, MethodFold) "
            "VALUES (?, ?, ?, ?, ?, ?, '', ?, ?, ?, ?, ?, ?, ?) RETURNING KeyAnalys");
        a.bind(1, p.place).bind(2, p.point).bind(3, db::toDbTime(p.samplingTime));
        a.bind(4, p.operatorName).bind(5, db::toDbTime(p.analysisTime)).bind(6, "/data/n.stg");
        a.bind(7, p.sample).bind(8, p.method).bind(9, text::foldCase(p.place));
        a.bind(10, text::foldCase(p.point)).bind(11, text::foldCase(p.operatorName));
        a.bind(12, text::foldCase(p.sample)).bind(13, text::foldCase(p.method));
        if (!a.next())
            return a.status();
        const int key = a.integer(0);
        a.run();
        for (const db::ResultValue& r : rows) {
            db::Statement s = c.prepare(
                "INSERT INTO Results (Analys, Parametr, Value, ParametrFold) VALUES (?, ?, ?, ?) "
                "ON CONFLICT (Analys, ParametrFold) DO UPDATE SET Value = excluded.Value");
            if (db::Status st = s.bind(1, key)
                                    .bind(2, r.parametr)
                                    .bind(3, r.value)
                                    .bind(4, text::foldCase(r.parametr))
                                    .run();
                !st)
                return st;
        }
        for (const db::ResultValue& r : rows) {
            db::Statement s = c.prepare(
                "INSERT INTO Parametres (Parametr, Quant, DefValue, ParametrFold, QuantFold) "
                "VALUES (?, '', 0, ?, '') ON CONFLICT (ParametrFold) DO NOTHING RETURNING "
                "KeyParametr");
            s.bind(1, r.parametr).bind(2, text::foldCase(r.parametr));
            while (s.next()) {
            }
            if (!s.ok())
                return s.status();
        }
        return {};
    });
}

void BM_SaveWithoutTrail(benchmark::State& state) {
    db::Connection& c = database().connection();
    int i = 20'000;
    for (auto _ : state) {
        if (db::Status s = saveWithoutTrail(c, passportOf(i), resultRows(i)); !s)
            state.SkipWithError(s.message().c_str());
        ++i;
    }
}
BENCHMARK(BM_SaveWithoutTrail)->Iterations(300)->Unit(benchmark::kMillisecond);

}  // namespace
