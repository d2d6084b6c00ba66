// An operator's bad day with the desktop program, in one run of the real
// program (its application object, main window, database and work log)
// against the simulated Ostrel converter on a pseudo-terminal, each step
// working on what the step before left:
//
//   last night's program was killed in the middle of a recording, on a disk
//   with a bad sector in its journal, and while writing a large chromatogram;
//   the program starts, removes the killed write's temporary file, recovers
//   the recording (its intact points, what was lost said, the damaged
//   journal kept aside, its analysis in the database); a new recording runs
//   on the converter until its cable is pulled: the operator is told at once,
//   the recorded part is saved with its analysis; saving it again changes no
//   analysis; the program is closed, the database file gets a damaged
//   header, and at the next start the repair keeps both analyses, which the
//   files still name.
//
// Every window the day opens is drawn into ZELMORA_DAY_PICTURES, to be
// looked at.

// The simulator first: its headers name fields "signals", which Qt takes for
// a keyword.
#include "instruments/sim/pty_simulator.h"

#include <QApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QtTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/paths.h"
#include "app/program_settings.h"
#include "app/settings_store.h"
#include "app/text.h"
#include "app/work_log.h"
#include "database/analyses_database.h"
#include "database/recordsets.h"
#include "document/stg_file.h"
#include "gui/command_ids.h"
#include "gui/document/child_frame.h"
#include "gui/instruments/recording_controller.h"
#include "gui/instruments/waiting_wnd.h"
#include "gui/main_frame.h"
#include "gui/zelmora_app.h"
#include "gui_test_support.h"
#include "instruments/channel.h"
#include "instruments/device_manager.h"
#include "instruments/device_types.h"
#include "instruments/recording_journal.h"
#include "method/document_method.h"
#include "method/method_sheet.h"
#include "processing/demo_sample.h"

namespace fs = std::filesystem;
using namespace zelmora;
using namespace zelmora::gui;
using guitest::MessageLog;

namespace {

constexpr int kConnectFirst = 40000;  // "Подключить" of the first instrument
constexpr int kRunFirstChannel = 40100;

void picture(QWidget* w, const char* name) {
    const fs::path folder = ZELMORA_DAY_PICTURES;
    std::error_code ec;
    fs::create_directories(folder, ec);
    w->grab().save(QString::fromStdString((folder / (std::string(name) + ".png")).string()));
}

std::string workLogText() {
    std::ifstream in(CWorkLog::instance().path(), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return text::fromCp1251(s.str());
}

Passport filePassport(const fs::path& file) {
    Passport p;
    stg::ReadPassport(file, p);
    return p;
}

// The journal a recording of 20 seconds at 10 points a second leaves when
// the program is killed: a run of points a second; the bytes of the third
// run are on a bad sector.
fs::path writeDamagedJournal(const fs::path& folder) {
    JournalInfo info;
    info.device = 0;
    info.channel = 0;
    info.deviceName = "Zelmora Ostrel";
    info.method = "Газ";
    info.dt = 1.0 / 600.0;
    info.t0 = info.dt / 2;
    info.runTime = 1.0;
    info.analysisTime = std::time(nullptr) - 86400;
    Passport passport(info.analysisTime);
    passport.method = "Газ";
    passport.sample = "ночная проба";
    auto made = RecordingJournal::create(folder, info, passport);
    if (!made)
        return {};
    std::vector<std::uintmax_t> sizes{fs::file_size((*made)->path())};
    for (int second = 0; second < 20; ++second) {
        std::vector<float> points(10, 1.0f + static_cast<float>(second));
        (*made)->appendPoints(points.data(), points.size());
        if (!(*made)->flush())
            return {};
        sizes.push_back(fs::file_size((*made)->path()));
    }
    const fs::path path = (*made)->path();
    made->reset();  // killed: no end record
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(static_cast<std::streamoff>((sizes[2] + sizes[3]) / 2));
    f.put('\x5A');
    return path;
}

}  // namespace

class BadDayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<sim::PtySimulator> ostrel_;
    std::unique_ptr<CZelmoraApp> app_;
    std::unique_ptr<MessageLog> messages_;
    fs::path staleTemp_;
    fs::path recovered_;  // last night's chromatogram, recovered
    fs::path cutShort_;   // the recording whose cable was pulled
    int recoveredKey_ = 0;
    int cutShortKey_ = 0;

    CMainFrame& frame() { return app_->mainFrame(); }

    long long analysesCount() {
        db::CAnalysesDatabase d(programOptions().databaseFile());
        if (!d.open())
            return -1;
        return d.connection().scalar("SELECT count(*) FROM Analyses").value();
    }
    std::string analysisFile(int key) {
        db::CAnalysesDatabase d(programOptions().databaseFile());
        if (!d.open())
            return {};
        auto row = db::CAnalysSet(d.connection()).find(key);
        return row && *row ? (*row)->fileName : std::string();
    }

  private slots:
    void initTestCase() {
        // Results go to the database as each chromatogram is made; the
        // chromatograms stay open.
        CProgramSettings::instance().update([](ProgramOptions& o) {
            o.checkSaveDb = true;
            o.autoSave = true;
            o.autoClose = false;
            o.confirmDisconnect = false;
            o.disconect2 = false;
            o.useSound = false;
            o.checkOpenPassport = false;
            o.checkViewAutoMark = false;
        });
        // What an earlier run of the day left in this test's own folders.
        std::error_code ec;
        const ProgramOptions o = programOptions();
        fs::remove(o.databaseFile(), ec);
        fs::remove_all(RecordingJournal::folderIn(paths::defaultDataFolder()), ec);
        fs::remove_all(o.chromatogramFolder(), ec);
        QVERIFY(paths::ensureFolder(o.chromatogramFolder()));
        CMethodSheet sheet;
        sheet.method() = demoMethod();
        sheet.method().capture.analysisTime = 5.0f;
        sheet.method().capture.samplingRate = 10.0f;
        QVERIFY(sheet.WriteMethod("Газ").ok());

        // The converter, and the program's list of instruments naming its line.
        sim::SimConfig c;
        c.instrument = sim::Instrument::Ostrel;
        c.speed = 10;
        ostrel_ = std::make_unique<sim::PtySimulator>(c);
        std::string error;
        QVERIFY2(ostrel_->start(&error), error.c_str());
        CDeviceManager list(userSettings());
        list.load();
        list.removeAll();
        CDevice* dev = list.add(static_cast<int>(DeviceType::Ostrel));
        QVERIFY(dev != nullptr);
        dev->setPortPath(ostrel_->path());
        QVERIFY(list.save());

        // Last night: the recording killed on a bad sector, and a large
        // chromatogram's write killed half way an hour before.
        QVERIFY(
            !writeDamagedJournal(RecordingJournal::folderIn(paths::defaultDataFolder())).empty());
        staleTemp_ = o.chromatogramFolder() / ".большая.stg.Ab12Cd.zelmora-tmp";
        {
            std::ofstream out(staleTemp_, std::ios::binary);
            out << std::string(1 << 20, '\0');
        }
        fs::last_write_time(staleTemp_, fs::file_time_type::clock::now() - std::chrono::hours(1));
        messages_ = std::make_unique<MessageLog>();
    }

    // The program starts: the temporary file of the killed write is gone and
    // said so in the work log; the recording is recovered from its damaged
    // journal with every intact point, the loss is told, the journal is kept
    // aside, and the analysis is in the database.
    void theProgramStartsAfterTheNightsCrash() {
        messages_->answers = {QMessageBox::Yes};
        app_ = std::make_unique<CZelmoraApp>(*qApp);
        QVERIFY(app_->start(false));
        frame().resize(1280, 860);
        QVERIFY(QTest::qWaitForWindowExposed(&frame()));
        QVERIFY(!fs::exists(staleTemp_));
        QVERIFY(workLogText().find("Удалены временные файлы прерванных записей: 1") !=
                std::string::npos);

        QTRY_VERIFY_WITH_TIMEOUT(frame().activeChromatogram() != nullptr, 10000);
        QVERIFY(messages_->saw("Найдены записи, прерванные сбоем программы: 1."));
        QVERIFY2(messages_->saw("Запись восстановлена не полностью"),
                 qPrintable(messages_->texts.join("\n")));
        QVERIFY(messages_->saw("потеряно 10 точек"));
        const fs::path journals = RecordingJournal::folderIn(paths::defaultDataFolder());
        QVERIFY(RecordingJournal::list(journals).empty());
        QCOMPARE(RecordingJournal::list(journals / "Damaged").size(), std::size_t{1});

        CChildFrame* child = frame().activeChromatogram();
        recovered_ = child->document().pathName();
        QVERIFY(fs::exists(recovered_));
        QCOMPARE(child->document().sampleCount(), std::size_t{200});
        QVERIFY(QString::fromStdString(child->document().passport.comment)
                    .contains(QStringLiteral("Журнал записи был повреждён")));
        recoveredKey_ = filePassport(recovered_).databaseKey;
        QVERIFY(recoveredKey_ > 0);
        QCOMPARE(analysisFile(recoveredKey_), recovered_.string());
        picture(&frame(), "recovered");
    }

    // A new analysis on the converter; half way the cable is pulled. The
    // recording ends as a lost line, not after the silence time, the
    // operator is told why, and the recorded part is saved with its analysis.
    void theCableIsPulledDuringARecording() {
        auto& controller = app_->recording();
        controller.setSoundPlayer([](const QString&) {});
        controller.setMethodChooser([](QWidget*, const QString&) {
            return std::optional<ChannelMethodChoice>(ChannelMethodChoice{"Газ", 1, true});
        });
        QVERIFY(frame().runCommand(kConnectFirst));
        CDevice& dev = app_->devices().device(0);
        QVERIFY(dev.isRunning());
        QSignalSpy finished(&controller, &CRecordingController::chromatogramFinished);
        QVERIFY(frame().runCommand(kRunFirstChannel));
        auto& ch = static_cast<CChannel&>(dev.channel(0));
        CWaitingWnd* waiting = controller.waitingWindow(ch);
        QVERIFY(waiting != nullptr);
        QTest::mouseClick(waiting->startButton(), Qt::LeftButton);
        QVERIFY(ch.isRecording());
        QTRY_VERIFY_WITH_TIMEOUT(ch.pointCount() >= 30, 15000);

        const auto pulled = std::chrono::steady_clock::now();
        ostrel_->stop();
        QTRY_VERIFY_WITH_TIMEOUT(finished.count() == 1, 10000);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - pulled).count();
        qInfo("the recording ended %.2f s after the cable was pulled", seconds);
        QVERIFY(!dev.isRunning());
        // Told as a lost line, not as the instrument's silence ("нет данных
        // от прибора"), which would have waited for the receive time-out.
        QVERIFY(messages_->saw("связь с прибором потеряна"));
        QVERIFY(!messages_->saw("нет данных от прибора"));
        QVERIFY(messages_->saw("Записанное сохранено в файле"));
        QVERIFY(finished.at(0).at(1).toBool());
        cutShort_ = finished.at(0).at(0).toString().toStdString();
        CZelmoraDoc back;
        QVERIFY(back.Read(cutShort_));
        QVERIFY(back.sampleCount() >= 30);
        cutShortKey_ = back.passport.databaseKey;
        QVERIFY(cutShortKey_ > 0 && cutShortKey_ != recoveredKey_);
        QCOMPARE(analysisFile(cutShortKey_), cutShort_.string());
        QVERIFY(RecordingJournal::list(controller.journalFolder()).empty());
        QTRY_VERIFY(frame().activeChromatogram() != nullptr);
        picture(&frame(), "cable-pulled");
    }

    // The operator saves the cut-short chromatogram into the database again,
    // and the night's one too: each keeps its own analysis.
    void savingAgainChangesNoAnalysis() {
        for (CChildFrame* c : frame().chromatograms()) {
            frame().mdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(c->parentWidget()));
            QVERIFY(frame().runCommand(zelmora::gui::command::kSaveToDatabase));
        }
        QCOMPARE(analysesCount(), 2);
        QCOMPARE(filePassport(cutShort_).databaseKey, cutShortKey_);
        QCOMPARE(filePassport(recovered_).databaseKey, recoveredKey_);
    }

    // The program is closed; the database file's first page is overwritten.
    // At the next start the program says so in Russian, offers the repair,
    // and the repair keeps both analyses; the files still name them.
    void aDamagedDatabaseIsRepairedAtTheNextStart() {
        app_.reset();
        {
            std::fstream f(programOptions().databaseFile(),
                           std::ios::in | std::ios::out | std::ios::binary);
            f.write("not a database!!", 16);
        }
        messages_->texts.clear();
        messages_->answers = {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::Ok, QMessageBox::No};
        app_ = std::make_unique<CZelmoraApp>(*qApp);
        QVERIFY(app_->start(false));
        QVERIFY2(messages_->saw("zelmora-cli db check --repair"),
                 qPrintable(messages_->texts.join("\n")));
        QVERIFY(messages_->saw("Реставрация базы данных завершена"));
        QVERIFY(messages_->saw("Повреждённый файл сохранён как"));
        for (const QString& t : messages_->texts)
            QVERIFY2(!t.contains("malformed") && !t.contains("not a database"), qPrintable(t));
        QCOMPARE(analysesCount(), 2);
        QCOMPARE(analysisFile(recoveredKey_), recovered_.string());
        QCOMPARE(analysisFile(cutShortKey_), cutShort_.string());
        picture(&frame(), "after-repair");
    }

    void cleanupTestCase() {
        app_.reset();
        ostrel_.reset();
    }
};

QTEST_MAIN(BadDayTest)
#include "bad_day_test.moc"
