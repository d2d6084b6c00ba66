// A recording's journal damaged in each of the ways a crash, a full disk or a
// bad sector damages it: every point that was written whole is recovered at
// its own time, what was lost is said, and a journal that could not be read
// whole is never deleted.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cmath>
#include <fstream>

#include "app/work_log.h"
#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "instruments/channel.h"
#include "instruments/recording_journal.h"
#include "tests/support/temp_dir.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;

constexpr int kFlushes = 46;
constexpr int kPerFlush = 10;  // a converter's second at 10 points/s

struct WrittenJournal {
    fs::path path;
    std::vector<std::size_t> sizeAfter;  // file size after create (0) and each flush
    std::vector<float> points;
};

float pointValue(std::size_t i) {
    return static_cast<float>(std::sin(static_cast<double>(i) / 7.0) * 50.0 + 100.0);
}

WrittenJournal writeJournal(const fs::path& folder) {
    JournalInfo info;
    info.device = 0;
    info.channel = 1;
    info.deviceName = "Демо АЦП";
    info.method = "Демо";
    info.dt = 1.0 / 600.0;
    info.t0 = info.dt / 2;
    info.runTime = 1.0;
    info.analysisTime = 1'700'000'000;
    Passport passport(info.analysisTime);
    passport.sample = "проба 7";
    passport.method = "Демо";
    auto made = RecordingJournal::create(folder, info, passport);
    EXPECT_TRUE(made) << made.message();
    WrittenJournal w;
    w.path = (*made)->path();
    w.sizeAfter.push_back(fs::file_size(w.path));
    for (int f = 0; f < kFlushes; ++f) {
        std::vector<float> chunk;
        for (int i = 0; i < kPerFlush; ++i)
            chunk.push_back(pointValue(w.points.size() + chunk.size()));
        (*made)->appendPoints(chunk.data(), chunk.size());
        w.points.insert(w.points.end(), chunk.begin(), chunk.end());
        EXPECT_TRUE((*made)->flush());
        w.sizeAfter.push_back(fs::file_size(w.path));
    }
    (*made).reset();  // the program dies: no end record
    return w;
}

void flipByte(const fs::path& p, std::size_t at) {
    std::fstream f(p, std::ios::in | std::ios::out | std::ios::binary);
    f.seekg(static_cast<std::streamoff>(at));
    char c = 0;
    f.get(c);
    f.seekp(static_cast<std::streamoff>(at));
    f.put(static_cast<char>(c ^ 0x5A));
}

struct JournalRig {
    test::TempDir dir;
    fs::path folder = RecordingJournal::folderIn(dir.path());
    WrittenJournal w = writeJournal(folder);
};

TEST(JournalDamage, OneDamagedPointRecordLosesOnlyItsOwnPoints) {
    JournalRig rig;
    // A byte in the middle of the fifth record of points.
    flipByte(rig.w.path, (rig.w.sizeAfter[4] + rig.w.sizeAfter[5]) / 2);
    auto c = RecordingJournal::read(rig.w.path);
    ASSERT_TRUE(c) << c.message();
    // Every point after the damaged record is kept at its own time.
    ASSERT_EQ(c->points.size(), rig.w.points.size());
    for (std::size_t i = 0; i < rig.w.points.size(); ++i) {
        if (i >= 40 && i < 50)
            continue;  // the lost second is bridged, not invented anew
        EXPECT_EQ(c->points[i], rig.w.points[i]) << i;
    }
    EXPECT_TRUE(c->damage.any());
    ASSERT_EQ(c->damage.lostPoints.size(), 1u);
    EXPECT_EQ(c->damage.lostPoints[0].first, 40u);
    EXPECT_EQ(c->damage.lostPoints[0].second, 50u);
    EXPECT_EQ(c->passport.sample, "проба 7");
    EXPECT_NE(c->damage.describe(c->info.dt).find("10 точек"), std::string::npos)
        << c->damage.describe(c->info.dt);
}

TEST(JournalDamage, ADamagedPassportKeepsEveryPoint) {
    JournalRig rig;
    flipByte(rig.w.path, rig.w.sizeAfter[0] - 20);
    auto c = RecordingJournal::read(rig.w.path);
    ASSERT_TRUE(c) << c.message();
    EXPECT_EQ(c->points, rig.w.points);
    EXPECT_FALSE(c->hasPassport);
    EXPECT_TRUE(c->damage.passportLost);
    EXPECT_NE(c->damage.describe(c->info.dt).find("паспорт"), std::string::npos);
}

TEST(JournalDamage, ADamagedHeaderOrDescriptionKeepsEveryPoint) {
    JournalRig rig;
    flipByte(rig.w.path, 1);   // the file's signature
    flipByte(rig.w.path, 12);  // inside the recording's description
    auto c = RecordingJournal::read(rig.w.path);
    ASSERT_TRUE(c) << c.message();
    EXPECT_EQ(c->points, rig.w.points);
    EXPECT_EQ(c->info.method, "Демо");
    EXPECT_DOUBLE_EQ(c->info.dt, 1.0 / 600.0);
    EXPECT_TRUE(c->damage.header);
}

TEST(JournalDamage, ATornTailLosesOnlyTheLastRecord) {
    JournalRig rig;
    fs::resize_file(rig.w.path, rig.w.sizeAfter[kFlushes] - 7);
    auto c = RecordingJournal::read(rig.w.path);
    ASSERT_TRUE(c) << c.message();
    ASSERT_EQ(c->points.size(), rig.w.points.size() - kPerFlush);
    EXPECT_TRUE(std::equal(c->points.begin(), c->points.end(), rig.w.points.begin()));
    EXPECT_TRUE(c->damage.tornTail);
}

TEST(JournalDamage, RecoveryKeepsADamagedJournalAsideAndSaysWhatWasLost) {
    JournalRig rig;
    flipByte(rig.w.path, (rig.w.sizeAfter[4] + rig.w.sizeAfter[5]) / 2);
    flipByte(rig.w.path, rig.w.sizeAfter[0] - 20);
    test::TempDir logDir;
    CWorkLog::instance().start(logDir.path(), "test", "test");
    RecordingMessageSink sink;
    ProgramOptions options;
    options.openPath = (rig.dir / "Chromatograms").string();
    options.checkSaveDb = false;
    options.checkSaveCopy = false;
    auto r = recoverRecording(rig.w.path, sink, options);
    CWorkLog::instance().stop();
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r->points, rig.w.points.size());
    EXPECT_TRUE(fs::exists(r->finished.path));
    // The journal is not deleted: it lies aside under a name that is said.
    EXPECT_FALSE(fs::exists(rig.w.path));
    ASSERT_FALSE(r->keptJournal.empty());
    EXPECT_TRUE(fs::exists(r->keptJournal));
    EXPECT_TRUE(RecordingJournal::list(rig.folder).empty());
    EXPECT_NE(r->damage.find("10 точек"), std::string::npos) << r->damage;
    EXPECT_NE(r->damage.find("паспорт"), std::string::npos) << r->damage;
    EXPECT_NE(r->damage.find(r->keptJournal.string()), std::string::npos) << r->damage;
    CZelmoraDoc doc;
    ASSERT_TRUE(doc.Read(r->finished.path));
    EXPECT_NE(doc.passport.comment.find("повреждён"), std::string::npos) << doc.passport.comment;
}

TEST(JournalDamage, AJournalThatIsNotOneAtAllIsKeptAside) {
    JournalRig rig;
    test::writeFile(rig.w.path, std::string(300, 'x'));
    RecordingMessageSink sink;
    ProgramOptions options;
    options.openPath = (rig.dir / "Chromatograms").string();
    auto r = recoverRecording(rig.w.path, sink, options);
    EXPECT_FALSE(r);
    EXPECT_FALSE(fs::exists(rig.w.path));
    EXPECT_TRUE(RecordingJournal::list(rig.folder).empty());
    std::size_t kept = 0;
    for (const auto& e : fs::recursive_directory_iterator(rig.folder))
        kept += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(kept, 1u);
    EXPECT_NE(r.message().find("перенесён"), std::string::npos) << r.message();
}

TEST(JournalDamage, AWriteThatFailsHalfWayLeavesNoTornRecordBehind) {
    test::TempDir dir;
    JournalInfo info;
    info.dt = 0.01;
    info.runTime = 5;
    info.analysisTime = 1'700'000'000;
    auto made = RecordingJournal::create(dir.path(), info, Passport(info.analysisTime));
    ASSERT_TRUE(made) << made.message();
    RecordingJournal& j = **made;
    std::vector<float> all;
    auto add = [&](int n) {
        std::vector<float> chunk;
        for (int i = 0; i < n; ++i)
            chunk.push_back(pointValue(all.size() + chunk.size()));
        j.appendPoints(chunk.data(), chunk.size());
        all.insert(all.end(), chunk.begin(), chunk.end());
    };
    add(20);
    ASSERT_TRUE(j.flush());
    // The disk fills up in the middle of the next record.
    rlimit old{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);
    rlimit lowered = old;
    lowered.rlim_cur = fs::file_size(j.path()) + 100;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &lowered), 0);
    add(100);
    const Status failed = j.flush();
    ::setrlimit(RLIMIT_FSIZE, &old);
    ::signal(SIGXFSZ, oldHandler);
    EXPECT_FALSE(failed);
    EXPECT_NE(failed.message().find("превышен предельный размер файла"), std::string::npos)
        << failed.message();
    // Room again: the points kept in memory are written whole.
    add(30);
    ASSERT_TRUE(j.flush());
    auto c = RecordingJournal::read(j.path());
    ASSERT_TRUE(c) << c.message();
    EXPECT_FALSE(c->damage.any()) << c->damage.describe(info.dt);
    EXPECT_EQ(c->points, all);
}

}  // namespace
}  // namespace zelmora
