// zelmora: the desktop program. The arguments are chromatogram files to
// open at start; --help and --version answer without a display.

#include <QApplication>
#include <QStringList>
#include <QTimer>
#include <cstdio>
#include <cstring>

#include "app/program_settings.h"
#include "app/system_error.h"
#include "gui/main_frame.h"
#include "gui/termination_signals.h"
#include "gui/zelmora_app.h"

namespace {

constexpr const char* kUsage =
    "Использование: zelmora [ФАЙЛ.stg|ФАЙЛ.cdf|ФАЙЛ.csv|ОТЧЁТ.rtf ...]\n"
    "Zelmora — система обработки хроматографических данных.\n"
    "Открывает названные хроматограммы (файлы AIA/ANDI и CSV других систем\n"
    "импортируются) и отчёты; не открывшийся файл завершает программу с кодом 1.\n"
    "  --help       эта справка\n"
    "  --version    версия программы\n"
    "Переменная окружения ZELMORA_HOME переносит настройки и все папки программы\n"
    "в одну папку.\n";

}  // namespace

int main(int argc, char** argv) {
    // Before the window system is asked for anything: a terminal without a
    // display gets its answer too.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("zelmora %s\n", zelmora::versionText().c_str());
            return 0;
        }
    }
    // A file-size limit makes a save fail with its reason, not end the program.
    zelmora::survivesFileSizeLimit();
    QApplication qt(argc, argv);
    // The desktop entry names the program to the window system, which then
    // groups its windows under the entry's name and picture.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.zelmora.Zelmora"));
    zelmora::gui::CZelmoraApp app(qt);
    // Log-out, shutdown or `kill` close the program as "Выход" does, so that
    // the work log gets its stop line and the options are saved. Watched
    // before the start writes the work log's start line: a signal during the
    // start waits for it to finish instead of killing the program half way.
    zelmora::gui::TerminationSignals terminations;
    bool started = false;
    bool stopAsked = false;
    QObject::connect(&terminations, &zelmora::gui::TerminationSignals::terminationRequested,
                     &app.mainFrame(), [&app, &started, &stopAsked] {
                         if (started)
                             app.mainFrame().closeUnattended();
                         else
                             stopAsked = true;
                     });
    // The database first: without it the program does not start.
    if (!app.start(true))
        return 1;
    if (!app.openCommandLineFiles(qt.arguments().mid(1)))
        return 1;
    started = true;
    if (stopAsked)
        QTimer::singleShot(0, &app.mainFrame(), [&app] { app.mainFrame().closeUnattended(); });
    return qt.exec();
}
