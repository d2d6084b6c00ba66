// The instrument's line hangs up in the middle of a recording (a USB adapter
// unplugged, the simulator killed): the recording ends as on silence, well
// within the silence time, with its points saved, and the reader does not
// spin on the dead line meanwhile.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/paths.h"
#include "app/text.h"
#include "app/work_log.h"
#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "instruments/channel.h"
#include "instruments/ostrel_adc.h"
#include "instruments/sim/pty_simulator.h"
#include "method/document_method.h"
#include "method/method_file.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_channel_host.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;

template <class F>
bool eventually(F f, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!f()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

std::string workLogText() {
    return text::fromCp1251(test::readFile(CWorkLog::instance().path()));
}

TEST(LineHangUp, AnUnpluggedInstrumentEndsTheRecordingWithItsPointsSaved) {
    installFolderMethodLoader();
    test::TempDir home;
    test::TempDir logDir;
    CWorkLog::instance().start(logDir.path(), "test", "test");
    Method m;
    m.capture.analysisTime = 5.0f;
    m.capture.samplingRate = 10.0f;
    const fs::path methods = ProgramOptions().methodFolder();
    ASSERT_TRUE(paths::ensureFolder(methods));
    ASSERT_TRUE(paths::writeFileAtomically(methods / "Обрыв.mtd", writeMethodFile(m)));

    sim::SimConfig c;
    c.instrument = sim::Instrument::Ostrel;
    c.speed = 10;
    sim::PtySimulator sim(c);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    test::TestChannelHost host(home.path());
    COstrelAdc dev;
    ASSERT_TRUE(dev.init(0, CChannel::factory(&host)));
    dev.setPortPath(sim.path());
    ASSERT_EQ(dev.receiveTimeoutMs(), kDefaultReceiveTimeoutMs);
    ASSERT_TRUE(dev.open());
    auto& channel = static_cast<CChannel&>(dev.channel(0));
    channel.SetMethod("Обрыв", 1, true);
    ASSERT_TRUE(channel.RecordNow());
    ASSERT_TRUE(eventually([&] { return channel.pointCount() >= 30; }, 10000));

    // The cable is pulled.
    const auto pulled = std::chrono::steady_clock::now();
    sim.stop();
    const bool ended = eventually([&] { return !dev.isRunning(); }, 3000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - pulled).count();
    if (!ended)
        dev.close();
    ASSERT_TRUE(ended) << "the recording still runs on the dead line";
    EXPECT_LT(seconds, kDefaultReceiveTimeoutMs / 1000.0);
    EXPECT_FALSE(channel.isRecording());
    // The reader waited rather than spun.
    EXPECT_LT(dev.cpuSeconds(), 1.0);
    EXPECT_NE(dev.failureReason().find("связь с прибором потеряна"), std::string::npos)
        << dev.failureReason();

    const std::size_t recorded = channel.pointCount();
    host.drain();
    ASSERT_EQ(host.results.size(), 1u);
    ASSERT_TRUE(host.results[0]) << host.results[0].message();
    CZelmoraDoc back;
    ASSERT_TRUE(back.Read(host.results[0]->path));
    EXPECT_GE(back.sampleCount(), 30u);
    EXPECT_EQ(back.sampleCount(), recorded);
    EXPECT_NE(workLogText().find("связь с прибором потеряна"), std::string::npos);
    CWorkLog::instance().stop();
}

}  // namespace
}  // namespace zelmora
