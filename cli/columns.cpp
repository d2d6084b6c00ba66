#include "cli/columns.h"

#include "app/text.h"

namespace zelmora::cli {

std::size_t textColumns(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t pos = 0; pos < utf8.size(); ++n)
        text::decodeUtf8(utf8, pos);
    return n;
}

std::string padRight(std::string_view utf8, std::size_t width) {
    const std::size_t n = textColumns(utf8);
    return std::string(utf8) + std::string(n < width ? width - n : 0, ' ');
}

std::string padLeft(std::string_view utf8, std::size_t width) {
    const std::size_t n = textColumns(utf8);
    return std::string(n < width ? width - n : 0, ' ') + std::string(utf8);
}

}  // namespace zelmora::cli
