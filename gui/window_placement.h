#pragma once
// Where the windows of the main window's work area open: every new window
// (a chromatogram, a recording, a report) at a size that fits the area, a
// step down and to the right of the windows already there, and whole in
// view, so that nothing opens half outside the area. "Каскадом" lays the
// windows out the same way at one working size, never shrinking them to
// their smallest.
//
// The program's own windows outside the work area (the settings sheets, the
// autosampler and alarm windows, the devices dialogs) open whole on the
// screen of the window they belong to: no larger than its free area, centred
// on their parent, and moved inside the screen where the parent stands
// partly outside it. A page taller than a small screen scrolls.

#include <QSize>

class QApplication;
class QMdiArea;
class QMdiSubWindow;
class QScrollArea;
class QWidget;

namespace zelmora::gui {

// Adds `window` to `area` (when it is not there yet), sized to `preferred`
// or less where the area is smaller, placed as above, shown and active.
void placeInWorkArea(QMdiArea* area, QMdiSubWindow* window, QSize preferred);

// The size a chromatogram or recording window opens with: most of the area.
QSize workingWindowSize(const QMdiArea* area);

// "Каскадом": the windows in their order, each of the working size, one
// step down and to the right of the one before, starting again at the top
// when the next would leave the area.
void cascadeWindows(QMdiArea* area);

// A window shown from a window of its own (the statistics or the natural-gas
// window) opens in the main window: the window it was asked from steps
// aside (is minimised) so that the new one is seen.
void stepAsideFor(QWidget* asker, const QMdiArea* area);

// Sizes and places a top-level window as said above: at most the free area
// of its parent's screen (the primary screen without a parent), centred on
// its parent, whole inside that area.
void fitOnScreen(QWidget* window);

// From now on every dialog of the program is fitted as it is first shown.
void keepDialogsOnScreen(QApplication& app);

// `page` inside a frameless scroll area, for a tab or window whose content
// may be taller or wider than the screen.
QScrollArea* scrollable(QWidget* page);

}  // namespace zelmora::gui
