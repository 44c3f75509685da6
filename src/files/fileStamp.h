#pragma once

// What a file was at a moment: which file it was (its device and inode),
// its size and when it was last modified. A file whose stamp is no longer
// the one taken when it was read or written was changed since, or replaced.

#include <string>

struct stat;

struct FileStamp {
    bool known = false; // false: there was no file
    unsigned long long device = 0, inode = 0;
    long long size = 0, seconds = 0, nanoseconds = 0;
    // When anything about it last changed (its status change time), which
    // no program can set back as it can the modification time. Not compared
    // by ==: a new mode or link leaves the contents as they were.
    long long changeSeconds = 0, changeNanoseconds = 0;
};
bool operator==(const FileStamp& a, const FileStamp& b);
inline bool operator!=(const FileStamp& a, const FileStamp& b) { return !(a == b); }
// Nothing at all happened to the file between the two stamps: they are ==
// and its status did not change either.
bool untouchedBetween(const FileStamp& before, const FileStamp& after);
// The stamp of the open file `fd`, or of the file `path` names now
// (following links), unknown when there is none.
FileStamp stampOf(int fd);
FileStamp stampOf(const std::string& path);
// The stamp of a file in the state fstat or stat gave.
FileStamp stampFrom(const struct stat& st);
