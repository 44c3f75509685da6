#include "files/safeSave.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "files/privateFile.h"
#include "files/privateFolder.h"
#include "files/regularFile.h"
#include "files/saveSteps.h"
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
// save running now holds, go: only names a save makes, never a file of the
// user's that merely starts the same way.
void removeLeftovers(const std::string& dir)
{
    for (const std::string& name : namesStartingWith(dir, temporaryPrefix))
        if (PrivateFile::madeWith(name, temporaryPrefix, ""))
            PrivateFile::take(dir + "/" + name).remove();
}

// All of `piece` to the file, where it is now.
bool writePiece(int fd, std::string_view piece)
{
    while (!piece.empty()) {
        ssize_t n = write(fd, piece.data(), piece.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        piece.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes the contents to a temporary file and renames it over `target`.
// With `old`, the temporary file first takes the old file's mode, owner and
// group; when it cannot take them, or the folder cannot be written,
// `onlyInPlace` is set, the result is a failure and nothing has changed.
FileResult replaceByRename(const std::string& target, const ContentMaker& make, const struct stat* old,
                           bool& onlyInPlace)
{
    onlyInPlace = false;
    std::string dir = directoryOf(target);
    removeLeftovers(dir);
    // Made with the mode a new file gets here (0666 less the umask and
    // whatever a default ACL says), and locked for as long as the save runs.
    PrivateFile temp = saveStepGoesOn("create temporary") ? PrivateFile::create(dir, temporaryPrefix, "", 0666)
                                                          : PrivateFile();
    if (!temp.held()) {
        onlyInPlace = old && (errno == EACCES || errno == EPERM);
        return systemFailure();
    }
    int fd = temp.fd();
    if (old) {
        struct stat made;
        bool same = fstat(fd, &made) == 0 &&
                    ((made.st_uid == old->st_uid && made.st_gid == old->st_gid) ||
                     fchown(fd, old->st_uid, old->st_gid) == 0) &&
                    fchmod(fd, old->st_mode & 07777) == 0;
        if (!same) {
            int why = errno;
            temp.remove();
            errno = why;
            onlyInPlace = true;
            return systemFailure();
        }
    }
    std::string unmade;
    bool written = saveStepGoesOn("write temporary") &&
                   make([fd](std::string_view piece) { return writePiece(fd, piece); }, unmade);
    if (!written && !unmade.empty()) {
        temp.remove();
        return failure(unmade);
    }
    bool goesOn = saveStepGoesOn("sync temporary");
    written = written && goesOn && fsync(fd) == 0;
    goesOn = saveStepGoesOn("rename");
    // Until it has its place, the temporary file is locked. Once renamed, the
    // file is replaced and synced: what closing it says changes nothing.
    written = written && goesOn && temp.renameTo(target);
    if (!written) {
        int why = errno;
        temp.remove();
        errno = why;
        return systemFailure();
    }
    FileResult saved;
    saved.stamp = stampOf(temp.fd()); // the file now named `target`
    temp.release();
    // The rename is on disk once its folder is: until then a crash may
    // bring back the old file, so the save is not said to be done.
    if (!saveStepGoesOn("sync folder") || !syncDirectory(dir)) {
        saved.ok = false;
        saved.reason = translation::fill(_("the file was replaced, but the change could not be written to the "
                                           "disk (%s), so it may not survive a crash"),
                                         {std::strerror(errno)});
    }
    return saved;
}

// Overwrites the file itself, so that it stays the same file. Its old bytes
// are kept in memory and put back if the new ones cannot all be written,
// and in a safety copy on disk until the file holds all of the new bytes or
// all of the old ones again: while it holds neither, the next start puts
// the old ones back.
FileResult rewriteInPlace(const std::string& target, const std::string& text, const std::string& safetyFolder)
{
    RegularFile file(target, O_RDWR);
    if (!file.ok())
        return file.failure(); // not a regular file: it changed since it was looked at
    int fd = file.fd();
    std::string old;
    FileResult result;
    SafetyCopy copy;
    if (!readAll(fd, old)) {
        result = systemFailure();
    } else {
        // An earlier save that could not make the file whole again left a
        // copy of what it last held whole: that stays the old contents.
        bool leftBefore = SafetyCopy::oldContentsHeldFor(target, old);
        std::string why;
        if (!saveStepGoesOn("safety copy"))
            why = std::strerror(errno);
        else if (!leftBefore)
            why = copy.keep(safetyFolder, target, stampOf(fd), old, text);
        if (!why.empty()) {
            result.note = translation::fill(
                _("It was saved without a safety copy of its old contents, which could not be kept in %s: %s."),
                {safetyFolder.empty() ? std::string(_("the state folder")) : safetyFolder, why});
        }
        bool written = saveStepGoesOn("write in place") && writeAll(fd, text, 0);
        bool goesOn = saveStepGoesOn("truncate");
        written = written && goesOn && ftruncate(fd, static_cast<off_t>(text.size())) == 0;
        goesOn = saveStepGoesOn("sync in place");
        written = written && goesOn && fsync(fd) == 0;
        bool whole = written;
        if (!written) {
            result = systemFailure();
            // The old bytes fit where they were: no new room is needed.
            whole = saveStepGoesOn("put back") && writeAll(fd, old, 0) &&
                    ftruncate(fd, static_cast<off_t>(old.size())) == 0 && fsync(fd) == 0;
            if (whole)
                result.stamp = stampOf(fd); // the old contents, written again
            if (!whole && (copy.kept() || leftBefore))
                result.reason += _("; its old contents could not all be put back, and BrenmoV2 puts them back "
                                   "from a safety copy when it next starts");
            else if (!whole)
                result.reason += _("; the old contents could not all be put back");
        } else {
            result.stamp = stampOf(fd);
        }
        if (whole) {
            copy.drop();
            SafetyCopy::dropHeldFor(target);
        } else {
            copy.holdUntilNextStart();
        }
    }
    return result;
}

} // namespace

FileResult saveWholeFile(const std::string& fileName, const std::string& text, const std::string& safetyFolder)
{
    return saveWholeFile(
        fileName, [&text](const PieceWriter& write, std::string&) { return write(text); }, safetyFolder);
}

FileResult saveWholeFile(const std::string& fileName, const ContentMaker& make, const std::string& safetyFolder)
{
    // Where the file is rewritten in place, its new contents whole.
    auto inPlace = [&](const std::string& target) {
        std::string text, unmade;
        if (!make([&text](std::string_view piece) { text.append(piece); return true; }, unmade))
            return failure(unmade);
        return rewriteInPlace(target, text, safetyFolder);
    };
    std::string target = fileName;
    if (!resolveLinks(target))
        return systemFailure();
    struct stat st;
    bool onlyInPlace;
    if (stat(target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return systemFailure();
        return replaceByRename(target, make, nullptr, onlyInPlace);
    }
    if (std::string kind = notRegularReason(st.st_mode); !kind.empty())
        return failure(kind);
    // A rename would replace a file the user may not write: refuse instead.
    if (access(target.c_str(), W_OK) != 0)
        return systemFailure();
    if (st.st_nlink > 1 || hasExtendedAttributes(target))
        return inPlace(target);
    FileResult renamed = replaceByRename(target, make, &st, onlyInPlace);
    if (!renamed.ok && onlyInPlace)
        return inPlace(target);
    if (renamed.ok)
        SafetyCopy::dropHeldFor(target); // a file made whole by an earlier save's put-back
    return renamed;
}
