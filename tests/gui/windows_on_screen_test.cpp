// The instrument windows on an ordinary laptop screen (1366 x 768): each one
// opens whole on the screen, no larger than it, centred on the main window
// it belongs to, and moved inside the screen when the main window stands
// partly outside it. The settings sheet's tall pages scroll instead of
// running off the bottom, and show whole where the screen has room.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMainWindow>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <memory>

#include "app/program_settings.h"
#include "app/settings_store.h"
#include "gui/instruments/alarm_wnd.h"
#include "gui/instruments/analysis_queue_dlg.h"
#include "gui/instruments/connect_device_dlg.h"
#include "gui/instruments/converter_settings_dlg.h"
#include "gui/instruments/device_list_dlg.h"
#include "gui/instruments/ht300_dialogs.h"
#include "gui/instruments/kalder_dialogs.h"
#include "gui/instruments/kalder_settings_sheet.h"
#include "gui/window_placement.h"
#include "gui_test_support.h"
#include "instruments/analysis_queue.h"
#include "instruments/device_manager.h"
#include "instruments/device_types.h"
#include "instruments/ht300_sampler.h"
#include "instruments/kalder_instrument.h"
#include "instruments/ostrel_adc.h"

using namespace zelmora;

namespace {

// Every dialog of the program that the test opens, made on demand.
struct Opener {
    const char* name;
    std::function<std::unique_ptr<QDialog>(QWidget* parent)> make;
};

}  // namespace

class WindowsOnScreenTest : public QObject {
    Q_OBJECT
  private:
    QTemporaryDir dir_;
    std::unique_ptr<SettingsStore> store_;
    std::unique_ptr<CDeviceManager> devices_;
    std::unique_ptr<AnalysisQueue> queue_;
    CKalderInstrument* kalder_ = nullptr;
    CHt300Sampler* sampler_ = nullptr;
    COstrelAdc* ostrel_ = nullptr;

    std::vector<Opener> openers() {
        std::vector<Opener> out;
        out.push_back({"Установки хроматографа", [this](QWidget* p) {
                           return std::make_unique<gui::CZelmoraKalderSettings>(kalder_, 4, p);
                       }});
        out.push_back({"Установки хроматографа метода", [](QWidget* p) {
                           return std::make_unique<gui::CZelmoraKalderSettings>(nullptr, 2, p);
                       }});
        out.push_back({"HT300", [this](QWidget* p) {
                           return std::make_unique<gui::CHt300MainDlg>(*sampler_, devices_.get(),
                                                                       p);
                       }});
        out.push_back({"Установки HT300", [this](QWidget* p) {
                           return std::make_unique<gui::CHt300SettingsDlg>(*sampler_,
                                                                           devices_.get(), p);
                       }});
        out.push_back({"Приборы", [this](QWidget* p) {
                           return std::make_unique<gui::CDeviceListDlg>(*devices_, p);
                       }});
        out.push_back({"Подключение", [this](QWidget* p) {
                           return std::make_unique<gui::CConnectDeviceDlg>(*devices_, 0, p);
                       }});
        out.push_back({"Установки АЦП", [this](QWidget* p) {
                           return std::make_unique<gui::COstrelSettingsDlg>(*ostrel_, *devices_, p);
                       }});
        out.push_back({"Параметры прибора", [this](QWidget* p) {
                           return std::make_unique<gui::CParamReportDlg>(*kalder_, 4, p);
                       }});
        out.push_back({"Очередь КЖК", [this](QWidget* p) {
                           return std::make_unique<gui::CAnalysisQueueDlg>(*queue_, *store_,
                                                                           devices_.get(), p);
                       }});
        out.push_back({"Ошибки", [](QWidget* p) {
                           return std::make_unique<gui::CAlarmWnd>(p, [](bool) {});
                       }});
        return out;
    }

    // Opens every window over `frame` and checks where it stands.
    void checkAll(QMainWindow& frame) {
        const QRect room = frame.screen()->availableGeometry();
        const QRect parent = frame.frameGeometry();
        for (const Opener& o : openers()) {
            std::unique_ptr<QDialog> dlg = o.make(&frame);
            dlg->show();
            QVERIFY(QTest::qWaitForWindowExposed(dlg.get()));
            const QRect g = dlg->frameGeometry();
            QVERIFY2(room.contains(g),
                     qPrintable(QStringLiteral("%1: %2,%3 %4x%5 outside the screen")
                                    .arg(QString::fromUtf8(o.name))
                                    .arg(g.x())
                                    .arg(g.y())
                                    .arg(g.width())
                                    .arg(g.height())));
            // Centred on the main window unless the screen's edge stops it.
            const QPoint want = parent.center() - QPoint(g.width() / 2, g.height() / 2);
            if (room.contains(QRect(want, g.size())))
                QVERIFY2((g.topLeft() - want).manhattanLength() <= 2, o.name);
            dlg->close();
        }
    }

  private slots:
    void initTestCase() {
        QVERIFY(dir_.isValid());
        store_ = std::make_unique<SettingsStore>(dir_.filePath("settings").toStdString(), true);
        devices_ = std::make_unique<CDeviceManager>(*store_);
        kalder_ = dynamic_cast<CKalderInstrument*>(devices_->add(int(DeviceType::Kalder)));
        ostrel_ = dynamic_cast<COstrelAdc*>(devices_->add(int(DeviceType::Ostrel)));
        sampler_ = dynamic_cast<CHt300Sampler*>(devices_->add(int(DeviceType::Ht300)));
        QVERIFY(kalder_ && ostrel_ && sampler_);
        queue_ = std::make_unique<AnalysisQueue>(dir_.filePath("test.xml").toStdString());
        gui::keepDialogsOnScreen(*qApp);
        QCOMPARE(qApp->primaryScreen()->availableGeometry(), QRect(0, 0, 1366, 768));
    }

    // Every window over a main window standing wholly on the screen, and over
    // one pushed half off the screen's right and bottom edges.
    void windowsOpenWholeOnTheScreen_data() {
        QTest::addColumn<QRect>("main");
        QTest::newRow("main window on the screen") << QRect(40, 30, 1280, 700);
        QTest::newRow("main window partly outside") << QRect(900, 450, 900, 600);
    }
    void windowsOpenWholeOnTheScreen() {
        QFETCH(QRect, main);
        QMainWindow frame;
        frame.setGeometry(main);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));
        checkAll(frame);
    }

    // The sheet's pages are taller than the screen: they scroll.
    void tallPagesScroll() {
        QMainWindow frame;
        frame.resize(1280, 700);
        frame.show();
        gui::CZelmoraKalderSettings sheet(kalder_, 4, &frame);
        sheet.show();
        QVERIFY(QTest::qWaitForWindowExposed(&sheet));
        QVERIFY(sheet.frameGeometry().height() <= 768);
        for (int i = 0; i < sheet.tabs()->count(); ++i)
            QVERIFY(qobject_cast<QScrollArea*>(sheet.tabs()->widget(i)) != nullptr);
        // Where the screen has room the sheet opens at its content's size:
        // the first page shows whole, without scroll bars.
        auto* first = qobject_cast<QScrollArea*>(sheet.tabs()->widget(0));
        QVERIFY(!first->horizontalScrollBar()->isVisible());
        QVERIFY(!first->verticalScrollBar()->isVisible());
        QVERIFY(sheet.width() >= first->widget()->sizeHint().width());
    }
};

int main(int argc, char** argv) {
    // An offscreen screen of an ordinary laptop.
    QTemporaryDir config;
    const QString file = config.filePath(QStringLiteral("screen.json"));
    QFile json(file);
    if (!json.open(QIODevice::WriteOnly))
        return 1;
    json.write(R"({"screens":[{"name":"laptop","x":0,"y":0,"width":1366,"height":768,)"
               R"("logicalDpi":96,"logicalBaseDpi":96,"dpr":1}]})");
    json.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(file));
    QApplication app(argc, argv);
    WindowsOnScreenTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "windows_on_screen_test.moc"
