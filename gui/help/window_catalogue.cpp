#include "gui/help/window_catalogue.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <ctime>

#include "app/paths.h"
#include "app/program_settings.h"
#include "app/settings_store.h"
#include "calc/gas_component_names.h"
#include "database/analyses_database.h"
#include "document/message_sink.h"
#include "document/zelmora_doc.h"
#include "gui/app/access_level_dialog.h"
#include "gui/app/programm_setup_sheet.h"
#include "gui/app/work_log_wnd.h"
#include "gui/calc/combine_tables_dlg.h"
#include "gui/calc/density_table_dlg.h"
#include "gui/calc/oil_gas_names_dlg.h"
#include "gui/calc/prirod_gase_dlg.h"
#include "gui/calc/prirod_gase_names_dlg.h"
#include "gui/calc/transform_oil_dlg.h"
#include "gui/database/analysis_dlg.h"
#include "gui/database/analysis_search_dlg.h"
#include "gui/database/components_dlg.h"
#include "gui/database/found_analyses_wnd.h"
#include "gui/database/sampling_points_dlg.h"
#include "gui/document/child_frame.h"
#include "gui/document/chromatogram_browser_dlg.h"
#include "gui/document/passport_dlg.h"
#include "gui/help/help_wnd.h"
#include "gui/instruments/alarm_wnd.h"
#include "gui/instruments/analysis_queue_dlg.h"
#include "gui/instruments/connect_device_dlg.h"
#include "gui/instruments/converter_settings_dlg.h"
#include "gui/instruments/device_list_dlg.h"
#include "gui/instruments/ehd_settings_pg.h"
#include "gui/instruments/ht300_dialogs.h"
#include "gui/instruments/kalder_dialogs.h"
#include "gui/instruments/kalder_settings_sheet.h"
#include "gui/instruments/recording_wnd.h"
#include "gui/instruments/waiting_wnd.h"
#include "gui/main_frame.h"
#include "gui/method/add_event_dlg.h"
#include "gui/method/calibration_dlg.h"
#include "gui/method/method_chooser.h"
#include "gui/method/method_sheet_dlg.h"
#include "gui/method/peak_events_dlg.h"
#include "gui/reports/chromatogram_report.h"
#include "gui/reports/db_report_dlg.h"
#include "gui/reports/detection_limit_dlg.h"
#include "gui/reports/report_settings_dlg.h"
#include "gui/reports/report_wnd.h"
#include "gui/reports/stat_wnd.h"
#include "gui/zelmora_app.h"
#include "instruments/channel.h"
#include "instruments/demo_adc.h"
#include "instruments/detector_adc.h"
#include "instruments/device_manager.h"
#include "instruments/device_types.h"
#include "instruments/ehd_detector.h"
#include "instruments/ht300_sampler.h"
#include "instruments/kalder_instrument.h"
#include "instruments/ostrel_adc.h"
#include "instruments/varsel_adc.h"
#include "method/document_method.h"
#include "method/method_sheet.h"
#include "processing/demo_analysis.h"
#include "processing/demo_sample.h"

namespace zelmora::gui {
namespace fs = std::filesystem;

namespace {

constexpr const char* kDemoMethod = kDemoMethodName;

// A dialog the program runs modally, shown modeless and kept by the caller.
template <typename Dialog>
QWidget* kept(std::unique_ptr<QWidget>& keep, std::unique_ptr<Dialog> dialog) {
    Dialog* d = dialog.get();
    keep = std::move(dialog);
    d->show();
    return d;
}

CDevice& deviceOf(CatalogueContext& c, DeviceType type) {
    return c.app().devices().device(c.device(static_cast<int>(type)));
}

CChannel& demoChannel(CatalogueContext& c) {
    return static_cast<CChannel&>(deviceOf(c, DeviceType::DemoAdc).channel(0));
}

db::Connection& database(CatalogueContext& c) {
    return c.app().database()->connection();
}

const CatalogueWindow kWindows[] = {
    {"Prgwindow", "Html/Prgwindow.html", "Zelmora", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         // As a person meets it first: no window open yet.
         return &c.frame();
     }},
    {"Chromatogram", "Html/Chromatogram.html", "Окно хроматограммы", false,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         CChildFrame* w = c.frame().openDocument(fs::path(c.demoChromatogram().toStdString()));
         if (w != nullptr)
             w->showMaximized();
         return w;
     }},
    {"Recording", "Html/Recording.html", "Окно записи", false,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         auto* w = new CRecordingWnd(demoChannel(c), &c.frame());
         c.frame().addRecordingWindow(w);
         w->showMaximized();
         return w;
     }},
    {"Waiting", "Html/Waiting.html", "Запуск", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CWaitingWnd>(demoChannel(c), 0, &c.frame()));
     }},
    {"Otchet", "Html/Otchet.html", "Отчёт", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         CChildFrame* w = c.frame().openDocument(fs::path(c.demoChromatogram().toStdString()));
         if (w == nullptr)
             return nullptr;
         // As a finished recording makes it: the laboratory's form filled.
         CReportWnd* report =
             openChromatogramReport(w, w->document(), w->titleText(), kReportGenerate).window;
         if (report != nullptr)
             report->showMaximized();
         return report;
     }},
    {"Worklog", "Html/Worklog.html", "Журнал работы", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         c.frame().showWorkLog();
         return c.frame().workLogWindow();
     }},
    {"Alarms", "Html/Alarms.html", "Выявлены ошибки в работе с приборами", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         CAlarmWnd* w = c.frame().alarmWindow();
         w->show();
         return w;
     }},
    {"Analyses", "Html/Analyses.html", "Найденные анализы", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         // Closes itself for good: the frame owns it.
         auto* w = new CFoundAnalysesWnd(database(c), db::AnalysisSearch{}, &c.frame());
         w->show();
         return w;
     }},
    {"Analysis", "Html/Analysis.html", "Анализ", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CAnalysisDlg>(database(c), -1, true, &c.frame()));
     }},
    {"Analysissearch", "Html/Analysissearch.html", "Поиск анализа", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CAnalysisSearchDlg>(database(c), db::AnalysisSearch{},
                                                                &c.frame()));
     }},
    {"Components", "Html/Components.html", "Компоненты", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CComponentsDlg>(database(c), &c.frame()));
     }},
    {"Samplingpoints", "Html/Samplingpoints.html", "Точки отбора", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CSamplingPointsDlg>(database(c), QString(), QString(),
                                                                &c.frame()));
     }},
    {"Statistics", "Html/Statistics.html", "Статистическая обработка", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         return ShowStatisticsWindow(&c.frame());
     }},
    {"Detectionlimit", "Html/Detectionlimit.html", "Предел детектирования", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CDetectionLimitDlg>(programOptions(), &c.frame()));
     }},
    {"Reportsettings", "Html/Reportsettings.html", "Параметры отчёта", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(
             keep, std::make_unique<CReportSettingsDlg>(
                       demoMethod().report, std::vector<std::string>{"Метан", "Этан"}, &c.frame()));
     }},
    {"Dbreport", "Html/Dbreport.html", "Отчёт для даты", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CDbReportDlg>(DbReportKind::Date, database(c),
                                                          QDate(2026, 12, 1), &c.frame()));
     }},
    {"Prirodgas", "Html/Prirodgas.html", "природных горючих газов", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         return ShowNaturalGasWindow(&c.frame());
     }},
    {"Prirodgasnames", "Html/Prirodgas.html", "Имена", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CPrirodGaseNamesDlg>(GasComponentNames{},
                                                                 GasConditions{}, &c.frame()));
     }},
    {"Transformoil", "Html/Transformoil.html", "Расчет трансформаторного масла", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CTransformOilDlg>(
                               &database(c), programOptions().oilGases, &c.frame()));
     }},
    {"Oilnames", "Html/Transformoil.html", "Соотнесение веществ и названий", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep,
                     std::make_unique<COilGasNamesDlg>(programOptions().oilGases, &c.frame()));
     }},
    {"Combine", "Html/Combine.html", "Объединение таблиц", false,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CCombineTablesDlg>(
                               paths::programFolder() / "Denseness.den",
                               paths::programFolder() / "Data", &c.frame()));
     }},
    {"Density", "Html/Density.html", "Плотности веществ", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CDensityTableDlg>(
                               paths::defaultDatabaseFolder() / "density.txt", &c.frame()));
     }},
    {"Opencrm", "Html/Opencrm.html", "Открытие хроматограммы", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CChromatogramBrowserDlg>(0, &c.frame()));
     }},
    {"Passport", "Html/Passport.html", "Паспорт", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         CChildFrame* w = c.frame().openDocument(fs::path(c.demoChromatogram().toStdString()));
         if (w == nullptr)
             return nullptr;
         return kept(keep, std::make_unique<CPassportDlg>(w->document(), &database(c), &c.frame()));
     }},
    {"Method", "Html/Method.html", "Метод", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         static CMethodSheet sheet;
         sheet.ReadMethod(kDemoMethod);
         return kept(keep, std::make_unique<CMethodSheetDlg>(sheet, 2, &c.frame()));
     }},
    {"Methodchoice", "Html/Methodchoice.html", "Выбор метода", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CMethodChooserDlg>(
                               paths::defaultMethodFolder(), kDemoMethod, 2,
                               CMethodChooserDlg::Purpose::Run, &c.frame()));
     }},
    {"Events", "Html/Events.html", "События", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep,
                     std::make_unique<CPeakEventsDlg>(demoMethod().marking.events, &c.frame()));
     }},
    {"Addevent", "Html/Events.html", "Добавить событие", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep,
                     std::make_unique<CAddEventDlg>(CAddEventDlg::Mode::Timetable, &c.frame()));
     }},
    {"Calibration", "Html/Calibration.html", "Калибровка", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         static CalculationSettings settings = demoMethod().calculation;
         return kept(keep, std::make_unique<CCalibrationDlg>(settings, 0, &c.frame()));
     }},
    {"Options", "Html/Options.html", "Опции", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CProgrammSetupSheet>(
                               programOptions(), CProgrammSetupSheet::Hooks{}, &c.frame()));
     }},
    {"Accesslevel", "Html/Accesslevel.html", "Изменение уровня доступа", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CAccessLevelDialog>(4, &c.frame()));
     }},
    {"Devices", "Html/Devices.html", "Подключение приборов", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CDeviceListDlg>(c.app().devices(), &c.frame()));
     }},
    {"Connectdevice", "Html/Devices.html", "Подключение прибора", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CConnectDeviceDlg>(c.app().devices(), 0, &c.frame()));
     }},
    {"Converter", "Html/Converter.html", "Параметры работы", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<COstrelSettingsDlg>(
                               dynamic_cast<COstrelAdc&>(deviceOf(c, DeviceType::Ostrel)),
                               c.app().devices(), &c.frame()));
     }},
    {"Detectoradc", "Html/Converter.html", "Параметры работы", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CDetectorAdcSettingsDlg>(
                               dynamic_cast<CDetectorAdc&>(deviceOf(c, DeviceType::DetectorAdc)),
                               c.app().devices(), &c.frame()));
     }},
    {"Varsel", "Html/Converter.html", "Параметры работы", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CVarselSettingsDlg>(
                               dynamic_cast<CVarselAdc&>(deviceOf(c, DeviceType::Varsel)),
                               c.app().devices(), &c.frame()));
     }},
    {"Ehd", "Html/Ehd.html", "Электро-химический детектор", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep,
                     std::make_unique<CEhdSettingsDlg>(
                         dynamic_cast<CEhdDetector&>(deviceOf(c, DeviceType::Ehd)), &c.frame()));
     }},
    {"Ht300", "Html/Ht300.html", "HT300", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CHt300MainDlg>(
                               dynamic_cast<CHt300Sampler&>(deviceOf(c, DeviceType::Ht300)),
                               &c.app().devices(), &c.frame()));
     }},
    {"Ht300settings", "Html/Ht300.html", "HT300", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CHt300SettingsDlg>(
                               dynamic_cast<CHt300Sampler&>(deviceOf(c, DeviceType::Ht300)),
                               &c.app().devices(), &c.frame()));
     }},
    {"Ht300setup", "Html/Ht300.html", "HT300", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep,
                     std::make_unique<CHt300Setup1Dlg>(
                         dynamic_cast<CHt300Sampler&>(deviceOf(c, DeviceType::Ht300)), &c.frame()));
     }},
    {"Kaldersettings", "Html/Kaldersettings.html", "Установки хроматографа", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CZelmoraKalderSettings>(
                               &dynamic_cast<CKalderInstrument&>(deviceOf(c, DeviceType::Kalder)),
                               4, &c.frame()));
     }},
    {"Kalderparams", "Html/Kalderparams.html", "Параметры прибора", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CParamReportDlg>(
                               dynamic_cast<CKalderInstrument&>(deviceOf(c, DeviceType::Kalder)), 4,
                               &c.frame()));
     }},
    {"Queue", "Html/Queue.html", "Очередь КЖК", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         return c.frame().showQueue();
     }},
    {"Queuesettings", "Html/Queue.html", "Настройки очереди", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>& keep) -> QWidget* {
         return kept(keep, std::make_unique<CQueueSettingsDlg>(userSettings(), &c.app().devices(),
                                                               &c.frame()));
     }},
    {"Helpwindow", "Html/Helpwindow.html", "Справка Zelmora", true,
     [](CatalogueContext& c, std::unique_ptr<QWidget>&) -> QWidget* {
         CHelpWnd* w = showHelp(&c.frame(), helpStartTopic());
         w->search(QStringLiteral("калибровка"));
         return w;
     }},
};

}  // namespace

CatalogueContext::CatalogueContext(QApplication& qt) {
    // The demo method and chromatogram, as "zelmora-cli demo" leaves them.
    const fs::path folder = paths::defaultChromatogramFolder() / "Демо";
    paths::ensureFolder(folder);
    const fs::path file = folder / "demo.stg";
    CZelmoraDoc doc;
    writeDemoAnalysis(file, true, doc);
    demo_ = QString::fromStdString(file.string());
    app_ = std::make_unique<CZelmoraApp>(qt);
    app_->start(false);
    for (DeviceType t :
         {DeviceType::DemoAdc, DeviceType::Kalder, DeviceType::Ostrel, DeviceType::DetectorAdc,
          DeviceType::Ht300, DeviceType::Ehd, DeviceType::Varsel}) {
        if (device(static_cast<int>(t)) < 0)
            app_->devices().add(static_cast<int>(t));
    }
    // The instruments' bands and menu stay as the program started: the
    // pictures show the document bands uncrowded.
    app_->mainFrame().resize(1100, 720);
}

CatalogueContext::~CatalogueContext() = default;

CMainFrame& CatalogueContext::frame() {
    return app_->mainFrame();
}

int CatalogueContext::device(int type) const {
    CDeviceManager& devices = app_->devices();
    for (int i = 0; i < devices.count(); ++i) {
        if (devices.device(i).type() == type)
            return i;
    }
    return -1;
}

std::span<const CatalogueWindow> windowCatalogue() {
    return kWindows;
}

QStringList makeHelpPictures(CatalogueContext& context, const QString& folder,
                             QStringList& failed) {
    QDir().mkpath(folder);
    QStringList written;
    for (const CatalogueWindow& w : windowCatalogue()) {
        std::unique_ptr<QWidget> keep;
        QWidget* shown = w.make(context, keep);
        if (shown == nullptr) {
            failed << QString::fromUtf8(w.name);
            continue;
        }
        // Let the window lay itself out and draw once before it is pictured.
        for (int i = 0; i < 3; ++i)
            QApplication::processEvents();
        QWidget* window = shown->window();
        const QString file =
            folder + QLatin1Char('/') + QString::fromUtf8(w.name) + QStringLiteral(".png");
        if (window->grab().save(file, "PNG"))
            written << file;
        else
            failed << QString::fromUtf8(w.name);
        // The next picture shows its own window, not this one.
        if (keep != nullptr)
            keep->hide();
        else if (window != &context.frame())
            window->close();
        for (QMdiSubWindow* sub : context.frame().mdiArea()->subWindowList())
            sub->close();
        QApplication::processEvents();
    }
    return written;
}

}  // namespace zelmora::gui
