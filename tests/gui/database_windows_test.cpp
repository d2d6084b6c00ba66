// The database windows over a real analyses database built here (a few
// hundred analyses at three stations): searching by date, by station and
// point and by method; the results shaded against the point's critical
// values; an analysis corrected in "Анализ" and found changed; stations,
// points and components added and deleted with what the schema deletes with
// them; the menu's commands with compaction and repair; and the time to
// show 1000 analyses out of 100 000.

#include <QComboBox>
#include <QDateEdit>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>
#include <chrono>
#include <cstdlib>

#include <unistd.h>

#include "app/text.h"
#include "database/analyses_database.h"
#include "database/catalogue.h"
#include "database/db_time.h"
#include "database/recordsets.h"
#include "gui/command_ids.h"
#include "gui/database/analysis_dlg.h"
#include "gui/database/analysis_search_dlg.h"
#include "gui/database/component_picker_dlg.h"
#include "gui/database/components_dlg.h"
#include "gui/database/database_windows.h"
#include "gui/database/found_analyses_wnd.h"
#include "gui/database/sampling_points_dlg.h"
#include "gui/database/text_table_model.h"
#include "gui/main_frame.h"
#include "gui_test_support.h"

using namespace zelmora;
using namespace zelmora::gui;
using zelmora::guitest::MessageLog;
namespace fs = std::filesystem;

namespace {

std::time_t at(int y, int mo, int d, int h = 12) {
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

// 360 analyses: one a day from 1 January 2024, at the stations "ГРС-1"
// (points "Вход", "Выход"), "ГРС-2" ("Вход") and "Котельная" ("Труба") in
// turn, by methods "Газ" and "Газ-2", each with Метан and Этан.
struct Laboratory {
    QTemporaryDir dir;
    fs::path root{dir.path().toStdString()};
    db::CAnalysesDatabase database{root / "Zelmora.db"};
    int grsOut = 0;
    int methane = 0, ethane = 0;

    Laboratory() {
        if (!database.create())
            qFatal("no database");
        db::Connection& c = db();
        const int grs1 = *db::addStation(c, "ГРС-1");
        const int grs2 = *db::addStation(c, "ГРС-2");
        const int boiler = *db::addStation(c, "Котельная");
        db::addPlace(c, grs1, "Вход");
        grsOut = *db::addPlace(c, grs1, "Выход");
        db::addPlace(c, grs2, "Вход");
        db::addPlace(c, boiler, "Труба");
        methane = *db::addParametr(c, "Метан", "%", 90);
        ethane = *db::addParametr(c, "Этан", "%", 4);
        db::addParametr(c, "Азот", "%", 2);
        db::controlComponents(c, grsOut, {methane, ethane});
        const char* places[4][2] = {
            {"ГРС-1", "Вход"}, {"ГРС-1", "Выход"}, {"ГРС-2", "Вход"}, {"Котельная", "Труба"}};
        db::Transaction t(c);
        db::CAnalysSet set(c);
        db::CResultSet results(c);
        for (int i = 0; i < 360; ++i) {
            db::AnalysisRow a;
            a.station = places[i % 4][0];
            a.place = places[i % 4][1];
            a.date = at(2024, 1, 1) + static_cast<std::time_t>(i) * 86400;
            a.anDate = a.date;
            a.operatorName = i % 2 == 0 ? "Иванова" : "Петров";
            a.sample = text::format("Проба %d", i + 1);
            a.method = i % 3 == 0 ? "Газ-2" : "Газ";
            const int key = *set.add(a);
            results.put(key, "Метан", 85.0 + (i % 10));
            results.put(key, "Этан", 2.0 + (i % 5) * 0.5);
        }
        if (!t.commit())
            qFatal("no commit");
    }
    db::Connection& db() { return database.connection(); }
    long long count(const std::string& sql) { return *db().scalar(sql); }
};

QString cell(const QAbstractItemModel* m, int row, int column) {
    return m->index(row, column).data().toString();
}

}  // namespace

class DatabaseWindowsTest : public QObject {
    Q_OBJECT
  private slots:
    void searchByDateStationPointAndMethod() {
        Laboratory lab;
        db::AnalysisSearch c;
        c.from = {2024, 3, 1};
        c.to = {2024, 3, 31};
        CFoundAnalysesWnd wnd(lab.db(), c);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        QVERIFY(wnd.grab().save(QStringLiteral("found-analyses.png")));
        const TextTableModel* m = wnd.model();
        QCOMPARE(m->rowCount(), 31);
        // Newest first; the dates shown as "%d.%m.%Y %H:%M:%S".
        QCOMPARE(cell(m, 0, 0), QStringLiteral("31.03.2024 12:00:00"));
        QCOMPARE(cell(m, 30, 0), QStringLiteral("01.03.2024 12:00:00"));
        // A click on "Проба" sorts by the sample, again reverses it.
        wnd.sortByColumn(4);
        QVERIFY(cell(m, 0, 3) < cell(m, 1, 3));
        wnd.sortByColumn(4);
        QVERIFY(cell(m, 0, 3) > cell(m, 1, 3));

        // Station and point (typed in any case) and method, through the dialog.
        wnd.runSearchDialog = [&lab](db::AnalysisSearch& criteria, QWidget* parent) {
            CAnalysisSearchDlg dlg(lab.db(), criteria, parent);
            dlg.station()->setEditText(QStringLiteral("грс-1"));
            dlg.point()->setEditText(QStringLiteral("ВЫХОД"));
            dlg.method()->setEditText(QStringLiteral("Газ"));
            dlg.from()->setDate(QDate(2024, 1, 1));
            dlg.to()->setDate(QDate(2024, 12, 31));
            dlg.show();
            if (QTest::qWaitForWindowExposed(&dlg))
                dlg.grab().save(QStringLiteral("search-dialog.png"));
            criteria = dlg.criteria();
            return true;
        };
        QVERIFY(wnd.search());
        const long long expected = lab.count(
            "SELECT COUNT(*) FROM Analyses WHERE Station='ГРС-1' AND Place='Выход' AND "
            "Method='Газ'");
        QVERIFY(expected > 0);
        QCOMPARE(m->rowCount(), static_cast<int>(expected));
        for (int r = 0; r < m->rowCount(); ++r) {
            QCOMPARE(cell(m, r, 1), QStringLiteral("ГРС-1"));
            QCOMPARE(cell(m, r, 2), QStringLiteral("Выход"));
            QCOMPARE(cell(m, r, 4), QStringLiteral("Газ"));
        }
        QVERIFY(wnd.notice().isEmpty());
    }

    void analysisShadedCorrectedAndFoundChanged() {
        Laboratory lab;
        MessageLog messages;
        db::AnalysisSearch c;
        c.from = {2024, 1, 1};
        c.station = "ГРС-1";
        c.place = "Выход";
        CFoundAnalysesWnd wnd(lab.db(), c);
        QVERIFY(wnd.model()->rowCount() > 0);
        const long long key = wnd.model()->rows().front().key;
        wnd.selectKey(key);
        wnd.runAnalysisDialog = [&](int k, bool createdEmpty, QWidget* parent) {
            CAnalysisDlg dlg(lab.db(), k, createdEmpty, parent);
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            TextTableModel* r = dlg.resultsModel();
            QCOMPARE(r->rowCount(), 2);
            QCOMPARE(cell(r, 0, 0), QStringLiteral("Метан"));
            QCOMPARE(cell(r, 0, 1), QStringLiteral("%"));
            // Methane 85..94 against 90, ethane 2..4 against 4.
            const db::CResultSet::Row* methane = nullptr;
            db::CResultSet set(lab.db());
            set.open(k);
            methane = set.findName("Метан");
            const QModelIndex v = r->index(0, 2);
            if (*methane->value >= 90) {
                QCOMPARE(v.data(TextTableModel::kShadePercentRole).toInt(), 100);
            } else {
                QCOMPARE(v.data(TextTableModel::kShadePercentRole).toInt(),
                         static_cast<int>(*methane->value * 100 / 90));
            }
            // A value typed with a comma; one that is no number changes nothing.
            QVERIFY(r->setData(r->index(1, 2), QStringLiteral("4,5")));
            QVERIFY(!r->setData(r->index(0, 2), QStringLiteral("много")));
            QTRY_COMPARE(cell(dlg.resultsModel(), 1, 2), QStringLiteral("4.5"));
            QCOMPARE(dlg.resultsModel()
                         ->index(1, 2)
                         .data(TextTableModel::kShadeColourRole)
                         .value<QColor>()
                         .red(),
                     0xf0);
            dlg.sample()->setText(QStringLiteral("Проба исправлена"));
            // A component from "Все компоненты" joins the results.
            QCOMPARE(dlg.left()->count(), 1);
            QVERIFY(dlg.leftNote()->isHidden());
            dlg.left()->item(0)->setSelected(true);
            dlg.addSelectedComponents();
            QCOMPARE(dlg.resultsModel()->rowCount(), 3);
            QCOMPARE(dlg.left()->count(), 0);
            // Every component of the catalogue is among the results: the
            // empty list says so, and where new ones come from.
            QVERIFY(!dlg.leftNote()->isHidden());
            QVERIFY(dlg.leftNote()->text().contains(QStringLiteral("База данных → Компоненты")));
            dlg.grab().save(QStringLiteral("analysis-dialog.png"));
            dlg.accept();
        };
        wnd.showDetails();
        QCOMPARE(wnd.currentKey(), key);
        const int row = wnd.model()->rowOfKey(key);
        QCOMPARE(cell(wnd.model(), row, 3), QStringLiteral("Проба исправлена"));
        db::CResultSet set(lab.db());
        QVERIFY(set.open(static_cast<int>(key)));
        QCOMPARE(*set.findName("Этан")->value, 4.5);
        QVERIFY(set.findName("Азот") != nullptr);

        // Deleted from the grid: the row goes only with its analysis, the
        // results with it; the file question is not asked without files.
        const int before = wnd.model()->rowCount();
        messages.answers = {QMessageBox::Yes};
        wnd.grid()->selectRow(row);
        wnd.deleteSelected();
        QCOMPARE(wnd.model()->rowCount(), before - 1);
        QCOMPARE(wnd.model()->rowOfKey(key), -1);
        QCOMPARE(lab.count(text::format("SELECT COUNT(*) FROM Results WHERE Analys=%lld", key)), 0);
        QVERIFY(messages.saw(QStringLiteral("Удалить выделенные анализы ?")));
        QVERIFY(!messages.saw(QStringLiteral("Удалить хроматограмму")));
        // "no" deletes nothing.
        messages.answers = {QMessageBox::No};
        wnd.grid()->selectRow(0);
        wnd.deleteSelected();
        QCOMPARE(wnd.model()->rowCount(), before - 1);
    }

    void chromatogramsOpenedAndDeletedWithTheirAnalyses() {
        Laboratory lab;
        MessageLog messages;
        const fs::path kept = lab.root / "открыт.stg";
        const fs::path gone = lab.root / "удаляемый.stg";
        QVERIFY(guitest::writeChromatogram(kept, "Демо"));
        QVERIFY(guitest::writeChromatogram(gone, "Демо"));
        db::CAnalysSet set(lab.db());
        auto withFile = [&](const fs::path& file, const char* sample) {
            db::AnalysisRow a;
            a.station = "Склад";
            a.place = "Ёмкость";
            a.date = at(2025, 5, 5);
            a.sample = sample;
            a.fileName = file.string();
            return *set.add(a);
        };
        const int keptKey = withFile(kept, "a");
        const int goneKey = withFile(gone, "b");
        const int missingKey = withFile(lab.root / "нет.stg", "c");
        db::AnalysisSearch c;
        c.station = "Склад";
        CFoundAnalysesWnd wnd(lab.db(), c);
        wnd.show();
        QCOMPARE(wnd.model()->rowCount(), 3);
        std::vector<fs::path> opened;
        wnd.openChromatogram = [&](const fs::path& f) {
            opened.push_back(f);
            return true;
        };
        wnd.isOpenChromatogram = [&](const fs::path& f) { return f == kept; };
        wnd.grid()->selectAll();
        wnd.openChromatograms();
        QCOMPARE(opened.size(), std::size_t(2));
        QVERIFY(messages.saw(
            QStringLiteral(
                "Хроматограмма не найдена. Файл %1 был удалён, переименован или перемещён.")
                .arg(QString::fromStdString((lab.root / "нет.stg").string()))));
        QVERIFY(wnd.isMinimized());
        // Deleting all three: the open chromatogram's file stays, the other goes.
        messages.answers = {QMessageBox::Yes, QMessageBox::Yes};
        wnd.showNormal();
        wnd.grid()->selectAll();
        wnd.deleteSelected();
        QCOMPARE(wnd.model()->rowCount(), 0);
        QVERIFY(messages.saw(QStringLiteral(" Удалить хроматограмму(ы) ?")));
        QVERIFY(messages.saw(QStringLiteral("открыта в окне")));
        QVERIFY(fs::exists(kept));
        QVERIFY(!fs::exists(gone));
        for (int key : {keptKey, goneKey, missingKey})
            QVERIFY(!set.find(key)->has_value());
    }

    void newAnalysisLeftEmptyIsDeleted() {
        Laboratory lab;
        const long long before = lab.count("SELECT COUNT(*) FROM Analyses");
        const int empty = *db::newEmptyAnalysis(lab.db());
        {
            CAnalysisDlg dlg(lab.db(), empty, true);
            dlg.accept();
            QVERIFY(dlg.deleted());
        }
        QCOMPARE(lab.count("SELECT COUNT(*) FROM Analyses"), before);
        const int named = *db::newEmptyAnalysis(lab.db());
        {
            CAnalysisDlg dlg(lab.db(), named, true);
            dlg.sample()->setText(QStringLiteral("только проба"));
            dlg.reject();
            QVERIFY(!dlg.deleted());
        }
        db::CAnalysSet set(lab.db());
        const auto kept = *set.find(named);
        QVERIFY(kept.has_value());
        QCOMPARE(kept->station, std::string("-нет-"));
        QCOMPARE(kept->place, std::string("-нет-"));
        QCOMPARE(kept->sample, std::string("только проба"));
        // A date that is not a date keeps the dialog open and the row as it was.
        MessageLog messages;
        CAnalysisDlg dlg(lab.db(), named, false);
        dlg.date()->setText(QStringLiteral("31.02.2024 10:00:00"));
        dlg.show();
        dlg.accept();
        QVERIFY(dlg.isVisible());
        QVERIFY(messages.saw(QStringLiteral("Неверная дата отбора")));
    }

    void stationsPointsAndCriticalValues() {
        Laboratory lab;
        MessageLog messages;
        messages.fallback = QMessageBox::Yes;
        CSamplingPointsDlg dlg(lab.db(), QStringLiteral("ГРС-1"), QStringLiteral("Выход"));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        QCOMPARE(dlg.pointKey(), lab.grsOut);
        QCOMPARE(dlg.controlledModel()->rowCount(), 2);
        QCOMPARE(dlg.left()->count(), 1);
        QVERIFY(dlg.grab().save(QStringLiteral("sampling-points.png")));
        // A new station and point, a component put under control with its
        // default critical value, then the value edited.
        dlg.station()->setEditText(QStringLiteral("ГРС-3"));
        QVERIFY(dlg.addStation());
        QVERIFY(dlg.stationKey() != 0);
        QVERIFY(!dlg.addStation());  // the same name again adds nothing
        dlg.point()->setEditText(QStringLiteral("Узел учёта"));
        QVERIFY(dlg.addPoint());
        const int point = dlg.pointKey();
        QVERIFY(point != 0);
        QCOMPARE(dlg.left()->count(), 3);
        dlg.left()->item(0)->setSelected(true);  // Азот, DefValue 2
        QVERIFY(dlg.controlSelected());
        QCOMPARE(dlg.controlledModel()->rowCount(), 1);
        QCOMPARE(cell(dlg.controlledModel(), 0, 2), QStringLiteral("2"));
        QVERIFY(dlg.controlledModel()->setData(dlg.controlledModel()->index(0, 2),
                                               QStringLiteral("2,75")));
        QTRY_COMPARE(cell(dlg.controlledModel(), 0, 2), QStringLiteral("2.75"));
        QVERIFY(!dlg.controlledModel()->setData(dlg.controlledModel()->index(0, 2),
                                                QStringLiteral("x")));
        QCOMPARE(lab.count(text::format("SELECT COUNT(*) FROM CritValues WHERE Place=%d", point)),
                 1);
        // Deleting the point takes its critical values; the station its points.
        QVERIFY(dlg.deletePoint());
        QVERIFY(messages.saw(QStringLiteral("Удалить точку отбора Узел учёта ?")));
        QCOMPARE(lab.count(text::format("SELECT COUNT(*) FROM CritValues WHERE Place=%d", point)),
                 0);
        dlg.station()->setCurrentIndex(dlg.station()->findText(QStringLiteral("ГРС-1")));
        QCOMPARE(dlg.point()->count(), 2);
        dlg.point()->setCurrentIndex(dlg.point()->findText(QStringLiteral("Выход")));
        QCOMPARE(dlg.controlledModel()->rowCount(), 2);
        dlg.controlled()->selectRow(1);
        QVERIFY(dlg.uncontrolSelected());
        QCOMPARE(dlg.controlledModel()->rowCount(), 1);
        const long long analyses = lab.count("SELECT COUNT(*) FROM Analyses");
        QVERIFY(dlg.deleteStation());
        QCOMPARE(lab.count("SELECT COUNT(*) FROM Places WHERE PlaceFold='выход'"), 0);
        QCOMPARE(lab.count("SELECT COUNT(*) FROM CritValues"), 0);
        // The analyses keep their station and point names.
        QCOMPARE(lab.count("SELECT COUNT(*) FROM Analyses"), analyses);
        QVERIFY(lab.count("SELECT COUNT(*) FROM Analyses WHERE Station='ГРС-1'") > 0);
        // Without a station the point buttons refuse.
        dlg.station()->setEditText(QString());
        QVERIFY(!dlg.addPoint());
        QVERIFY(!dlg.deleteStation());
    }

    void componentsAddedChangedAndDeleted() {
        Laboratory lab;
        MessageLog messages;
        messages.fallback = QMessageBox::Yes;
        {
            CComponentsDlg dlg(lab.db());
            dlg.show();
            QVERIFY(QTest::qWaitForWindowExposed(&dlg));
            dlg.component()->setEditText(QStringLiteral("Гелий"));
            dlg.unit()->setEditText(QStringLiteral("ppm"));
            dlg.critical()->setText(QStringLiteral("0,5"));
            QVERIFY(dlg.addComponent());
            QCOMPARE(dlg.component()->currentText(), QStringLiteral("Гелий"));
            QVERIFY(!dlg.addComponent());  // a name the list has already
            QVERIFY(dlg.grab().save(QStringLiteral("components.png")));
            // Methane's unit and critical value changed, written when another
            // component is chosen.
            dlg.component()->setCurrentIndex(dlg.component()->findText(QStringLiteral("Метан")));
            QCOMPARE(dlg.critical()->text(), QStringLiteral("90"));
            dlg.unit()->setEditText(QStringLiteral("% об."));
            dlg.critical()->setText(QStringLiteral("91.5"));
            dlg.component()->setCurrentIndex(dlg.component()->findText(QStringLiteral("Этан")));
            // Ethane goes, with its critical values; results keep its name.
            QVERIFY(dlg.deleteComponent());
            QVERIFY(messages.saw(QStringLiteral("Удалить компонент Этан ?")));
            dlg.accept();
        }
        db::CParametrSet set(lab.db());
        QVERIFY(set.open());
        QCOMPARE(set.findName("Гелий")->quant, std::string("ppm"));
        QCOMPARE(set.findName("Гелий")->defValue, 0.5);
        QCOMPARE(set.findName("Метан")->quant, std::string("% об."));
        QCOMPARE(set.findName("Метан")->defValue, 91.5);
        QVERIFY(set.findName("Этан") == nullptr);
        QCOMPARE(lab.count(text::format("SELECT COUNT(*) FROM CritValues WHERE KeyParametr=%d",
                                        lab.ethane)),
                 0);
        QCOMPARE(lab.count("SELECT COUNT(*) FROM Results WHERE Parametr='Этан'"), 360);

        CComponentPickerDlg picker(lab.db());
        picker.setCurrent(QStringLiteral("гелий"));
        QCOMPARE(picker.chosen(), QStringLiteral("Гелий"));
        picker.show();
        QVERIFY(QTest::qWaitForWindowExposed(&picker));
        QVERIFY(picker.grab().save(QStringLiteral("component-picker.png")));
    }

    void menuCommandsCompactionAndRepair() {
        Laboratory lab;
        MessageLog messages;
        CMainFrame frame;
        frame.show();
        frame.updateCommandStates();
        QVERIFY(!frame.action(command::kAnalyses)->isEnabled());
        frame.setDatabase(&lab.database);
        for (int c : {command::kAnalyses, command::kSamplingPoints, command::kComponents,
                      command::kNewAnalysis, command::kCompactDatabase, command::kRepairDatabase})
            QVERIFY2(frame.action(c)->isEnabled(), qPrintable(frame.action(c)->text()));
        // "&Анализы": the search dialog first, then one window for the program.
        CDatabaseWindows& windows = frame.databaseWindows();
        int searches = 0;
        windows.runSearchDialog = [&](db::AnalysisSearch& c, QWidget*) {
            ++searches;
            c.from = {2024, 1, 1};
            c.to = {2024, 1, 10};
            return true;
        };
        QVERIFY(frame.runCommand(command::kAnalyses));
        CFoundAnalysesWnd* found = windows.foundWindow();
        QVERIFY(found != nullptr && found->isVisible());
        QCOMPARE(found->model()->rowCount(), 10);
        QVERIFY(frame.runCommand(command::kAnalyses));
        QCOMPARE(windows.foundWindow(), found);
        QCOMPARE(searches, 1);
        // "&Новый анализ" left empty leaves nothing behind.
        const long long before = lab.count("SELECT COUNT(*) FROM Analyses");
        windows.runAnalysisDialog = [&](int key, bool createdEmpty, QWidget* parent) {
            CAnalysisDlg dlg(lab.db(), key, createdEmpty, parent);
            dlg.accept();
        };
        QVERIFY(frame.runCommand(command::kNewAnalysis));
        QCOMPARE(lab.count("SELECT COUNT(*) FROM Analyses"), before);

        QVERIFY(frame.runCommand(command::kCompactDatabase));
        QVERIFY(messages.saw(QStringLiteral("Сжатие базы данных завершено")));
        QVERIFY(lab.database.isOpen());
        QVERIFY(frame.runCommand(command::kRepairDatabase));
        QVERIFY(messages.saw(QStringLiteral("Реставрация базы данных завершена")));
        QVERIFY(lab.database.isOpen());
        // The found window still works on the reopened connection.
        found->refill();
        QCOMPARE(found->model()->rowCount(), 10);
        QCOMPARE(lab.count("SELECT COUNT(*) FROM Analyses"), before);
        frame.setDatabase(nullptr);
    }

    // A laboratory's server that did not answer when the program started:
    // the database commands stay in the menu, tell the operator while the
    // server is away, and open their windows once it answers again; its
    // compaction and check say what they did on the server.
    void serverThatAnswersLaterIsReachedByTheCommands() {
        const char* server = std::getenv("ZELMORA_TEST_PG");
        if (server == nullptr || *server == '\0')
            QSKIP("no test server: run through scripts/pg_test_server.sh run ctest ...");
        // The test server listens on a socket in its folder; the program is
        // pointed at another folder that gets a link to that socket only
        // when the server is to "come back".
        const std::string login = server;
        // "host=DIR port=N user=U dbname=D" (scripts/pg_test_server.sh)
        auto value = [&](const std::string& key) {
            const std::size_t at = login.find(key + "=");
            if (at == std::string::npos)
                return std::string();
            const std::size_t from = at + key.size() + 1;
            return login.substr(from, login.find(' ', from) - from);
        };
        const std::string host = value("host"), port = value("port");
        QVERIFY2(!host.empty() && !port.empty(), server);
        QTemporaryDir away;
        const std::string schema = "zgui_" + std::to_string(::getpid());
        auto admin = db::Connection::connect({login, {}}, db::Connection::Mode::ReadWrite);
        QVERIFY2(admin, admin.message().c_str());
        QVERIFY(
            admin->exec("DROP SCHEMA IF EXISTS " + schema + " CASCADE; CREATE SCHEMA " + schema));
        const std::string options = " options='-c search_path=" + schema + "'";
        {
            db::Location real;
            real.engine = db::Engine::PostgreSQL;
            real.server = login + options;
            db::CAnalysesDatabase made(real);
            QVERIFY(made.create());
        }
        db::Location later;
        later.engine = db::Engine::PostgreSQL;
        later.server = "host=" + away.path().toStdString() + " port=" + port +
                       " user=" + value("user") + " dbname=" + value("dbname") + options;
        db::CAnalysesDatabase database(later);
        database.setReconnectInterval(std::chrono::seconds(0));
        QVERIFY(!database.open());
        QVERIFY(database.unreachable());

        MessageLog messages;
        CMainFrame frame;
        frame.show();
        frame.setDatabase(&database);
        frame.updateCommandStates();
        for (int c : {command::kAnalyses, command::kSamplingPoints, command::kComponents,
                      command::kCompactDatabase, command::kRepairDatabase})
            QVERIFY2(frame.action(c)->isEnabled(), qPrintable(frame.action(c)->text()));
        CDatabaseWindows& windows = frame.databaseWindows();
        int searches = 0;
        windows.runSearchDialog = [&](db::AnalysisSearch&, QWidget*) {
            ++searches;
            return true;
        };
        QVERIFY(!frame.runCommand(command::kAnalyses));
        QCOMPARE(searches, 0);
        QVERIFY(messages.saw(QStringLiteral("нет связи с сервером базы данных")));

        // The server answers again.
        const std::string socket = "/.s.PGSQL." + port;
        QVERIFY(::symlink((host + socket).c_str(), (away.path().toStdString() + socket).c_str()) ==
                0);
        QVERIFY(frame.runCommand(command::kAnalyses));
        QCOMPARE(searches, 1);
        QVERIFY(database.isOpen());
        QVERIFY(windows.foundWindow() != nullptr);
        QVERIFY(frame.runCommand(command::kCompactDatabase));
        QVERIFY(messages.saw(QStringLiteral("VACUUM")));
        QVERIFY(frame.runCommand(command::kRepairDatabase));
        QVERIFY(messages.saw(QStringLiteral("Проверка базы данных на сервере завершена")));
        windows.foundWindow()->close();
        frame.setDatabase(nullptr);
        database.close();
        QVERIFY(admin->exec("DROP SCHEMA " + schema + " CASCADE"));
    }

    void thousandOfAHundredThousandAnalysesShowQuickly() {
        QTemporaryDir dir;
        db::CAnalysesDatabase database(fs::path(dir.path().toStdString()) / "Zelmora.db");
        QVERIFY(database.create());
        db::Connection& c = database.connection();
        // 100 000 analyses over ten years, a tenth of them at "ГРС-1", "Выход".
        QVERIFY(c.exec(R"SQL(
            WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 99999)
            INSERT INTO Analyses (Station, Place, Date, Operator, AnDate, FileName, Comment,
                                  Sample, Method, StationFold, PlaceFold, OperatorFold,
                                  SampleFold, MethodFold)
            SELECT CASE WHEN i % 10 = 0 THEN 'ГРС-1' ELSE 'ГРС-' || (i % 7 + 2) END,
                   'Выход', datetime('2015-01-01 00:00:00', '+' || (i * 3153) || ' seconds'),
                   'Иванова', NULL, '', '', 'Проба ' || i, 'Газ',
                   CASE WHEN i % 10 = 0 THEN 'грс-1' ELSE 'грс-' || (i % 7 + 2) END,
                   'выход', 'иванова', 'проба ' || i, 'газ'
            FROM n
        )SQL"));
        QCOMPARE(*c.scalar("SELECT COUNT(*) FROM Analyses"), 100000LL);
        db::AnalysisSearch criteria;
        criteria.from = {2015, 1, 1};
        criteria.to = {2026, 12, 31};
        criteria.station = "ГРС-1";
        criteria.place = "Выход";
        MessageLog messages;
        QElapsedTimer timer;
        timer.start();
        CFoundAnalysesWnd wnd(c, criteria);
        wnd.show();
        QVERIFY(QTest::qWaitForWindowExposed(&wnd));
        const qint64 ms = timer.elapsed();
        qInfo("1000 of 100000 analyses shown in %lld ms (goal 200 ms)", static_cast<long long>(ms));
        QCOMPARE(wnd.model()->rowCount(), 1000);
        QCOMPARE(wnd.notice(), QStringLiteral("Показаны первые 1000 записей."));
        QVERIFY(messages.saw(QStringLiteral("Показаны первые 1000 записей.")));
        // A loaded build machine may be slower than the goal, never by this much.
        QVERIFY(ms < 3000);
    }
};

QTEST_MAIN(DatabaseWindowsTest)
#include "database_windows_test.moc"
