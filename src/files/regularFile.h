#pragma once

// A file opened as the program opens every file it reads or rewrites by a
// name it was given: without blocking (opening a FIFO with no writer must
// not make the program wait for one), closed on exec, its state taken, and
// refused unless it is a regular file. Closed when it goes.

#include <sys/stat.h>

#include <functional>
#include <string>

#include "files/fileResult.h"

// Why a file of this kind cannot be read or written as text ("" for a
// regular file): "Is a directory", "Is a FIFO, not a regular file", ...
std::string notRegularReason(unsigned mode);

class RegularFile {
public:
    // `flags`: O_RDONLY, O_WRONLY or O_RDWR, with O_NOFOLLOW where a
    // symbolic link is to be refused. `opened`, for tests, runs once the
    // file is open, before its state is taken.
    RegularFile(const std::string& path, int flags, const std::function<void()>& opened = {});
    ~RegularFile();
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    // Open, and a regular file.
    bool ok() const { return fd_ >= 0 && reason_.empty(); }
    int fd() const { return fd_; }
    // Its state when it was opened.
    const struct stat& state() const { return state_; }
    // Why it is not ok: the errno of the open or of fstat (ENOENT: there is
    // no such file), 0 for a file of another kind; and the reason to show.
    int error() const { return error_; }
    const std::string& reason() const { return reason_; }
    FileResult failure() const { return ::failure(reason_); }
    // The descriptor is the caller's from now on (-1 when not ok).
    int release();

private:
    int fd_ = -1;
    int error_ = 0;
    std::string reason_;
    struct stat state_ = {};
};
