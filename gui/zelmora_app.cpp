#include "gui/zelmora_app.h"

#include <clocale>
#include <filesystem>

#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>

#include "app/audit_recorder.h"
#include "app/paths.h"
#include "app/program_settings.h"
#include "app/settings_store.h"
#include "app/stale_temporary_files.h"
#include "app/text.h"
#include "app/work_log.h"
#include "database/analyses_database.h"
#include "database/analysis_start_time.h"
#include "database/audit_trail.h"
#include "database/results_saver.h"
#include "document/results_store.h"
#include "gui/app/login_dialog.h"
#include "gui/document/passport_dlg.h"
#include "gui/document/qt_message_sink.h"
#include "gui/instruments/ehd_settings_pg.h"
#include "gui/instruments/kalder_settings_sheet.h"
#include "gui/instruments/recording_controller.h"
#include "gui/main_frame.h"
#include "gui/message_box.h"
#include "gui/method/method_chooser.h"
#include "gui/method/method_commands.h"
#include "gui/method/mtd_capture.h"
#include "gui/program_look.h"
#include "gui/reports/chromatogram_report.h"
#include "gui/window_placement.h"
#include "instruments/channel.h"
#include "instruments/device_manager.h"
#include "instruments/device_types.h"
#include "instruments/ht300_recording.h"
#include "instruments/ht300_sampler.h"
#include "instruments/queue_recording_link.h"
#include "method/document_method.h"
#include "processing/peak_integration.h"

namespace zelmora::gui {

CZelmoraApp::CZelmoraApp(QApplication& qt) {
    // Qt adopts the environment's locale on Unix; a Russian one would put
    // decimal commas into files written with printf-style formats.
    std::setlocale(LC_NUMERIC, "C");
    qt.setApplicationName(QStringLiteral("Zelmora"));
    qt.setOrganizationName(QStringLiteral("Quendal"));
    // Qt's own dialogs and buttons in Russian, and the program's icon on
    // every window.
    installRussianTranslations(qt);
    qt.setWindowIcon(programIcon());
    // Dialogs open whole on the screen of the window they belong to.
    keepDialogsOnScreen(qt);
    CProgramSettings::instance();  // options are the first thing loaded
    installFolderMethodLoader();
    installIntegrationAfterRead();
    // The passport's "&Метод" and ". . ." buttons: the method editor and chooser.
    CPassportDlg::editMethod = [](const std::string& name, QWidget* parent) {
        return editMethod(name, parent);
    };
    CPassportDlg::chooseMethod = [](const std::string& current, QWidget* parent) {
        return chooseMethod(parent, current);
    };
    recording_ = std::make_unique<CRecordingController>();
    loadDevices();
    // The method editor's instrument blocks are edited in the instruments'
    // own windows; a new chromatograph block starts from the connected one.
    setMethodInstrumentEditors(&editMethodKalderSettings, &editMethodEhdSettings,
                               [this] { return connectedKalderSettings(*devices_); });
    frame_ = std::make_unique<CMainFrame>();
    recording_->setFrame(frame_.get());
    recording_->setDevices(devices_.get());
    frame_->setRecordingController(recording_.get());
    // The queue's channel takes its samples from the queue ("EnableKGK").
    recording_->setQueueLink(std::make_shared<QueueRecordingLink>(
        frame_->analysisQueue(), userSettings(), recording_->messages()));
    frame_->setDeviceManager(devices_.get());
    // Start buttons ask for commands on the devices' reader threads: they
    // are posted to the main window, which the devices outlive until
    // saveDevices() has closed them.
    CMainFrame* frame = frame_.get();
    devices_->setCommandSink([frame](int id) {
        QMetaObject::invokeMethod(
            frame, [frame, id] { frame->runCommand(id); }, Qt::QueuedConnection);
    });
}

CZelmoraApp::~CZelmoraApp() {
    retryTimer_.reset();
    AnalysisStartTime::instance().setLaboratoryClaim({});
    saveDevices();
    frame_->setDeviceManager(nullptr);
    frame_->setDatabase(nullptr);
    frame_->setRecordingController(nullptr);
    recording_->setQueueLink(nullptr);
    recording_->setFrame(nullptr);
    frame_.reset();
    setMethodInstrumentEditors({}, {});  // they would reach the devices
    devices_.reset();
    recording_.reset();
    installResultsStore(nullptr);
    installAuditRecorder(nullptr);
    setPassportCatalogue(nullptr);
    setReportDatabase(nullptr);
    store_.reset();
    database_.reset();
    CWorkLog::instance().stop();
    if (const Status saved = CProgramSettings::instance().save(); !saved)
        qWarning("Zelmora: the options could not be saved: %s", saved.message().c_str());
}

void CZelmoraApp::loadDevices() {
    devices_ = std::make_unique<CDeviceManager>(userSettings());
    // Every connection and method choice is written as it happens: a crash
    // loses none of them.
    devices_->setRememberConnections(true);
    devices_->setChannelFactory(CChannel::factory(recording_.get()));
    // The HT300's injections start recordings on the device list's channels.
    devices_->registerType(static_cast<int>(DeviceType::Ht300), [this] {
        auto d = std::make_unique<CHt300Sampler>();
        CRecordingController* recording = recording_.get();
        d->setRecordingTarget(std::make_shared<Ht300DeviceListTarget>(
            *devices_, [recording](std::function<void()> w) { recording->post(std::move(w)); }));
        return d;
    });
    devices_->load();
}

void CZelmoraApp::saveDevices() {
    // A clean end: nothing is connected again at the next start.
    devices_->setRememberConnections(false);
    // No reader thread may post to the main window once it is gone.
    for (int i = 0; i < devices_->count(); ++i)
        devices_->disconnect(i);
    if (const Status saved = devices_->save(); !saved)
        qWarning("Zelmora: the device list could not be saved: %s", saved.message().c_str());
    devices_->setCommandSink({});
}

int CZelmoraApp::reconnectDevices() {
    int done = 0;
    for (int i : devices_->rememberedConnections()) {
        if (i >= devices_->count() || devices_->device(i).isRunning())
            continue;
        CDevice& d = devices_->device(i);
        if (const Status s = devices_->connect(i); !s) {
            showFailure(frame_.get(), s,
                        QString::fromStdString(text::format(
                            "Подключение прибора %d (%s), бывшее до сбоя программы, не "
                            "восстановлено: ",
                            i + 1, d.displayName().c_str())) +
                            QStringLiteral("%1"));
            continue;
        }
        ++done;
    }
    frame_->updateCommandStates();
    return done;
}

bool CZelmoraApp::openCommandLineFiles(const QStringList& files) {
    for (const QString& file : files) {
        if (!frame_->openAnyFile(std::filesystem::path(file.toStdString())))
            return false;
    }
    return true;
}

bool CZelmoraApp::openDatabase() {
    const db::Result<db::Location> location =
        db::parseLocation(programOptions().databaseLocation());
    if (!location) {
        showFailure(nullptr, location.status(),
                    QStringLiteral("Расположение базы данных в настройках программы"),
                    QMessageBox::Critical);
        return false;
    }
    if (location->engine == db::Engine::PostgreSQL)
        return openServerDatabase(*location);
    const std::filesystem::path file = location->file;
    database_ = std::make_unique<db::CAnalysesDatabase>(file);
    frame_->setDatabase(database_.get());
    std::error_code ec;
    // A first start has no database yet: it is made with its tables.
    db::Status opened = std::filesystem::exists(file, ec)
                            ? database_->open()
                            : (paths::ensureFolder(file.parent_path()), database_->create());
    if (!opened) {
        auto tell = [](QMessageBox::Icon icon, const QString& text,
                       QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
            MessageRequest r;
            r.icon = icon;
            r.text = text;
            r.buttons = buttons;
            return showMessage(r);
        };
        showFailure(nullptr, opened, {}, QMessageBox::Critical);
        database_->close();
        if (tell(QMessageBox::Question,
                 QStringLiteral("Ошибка открытия базы данных, произвести попытку реставрации ?"),
                 QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
            return false;
        const db::Result<db::RepairReport> repaired = database_->repair();
        if (!repaired) {
            showFailure(nullptr, repaired.status(), {}, QMessageBox::Critical);
            return false;
        }
        QString text = QStringLiteral("Реставрация базы данных завершена");
        if (repaired->wasDamaged) {
            for (const std::string& line : repaired->workLogLines(file))
                earlyLogLines_.push_back(line);
            text += QStringLiteral("\n\n") + QString::fromStdString(repaired->summary(20));
        }
        tell(QMessageBox::Information, text);
        if (!database_->isOpen()) {
            opened = database_->open();
            if (!opened) {
                showFailure(nullptr, opened, {}, QMessageBox::Critical);
                return false;
            }
        }
    }
    installStore();
    return true;
}

bool CZelmoraApp::openServerDatabase(const db::Location& location) {
    database_ = std::make_unique<db::CAnalysesDatabase>(location);
    frame_->setDatabase(database_.get());
    // Asked once, when the server wants a password libpq's files do not
    // hold; kept only in memory for reconnecting.
    database_->setPasswordPrompt([](const std::string& server) -> std::optional<std::string> {
        bool ok = false;
        const QString typed = QInputDialog::getText(
            nullptr, QStringLiteral("Сервер базы данных"),
            QStringLiteral("Пароль для подключения к серверу базы данных\n%1:")
                .arg(QString::fromStdString(server)),
            QLineEdit::Password, {}, &ok);
        if (!ok || typed.isEmpty())
            return std::nullopt;
        return typed.toStdString();
    });
    database_->setCatalogueRights(programOptions().accessLevel >= kCatalogueAccessLevel);
    if (const db::Status opened = database_->open(); !opened) {
        // A server that cannot be reached does not stop the workstation: the
        // chromatograms are written to their files and their results wait
        // for the server. A database without its tables, or refused rights,
        // are the administrator's to mend: the program does not start.
        if (database_->location().engine == db::Engine::PostgreSQL && !database_->isOpen() &&
            database_->unreachable()) {
            MessageRequest r;
            r.icon = QMessageBox::Warning;
            r.text = QString::fromStdString(
                "Сервер базы данных недоступен: " + opened.message() +
                "\n\nХроматограммы записываются в файлы как обычно; их результаты будут "
                "сохранены в базе данных, как только связь с сервером восстановится.");
            showMessage(r);
        } else {
            showFailure(nullptr, opened, {}, QMessageBox::Critical);
            return false;
        }
    }
    installStore();
    // Start times are claimed laboratory-wide while the server answers.
    db::CAnalysesDatabase* d = database_.get();
    const std::string workstation = db::computerName();
    AnalysisStartTime::instance().setLaboratoryClaim(
        [d, workstation](std::time_t wanted) -> std::optional<std::time_t> {
            if (!d->ensureConnected() || !d->isOpen())
                return std::nullopt;
            const db::Result<std::time_t> got =
                db::claimStartTime(d->connection(), wanted, workstation);
            return got ? std::optional<std::time_t>(*got) : std::nullopt;
        });
    // The saves that wait for the server are tried again while the program runs.
    retryTimer_ = std::make_unique<QTimer>();
    QObject::connect(retryTimer_.get(), &QTimer::timeout, [this] {
        // A server that did not answer at start-up is connected to as soon
        // as it does: the chromatogram's passport gets its lists of
        // stations and points back.
        if (!database_->isOpen() && database_->ensureConnected() && database_->isOpen())
            setPassportCatalogue(&database_->connection());
        if (store_ && !store_->pending().empty()) {
            QtMessageSink sink(frame_.get());
            store_->retryPending(sink);
        }
    });
    retryTimer_->start(30'000);
    return true;
}

void CZelmoraApp::checkAuditTrail() {
    if (!database_->isOpen())
        return;
    // The newest entries only: the whole chain is zelmora-cli audit verify's.
    const db::Result<db::AuditCheck> check = db::verifyAudit(database_->connection(), 200);
    if (!check) {
        CWorkLog::instance().write("! Журнал изменений не проверен: " + check.message());
        return;
    }
    if (check->ok())
        return;
    const std::string text = db::auditCheckText(*check);
    CWorkLog::instance().write("! " + text);
    MessageRequest r;
    r.parent = frame_.get();
    r.icon = QMessageBox::Critical;
    r.text = QString::fromStdString(
        text +
        ".\n\nЗаписи журнала изменены, удалены или переставлены не программой. "
        "Сообщите администратору; полная проверка: zelmora-cli audit verify.");
    showMessage(r);
}

void CZelmoraApp::installStore() {
    store_ = std::make_shared<db::CAnalysesStore>(*database_, documentMethodComponents);
    store_->setPendingFile(db::pendingSavesFileIn(paths::defaultDataFolder()));
    installResultsStore(store_);
    // Who works here, until someone logs in by name.
    db::setDatabaseActor(*database_, {});
    installAuditRecorder(std::make_shared<db::CAuditTrailRecorder>(*database_));
    setPassportCatalogue(database_->isOpen() ? &database_->connection() : nullptr);
    setReportDatabase(database_.get());
}

int CZelmoraApp::offerRecovery() {
    return recording_->offerRecovery();
}

bool CZelmoraApp::start(bool maximised) {
    if (!openDatabase())
        return false;
    if (maximised) {
        frame_->showMaximized();
    } else {
        frame_->show();
    }
    auto& log = CWorkLog::instance();
    log.start(programOptions().logFolder(), versionNumber(), buildDateText());
    for (const std::string& warning : settingsLoadWarnings())
        log.write(warning);
    log.write(". База данных: " + database_->location().describeWithEngine());
    for (const std::string& line : earlyLogLines_)
        log.write(line);
    earlyLogLines_.clear();
    // People log in by name over the main window, before any work (the
    // work log has started, so the login is in it).
    if (database_->isOpen()) {
        const db::Result<db::LabPolicy> policy = db::readLabPolicy(database_->connection());
        if (policy)
            setLabPolicy(*policy);
        else
            log.write("! Правила лаборатории не прочитаны: " + policy.message());
    }
    if (labPolicy().loginByName && !logInByName(*database_, frame_.get(), true))
        return false;
    checkAuditTrail();
    // What writes killed half way left behind (no write of this program
    // can own them any more).
    const std::vector<StaleTemporaryFile> removed =
        removeStaleTemporaryFiles(findStaleTemporaryFiles(programWriteFolders()));
    if (!removed.empty()) {
        std::uintmax_t bytes = 0;
        for (const StaleTemporaryFile& f : removed)
            bytes += f.bytes;
        log.write(text::format("  Удалены временные файлы прерванных записей: %zu, %.1f МБ",
                               removed.size(), static_cast<double>(bytes) / (1024.0 * 1024.0)));
    }
    // Once the window is up: the recordings a crash left behind, then the
    // instruments that were connected then.
    QMetaObject::invokeMethod(
        frame_.get(),
        [this] {
            offerRecovery();
            reconnectDevices();
        },
        Qt::QueuedConnection);
    return true;
}

}  // namespace zelmora::gui
