#pragma once

// Whole text files as the program reads and writes them: only regular files,
// opened so that a FIFO or a device can never make the program wait, and
// never more than a set size.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "files/fileResult.h"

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

