#pragma once
// The help window: the program's user manual inside the program. On the
// left the contents tree, the index and the full-text search; on the right
// the page, whose links lead to other pages; "Назад", "Вперёд" and
// "Содержание" above. There is one help window in the program: F1 in any
// window, the "?" button of a toolbar band, a dialog's "Справка" button and
// the "&Справка" menu open their page in it (showHelp).
//
// F1 asks the window under the keyboard focus for its page (helpTopicFor:
// the widget's "zelmoraHelp" property, else its class in the table of
// gui/help/help_topics.cpp, else its parent's), a menu item for "Html/Menu.html"
// when it is one of the documented commands. Dialogs with a page get a
// "Справка" button in their button box.

#include <QPointer>
#include <QString>
#include <QWidget>
#include <memory>

class QLabel;
class QLineEdit;
class QListWidget;
class QTabWidget;
class QTextBrowser;
class QTreeWidget;

namespace zelmora::gui {

class HelpLibrary;

class CHelpWnd : public QWidget {
    Q_OBJECT
  public:
    // A window of its own over `owner` (the dialog or main window it helps).
    explicit CHelpWnd(QWidget* owner);
    ~CHelpWnd() override;

    // Shows `topic` ("Html/Method.html[#anchor]"); a page that is missing
    // says so in the window. False when the page is missing.
    bool showTopic(const QString& topic);
    // The topic shown now, and the page's title as the window shows it.
    QString currentTopic() const;
    QString pageTitle() const;

    // The search tab: finds the pages with every word and lists them; the
    // number of pages found.
    int search(const QString& query);
    // Opens the `row`th page the last search found, the word marked.
    void openSearchResult(int row);

    const HelpLibrary& library() const { return *library_; }
    QTextBrowser* browser() const { return browser_; }
    QTreeWidget* contentsTree() const { return contents_; }
    QListWidget* indexList() const { return indexList_; }
    QListWidget* searchResults() const { return results_; }
    QTabWidget* tabs() const { return tabs_; }

  private:
    void fillContents();
    void fillIndex(const QString& start);
    void pageChanged();

    std::unique_ptr<HelpLibrary> library_;
    QTabWidget* tabs_ = nullptr;
    QTreeWidget* contents_ = nullptr;
    QLineEdit* indexLine_ = nullptr;
    QListWidget* indexList_ = nullptr;
    QLineEdit* searchLine_ = nullptr;
    QListWidget* results_ = nullptr;
    QLabel* found_ = nullptr;
    QTextBrowser* browser_ = nullptr;
    QString lastQuery_;
};

// The page of `widget`: its own, else its parents'; empty when none has one.
QString helpTopicFor(const QWidget* widget);
// The page of `widget` itself (its "zelmoraHelp" property or its class).
QString ownTopic(const QWidget* widget);
// The page of a menu command, "Html/Menu.html" for the documented ones,
// empty for the others.
QString helpTopicForCommand(int id);
// The start page of the manual.
QString helpStartTopic();

// Opens `topic` in the program's help window, made on first use over the
// window of `from` (over the modal dialog when one is open, so that the
// help can be read while it is). Returns the window.
CHelpWnd* showHelp(QWidget* from, const QString& topic);
// The help window while it is open, or null.
CHelpWnd* helpWindow();

// F1 everywhere and the "Справка" buttons of the dialogs: an event filter
// on the application while `owner` lives.
void installHelpKeys(QObject* owner);

}  // namespace zelmora::gui
