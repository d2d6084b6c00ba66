// Moving a laboratory's data between a file and the server: every row and
// every stored query's answer arrives unchanged, in both directions.

#include "database/database_copy.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

#include "database/accounts.h"
#include "database/analyses_database.h"
#include "database/audit_trail.h"
#include "database/catalogue.h"
#include "database/recordsets.h"
#include "database/schema.h"
#include "database/signatures.h"
#include "tests/database/db_fixture.h"

namespace zelmora::db {
namespace {

// A value as both engines give it: numbers by their value, texts as they are.
std::string valueText(const Statement& s, int column) {
    switch (s.type(column)) {
        case ValueType::Null:
            return "NULL";
        case ValueType::Integer:
        case ValueType::Real: {
            char b[40];
            std::snprintf(b, sizeof b, "%.17g", s.real(column));
            return b;
        }
        default:
            return "'" + s.text(column) + "'";
    }
}

std::string rowsOf(Statement& s) {
    std::string out;
    while (s.next()) {
        for (int i = 0; i < s.columnCount(); ++i)
            out += (i > 0 ? "|" : "") + valueText(s, i);
        out += "\n";
    }
    EXPECT_TRUE(s.ok()) << s.status().message();
    return out;
}

// Every row of every table of a file, in key order; the stored queries by
// their names (the windows open them by name; their row ids say nothing).
std::string fileDump(Connection& c) {
    std::string out;
    for (const char* table :
         {"Stations", "Places", "Parametres", "CritValues", "Analyses", "Results", "StartTimes"}) {
        Statement s = c.prepare(std::string("SELECT rowid, * FROM ") + table + " ORDER BY rowid");
        out += std::string("== ") + table + "\n" + rowsOf(s);
    }
    Statement q = c.prepare("SELECT Name, Sql FROM StoredQueries ORDER BY Name");
    return out + "== StoredQueries\n" + rowsOf(q);
}

// The answers of every stored query for every point, station and analysis
// of the database (and for a key that is nowhere).
std::string queryAnswers(Connection& c) {
    std::vector<long long> places{-1}, stations{-1}, analyses{-1};
    std::vector<std::pair<std::string, std::string>> names{{"нет", "нет"}};
    Statement p = c.prepare(
        "SELECT Places.KeyPlace, Places.Station, Places.PlaceFold, Stations.StationFold FROM "
        "Places JOIN Stations ON Stations.KeyStation = Places.Station ORDER BY Places.KeyPlace");
    while (p.next()) {
        places.push_back(p.int64(0));
        stations.push_back(p.int64(1));
        names.emplace_back(p.text(2), p.text(3));
    }
    Statement a = c.prepare("SELECT KeyAnalys FROM Analyses ORDER BY KeyAnalys");
    while (a.next())
        analyses.push_back(a.int64(0));
    std::string out;
    for (const StoredQuery& q : storedQueries()) {
        Result<std::string> sql = storedQuerySql(c, q.name);
        EXPECT_TRUE(sql) << sql.message();
        if (!sql)
            continue;
        Statement s = c.prepare(*sql);
        EXPECT_TRUE(s.valid()) << q.name << ": " << s.status().message();
        const bool byName = std::string_view(q.name) == kCritValuesQuery1;
        const std::size_t n = byName ? names.size() : std::max(places.size(), analyses.size());
        for (std::size_t i = 0; i < n; ++i) {
            s.reset();
            if (byName) {
                // The laboratory's own text of this query may name fewer parameters.
                if (s.hasParameter(":QueryPlace"))
                    s.bind(":QueryPlace", names[i].first);
                if (s.hasParameter(":QueryStation"))
                    s.bind(":QueryStation", names[i].second);
            } else {
                if (s.hasParameter(":QueryPlace"))
                    s.bind(":QueryPlace", places[i % places.size()]);
                if (s.hasParameter(":QueryStation"))
                    s.bind(":QueryStation", stations[i % stations.size()]);
                if (s.hasParameter(":QueryAnalys"))
                    s.bind(":QueryAnalys", analyses[i % analyses.size()]);
            }
            out += std::string("== ") + q.name + " " + std::to_string(i) + "\n" + rowsOf(s);
        }
    }
    return out;
}

long long count(Connection& c, const char* table) {
    return c.scalar(std::string("SELECT count(*) FROM ") + table).value();
}

class DatabaseCopyTest : public test::EngineTest {};

// The laboratory's old file (the first schema, brought up to date) goes to
// the server and back into a new file: nothing is lost or changed on the
// way, keys included, and the server answers every stored query as the
// file does.
TEST_P(DatabaseCopyTest, RoundTripThroughTheServerKeepsEveryRowAndAnswer) {
    if (engine() == Engine::SQLite)
        GTEST_SKIP() << "the round trip goes through the server";
    test::TempDir dir;
    const std::filesystem::path original = dir / "lab.db";
    std::filesystem::copy_file(std::filesystem::path(ZELMORA_TEST_DATA) / "zelmora-v1.db",
                               original);
    CAnalysesDatabase source(original);
    ASSERT_TRUE(source.open());
    Connection& src = source.connection();
    // Some of what the first file lacks: start times, a deleted analysis
    // (its key must not come back), a value that is no whole number.
    ASSERT_TRUE(
        src.exec("INSERT INTO StartTimes (StartTime, Workstation) VALUES (1700000000, "
                 "'ws1'), (1700000001, 'ws2')"));
    ASSERT_GT(count(src, "Analyses"), 1);
    ASSERT_TRUE(
        src.exec("DELETE FROM Analyses WHERE KeyAnalys = (SELECT max(KeyAnalys) FROM "
                 "Analyses)"));
    const long long highKey = src.scalar(
                                     "SELECT seq FROM sqlite_sequence WHERE name = "
                                     "'Analyses'")
                                  .value();
    ASSERT_TRUE(
        src.exec("UPDATE Results SET Value = 0.1 + 0.2 WHERE rowid = (SELECT min(rowid) "
                 "FROM Results)"));

    test::ServerSchema schema;
    Location server;
    server.engine = Engine::PostgreSQL;
    server.server = schema.location();
    CAnalysesDatabase onServer(server);
    ASSERT_TRUE(onServer.create());
    std::vector<std::string> progress;
    CopyOptions options;
    options.progress = [&](const std::string& table, long long done, long long total) {
        progress.push_back(table + " " + std::to_string(done) + "/" + std::to_string(total));
    };
    Result<CopyReport> up = copyDatabase(src, onServer.connection(), options);
    ASSERT_TRUE(up) << up.message();
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(up->renumberedAnalyses, 0);
    for (const auto& t : up->tables)
        EXPECT_EQ(t.copied, t.source) << t.name;
    EXPECT_EQ(queryAnswers(onServer.connection()), queryAnswers(src));

    CAnalysesDatabase back(dir / "back.db");
    ASSERT_TRUE(back.create());
    Result<CopyReport> down = copyDatabase(onServer.connection(), back.connection(), {});
    ASSERT_TRUE(down) << down.message();
    EXPECT_EQ(fileDump(back.connection()), fileDump(src));
    EXPECT_EQ(queryAnswers(back.connection()), queryAnswers(src));
    // No key handed out by the original is handed out again, on either.
    AnalysisRow row;
    row.station = "ГРС";
    row.place = "Выход";
    EXPECT_GT(CAnalysSet(onServer.connection()).add(row).value(), highKey);
    EXPECT_GT(CAnalysSet(back.connection()).add(row).value(), highKey);

    // A target that holds analyses is refused and left as it was, unless
    // merging is asked: then nothing already there is copied again.
    const std::string before = fileDump(back.connection());
    Result<CopyReport> refused = copyDatabase(onServer.connection(), back.connection(), {});
    ASSERT_FALSE(refused);
    EXPECT_NE(refused.message().find("--merge"), std::string::npos) << refused.message();
    EXPECT_EQ(fileDump(back.connection()), before);
    CopyOptions merge;
    merge.merge = true;
    Result<CopyReport> merged = copyDatabase(src, back.connection(), merge);
    ASSERT_TRUE(merged) << merged.message();
    EXPECT_EQ(count(back.connection(), "Analyses"), count(src, "Analyses") + 1);
    EXPECT_EQ(count(back.connection(), "Results"), count(src, "Results"));
    EXPECT_EQ(count(back.connection(), "Stations"), count(src, "Stations"));
    EXPECT_EQ(count(back.connection(), "CritValues"), count(src, "CritValues"));
}

// Merging a workstation's file into a database that already took part of
// it: every analysis arrives once. Analyses typed in by hand have no times,
// so they are known by all their texts; two alike in the file and one at the
// target make two at the target, not one and not three.
TEST_P(DatabaseCopyTest, MergeCopiesEveryAnalysisOnce) {
    test::DbFixture target(engine());
    test::TempDir dir;
    CAnalysesDatabase file(dir / "ws.db");
    ASSERT_TRUE(file.create());
    Connection& src = file.connection();
    AnalysisRow recorded;
    recorded.station = "ГРС-1";
    recorded.place = "Выход";
    recorded.date = test::localTime(2025, 5, 6, 9, 0, 0);
    recorded.anDate = test::localTime(2025, 5, 6, 9, 30, 0);
    recorded.fileName = "/data/a.stg";
    recorded.sample = "Газ";
    AnalysisRow typed;
    typed.station = "ГРС-1";
    typed.place = "Вход";
    typed.operatorName = "Иванов";
    typed.comment = "по журналу";
    AnalysisRow otherTyped = typed;
    otherTyped.comment = "повтор";
    auto add = [&](Connection& c, const AnalysisRow& row, double methane) {
        Result<int> key = CAnalysSet(c).add(row);
        ASSERT_TRUE(key) << key.message();
        ASSERT_TRUE(CResultSet(c).add(*key, "Метан", methane));
    };
    add(src, recorded, 90.1);
    add(src, typed, 91.2);
    // The target got the file once, with the analyses so far.
    CopyOptions merge;
    merge.merge = true;
    ASSERT_TRUE(copyDatabase(src, target.db(), merge));
    EXPECT_EQ(target.count("SELECT count(*) FROM Analyses"), 2);
    // Afterwards the file got the same hand-typed analysis again, and another.
    add(src, typed, 91.3);
    add(src, otherTyped, 91.4);
    Result<CopyReport> merged = copyDatabase(src, target.db(), merge);
    ASSERT_TRUE(merged) << merged.message();
    EXPECT_EQ(target.count("SELECT count(*) FROM Analyses"), 4);
    EXPECT_EQ(target.count("SELECT count(*) FROM Results"), 4);
    EXPECT_EQ(target.count("SELECT count(*) FROM Analyses WHERE Comment = 'по журналу'"), 2);
    EXPECT_EQ(target.count("SELECT count(*) FROM Results WHERE Value > 91.25 AND Value < 91.35"),
              1);
    // A third merge finds everything there.
    Result<CopyReport> again = copyDatabase(src, target.db(), merge);
    ASSERT_TRUE(again) << again.message();
    EXPECT_EQ(target.count("SELECT count(*) FROM Analyses"), 4);
    EXPECT_EQ(target.count("SELECT count(*) FROM Results"), 4);
}

// A workstation's catalogue merged into the laboratory's: a station, point
// or component the target knows by name (whatever its case) is the same
// row there; a new one keeps its key where the target has it free and
// takes another where the key is already someone else's; the points and
// critical values follow their stations and components to their new keys.
TEST_P(DatabaseCopyTest, MergedCatalogueMeetsItsNamesAndRenumbersTakenKeys) {
    test::DbFixture target(engine());
    test::TempDir dir;
    CAnalysesDatabase file(dir / "ws.db");
    ASSERT_TRUE(file.create());
    Connection& src = file.connection();
    // Keys 1 and 2 of each table are the target's other rows.
    const int south = addStation(src, "Юг").value();
    const int grs = addStation(src, "грс-1").value();
    const int southInlet = addPlace(src, south, "Вход").value();
    const int grsExit = addPlace(src, grs, "ВЫХОД").value();
    ASSERT_TRUE(addPlace(src, grs, "Отвод"));
    const int propane = addParametr(src, "Пропан", "%", 1).value();
    const int methane = addParametr(src, "МЕТАН", "%", 90).value();
    ASSERT_EQ(south, target.grs);
    ASSERT_EQ(propane, target.methane);
    ASSERT_TRUE(controlComponents(src, grsExit, {propane, methane}));
    ASSERT_TRUE(controlComponents(src, southInlet, {propane}));

    CopyOptions merge;
    merge.merge = true;
    Result<CopyReport> copied = copyDatabase(src, target.db(), merge);
    ASSERT_TRUE(copied) << copied.message();
    std::map<std::string, std::pair<long long, long long>> report;
    for (const CopyReport::Table& t : copied->tables)
        report[t.name] = {t.copied, t.matched};
    EXPECT_EQ(report["Stations"], std::make_pair(1LL, 1LL));
    EXPECT_EQ(report["Places"], std::make_pair(2LL, 1LL));
    EXPECT_EQ(report["Parametres"], std::make_pair(1LL, 1LL));
    EXPECT_EQ(report["CritValues"], std::make_pair(2LL, 1LL));

    EXPECT_EQ(target.count("SELECT count(*) FROM Stations"), 3);
    EXPECT_EQ(target.count("SELECT count(*) FROM Parametres"), 4);
    const long long southKey = target.count("SELECT KeyStation FROM Stations WHERE Station = 'Юг'");
    EXPECT_NE(southKey, target.grs);
    EXPECT_NE(southKey, target.obrien);
    EXPECT_NE(target.count("SELECT KeyParametr FROM Parametres WHERE Parametr = 'Пропан'"),
              target.methane);
    // The new point of the known station is under the target's station; the
    // inlet of the new station under the new one, beside the known station's.
    EXPECT_EQ(target.count("SELECT Station FROM Places WHERE Place = 'Отвод'"), target.grs);
    EXPECT_EQ(target.count("SELECT count(*) FROM Places WHERE PlaceFold = 'вход'"), 2);
    EXPECT_EQ(target.count(("SELECT count(*) FROM Places WHERE Place = 'Вход' AND Station = " +
                            std::to_string(southKey))
                               .c_str()),
              1);
    // Critical values: the exit already watched methane (kept once) and now
    // propane too; the new inlet watches propane.
    auto watched = [&](const char* place, long long station, const char* parametr) {
        return target.count(
            ("SELECT count(*) FROM CritValues JOIN Places ON Places.KeyPlace = CritValues.Place "
             "JOIN Parametres ON Parametres.KeyParametr = CritValues.KeyParametr WHERE "
             "Places.PlaceFold = '" +
             std::string(place) + "' AND Places.Station = " + std::to_string(station) +
             " AND Parametres.ParametrFold = '" + parametr + "'")
                .c_str());
    };
    EXPECT_EQ(watched("выход", target.grs, "метан"), 1);
    EXPECT_EQ(watched("выход", target.grs, "пропан"), 1);
    EXPECT_EQ(watched("вход", southKey, "пропан"), 1);
    EXPECT_EQ(target.count("SELECT count(*) FROM CritValues"), 4);
}

// The people and their trail go along: the chain verifies at the target
// with the source's own numbers and hashes, the accounts log in with their
// passwords, a signature still holds, and the copy is an entry of its own.
// A target with a trail of its own gets the source's entries after its own,
// and its chain holds too.
TEST_P(DatabaseCopyTest, TheTrailAndTheAccountsGoAlongAndTheChainHoldsAtTheTarget) {
    test::DbFixture source(engine());
    Connection& src = source.db();
    ASSERT_TRUE(addAccount(src, "admin", "", 5, "админ-пароль-1"));
    ASSERT_TRUE(addAccount(src, "ivanova", "Иванова А. П.", 3, "ivanova-pass-1"));
    ASSERT_TRUE(writeLabPolicy(src, {true, false}));
    AnalysisRow row;
    row.station = "ГРС-1";
    row.place = "Выход";
    row.date = test::localTime(2026, 3, 4, 9, 0, 0);
    const int key = CAnalysSet(src).add(row).value();
    ASSERT_TRUE(CResultSet(src).put(key, "Метан", 91.25));
    ASSERT_TRUE(
        signAnalysis(src, key, {"ivanova", "ivanova-pass-1", kMeaningApproved, 1'800'000'000, {}}));
    const AuditCheck sourceChain = verifyAudit(src).value();
    ASSERT_TRUE(sourceChain.ok());

    test::TempDir dir;
    CAnalysesDatabase file(dir / "archive.db");
    ASSERT_TRUE(file.create());
    Connection& dst = file.connection();
    Result<CopyReport> copied = copyDatabase(src, dst, {});
    ASSERT_TRUE(copied) << copied.message();
    EXPECT_TRUE(copied->trailKeptAsIs);
    const AuditCheck chain = verifyAudit(dst).value();
    EXPECT_TRUE(chain.ok()) << chain.problem;
    EXPECT_EQ(chain.entries, sourceChain.entries + 1);
    // The source's newest entry is there with its number and hash.
    std::vector<AuditEntry> entries = readAudit(dst, {}).value();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(sourceChain.entries + 1));
    EXPECT_EQ(entries[sourceChain.headKey - 1].hash, sourceChain.headHash);
    const AuditEntry& copyEntry = entries.back();
    EXPECT_EQ(copyEntry.change.object, kAuditDatabase);
    EXPECT_NE(copyEntry.change.newValue.find(sourceChain.headHash), std::string::npos)
        << copyEntry.change.newValue;
    EXPECT_TRUE(logIn(dst, "ivanova", "ivanova-pass-1", 1'800'000'100));
    EXPECT_FALSE(logIn(dst, "ivanova", "не тот", 1'800'000'100));
    EXPECT_TRUE(readLabPolicy(dst).value().loginByName);
    std::vector<Signature> sigs = analysisSignatures(dst, key).value();
    ASSERT_EQ(sigs.size(), 1u);
    EXPECT_TRUE(sigs[0].valid) << sigs[0].problem;

    // A target with people and a trail of its own.
    test::DbFixture other;
    ASSERT_TRUE(addAccount(other.db(), "ivanova", "", 5, "своя-ivanova-1"));
    const long long ownEntries = verifyAudit(other.db()).value().entries;
    CopyOptions merge;
    merge.merge = true;
    Result<CopyReport> merged = copyDatabase(src, other.db(), merge);
    ASSERT_TRUE(merged) << merged.message();
    EXPECT_FALSE(merged->trailKeptAsIs);
    const AuditCheck mergedChain = verifyAudit(other.db()).value();
    EXPECT_TRUE(mergedChain.ok()) << mergedChain.problem;
    EXPECT_EQ(mergedChain.entries, ownEntries + sourceChain.entries + 1);
    // The account the target had keeps its password; the other one came.
    EXPECT_TRUE(logIn(other.db(), "ivanova", "своя-ivanova-1", 1'800'000'100));
    EXPECT_TRUE(logIn(other.db(), "admin", "админ-пароль-1", 1'800'000'100));
    for (const CopyReport::Table& t : merged->tables)
        if (t.name == "Accounts") {
            EXPECT_EQ(t.copied, 1);
            EXPECT_EQ(t.matched, 1);
        }
}

ZELMORA_ON_BOTH_ENGINES(DatabaseCopyTest);

}  // namespace
}  // namespace zelmora::db
