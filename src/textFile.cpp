#include "textFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

FileResult failure(std::string reason, long long line)
{
    return FileResult{false, std::move(reason), line};
}

FileResult systemFailure()
{
    return failure(std::strerror(errno));
}

std::string notRegularReason(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return "";
    case S_IFDIR: return std::strerror(EISDIR);
    case S_IFIFO: return "Is a FIFO, not a regular file";
    case S_IFCHR:
    case S_IFBLK: return "Is a device, not a regular file";
    case S_IFSOCK: return "Is a socket, not a regular file";
    default: return "Is not a regular file";
    }
}

FileResult readTextFile(const std::string& path, std::size_t maxBytes, const std::string& limitName,
                        std::string& text)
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
        result = failure("Is larger than " + limitName);
    } else {
        text.clear();
        text.reserve(static_cast<std::size_t>(st.st_size));
        char buffer[65536];
        for (;;) {
            ssize_t n = read(fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                result = systemFailure();
                break;
            }
            if (n == 0)
                break;
            if (text.size() + static_cast<std::size_t>(n) > maxBytes) { // it grew while read
                result = failure("Is larger than " + limitName);
                break;
            }
            text.append(buffer, static_cast<std::size_t>(n));
        }
    }
    close(fd);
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

// ---------------------------------------------------------------- writing safely

namespace {

std::string directoryOf(const std::string& path)
{
    std::string::size_type slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links to the file they name, so that saving through a link
// replaces the file and keeps the link. A missing end of the chain is fine.
bool resolveLinks(std::string& path)
{
    for (int hops = 0; hops < 40; hops++) {
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return true;
        // st_size may be 0 (some file systems) or stale: grow until it fits.
        std::string target(static_cast<size_t>(st.st_size) + 64, '\0');
        ssize_t n;
        while ((n = readlink(path.c_str(), target.data(), target.size())) >= 0 &&
               static_cast<size_t>(n) == target.size())
            target.resize(target.size() * 2);
        if (n < 0)
            return false;
        target.resize(static_cast<size_t>(n));
        path = (target[0] == '/') ? target : directoryOf(path) + "/" + target;
    }
    errno = ELOOP;
    return false;
}

void syncDirectory(const std::string& dir)
{
    int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

// What replaceByRename says when only a rewrite in place keeps the file as it is.
const char keepInPlace[] = "keep in place";

bool hasExtendedAttributes(const std::string& path)
{
    ssize_t size = listxattr(path.c_str(), nullptr, 0);
    return size > 0;
}

// A new file beside `target`, created with the mode a new file gets here
// (0666 less the umask and whatever a default ACL says); -1 with errno.
int createTemporary(const std::string& dir, std::string& temp)
{
    static std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100; attempt++) {
        temp = dir + "/.brenmo-save-" + std::to_string(random() % 1000000000);
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

// Writes the text to a temporary file and renames it over `target`. With
// `old`, the temporary file first takes the old file's mode, owner and
// group; when it cannot take them, or the folder cannot be written, the
// result says keepInPlace and nothing has changed.
FileResult replaceByRename(const std::string& target, const std::string& text, const struct stat* old)
{
    std::string dir = directoryOf(target);
    std::string temp;
    int fd = createTemporary(dir, temp);
    if (fd < 0)
        return old && (errno == EACCES || errno == EPERM) ? failure(keepInPlace) : systemFailure();
    if (old) {
        struct stat made;
        bool same = fstat(fd, &made) == 0 &&
                    ((made.st_uid == old->st_uid && made.st_gid == old->st_gid) ||
                     fchown(fd, old->st_uid, old->st_gid) == 0) &&
                    fchmod(fd, old->st_mode & 07777) == 0;
        if (!same) {
            close(fd);
            unlink(temp.c_str());
            return failure(keepInPlace);
        }
    }
    bool written = writeAll(fd, text, 0) && fsync(fd) == 0;
    int savedErrno = errno;
    if (close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (written && rename(temp.c_str(), target.c_str()) != 0) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        unlink(temp.c_str());
        errno = savedErrno;
        return systemFailure();
    }
    syncDirectory(dir);
    return FileResult{};
}

// Overwrites the file itself, so that it stays the same file. Its old bytes
// are kept in memory and put back if the new ones cannot all be written.
FileResult rewriteInPlace(const std::string& target, const std::string& text)
{
    int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemFailure();
    struct stat st;
    std::string old;
    FileResult result;
    if (fstat(fd, &st) != 0 || !readAll(fd, old)) {
        result = systemFailure();
    } else if (std::string kind = notRegularReason(st.st_mode); !kind.empty()) {
        result = failure(kind); // it changed since it was looked at
    } else if (!writeAll(fd, text, 0) || ftruncate(fd, static_cast<off_t>(text.size())) != 0 ||
               fsync(fd) != 0) {
        result = systemFailure();
        // The old bytes fit where they were: no new room is needed.
        if (!writeAll(fd, old, 0) || ftruncate(fd, static_cast<off_t>(old.size())) != 0 || fsync(fd) != 0)
            result.reason += "; the old contents could not all be put back";
    }
    close(fd);
    return result;
}

} // namespace

FileResult writeTextFile(const std::string& fileName, const std::string& text)
{
    std::string target = fileName;
    if (!resolveLinks(target))
        return systemFailure();
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return systemFailure();
        return replaceByRename(target, text, nullptr);
    }
    if (std::string kind = notRegularReason(st.st_mode); !kind.empty())
        return failure(kind);
    // A rename would replace a file the user may not write: refuse instead.
    if (access(target.c_str(), W_OK) != 0)
        return systemFailure();
    if (st.st_nlink > 1 || hasExtendedAttributes(target))
        return rewriteInPlace(target, text);
    FileResult renamed = replaceByRename(target, text, &st);
    if (!renamed.ok && renamed.reason == keepInPlace)
        return rewriteInPlace(target, text);
    return renamed;
}
