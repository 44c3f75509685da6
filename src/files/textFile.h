#pragma once

// Whole text files as the program reads and writes them: only regular files,
// opened so that a FIFO or a device can never make the program wait, and
// never more than a set size.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

// What a file was at a moment: which file it was (its device and inode),
// its size and when it was last modified. A file whose stamp is no longer
// the one taken when it was read or written was changed since, or replaced.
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

// What a read or write came to: the system's reason, or for a damaged file
// the line and what is wrong there.
struct FileResult {
    bool ok = true;
    std::string reason;
    long long line = 0; // > 0: the file opened, but this line is damaged
    std::string note;   // done, but something the user should know
    FileStamp stamp;    // of the file as it was read or written
};

FileResult failure(std::string reason, long long line = 0);
FileResult systemFailure(); // from errno

// The folder of a path ("." for a bare name).
std::string directoryOf(const std::string& path);
// Flushes the folder's entries (a rename, a removal) to disk; false with
// errno when it could not, and then they may not survive a crash.
bool syncDirectory(const std::string& folder);
// Creates the folder and the missing ones above it (mode 0700); the folder
// itself must be a real folder of this user, not a link to somewhere else.
// False with errno.
bool makePrivateFolder(const std::string& folder);
// Whether the open file `fd` is still the one named `path`: another
// program may have taken it for a leftover and removed it.
bool stillNamed(int fd, const std::string& path);

// Why a file of this kind cannot be read or written as text ("" for a
// regular file): "Is a directory", "Is a FIFO, not a regular file", ...
std::string notRegularReason(unsigned mode);

// Reads the file `path` names as one version of it. Opens it (read-only,
// only a regular file; one larger than `maxBytes` is refused with "Is larger
// than `limitName`" before anything is read) and has `readOnce` read the
// open file, whose size it is told. A file that changed while it was read
// (by the time its last byte was read, its identity, size, modification or
// change time is not what it was before the first) may have been read as a
// mix of two versions: it is opened by name again and `readOnce` called
// again, to read it afresh; a second change and it is refused ("changed
// while it was read"). The result's stamp is of the version read.
FileResult readOneVersion(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                          const std::function<FileResult(int fd, std::size_t size)>& readOnce);

// Reads the file as readOneVersion does, a megabyte at a time, and hands
// each piece to `take`, the last (empty) one with `last`; stops early when
// `take` says false. `again` is called before the file is read afresh, so
// that what `take` was given so far can be dropped.
FileResult readTextFileInPieces(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                                const std::function<bool(std::string_view piece, bool last)>& take,
                                const std::function<void()>& again);
// Reads the whole file into `text`, as above.
FileResult readTextFile(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                        std::string& text);

// For tests: called before each step of a save that changes the disk, so a
// test can end the program there, or make the step fail as the system would:
// it returns 0, or an errno that the system call(s) the step names then fail
// with, without being made. The steps, in order: "safety copy" (keeping the
// whole copy), "create safety copy", "write safety copy", "sync safety copy",
// "rename safety copy", "sync safety folder", "write in place", "truncate",
// "sync in place", "put back", "drop safety copy"; "create temporary",
// "write temporary", "sync temporary", "rename", "sync folder".
extern int (*saveStep)(const char* step);
// Announces a step to saveStep: false, with its errno, when it is to fail.
bool saveStepGoesOn(const char* step);
// For tests: called on the reading thread before each piece of a file read
// is read (0 the first of each read, the file's stamp already taken), so
// that a test can change the file there.
extern void (*readStep)(std::size_t piece);

// Reads the whole of an open file, from its start, into `text` (appended).
bool readAll(int fd, std::string& text);
// Writes all of `text` at `offset`, or where the file stands when it is -1.
bool writeAll(int fd, const std::string& text, long long offset = -1);

// The text without a UTF-8 byte-order mark at its start, which editors write.
std::string_view withoutByteOrderMark(std::string_view text);

// A token from a file, fit to quote in a message and to print: control
// bytes, NUL among them, and bytes that are no part of a UTF-8 character
// are shown as \xNN; characters are kept whole.
std::string visibleToken(std::string_view token);
