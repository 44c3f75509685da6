/*
 * Searches a folder for recovery journals, tries them from the newest to the oldest and returns
 * the first that replays into at least one square. Each candidate is taken as a PrivateFile and
 * read in pieces through JournalReplay into its own square list, then returned, passed over or
 * removed. The returned object carries both the file and the squares, and remove() later gives up
 * both.
 */
#include "recovery/journalFinder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "files/textFile.h"
#include "text/translation.h"

std::string OrphanJournal::remove()
{
    if (!found())
        return "";
    std::string reason;
    std::string path = file.path();
    // If removal fails, the file is cut to length zero instead. O_NOFOLLOW refuses a symbolic link
    // under that name, and O_NONBLOCK keeps the open from waiting on a FIFO. When both ways fail,
    // the reason returned is the one from the removal.
    if (int error = file.remove(); error != 0) {
        // An empty journal is never offered.
        int emptied = open(path.c_str(), O_WRONLY | O_TRUNC | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (emptied < 0)
            reason = std::strerror(error);
        else
            close(emptied);
        file.release();
    }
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
    // What a start killed before its journal was whole left: its drawing is
    // still in the file or journal it came from.
    for (const std::string& name : namesEndingWith(folder, std::string(unfinishedJournalSuffix)))
        PrivateFile::take(folder + "/" + name).remove();
    for (const std::string& name : namesEndingWith(folder, std::string(journalSuffix))) {
        Candidate c{folder + "/" + name, 0};
        // Seconds and nanoseconds join in one number, so 2 s and 5 ns become 2000000005. If lstat
        // fails, the time stays 0 and the journal sorts behind those with later times.
        if (lstat(c.path.c_str(), &st) == 0)
            c.modified = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
        candidates.push_back(c);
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
        std::string problem;
        orphan.file = PrivateFile::take(c.path, &problem);
        if (!orphan.found()) {
            if (!problem.empty())
                report(problem);
            continue; // a running program's, or removed since it was listed
        }
        FileResult replayed;
        try {
            JournalReplay replay(orphan.squares);
            std::string piece(1 << 20, '\0');
            for (off_t offset = 0;;) {
                ssize_t n = pread(orphan.file.fd(), piece.data(), piece.size(), offset);
                // An interrupted read is tried again at the same offset, which moves on only after
                // a piece was accepted.
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0) {
                    replayed = systemFailure();
                    break;
                }
                // End of file and a refused record both stop the loop, and finish() supplies the
                // outcome for either.
                if (n == 0 || !replay.feed(std::string_view(piece.data(), static_cast<size_t>(n)))) {
                    replayed = replay.finish();
                    break;
                }
                offset += n;
            }
        } catch (const std::bad_alloc&) {
            // Dropping the squares first frees memory before the message is built.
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
        // A journal with one A record followed by one R replays without error and still leaves no
        // squares.
        if (orphan.squares.empty()) {
            orphan.remove(); // nothing to recover
            continue;
        }
        return orphan;
    }
    return OrphanJournal();
}
