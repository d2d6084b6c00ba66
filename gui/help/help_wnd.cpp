#include "gui/help/help_wnd.h"

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHash>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QSplitter>
#include <QTabWidget>
#include <QTextBrowser>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "app/paths.h"
#include "gui/help/help_library.h"

namespace zelmora::gui {

namespace {

constexpr int kTopicRole = Qt::UserRole;

QPointer<CHelpWnd>& theWindow() {
    static QPointer<CHelpWnd> window;
    return window;
}

// The topic of a page's file URL, "Html/X.html", or empty outside the program folder.
QString topicOfUrl(const QUrl& url, const QString& root) {
    if (!url.isLocalFile())
        return {};
    const QString file = QFileInfo(url.toLocalFile()).absoluteFilePath();
    const QString base = QFileInfo(root).absoluteFilePath() + QLatin1Char('/');
    if (!file.startsWith(base))
        return {};
    QString topic = file.mid(base.size());
    if (url.hasFragment())
        topic += QLatin1Char('#') + url.fragment();
    return topic;
}

// The windows and dialogs and their pages, by class.
const QHash<QString, QString>& topicsByClass() {
    static const QHash<QString, QString> table = [] {
        const std::pair<const char*, const char*> entries[] = {
            {"zelmora::gui::CMainFrame", "Prgwindow.html"},
            {"zelmora::gui::CChildFrame", "Chromatogram.html"},
            {"zelmora::gui::CZelmoraView", "Chromatogram.html"},
            {"zelmora::gui::CPeekView", "Chromatogram.html"},
            {"zelmora::gui::CRecordingWnd", "Recording.html"},
            {"zelmora::gui::CRecordingView", "Recording.html"},
            {"zelmora::gui::CReportWnd", "Otchet.html"},
            {"zelmora::gui::CWorkLogWnd", "Worklog.html"},
            {"zelmora::gui::CAlarmWnd", "Alarms.html"},
            {"zelmora::gui::CFoundAnalysesWnd", "Analyses.html"},
            {"zelmora::gui::CAnalysisDlg", "Analysis.html"},
            {"zelmora::gui::CAnalysisSearchDlg", "Analysissearch.html"},
            {"zelmora::gui::CComponentsDlg", "Components.html"},
            {"zelmora::gui::CComponentPickerDlg", "Components.html"},
            {"zelmora::gui::CSamplingPointsDlg", "Samplingpoints.html"},
            {"zelmora::gui::CStatWnd", "Statistics.html"},
            {"zelmora::gui::CDetectionLimitDlg", "Detectionlimit.html"},
            {"zelmora::gui::CReportSettingsDlg", "Reportsettings.html"},
            {"zelmora::gui::CDbReportDlg", "Dbreport.html"},
            {"zelmora::gui::CPrirodGaseDlg", "Prirodgas.html"},
            {"zelmora::gui::CPrirodGaseNamesDlg", "Prirodgas.html"},
            {"zelmora::gui::CTransformOilDlg", "Transformoil.html"},
            {"zelmora::gui::COilGasNamesDlg", "Transformoil.html"},
            {"zelmora::gui::CCombineTablesDlg", "Combine.html"},
            {"zelmora::gui::CDensityTableDlg", "Density.html"},
            {"zelmora::gui::CChromatogramBrowserDlg", "Opencrm.html"},
            {"zelmora::gui::CPassportDlg", "Passport.html"},
            {"zelmora::gui::CMethodSheetDlg", "Method.html"},
            {"zelmora::gui::CSinglePageSheet", "Method.html"},
            {"zelmora::gui::CMethodChooserDlg", "Methodchoice.html"},
            {"zelmora::gui::CPeakEventsDlg", "Events.html"},
            {"zelmora::gui::CAddEventDlg", "Events.html"},
            {"zelmora::gui::CCalibrationDlg", "Calibration.html"},
            {"zelmora::gui::CProgrammSetupSheet", "Options.html"},
            {"zelmora::gui::CAccessLevelDialog", "Accesslevel.html"},
            {"zelmora::gui::CDeviceListDlg", "Devices.html"},
            {"zelmora::gui::CConnectDeviceDlg", "Devices.html"},
            {"zelmora::gui::CConverterSettingsDlg", "Converter.html"},
            {"zelmora::gui::COstrelSettingsDlg", "Converter.html"},
            {"zelmora::gui::CDetectorAdcSettingsDlg", "Converter.html"},
            {"zelmora::gui::CVarselSettingsDlg", "Converter.html"},
            {"zelmora::gui::CEhdSettingsDlg", "Ehd.html"},
            {"zelmora::gui::CHt300SettingsDlg", "Ht300.html"},
            {"zelmora::gui::CHt300Setup1Dlg", "Ht300.html"},
            {"zelmora::gui::CHt300MainDlg", "Ht300.html"},
            {"zelmora::gui::CZelmoraKalderSettings", "Kaldersettings.html"},
            {"zelmora::gui::CPropertySheetMy", "Kaldersettings.html"},
            {"zelmora::gui::CGasChannelDlg", "Kaldersettings.html"},
            {"zelmora::gui::CPlugAndPlayDlg", "Kalderpnp.html"},
            {"zelmora::gui::CParamReportDlg", "Kalderparams.html"},
            {"zelmora::gui::CWaitingWnd", "Waiting.html"},
            {"zelmora::gui::CAnalysisQueueDlg", "Queue.html"},
            {"zelmora::gui::CQueueListDlg", "Queue.html"},
            {"zelmora::gui::CQueueSettingsDlg", "Queue.html"},
            {"zelmora::gui::CHelpWnd", "Helpwindow.html"},
        };
        QHash<QString, QString> t;
        for (const auto& [cls, page] : entries)
            t.insert(QString::fromLatin1(cls), QStringLiteral("Html/") + QString::fromLatin1(page));
        return t;
    }();
    return table;
}

// The commands whose help is the page of the menus; other menu items have none.
bool isMenuPageCommand(int id) {
    static constexpr std::pair<int, int> ranges[] = {
        {32779, 32779}, {32793, 32793}, {32795, 32795}, {32805, 32805}, {32810, 32810},
        {32812, 32813}, {32817, 32818}, {32831, 32831}, {32838, 32838}, {32841, 32841},
        {32850, 32850}, {32855, 32856}, {32861, 32865}, {32871, 32872}, {32877, 32877},
        {33112, 33112}, {57601, 57604}, {57606, 57607}, {57609, 57609}, {57616, 57631},
        {57649, 57652}, {57664, 57665}, {57667, 57668}};
    for (const auto& [from, to] : ranges) {
        if (id >= from && id <= to)
            return true;
    }
    return false;
}

// F1 and the dialogs' "Справка" buttons, for the whole program.
class HelpKeys : public QObject {
  public:
    using QObject::QObject;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_F1 && watched->isWidgetType())
                return helpFor(static_cast<QWidget*>(watched));
        } else if (event->type() == QEvent::Show) {
            if (auto* dlg = qobject_cast<QDialog*>(watched))
                addHelpButton(dlg);
        }
        return false;
    }

  private:
    static bool helpFor(QWidget* w) {
        if (auto* menu = qobject_cast<QMenu*>(w)) {
            const QAction* a = menu->activeAction();
            const QString topic = a != nullptr ? helpTopicForCommand(a->data().toInt()) : QString();
            if (!topic.isEmpty())
                showHelp(menu, topic);
            return true;
        }
        const QString topic = helpTopicFor(w);
        if (topic.isEmpty())
            return false;
        showHelp(w, topic);
        return true;
    }

    // A dialog with a page of its own gets "Справка" in its button box.
    static void addHelpButton(QDialog* dlg) {
        if (dlg->property("zelmoraHelpButton").toBool() || qobject_cast<CHelpWnd*>(dlg) != nullptr)
            return;
        dlg->setProperty("zelmoraHelpButton", true);
        // Only the program's own dialogs: a message box or a file dialog over
        // a window has the window's page on F1, but no button of its own.
        const QString topic = ownTopic(dlg);
        if (topic.isEmpty())
            return;
        const auto boxes = dlg->findChildren<QDialogButtonBox*>();
        // The dialog's own box, not one of a page inside it.
        QDialogButtonBox* box = nullptr;
        for (QDialogButtonBox* b : boxes) {
            if (b->window() == dlg)
                box = b;
        }
        if (box == nullptr)
            return;
        QPushButton* help = box->button(QDialogButtonBox::Help);
        if (help == nullptr) {
            help = box->addButton(QDialogButtonBox::Help);
            help->setText(QStringLiteral("Справка"));
            help->setAutoDefault(false);
        }
        QObject::connect(box, &QDialogButtonBox::helpRequested, dlg,
                         [dlg, topic] { showHelp(dlg, topic); });
    }
};

}  // namespace

QString ownTopic(const QWidget* w) {
    const QString own = w->property("zelmoraHelp").toString();
    if (!own.isEmpty())
        return own;
    const auto& table = topicsByClass();
    for (const QMetaObject* m = w->metaObject(); m != nullptr; m = m->superClass()) {
        const auto it = table.constFind(QString::fromLatin1(m->className()));
        if (it != table.constEnd())
            return *it;
    }
    return {};
}

QString helpTopicFor(const QWidget* widget) {
    for (const QWidget* w = widget; w != nullptr; w = w->parentWidget()) {
        if (QString topic = ownTopic(w); !topic.isEmpty())
            return topic;
    }
    return {};
}

QString helpTopicForCommand(int id) {
    return isMenuPageCommand(id) ? QStringLiteral("Html/Menu.html") : QString();
}

QString helpStartTopic() {
    return QStringLiteral("Html/index.html");
}

CHelpWnd::CHelpWnd(QWidget* owner)
    : QWidget(owner, Qt::Window),
      library_(
          std::make_unique<HelpLibrary>(QString::fromStdString(paths::programFolder().string()))) {
    setWindowTitle(QStringLiteral("Справка Zelmora"));
    setAttribute(Qt::WA_DeleteOnClose);

    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(true);
    browser_->setOpenExternalLinks(true);
    browser_->setSearchPaths({library_->programFolder() + QStringLiteral("/Html")});

    auto* bar = new QToolBar(this);
    bar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    QAction* back = bar->addAction(style()->standardIcon(QStyle::SP_ArrowBack),
                                   QStringLiteral("Назад"), browser_, &QTextBrowser::backward);
    back->setShortcut(QKeySequence::Back);
    back->setEnabled(false);
    QAction* forward = bar->addAction(style()->standardIcon(QStyle::SP_ArrowForward),
                                      QStringLiteral("Вперёд"), browser_, &QTextBrowser::forward);
    forward->setShortcut(QKeySequence::Forward);
    forward->setEnabled(false);
    bar->addAction(style()->standardIcon(QStyle::SP_DirHomeIcon), QStringLiteral("Содержание"),
                   this, [this] { showTopic(helpStartTopic()); });
    connect(browser_, &QTextBrowser::backwardAvailable, back, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward, &QAction::setEnabled);
    connect(browser_, &QTextBrowser::sourceChanged, this, [this] { pageChanged(); });

    tabs_ = new QTabWidget(this);
    contents_ = new QTreeWidget(tabs_);
    contents_->setHeaderHidden(true);
    tabs_->addTab(contents_, QStringLiteral("Содержание"));
    connect(contents_, &QTreeWidget::itemActivated, this,
            [this](QTreeWidgetItem* item) { showTopic(item->data(0, kTopicRole).toString()); });
    connect(contents_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { showTopic(item->data(0, kTopicRole).toString()); });

    auto* indexTab = new QWidget(tabs_);
    indexLine_ = new QLineEdit(indexTab);
    indexLine_->setPlaceholderText(QStringLiteral("Начало слова"));
    indexList_ = new QListWidget(indexTab);
    auto* indexLayout = new QVBoxLayout(indexTab);
    indexLayout->addWidget(new QLabel(QStringLiteral("Введите &слово:"), indexTab));
    indexLayout->addWidget(indexLine_);
    indexLayout->addWidget(indexList_, 1);
    tabs_->addTab(indexTab, QStringLiteral("Указатель"));
    connect(indexLine_, &QLineEdit::textChanged, this, [this](const QString& t) { fillIndex(t); });
    connect(indexLine_, &QLineEdit::returnPressed, this, [this] {
        if (indexList_->count() > 0)
            showTopic(indexList_->item(0)->data(kTopicRole).toString());
    });
    connect(indexList_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { showTopic(item->data(kTopicRole).toString()); });
    connect(indexList_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { showTopic(item->data(kTopicRole).toString()); });

    auto* searchTab = new QWidget(tabs_);
    searchLine_ = new QLineEdit(searchTab);
    searchLine_->setPlaceholderText(QStringLiteral("Слова, которые есть на странице"));
    auto* find = new QPushButton(QStringLiteral("&Найти"), searchTab);
    found_ = new QLabel(searchTab);
    results_ = new QListWidget(searchTab);
    auto* searchRow = new QHBoxLayout;
    searchRow->addWidget(searchLine_, 1);
    searchRow->addWidget(find);
    auto* searchLayout = new QVBoxLayout(searchTab);
    searchLayout->addLayout(searchRow);
    searchLayout->addWidget(found_);
    searchLayout->addWidget(results_, 1);
    tabs_->addTab(searchTab, QStringLiteral("Поиск"));
    connect(find, &QPushButton::clicked, this, [this] { search(searchLine_->text()); });
    connect(searchLine_, &QLineEdit::returnPressed, this, [this] { search(searchLine_->text()); });
    connect(results_, &QListWidget::itemActivated, this,
            [this](QListWidgetItem* item) { openSearchResult(results_->row(item)); });
    connect(results_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { openSearchResult(results_->row(item)); });

    auto* split = new QSplitter(this);
    split->addWidget(tabs_);
    split->addWidget(browser_);
    split->setStretchFactor(1, 1);
    split->setSizes({260, 640});
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(bar);
    layout->addWidget(split, 1);
    resize(960, 680);

    fillContents();
    fillIndex(QString());
}

CHelpWnd::~CHelpWnd() = default;

void CHelpWnd::fillContents() {
    QList<QTreeWidgetItem*> parents;
    for (const HelpContentsEntry& e : library_->contents()) {
        while (parents.size() > e.level)
            parents.removeLast();
        auto* item = parents.isEmpty() ? new QTreeWidgetItem(contents_)
                                       : new QTreeWidgetItem(parents.last());
        item->setText(0, e.title);
        item->setData(0, kTopicRole, e.topic);
        parents.append(item);
    }
    contents_->expandToDepth(0);
}

void CHelpWnd::fillIndex(const QString& start) {
    indexList_->clear();
    const QString wanted = HelpLibrary::normalised(start.trimmed());
    for (const HelpIndexEntry& e : library_->index()) {
        if (!HelpLibrary::normalised(e.word).startsWith(wanted))
            continue;
        const HelpPage* p = library_->page(e.topic);
        QString text = e.word;
        if (p != nullptr && p->title != e.word)
            text += QStringLiteral(" — ") + p->title;
        auto* item = new QListWidgetItem(text, indexList_);
        item->setData(kTopicRole, e.topic);
    }
}

bool CHelpWnd::showTopic(const QString& topic) {
    const QString file = library_->fileOf(topic);
    if (!QFileInfo::exists(file)) {
        browser_->setHtml(
            QStringLiteral("<html><head><title>Раздел не найден</title></head><body>"
                           "<h1>Раздел не найден</h1><p>Страницы справки %1 нет в "
                           "папке программы. Переустановите программу или "
                           "откройте <a href=\"%2\">содержание</a>.</p></body>"
                           "</html>")
                .arg(topic.toHtmlEscaped(),
                     QUrl::fromLocalFile(library_->fileOf(helpStartTopic())).toString()));
        pageChanged();
        return false;
    }
    QUrl url = QUrl::fromLocalFile(file);
    if (const qsizetype hash = topic.indexOf(QLatin1Char('#')); hash >= 0)
        url.setFragment(topic.mid(hash + 1));
    browser_->setSource(url);
    return true;
}

QString CHelpWnd::currentTopic() const {
    return topicOfUrl(browser_->source(), library_->programFolder());
}

QString CHelpWnd::pageTitle() const {
    return browser_->documentTitle();
}

void CHelpWnd::pageChanged() {
    setWindowTitle(QStringLiteral("Справка Zelmora — ") + pageTitle());
    // The contents follow the page.
    const QString topic = currentTopic().section(QLatin1Char('#'), 0, 0);
    for (QTreeWidgetItemIterator it(contents_); *it != nullptr; ++it) {
        if ((*it)->data(0, kTopicRole).toString() == topic) {
            contents_->setCurrentItem(*it);
            break;
        }
    }
}

int CHelpWnd::search(const QString& query) {
    tabs_->setCurrentIndex(2);
    if (searchLine_->text() != query)
        searchLine_->setText(query);
    lastQuery_ = query;
    results_->clear();
    const QList<const HelpPage*> pages = library_->search(query);
    for (const HelpPage* p : pages) {
        auto* item = new QListWidgetItem(p->title, results_);
        item->setData(kTopicRole, p->topic);
    }
    found_->setText(pages.isEmpty() ? QStringLiteral("Ничего не найдено.")
                                    : QStringLiteral("Найдено разделов: %1").arg(pages.size()));
    return static_cast<int>(pages.size());
}

void CHelpWnd::openSearchResult(int row) {
    const QListWidgetItem* item = results_->item(row);
    if (item == nullptr || !showTopic(item->data(kTopicRole).toString()))
        return;
    // The first word of the query, marked where it first stands.
    const QString first = lastQuery_.simplified().section(QLatin1Char(' '), 0, 0);
    if (!first.isEmpty())
        browser_->find(first);
}

CHelpWnd* helpWindow() {
    return theWindow().data();
}

CHelpWnd* showHelp(QWidget* from, const QString& topic) {
    // Over the modal dialog when one is open: a window that it blocks
    // could not be read. Otherwise over the main window, so that closing a
    // dialog does not close its help.
    QWidget* owner = QApplication::activeModalWidget();
    if (owner == nullptr) {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (qobject_cast<QMainWindow*>(w) != nullptr && !w->isHidden())
                owner = w;
        }
    }
    if (owner == nullptr && from != nullptr)
        owner = from->window();
    QPointer<CHelpWnd>& window = theWindow();
    if (window != nullptr && owner != nullptr && window->parentWidget() != owner &&
        QApplication::activeModalWidget() == owner) {
        const QRect place = window->geometry();
        window->setParent(owner, Qt::Window);
        window->setGeometry(place);
    }
    if (window == nullptr)
        window = new CHelpWnd(owner);
    window->showTopic(topic);
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

void installHelpKeys(QObject* owner) {
    qApp->installEventFilter(new HelpKeys(owner));
}

}  // namespace zelmora::gui
