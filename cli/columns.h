#pragma once
// Text in the columns of a terminal table. printf pads by bytes, and a
// Cyrillic letter takes two of them ("—" three): these count code points,
// one column each, and pad with blanks to `width` columns; longer text is
// left whole.

#include <cstddef>
#include <string>
#include <string_view>

namespace zelmora::cli {

std::size_t textColumns(std::string_view utf8);
std::string padRight(std::string_view utf8, std::size_t width);  // left-aligned
std::string padLeft(std::string_view utf8, std::size_t width);   // right-aligned

}  // namespace zelmora::cli
