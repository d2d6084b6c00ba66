#include "gui/window_placement.h"

#include <QMdiArea>
#include <QMdiSubWindow>
#include <algorithm>

namespace zelmora::gui {
namespace {

// The step between windows: a title bar's height, so that every title stays
// readable.
constexpr int kStep = 28;

}  // namespace

QSize workingWindowSize(const QMdiArea* area) {
    const QSize room = area->viewport()->size();
    return {std::max(room.width() * 85 / 100, std::min(room.width(), 420)),
            std::max(room.height() * 85 / 100, std::min(room.height(), 300))};
}

void placeInWorkArea(QMdiArea* area, QMdiSubWindow* window, QSize preferred) {
    const QList<QMdiSubWindow*> before = area->subWindowList();
    if (!before.contains(window))
        area->addSubWindow(window);
    const QSize room = area->viewport()->size();
    if (room.width() > 200 && room.height() > 150) {
        const QSize size(std::min(preferred.width(), room.width()),
                         std::min(preferred.height(), room.height()));
        window->resize(size);
        // One step further for each window open, back to the corner when
        // the next step would leave the area.
        const int others = static_cast<int>(before.size() - (before.contains(window) ? 1 : 0));
        const int freeX = room.width() - size.width();
        const int freeY = room.height() - size.height();
        const int steps = std::max(1, std::min(freeX, freeY) / kStep + 1);
        const int at = (others % steps) * kStep;
        window->move(std::clamp(at, 0, std::max(0, freeX)), std::clamp(at, 0, std::max(0, freeY)));
    }
    window->show();
    area->setActiveSubWindow(window);
}

void cascadeWindows(QMdiArea* area) {
    const QSize room = area->viewport()->size();
    const QSize size(std::max(room.width() * 3 / 4, std::min(room.width(), 420)),
                     std::max(room.height() * 3 / 4, std::min(room.height(), 300)));
    const int freeX = std::max(0, room.width() - size.width());
    const int freeY = std::max(0, room.height() - size.height());
    const int steps = std::max(1, std::min(freeX, freeY) / kStep + 1);
    // The active window comes last, on top of the others, whose titles
    // stay readable above it.
    QList<QMdiSubWindow*> windows = area->subWindowList(QMdiArea::CreationOrder);
    if (QMdiSubWindow* active = area->activeSubWindow(); windows.removeOne(active))
        windows.append(active);
    int i = 0;
    for (QMdiSubWindow* w : windows) {
        if (w->isMinimized() || w->isMaximized())
            w->showNormal();
        w->resize(size);
        const int at = (i % steps) * kStep;
        w->move(std::min(at, freeX), std::min(at, freeY));
        w->raise();
        ++i;
    }
}

void stepAsideFor(QWidget* asker, const QMdiArea* area) {
    if (asker == nullptr || area == nullptr)
        return;
    QWidget* own = asker->window();
    if (own == area->window() || !own->isVisible())
        return;
    own->showMinimized();
    area->window()->raise();
    area->window()->activateWindow();
}

}  // namespace zelmora::gui
