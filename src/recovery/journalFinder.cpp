#include "recovery/journalFinder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/textFile.h"
#include "text/translation.h"

OrphanJournal::~OrphanJournal()
{
    if (fd >= 0)
        close(fd);
}

OrphanJournal::OrphanJournal(OrphanJournal&& other) noexcept
    : path(std::move(other.path)), fd(other.fd), squares(std::move(other.squares))
{
    other.fd = -1;
}

OrphanJournal& OrphanJournal::operator=(OrphanJournal&& other) noexcept
{
    if (this != &other) {
        if (fd >= 0)
            close(fd);
        path = std::move(other.path);
        fd = other.fd;
        squares = std::move(other.squares);
        other.fd = -1;
    }
    return *this;
}

std::string OrphanJournal::remove()
{
    if (fd < 0)
        return "";
    std::string reason;
    if (unlink(path.c_str()) != 0) {
        int error = errno;
        // An empty journal is never offered.
        int emptied = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (emptied < 0)
            reason = std::strerror(error);
        else
            close(emptied);
    }
    close(fd);
    fd = -1;
    squares.clear();
    return reason;
}

OrphanJournal OrphanJournal::findNewest(const std::string& folder, std::vector<std::string>* problems)
{
    struct Candidate {
        std::string path;
        long long modified;
    };
    std::vector<Candidate> candidates;
    struct stat st;
    if (folder.empty() || lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return OrphanJournal();
    auto endsWith = [](const std::string& name, std::string_view end) {
        return name.size() > end.size() && name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    if (DIR* dir = opendir(folder.c_str())) {
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            std::string path = folder + "/" + name;
            if (endsWith(name, journalSuffix)) {
                candidates.push_back({path, 0});
            } else if (endsWith(name, unfinishedJournalSuffix)) {
                // What a start killed before its journal was whole left: its
                // drawing is still in the file or journal it came from.
                int unfinished = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
                if (unfinished >= 0 && flock(unfinished, LOCK_EX | LOCK_NB) == 0)
                    unlink(path.c_str());
                if (unfinished >= 0)
                    close(unfinished);
            }
        }
        closedir(dir);
    }
    for (Candidate& c : candidates) {
        if (lstat(c.path.c_str(), &st) == 0)
            c.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.modified > b.modified; });

    for (const Candidate& c : candidates) {
        auto report = [&](const std::string& reason) {
            translation::printError("brenmo: " + translation::fill(_("%s: %s; it is left as it is"), {c.path, reason}));
            if (problems)
                problems->push_back(c.path + ": " + reason);
        };
        OrphanJournal orphan;
        orphan.path = c.path;
        orphan.fd = open(c.path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (orphan.fd < 0) {
            report(errno == ELOOP ? _("Is a symbolic link, not a journal") : std::strerror(errno));
            continue;
        }
        if (fstat(orphan.fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            report(notRegularReason(st.st_mode));
            continue;
        }
        if (flock(orphan.fd, LOCK_EX | LOCK_NB) != 0)
            continue; // a running program's
        FileResult replayed;
        try {
            JournalReplay replay(orphan.squares);
            std::string piece(1 << 20, '\0');
            for (off_t offset = 0;;) {
                ssize_t n = pread(orphan.fd, piece.data(), piece.size(), offset);
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    replayed = systemFailure();
                    break;
                }
                if (n == 0 || !replay.feed(std::string_view(piece.data(), static_cast<size_t>(n)))) {
                    replayed = replay.finish();
                    break;
                }
                offset += n;
            }
        } catch (const std::bad_alloc&) {
            orphan.squares.clear();
            replayed = failure(_("there is not enough memory to recover it"));
        }
        if (!replayed.ok) {
            report(replayed.line > 0
                       ? translation::fill(_("line %s: %s"), {std::to_string(replayed.line), replayed.reason})
                       : replayed.reason);
            orphan.squares.clear();
            continue;
        }
        if (orphan.squares.empty()) {
            orphan.remove(); // nothing to recover
            continue;
        }
        return orphan;
    }
    return OrphanJournal();
}
