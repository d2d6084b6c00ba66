// An analyst's day with the desktop program and no instruments, in one run
// of the real program (its application object, main window, database and
// work log), each step working on what the step before left:
//
//   the program starts in Russian; three injections of a natural gas are
//   chosen in "Открытие хроматограммы" with the mouse; a trace of another
//   system is imported through the Russian file dialog; pentane is typed
//   into the method; the three are marked; a bound is dragged and taken
//   back; a calibration is typed into a new method; the first injection goes
//   into the database, and is found there; its history of changes is
//   reported from the analysis dialog; its zoomed view is reported; the
//   three go through the statistics and through the natural-gas window,
//   which names the peak its names do not cover; the windows are cascaded.
//
// Every window the day opens is drawn into ZELMORA_DAY_PICTURES, to be
// looked at.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTableWidget>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QtTest>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "app/program_settings.h"
#include "app/settings_store.h"
#include "app/work_log.h"
#include "database/analyses_database.h"
#include "database/recordsets.h"
#include "gui/calc/prirod_gase_dlg.h"
#include "gui/command_ids.h"
#include "gui/database/analysis_dlg.h"
#include "gui/database/audit_history_dlg.h"
#include "gui/database/database_windows.h"
#include "gui/database/found_analyses_wnd.h"
#include "gui/document/child_frame.h"
#include "gui/document/chromatogram_browser_dlg.h"
#include "gui/document/view_drawing.h"
#include "gui/document/zelmora_view.h"
#include "gui/file_dialogs.h"
#include "gui/main_frame.h"
#include "gui/method/calibration_dlg.h"
#include "gui/method/method_sheet_dlg.h"
#include "gui/method/modal_runner.h"
#include "gui/method/mtd_components.h"
#include "gui/program_look.h"
#include "gui/reports/report_doc.h"
#include "gui/reports/report_wnd.h"
#include "gui/reports/stat_wnd.h"
#include "gui/zelmora_app.h"
#include "gui_test_support.h"
#include "method/document_method.h"
#include "method/method_file.h"
#include "processing/demo_sample.h"
#include "processing/quantitation.h"
#include "reports/report_pictures.h"

namespace fs = std::filesystem;
using namespace zelmora;
using namespace zelmora::gui;
using zelmora::guitest::MessageLog;
using zelmora::guitest::typeInto;
namespace cmd = zelmora::gui::command;

namespace {

constexpr std::time_t kMorning = 1765526400;  // 12.12.2025, the day's first injection

// The pictures of the day, numbered in the order they were taken.
void picture(QWidget* w, const char* name) {
    static int n = 0;
    QDir().mkpath(QStringLiteral(ZELMORA_DAY_PICTURES));
    const QString file = QStringLiteral(ZELMORA_DAY_PICTURES "/%1-%2.png")
                             .arg(++n, 2, 10, QLatin1Char('0'))
                             .arg(QString::fromUtf8(name));
    QVERIFY2(w->grab().save(file), qPrintable(file));
}

// Typing into what holds the keyboard focus in `window`, as a person does:
// the first key opens a cell's editor, the next ones go into it.
void type(QWidget* window, const QString& text) {
    for (const QChar ch : text) {
        QWidget* focus = window->focusWidget();
        QVERIFY(focus != nullptr);
        typeInto(focus, QString(ch));
    }
}

void press(QWidget* window, Qt::Key key, Qt::KeyboardModifiers mods = Qt::NoModifier) {
    QWidget* focus = window->focusWidget();
    QVERIFY(focus != nullptr);
    QTest::keyClick(focus, key, mods);
    // Enter ends an edit through the event loop.
    QCoreApplication::processEvents();
}

void showActive(QWidget* w) {
    w->show();
    w->raise();
    w->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(w));
}

QPushButton* button(QWidget* w, const QString& text) {
    for (QPushButton* b : w->findChildren<QPushButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// Three injections of one gas: the demo's five hydrocarbons and a little
// pentane at 7.5 min, which the demo method does not know yet; each with
// its own noise and slightly different heights.
bool writeInjection(const fs::path& file, int i) {
    CZelmoraDoc doc;
    SyntheticChromatogram spec = demoChromatogram();
    spec.samples = static_cast<std::int64_t>(9.0 / spec.dt);
    spec.seed = 100 + static_cast<std::uint32_t>(i);
    for (auto& p : spec.peaks)
        p.height *= 1.0 + 0.01 * i;
    spec.peaks.push_back({7.5, 1.5, 0.045});
    doc.signal = makeSyntheticSignal(spec);
    doc.passport.method = "Демо";
    doc.passport.sample = "Природный газ, проба 12";
    doc.passport.operatorName = "Петрова";
    doc.passport.place = "ГРС-3";
    doc.passport.point = "Выход";
    doc.passport.analysisTime = kMorning + 1200 * i;
    doc.passport.samplingTime = kMorning - 3600;
    doc.passport.duration = 9;
    RecordingMessageSink sink;
    return doc.Write(file, sink, false).ok();
}

// Every button and label of a dialog, for checking its language.
QStringList textsOf(QWidget* w) {
    QStringList out;
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
        out << b->text();
    for (QLabel* l : w->findChildren<QLabel*>())
        out << l->text();
    return out;
}

// The real file dialog of `request`, answered by typing `typed` into its
// name box and pressing Enter; its picture is kept.
QString answerFileDialog(const FileRequest& request, const QString& typed, const char* name) {
    std::unique_ptr<QFileDialog> dlg = makeFileDialog(request);
    dlg->setOption(QFileDialog::DontUseNativeDialog);
    dlg->resize(760, 460);
    showActive(dlg.get());
    picture(dlg.get(), name);
    // Qt's own texts in Russian: the buttons of the dialog.
    const QStringList texts = textsOf(dlg.get());
    if (!texts.contains(QStringLiteral("Отмена")) ||
        !(texts.contains(QStringLiteral("&Открыть")) ||
          texts.contains(QStringLiteral("&Сохранить")))) {
        QTest::qFail(qPrintable(QStringLiteral("the file dialog is not in Russian: ") +
                                texts.join(QStringLiteral(" | "))),
                     __FILE__, __LINE__);
        return {};
    }
    auto* edit = dlg->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    if (edit == nullptr)
        return {};
    // The folder pasted, Enter; then the file's name typed, Enter.
    const qsizetype slash = typed.lastIndexOf(u'/');
    if (slash > 0) {
        edit->setFocus();
        edit->clear();
        edit->insert(typed.left(slash + 1));
        QTest::keyClick(edit, Qt::Key_Return);
        // The folder's list fills in the background.
        QTest::qWait(200);
    }
    edit->setFocus();
    edit->clear();
    typeInto(edit, typed.mid(slash + 1));
    // The names the box proposes while typing are not taken.
    if (edit->completer() != nullptr)
        edit->completer()->popup()->hide();
    QTest::keyClick(edit, Qt::Key_Return);
    QTest::qWait(50);
    if (dlg->result() != QDialog::Accepted || dlg->selectedFiles().isEmpty())
        return {};
    return dlg->selectedFiles().front();
}

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

QImage pngImage(const std::string& bytes) {
    return QImage::fromData(reinterpret_cast<const uchar*>(bytes.data()),
                            static_cast<int>(bytes.size()), "PNG")
        .convertToFormat(QImage::Format_RGB32);
}

// The one picture of a report window's text, as an image.
QImage reportPicture(const CReportWnd& w) {
    const rtf::RtfDocument doc = w.document().richText();
    for (const rtf::Element& e : doc.elements)
        if (e.kind == rtf::ElementKind::Picture)
            return pngImage(doc.picture(e.index).data);
    return {};
}

bool insideArea(const QMdiArea* area, const QWidget* w) {
    return area->viewport()->rect().contains(w->geometry());
}

}  // namespace

class AnalystDayTest : public QObject {
    Q_OBJECT

    std::unique_ptr<CZelmoraApp> app_;
    std::unique_ptr<MessageLog> messages_;
    fs::path folder_;  // the day's chromatograms
    std::vector<fs::path> injections_;
    std::vector<CChildFrame*> windows_;

    CMainFrame& frame() { return app_->mainFrame(); }

  private slots:
    void initTestCase() {
        // An analyst at level "Специалист", who is not asked for the report's
        // and the marking's parameters each time.
        CProgramSettings::instance().update([](ProgramOptions& o) {
            o.accessLevel = 2;
            o.checkViewReport = false;
            o.checkViewAutoMark = false;
            o.checkSaveDb = false;
        });
        // What an earlier run of the day left in this test's own folders.
        std::error_code ec;
        fs::remove(methodFilePath("Этан"), ec);
        fs::remove(programOptions().databaseFile(), ec);
        QVERIFY(guitest::writeDemoMethod("Демо"));
        folder_ = programOptions().chromatogramFolder() / "12-декабрь";
        fs::remove_all(folder_);
        fs::create_directories(folder_);
        for (int i = 1; i <= 3; ++i) {
            injections_.push_back(folder_ / ("inj" + std::to_string(i) + ".stg"));
            QVERIFY(writeInjection(injections_.back(), i));
        }
        messages_ = std::make_unique<MessageLog>();
    }

    // The program starts, speaking Russian in Qt's own texts too, with its
    // own icon on its windows.
    void theProgramStartsInRussian() {
        app_ = std::make_unique<CZelmoraApp>(*qApp);
        QVERIFY(app_->start(false));
        frame().resize(1280, 860);
        QVERIFY(QTest::qWaitForWindowExposed(&frame()));
        QCOMPARE(QCoreApplication::translate("QFileDialog", "File &name:"),
                 QStringLiteral("&Имя файла:"));
        QVERIFY(!QApplication::windowIcon().isNull());
        QCOMPARE(QApplication::windowIcon().cacheKey(), programIcon().cacheKey());
        QCOMPARE(frame().windowTitle(), QStringLiteral("Zelmora"));
        picture(&frame(), "program");
    }

    // "Открытие хроматограммы": a click on the first injection, Ctrl+click on
    // the two others, "Открыть". Three windows, whole in the work area.
    void threeInjectionsChosenWithTheMouse() {
        userSettings().setDword(kRootKey, "OpenDirType", 1);
        userSettings().setString(kRootKey, "LastOpenPath1", folder_.string());
        std::vector<fs::path> chosen;
        ScopedChromatogramBrowser browser([&](int mode, QWidget* parent) {
            CChromatogramBrowserDlg dlg(mode, parent);
            dlg.resize(900, 560);
            showActive(&dlg);
            QTreeWidget* list = dlg.fileList();
            const auto row = [&](const char* name) {
                for (int i = 0; i < list->topLevelItemCount(); ++i)
                    if (list->topLevelItem(i)->text(2) == QString::fromUtf8(name))
                        return list->visualItemRect(list->topLevelItem(i)).center();
                return QPoint(-1, -1);
            };
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row("inj1"));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row("inj2"));
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier, row("inj3"));
            picture(&dlg, "browser-three-chosen");
            QTest::mouseClick(button(&dlg, QStringLiteral("Открыть")), Qt::LeftButton);
            chosen = dlg.chosenFiles();
            return dlg.result() == QDialog::Accepted ? chosen : std::vector<fs::path>{};
        });
        QVERIFY(frame().runCommand(cmd::kFileOpen));
        QCOMPARE(chosen.size(), std::size_t(3));
        QCOMPARE(frame().chromatograms().size(), 3);
        for (CChildFrame* c : frame().chromatograms()) {
            QVERIFY2(insideArea(frame().mdiArea(), c), qPrintable(c->windowTitle()));
            QVERIFY(c->width() > frame().mdiArea()->viewport()->width() / 2);
        }
        for (const fs::path& f : injections_)
            for (CChildFrame* c : frame().chromatograms())
                if (c->document().pathName() == f)
                    windows_.push_back(c);
        QCOMPARE(windows_.size(), std::size_t(3));
        picture(&frame(), "three-injections");
    }

    // "Импорт...": an AIA file of another system through the Russian file
    // dialog; the window says what the import assumed, and its axis the
    // signal's unit.
    void aTraceOfAnotherSystemIsImported() {
        const fs::path aia = fs::path(ZELMORA_TEST_DATA) / "aia" / "SHMDZU1.CDF";
        ScopedFileChooser chooser([&](const FileRequest& r) {
            return answerFileDialog(r, QString::fromStdString(aia.string()), "import-dialog");
        });
        const bool ran = frame().runCommand(cmd::kImport);
        QVERIFY2(ran, qPrintable(messages_->texts.join('|')));
        CChildFrame* imported = frame().activeChromatogram();
        QVERIFY(imported != nullptr);
        QCOMPARE(QString::fromStdString(imported->document().state().title()),
                 QStringLiteral("SHMDZU1"));
        QVERIFY(insideArea(frame().mdiArea(), imported));
        QVERIFY2(imported->importNotesText().startsWith(QStringLiteral("Импорт из SHMDZU1.CDF")),
                 qPrintable(imported->importNotesText()));
        // Its peaks measured again on baselines under the trace.
        QCOMPARE(imported->document().peaks.size(), std::size_t(13));
        for (const Peak& p : imported->document().peaks.peaks)
            QVERIFY2(p.area > 0, qPrintable(QString::number(p.apexTime)));
        const QString unit = signalAxisTitle(&imported->document());
        QVERIFY(unit.startsWith(QStringLiteral("Отклик")));
        picture(&frame(), "imported");
        imported->setCloseConfirmed(true);
        imported->close();
        QCoreApplication::processEvents();
    }

    // The method of the first injection: "&Добавить" on "Расчёт", "Пентан",
    // Tab, "7.5", Enter, OK. The other rows keep what they had.
    void pentaneIsTypedIntoTheMethod() {
        CChildFrame* w = windows_[0];
        frame().mdiArea()->setActiveSubWindow(w);
        w->prompts().runDialog = [&](QDialog& d) {
            auto* sheet = qobject_cast<CMethodSheetDlg*>(&d);
            if (sheet == nullptr)
                return d.exec();
            sheet->resize(820, 600);
            showActive(sheet);
            sheet->tabs()->setCurrentIndex(CMethodSheetDlg::kComponents);
            CMtdComponents* page = sheet->componentsPage();
            QTest::mouseClick(page->addButton(), Qt::LeftButton);
            type(sheet, QStringLiteral("Пентан"));
            press(sheet, Qt::Key_Tab);
            type(sheet, QStringLiteral("7.5"));
            press(sheet, Qt::Key_Return);
            picture(sheet, "method-pentane-typed");
            sheet->pressOk();
            return sheet->result();
        };
        QVERIFY(frame().runCommand(cmd::kChromatogramMethod));
        w->prompts().runDialog = nullptr;
        CMethodSheet saved;
        QVERIFY(saved.ReadMethod("Демо"));
        const auto& comps = saved.method().calculation.components;
        QCOMPARE(comps.size(), std::size_t(6));
        QCOMPARE(comps.back().name, std::string("Пентан"));
        QCOMPARE(comps.back().retentionTime, 7.5);
        QCOMPARE(comps[2].name, std::string("Пропан"));
        QCOMPARE(comps[2].retentionTime, 4.6);
        // Every open injection follows the saved method.
        for (CChildFrame* c : windows_) {
            const Method* m = documentMethod(c->document());
            QVERIFY(m != nullptr);
            QCOMPARE(m->calculation.components.size(), std::size_t(6));
        }
    }

    // "Авторазметка" on each injection: six peaks, pentane among them.
    void theInjectionsAreMarked() {
        for (CChildFrame* w : windows_) {
            frame().mdiArea()->setActiveSubWindow(w);
            QVERIFY(frame().runCommand(cmd::kAutoMark));
            const PeakTable& peaks = w->document().peaks;
            QCOMPARE(peaks.size(), std::size_t(6));
            QCOMPARE(peaks.peaks.back().componentName, std::string("Пентан"));
            double sum = 0;
            for (const Peak& p : peaks.peaks)
                sum += p.concentration;
            QVERIFY(std::fabs(sum - 100) < 1e-6);
        }
        picture(&frame(), "marked");
    }

    // The start of ethane dragged with the mouse, and Ctrl+Z: the bound is
    // back where the marking put it.
    void aBoundIsDraggedAndTakenBack() {
        CChildFrame* w = windows_[0];
        frame().mdiArea()->setActiveSubWindow(w);
        w->showMaximized();
        QCoreApplication::processEvents();
        // One title, once, while maximised.
        QCOMPARE(frame().windowTitle().remove(QStringLiteral("[*]")),
                 QStringLiteral("Zelmora - [%1]").arg(w->titleText()));
        CZelmoraView* view = w->view();
        view->setVisibleRange(2.6, 4.0, 0, 15);
        const Peak before = w->document().peaks.peaks[1];
        QCOMPARE(before.componentName, std::string("Этан"));
        const int y = view->plotRect().center().y();
        const QPoint grip(qRound(view->xOfTime(before.startTime)), y);
        QTest::mouseClick(view, Qt::LeftButton, {},
                          QPoint(qRound(view->xOfTime(before.apexTime)), y));
        QCOMPARE(view->selectedPeak(), 1);
        QTest::mouseMove(view, grip);
        QTest::mousePress(view, Qt::LeftButton, {}, grip);
        QTest::mouseMove(view, grip - QPoint(25, 0));
        QTest::mouseRelease(view, Qt::LeftButton, {}, grip - QPoint(25, 0));
        const double dragged = w->document().peaks.peaks[1].startTime;
        QVERIFY2(dragged < before.startTime - 0.01, qPrintable(QString::number(dragged)));
        QVERIFY(frame().action(cmd::kUndo)->isEnabled());
        picture(&frame(), "bound-dragged");
        view->setFocus();
        QTest::keyClick(&frame(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(w->document().peaks.peaks[1].startTime, before.startTime);
        QCOMPARE(w->document().peaks.peaks[1].area, before.area);
        w->showNormal();
        QCoreApplication::processEvents();
        QCOMPARE(frame().windowTitle(), QStringLiteral("Zelmora"));
        QVERIFY(w->save());
    }

    // "Метод → Новый": ethane typed into the table, the classic calibration
    // chosen, a level typed into "Калибровка" with Tab and Enter, and the
    // method written as "Этан" through the Russian save dialog.
    void aCalibrationIsTypedIn() {
        ScopedModalRunner runner([&](QDialog& d) -> int {
            if (auto* cal = qobject_cast<CCalibrationDlg*>(&d)) {
                showActive(cal);
                QTest::mouseClick(cal->addButton(), Qt::LeftButton);
                cal->levels()->setFocus();
                cal->levels()->setCurrentCell(0, CCalibrationDlg::kTime);
                type(cal, QStringLiteral("3.2"));
                press(cal, Qt::Key_Tab);
                type(cal, QStringLiteral("12"));
                press(cal, Qt::Key_Tab);
                type(cal, QStringLiteral("0.9"));
                press(cal, Qt::Key_Tab);  // past the coefficient
                press(cal, Qt::Key_Tab);
                type(cal, QStringLiteral("2.5"));
                press(cal, Qt::Key_Return);
                picture(cal, "calibration-level-typed");
                cal->accept();
                return QDialog::Accepted;
            }
            auto* sheet = qobject_cast<CMethodSheetDlg*>(&d);
            if (sheet == nullptr)
                return d.exec();
            sheet->resize(820, 600);
            showActive(sheet);
            sheet->tabs()->setCurrentIndex(CMethodSheetDlg::kComponents);
            CMtdComponents* page = sheet->componentsPage();
            page->kinds()->setCurrentIndex(kAbsoluteClassic);
            page->responses()->setCurrentIndex(1);
            QTest::mouseClick(page->addButton(), Qt::LeftButton);
            type(sheet, QStringLiteral("Этан"));
            press(sheet, Qt::Key_Tab);
            type(sheet, QStringLiteral("3.2"));
            press(sheet, Qt::Key_Return);
            QTest::mouseClick(page->calibrationButton(), Qt::LeftButton);
            picture(sheet, "new-method-components");
            ScopedFileChooser chooser([&](const FileRequest& r) {
                return answerFileDialog(r, QStringLiteral("Этан"), "save-method-dialog");
            });
            sheet->pressOk();
            return sheet->result();
        });
        QVERIFY(frame().runCommand(cmd::kMethodNew));
        CMethodSheet ethane;
        QVERIFY(ethane.ReadMethod("Этан"));
        const auto& c = ethane.method().calculation.components;
        QCOMPARE(c.size(), std::size_t(1));
        QCOMPARE(c[0].name, std::string("Этан"));
        QCOMPARE(c[0].retentionTime, 3.2);
        QCOMPARE(c[0].points.size(), std::size_t(1));
        QCOMPARE(c[0].points[0].retentionTime, 3.2);
        QCOMPARE(c[0].points[0].height, 12.0);
        QCOMPARE(c[0].points[0].area, 0.9);
        QCOMPARE(c[0].points[0].amount, 2.5);
        QVERIFY(std::fabs(c[0].k1 - 2.5 / 0.9) < 1e-12);
    }

    // "Сохранить в БД": the analyst is told the analysis number, the work
    // log has the line, the components are in the catalogue; "Найти в БД"
    // shows the analysis.
    void theFirstInjectionGoesIntoTheDatabase() {
        CChildFrame* w = windows_[0];
        frame().mdiArea()->setActiveSubWindow(w);
        messages_->texts.clear();
        QVERIFY(frame().runCommand(cmd::kSaveToDatabase));
        const int key = w->document().passport.databaseKey;
        QVERIFY(key > 0);
        QVERIFY2(messages_->saw(QStringLiteral("сохранены в базе данных (анализ № %1)").arg(key)),
                 qPrintable(messages_->texts.join('|')));
        QVERIFY(frame().statusBar()->currentMessage().contains(QStringLiteral("inj1.stg")));
        std::string log = readFile(CWorkLog::instance().path());
        QVERIFY(log.find("inj1.stg") != std::string::npos);

        db::CParametrSet catalogue(app_->database()->connection());
        QVERIFY(catalogue.open());
        for (const char* name : {"Метан", "Этан", "Пропан", "и-Бутан", "н-Бутан", "Пентан"})
            QVERIFY2(catalogue.findName(name) != nullptr, name);

        QVERIFY(frame().action(cmd::kFindInDatabase)->isEnabled());
        bool shown = false;
        frame().databaseWindows().runAnalysisDialog = [&](int k, bool empty, QWidget* parent) {
            CAnalysisDlg dlg(app_->database()->connection(), k, empty, parent);
            showActive(&dlg);
            picture(&dlg, "found-in-database");
            QCOMPARE(dlg.sample()->text(), QStringLiteral("Природный газ, проба 12"));
            shown = k == key;
            dlg.reject();
        };
        QVERIFY(frame().runCommand(cmd::kFindInDatabase));
        frame().databaseWindows().runAnalysisDialog = nullptr;
        QVERIFY(shown);
        // The database reports are offered while the database is open.
        QVERIFY(frame().action(cmd::kReportForDate)->isEnabled());
    }

    // "База данных → Анализы", "Подробно" on that analysis, its "История
    // изменений", "Отчёт...": the report is in front and in reach at once,
    // with no dialog left over it, and the found analyses step aside.
    void theAnalysisHistoryIsReportedInFront() {
        CDatabaseWindows& dbw = frame().databaseWindows();
        dbw.runSearchDialog = [](db::AnalysisSearch&, QWidget*) { return true; };
        QVERIFY(frame().runCommand(cmd::kAnalyses));
        dbw.runSearchDialog = nullptr;
        CFoundAnalysesWnd* found = dbw.foundWindow();
        QVERIFY(found != nullptr);
        showActive(found);
        const int key = windows_[0]->document().passport.databaseKey;
        found->selectKey(key);
        QCOMPARE(found->currentKey(), key);
        picture(found, "found-analyses");

        // Each dialog answered with a click as it comes up; the analysis
        // dialog still up, looked at again and again once the report is out,
        // is what the operator would be stuck behind (closed here, so that
        // the day goes on).
        bool historyAsked = false, reportAsked = false;
        int seenAfterReport = 0;
        QString leftOver;
        QTimer poll;
        poll.setInterval(20);
        connect(&poll, &QTimer::timeout, this, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            auto clickLater = [](QPushButton* b) {
                QMetaObject::invokeMethod(
                    b, [b] { b->click(); }, Qt::QueuedConnection);
            };
            if (auto* history = qobject_cast<CAuditHistoryDlg*>(modal)) {
                if (!reportAsked) {
                    reportAsked = true;
                    picture(history, "analysis-history");
                    clickLater(history->findChild<QPushButton*>(QStringLiteral("reportButton")));
                }
            } else if (auto* analysis = qobject_cast<CAnalysisDlg*>(modal)) {
                if (!historyAsked) {
                    historyAsked = true;
                    picture(analysis, "analysis-details");
                    clickLater(analysis->findChild<QPushButton*>(QStringLiteral("historyButton")));
                } else if (reportAsked && ++seenAfterReport == 25) {
                    leftOver = analysis->windowTitle();
                    analysis->reject();
                }
            }
        });
        poll.start();
        QTest::mouseClick(button(found, QStringLiteral("Подробно")), Qt::LeftButton);
        poll.stop();
        QVERIFY(historyAsked && reportAsked);
        QVERIFY2(leftOver.isEmpty(),
                 qPrintable(QStringLiteral("the report is behind \"%1\"").arg(leftOver)));
        QVERIFY(QApplication::activeModalWidget() == nullptr);
        auto* report = qobject_cast<CReportWnd*>(frame().mdiArea()->activeSubWindow());
        QVERIFY(report != nullptr);
        QVERIFY(report->title().contains(QStringLiteral("анализ %1").arg(key)));
        QVERIFY(insideArea(frame().mdiArea(), report));
        QVERIFY(found->isMinimized());
        QTRY_VERIFY(frame().isActiveWindow());
        picture(&frame(), "analysis-history-report");
        found->close();
    }

    // The view zoomed to the butanes and pentane, "О&тчёт...": the report's
    // picture shows exactly that part, not the whole trace.
    void theZoomedViewIsReported() {
        CChildFrame* w = windows_[0];
        frame().mdiArea()->setActiveSubWindow(w);
        CZelmoraView* view = w->view();
        view->setVisibleRange(5.5, 8.0, 0.5, 4.5);
        const int before = frame().mdiArea()->subWindowList().size();
        QVERIFY(frame().runCommand(cmd::kChromatogramReport));
        QCOMPARE(frame().mdiArea()->subWindowList().size(), before + 1);
        auto* report = qobject_cast<CReportWnd*>(frame().mdiArea()->activeSubWindow());
        QVERIFY(report != nullptr);
        QVERIFY(insideArea(frame().mdiArea(), report));
        QCOMPARE(frame().shownBand(), band::kReport);
        QVERIFY(report->document().text()->toPlainText().contains(
            QStringLiteral("Сумма компонентов приведена к: 100")));

        const Method* m = documentMethod(w->document());
        ChromatogramPictureOptions o;
        o.chartSize = m->report.chartSize;
        o.labelNumber = m->report.labelNumber;
        o.labelName = m->report.labelName;
        o.labelTime = m->report.labelTime;
        o.time = AxisRange{5.5, 8.0};
        o.signal = AxisRange{0.5, 4.5};
        const QImage expected =
            pngImage(chromatogramPicture(w->document().signal, w->document().peaks, o).data);
        o.time.reset();
        o.signal.reset();
        const QImage whole =
            pngImage(chromatogramPicture(w->document().signal, w->document().peaks, o).data);
        const QImage shown = reportPicture(*report);
        QVERIFY(!shown.isNull());
        QVERIFY(shown == expected);
        QVERIFY(shown != whole);
        picture(&frame(), "report-of-zoom");

        // Its pages, the zoom chosen checked, one bar of page commands.
        report->setPageView(true);
        QVERIFY(frame().runCommand(cmd::kZoomWidth));
        QVERIFY(frame().action(cmd::kZoomWidth)->isChecked());
        QVERIFY(!frame().action(cmd::kZoomPage)->isChecked());
        picture(&frame(), "report-pages");
        report->setPageView(false);
    }

    // "Статистика": the three injections, the report of the instrument
    // check, which comes up in front.
    void statisticsOverTheThree() {
        ScopedChromatogramBrowser browser(
            [&](int, QWidget*) { return std::vector<fs::path>(injections_); });
        QVERIFY(frame().runCommand(cmd::kStatistics));
        CStatWnd* stat = statisticsWindow();
        QVERIFY(stat != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(stat));
        QTest::mouseClick(button(stat, QStringLiteral("&Добавить")), Qt::LeftButton);
        QCOMPARE(stat->entries().size(), std::size_t(3));
        QCOMPARE(stat->grid()->rowCount(), 6);  // one row per component
        picture(stat, "statistics");
        QVERIFY(stat->makeReport());
        auto* report = qobject_cast<CReportWnd*>(frame().mdiArea()->activeSubWindow());
        QVERIFY(report != nullptr);
        QCOMPARE(report->title(), QStringLiteral("Отчёт поверки прибора"));
        QVERIFY(insideArea(frame().mdiArea(), report));
        // The statistics window stepped aside for the report.
        QVERIFY(stat->isMinimized());
        picture(&frame(), "statistics-report");
    }

    // "Природный газ" over the three: pentane, typed into the method this
    // morning as "Пентан", is no name of the gas table ("н-Пентан"); the
    // window says it was not counted before anyone reads the heat value.
    void naturalGasNamesTheUncountedPeak() {
        messages_->texts.clear();
        ScopedChromatogramBrowser browser(
            [&](int, QWidget*) { return std::vector<fs::path>(injections_); });
        QVERIFY(frame().runCommand(cmd::kNaturalGas));
        CPrirodGaseDlg* gas = naturalGasWindow();
        QVERIFY(gas != nullptr);
        QVERIFY(QTest::qWaitForWindowExposed(gas));
        QTest::mouseClick(button(gas, QStringLiteral("&Добавить")), Qt::LeftButton);
        QCOMPARE(gas->analyses().size(), std::size_t(3));
        QVERIFY2(messages_->saw(QStringLiteral("Не учтены пики: Пентан")),
                 qPrintable(messages_->texts.join('|')));
        QVERIFY(gas->unmatchedText().contains(QStringLiteral("Пентан")));
        // The demo's own names are the table's: both butanes are counted.
        QStringList names;
        for (int r = 0; r < gas->compositionGrid()->rowCount(); ++r)
            names << gas->compositionGrid()->item(r, 0)->text();
        QVERIFY2(
            names.contains(QStringLiteral("и-Бутан")) && names.contains(QStringLiteral("н-Бутан")),
            qPrintable(names.join(',')));
        QVERIFY(!gas->higherHeatBox()->text().isEmpty());
        picture(gas, "natural-gas");

        QTest::mouseClick(gas->reportButton(), Qt::LeftButton);
        auto* report = qobject_cast<CReportWnd*>(frame().mdiArea()->activeSubWindow());
        QVERIFY(report != nullptr);
        QCOMPARE(report->title(), QStringLiteral("Расчёт свойств природного газа"));
        QVERIFY(gas->isMinimized());
        picture(&frame(), "natural-gas-report");
        gas->close();
    }

    // "Каскадом": every window at a working size, one step apart.
    void theWindowsAreCascaded() {
        QVERIFY(frame().runCommand(cmd::kWindowCascade));
        const QMdiArea* area = frame().mdiArea();
        for (QMdiSubWindow* w : area->subWindowList()) {
            QVERIFY(insideArea(area, w));
            QVERIFY2(w->width() >= area->viewport()->width() * 2 / 3 &&
                         w->height() >= area->viewport()->height() * 2 / 3,
                     qPrintable(QStringLiteral("%1: %2x%3")
                                    .arg(w->windowTitle())
                                    .arg(w->width())
                                    .arg(w->height())));
        }
        picture(&frame(), "cascaded");
    }

    void cleanupTestCase() {
        if (CStatWnd* stat = statisticsWindow())
            stat->close();
        if (app_) {
            // The injections marked and not saved are given up.
            messages_->fallback = QMessageBox::No;
            for (QMdiSubWindow* w : frame().mdiArea()->subWindowList())
                if (auto* r = qobject_cast<CReportWnd*>(w))
                    r->setCloseConfirmed(true);
            frame().close();
            app_.reset();
        }
        messages_.reset();
    }
};

QTEST_MAIN(AnalystDayTest)
#include "analyst_day_test.moc"
