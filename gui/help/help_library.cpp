#include "gui/help/help_library.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTextDocument>
#include <algorithm>

namespace zelmora::gui {

namespace {

QString withoutAnchor(const QString& topic) {
    const qsizetype hash = topic.indexOf(QLatin1Char('#'));
    return hash < 0 ? topic : topic.left(hash);
}

QStringList words(const QString& query) {
    static const QRegularExpression separators(QStringLiteral("[^\\w\\-]+"),
                                               QRegularExpression::UseUnicodePropertiesOption);
    return HelpLibrary::normalised(query).split(separators, Qt::SkipEmptyParts);
}

}  // namespace

HelpLibrary::HelpLibrary(const QString& programFolder) : root_(programFolder) {
    const QDir dir(root_ + QStringLiteral("/Html"));
    for (const QString& name : dir.entryList({QStringLiteral("*.html")}, QDir::Files, QDir::Name))
        readPage(name);
    readContents();
    for (const HelpPage& p : pages_) {
        for (const QString& w : p.keywords)
            index_.append({w, p.topic});
        index_.append({p.title, p.topic});
    }
    QCollator collator(QLocale(QLocale::Russian));
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(index_.begin(), index_.end(),
                     [&](const HelpIndexEntry& a, const HelpIndexEntry& b) {
                         return collator.compare(a.word, b.word) < 0;
                     });
}

QString HelpLibrary::normalised(const QString& text) {
    QString s = text.toLower();
    s.replace(QChar(0x0451), QChar(0x0435));  // ё → е
    return s;
}

void HelpLibrary::readPage(const QString& name) {
    QFile f(root_ + QStringLiteral("/Html/") + name);
    if (!f.open(QIODevice::ReadOnly))
        return;
    const QString html = QString::fromUtf8(f.readAll());
    HelpPage page;
    page.topic = QStringLiteral("Html/") + name;
    QTextDocument doc;
    doc.setHtml(html);
    page.title = doc.metaInformation(QTextDocument::DocumentTitle).simplified();
    static const QRegularExpression keywords(
        QStringLiteral("<meta\\s+name=\"keywords\"\\s+content=\"([^\"]*)\""),
        QRegularExpression::CaseInsensitiveOption);
    if (const auto m = keywords.match(html); m.hasMatch()) {
        for (const QString& w : m.captured(1).split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
            if (!w.trimmed().isEmpty())
                page.keywords << w.trimmed();
        }
    }
    page.text = normalised(page.title + QLatin1Char('\n') + doc.toPlainText());
    pages_.append(page);
}

void HelpLibrary::readContents() {
    QFile f(root_ + QStringLiteral("/Html/contents.txt"));
    if (!f.open(QIODevice::ReadOnly))
        return;
    for (const QString& raw : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        const qsizetype bar = line.lastIndexOf(QLatin1Char('|'));
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')) || bar < 0)
            continue;
        qsizetype indent = 0;
        while (indent < raw.size() && raw[indent] == QLatin1Char(' '))
            ++indent;
        contents_.append({static_cast<int>(indent / 2), line.left(bar).trimmed(),
                          QStringLiteral("Html/") + line.mid(bar + 1).trimmed()});
    }
}

const HelpPage* HelpLibrary::page(const QString& topic) const {
    const QString t = withoutAnchor(topic);
    for (const HelpPage& p : pages_) {
        if (p.topic == t)
            return &p;
    }
    return nullptr;
}

QString HelpLibrary::fileOf(const QString& topic) const {
    return root_ + QLatin1Char('/') + withoutAnchor(topic);
}

QList<const HelpPage*> HelpLibrary::search(const QString& query) const {
    const QStringList wanted = words(query);
    QList<QPair<int, const HelpPage*>> found;
    if (wanted.isEmpty())
        return {};
    for (const HelpPage& p : pages_) {
        const QString title = normalised(p.title);
        int score = 0;
        bool all = true;
        for (const QString& w : wanted) {
            const int n = static_cast<int>(p.text.count(w));
            if (n == 0) {
                all = false;
                break;
            }
            score += n + (title.contains(w) ? 20 : 0);
        }
        if (all)
            found.append({score, &p});
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    QList<const HelpPage*> result;
    for (const auto& f : found)
        result << f.second;
    return result;
}

}  // namespace zelmora::gui
