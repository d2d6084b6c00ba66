// An HT300 series end to end on pseudo-terminals: the autosampler's
// simulator injects three vials, each injection starts a recording on the
// Ostrel converter's simulator, and three processed chromatograms come out
// with their vials and sample names in the passport, while the sampler's
// line loses one answer and damages two on the way.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/paths.h"
#include "app/settings_store.h"
#include "app/text.h"
#include "app/work_log.h"
#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "instruments/channel.h"
#include "instruments/device_manager.h"
#include "instruments/device_types.h"
#include "instruments/ht300_recording.h"
#include "instruments/ht300_sampler.h"
#include "instruments/sim/ht300_pty_simulator.h"
#include "method/document_method.h"
#include "method/method_file.h"
#include "processing/demo_sample.h"
#include "tests/instruments/sim_rig.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_channel_host.h"

namespace zelmora {
namespace {

namespace fs = std::filesystem;

// The Ostrel converter's and the HT300's simulators on pseudo-terminals, and
// a device list with both, the sampler recording on the converter's channels
// through the interface-thread host.
struct Ht300Rig {
    explicit Ht300Rig(const sim::Ht300SimConfig& samplerConfig)
        : adcSim(adcConfig()),
          samplerSim(samplerConfig),
          store(tmp / "settings", true),
          devices(store) {}

    static sim::SimConfig adcConfig() {
        sim::SimConfig c;
        c.instrument = sim::Instrument::Ostrel;
        c.speed = 20;
        return c;
    }

    // Starts the simulators and adds both devices, not yet connected.
    ::testing::AssertionResult start() {
        std::string error;
        if (!adcSim.start(&error) || !samplerSim.start(&error))
            return ::testing::AssertionFailure() << error;
        devices.setChannelFactory(CChannel::factory(&host));
        adc = devices.add(static_cast<int>(DeviceType::Ostrel));
        sampler = dynamic_cast<CHt300Sampler*>(devices.add(static_cast<int>(DeviceType::Ht300)));
        if (adc == nullptr || sampler == nullptr)
            return ::testing::AssertionFailure() << "the devices were not added";
        adc->setPortPath(adcSim.path());
        adc->setHandshakeTimeoutMs(2000);
        sampler->setPortPath(samplerSim.path());
        // The sampler's own answer time-out: a shorter one took an answer
        // that a loaded machine delivered late for a lost one, and counted
        // one fault too many.
        sampler->setAnswerTimeoutMs(CHt300Sampler::kAnswerTimeoutMs);
        sampler->setStatusPeriodMs(50);
        sampler->setRecordingTarget(std::make_shared<Ht300DeviceListTarget>(
            devices, [this](std::function<void()> w) { host.post(std::move(w)); }));
        return ::testing::AssertionSuccess();
    }

    test::TempDir tmp;
    test::TestChannelHost host{tmp.path(), 1'765'100'000};
    sim::PtySimulator adcSim;
    sim::Ht300PtySimulator samplerSim;
    SettingsStore store;
    CDeviceManager devices;
    CDevice* adc = nullptr;
    CHt300Sampler* sampler = nullptr;
};

TEST(Ht300Series, ThreeVialsGiveThreeChromatogramsWithTheirVials) {
    if (!CWorkLog::instance().active())
        CWorkLog::instance().start({}, "test", "test");
    installFolderMethodLoader();
    sim::Ht300SimConfig samplerConfig;
    samplerConfig.faults = {{sim::Ht300FaultKind::NoAnswer, 10, 0},
                            {sim::Ht300FaultKind::BadCheck, 25, 0},
                            {sim::Ht300FaultKind::Short, 40, 0}};
    Ht300Rig rig(samplerConfig);
    ASSERT_TRUE(rig.start());
    auto& host = rig.host;
    auto& samplerSim = rig.samplerSim;
    CDevice* adc = rig.adc;
    CHt300Sampler* sampler = rig.sampler;

    Method m = demoMethod();
    m.capture.analysisTime = 0.25f;  // 15 s of the converter's time
    m.capture.samplingRate = 5.0f;
    const fs::path folder = ProgramOptions().methodFolder();
    ASSERT_TRUE(paths::ensureFolder(folder));
    ASSERT_TRUE(paths::writeFileAtomically(folder / "Ht300Run.mtd", writeMethodFile(m)));

    auto& channel = static_cast<CChannel&>(adc->channel(0));
    channel.SetMethod("Ht300Run", 1, true);

    Ht300Settings s;
    s.deviceIndex = 0;
    s.startChannelBits0 = 1;  // the converter's first channel
    s.repeat = 1;
    sampler->setSettings(s);
    const int vials[] = {3, 7, 12};
    for (int v : vials)
        sampler->setVial(v - 1, Ht300Vial{text::format("Масло трансформаторное %d", v), true});

    ASSERT_TRUE(test::succeeded(adc->open()));
    ASSERT_TRUE(test::succeeded(sampler->open()));
    ASSERT_TRUE(
        test::eventually([&] { return sampler->state() == CHt300Sampler::Waiting; }, 60000));
    ASSERT_TRUE(test::succeeded(sampler->startSeries()));
    ASSERT_TRUE(test::eventually(
        [&] {
            host.drain();
            return host.results.size() >= 3;
        },
        120000));
    ASSERT_TRUE(
        test::eventually([&] { return sampler->state() == CHt300Sampler::Waiting; }, 60000));
    ASSERT_EQ(host.results.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        ASSERT_TRUE(host.results[i]) << host.results[i].message();
        ASSERT_TRUE(host.results[i]->saved);
        CZelmoraDoc back;
        ASSERT_TRUE(back.Read(host.results[i]->path));
        EXPECT_EQ(back.passport.vial, vials[i]);
        EXPECT_EQ(back.passport.sample, text::format("Масло трансформаторное %d", vials[i]));
        EXPECT_EQ(back.passport.sample2, "Инжекция 1");
        EXPECT_EQ(back.sampleCount(), 75u);  // 0.25 min at 5 points per second
    }
    // Every fault happened and was survived, each with its line.
    EXPECT_EQ(samplerSim.withModel([](auto& mdl) { return mdl.faultsApplied(); }), 3u);
    EXPECT_EQ(samplerSim.withModel([](auto& mdl) { return mdl.injections(); }), 3);
    EXPECT_EQ(sampler->missedAnswers(), 1u);
    EXPECT_EQ(sampler->badAnswers(), 2u);
    EXPECT_EQ(sampler->commandsGivenUp(), 0u);
    const std::string log = text::fromCp1251(test::readFile(CWorkLog::instance().path()));
    EXPECT_NE(log.find("!!! Нет ответа за 1000 мсек"), std::string::npos);
    EXPECT_NE(log.find("отвергнут: ошибка контрольной суммы"), std::string::npos);
    EXPECT_NE(log.find("HT300: Доза: виала 12, ввод 1."), std::string::npos);
    sampler->close();
    adc->close();
}

TEST(Ht300Series, AnArmedChannelStartedByAnInjectionIsNotReadyForTheNext) {
    if (!CWorkLog::instance().active())
        CWorkLog::instance().start({}, "test", "test");
    test::TempDir tmp;
    test::TestChannelHost host(tmp.path(), 1'765'100'000);
    SettingsStore store(tmp / "settings", true);
    CDeviceManager devices(store);
    devices.setChannelFactory(CChannel::factory(&host));
    CDevice* adc = devices.add(static_cast<int>(DeviceType::DemoAdc));
    ASSERT_NE(adc, nullptr);
    ASSERT_TRUE(test::succeeded(adc->open()));
    auto& channel = static_cast<CChannel&>(adc->channel(0));
    ASSERT_TRUE(channel.Arm().ok());
    host.drain();
    Ht300DeviceListTarget target(devices,
                                 [&](std::function<void()> w) { host.post(std::move(w)); });

    // Before the injection: the armed channel is ready.
    (void)target.readyToRecord(0, 1);
    host.drain();
    ASSERT_TRUE(target.readyToRecord(0, 1));
    host.drain();

    // The injection's start is posted, and the sampler looks again before
    // the interface thread came to either: that look is answered after the
    // start and must find the channel recording.
    Ht300Injection inj;
    inj.deviceIndex = 0;
    inj.channelBits = 1;
    inj.vial = 4;
    inj.injection = 1;
    inj.sampleName = "Проба 4";
    target.startRecording(inj);
    EXPECT_FALSE(target.readyToRecord(0, 1));
    host.drain();
    ASSERT_TRUE(channel.isRecording());
    EXPECT_FALSE(target.readyToRecord(0, 1));
    host.drain();
    EXPECT_FALSE(target.readyToRecord(0, 1));
    ASSERT_NE(channel.document(), nullptr);
    EXPECT_EQ(channel.document()->passport.vial, 4);
    EXPECT_EQ(channel.document()->passport.sample, "Проба 4");
    adc->close();
}

// No vial is injected for nothing: a series whose channel has no method does
// not start, and one whose recording cannot start ends at that vial.
TEST(Ht300Series, SeriesNeedsAChannelThatRecordsAndEndsAtTheFirstVialNotRecorded) {
    if (!CWorkLog::instance().active())
        CWorkLog::instance().start({}, "test", "test");
    installFolderMethodLoader();
    Ht300Rig rig(sim::Ht300SimConfig{});
    ASSERT_TRUE(rig.start());
    auto& host = rig.host;
    auto& samplerSim = rig.samplerSim;
    CDevice* adc = rig.adc;
    CHt300Sampler* sampler = rig.sampler;
    Ht300Settings s;
    s.deviceIndex = 0;
    s.startChannelBits0 = 1;
    s.repeat = 1;
    sampler->setSettings(s);
    for (int v : {3, 5})
        sampler->setVial(v - 1, Ht300Vial{text::format("Проба %d", v), true});
    ASSERT_TRUE(test::succeeded(sampler->open()));
    ASSERT_TRUE(
        test::eventually([&] { return sampler->state() == CHt300Sampler::Waiting; }, 60000));

    // The converter is not connected yet.
    Status started = sampler->startSeries();
    EXPECT_FALSE(started);
    EXPECT_NE(started.message().find("Не подключён прибор 1 (Zelmora Ostrel)"), std::string::npos)
        << started.message();
    ASSERT_TRUE(test::succeeded(adc->open()));
    // Connected, but its channel has no method.
    started = sampler->startSeries();
    EXPECT_FALSE(started);
    EXPECT_NE(started.message().find("не выбран метод"), std::string::npos) << started.message();
    EXPECT_EQ(sampler->state(), CHt300Sampler::Waiting);

    // A method whose file has gone: the first injection cannot be recorded,
    // and the series ends there.
    auto& channel = static_cast<CChannel&>(adc->channel(0));
    channel.SetMethod("Удалённый метод", 1, true);
    ASSERT_TRUE(test::succeeded(sampler->startSeries()));
    ASSERT_TRUE(test::eventually(
        [&] {
            host.drain();
            return samplerSim.withModel([](auto& m) { return m.injections(); }) >= 1 &&
                   sampler->state() == CHt300Sampler::Waiting;
        },
        120000));
    // Time for a second injection, had the series gone on.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (std::chrono::steady_clock::now() < until) {
        host.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(samplerSim.withModel([](auto& m) { return m.injections(); }), 1);
    EXPECT_EQ(sampler->state(), CHt300Sampler::Waiting);
    EXPECT_TRUE(host.results.empty());
    const std::string log = text::fromCp1251(test::readFile(CWorkLog::instance().path()));
    EXPECT_NE(log.find("! HT300: Серия анализов остановлена: виала 3 не записана"),
              std::string::npos);
    sampler->close();
    adc->close();
}

}  // namespace
}  // namespace zelmora
