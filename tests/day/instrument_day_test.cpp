// The instrument day of a laboratory operator, in one run of the desktop
// program against the simulated chromatograph and HT300 autosampler on
// pseudo-terminals: the instruments are put into the list (the empty window
// names them, not yet connected), the chromatograph (hot since the night
// shift) is connected and keeps its temperatures, its settings sheet shows
// the valves and zones it has, its settings are applied twice, a method
// with instrument settings runs a series of three analyses that go on by
// themselves, the autosampler injects two vials, and the program is killed
// in the middle of an analysis and started again: the analysis is
// recovered, the instruments are connected again and the channels have
// their methods. Closed as usual at the end of the day, the program starts
// the next morning with its instruments in the list, not connected.
//
// The chromatograph runs at 20 times its speed; the program's clocks for it
// keep the same pace, so a readiness delay of 2 s takes 0.1 s.

// The simulators first: their headers name fields "signals", which Qt takes
// for a keyword.
#include "instruments/sim/ht300_pty_simulator.h"
#include "instruments/sim/kalder_pty_simulator.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <bit>
#include <chrono>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "app/paths.h"
#include "app/program_settings.h"
#include "app/text.h"
#include "app/work_log.h"
#include "document/zelmora_doc.h"
#include "gui/command_ids.h"
#include "gui/document/child_frame.h"
#include "gui/instruments/alarm_wnd.h"
#include "gui/instruments/connect_device_dlg.h"
#include "gui/instruments/device_list_dlg.h"
#include "gui/instruments/ht300_dialogs.h"
#include "gui/instruments/instrument_controls.h"
#include "gui/instruments/kalder_settings_sheet.h"
#include "gui/instruments/recording_controller.h"
#include "gui/instruments/waiting_wnd.h"
#include "gui/main_frame.h"
#include "gui/method/method_chooser.h"
#include "gui/zelmora_app.h"
#include "gui_test_support.h"
#include "instruments/channel.h"
#include "instruments/device_manager.h"
#include "instruments/device_types.h"
#include "instruments/ht300_sampler.h"
#include "instruments/kalder_instrument.h"
#include "instruments/kalder_modules.h"
#include "instruments/recording_journal.h"
#include "method/method_file.h"

using zelmora::CChannel;
using zelmora::CHt300Sampler;
using zelmora::CKalderInstrument;
using zelmora::gui::CConnectDeviceDlg;
using zelmora::gui::CDeviceListDlg;
using zelmora::gui::CHt300MainDlg;
using zelmora::gui::CMainFrame;
using zelmora::gui::CMethodChooserDlg;
using zelmora::gui::CZelmoraApp;
using zelmora::gui::CZelmoraKalderSettings;
using zelmora::guitest::MessageLog;
namespace fs = std::filesystem;
namespace rs = zelmora::run_state;

namespace {

// The day begins in an empty folder: the devices, methods and recordings an
// earlier run left there are not this day's.
const bool kHomeEmptied = [] {
    const char* home = std::getenv("ZELMORA_HOME");
    std::error_code error;
    if (home != nullptr && home[0] == '/')
        for (const auto& entry : fs::directory_iterator(home, error))
            fs::remove_all(entry.path(), error);
    return true;
}();

constexpr double kSpeed = 20;

// Answers the program's modal windows in turn: each handler waits for the
// window of its kind, does what a person would and says whether it is done
// (false: call again at the next look, the window is still at work).
class ModalHands : public QObject {
  public:
    using Hand = std::function<bool(QWidget*)>;
    ModalHands() {
        timer_.setInterval(30);
        connect(&timer_, &QTimer::timeout, this, [this] { look(); });
        timer_.start();
    }
    template <class W>
    void then(std::function<bool(W&)> f) {
        hands_.push_back([f](QWidget* w) {
            auto* typed = qobject_cast<W*>(w);
            return typed != nullptr && f(*typed);
        });
    }
    bool idle() const { return hands_.empty(); }

  private:
    void look() {
        if (busy_ || hands_.empty())
            return;
        QWidget* w = QApplication::activeModalWidget();
        if (w == nullptr)
            return;
        busy_ = true;
        // The hand acts after this look returns: a click may open a window
        // of its own, whose event loop must not run inside the timer.
        QTimer::singleShot(0, this, [this, w] {
            busy_ = false;
            if (hands_.empty() || QApplication::activeModalWidget() != w)
                return;
            // Taken off first: the click may run the next window's event loop,
            // in which the next hands must be free to act.
            Hand hand = hands_.front();
            hands_.pop_front();
            if (!hand(w))
                hands_.push_front(hand);
        });
    }
    QTimer timer_;
    std::deque<Hand> hands_;
    bool busy_ = false;
};

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The chromatograph's clocks keep the simulator's pace.
void keepPace(CKalderInstrument& gc) {
    const std::int64_t start = steadyMs();
    gc.setClock([start] {
        return start + static_cast<std::int64_t>(static_cast<double>(steadyMs() - start) * kSpeed);
    });
    gc.setWriterPeriodsMs(2, 15);
}

// A method that records `minutes` at 5 points per second, with the
// chromatograph's block (none: without one).
void writeMethod(const std::string& name, float minutes,
                 std::optional<zelmora::MethodKalderSettings> block) {
    zelmora::Method m;
    m.capture.analysisTime = minutes;
    m.capture.samplingRate = 5;
    m.kalder = block;
    const fs::path folder = zelmora::ProgramOptions().methodFolder();
    QVERIFY(zelmora::paths::ensureFolder(folder));
    QVERIFY(
        zelmora::paths::writeFileAtomically(folder / (name + ".mtd"), zelmora::writeMethodFile(m)));
}

// The method chooser of "Запустить метод": the method, the analyses of the
// series, the chromatograph's settings from the method.
void chooseMethod(ModalHands& hands, const QString& name, int analyses) {
    hands.then<CMethodChooserDlg>([name, analyses](CMethodChooserDlg& d) {
        if (!d.selectMethod(name))
            return false;
        d.repetitionsBox()->setValue(analyses);
        d.instrumentSettingsBox()->setChecked(true);
        d.accept();
        return true;
    });
}

std::string workLog() {
    std::ifstream in(zelmora::CWorkLog::instance().path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return zelmora::text::fromCp1251(bytes.str());
}

double peakHeight(const std::string& file) {
    zelmora::CZelmoraDoc doc;
    if (!doc.Read(file))
        return -1;
    const auto& s = doc.signal.samples;
    if (s.empty())
        return -1;
    return static_cast<double>(*std::max_element(s.begin(), s.end()) -
                               *std::min_element(s.begin(), s.end()));
}

}  // namespace

class InstrumentDayTest : public QObject {
    Q_OBJECT
  private slots:
    void operatorsDay();
};

void InstrumentDayTest::operatorsDay() {
    auto& qt = static_cast<QApplication&>(*QCoreApplication::instance());
    const QString pictures = QStringLiteral(ZELMORA_DAY_PICTURES);
    QDir().mkpath(pictures);
    auto picture = [&](QWidget* w, const char* name) {
        w->grab().save(pictures + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
    };
    zelmora::CProgramSettings::instance().update([](zelmora::ProgramOptions& o) {
        o.autoSave = true;
        o.autoClose = true;
        o.confirmDisconnect = false;
        o.accessLevel = 2;
    });

    // The instruments of the day: the chromatograph, hot and ready since the
    // night (a peak 6 s after each injection on channels 1 and 2), and the
    // autosampler.
    zelmora::sim::KalderSimConfig gcConfig;
    std::string error;
    QVERIFY(zelmora::sim::parseKalderArgs({"kalder", "--speed", "20", "--channel", "1", "--peak",
                                           "6:60:0.8", "--channel", "2", "--peak", "6:40:0.8"},
                                          gcConfig, &error));
    // Its regulator's second channel holds a constant pressure of 1.5 кгс/см2.
    const std::uint8_t regulator =
        zelmora::kalder::moduleAddress(zelmora::kalder::kClassGasPair, 0);
    for (auto& m : gcConfig.modules) {
        if (m.address == regulator) {
            m.params[8192 + 6] = std::bit_cast<std::uint32_t>(1.0f);
            m.params[8192 + 14] = std::bit_cast<std::uint32_t>(1.5f);
        }
    }
    zelmora::sim::KalderPtySimulator gcSim(gcConfig);
    QVERIFY2(gcSim.start(&error), error.c_str());
    zelmora::sim::Ht300PtySimulator samplerSim(zelmora::sim::Ht300SimConfig{});
    QVERIFY2(samplerSim.start(&error), error.c_str());
    const double hotEvaporator = gcSim.withModel([](auto& m) { return m.zoneTemperature(1); });

    // Methods of the laboratory: one whose chromatograph block was never
    // filled in (no zone named, every overheat limit 0 °C), one made for
    // this instrument.
    writeMethod("Нули", 0.2f, zelmora::MethodKalderSettings{});
    zelmora::MethodKalderSettings block = zelmora::MethodKalderSettings::fresh();
    block.programTemperature[0] = 50;
    for (int z = 1; z <= 4; ++z)
        block.zoneTemperature[static_cast<std::size_t>(z)] = 150;
    block.readinessDelaySeconds = 2;
    block.buttonFunction = {1, 2};
    writeMethod("Газ-анализ", 0.2f, block);
    writeMethod("Длинный", 10.0f, block);

    MessageLog log;
    ModalHands hands;
    auto* app = new CZelmoraApp(qt);
    QVERIFY(app->start(false));
    CMainFrame& frame = app->mainFrame();
    frame.resize(1100, 760);
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    app->recording().setSoundPlayer([](const QString&) {});

    // --- "put the chromatograph and the autosampler into the list"
    auto addDevice = [&](int type, const std::string& path) {
        hands.then<CDeviceListDlg>([](CDeviceListDlg& d) {
            d.button(CDeviceListDlg::Add)->click();
            return true;
        });
        hands.then<CConnectDeviceDlg>([type, path](CConnectDeviceDlg& d) {
            d.typeBox()->setCurrentIndex(d.typeBox()->findData(type));
            d.pathEdit()->setText(QString::fromStdString(path));
            d.accept();
            return true;
        });
    };
    addDevice(1, gcSim.path());
    addDevice(static_cast<int>(zelmora::DeviceType::Ht300), samplerSim.path());
    QStringList rows;
    hands.then<CDeviceListDlg>([&](CDeviceListDlg& d) {
        for (int i = 0; i < d.list()->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = d.list()->topLevelItem(i);
            rows << it->text(1) + "|" + it->text(2) + "|" + it->text(3);
        }
        picture(&d, "device_list");
        d.accept();
        return true;
    });
    QVERIFY(frame.runCommand(zelmora::gui::command::kConnection));
    QTRY_VERIFY(hands.idle());
    // Each with its own port and device file.
    QCOMPARE(
        rows,
        QStringList(
            {QStringLiteral("Zelmora Kalder|COM3|") + QString::fromStdString(gcSim.path()),
             QStringLiteral("Дозатор HT300|COM4|") + QString::fromStdString(samplerSim.path())}));
    QTRY_COMPARE(app->devices().count(), 2);
    auto* gc = dynamic_cast<CKalderInstrument*>(&app->devices().device(0));
    auto* sampler = dynamic_cast<CHt300Sampler*>(&app->devices().device(1));
    QVERIFY(gc != nullptr && sampler != nullptr);
    keepPace(*gc);
    sampler->setAnswerTimeoutMs(300);
    sampler->setStatusPeriodMs(50);

    // The empty work area names the two, not yet connected, instead of
    // "no windows yet, begin with connecting an instrument".
    const QLabel* welcome = frame.welcome();
    QTRY_VERIFY(welcome->text().contains(QStringLiteral("1. Zelmora Kalder, COM3 — не подключён")));
    QVERIFY(welcome->text().contains(QStringLiteral("2. Дозатор HT300, COM4 — не подключён")));
    QVERIFY2(!welcome->text().contains(QStringLiteral("Окон пока нет")),
             qPrintable(welcome->text()));
    QVERIFY(welcome->isVisible());
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    picture(&frame, "instruments_in_the_list");

    // --- "connect the hot chromatograph": it keeps its temperatures.
    QVERIFY(frame.runCommand(zelmora::command::kConnect + 0));
    QVERIFY(gc->isRunning());
    QVERIFY(welcome->text().contains(QStringLiteral("1. Zelmora Kalder, COM3 — подключён")));
    // The operator looks at its settings at once, while it still reports its
    // own values: the carrier's flow and the valve ovens appear as they are
    // read (never the zeros a "Применить" would write), and the sheet opens
    // whole on the main window's screen. Its valve page, once the valve
    // block has told its valves' types, shows what the instrument has (one
    // block of two valves: valves 1-2 and their zones 5-6), whole, without
    // scrolling sideways; "Общие" shows only the zones of its control unit
    // (0-4; zones 5-7 are switched off).
    bool sheetOnScreen = false;
    double shownCarrier = -1, shownOven = -1;
    QString valveType;
    QStringList valvesShown, zonesShown;
    bool valvesFit = false;
    const std::int64_t lookUntil = steadyMs() + 20000;
    hands.then<CZelmoraKalderSettings>([&](CZelmoraKalderSettings& sheet) {
        sheetOnScreen = frame.screen()->availableGeometry().contains(sheet.frameGeometry());
        shownCarrier = sheet.general()->gasSet[0]->value();
        shownOven = sheet.valves()->zoneSet[0]->value();
        valveType = sheet.valves()->type[0]->text();
        if ((gc->runState() != rs::kReady || shownCarrier != 30.0 || shownOven != 120.0 ||
             valveType == QStringLiteral("—")) &&
            steadyMs() < lookUntil)
            return false;
        auto* page = qobject_cast<QScrollArea*>(sheet.tabs()->widget(3));
        if (page == nullptr)
            return true;
        if (sheet.tabs()->currentWidget() != page) {
            sheet.tabs()->setCurrentWidget(page);
            return false;  // laid out by the next look
        }
        valvesFit = !page->horizontalScrollBar()->isVisible() &&
                    page->widget()->width() <= page->viewport()->width();
        for (int v = 0; v < 4; ++v) {
            if (!sheet.valves()->mode[static_cast<std::size_t>(v)]->isHidden())
                valvesShown << QString::number(v + 1);
            if (!sheet.valves()->zoneSet[static_cast<std::size_t>(v)]->isHidden())
                zonesShown << QString::number(v + 5);
        }
        for (int z = 0; z < 8; ++z)
            if (!sheet.general()->zoneName[static_cast<std::size_t>(z)]->isHidden())
                zonesShown << QStringLiteral("о%1").arg(z);
        picture(&sheet, "settings_sheet_valves");
        sheet.tabs()->setCurrentIndex(0);
        picture(&sheet, "settings_sheet_at_connection");
        sheet.reject();  // "Отмена"
        return true;
    });
    (void)frame.runCommand(zelmora::command::kSettings + 0);  // false: cancelled
    QTRY_VERIFY_WITH_TIMEOUT(hands.idle(), 30000);
    QVERIFY(sheetOnScreen);
    QCOMPARE(shownCarrier, 30.0);
    QCOMPARE(shownOven, 120.0);
    QVERIFY2(valveType.contains(QStringLiteral("3,4-портовой, Zelmora КД-34, пластина 2A")),
             qPrintable(valveType));
    QCOMPARE(valvesShown, QStringList({"1", "2"}));
    QCOMPARE(zonesShown, QStringList({"5", "6", "о0", "о1", "о2", "о3", "о4"}));
    QVERIFY(valvesFit);
    QTRY_VERIFY_WITH_TIMEOUT(gc->runState() == rs::kReady, 30000);
    QVERIFY(!gc->alarms().hasAlarms());
    frame.instruments()->updateReadiness();
    picture(&frame, "hot_chromatograph_connected");
    auto setPointsWritten = [&] {
        return gcSim.withModel([](auto& m) {
            int n = 0;
            for (const auto& r : m.requests()) {
                const int p = r.number;
                if (r.write && r.address == zelmora::kalder::kControlUnitAddress &&
                    ((p >= 8 && p <= 12) || (p >= 16 && p <= 20) || (p >= 24 && p <= 27) ||
                     (p >= 33 && p <= 36) || (p >= 40 && p <= 44)))
                    ++n;
            }
            return n;
        });
    };
    QCOMPARE(setPointsWritten(), 0);
    QVERIFY(std::fabs(gcSim.withModel([](auto& m) { return m.zoneTemperature(1); }) -
                      hotEvaporator) < 1.0);
    QCOMPARE(gc->runSettings().zones[1].setTemp, 150.0);  // read from the instrument
    // The second carrier still holds its pressure.
    auto regulation = [&] {
        return gcSim.withModel([&](auto& m) { return m.moduleParam(regulator, 8192 + 6); });
    };
    QCOMPARE(regulation(), std::optional<std::uint32_t>(std::bit_cast<std::uint32_t>(1.0f)));
    QCOMPARE(gc->runSettings().gas[1].pressureSet, 1.5);

    // --- "open its settings and apply them twice": no alarm, nothing off.
    int applied = 0;
    hands.then<CZelmoraKalderSettings>([&](CZelmoraKalderSettings& sheet) {
        if (applied == 0) {
            picture(&sheet, "settings_sheet");
            sheet.additional()->readinessDelay->setValue(2);
            sheet.additional()->button[0]->setCurrentIndex(1);  // "Канал 1"
            sheet.applyButton()->click();
            ++applied;
            return false;
        }
        if (applied == 1) {
            sheet.applyButton()->click();
            ++applied;
            return false;
        }
        // A few steps of the instrument after the second apply.
        if (applied++ < 20)
            return false;
        sheet.okButton()->click();
        return true;
    });
    QVERIFY(frame.runCommand(zelmora::command::kSettings + 0));
    QTRY_VERIFY_WITH_TIMEOUT(hands.idle(), 20000);
    QTest::qWait(500);
    QVERIFY2(!gc->alarms().hasAlarms(), gc->alarms().stopReasonText().c_str());
    QVERIFY(gc->runState() != rs::kError);
    QVERIFY(frame.alarmWindow() == nullptr || !frame.alarmWindow()->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(gc->runState() == rs::kReady, 20000);
    QVERIFY(gc->runSettings().given);
    QCOMPARE(gc->runSettings().readyDelaySeconds, 2);
    QVERIFY(std::fabs(gcSim.withModel([](auto& m) { return m.zoneTemperature(1); }) -
                      hotEvaporator) < 1.0);
    // The valve ovens keep their set points: nothing wrote them as 0.
    const std::uint8_t valves = zelmora::kalder::moduleAddress(zelmora::kalder::kClassValves2, 0);
    for (std::uint16_t oven : {std::uint16_t{10}, std::uint16_t{0x100A}}) {
        const auto set = gcSim.withModel([&](auto& m) { return m.moduleParam(valves, oven); });
        QVERIFY(set.has_value());
        QCOMPARE(std::bit_cast<float>(*set), 120.0f);
    }
    QVERIFY(gcSim.withModel([&](auto& m) { return m.valveZoneTemperature(valves, 0); }) > 119.0);

    // --- "start a method whose chromatograph block cannot go in": told
    // before anything starts; "No" starts nothing.
    auto& ch1 = static_cast<CChannel&>(gc->channel(0));
    log.texts.clear();
    log.answers = {QMessageBox::No};
    chooseMethod(hands, QStringLiteral("Нули"), 1);
    QVERIFY(!frame.runCommand(zelmora::command::kRunMethod + 0));
    QVERIFY(log.saw(QStringLiteral("Установки прибора из метода Нули не могут быть загружены")));
    QVERIFY(log.saw(QStringLiteral("Вы забыли установить название температурной зоны 0")));
    QVERIFY(!ch1.isWaitingForStart());

    // --- "start the series of three analyses": loaded into the instrument,
    // the first started by the operator, the others by themselves.
    QSignalSpy finished(&app->recording(),
                        &zelmora::gui::CRecordingController::chromatogramFinished);
    chooseMethod(hands, QStringLiteral("Газ-анализ"), 3);
    QVERIFY(frame.runCommand(zelmora::command::kRunMethod + 0));
    QVERIFY(ch1.isWaitingForStart());
    QVERIFY(workLog().find("Загружены новые параметры в прибор 1 (Zelmora Kalder) из метода "
                           "Газ-анализ") != std::string::npos);
    zelmora::gui::CWaitingWnd* waiting = app->recording().waitingWindow(ch1);
    QVERIFY(waiting != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT((waiting->refresh(), waiting->showsReady()), 30000);
    picture(waiting, "waiting_ready");
    waiting->startButton()->click();
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 3, 90000);
    QTRY_VERIFY(!ch1.isWaitingForStart() && !ch1.isRecording());
    for (int i = 0; i < 3; ++i) {
        const std::string file = finished[i].at(0).toString().toStdString();
        QVERIFY(finished[i].at(1).toBool());
        zelmora::CZelmoraDoc back;
        QVERIFY(back.Read(file));
        QCOMPARE(back.passport.numberInSeries, i + 1);
        QCOMPARE(back.passport.method, std::string("Газ-анализ"));
        // Every analysis has its peak, after its own start.
        QVERIFY2(peakHeight(file) > 30, file.c_str());
    }

    // --- "the autosampler injects two vials into channel 2"
    QVERIFY(frame.runCommand(zelmora::command::kConnect + 1));
    QTRY_VERIFY(sampler->state() == CHt300Sampler::Waiting);
    zelmora::Ht300Settings ss = sampler->settings();
    ss.deviceIndex = 0;
    ss.startChannelBits0 = 2;
    ss.repeat = 1;
    sampler->setSettings(ss);
    QVERIFY(frame.runCommand(zelmora::command::kSettings + 1));
    auto* ht300 = frame.findChild<CHt300MainDlg*>();
    QVERIFY(ht300 != nullptr);
    QTRY_VERIFY(ht300->isVisible());
    // The sampler's window leaves the program usable.
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    QVERIFY(frame.isCommandEnabled(zelmora::command::kRunMethod + 1));
    for (int r : {0, 1}) {
        ht300->table()->item(r, 1)->setText(QStringLiteral("Бензин АИ-95, проба %1").arg(r + 1));
        ht300->table()->item(r, 2)->setCheckState(Qt::Checked);
    }
    // Channel 2 has no method yet: the series does not start.
    log.texts.clear();
    ht300->startButton()->click();
    QVERIFY(log.saw(QStringLiteral("не выбран метод")));
    QCOMPARE(samplerSim.withModel([](auto& m) { return m.injections(); }), 0);
    chooseMethod(hands, QStringLiteral("Газ-анализ"), 1);
    QVERIFY(frame.runCommand(zelmora::command::kRunMethod + 1));
    auto& ch2 = static_cast<CChannel&>(gc->channel(1));
    QVERIFY(ch2.isWaitingForStart());
    QTRY_VERIFY_WITH_TIMEOUT(ht300->startButton()->isEnabled(), 10000);
    ht300->startButton()->click();
    picture(&frame, "autosampler_series");
    QTRY_COMPARE_WITH_TIMEOUT(finished.count(), 5, 90000);
    QTRY_VERIFY(sampler->state() == CHt300Sampler::Waiting);
    QCOMPARE(samplerSim.withModel([](auto& m) { return m.injections(); }), 2);
    for (int i = 3; i < 5; ++i) {
        zelmora::CZelmoraDoc back;
        QVERIFY(back.Read(finished[i].at(0).toString().toStdString()));
        QCOMPARE(back.passport.vial, i - 2);
        QCOMPARE(back.passport.sample, zelmora::text::format("Бензин АИ-95, проба %d", i - 2));
    }
    ht300->close();

    // --- "a long analysis on channel 1, and the program is killed"
    chooseMethod(hands, QStringLiteral("Длинный"), 1);
    QVERIFY(frame.runCommand(zelmora::command::kRunMethod + 0));
    waiting = app->recording().waitingWindow(ch1);
    QVERIFY(waiting != nullptr);
    QTRY_VERIFY_WITH_TIMEOUT((waiting->refresh(), waiting->showsReady()), 30000);
    waiting->startButton()->click();
    QTRY_VERIFY(ch1.isRecording());
    QTRY_VERIFY_WITH_TIMEOUT(ch1.pointCount() > 200, 30000);
    QTest::qWait(1500);  // the journal's last second is written
    // The kill: the lines go dead, nothing of the program's end runs.
    for (int i = 0; i < app->devices().count(); ++i)
        app->devices().device(i).close();
    for (QTimer* t : frame.findChildren<QTimer*>())
        t->stop();
    frame.hide();
    app = nullptr;  // left as the killed process left it

    // --- "start the program again"
    log.texts.clear();
    log.answers = {QMessageBox::Yes};
    auto again = std::make_unique<CZelmoraApp>(qt);
    auto* gc2 = dynamic_cast<CKalderInstrument*>(&again->devices().device(0));
    QVERIFY(gc2 != nullptr);
    keepPace(*gc2);
    QVERIFY(again->start(false));
    again->mainFrame().resize(1100, 760);
    // The analysis comes back, the instruments are connected, the channels
    // have their methods.
    QTRY_VERIFY_WITH_TIMEOUT(
        log.saw(QStringLiteral("Найдены записи, прерванные сбоем программы: 1")), 10000);
    QTRY_VERIFY_WITH_TIMEOUT(gc2->isRunning(), 10000);
    QTRY_VERIFY(again->devices().device(1).isRunning());
    QCOMPARE(gc2->channel(0).methodName(), std::string("Длинный"));
    QCOMPARE(gc2->channel(1).methodName(), std::string("Газ-анализ"));
    QTRY_VERIFY(!again->mainFrame().chromatograms().isEmpty());
    QVERIFY(QString::fromStdString(
                again->mainFrame().chromatograms().front()->document().passport.comment)
                .contains(QStringLiteral("Запись прервана")));
    QTRY_VERIFY_WITH_TIMEOUT(gc2->runState() == rs::kReady, 30000);
    QVERIFY(gc2->runSettings().given);
    QCOMPARE(gc2->runSettings().readyDelaySeconds, 2);
    picture(&again->mainFrame(), "after_the_crash");
    QVERIFY(zelmora::RecordingJournal::list(again->recording().journalFolder()).empty());

    // --- "the chromatograph's cable is pulled while nothing records": the
    // band and the status pane say that the line went.
    gcSim.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!gc2->isRunning(), 15000);
    again->mainFrame().instruments()->updateReadiness();
    QVERIFY2(again->mainFrame().instruments()->pane(0)->text().contains(
                 QStringLiteral("Отключён: связь с прибором потеряна")),
             qPrintable(again->mainFrame().instruments()->pane(0)->text()));
    picture(&again->mainFrame(), "line_lost");

    // --- "the day ends: the program is closed as usual, and started the
    // next morning": what was connected at the end is not connected by
    // itself (only a crash brings the connections back); the empty window
    // names both instruments as not connected, and one click on the
    // sampler's link connects it.
    QVERIFY(again->devices().device(1).isRunning());
    again.reset();
    auto morning = std::make_unique<CZelmoraApp>(qt);
    QVERIFY(morning->start(false));
    CMainFrame& next = morning->mainFrame();
    next.resize(1100, 760);
    QVERIFY(QTest::qWaitForWindowExposed(&next));
    QCoreApplication::processEvents();  // what the start queued has run
    QVERIFY(!morning->devices().device(0).isRunning());
    QVERIFY(!morning->devices().device(1).isRunning());
    QLabel* greeting = next.welcome();
    QVERIFY(greeting->isVisible());
    QVERIFY2(greeting->text().contains(QStringLiteral("2. Дозатор HT300, COM4 — не подключён")),
             qPrintable(greeting->text()));
    QVERIFY(greeting->text().contains(QStringLiteral("1. Zelmora Kalder, COM3 — не подключён")));
    QVERIFY(QMetaObject::invokeMethod(greeting, "linkActivated",
                                      Q_ARG(QString, QStringLiteral("device:1"))));
    QTRY_VERIFY(morning->devices().device(1).isRunning());
    QVERIFY(greeting->text().contains(QStringLiteral("2. Дозатор HT300, COM4 — подключён")));
    picture(&next, "next_morning");
    morning.reset();
}

QTEST_MAIN(InstrumentDayTest)
#include "instrument_day_test.moc"
