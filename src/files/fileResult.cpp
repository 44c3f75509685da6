#include "files/fileResult.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

FileResult failure(std::string reason, long long line)
{
    return FileResult{false, std::move(reason), line, "", {}};
}

FileResult systemFailure()
{
    return failure(std::strerror(errno));
}

namespace {

// The length of the UTF-8 character that `text` starts with, or 0 when it
// starts with none (a stray byte, an overlong form, a surrogate, past
// U+10FFFF, or cut short).
std::size_t utf8Length(std::string_view text)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(0);
    std::size_t length = lead < 0x80 ? 1 : lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3
                         : lead >= 0xF0 && lead <= 0xF4 ? 4 : 0;
    if (length == 0 || text.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; i++)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    // The second byte's range where the lead alone does not decide.
    unsigned char second = length > 1 ? byte(1) : 0;
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second > 0x8F))
        return 0;
    return length;
}

} // namespace

std::string visibleToken(std::string_view token)
{
    std::string shown;
    for (std::size_t at = 0; at < token.size();) {
        unsigned char u = static_cast<unsigned char>(token[at]);
        std::size_t length = utf8Length(token.substr(at));
        if (length == 0 || u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            shown += escaped;
            at++;
        } else {
            shown.append(token, at, length);
            at += length;
        }
    }
    return shown;
}
