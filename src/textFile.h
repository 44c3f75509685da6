#pragma once

// Whole text files as the program reads and writes them: only regular files,
// opened so that a FIFO or a device can never make the program wait, and
// never more than a set size.

#include <cstddef>
#include <string>
#include <string_view>

// What a read or write came to: the system's reason, or for a damaged file
// the line and what is wrong there.
struct FileResult {
    bool ok = true;
    std::string reason;
    long long line = 0; // > 0: the file opened, but this line is damaged
};

FileResult failure(std::string reason, long long line = 0);
FileResult systemFailure(); // from errno

// Why a file of this kind cannot be read or written as text ("" for a
// regular file): "Is a directory", "Is a FIFO, not a regular file", ...
std::string notRegularReason(unsigned mode);

// Reads the whole file into `text`. A file larger than `maxBytes` is refused
// with "Is larger than `limitName`" before anything is read.
FileResult readTextFile(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                        std::string& text);

// Replaces the file's contents and never what the file is: only a regular
// file (or a new one) is written, a symbolic link is written through, and
// the owner, group, mode, links and attributes stay. Where a rename keeps
// all of that, the new text goes to a temporary file beside the old one, is
// flushed to disk and renamed over it. Where it would not (several hard
// links, an owner the new file cannot be given, extended attributes, a folder
// the user cannot write in), the file is rewritten in place, and a failed
// write puts the old bytes back. On any failure the old file is left as it was.
FileResult writeTextFile(const std::string& fileName, const std::string& text);

// Reads the whole of an open file, from its start, into `text` (appended).
bool readAll(int fd, std::string& text);
// Writes all of `text` at `offset`, or where the file stands when it is -1.
bool writeAll(int fd, const std::string& text, long long offset = -1);

// The text without a UTF-8 byte-order mark at its start, which editors write.
std::string_view withoutByteOrderMark(std::string_view text);

// A token from a file, fit to quote in a message: control bytes, NUL among
// them, are shown as \xNN.
std::string visibleToken(std::string_view token);
