#include "files/safeSave.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <random>

#include "files/safetyCopy.h"
#include "text/translation.h"

namespace {

const std::string temporaryPrefix = ".brenmo-save-";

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

bool hasExtendedAttributes(const std::string& path)
{
    ssize_t size = listxattr(path.c_str(), nullptr, 0);
    return size > 0;
}

// Temporary files that saves cut short left in the folder, and that no
// save running now holds, go.
void removeLeftovers(const std::string& dir)
{
    DIR* folder = opendir(dir.c_str());
    if (!folder)
        return;
    while (dirent* entry = readdir(folder)) {
        std::string name = entry->d_name;
        if (name.compare(0, temporaryPrefix.size(), temporaryPrefix) != 0)
            continue;
        std::string path = dir + "/" + name;
        int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st;
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlink(path.c_str());
        close(fd);
    }
    closedir(folder);
}

// A new file beside `target`, created with the mode a new file gets here
// (0666 less the umask and whatever a default ACL says), and locked for as
// long as the save runs; -1 with errno.
int createTemporary(const std::string& dir, std::string& temp)
{
    static std::minstd_rand random(std::random_device{}());
    for (int attempt = 0; attempt < 100; attempt++) {
        temp = dir + "/" + temporaryPrefix + std::to_string(random() % 1000000000);
        saveStep("create temporary");
        int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST)
            return fd;
        if (fd < 0)
            continue;
        // Another save may have taken it for a leftover before it was locked.
        if (flock(fd, LOCK_EX) == 0 && stillNamed(fd, temp))
            return fd;
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// Writes the text to a temporary file and renames it over `target`. With
// `old`, the temporary file first takes the old file's mode, owner and
// group; when it cannot take them, or the folder cannot be written,
// `onlyInPlace` is set, the result is a failure and nothing has changed.
FileResult replaceByRename(const std::string& target, const std::string& text, const struct stat* old,
                           bool& onlyInPlace)
{
    onlyInPlace = false;
    std::string dir = directoryOf(target);
    removeLeftovers(dir);
    std::string temp;
    int fd = createTemporary(dir, temp);
    if (fd < 0) {
        onlyInPlace = old && (errno == EACCES || errno == EPERM);
        return systemFailure();
    }
    if (old) {
        struct stat made;
        bool same = fstat(fd, &made) == 0 &&
                    ((made.st_uid == old->st_uid && made.st_gid == old->st_gid) ||
                     fchown(fd, old->st_uid, old->st_gid) == 0) &&
                    fchmod(fd, old->st_mode & 07777) == 0;
        if (!same) {
            int why = errno;
            unlink(temp.c_str());
            close(fd);
            errno = why;
            onlyInPlace = true;
            return systemFailure();
        }
    }
    saveStep("write temporary");
    bool written = writeAll(fd, text, 0);
    saveStep("sync temporary");
    written = written && fsync(fd) == 0;
    saveStep("rename");
    written = written && rename(temp.c_str(), target.c_str()) == 0;
    int savedErrno = errno;
    FileStamp stamp = written ? stampOf(fd) : FileStamp{}; // the file now named `target`
    if (!written)
        unlink(temp.c_str());
    // Closed only now: until it has its place, the temporary file is locked.
    if (close(fd) != 0 && written) {
        written = false;
        savedErrno = errno;
    }
    if (!written) {
        errno = savedErrno;
        return systemFailure();
    }
    saveStep("sync folder");
    syncDirectory(dir);
    FileResult saved;
    saved.stamp = stamp;
    return saved;
}

// Overwrites the file itself, so that it stays the same file. Its old bytes
// are kept in memory and put back if the new ones cannot all be written,
// and in a safety copy on disk in case the program ends in the middle.
FileResult rewriteInPlace(const std::string& target, const std::string& text, const std::string& safetyFolder)
{
    int fd = open(target.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return systemFailure();
    struct stat st;
    std::string old;
    FileResult result;
    SafetyCopy copy;
    if (fstat(fd, &st) != 0 || !readAll(fd, old)) {
        result = systemFailure();
    } else if (std::string kind = notRegularReason(st.st_mode); !kind.empty()) {
        result = failure(kind); // it changed since it was looked at
    } else {
        saveStep("safety copy");
        if (std::string why = copy.keep(safetyFolder, target, old, text); !why.empty()) {
            result.note = translation::fill(
                _("It was saved without a safety copy of its old contents, which could not be kept in %s: %s."),
                {safetyFolder.empty() ? std::string(_("the state folder")) : safetyFolder, why});
        }
        saveStep("write in place");
        bool written = writeAll(fd, text, 0);
        saveStep("truncate");
        written = written && ftruncate(fd, static_cast<off_t>(text.size())) == 0;
        saveStep("sync in place");
        written = written && fsync(fd) == 0;
        if (!written) {
            result = systemFailure();
            // The old bytes fit where they were: no new room is needed.
            if (!writeAll(fd, old, 0) || ftruncate(fd, static_cast<off_t>(old.size())) != 0 || fsync(fd) != 0)
                result.reason += _("; the old contents could not all be put back");
        } else {
            result.stamp = stampOf(fd);
        }
    }
    copy.drop();
    close(fd);
    return result;
}

} // namespace

FileResult saveWholeFile(const std::string& fileName, const std::string& text, const std::string& safetyFolder)
{
    std::string target = fileName;
    if (!resolveLinks(target))
        return systemFailure();
    struct stat st;
    bool onlyInPlace;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return systemFailure();
        return replaceByRename(target, text, nullptr, onlyInPlace);
    }
    if (std::string kind = notRegularReason(st.st_mode); !kind.empty())
        return failure(kind);
    // A rename would replace a file the user may not write: refuse instead.
    if (access(target.c_str(), W_OK) != 0)
        return systemFailure();
    if (st.st_nlink > 1 || hasExtendedAttributes(target))
        return rewriteInPlace(target, text, safetyFolder);
    FileResult renamed = replaceByRename(target, text, &st, onlyInPlace);
    if (!renamed.ok && onlyInPlace)
        return rewriteInPlace(target, text, safetyFolder);
    return renamed;
}
