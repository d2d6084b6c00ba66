#include "gui/program_look.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <memory>

#include "app/work_log.h"
#include "gui/command_icons.h"

namespace zelmora::gui {

bool installRussianTranslations(QApplication& qt) {
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QLocale(QLocale::Russian, QLocale::Russia), QStringLiteral("qtbase"),
                          QStringLiteral("_"), folder)) {
        CWorkLog::instance().write("? Переводы Qt на русский язык не найдены в " +
                                   folder.toStdString() +
                                   " (пакет qt6-translations-l10n): диалоги выбора файлов и "
                                   "стандартные кнопки будут на английском");
        return false;
    }
    // Lives as long as the application, which owns it.
    translator->setParent(&qt);
    qt.installTranslator(translator.release());
    return true;
}

QIcon programIcon() {
    // The drawing the desktop entry and the file types' icons come from
    // (packaging/icons/org.zelmora.Zelmora.svg), so that the menu entry, the
    // task bar and the windows show one picture.
    return commandIcon("zelmora");
}

}  // namespace zelmora::gui
