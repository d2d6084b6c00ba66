#include "gui/window_placement.h"

#include <QApplication>
#include <QDialog>
#include <QEvent>
#include <QGuiApplication>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPointer>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <algorithm>

namespace zelmora::gui {
namespace {

// The step between windows: a title bar's height, so that every title stays
// readable.
constexpr int kStep = 28;

// Fits every dialog the first time it is shown (after Qt has placed it on
// its parent).
class DialogFitter : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show) {
            auto* dialog = qobject_cast<QDialog*>(watched);
            if (dialog != nullptr && dialog->isWindow() && !dialog->property(kFitted).toBool()) {
                dialog->setProperty(kFitted, true);
                fitOnScreen(dialog);
            }
        }
        return QObject::eventFilter(watched, event);
    }
    static constexpr const char* kFitted = "zelmoraFittedOnScreen";
};

// Asks for the whole of its page (and room for a vertical scroll bar, which
// a short screen adds), so that a window opens at its content's size where
// the screen allows it; Qt's own scroll area asks for a small fixed size.
class ContentSizedScrollArea : public QScrollArea {
  public:
    QSize sizeHint() const override {
        const int frame = 2 * frameWidth();
        const QSize page = widget() != nullptr ? widget()->sizeHint() : QSize(0, 0);
        return page + QSize(frame + verticalScrollBar()->sizeHint().width(), frame);
    }
};

QScreen* screenOf(const QWidget* window) {
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (parent != nullptr && parent->isVisible()) {
        if (QScreen* s = QGuiApplication::screenAt(parent->frameGeometry().center()))
            return s;
        if (parent->screen() != nullptr)
            return parent->screen();
    }
    if (window->screen() != nullptr)
        return window->screen();
    return QGuiApplication::primaryScreen();
}

}  // namespace

void fitOnScreen(QWidget* window) {
    if (window == nullptr || !window->isWindow())
        return;
    const QScreen* screen = screenOf(window);
    if (screen == nullptr)
        return;
    const QRect room = screen->availableGeometry();
    // The window manager's frame around the window.
    const QSize frame = window->frameGeometry().size() - window->geometry().size();
    const QSize most(std::max(100, room.width() - frame.width()),
                     std::max(100, room.height() - frame.height()));
    // A window nobody sized took Qt's size, which stops at two thirds of the
    // screen: it gets its whole content where the screen has room.
    QSize size = window->size();
    if (!window->testAttribute(Qt::WA_Resized))
        size = size.expandedTo(window->sizeHint());
    size = size.boundedTo(most);
    // A layout whose smallest size is larger than the screen would refuse
    // the size: the window is allowed to be smaller (its pages scroll).
    if (window->minimumWidth() > most.width() || window->minimumHeight() > most.height())
        window->setMinimumSize(window->minimumSize().boundedTo(most));
    if (size != window->size())
        window->resize(size);
    size = window->size();
    const QSize outer = size + frame;
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    const QPoint centre =
        parent != nullptr && parent->isVisible() ? parent->frameGeometry().center() : room.center();
    QPoint at(centre.x() - outer.width() / 2, centre.y() - outer.height() / 2);
    at.setX(
        std::clamp(at.x(), room.left(), std::max(room.left(), room.right() + 1 - outer.width())));
    at.setY(
        std::clamp(at.y(), room.top(), std::max(room.top(), room.bottom() + 1 - outer.height())));
    window->move(at);
}

void keepDialogsOnScreen(QApplication& app) {
    static QPointer<DialogFitter> fitter;
    if (fitter)
        return;
    fitter = new DialogFitter(&app);
    app.installEventFilter(fitter);
}

QScrollArea* scrollable(QWidget* page) {
    auto* area = new ContentSizedScrollArea;
    area->setFrameShape(QFrame::NoFrame);
    area->setWidgetResizable(true);
    area->setWidget(page);
    return area;
}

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
