#include "app/database_location.h"

#include "app/text.h"

namespace zelmora {

namespace {

bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

}  // namespace

bool looksLikeServerLocation(std::string_view location) {
    const std::string_view s = text::trim(location);
    // "scheme:" of two letters or more; "C:\Data" and "C:/Data" are drives.
    std::size_t i = 0;
    if (!s.empty() && isLetter(s[0])) {
        i = 1;
        while (i < s.size() && (isLetter(s[i]) || (s[i] >= '0' && s[i] <= '9') || s[i] == '+' ||
                                s[i] == '-' || s[i] == '.'))
            ++i;
        if (i >= 2 && i < s.size() && s[i] == ':')
            return true;
    }
    // "keyword=" at the start: libpq's key=value form.
    i = 0;
    while (i < s.size() && ((s[i] >= 'a' && s[i] <= 'z') || s[i] == '_'))
        ++i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t'))
        ++i;
    return i > 0 && i < s.size() && s[i] == '=';
}

}  // namespace zelmora
