// The recovery of an interrupted recording itself killed half way: the next
// recovery finishes what the first began and never makes a second
// chromatogram or a second analysis of the same recording; the recovered
// analysis goes to the database as a finished recording's does.

#include <gtest/gtest.h>
#include <unistd.h>

#include "database/analyses_database.h"
#include "database/results_saver.h"
#include "document/message_sink.h"
#include "document/results_store.h"
#include "document/stg_file.h"
#include "instruments/channel.h"
#include "instruments/recording_journal.h"
#include "tests/faults/fault_support.h"
#include "tests/support/temp_dir.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;

fs::path writeJournal(const fs::path& folder, int points) {
    JournalInfo info;
    info.deviceName = "Демо АЦП";
    info.dt = 1.0 / 600.0;
    info.t0 = info.dt / 2;
    info.runTime = 1.0;
    info.analysisTime = 1'700'000'500;
    Passport passport(info.analysisTime);
    passport.sample = "проба 9";
    auto made = RecordingJournal::create(folder, info, passport);
    EXPECT_TRUE(made) << made.message();
    std::vector<float> v;
    for (int i = 0; i < points; ++i)
        v.push_back(static_cast<float>(i % 50));
    (*made)->appendPoints(v.data(), v.size());
    EXPECT_TRUE((*made)->flush());
    return (*made)->path();
}

// Kills the program when the results are saved: before the database has
// them, or right after.
class KillingStore : public ResultsStore {
  public:
    KillingStore(std::shared_ptr<ResultsStore> real, bool afterSave)
        : real_(std::move(real)), afterSave_(afterSave) {}
    KeyCheck checkAnalysisKey(int key, std::time_t a, std::time_t s,
                              const fs::path& file) override {
        return real_->checkAnalysisKey(key, a, s, file);
    }
    bool saveResults(CZelmoraDoc& doc, const fs::path& file, MessageSink& sink) override {
        if (afterSave_)
            real_->saveResults(doc, file, sink);
        _exit(9);
    }

  private:
    std::shared_ptr<ResultsStore> real_;
    bool afterSave_;
};

std::vector<fs::path> chromatograms(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.path().extension() == ".stg")
            out.push_back(e.path());
    return out;
}

TEST(Recovery, ARecoveryKilledHalfWayMakesNoSecondChromatogramOrAnalysis) {
    for (const bool afterSave : {false, true}) {
        SCOPED_TRACE(afterSave ? "killed after the database save" : "killed before it");
        test::TempDir dir;
        const fs::path journals = RecordingJournal::folderIn(dir.path());
        const fs::path journal = writeJournal(journals, 300);
        ProgramOptions options;
        options.openPath = (dir / "Chromatograms").string();
        options.pathSaveDb = (dir / "DataBase").string();
        options.checkSaveDb = true;
        fs::create_directories(options.databaseFolder());
        db::CAnalysesDatabase database(options.databaseFile());
        ASSERT_TRUE(database.create());
        database.close();
        auto storeOn = [](db::CAnalysesDatabase& d) {
            return std::make_shared<db::CAnalysesStore>(
                d, [](const CZelmoraDoc&) { return std::nullopt; });
        };

        const int status = test::runChild([&] {
            db::CAnalysesDatabase d(options.databaseFile());
            if (!d.open())
                _exit(3);
            installResultsStore(std::make_shared<KillingStore>(storeOn(d), afterSave));
            SilentMessageSink sink;
            recoverRecording(journal, sink, options);
            _exit(0);
        });
        ASSERT_EQ(status, 9);
        ASSERT_EQ(chromatograms(options.chromatogramFolder()).size(), 1u);
        ASSERT_TRUE(fs::exists(journal));  // the recovery did not finish

        ASSERT_TRUE(database.open());
        installResultsStore(storeOn(database));
        RecordingMessageSink sink;
        auto r = recoverRecording(journal, sink, options);
        installResultsStore(nullptr);
        ASSERT_TRUE(r) << r.message();
        EXPECT_FALSE(fs::exists(journal));
        const std::vector<fs::path> files = chromatograms(options.chromatogramFolder());
        ASSERT_EQ(files.size(), 1u);
        EXPECT_EQ(r->finished.path, files[0]);
        EXPECT_EQ(r->points, 300u);
        EXPECT_EQ(database.connection().scalar("SELECT count(*) FROM Analyses").value(), 1);
        Passport p;
        ASSERT_TRUE(stg::ReadPassport(files[0], p));
        EXPECT_GT(p.databaseKey, 0);
        EXPECT_EQ(p.sample, "проба 9");
        // Nothing is left for a third time.
        EXPECT_TRUE(RecordingJournal::list(journals).empty());
        for (const auto& e : fs::directory_iterator(journals))
            EXPECT_TRUE(e.is_directory()) << e.path();
    }
}

}  // namespace
}  // namespace zelmora
