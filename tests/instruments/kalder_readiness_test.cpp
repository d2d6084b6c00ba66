// The chromatograph brought to readiness over a pseudo-terminal against the
// simulated instrument with its physics at 20 times speed: heating, the
// detector warm-up, ignition, the delay before readiness, an analysis and
// cooling; and the faults the simulator raises on request, each ending in
// its alarm, its reason and its work-log line.

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <filesystem>
#include <mutex>
#include <optional>

#include "app/paths.h"
#include "app/program_settings.h"
#include "app/text.h"
#include "app/work_log.h"
#include "instruments/device_types.h"
#include "instruments/kalder_instrument.h"
#include "instruments/kalder_modules.h"
#include "instruments/kalder_settings.h"
#include "instruments/sim/kalder_pty_simulator.h"
#include "instruments/wire/kalder_frame.h"
#include "method/method_editing.h"
#include "method/method_file.h"
#include "tests/instruments/sim_rig.h"
#include "tests/support/temp_dir.h"

namespace zelmora {
namespace {

using namespace run_state;
using test::eventually;
namespace fs = std::filesystem;

// Every parameter written (an ignition pulse, a gas flow) waits a number of
// packets for its answer, and the flame must show within 25 s of the
// instrument's time after the pulse was asked for. At 50 times speed a
// loaded machine held the requests and answers back longer than that:
// pulses were repeated, or came too late and the flame "never lit".
constexpr double kSpeed = 20.0;

std::string workLogText() {
    return text::fromCp1251(test::readFile(CWorkLog::instance().path()));
}

// Settings of a flame chromatograph: column 80 °C, evaporator 150 °C, the
// flame detector's zone 180 °C, carrier 30 см3/мин, three ignition attempts.
KalderRunSettings labSettings() {
    KalderRunSettings s;
    s.given = true;
    s.ignitionAttempts = 3;
    s.readyDelaySeconds = 10;
    s.programTemp[0] = 80;
    s.programTime[0] = 1;
    s.zones[1].setTemp = 150;
    s.zones[2].setTemp = 180;
    s.zones[4].setTemp = 120;
    s.gas[0].flowSet = 30;
    s.bridgeVoltage[1] = 5;
    return s;
}

sim::KalderSimConfig coldConfig() {
    sim::KalderSimConfig c = sim::defaultKalderConfig();
    c.speed = kSpeed;
    c.physics.on = true;
    c.physics.heatRate = 0.1;
    return c;
}

class ReadinessTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!CWorkLog::instance().active())
            CWorkLog::instance().start({}, "test", "test");
    }
    // `given`: the settings the operator gave; none keeps the instrument's.
    std::unique_ptr<CKalderInstrument> connect(
        sim::KalderPtySimulator& sim, std::optional<KalderRunSettings> given = labSettings()) {
        auto d = std::make_unique<CKalderInstrument>(1);
        EXPECT_TRUE(d->init(0));
        d->setPortPath(sim.path());
        d->setReceiveTimeoutMs(3000);
        d->setWriterPeriodsMs(2, 20);
        if (given)
            d->setRunSettings(*given);
        // The run states keep the instrument's time: 200 ms per status packet
        // the driver has decoded. (The packets the simulator has sent run
        // ahead of the driver by whatever waits in the line, and on a loaded
        // machine that backlog made the instrument's time jump past the
        // five seconds in which the flame is looked for.)
        // The clock is read on the reader thread at every step and again
        // just before a new state is entered, so the states noted here are
        // every state the chromatograph passes through, however briefly.
        CKalderInstrument* dev = d.get();
        d->setClock([this, dev] {
            noteState(*dev);
            return std::int64_t{1'000'000} + static_cast<std::int64_t>(dev->framesDecoded()) * 200;
        });
        d->setSoundSink([this](const char* s) {
            std::lock_guard lock(mutex_);
            sounds_.emplace_back(s);
        });
        return d;
    }
    void noteState(const CKalderInstrument& d) {
        // Reading the state under the lock keeps the noted order that of the
        // state's changes, whichever thread reads the clock.
        std::lock_guard lock(mutex_);
        const int s = d.runState();
        if (states_.empty() || states_.back() != s)
            states_.push_back(s);
    }
    std::vector<int> states() {
        std::lock_guard lock(mutex_);
        return states_;
    }
    void clearStates() {
        std::lock_guard lock(mutex_);
        states_.clear();
    }
    // Waits until the predicate holds (wall-clock limit).
    template <class F>
    bool follow(CKalderInstrument& d, F done, int timeoutMs) {
        return eventually(
            [&] {
                noteState(d);
                return done();
            },
            timeoutMs);
    }
    std::mutex mutex_;  // guards sounds_ and states_
    std::vector<std::string> sounds_;
    std::vector<int> states_;
};

TEST_F(ReadinessTest, ColdStartToReadyAnalysisAndCooling) {
    sim::KalderPtySimulator sim(coldConfig());
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    auto d = connect(sim);
    ASSERT_TRUE(test::succeeded(d->open()));
    const std::uint64_t first = sim.packetsSent();
    // From here on (the next step notes the state the chromatograph is in).
    clearStates();

    ASSERT_TRUE(follow(
        *d, [&] { return d->runState() == kBeforeIgnition; }, 60000));
    ASSERT_TRUE(eventually(
        [&] { return d->statusText().find("Ожидание прогрева детектора") != std::string::npos; },
        10000))
        << d->statusText();
    ASSERT_TRUE(follow(
        *d, [&] { return d->runState() == kReady; }, 60000))
        << d->statusText();
    // Heating to within a degree takes about 50 s at this rate, the
    // detector zone must stay warm for 60 s, the flame lights at the first
    // pulse (5 s after entering ignition), is seen 25 s later, and the
    // delay adds 10 s: about 150 simulated seconds.
    const double simulated = static_cast<double>(sim.packetsSent() - first) / 5.0;
    EXPECT_GT(simulated, 130.0);
    EXPECT_LT(simulated, 200.0);
    EXPECT_EQ(states(),
              (std::vector<int>{kPreparing, kBeforeIgnition, kIgnition, kSettling, kReady}));
    EXPECT_EQ(sim.withModel([](auto& m) { return m.ignitionPulses(); }), 1);
    EXPECT_TRUE(sim.withModel([](auto& m) { return m.flameLit(); }));
    EXPECT_EQ(d->statusText(), "Прибор готов к записи");
    {
        std::lock_guard lock(mutex_);
        EXPECT_EQ(sounds_, std::vector<std::string>{"ready.wav"});
    }
    // The instrument shows "Готов".
    ASSERT_TRUE(eventually(
        [&] { return sim.withModel([](auto& m) { return m.cpuParam(80); }) == lamp::kReady; }));
    EXPECT_TRUE(d->isReadyToRecord());

    // An analysis: the instrument gets the start command and runs its
    // (isothermal) programme; the end of the recording makes it ready again.
    test::samples(*d, 0).recordNow(true);
    EXPECT_EQ(d->runState(), kAnalysis);
    ASSERT_TRUE(eventually(
        [&] { return sim.withModel([](auto& m) { return m.stateByte(); }) == kAnalysis; }));
    ASSERT_TRUE(eventually(
        [&] {
            return sim.withModel([](auto& m) { return m.cpuParam(80); }) ==
                   (lamp::kReady | lamp::kAnalysis1);
        },
        10000));
    ASSERT_TRUE(test::samples(*d, 0).waitForSamples(200, 20000));
    test::samples(*d, 0).stop(false);
    EXPECT_EQ(d->runState(), kReady);
    ASSERT_TRUE(
        eventually([&] { return sim.withModel([](auto& m) { return m.stateByte(); }) == 5; }));

    // Cooling: the heaters go off and the zones cool.
    d->runStates().setCooling(true);
    EXPECT_EQ(d->statusText(), "Охлаждение прибора");
    const double hot = sim.withModel([](auto& m) { return m.zoneTemperature(2); });
    ASSERT_TRUE(eventually(
        [&] { return sim.withModel([](auto& m) { return m.zoneTemperature(2); }) < hot - 50; },
        30000));
    d->close();

    const std::string log = workLogText();
    for (const char* line :
         {"  Прибор 1 - подготовка к поджигу", "  Прибор 1 - поджиг",
          "БУ:   Команда поджига. 0.70 сек.", "  Прибор 1 - подготовка температур и газов",
          "  Прибор 1 - готов к записи",
          "  Начало записи по 1 каналу на приборе 1 (Zelmora Kalder)",
          "  Останов записи по 1 каналу на приборе 1 (Zelmora Kalder)", "  Прибор 1 - Охлаждение",
          "  Прибор 1   текущие значения: ТЕМПЕРАТУРЫ { Колонки="})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(ReadinessTest, FlameThatNeverLightsEndsInAlarm89) {
    sim::KalderSimConfig c = coldConfig();
    c.physics.flameFails = true;
    sim::KalderPtySimulator sim(c);
    std::string error;
    ASSERT_TRUE(sim.start(&error)) << error;
    auto d = connect(sim);
    ASSERT_TRUE(test::succeeded(d->open()));
    ASSERT_TRUE(follow(
        *d, [&] { return d->runState() == kError; }, 90000))
        << d->statusText();
    EXPECT_EQ(sim.withModel([](auto& m) { return m.ignitionPulses(); }), 3);
    EXPECT_TRUE(d->alarms().has(kAlarmNoIgnition));
    EXPECT_NE(d->statusText().find("Ошибка в приборе\r\nНевозможно поджечь пламя"),
              std::string::npos);
    EXPECT_NE(d->alarms().stopReasonText().find("Невозможно поджечь пламя"), std::string::npos);
    // Nothing is left heating.
    ASSERT_TRUE(eventually([&] {
        return sim.withModel([](auto& m) { return m.cpuParam(34); }) ==
               std::bit_cast<std::uint32_t>(0.0f);
    }));
    ASSERT_TRUE(eventually([&] {
        return sim.withModel([](auto& m) { return m.cpuParam(80); }) ==
               (lamp::kAlarm | (lamp::kAlarm << lamp::kBlinkShift));
    }));
    d->close();
    const std::string log = workLogText();
    for (int a = 1; a <= 3; ++a)
        EXPECT_NE(log.find(text::format("? Прибор 1 - Нет пламени (попытка %d)", a)),
                  std::string::npos)
            << a;
    EXPECT_NE(log.find("! Прибор 1 (Zelmora Kalder) Невозможно поджечь пламя"), std::string::npos);
}

TEST_F(ReadinessTest, InjectedFaultsRaiseTheirAlarms) {
    {
        // A zone whose heater is dead and a carrier that falls short: the
        // reasons say why the instrument is not ready.
        sim::KalderSimConfig c = coldConfig();
        c.physics.coldZone = 1;
        c.physics.stuckGas = 0;
        sim::KalderPtySimulator sim(c);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        auto d = connect(sim);
        ASSERT_TRUE(test::succeeded(d->open()));
        ASSERT_TRUE(eventually(
            [&] {
                const std::string s = d->statusText();
                return s.find("Температуры вне нормы.") != std::string::npos &&
                       s.find("Газы вне нормы.") != std::string::npos;
            },
            30000))
            << d->statusText();
        EXPECT_NE(d->runState(), kReady);
        d->close();
    }
    {
        // A frozen reading in zone 3 (seen after 151 packets, 30 s), an
        // overheat in zone 2 (error byte from 200 s) and a bad mains voltage.
        sim::KalderSimConfig c = coldConfig();
        c.physics.errByte = 0x01;
        c.physics.errAt = 200;
        c.physics.errWords[0] = 0x04;
        c.physics.frozenZone = 3;
        c.physics.mains = 180;
        sim::KalderPtySimulator sim(c);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        auto d = connect(sim);
        ASSERT_TRUE(test::succeeded(d->open()));
        ASSERT_TRUE(eventually([&] { return d->alarms().has(50) && d->alarms().has(43); }, 60000))
            << d->alarms().stopReasonText();
        EXPECT_EQ(d->runState(), kError);
        EXPECT_GE(d->alarms().count(88), 1u);
        EXPECT_NE(d->statusText().find("Ошибка в приборе"), std::string::npos);
        // The frozen converter trips the protection relay.
        ASSERT_TRUE(eventually([&] {
            return sim.withModel([](auto& m) { return m.cpuParam(169); }) == 1u;
        })) << d->alarms().stopReasonText();
        d->close();
        const std::string log = workLogText();
        EXPECT_NE(log.find("Ошибка в приборе ErrByte=01"), std::string::npos);
        EXPECT_NE(log.find("! Прибор 1 (Zelmora Kalder) Перегрев зоны 2 Перегрев Детектор-1"),
                  std::string::npos);
        EXPECT_NE(log.find("! Прибор 1 (Zelmora Kalder) Внутренняя ошибка прибора - сбой АЦП "
                           "температур Выявлен сбой АЦП по следующим зонам:Зона-3 (Испаритель-2)"),
                  std::string::npos);
        EXPECT_NE(log.find("! Прибор 1 (Zelmora Kalder) Плохая сеть 220В U220=180.00"),
                  std::string::npos);
    }
    {
        // The flame goes out while ready: back to ignition, lit again.
        sim::KalderSimConfig c = coldConfig();
        c.physics.flameOutAt = 200;
        sim::KalderPtySimulator sim(c);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        auto d = connect(sim);
        ASSERT_TRUE(test::succeeded(d->open()));
        ASSERT_TRUE(follow(
            *d, [&] { return d->runState() == kReady; }, 60000))
            << d->statusText();
        clearStates();
        ASSERT_TRUE(follow(
            *d, [&] { return states().size() > 2 && d->runState() == kReady; }, 60000))
            << d->statusText();
        // Through a new ignition (the warm detector may pass state 2 within
        // one packet).
        const std::vector<int> seen = states();
        EXPECT_NE(std::find(seen.begin(), seen.end(), kIgnition), seen.end());
        EXPECT_EQ(sim.withModel([](auto& m) { return m.ignitionPulses(); }), 2);
        d->close();
        EXPECT_NE(workLogText().find("? Прибор 1 - Неожиданно пропало пламя: ТЕМПЕРАТУРЫ"),
                  std::string::npos);
    }
}

// "zelmora-sim kalder" started plainly is a warm instrument with live
// readings: connected without settings of the operator's, the chromatograph
// is ready without a fault (no frozen readings), its set points are read and
// never written, and the zones stay hot. A peak of its chromatogram comes
// after the analysis starts, not at a fixed time after the simulator began.
TEST_F(ReadinessTest, HotInstrumentConnectedKeepsItsSetPointsAndRecordsItsPeaks) {
    sim::KalderSimConfig c;
    std::string error;
    ASSERT_TRUE(sim::parseKalderArgs(
        {"kalder", "--speed", "20", "--channel", "1", "--peak", "20:80:2"}, c, &error))
        << error;
    EXPECT_TRUE(c.physics.on);
    EXPECT_TRUE(c.physics.warm);
    sim::KalderPtySimulator sim(c);
    ASSERT_TRUE(sim.start(&error)) << error;
    const double evaporator = sim.withModel([](auto& m) { return m.zoneTemperature(1); });
    EXPECT_NEAR(evaporator, 150.0, 0.5);
    // 40 s of the instrument's time pass before the computer connects: the
    // peak of the simulator's own first 20 s is long gone.
    ASSERT_TRUE(sim.waitPacketsSent(200, 20000));
    auto d = connect(sim, std::nullopt);
    ASSERT_TRUE(test::succeeded(d->open()));
    ASSERT_TRUE(follow(
        *d, [&] { return d->runState() == kReady; }, 30000))
        << d->statusText();
    EXPECT_FALSE(d->alarms().hasAlarms()) << d->alarms().stopReasonText();
    EXPECT_EQ(d->runSettings().zones[1].setTemp, 150.0);
    EXPECT_FALSE(d->runSettings().given);
    // Five seconds more: readings keep moving, nothing frozen, no alarm.
    const std::uint64_t at = sim.packetsSent();
    ASSERT_TRUE(sim.waitPacketsSent(at + 160, 20000));
    EXPECT_FALSE(d->alarms().hasAlarms()) << d->alarms().stopReasonText();
    EXPECT_EQ(d->runState(), kReady);

    // The analysis: the peak 20 s after its start.
    SampleChannel& ch = test::samples(*d, 0);
    ch.recordNow(true);
    ASSERT_TRUE(ch.waitForSamples(600, 30000));
    ch.stop(false);
    const std::vector<double> got = ch.samples();
    const double top = *std::max_element(got.begin(), got.end());
    EXPECT_GT(top, 60.0);
    const auto apex = static_cast<double>(std::max_element(got.begin(), got.end()) - got.begin());
    EXPECT_NEAR(apex / sim::kKalderSampleRate, 20.0, 3.0);
    d->close();

    // No set point of the control unit was ever written: the instrument
    // stays as hot as it was.
    sim.withModel([](auto& m) {
        for (const wire::KalderRequest& r : m.requests()) {
            if (r.address != kalder::kControlUnitAddress || !r.write)
                continue;
            const int n = r.number;
            EXPECT_FALSE((n >= 8 && n <= 12) || (n >= 16 && n <= 20) || (n >= 24 && n <= 27) ||
                         (n >= 33 && n <= 36) || (n >= 40 && n <= 44))
                << "set point " << n << " written";
        }
        return 0;
    });
    EXPECT_NEAR(sim.withModel([](auto& m) { return m.zoneTemperature(1); }), 150.0, 1.0);
}

// The settings sheet applied unchanged on a warm instrument connected
// without settings of the operator's: the carrier's flow and gas, the
// conductivity detector's bridge voltage, the second carrier's constant
// pressure and the valve ovens' set points and limits are the instrument's own (read, shown,
// written back as they are), so the carrier through the hot column is not cut off, the detector
// stays on, the valves stay hot and the instrument stays ready. A valve oven's set point the
// operator changes reaches the block.
TEST_F(ReadinessTest, SettingsAppliedUnchangedKeepTheInstrumentsGases) {
    sim::KalderSimConfig c;
    std::string error;
    ASSERT_TRUE(sim::parseKalderArgs({"kalder", "--speed", "20"}, c, &error)) << error;
    const std::uint8_t regulator = kalder::moduleAddress(kalder::kClassGasPair, 0);
    const std::uint32_t helium = std::bit_cast<std::uint32_t>(1.0f);
    const std::uint32_t flow = std::bit_cast<std::uint32_t>(30.0f);
    const std::uint8_t tcd = kalder::moduleAddress(kalder::kClassConductivity, 0);
    const std::uint32_t bridge = std::bit_cast<std::uint32_t>(5.5f);
    // The regulator's second channel holds a pressure of 1.5 кгс/см2.
    const std::uint32_t pressureMode = std::bit_cast<std::uint32_t>(1.0f);
    const std::uint32_t pressure = std::bit_cast<std::uint32_t>(1.5f);
    for (sim::KalderSimModule& m : c.modules) {
        if (m.address == regulator) {
            m.params[5] = helium;
            m.params[8192 + 6] = pressureMode;
            m.params[8192 + 14] = pressure;
        }
        if (m.address == tcd)
            m.params[1] = bridge;
    }
    sim::KalderPtySimulator sim(c);
    ASSERT_TRUE(sim.start(&error)) << error;
    auto d = connect(sim, std::nullopt);
    ASSERT_TRUE(test::succeeded(d->open()));
    ASSERT_TRUE(follow(
        *d, [&] { return d->runState() == kReady; }, 30000))
        << d->statusText();
    ASSERT_TRUE(eventually([&] { return d->runSettings().gas[0].flowSet == 30.0; }, 10000));
    EXPECT_EQ(d->runSettings().gas[0].gasType, 1);
    EXPECT_EQ(d->runSettings().gas[0].mode, 0);
    ASSERT_TRUE(eventually([&] { return d->runSettings().bridgeVoltage[1] == 5.5; }, 10000));

    // "Применить" with nothing changed.
    ASSERT_TRUE(test::succeeded(applyKalderSettings(*d, kalderSettingsFromDevice(*d), 2)));
    EXPECT_TRUE(d->runSettings().given);
    const std::uint64_t at = sim.packetsSent();
    ASSERT_TRUE(sim.waitPacketsSent(at + 100, 20000));
    EXPECT_EQ(sim.withModel([&](auto& m) { return m.moduleParam(regulator, 1); }), flow);
    EXPECT_EQ(sim.withModel([&](auto& m) { return m.moduleParam(regulator, 5); }), helium);
    EXPECT_EQ(sim.withModel([&](auto& m) { return m.moduleParam(tcd, 1); }), bridge);
    EXPECT_EQ(sim.withModel([&](auto& m) { return m.moduleParam(regulator, 8192 + 6); }),
              pressureMode);
    EXPECT_EQ(sim.withModel([&](auto& m) { return m.moduleParam(regulator, 8192 + 14); }),
              pressure);
    EXPECT_EQ(d->runSettings().gas[1].mode, 1);
    EXPECT_EQ(d->runSettings().gas[1].pressureSet, 1.5);
    EXPECT_NEAR(d->live().flow[0], 30.0, 1.0);
    EXPECT_EQ(d->runState(), kReady) << d->statusText();
    const std::uint8_t valves = kalder::moduleAddress(kalder::kClassValves2, 0);
    const std::uint32_t oven = std::bit_cast<std::uint32_t>(120.0f);
    const std::uint32_t limit = std::bit_cast<std::uint32_t>(200.0f);
    for (std::uint16_t sel : {0, 0x1000}) {
        EXPECT_EQ(sim.withModel([&](auto& m) { return m.moduleParam(valves, 10 | sel); }), oven)
            << sel;
        EXPECT_EQ(sim.withModel([&](auto& m) { return m.moduleParam(valves, 12 | sel); }), limit)
            << sel;
    }
    EXPECT_EQ(d->runSettings().valveZones[1].setTemp, 120.0);
    sim.withModel([&](auto& m) {
        for (const wire::KalderRequest& r : m.requests()) {
            if (r.write && r.address == regulator && (r.number == 1 || r.number == 5)) {
                EXPECT_EQ(r.value, r.number == 1 ? flow : helium) << "parameter " << r.number;
            }
            if (r.write && r.address == valves && ((r.number & 0xFFF) == 10)) {
                EXPECT_EQ(r.value, oven) << "valve zone " << r.number;
            }
            if (r.write && r.address == regulator &&
                (r.number == 8192 + 6 || r.number == 8192 + 14)) {
                EXPECT_EQ(r.value, r.number == 8192 + 6 ? pressureMode : pressure)
                    << "parameter " << r.number;
            }
        }
        return 0;
    });

    // "Зона 5" (the first valve's oven) set to 130 °C on the sheet.
    KalderSheetData data = kalderSettingsFromDevice(*d);
    EXPECT_FLOAT_EQ(data.block.additionalZones[0].setTemperature, 120.0f);
    data.block.additionalZones[0].setTemperature = 130.0f;
    ASSERT_TRUE(test::succeeded(applyKalderSettings(*d, data, 2)));
    const std::uint32_t hotter = std::bit_cast<std::uint32_t>(130.0f);
    EXPECT_TRUE(eventually(
        [&] { return sim.withModel([&](auto& m) { return m.moduleParam(valves, 10); }) == hotter; },
        10000));
    EXPECT_EQ(sim.withModel([&](auto& m) { return m.moduleParam(valves, 0x100A); }), oven);
    d->close();
}

// The instrument's front panel against the simulator: button 1 set to
// "Каналы 1 и 2" starts both channels when the chromatograph is ready and
// nothing while it prepares its ignition; a method chosen on the panel is
// shown there (parameters 300-314, read back from the instrument) and button
// 2 starts it on channel 2; a module the instrument reports faulty shows.
TEST_F(ReadinessTest, FrontPanelButtonsMethodChoiceAndFaultyModules) {
    const fs::path methods = ProgramOptions().methodFolder();
    ASSERT_TRUE(paths::ensureFolder(methods));
    for (const char* name : {"Бензин", "Газ", "Масло"})
        ASSERT_TRUE(paths::writeFileAtomically(methods / (std::string(name) + ".mtd"),
                                               writeMethodFile(Method{})));
    test::CommandLog commands;
    auto starts = [&](int id) {
        const auto ids = commands.get();
        return std::count(ids.begin(), ids.end(), id);
    };
    KalderRunSettings s = labSettings();
    s.ignitionAttempts = 0;
    s.readyDelaySeconds = 1;
    s.buttonFunction = {3, 2};  // "Каналы 1 и 2", "Канал 2"
    {
        // Preparing the ignition (the detector zone warming up): nothing.
        sim::KalderSimConfig c = coldConfig();
        sim::KalderPtySimulator sim(c);
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        KalderRunSettings cold = s;
        cold.ignitionAttempts = 3;
        auto d = connect(sim, cold);
        d->setCommandSink(commands.sink());
        ASSERT_TRUE(test::succeeded(d->open()));
        ASSERT_TRUE(follow(
            *d, [&] { return d->runState() == kBeforeIgnition; }, 60000));
        const std::uint64_t at = d->framesDecoded();
        sim.withModel([](auto& m) {
            m.pressButton(1);
            return 0;
        });
        ASSERT_TRUE(eventually([&] { return d->framesDecoded() > at + 10; }));
        EXPECT_EQ(d->runState(), kBeforeIgnition);
        EXPECT_TRUE(commands.get().empty());
        d->close();
    }
    sim::KalderSimConfig c;
    std::string error;
    ASSERT_TRUE(sim::parseKalderArgs({"kalder", "--speed", "20"}, c, &error)) << error;
    sim::KalderPtySimulator sim(c);
    ASSERT_TRUE(sim.start(&error)) << error;
    s.zones[2].setTemp = 150;
    s.zones[4].setTemp = 150;
    auto d = connect(sim, s);
    d->setCommandSink(commands.sink());
    ASSERT_TRUE(test::succeeded(d->open()));
    ASSERT_TRUE(follow(
        *d, [&] { return d->runState() == kReady; }, 30000))
        << d->statusText();
    const int k1 = command::kRecord + command::channelKey(0, 0);
    const int k2 = command::kRecord + command::channelKey(0, 1);
    sim.withModel([](auto& m) {
        m.pressButton(1);
        return 0;
    });
    ASSERT_TRUE(eventually([&] { return starts(k1) == 1 && starts(k2) == 1; }))
        << commands.get().size();

    // The method chosen on the panel: its name shown there, then button 2.
    auto panelText = [&] {
        std::string t;
        sim.withModel([&](auto& m) {
            for (int w = 0; w < 15; ++w) {
                const std::uint32_t v = m.cpuParam(static_cast<std::uint16_t>(300 + w)).value_or(0);
                for (int b = 0; b < 4; ++b)
                    t += static_cast<char>((v >> (8 * b)) & 0xFF);
            }
            return 0;
        });
        return text::fromCp1251(t);
    };
    sim.withModel([](auto& m) {
        m.choosePanelMethod(2);
        return 0;
    });
    // The panel counts the methods in the folder's order (other tests of
    // this program may have left theirs there).
    const std::vector<std::string> list = methodNames(methods);
    ASSERT_GE(list.size(), 3u);
    const std::string second = list[1];
    ASSERT_TRUE(eventually([&] { return panelText().rfind(second + " ", 0) == 0; })) << panelText();
    EXPECT_TRUE(eventually([&] {
        return sim.withModel([](auto& m) { return m.cpuParam(201); }) ==
               static_cast<std::uint32_t>(list.size());
    }));
    sim.withModel([](auto& m) {
        m.choosePanelMethod(0xFF);
        m.pressButton(2);
        return 0;
    });
    const int panelStart = command::kPanelStart + command::channelKey(0, 1);
    ASSERT_TRUE(eventually([&] { return starts(panelStart) == 1; }));
    EXPECT_EQ(d->channel(1).methodName(), second);
    ASSERT_TRUE(
        eventually([&] { return sim.withModel([](auto& m) { return m.cpuParam(200); }) == 2u; }));
    // That press started nothing else.
    EXPECT_EQ(starts(k2), 1);

    // A faulty-module bit: the module at place 2 of the stack (ДТП1).
    sim.withModel([](auto& m) {
        m.setAlarmBit(1, true);
        return 0;
    });
    ASSERT_TRUE(eventually([&] { return !d->moduleFaults().empty(); }));
    EXPECT_EQ(d->moduleFaults(), "Неисправен модуль ДТП1 (Детектор по теплопроводности 1)");
    EXPECT_EQ(d->runStates().faultyModules(),
              std::vector<std::uint8_t>{kalder::moduleAddress(kalder::kClassConductivity, 0)});
    d->close();
    EXPECT_NE(workLogText().find("! Прибор 1: неисправен модуль ДТП1"), std::string::npos);
}

}  // namespace
}  // namespace zelmora
