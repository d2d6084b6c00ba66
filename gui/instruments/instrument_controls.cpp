#include "gui/instruments/instrument_controls.h"

#include <QAction>
#include <QFontMetrics>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include "app/program_settings.h"
#include "app/text.h"
#include "gui/command_icons.h"
#include "gui/instruments/connect_device_dlg.h"
#include "gui/instruments/converter_settings_dlg.h"
#include "gui/instruments/ehd_settings_pg.h"
#include "gui/instruments/ht300_dialogs.h"
#include "gui/instruments/kalder_dialogs.h"
#include "gui/instruments/kalder_settings_sheet.h"
#include "gui/instruments/lamp_strip.h"
#include "gui/instruments/recording_controller.h"
#include "gui/instruments/sound_player.h"
#include "gui/message_box.h"
#include "instruments/device_manager.h"
#include "instruments/device_menu.h"
#include "instruments/device_types.h"
#include "instruments/ehd_detector.h"
#include "instruments/ht300_sampler.h"
#include "instruments/kalder_instrument.h"

namespace zelmora::gui {
namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

constexpr int kRefreshMs = 1000;

// The status-bar pane of one instrument.
class CDevicePane : public QLabel {
  public:
    CDevicePane(const QString& name, std::function<void()> left, std::function<void(QPoint)> right,
                QWidget* parent)
        : QLabel(name, parent), left_(std::move(left)), right_(std::move(right)) {
        const QFontMetrics fm(font());
        setMinimumWidth(fm.horizontalAdvance(name) + 2 * fm.horizontalAdvance(QLatin1Char(' ')) +
                        4);
        setAlignment(Qt::AlignCenter);
    }

  protected:
    void mousePressEvent(QMouseEvent* e) override {
        if (e->button() == Qt::LeftButton)
            left_();
        else if (e->button() == Qt::RightButton)
            right_(e->globalPosition().toPoint());
        e->accept();
    }

  private:
    std::function<void()> left_;
    std::function<void(QPoint)> right_;
};

}  // namespace

std::string devicePrompt(const CDeviceManager& devices, int id) {
    const auto cmd = command::decode(id);
    if (!cmd || cmd->device >= devices.count())
        return {};
    const std::string name = devices.device(cmd->device).displayName();
    const int d = cmd->device + 1;
    const int c = cmd->channel + 1;
    using K = command::Kind;
    switch (cmd->kind) {
        case K::Connect:
            return text::format("Подключить/отключить прибор %d (%s)", d, name.c_str());
        case K::Settings:
            return text::format("Режим работы прибор %d (%s)", d, name.c_str());
        case K::Record:
            return text::format("Включить запись на канале %d прибора %d (%s)", c, d, name.c_str());
        case K::RunMethod:
            return text::format("Запустить метод на канале %d прибора %d (%s)", c, d, name.c_str());
        case K::Stop:
            return text::format("Стоп, канал %d прибора %d (%s)", c, d, name.c_str());
        case K::Monitor:
            return text::format("Окно записи канала %d прибора %d (%s)", c, d, name.c_str());
        case K::PanelStart:
            break;
    }
    return {};
}

QString promptTip(const std::string& prompt) {
    const QString tip = q(prompt);
    if (tip.isEmpty() || tip.size() > 79)
        return {};
    return tip.left(80);
}

CInstrumentControls::CInstrumentControls(QMainWindow* frame, std::function<bool(int)> runCommand)
    : QObject(frame), frame_(frame), runCommand_(std::move(runCommand)) {
    menu_ = new QMenu(QStringLiteral("&Приборы"), frame);
    connect(menu_, &QMenu::aboutToShow, this, &CInstrumentControls::updateStates);
    refresh_ = new QTimer(this);
    refresh_->setInterval(kRefreshMs);
    connect(refresh_, &QTimer::timeout, this, &CInstrumentControls::updateStates);
    frame_->installEventFilter(this);
}

bool CInstrumentControls::eventFilter(QObject* watched, QEvent* event) {
    if (watched == frame_ && event->type() == QEvent::Resize)
        fitBands();
    return QObject::eventFilter(watched, event);
}

// The instrument bands row by row on the tool bar: a band that would not fit
// beside the ones before it, with their readiness texts as wide as usual,
// starts a row of its own, and the chromatographs' readiness texts share what
// their row leaves. A chromatograph far from ready, or a third instrument,
// then never pushes an instrument's connect button behind a "››" at
// the row's end.
void CInstrumentControls::fitBands() {
    if (bands_.isEmpty())
        return;
    constexpr int kBandGap = 4;  // between two bands of a row
    const int room = frame_->width();
    struct Row {
        int least = 0;  // the bands with their texts as wide as usual
        QList<CLampStrip*> strips;
    };
    QList<Row> rows(1);
    for (int i = 0; i < bands_.size(); ++i) {
        QToolBar* tb = bands_[i];
        CLampStrip* strip = i < lamps_.size() ? lamps_[i] : nullptr;
        // The band with its readiness text as wide as usual: a row rather
        // breaks than cuts the texts to a word or two.
        int least = tb->sizeHint().width() + kBandGap;
        if (strip != nullptr)
            least -= strip->readinessWidth() - CLampStrip::kUsualStatusWidth;
        const bool rowBreak = i > 0 && rows.last().least + least > room;
        if (rowBreak != frame_->toolBarBreak(tb)) {
            if (rowBreak)
                frame_->insertToolBarBreak(tb);
            else
                frame_->removeToolBarBreak(tb);
        }
        if (rowBreak)
            rows.append(Row{});
        rows.last().least += least;
        if (strip != nullptr)
            rows.last().strips << strip;
    }
    // The other tool bars (files, documents) follow the last band.
    for (QToolBar* tb : frame_->findChildren<QToolBar*>(Qt::FindDirectChildrenOnly)) {
        if (!bands_.contains(tb) && !tb->isHidden() &&
            frame_->toolBarArea(tb) == Qt::TopToolBarArea)
            rows.last().least += tb->sizeHint().width() + kBandGap;
    }
    for (const Row& row : std::as_const(rows)) {
        if (row.strips.isEmpty())
            continue;
        const int count = static_cast<int>(row.strips.size());
        const int share = CLampStrip::kUsualStatusWidth + (room - row.least) / count;
        for (CLampStrip* strip : row.strips)
            strip->setTextWidth(share);
    }
}

CInstrumentControls::~CInstrumentControls() {
    refresh_->stop();
}

bool CInstrumentControls::isDeviceCommand(int id) {
    return id >= command::kConnect &&
           id < command::kPanelStart + kMaxDevices * kMaxChannelsPerDevice;
}

void CInstrumentControls::post(int id) {
    QMetaObject::invokeMethod(
        frame_, [run = runCommand_, id] { run(id); }, Qt::QueuedConnection);
}

QAction* CInstrumentControls::makeAction(int id, const QString& text, bool checkable) {
    auto* a = new QAction(text, this);
    a->setData(id);
    a->setCheckable(checkable);
    const QString tip = promptTip(devicePrompt(*devices_, id));
    a->setToolTip(tip);
    a->setStatusTip(tip);
    connect(a, &QAction::triggered, this, [this, id] { runCommand_(id); });
    actions_.insert(id, a);
    return a;
}

void CInstrumentControls::clear() {
    // A sampler's window does not outlive the list it belongs to.
    for (QPointer<CHt300MainDlg>& w : samplerWindows_)
        if (!w.isNull())
            w->close();
    samplerWindows_.clear();
    for (QToolBar* tb : std::as_const(bands_)) {
        frame_->removeToolBar(tb);
        delete tb;
    }
    bands_.clear();
    lamps_.clear();
    for (QLabel* p : std::as_const(panes_)) {
        frame_->statusBar()->removeWidget(p);
        delete p;
    }
    panes_.clear();
    menu_->clear();
    qDeleteAll(popups_);
    popups_.clear();
    qDeleteAll(actions_);
    actions_.clear();
}

void CInstrumentControls::rebuild(CDeviceManager* devices) {
    clear();
    devices_ = devices;
    if (devices_ == nullptr) {
        refresh_->stop();
        menu_->menuAction()->setEnabled(false);
        return;
    }
    menu_->menuAction()->setEnabled(true);
    const std::vector<MenuItem> items = buildDeviceMenu(*devices_);
    // Builds a popup of the data, with the actions for its commands.
    std::function<void(QMenu*, const std::vector<MenuItem>&)> fill =
        [&](QMenu* m, const std::vector<MenuItem>& children) {
            for (const MenuItem& item : children) {
                if (item.separator) {
                    m->addSeparator();
                } else if (item.commandId == 0) {
                    QMenu* sub = m->addMenu(q(item.text));
                    connect(sub, &QMenu::aboutToShow, this, &CInstrumentControls::updateStates);
                    fill(sub, item.children);
                } else {
                    const bool checkable =
                        command::decode(item.commandId)->kind == command::Kind::Connect;
                    m->addAction(makeAction(item.commandId, q(item.text), checkable));
                }
            }
        };
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        auto* popup = new QMenu(q(items[static_cast<std::size_t>(i)].text), menu_);
        connect(popup, &QMenu::aboutToShow, this, &CInstrumentControls::updateStates);
        fill(popup, items[static_cast<std::size_t>(i)].children);
        menu_->addMenu(popup);
        popups_ << popup;
    }
    if (items.empty()) {
        QAction* none = menu_->addAction(QStringLiteral("Список приборов пуст"));
        none->setEnabled(false);
        // Where a first instrument is added: the list's own dialog.
        menu_->addSeparator();
        QAction* add = menu_->addAction(QStringLiteral("По&дключение..."));
        add->setObjectName(QStringLiteral("connectFirstDevice"));
        constexpr int kConnection = 33135;  // "Сервис" > "По&дключение..."
        add->setData(kConnection);
        connect(add, &QAction::triggered, this, [this] { runCommand_(kConnection); });
    }

    for (int i = 0; i < devices_->count(); ++i) {
        const std::string name = devices_->device(i).displayName();
        auto* tb = new QToolBar(q(text::format("%d (%s)", i + 1, name.c_str())), frame_);
        tb->setObjectName(QStringLiteral("Device%1").arg(i + 1));
        tb->addWidget(new QLabel(q(text::format("%d (%s): ", i + 1, name.c_str())), tb));
        QAction* connectAction = action(command::kConnect + i);
        connectAction->setIconText(QStringLiteral("Подключить"));
        connectAction->setIcon(commandIcon("device-connect"));
        tb->addAction(connectAction);
        CLampStrip* strip = nullptr;
        if (auto* kalder = dynamic_cast<CKalderInstrument*>(&devices_->device(i))) {
            strip = new CLampStrip(tb);
            strip->setObjectName(QStringLiteral("Lamps%1").arg(i + 1));
            tb->addWidget(strip);
            // What the chromatograph has to tell the operator (a
            // composition it cannot learn, a module changed during a run,
            // plug-and-play time-outs, an autosampler out of reach): a
            // message box, posted from its reader thread to this one.
            kalder->setMessageSink([frame = frame_, i, name](const std::string& text) {
                const QString t = q(text);
                const QString caption = q(text::format("Прибор %d (%s)", i + 1, name.c_str()));
                QMetaObject::invokeMethod(
                    frame,
                    [frame, t, caption] {
                        MessageRequest r;
                        r.parent = frame;
                        r.icon = QMessageBox::Warning;
                        r.caption = caption;
                        r.text = QString(t).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
                        showMessage(r);
                    },
                    Qt::QueuedConnection);
            });
            // "ready.wav" when the chromatograph becomes ready, posted from
            // its reader thread to this one.
            kalder->setSoundSink([frame = frame_](const char* name) {
                const QString n = QString::fromUtf8(name);
                QMetaObject::invokeMethod(
                    frame,
                    [n] {
                        if (programOptions().useSound)
                            CSoundPlayer::instance().play(n);
                    },
                    Qt::QueuedConnection);
            });
        }
        lamps_ << strip;
        frame_->addToolBar(Qt::TopToolBarArea, tb);
        bands_ << tb;

        auto* pane = new CDevicePane(
            paneName(i), [this, i] { post(command::kSettings + i); },
            [this, i](QPoint at) {
                QMenu* m = devicePopup(i);
                if (m == nullptr)
                    return;
                updateStates();
                // The menu's bottom-right corner at the mouse.
                const QSize size = m->sizeHint();
                m->popup(at - QPoint(size.width(), size.height()));
            },
            frame_->statusBar());
        pane->setObjectName(QStringLiteral("DevicePane%1").arg(i + 1));
        pane->setToolTip(promptTip(devicePrompt(*devices_, command::kSettings + i)));
        frame_->statusBar()->addPermanentWidget(pane);
        panes_ << pane;
    }
    updateStates();
    refresh_->start();
}

bool CInstrumentControls::isEnabled(int id) const {
    if (devices_ == nullptr)
        return false;
    const auto cmd = command::decode(id);
    const auto state = deviceCommandState(*devices_, id);
    if (!cmd || !state)
        return false;
    switch (cmd->kind) {
        case command::Kind::Connect:
        case command::Kind::Settings:
            return state->enabled;
        default:
            return recording_ != nullptr && recording_->isEnabled(id);
    }
}

bool CInstrumentControls::isChecked(int id) const {
    if (devices_ == nullptr)
        return false;
    const auto state = deviceCommandState(*devices_, id);
    return state && state->checked;
}

void CInstrumentControls::updateStates() {
    for (auto it = actions_.cbegin(); it != actions_.cend(); ++it) {
        it.value()->setEnabled(isEnabled(it.key()));
        if (it.value()->isCheckable())
            it.value()->setChecked(isChecked(it.key()));
    }
    updateReadiness();
    if (statesUpdated_)
        statesUpdated_();
}

// The instrument's name on its status pane; with another instrument of the
// same name in the list, its number too, as on its band ("2 (Zelmora
// Kalder)"), so that two chromatographs of one kind are told apart.
QString CInstrumentControls::paneName(int i) const {
    const std::string name = devices_->device(i).displayName();
    for (int k = 0; k < devices_->count(); ++k)
        if (k != i && devices_->device(k).displayName() == name)
            return q(text::format("%d (%s)", i + 1, name.c_str()));
    return q(name);
}

void CInstrumentControls::updateReadiness() {
    if (devices_ == nullptr)
        return;
    blinkPhase_ = !blinkPhase_;
    for (int i = 0; i < devices_->count() && i < panes_.size(); ++i) {
        CDevice& d = devices_->device(i);
        auto* kalder = dynamic_cast<CKalderInstrument*>(&d);
        CLampStrip* strip = i < lamps_.size() ? lamps_[i] : nullptr;
        QString pane = paneName(i);
        if (kalder != nullptr && kalder->isRunning()) {
            const QString status = q(kalder->statusText());
            if (strip != nullptr)
                strip->display(kalder->runStates().lampWord(), status, blinkPhase_);
            pane += QStringLiteral(": ") + status.section(QStringLiteral("\r\n"), 0, 0);
        } else if (const std::string lost = d.isRunning() ? std::string() : d.failureReason();
                   !lost.empty()) {
            // The line went while nobody recorded: the band and the pane say
            // so, since the lamps alone would only go dark.
            const QString why = QStringLiteral("Отключён: ") + q(lost);
            if (strip != nullptr)
                strip->display(0, why, blinkPhase_);
            pane += QStringLiteral(": ") + why;
        } else if (strip != nullptr) {
            strip->clear();
        }
        if (panes_[i]->text() != pane)
            panes_[i]->setText(pane);
    }
    fitBands();
}

bool CInstrumentControls::run(int id) {
    if (!isEnabled(id)) {
        updateStates();
        return false;
    }
    const auto cmd = command::decode(id);
    bool done = false;
    if (cmd->kind == command::Kind::Connect) {
        done = toggleConnection(cmd->device);
    } else if (cmd->kind == command::Kind::Settings) {
        auto* kalder = dynamic_cast<CKalderInstrument*>(&devices_->device(cmd->device));
        auto* ehd = dynamic_cast<CEhdDetector*>(&devices_->device(cmd->device));
        if (kalder != nullptr && kalder->isRunning()) {
            done = showChromatographParameters(*kalder);
        } else if (ehd != nullptr && ehd->isRunning()) {
            CEhdSettingsDlg dlg(*ehd, frame_);
            done = dlg.exec() == QDialog::Accepted;
        } else if (auto* ht300 = dynamic_cast<CHt300Sampler*>(&devices_->device(cmd->device));
                   ht300 != nullptr && ht300->isRunning()) {
            // The sampler's window stays open beside the recordings of its
            // series: it must not lock the rest of the program.
            QPointer<CHt300MainDlg>& open = samplerWindows_[ht300];
            if (open.isNull()) {
                open = new CHt300MainDlg(*ht300, devices_, frame_);
                open->setAttribute(Qt::WA_DeleteOnClose);
                open->setModal(false);
            }
            open->show();
            open->raise();
            open->activateWindow();
            done = true;
        } else if (const auto applied = showConverterSettings(*devices_, cmd->device, frame_)) {
            // A converter's own settings, connected or not; its line and
            // type stay in "Сервис" > "Подключение...".
            done = *applied;
        } else if (editDeviceConnection(*devices_, cmd->device, frame_)) {
            done = true;
            if (listChanged_)
                listChanged_();
        }
    } else if (recording_ != nullptr) {
        done = recording_->run(id);
    }
    updateStates();
    return done;
}

bool CInstrumentControls::showChromatographParameters(CKalderInstrument& device) {
    const int level = programOptions().accessLevel;
    if (loadAllParameters(device, level, frame_) == 1) {
        // Everything is loaded: the chromatograph's settings sheet.
        CZelmoraKalderSettings sheet(&device, level, frame_);
        const bool accepted = sheet.exec() == QDialog::Accepted;
        // What was applied is kept at once (a crash does not lose it).
        if (const Status s = devices_->save(); !s)
            showFailure(frame_, s, QStringLiteral("Не удалось сохранить список приборов: %1"));
        return accepted;
    }
    // A cancelled load may have started plug-and-play at the operator's
    // word: its window follows the procedure and asks for the confirmation.
    if (device.plugAndPlay().active())
        return runPlugAndPlayDialog(device, frame_) == 1;
    return false;
}

bool CInstrumentControls::toggleConnection(int i) {
    CDevice& d = devices_->device(i);
    if (d.isRunning()) {
        if (programOptions().confirmDisconnect) {
            MessageRequest r;
            r.parent = frame_;
            r.icon = QMessageBox::Warning;
            r.caption = QStringLiteral("Предупреждение");
            r.text = QStringLiteral("Вы действительно хотите отключить прибор?");
            r.buttons = QMessageBox::Ok | QMessageBox::Cancel;
            if (showMessage(r) != QMessageBox::Ok)
                return false;
        }
        devices_->disconnect(i);
        return true;
    }
    const Status connected = devices_->connect(i);
    if (connected)
        return true;
    QString context = QStringLiteral("Подключить прибор не удалось.");
    context += q(text::format("\nПрибор %d (%s)", i + 1, d.displayName().c_str()));
    if (deviceHasPort(d.type()))
        context += q(text::format(" на COM%d", d.portIndex() + 1));
    showFailure(frame_, connected, context + QStringLiteral(": %1"));
    return false;
}

}  // namespace zelmora::gui
