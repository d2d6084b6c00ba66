#pragma once
// The method file ".mtd": a flat archive of signature 0x5C394583, a version
// and the parts of the method in a fixed order, followed (from version 5 on)
// by tagged blocks of instrument settings ended by the tag -1. Version 57 is
// written; every version from 0 to 57 is read, each field only from the
// version that introduced it.

#include <cstdint>
#include <string>
#include <string_view>

#include "app/result.h"
#include "method/method_records.h"

namespace zelmora {

inline constexpr std::uint32_t kMethodSignature = 0x5C394583;
inline constexpr std::int32_t kMethodVersion = 57;

// Tags of the blocks after the method's parts.
inline constexpr std::int32_t kMethodTagKalder = 1;
inline constexpr std::int32_t kMethodTagEhd = 10;
inline constexpr std::int32_t kMethodTagEnd = -1;
// The system suitability limits. A reader that does not know a tag reads the
// next four bytes as the next tag, so this block is written as words that are
// each no tag it knows: the marker byte 0x5A on top of three bytes of
// content, the first word holding the content's length. Such readers step
// over it word by word; ours decodes it.
inline constexpr std::int32_t kMethodTagSuitability = 41;
inline constexpr std::uint32_t kSuitabilityWordMarker = 0x5A000000;

// Reads a method file's bytes; the file's version, or a failure saying why the
// file was refused (a version that is not supported is named). `method` holds
// the values that fields the file's version lacks keep, and the settings
// blocks the file has none for. It is changed only when the whole file was
// read; on failure it is left as it was.
Result<int> readMethodFile(std::string_view bytes, Method& method);

// The bytes of `method` as a version-57 file.
std::string writeMethodFile(const Method& method);

}  // namespace zelmora
