#pragma once
// What makes the desktop program look like itself and speak Russian also in
// the parts Qt draws: Qt's own Russian translations (the file dialogs, the
// standard buttons, the context menus of text boxes), and the program's icon
// on the main window and on every window of its work area.

#include <QIcon>

class QApplication;

namespace zelmora::gui {

// Loads Qt's Russian translations (Debian's qt6-translations-l10n) into `qt`.
// False when they are not installed: Qt's texts then stay English and the
// work log says so.
bool installRussianTranslations(QApplication& qt);

// The program's icon: a chromatogram's peaks on the laboratory's blue, the
// same drawing as the desktop entry's.
QIcon programIcon();

}  // namespace zelmora::gui
