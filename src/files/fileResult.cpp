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

std::string visibleToken(std::string_view token)
{
    std::string shown;
    for (char c : token) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", u);
            shown += escaped;
        } else {
            shown += c;
        }
    }
    return shown;
}
