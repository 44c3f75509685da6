#include "files/textFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "text/translation.h"

namespace {
int noStep(const char*) { return 0; }
} // namespace

int (*saveStep)(const char* step) = noStep;

bool saveStepGoesOn(const char* step)
{
    int error = errno; // what a failure before the step said stays
    int injected = saveStep(step);
    errno = injected != 0 ? injected : error;
    return injected == 0;
}

FileResult failure(std::string reason, long long line)
{
    return FileResult{false, std::move(reason), line, "", {}};
}

FileResult systemFailure()
{
    return failure(std::strerror(errno));
}

std::string directoryOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

bool syncDirectory(const std::string& folder)
{
    int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    bool synced = fsync(fd) == 0;
    int error = errno;
    close(fd);
    errno = error;
    return synced;
}

bool stillNamed(int fd, const std::string& path)
{
    struct stat opened, named;
    return fstat(fd, &opened) == 0 && opened.st_nlink > 0 && stat(path.c_str(), &named) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

// Creates the folder and the missing ones above it (mode 0700); the folder
// itself must be a real folder of this user, not a link to somewhere else.
bool makePrivateFolder(const std::string& folder)
{
    for (size_t slash = folder.find('/', 1); ; slash = folder.find('/', slash + 1)) {
        std::string part = folder.substr(0, slash);
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat st;
    if (lstat(folder.c_str(), &st) != 0)
        return false;
    if (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) {
        errno = S_ISLNK(st.st_mode) ? ELOOP : EPERM;
        return false;
    }
    return true;
}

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

namespace {

FileStamp stampFrom(const struct stat& st)
{
    FileStamp stamp;
    stamp.known = true;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.seconds = st.st_mtim.tv_sec;
    stamp.nanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

} // namespace

bool operator==(const FileStamp& a, const FileStamp& b)
{
    return a.known == b.known && a.device == b.device && a.inode == b.inode && a.size == b.size &&
           a.seconds == b.seconds && a.nanoseconds == b.nanoseconds;
}

FileStamp stampOf(int fd)
{
    struct stat st;
    return fstat(fd, &st) == 0 ? stampFrom(st) : FileStamp{};
}

FileStamp stampOf(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? stampFrom(st) : FileStamp{};
}

FileResult readTextFileInPieces(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                                const std::function<bool(std::string_view piece, bool last)>& take)
{
    // Non-blocking: opening a FIFO with no writer must not wait for one.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemFailure();
    struct stat st;
    FileResult result;
    if (fstat(fd, &st) != 0) {
        result = systemFailure();
    } else if (std::string kind = notRegularReason(st.st_mode); !kind.empty()) {
        result = failure(kind);
    } else if (static_cast<unsigned long long>(st.st_size) > maxBytes) {
        result = failure(translation::fill(_("Is larger than %s"), {limitName}));
    } else {
        // Taken before the read: a change made while it reads shows later.
        result.stamp = stampFrom(st);
        std::string piece(1 << 20, '\0');
        for (std::size_t total = 0;;) {
            ssize_t n = read(fd, piece.data(), piece.size());
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = systemFailure();
                break;
            }
            total += static_cast<std::size_t>(n);
            if (total > maxBytes) { // it grew while read
                result = failure(translation::fill(_("Is larger than %s"), {limitName}));
                break;
            }
            if (!take(std::string_view(piece.data(), static_cast<std::size_t>(n)), n == 0) || n == 0)
                break;
        }
    }
    close(fd);
    return result;
}

FileResult readTextFile(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                        std::string& text)
{
    text.clear();
    FileResult result = readTextFileInPieces(path, maxBytes, limitName, [&](std::string_view piece, bool) {
        text.append(piece);
        return true;
    });
    if (!result.ok)
        text.clear();
    return result;
}

bool readAll(int fd, std::string& text)
{
    char buffer[65536];
    for (off_t offset = 0;;) {
        ssize_t n = pread(fd, buffer, sizeof buffer, offset);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
        offset += n;
    }
}

bool writeAll(int fd, const std::string& text, long long offset)
{
    const char* p = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        ssize_t n = offset < 0 ? write(fd, p, left) : pwrite(fd, p, left, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return false;
        p += n;
        left -= static_cast<std::size_t>(n);
        if (offset >= 0)
            offset += n;
    }
    return true;
}

std::string_view withoutByteOrderMark(std::string_view text)
{
    const std::string_view mark = "\xEF\xBB\xBF";
    if (text.substr(0, mark.size()) == mark)
        text.remove_prefix(mark.size());
    return text;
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

