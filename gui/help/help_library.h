#pragma once
// The program's user manual as the help window reads it: the pages of the
// "Html" folder beside the program (each an HTML file with a <title> and
// its index words in <meta name="keywords" content="слово; слово">), the
// contents tree of "Html/contents.txt" (one line per entry, two spaces of
// indent per level, "Заголовок | Файл.html"), the index built from the
// pages' words and titles, and a full-text search over the pages' text.
//
// A topic is the page's path below the program folder, "Html/Method.html",
// optionally with an anchor ("Html/Method.html#peaks").

#include <QList>
#include <QString>
#include <QStringList>

namespace zelmora::gui {

struct HelpPage {
    QString topic;  // "Html/Method.html"
    QString title;
    QStringList keywords;
    QString text;  // the visible text, lower case, "ё" as "е"
};

struct HelpContentsEntry {
    int level = 0;
    QString title;
    QString topic;
};

struct HelpIndexEntry {
    QString word;
    QString topic;
};

class HelpLibrary {
  public:
    // The pages below `programFolder` + "/Html"; read at once.
    explicit HelpLibrary(const QString& programFolder);

    const QString& programFolder() const { return root_; }
    const QList<HelpPage>& pages() const { return pages_; }
    const QList<HelpContentsEntry>& contents() const { return contents_; }
    // Index words with their pages, sorted by word as a reader looks them up.
    const QList<HelpIndexEntry>& index() const { return index_; }
    // The page of `topic` (anchor ignored), or null.
    const HelpPage* page(const QString& topic) const;
    // The absolute file of `topic` (anchor dropped).
    QString fileOf(const QString& topic) const;

    // The pages that hold every word of `query` (case and "ё" ignored), the
    // page with most occurrences first; a word of the title counts more.
    QList<const HelpPage*> search(const QString& query) const;

    // Lower case with "ё" as "е": how the search compares words.
    static QString normalised(const QString& text);

  private:
    void readPage(const QString& file);
    void readContents();

    QString root_;
    QList<HelpPage> pages_;
    QList<HelpContentsEntry> contents_;
    QList<HelpIndexEntry> index_;
};

}  // namespace zelmora::gui
