// The toolbar bands draw pictures, not rows of words: every button of every
// band (and an instrument's band) has a picture of the program's own that
// really draws something at the band's size, with its words in the tooltip;
// the menus show the same picture. Screenshots of the main window with each
// band are written next to the test ("band_<id>.png") for people to look at.

#include <QAction>
#include <QImage>
#include <QMenu>
#include <QMenuBar>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>

#include "app/settings_store.h"
#include "gui/command_icons.h"
#include "gui/command_ids.h"
#include "gui/command_table.h"
#include "gui/document/child_frame.h"
#include "gui/main_frame.h"
#include "gui_test_support.h"
#include "instruments/device_manager.h"

namespace fs = std::filesystem;
using namespace zelmora::gui;

namespace {

constexpr int kSimulatedConverter = 5;  // the device type of the simulated converter

// Pixels of the picture that are neither transparent nor the background:
// an empty or failed drawing has none.
int drawnPixels(const QImage& image) {
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (qAlpha(image.pixel(x, y)) > 64)
                ++n;
        }
    }
    return n;
}

// The buttons of a band that stand for an action, with what is wrong with
// each: no picture, a picture that draws nothing, words on the button, no
// tooltip. Empty when every button is right.
QStringList faultsOf(QToolBar* band) {
    QStringList faults;
    for (QAction* a : band->actions()) {
        if (a->isSeparator() || !a->isVisible())
            continue;
        auto* button = qobject_cast<QToolButton*>(band->widgetForAction(a));
        if (button == nullptr)
            continue;  // a label or the lamps of an instrument band
        const QString name = a->toolTip().isEmpty() ? a->text() : a->toolTip();
        if (a->icon().isNull()) {
            faults << name + ": без картинки";
            continue;
        }
        const QImage picture = a->icon().pixmap(band->iconSize()).toImage();
        if (drawnPixels(picture) < picture.width())
            faults << name + ": картинка пуста";
        if (button->toolButtonStyle() != Qt::ToolButtonIconOnly)
            faults << name + ": на кнопке текст";
        if (a->toolTip().isEmpty())
            faults << name + ": нет подсказки";
    }
    return faults;
}

}  // namespace

class BandIconsTest : public QObject {
    Q_OBJECT
  private slots:
    void initTestCase() { QVERIFY(zelmora::guitest::startWithDemoMethod()); }

    // The table: every band button names a drawing that exists and draws.
    void everyBandCommandHasADrawing() {
        QStringList missing;
        for (int id : band::kAll) {
            for (int command : band::buttons(id)) {
                if (command == 0)
                    continue;
                const CommandEntry* c = findCommand(command);
                QVERIFY2(c != nullptr, qPrintable(QString::number(command)));
                const QIcon icon = commandIcon(c->icon);
                if (*c->icon == '\0' || icon.isNull() ||
                    drawnPixels(icon.pixmap(16, 16).toImage()) < 16)
                    missing << QStringLiteral("%1 (%2)").arg(command).arg(
                        QString::fromUtf8(*c->hint != '\0' ? c->hint : c->label));
            }
        }
        QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
        // A misspelt name is no picture, not an empty one.
        QVERIFY(commandIcon("no-such-drawing").isNull());
        QVERIFY(!commandIcon("device-connect").isNull());
        // The windows' icon is the desktop entry's drawing.
        QVERIFY(drawnPixels(commandIcon("zelmora").pixmap(32, 32).toImage()) > 32 * 16);
    }

    // The main window, a band at a time, as the person sees it.
    void eachBandDrawsItsPictures() {
        QTemporaryDir dir;
        const fs::path file = fs::path(dir.path().toStdString()) / "demo.stg";
        QVERIFY(zelmora::guitest::writeChromatogram(file, "Демо"));

        CMainFrame frame;
        frame.resize(1280, 720);
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&frame));

        auto check = [&](int id) {
            QToolBar* b = frame.band(id);
            QVERIFY(b != nullptr);
            QVERIFY2(b->isVisible(), qPrintable(QString::number(id)));
            const QStringList faults = faultsOf(b);
            QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
            QVERIFY(frame.grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/band_%1.png").arg(id)));
        };

        // No document, then a chromatogram's band once one is open.
        check(band::kNoDocument);
        CChildFrame* child = frame.openDocument(file);
        QVERIFY(child != nullptr);
        child->showMaximized();
        QCoreApplication::processEvents();
        check(band::kChromatogram);

        // A report window: its band with the report's commands.
        const fs::path report = fs::path(dir.path().toStdString()) / "report.rtf";
        {
            std::ofstream out(report, std::ios::binary);
            out << "{\\rtf1\\ansi Отчёт\\par}";
        }
        QVERIFY(frame.openAnyFile(report));
        QCoreApplication::processEvents();
        check(band::kReport);

        // The database report's and the recording window's bands follow
        // their windows; each is drawn the same way, so they are shown here
        // over the report window, whose commands their buttons share.
        for (int id : {band::kPrintReport, band::kRecording}) {
            for (int other : band::kAll)
                frame.band(other)->setVisible(other == id);
            QCoreApplication::processEvents();
            check(id);
        }

        // An instrument's band: its connect button.
        zelmora::CDeviceManager devices(zelmora::userSettings());
        QVERIFY(devices.add(kSimulatedConverter) != nullptr);
        frame.setDeviceManager(&devices);
        QCoreApplication::processEvents();
        auto* instrument = frame.findChild<QToolBar*>(QStringLiteral("Device1"));
        QVERIFY(instrument != nullptr && instrument->isVisible());
        QVERIFY(!instrument->actions().isEmpty());
        const QStringList faults = faultsOf(instrument);
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QStringLiteral("; "))));
        QVERIFY(frame.grab().save(QStringLiteral(QT_TESTCASE_BUILDDIR "/band_device.png")));
        frame.setDeviceManager(nullptr);

        // The menus show the band's pictures: the same action.
        QAction* open = frame.action(command::kFileOpen);
        QVERIFY(open != nullptr && !open->icon().isNull());
        bool inMenu = false;
        for (QAction* top : frame.menuBar()->actions()) {
            if (top->menu() != nullptr && top->menu()->actions().contains(open))
                inMenu = true;
        }
        QVERIFY(inMenu);
        QVERIFY(frame.band(band::kChromatogram)->actions().contains(open));
    }
};

QTEST_MAIN(BandIconsTest)
#include "band_icons_test.moc"
