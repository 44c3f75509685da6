// The list of dropped files, as any drag source may send it: whatever the
// bytes, the first file is taken only as a local absolute ".cs" path, and
// only when there is a file at all.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

#include "window/fileDrop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string list(reinterpret_cast<const char*>(data), size);
    fileDrop::Choice choice = fileDrop::firstFile(list);
    if (choice.count < 0 || static_cast<size_t>(choice.count) > size)
        std::abort();
    if (choice.taken) {
        const std::string& path = choice.path;
        if (choice.count == 0 || path.size() < 4 || path[0] != '/' || path.find('\0') != std::string::npos ||
            strcasecmp(path.c_str() + path.size() - 3, ".cs") != 0 || path[path.size() - 4] == '/')
            std::abort();
    } else if (!choice.path.empty()) {
        std::abort();
    }
    return 0;
}
