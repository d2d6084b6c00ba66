// Saving a chromatogram's results while things go wrong: the process killed
// between any two steps of the save, several programs saving the same file at
// once. Whatever happens, a chromatogram file never claims an analysis number
// that was not committed or that belongs to another file, and one file never
// gets two analyses.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <random>
#include <thread>

#include "database/analyses_database.h"
#include "database/recordsets.h"
#include "database/results_saver.h"
#include "document/results_store.h"
#include "document/stg_file.h"
#include "document/zelmora_doc.h"
#include "tests/faults/fault_support.h"
#include "tests/support/temp_dir.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;
using test::runChild;

// Two channels of one run: the same sampling and analysis times, their own
// files and their own results.
void fillChannel(CZelmoraDoc& doc, const char* component, double value) {
    doc.signal.samples.assign(200, 0.5f);
    doc.signal.dt = 0.01;
    Peak p(0.2, 0.4);
    p.componentName = component;
    p.concentration = value;
    doc.peaks.peaks = {p};
    doc.passport.sample = "Газ";
    doc.passport.samplingTime = 1'700'000'000;
    doc.passport.analysisTime = 1'700'003'600;
}

struct KeyRig {
    test::TempDir dir;
    fs::path dbFile = dir / "Zelmora.db";
    db::CAnalysesDatabase database{dbFile};
    SilentMessageSink quiet;

    KeyRig() { EXPECT_TRUE(database.create()); }

    fs::path writeChannel(const std::string& name, const char* component, double value) {
        CZelmoraDoc doc;
        fillChannel(doc, component, value);
        const fs::path path = dir / name;
        EXPECT_TRUE(doc.Write(path, quiet, false));
        return path;
    }
    static db::CAnalysesStore storeOn(db::CAnalysesDatabase& d, db::PassportWriter writer = {}) {
        return db::CAnalysesStore(
            d, [](const CZelmoraDoc&) { return std::nullopt; }, std::move(writer));
    }
    // Reads a file as the program opens it: its key checked against the database.
    int openAndSave(const fs::path& path) {
        auto store = std::make_shared<db::CAnalysesStore>(storeOn(database));
        installResultsStore(store);
        CZelmoraDoc doc;
        EXPECT_TRUE(doc.Read(path));
        const bool saved = store->saveResults(doc, path, quiet);
        installResultsStore(nullptr);
        EXPECT_TRUE(saved) << path;
        return doc.passport.databaseKey;
    }
    int fileKey(const fs::path& path) {
        Passport p;
        EXPECT_TRUE(stg::ReadPassport(path, p)) << path;
        return p.databaseKey;
    }
    long long count(const char* sql) { return database.connection().scalar(sql).value(); }
    db::AnalysisRow row(int key) {
        return db::CAnalysSet(database.connection()).find(key)->value();
    }
};

TEST(AnalysisKey, AKilledSaveNeverLetsAFileClaimAnotherFilesAnalysis) {
    // The program dies when the number is about to go into the file, or
    // right after it went there.
    for (const bool written : {false, true}) {
        SCOPED_TRACE(written ? "killed after the file got its number" : "killed before");
        KeyRig rig;
        const fs::path a = rig.writeChannel("channel1.stg", "Метан", 90.0);
        const fs::path b = rig.writeChannel("channel2.stg", "Этан", 7.5);
        const int status = runChild([&] {
            db::CAnalysesDatabase d(rig.dbFile);
            if (!d.open())
                _exit(3);
            db::CAnalysesStore store =
                KeyRig::storeOn(d, [written](const fs::path& f, const Passport& p) {
                    if (written) {
                        SilentMessageSink s;
                        stg::RewritePassport(f, p, s);
                    }
                    _exit(9);  // killed here
                    return true;
                });
            CZelmoraDoc doc;
            if (!doc.Read(a))
                _exit(4);
            SilentMessageSink quiet;
            store.saveResults(doc, a, quiet);
            _exit(0);
        });
        ASSERT_EQ(status, 9);
        // Whatever the file says, it is true.
        const int claimed = rig.fileKey(a);
        if (claimed > 0) {
            EXPECT_EQ(rig.row(claimed).fileName, a.string());
        }

        // Channel 2 is saved next, then channel 1 again.
        const int keyB = rig.openAndSave(b);
        ASSERT_GT(keyB, 0);
        const int keyA = rig.openAndSave(a);
        ASSERT_GT(keyA, 0);
        EXPECT_NE(keyA, keyB);
        EXPECT_EQ(rig.fileKey(a), keyA);
        EXPECT_EQ(rig.fileKey(b), keyB);
        EXPECT_EQ(rig.row(keyB).fileName, b.string());
        EXPECT_EQ(rig.row(keyA).fileName, a.string());
        // The killed save is not made a second time.
        EXPECT_EQ(rig.count("SELECT count(*) FROM Analyses"), 2);
        db::CResultSet results(rig.database.connection());
        ASSERT_TRUE(results.open(keyB));
        ASSERT_EQ(results.rows.size(), 1u);
        EXPECT_EQ(results.rows[0].parametr, "Этан");
    }
}

TEST(AnalysisKey, AFileThatAlreadyClaimsAForeignRowIsGivenItsOwn) {
    // A file left by an older program that reused an uncommitted number: it
    // and the row's own file have the same times and claim the same row.
    KeyRig rig;
    const fs::path a = rig.writeChannel("channel1.stg", "Метан", 90.0);
    const fs::path b = rig.writeChannel("channel2.stg", "Этан", 7.5);
    const int keyB = rig.openAndSave(b);
    ASSERT_GT(keyB, 0);
    {
        CZelmoraDoc doc;
        ASSERT_TRUE(doc.Read(a));
        doc.passport.databaseKey = keyB;
        ASSERT_TRUE(doc.Write(a, rig.quiet, false));
    }
    const int keyA = rig.openAndSave(a);
    EXPECT_NE(keyA, keyB);
    EXPECT_EQ(rig.row(keyB).fileName, b.string());
    EXPECT_EQ(rig.count("SELECT count(*) FROM Analyses"), 2);
    // A copy of the file under its own name in another folder, or the file
    // moved there, still belongs to its analysis.
    fs::create_directory(rig.dir / "Copies");
    fs::copy_file(b, rig.dir / "Copies" / "channel2.stg");
    EXPECT_EQ(rig.openAndSave(rig.dir / "Copies" / "channel2.stg"), keyB);
}

TEST(AnalysisKey, TwoProgramsSavingOneFileMakeOneAnalysis) {
    KeyRig rig;
    const fs::path a = rig.writeChannel("run.stg", "Метан", 90.0);
    // Both read the file before either saved it.
    CZelmoraDoc first, second;
    ASSERT_TRUE(first.Read(a));
    ASSERT_TRUE(second.Read(a));
    db::CAnalysesDatabase other(rig.dbFile);
    ASSERT_TRUE(other.open());
    db::CAnalysesStore one = KeyRig::storeOn(rig.database);
    db::CAnalysesStore two = KeyRig::storeOn(other);
    ASSERT_TRUE(one.saveResults(first, a, rig.quiet));
    ASSERT_TRUE(two.saveResults(second, a, rig.quiet));
    EXPECT_EQ(first.passport.databaseKey, second.passport.databaseKey);
    EXPECT_EQ(rig.count("SELECT count(*) FROM Analyses"), 1);
    EXPECT_EQ(rig.fileKey(a), first.passport.databaseKey);
}

// Every file that claims an analysis is that analysis's file, with its
// times; with `allSaved`, every analysis's file claims it too (a save killed
// after its commit leaves a file that gets its number at its next save).
void expectConsistent(KeyRig& rig, const std::vector<fs::path>& files, bool allSaved) {
    for (const fs::path& f : files) {
        if (!fs::exists(f))
            continue;
        Passport p;
        ASSERT_TRUE(stg::ReadPassport(f, p)) << f;
        if (p.databaseKey <= 0)
            continue;
        auto row = db::CAnalysSet(rig.database.connection()).find(p.databaseKey);
        ASSERT_TRUE(row && *row) << f << " claims uncommitted analysis " << p.databaseKey;
        EXPECT_EQ((*row)->fileName, f.string()) << "analysis " << p.databaseKey;
        EXPECT_EQ((*row)->anDate, p.analysisTime);
    }
    if (!allSaved)
        return;
    EXPECT_EQ(rig.count("SELECT count(*) FROM Analyses"),
              rig.count("SELECT count(DISTINCT FileName) FROM Analyses"));
    db::Statement s = rig.database.connection().prepare("SELECT KeyAnalys, FileName FROM Analyses");
    while (s.next()) {
        Passport p;
        ASSERT_TRUE(stg::ReadPassport(s.text(1), p)) << s.text(1);
        EXPECT_EQ(p.databaseKey, s.integer(0)) << s.text(1);
    }
}

TEST(AnalysisKey, SavesKilledAtRandomMomentsLeaveFilesAndRowsInAgreement) {
    KeyRig rig;
    std::mt19937 random(37);
    std::vector<fs::path> files;
    int next = 0;
    for (int round = 0; round < 25; ++round) {
        const int from = next;
        next += 40;
        for (int i = from; i < next; ++i)
            files.push_back(rig.dir / ("run" + std::to_string(i) + ".stg"));
        // The child makes chromatograms of one run after the other and saves them.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            db::CAnalysesDatabase d(rig.dbFile);
            if (!d.open())
                _exit(3);
            db::CAnalysesStore store = KeyRig::storeOn(d);
            SilentMessageSink s;
            for (int i = from; i < next; ++i) {
                CZelmoraDoc doc;
                fillChannel(doc, "Метан", i);
                doc.passport.analysisTime += i / 2;  // two channels per run
                const fs::path f = rig.dir / ("run" + std::to_string(i) + ".stg");
                doc.Write(f, s, false);
                store.saveResults(doc, f, s);
            }
            _exit(0);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 40000));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        expectConsistent(rig, files, false);
        if (HasFailure())
            break;
        // What the killed child did not reach is saved by the next program.
        for (int i = from; i < next; ++i)
            if (fs::exists(files[static_cast<std::size_t>(i)]))
                rig.openAndSave(files[static_cast<std::size_t>(i)]);
        expectConsistent(rig, files, true);
    }
}

}  // namespace
}  // namespace zelmora
