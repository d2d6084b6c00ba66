// The analyses database damaged the ways disks and crashes damage it: a file
// cut short, a damaged header, a lost page of results. The repair salvages
// what can still be read into a new file, keeps the original, names what was
// lost, and leaves nothing of its own work lying about.

#include <gtest/gtest.h>

#include <fstream>

#include "database/analyses_database.h"
#include "database/recordsets.h"
#include "database/schema.h"
#include "tests/database/db_fixture.h"

namespace zelmora::db {
namespace {

using test::DbFixture;

constexpr int kAnalyses = 400;
constexpr int kResultsEach = 5;

void addAnalyses(DbFixture& f) {
    Transaction t(f.db());
    const char* components[kResultsEach] = {"Метан", "Этан", "Пропан", "Бутан", "Азот"};
    for (int i = 0; i < kAnalyses; ++i) {
        AnalysisRow r;
        r.station = "ГРС-1";
        r.place = "Выход";
        r.date = test::localTime(2024, 1, 1) + i * 3600;
        r.sample = "Проба " + std::to_string(i) + std::string(60, '.');
        const int key = CAnalysSet(f.db()).add(r).value();
        for (int c = 0; c < kResultsEach; ++c)
            ASSERT_TRUE(CResultSet(f.db()).add(key, components[c], 90.0 + i + c));
    }
    ASSERT_TRUE(t.commit());
}

long long count(Connection& c, const char* sql) {
    return c.scalar(sql).value();
}

// No file of the repair's own work is left in the folder: no salvage file,
// no journal of it, no copy for reading.
void expectNoLeftovers(const std::filesystem::path& folder) {
    for (const auto& e : std::filesystem::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        EXPECT_EQ(name.find(".repair"), std::string::npos) << name;
        EXPECT_EQ(name.find("zelmora-tmp"), std::string::npos) << name;
    }
}

TEST(DatabaseRepair, AFileCutShortIsSalvagedUpToWhereItEnds) {
    DbFixture f;
    addAnalyses(f);
    f.database.close();
    const auto size = std::filesystem::file_size(f.file);
    std::filesystem::resize_file(f.file, size - size / 20);
    const std::string cut = test::readFile(f.file);

    CAnalysesDatabase damaged(f.file);
    const Status opened = damaged.open();
    ASSERT_FALSE(opened);
    // The operator is told in Russian what to do.
    EXPECT_NE(opened.message().find("zelmora-cli db check --repair"), std::string::npos)
        << opened.message();
    Result<RepairReport> r = damaged.repair();
    ASSERT_TRUE(r) << r.message();
    EXPECT_TRUE(r->wasDamaged);
    ASSERT_TRUE(damaged.isOpen());
    Connection& c = damaged.connection();
    EXPECT_TRUE(integrityCheck(c));
    const long long kept = count(c, "SELECT count(*) FROM Analyses WHERE Station = 'ГРС-1'");
    EXPECT_GT(kept, kAnalyses * 8 / 10);
    EXPECT_LE(kept, kAnalyses);
    // The original is kept as it was.
    ASSERT_TRUE(std::filesystem::exists(r->damagedCopy));
    EXPECT_TRUE(test::readFile(r->damagedCopy) == cut);
    expectNoLeftovers(f.dir.path());
    EXPECT_NE(r->summary().find("Повреждённый файл сохранён как"), std::string::npos);
}

TEST(DatabaseRepair, ADamagedHeaderIsMadeAnewAndEveryRowKept) {
    DbFixture f;
    addAnalyses(f);
    f.database.close();
    {
        std::fstream io(f.file, std::ios::in | std::ios::out | std::ios::binary);
        const std::string junk(100, '\x5A');
        io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    CAnalysesDatabase damaged(f.file);
    ASSERT_FALSE(damaged.open());
    Result<RepairReport> r = damaged.repair();
    ASSERT_TRUE(r) << r.message();
    EXPECT_TRUE(r->wasDamaged);
    EXPECT_TRUE(r->salvage.headerRebuilt);
    Connection& c = damaged.connection();
    EXPECT_EQ(count(c, "SELECT count(*) FROM Analyses"), kAnalyses);
    EXPECT_EQ(count(c, "SELECT count(*) FROM Results"), kAnalyses * kResultsEach);
    EXPECT_EQ(count(c, "SELECT count(*) FROM Stations"), 2);
    expectNoLeftovers(f.dir.path());
}

TEST(DatabaseRepair, TheAnalysesThatLostResultsAreNamed) {
    DbFixture f;
    addAnalyses(f);
    const long long pageSize = f.count("PRAGMA page_size");
    std::vector<long long> leaves;
    {
        Statement s = f.db().prepare(
            "SELECT pageno FROM dbstat WHERE name = 'Results' AND pagetype = 'leaf' "
            "ORDER BY pageno");
        while (s.next())
            leaves.push_back(s.int64(0));
    }
    ASSERT_GT(leaves.size(), 4u);
    f.database.close();
    {
        std::fstream io(f.file, std::ios::in | std::ios::out | std::ios::binary);
        io.seekp((leaves[leaves.size() / 2] - 1) * pageSize);
        const std::string junk(static_cast<std::size_t>(pageSize), '\xA5');
        io.write(junk.data(), static_cast<std::streamsize>(junk.size()));
    }
    CAnalysesDatabase damaged(f.file);
    Result<RepairReport> r = damaged.repair();
    ASSERT_TRUE(r) << r.message();
    Connection& c = damaged.connection();
    const long long lost = kAnalyses * kResultsEach - count(c, "SELECT count(*) FROM Results");
    ASSERT_GT(lost, 0);
    // Every analysis with fewer results than it had is named, with how many
    // it lost; none that lost nothing.
    ASSERT_FALSE(r->salvage.lostResults.empty());
    long long named = 0;
    for (const auto& l : r->salvage.lostResults) {
        Statement s = c.prepare("SELECT count(*) FROM Results WHERE Analys = ?");
        s.bind(1, l.key);
        ASSERT_TRUE(s.next());
        EXPECT_EQ(s.int64(0), l.kept);
        EXPECT_EQ(l.kept + l.lost, kResultsEach) << "analysis " << l.key;
        named += l.lost;
    }
    EXPECT_EQ(named, lost);
    const std::string summary = r->summary();
    EXPECT_NE(summary.find("Анализы, потерявшие результаты"), std::string::npos) << summary;
    EXPECT_NE(summary.find("анализ " + std::to_string(r->salvage.lostResults[0].key) + " "),
              std::string::npos)
        << summary;
    expectNoLeftovers(f.dir.path());
}

TEST(DatabaseRepair, EngineFailuresAreToldInRussianWithTheNextStep) {
    DbFixture f;
    // Another program holds the write lock.
    Connection other = Connection::open(f.file, Connection::Mode::ReadWrite).value();
    ASSERT_TRUE(other.exec("BEGIN EXCLUSIVE"));
    const Status busy = f.db().exec(
        "PRAGMA busy_timeout = 10; INSERT INTO Stations "
        "(Station, StationFold) VALUES ('x', 'x')");
    ASSERT_FALSE(busy);
    EXPECT_NE(busy.message().find("занята другой программой"), std::string::npos) << busy.message();
    ASSERT_TRUE(other.exec("ROLLBACK"));
    EXPECT_NE(describeEngineFailure(11, 0, "database disk image is malformed")
                  .find("zelmora-cli db check --repair"),
              std::string::npos);
    EXPECT_NE(describeEngineFailure(13, 0, "database or disk is full").find("нет места"),
              std::string::npos);
    EXPECT_NE(describeEngineFailure(778, 27, "disk I/O error").find("предельный размер файла"),
              std::string::npos);
}

}  // namespace
}  // namespace zelmora::db
