// zelmora-help-pictures FOLDER: the pictures of the help pages, one PNG per
// window of the desktop program, made by drawing the windows off screen with
// the demo data. Run it through scripts/help_pictures.sh, which gives it a
// folder of its own as ZELMORA_HOME and the offscreen platform.

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <cstdlib>

#include "gui/help/window_catalogue.h"
#include "gui/message_box.h"

int main(int argc, char** argv) {
    if (argc != 2 || std::getenv("ZELMORA_HOME") == nullptr) {
        std::fprintf(stderr,
                     "usage: ZELMORA_HOME=DIR zelmora-help-pictures FOLDER\n"
                     "Draws every window of the program into FOLDER/<name>.png.\n");
        return 2;
    }
    QApplication qt(argc, argv);
    // Nobody answers questions here: a window that asks on closing keeps
    // nothing.
    zelmora::gui::ScopedMessagePresenter quiet(
        [](const zelmora::gui::MessageRequest&) { return QMessageBox::No; });
    QStringList failed;
    QStringList written;
    {
        zelmora::gui::CatalogueContext context(qt);
        written = zelmora::gui::makeHelpPictures(context, QString::fromLocal8Bit(argv[1]), failed);
    }
    for (const QString& f : written)
        std::fprintf(stderr, "%s\n", qPrintable(f));
    for (const QString& f : failed)
        std::fprintf(stderr, "zelmora-help-pictures: window %s could not be made\n", qPrintable(f));
    return failed.isEmpty() ? 0 : 1;
}
