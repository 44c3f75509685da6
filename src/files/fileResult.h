#pragma once

// What a read or write came to, as every layer hears of it: the system's
// reason, or for a damaged file the line and what is wrong there.

#include <string>
#include <string_view>

#include "files/fileStamp.h"

struct FileResult {
    bool ok = true;
    std::string reason;
    long long line = 0; // > 0: the file opened, but this line is damaged
    std::string note;   // done, but something the user should know
    FileStamp stamp;    // of the file as it was read or written
};

FileResult failure(std::string reason, long long line = 0);
FileResult systemFailure(); // from errno

// A token from a file, fit to quote in a message and to print: control
// bytes, NUL among them, and bytes that are no part of a UTF-8 character
// are shown as \xNN; characters are kept whole.
std::string visibleToken(std::string_view token);
