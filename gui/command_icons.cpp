#include "gui/command_icons.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

namespace zelmora::gui {

QIcon commandIcon(const char* name) {
    // Drawn once per name; the GUI thread is the only caller.
    static QHash<QString, QIcon> drawn;
    const QString key = QString::fromUtf8(name);
    if (auto it = drawn.constFind(key); it != drawn.constEnd())
        return *it;
    QIcon icon;
    const QString file = QStringLiteral(":/icons/%1.svg").arg(key);
    QSvgRenderer svg;
    if (QFile::exists(file) && svg.load(file)) {
        // The sizes of menus and bands at normal and double density; the
        // drawings are made on a 24-point grid and stay sharp at each.
        for (int size : {16, 22, 24, 32, 48, 64}) {
            QPixmap pixmap(size, size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            svg.render(&painter);
            painter.end();
            icon.addPixmap(pixmap);
        }
    }
    drawn.insert(key, icon);
    return icon;
}

}  // namespace zelmora::gui
