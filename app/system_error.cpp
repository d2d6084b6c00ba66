#include "app/system_error.h"

#include <signal.h>

#include <cerrno>
#include <cstring>

#include "app/text.h"

namespace zelmora {

std::string systemErrorText(int err) {
    switch (err) {
        case 0:
            return "неизвестная ошибка";
        case ENOSPC:
            return "на диске нет места";
        case EDQUOT:
            return "исчерпана дисковая квота пользователя";
        case EFBIG:
            return "превышен предельный размер файла";
        case EACCES:
        case EPERM:
            return "нет прав доступа";
        case EROFS:
            return "диск доступен только для чтения";
        case ENOENT:
            return "файл или папка не существует";
        case ENOTDIR:
            return "часть пути не является папкой";
        case EISDIR:
            return "это папка, а не файл";
        case EEXIST:
            return "файл уже существует";
        case EIO:
            return "ошибка ввода-вывода (повреждён диск или потеряна связь с ним)";
        case EMFILE:
        case ENFILE:
            return "открыто слишком много файлов";
        case ENAMETOOLONG:
            return "слишком длинное имя файла";
        case ENOMEM:
            return "недостаточно памяти";
        case EBUSY:
        case ETXTBSY:
            return "файл занят другой программой";
        case EXDEV:
            return "файл нельзя перенести на другой диск";
        case ETIMEDOUT:
            return "истекло время ожидания";
        case ENXIO:
        case ENODEV:
            return "устройство не найдено или отключено";
        case ENOTTY:
            return "это не последовательный порт";
        default:
            return text::format("системная ошибка %d (%s)", err, std::strerror(err));
    }
}

void survivesFileSizeLimit() {
    ::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace zelmora
