/*
 * Opens a path, then judges the kind of file from the open descriptor, so the answer holds for the
 * very file later read or written, even if its name moves on.
 */
#include "files/regularFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include "text/translation.h"

std::string notRegularReason(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return "";
    case S_IFDIR: return std::strerror(EISDIR);
    case S_IFIFO: return _("Is a FIFO, not a regular file");
    case S_IFCHR:
    case S_IFBLK: return _("Is a device, not a regular file");
    case S_IFSOCK: return _("Is a socket, not a regular file");
    default: return _("Is not a regular file");
    }
}

RegularFile::RegularFile(const std::string& path, int flags, const std::function<void()>& opened)
{
    fd_ = open(path.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) {
        error_ = errno;
        // Without O_NOFOLLOW, ELOOP comes from too many links in the path, so the system's text
        // stands.
        reason_ = error_ == ELOOP && (flags & O_NOFOLLOW) ? _("Is a symbolic link, not a regular file")
                                                          : std::strerror(error_);
        errno = error_;
        return;
    }
    if (opened)
        opened();
    if (fstat(fd_, &state_) != 0) {
        error_ = errno;
        reason_ = std::strerror(error_);
    } else {
        // Another kind of file leaves error_ at 0 and the descriptor open: only reason_ makes ok()
        // false.
        reason_ = notRegularReason(state_.st_mode);
    }
    if (error_ != 0)
        errno = error_;
}

RegularFile::~RegularFile()
{
    if (fd_ >= 0) {
        int error = errno; // a failure the caller reports stays
        close(fd_);
        errno = error;
    }
}

int RegularFile::release()
{
    if (!ok())
        return -1;
    int fd = fd_;
    // The destructor closes what is still held here, so it must not find this one.
    fd_ = -1;
    return fd;
}
