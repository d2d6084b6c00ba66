// The analyses database on both engines over the same data: a SQLite file
// and a PostgreSQL server (the test server of scripts/pg_test_server.sh,
// reached through ZELMORA_TEST_PG over its Unix socket), each holding
// ZELMORA_BENCH_ANALYSES analyses (default 1 000 000) of 10 components, one
// analysis every 5 minutes over ten years at 20 sampling points (5 stations
// with 4 points). The file is filled directly; the server gets the same rows
// through `db copy` (copyDatabase), whose time is printed.
//
// Measured on each engine (argument 0 = SQLite, 1 = PostgreSQL): saving one
// analysis with 30 results (one transaction, durable commit), the search of
// one week at every point, the search of one point over the ten years (the
// first 1000), and the component report of one point over the ten years
// (statement to finished rich text).
//
//   bash scripts/pg_test_server.sh run build/release/bench/bench_db_engines

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include <unistd.h>

#include "app/text.h"
#include "database/analyses_database.h"
#include "database/analysis_search.h"
#include "database/database_copy.h"
#include "database/db_time.h"
#include "database/results_saver.h"
#include "database/schema.h"
#include "reports/db_report.h"

namespace {

using namespace zelmora;

constexpr int kComponents = 10;
constexpr int kSavedResults = 30;
constexpr std::time_t kStart = 1'500'000'000;  // July 2017
constexpr std::time_t kPeriod = 10LL * 365 * 86400;

int analysesWanted() {
    const char* v = std::getenv("ZELMORA_BENCH_ANALYSES");
    const int n = v != nullptr ? std::atoi(v) : 0;
    return n > 0 ? n : 1'000'000;
}
const int kAnalyses = analysesWanted();
const std::time_t kStep = std::max<std::time_t>(1, kPeriod / kAnalyses);

std::string station(int i) {
    return "Пункт " + std::to_string(i % 5);
}
std::string point(int i) {
    return "Точка " + std::to_string((i / 5) % 4);
}

double seconds(std::chrono::steady_clock::time_point since) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

[[noreturn]] void die(const std::string& what) {
    std::fprintf(stderr, "bench_db_engines: %s\n", what.c_str());
    std::exit(1);
}

// The file, filled once.
struct FileDatabase {
    std::filesystem::path file = std::filesystem::temp_directory_path() /
                                 ("zelmora-bench-engines-" + std::to_string(::getpid()) + ".db");
    std::unique_ptr<db::CAnalysesDatabase> database;

    FileDatabase() {
        std::filesystem::remove(file);
        database = std::make_unique<db::CAnalysesDatabase>(file);
        if (!database->create())
            die("no file " + file.string());
        db::Connection& c = database->connection();
        const auto t0 = std::chrono::steady_clock::now();
        db::Transaction tx(c);
        db::Statement a = c.prepare(
            "INSERT INTO Analyses (KeyAnalys, Station, Place, Date, Operator, AnDate, FileName, "
            "Sample, Method, StationFold, PlaceFold, OperatorFold, SampleFold, MethodFold) "
            "VALUES (?, ?, ?, ?, 'Оператор', ?, ?, ?, 'Газ', ?, ?, 'оператор', ?, 'газ')");
        db::Statement r = c.prepare(
            "INSERT INTO Results (Analys, Parametr, Value, ParametrFold) VALUES (?, ?, ?, ?)");
        std::vector<std::string> names, folded;
        for (int k = 0; k < kComponents; ++k) {
            names.push_back("Компонент " + std::to_string(k));
            folded.push_back(text::foldCase(names.back()));
        }
        for (int i = 0; i < kAnalyses; ++i) {
            const std::string s = station(i), p = point(i), sample = "Проба " + std::to_string(i);
            const std::string when = db::toDbTime(kStart + i * kStep);
            a.reset();
            a.bind(1, i + 1).bind(2, s).bind(3, p).bind(4, when).bind(5, when);
            a.bind(6, "/data/chrom/" + std::to_string(i) + ".stg").bind(7, sample);
            a.bind(8, text::foldCase(s))
                .bind(9, text::foldCase(p))
                .bind(10, text::foldCase(sample));
            if (!a.run())
                die(a.status().message());
            for (int k = 0; k < kComponents; ++k) {
                r.reset();
                r.bind(1, i + 1).bind(2, names[k]).bind(3, i * 1e-3 + k).bind(4, folded[k]);
                if (!r.run())
                    die(r.status().message());
            }
        }
        if (!tx.commit())
            die("commit");
        (void)c.exec("ANALYZE");
        std::fprintf(stderr, "SQLite: %d analyses, %d results made in %.1f s\n", kAnalyses,
                     kAnalyses * kComponents, seconds(t0));
    }
    ~FileDatabase() {
        database.reset();
        std::error_code ec;
        std::filesystem::remove(file, ec);
    }
};

FileDatabase& fileDatabase() {
    static FileDatabase instance;
    return instance;
}

// The server's copy, in a schema of its own on the test server, dropped at the end.
struct ServerDatabase {
    std::string login;
    std::string schema = "zbench_" + std::to_string(::getpid());
    std::unique_ptr<db::CAnalysesDatabase> database;

    explicit ServerDatabase(std::string server) : login(std::move(server)) {
        admin("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema);
        db::Location l;
        l.engine = db::Engine::PostgreSQL;
        l.server = login + " options='-c search_path=" + schema + "'";
        database = std::make_unique<db::CAnalysesDatabase>(l);
        if (!database->create())
            die("no server database");
        const auto t0 = std::chrono::steady_clock::now();
        db::Result<db::CopyReport> copied =
            db::copyDatabase(fileDatabase().database->connection(), database->connection(), {});
        if (!copied)
            die(copied.message());
        (void)database->connection().exec("ANALYZE");
        std::fprintf(stderr, "PostgreSQL: db copy of the file took %.1f s\n", seconds(t0));
    }
    ~ServerDatabase() {
        database.reset();
        admin("DROP SCHEMA IF EXISTS " + schema + " CASCADE");
    }
    void admin(const std::string& sql) const {
        db::Result<db::Connection> c =
            db::Connection::connect({login, {}}, db::Connection::Mode::ReadWrite);
        if (!c)
            die(c.message());
        if (db::Status s = c->exec(sql); !s)
            die(s.message());
    }
};

// The database of the benchmark's engine; nullptr (and the benchmark
// skipped) without a test server.
db::CAnalysesDatabase* databaseFor(benchmark::State& state) {
    if (state.range(0) == 0) {
        state.SetLabel("SQLite");
        return fileDatabase().database.get();
    }
    state.SetLabel("PostgreSQL");
    static const char* server = std::getenv("ZELMORA_TEST_PG");
    if (server == nullptr || *server == '\0') {
        state.SkipWithError("no ZELMORA_TEST_PG: run through scripts/pg_test_server.sh run");
        return nullptr;
    }
    static ServerDatabase instance(server);
    return instance.database.get();
}

void BM_SaveAnalysisWith30Results(benchmark::State& state) {
    db::CAnalysesDatabase* d = databaseFor(state);
    if (d == nullptr)
        return;
    std::vector<db::ResultValue> rows;
    for (int k = 0; k < kSavedResults; ++k)
        rows.push_back({"Компонент " + std::to_string(k), 1.0 + k});
    // Analyses of their own on each engine (the server's copy is made after
    // the file's saves), so that every save makes a new one.
    int i = static_cast<int>(state.range(0)) * 100'000;
    for (auto _ : state) {
        Passport p(kStart);
        p.place = station(i);
        p.point = point(i);
        p.sample = "Новая проба " + std::to_string(i);
        p.operatorName = "Оператор";
        p.method = "Газ";
        p.samplingTime = kStart + kPeriod + i * 60;
        p.analysisTime = p.samplingTime + 300;
        const std::string file = "/data/chrom/new-" + std::to_string(i) + ".stg";
        auto saved = db::saveAnalysis(d->connection(), p, rows, file, file,
                                      [](const std::filesystem::path&, const Passport&) {
                                          return true;  // the file's rewrite is not measured
                                      });
        if (!saved)
            state.SkipWithError(saved.message().c_str());
        ++i;
    }
}
BENCHMARK(BM_SaveAnalysisWith30Results)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(300)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

void find(benchmark::State& state, const db::AnalysisSearch& s) {
    db::CAnalysesDatabase* d = databaseFor(state);
    if (d == nullptr)
        return;
    std::size_t rows = 0;
    for (auto _ : state) {
        auto r = db::findAnalyses(d->connection(), s);
        if (!r) {
            state.SkipWithError(r.message().c_str());
            return;
        }
        rows = r->rows.size();
    }
    state.counters["rows"] = static_cast<double>(rows);
}

// A week of every point, newest first.
void BM_FindWeekAllPoints(benchmark::State& state) {
    db::AnalysisSearch s;
    s.from = db::dayOf(kStart + 1000 * 86400);
    s.to = db::dayOf(kStart + 1006 * 86400);
    find(state, s);
}
BENCHMARK(BM_FindWeekAllPoints)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// One point over the ten years, newest first: the first 1000.
void BM_FindPointTenYears(benchmark::State& state) {
    db::AnalysisSearch s;
    s.from = db::dayOf(kStart);
    s.to = db::dayOf(kStart + kPeriod);
    s.station = "Пункт 2";
    s.place = "Точка 1";
    find(state, s);
}
BENCHMARK(BM_FindPointTenYears)->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The component report of one point over the ten years (the other 19 points
// unselected in the dialog), from the statement to the finished rich text.
void BM_ComponentReportTenYears(benchmark::State& state) {
    db::CAnalysesDatabase* d = databaseFor(state);
    if (d == nullptr)
        return;
    const DbReportDefinition def =
        DbReportDefinition::parse(defaultDbReportDefinition(DbReportKind::Parametr)).value();
    DbReportSelection sel;
    sel.from = db::dayOf(kStart);
    sel.to = db::dayOf(kStart + kPeriod);
    sel.parametr = "Компонент 7";
    for (int s = 0; s < 5; ++s)
        for (int p = 0; p < 4; ++p)
            if (s != 2 || p != 1)
                sel.excludedPoints.emplace_back("Пункт " + std::to_string(s),
                                                "Точка " + std::to_string(p));
    std::size_t rows = 0;
    for (auto _ : state) {
        const Result<DbReport> r = runDbReport(d->connection(), def, sel);
        if (!r) {
            state.SkipWithError(r.message().c_str());
            return;
        }
        rows = r->rowCount;
        const rtf::RtfDocument doc = dbReportToRtf(*r);
        benchmark::DoNotOptimize(doc.elements.size());
    }
    state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ComponentReportTenYears)
    ->Arg(0)
    ->Arg(1)
    ->Iterations(3)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace
