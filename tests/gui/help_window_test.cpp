// The help of the desktop program as an operator meets it: F1 in every
// window and dialog opens that window's page, the "?" of the bands, the
// "&Справка" menu and a dialog's "Справка" button do too, the pages hold
// together (every link and picture resolves, every page is in the
// contents), the index and the search find pages, back and forward walk
// the pages read, and the pictures script draws every picture the pages show.

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QtTest>
#include <filesystem>

#include "app/paths.h"
#include "database/analyses_database.h"
#include "document/zelmora_doc.h"
#include "gui/command_ids.h"
#include "gui/database/analysis_search_dlg.h"
#include "gui/document/child_frame.h"
#include "gui/help/help_library.h"
#include "gui/help/help_wnd.h"
#include "gui/help/window_catalogue.h"
#include "gui/main_frame.h"
#include "gui/message_box.h"
#include "gui/zelmora_app.h"
#include "instruments/device_manager.h"

using namespace zelmora::gui;

namespace {

QString helpRoot() {
    return QString::fromStdString(zelmora::paths::programFolder().string());
}

// Every href and src of a page.
QStringList references(const QString& html, const char* attribute) {
    QStringList found;
    const QRegularExpression re(QStringLiteral("%1=\"([^\"]+)\"").arg(QLatin1String(attribute)));
    for (auto it = re.globalMatch(html); it.hasNext();)
        found << it.next().captured(1);
    return found;
}

QString readAll(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The pictures the pages show, "pictures/X.png" as the pages name them.
QSet<QString> picturesShown() {
    QSet<QString> shown;
    const QDir dir(helpRoot() + QStringLiteral("/Html"));
    for (const QString& name : dir.entryList({QStringLiteral("*.html")})) {
        for (const QString& src : references(readAll(dir.filePath(name)), "src"))
            shown << src;
    }
    return shown;
}

}  // namespace

class HelpWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Each case starts with no help window (it deletes itself on closing).
    void init() {
        if (CHelpWnd* h = helpWindow())
            h->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(helpWindow() == nullptr);
    }

    // A new operator's first minute: the empty program says where to begin,
    // the empty "Приборы" menu offers the device list, and the example opens
    // the demo chromatogram with its peaks named; a second look reuses it.
    void firstStartSaysWhereToBegin() {
        auto& qt = static_cast<QApplication&>(*QCoreApplication::instance());
        CZelmoraApp app(qt);
        QVERIFY(app.start(false));
        app.devices().removeAll();
        CMainFrame& frame = app.mainFrame();
        frame.setDeviceManager(&app.devices());
        QVERIFY(frame.welcome()->isVisible());
        QVERIFY(frame.welcome()->text().contains(QStringLiteral("Подключить прибор")));

        QMenu* devices = nullptr;
        for (QAction* a : frame.menuBar()->actions()) {
            if (a->menu() != nullptr && a->text() == QStringLiteral("&Приборы"))
                devices = a->menu();
        }
        QVERIFY(devices != nullptr);
        QAction* connect = devices->findChild<QAction*>(QStringLiteral("connectFirstDevice"));
        QVERIFY(connect != nullptr && connect->isEnabled());
        QVERIFY(devices->actions().contains(connect));
        QString opened;
        QTimer::singleShot(0, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                opened = modal->windowTitle();
                static_cast<QDialog*>(modal)->reject();
            }
        });
        connect->trigger();
        QCOMPARE(opened, QStringLiteral("Подключение приборов"));

        CChildFrame* example = frame.openExample();
        QVERIFY(example != nullptr);
        int named = 0;
        for (const auto& p : example->document().peaks.peaks)
            named += !p.componentName.empty();
        QCOMPARE(named, 5);
        QVERIFY(!frame.welcome()->isVisible());
        const auto file = example->document().pathName();
        example->close();
        QApplication::processEvents();
        QTRY_VERIFY(frame.welcome()->isVisible());
        // The file is there now: the second look opens it as it is.
        const auto written = std::filesystem::last_write_time(file);
        CChildFrame* again = frame.openExample();
        QVERIFY(again != nullptr);
        QCOMPARE(std::filesystem::last_write_time(file), written);
        again->close();
    }

    // The pages hold together: links and pictures resolve (anchors too),
    // every page has a title and stands in the contents, and the topics the
    // program names exist.
    void pagesHoldTogether() {
        const HelpLibrary library(helpRoot());
        QVERIFY(library.pages().size() >= 40);
        QSet<QString> inContents;
        for (const HelpContentsEntry& e : library.contents()) {
            QVERIFY2(library.page(e.topic) != nullptr, qPrintable(e.topic));
            inContents << e.topic;
        }
        const QDir dir(helpRoot() + QStringLiteral("/Html"));
        for (const HelpPage& p : library.pages()) {
            QVERIFY2(!p.title.isEmpty(), qPrintable(p.topic));
            QVERIFY2(inContents.contains(p.topic), qPrintable(p.topic + " is not in the contents"));
            const QString html = readAll(library.fileOf(p.topic));
            for (const QString& href : references(html, "href") + references(html, "src")) {
                if (href.startsWith(QLatin1String("http")))
                    continue;
                const QString file = href.section(QLatin1Char('#'), 0, 0);
                const QString anchor = href.section(QLatin1Char('#'), 1);
                const QString target =
                    file.isEmpty() ? library.fileOf(p.topic) : dir.filePath(file);
                QVERIFY2(QFile::exists(target), qPrintable(p.topic + ": " + href));
                if (!anchor.isEmpty())
                    QVERIFY2(readAll(target).contains(QStringLiteral("id=\"%1\"").arg(anchor)),
                             qPrintable(p.topic + ": " + href));
            }
        }
        for (const char* topic :
             {"Html/Method.html", "Html/Otchet.html", "Html/Prgwindow.html", "Html/Menu.html",
              "Html/License.html", "Html/Opencrm.html", "Html/index.html"})
            QVERIFY2(library.page(QString::fromLatin1(topic)) != nullptr, topic);
    }

    // Every window and dialog of the catalogue: F1 opens its page, whose
    // title names the window, and a dialog's "Справка" button does the same.
    void f1InEveryWindowOpensItsPage() {
        auto& qt = static_cast<QApplication&>(*QCoreApplication::instance());
        ScopedMessagePresenter quiet([](const MessageRequest&) { return QMessageBox::No; });
        CatalogueContext context(qt);
        const HelpLibrary library(helpRoot());
        int dialogsWithButton = 0;
        for (const CatalogueWindow& w : windowCatalogue()) {
            const QString name = QString::fromUtf8(w.name);
            std::unique_ptr<QWidget> keep;
            QWidget* shown = w.make(context, keep);
            QVERIFY2(shown != nullptr, qPrintable(name));
            QApplication::processEvents();
            const QString caption = QString::fromUtf8(w.caption);
            if (w.captionInTitle)
                QVERIFY2(shown->windowTitle().contains(caption, Qt::CaseInsensitive),
                         qPrintable(name + ": " + shown->windowTitle()));
            QVERIFY2(library.page(QString::fromUtf8(w.topic)) != nullptr, qPrintable(name));

            if (CHelpWnd* h = helpWindow())
                h->showTopic(helpStartTopic());
            QWidget* target = shown->focusWidget() != nullptr ? shown->focusWidget() : shown;
            QTest::keyClick(target, Qt::Key_F1);
            CHelpWnd* help = helpWindow();
            QVERIFY2(help != nullptr, qPrintable(name));
            QCOMPARE(help->currentTopic(), QString::fromUtf8(w.topic));
            QVERIFY2(help->pageTitle().contains(caption, Qt::CaseInsensitive),
                     qPrintable(name + ": " + help->pageTitle()));
            QVERIFY(help->windowTitle().contains(help->pageTitle()));

            if (auto* box = shown->findChild<QDialogButtonBox*>();
                box != nullptr && box->window() == shown && box->button(QDialogButtonBox::Help)) {
                help->showTopic(helpStartTopic());
                box->button(QDialogButtonBox::Help)->click();
                QCOMPARE(helpWindow()->currentTopic(), QString::fromUtf8(w.topic));
                ++dialogsWithButton;
            }
            if (keep != nullptr)
                keep->hide();
            for (QMdiSubWindow* sub : context.frame().mdiArea()->subWindowList())
                sub->close();
        }
        // The dialogs with a row of buttons got their "Справка".
        QVERIFY(dialogsWithButton >= 10);
    }

    // The "?" of a band gives the page of the active window; "&Содержание"
    // the start page; "Лицензионное соглашение" the licence; F1 on a menu
    // item of the documented commands the page of the menus.
    void menuAndBandsOpenTheirPages() {
        auto& qt = static_cast<QApplication&>(*QCoreApplication::instance());
        CatalogueContext context(qt);
        CMainFrame& frame = context.frame();
        QAction* question = frame.action(command::kWindowHelp);
        QVERIFY(question != nullptr);
        QVERIFY(frame.band(band::kNoDocument)->actions().contains(question));
        QVERIFY(frame.band(band::kChromatogram)->actions().contains(question));
        QVERIFY(frame.isCommandEnabled(command::kWindowHelp));

        QVERIFY(frame.runCommand(command::kWindowHelp));
        QCOMPARE(helpWindow()->currentTopic(), QStringLiteral("Html/Prgwindow.html"));
        QVERIFY(frame.openDocument(context.demoChromatogram().toStdString()) != nullptr);
        QVERIFY(frame.runCommand(command::kWindowHelp));
        QCOMPARE(helpWindow()->currentTopic(), QStringLiteral("Html/Chromatogram.html"));
        QVERIFY(frame.runCommand(command::kHelpContents));
        QCOMPARE(helpWindow()->currentTopic(), QStringLiteral("Html/index.html"));
        QVERIFY(frame.runCommand(command::kLicense));
        QCOMPARE(helpWindow()->currentTopic(), QStringLiteral("Html/License.html"));
        QVERIFY(helpWindow()->pageTitle().contains(QStringLiteral("Лицензионное соглашение")));

        // F1 with "&Открыть..." of the file menu under the mouse.
        helpWindow()->close();
        QMenu* file = frame.fileMenu();
        file->popup(frame.mapToGlobal(QPoint(10, 10)));
        QTRY_VERIFY(file->isVisible());
        file->setActiveAction(frame.action(command::kFileOpen));
        QTest::keyClick(file, Qt::Key_F1);
        QVERIFY(helpWindow() != nullptr);
        QCOMPARE(helpWindow()->currentTopic(), QStringLiteral("Html/Menu.html"));
        file->hide();
    }

    // Help asked from a modal dialog can be read while the dialog is open:
    // the help window stands over the dialog, not behind it.
    void helpFromAModalDialogIsReachable() {
        auto& qt = static_cast<QApplication&>(*QCoreApplication::instance());
        CatalogueContext context(qt);
        bool checked = false;
        QTimer::singleShot(0, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            QVERIFY(modal != nullptr);
            QTest::keyClick(modal, Qt::Key_F1);
            CHelpWnd* help = helpWindow();
            QVERIFY(help != nullptr);
            QCOMPARE(help->parentWidget(), modal);
            QCOMPARE(help->currentTopic(), QStringLiteral("Html/Analysissearch.html"));
            checked = true;
            static_cast<QDialog*>(modal)->reject();
        });
        CAnalysisSearchDlg dlg(context.app().database()->connection(), {}, &context.frame());
        dlg.exec();
        QVERIFY(checked);
    }

    // The help window itself: contents, index, search, links, back and forward.
    void helpWindowFindsAndWalksPages() {
        QWidget owner;
        CHelpWnd* help = showHelp(&owner, helpStartTopic());
        QVERIFY(help->contentsTree()->topLevelItemCount() > 3);
        QCOMPARE(help->pageTitle(), help->library().page(helpStartTopic())->title);

        // A missing page says so instead of showing nothing.
        QVERIFY(!help->showTopic(QStringLiteral("Html/Нет такой.html")));
        QVERIFY(help->browser()->toPlainText().contains(QStringLiteral("Раздел не найден")));

        // Search: case and "ё" do not matter; every word must be on the page.
        QVERIFY(help->search(QStringLiteral("Калибровка")) > 0);
        bool calibration = false;
        for (int i = 0; i < help->searchResults()->count(); ++i)
            calibration |= help->searchResults()->item(i)->data(Qt::UserRole).toString() ==
                           QStringLiteral("Html/Calibration.html");
        QVERIFY(calibration);
        QCOMPARE(help->search(QStringLiteral("калибровка зеленоглазый")), 0);
        QVERIFY(help->search(QStringLiteral("отчет")) == help->search(QStringLiteral("отчёт")));
        QVERIFY(help->search(QStringLiteral("отчёт")) > 0);
        help->openSearchResult(0);
        QVERIFY(help->browser()->textCursor().hasSelection());

        // Index: the words of the pages, looked up by their start.
        auto* line = help->findChild<QLineEdit*>();
        QVERIFY(line != nullptr);
        bool passport = false;
        for (const HelpIndexEntry& e : help->library().index())
            passport |= e.word.startsWith(QStringLiteral("Паспорт"));
        QVERIFY(passport);

        // Links and the way back.
        QVERIFY(help->showTopic(QStringLiteral("Html/Prgwindow.html")));
        // A link of the page, as the browser resolves it when it is clicked.
        help->browser()->setSource(
            help->browser()->source().resolved(QUrl(QStringLiteral("Chromatogram.html"))));
        QCOMPARE(help->currentTopic(), QStringLiteral("Html/Chromatogram.html"));
        help->browser()->backward();
        QCOMPARE(help->currentTopic(), QStringLiteral("Html/Prgwindow.html"));
        help->browser()->forward();
        QCOMPARE(help->currentTopic(), QStringLiteral("Html/Chromatogram.html"));
        help->close();
    }

    // The pictures script's program draws every picture the pages show.
    void picturesAreMadeForEveryPage() {
        auto& qt = static_cast<QApplication&>(*QCoreApplication::instance());
        ScopedMessagePresenter quiet([](const MessageRequest&) { return QMessageBox::No; });
        QTemporaryDir out;
        QStringList failed;
        QStringList written;
        {
            CatalogueContext context(qt);
            written = makeHelpPictures(context, out.path(), failed);
        }
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(", ")));
        for (const QString& file : written) {
            const QImage image(file);
            QVERIFY2(image.width() > 100 && image.height() > 60, qPrintable(file));
        }
        const QSet<QString> shown = picturesShown();
        QVERIFY(!shown.isEmpty());
        for (const QString& src : shown) {
            QVERIFY2(src.startsWith(QStringLiteral("pictures/")), qPrintable(src));
            QVERIFY2(QFile::exists(out.filePath(src.mid(9))), qPrintable(src + " is not drawn"));
        }
    }
};

QTEST_MAIN(HelpWindowTest)
#include "help_window_test.moc"
