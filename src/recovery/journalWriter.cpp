#include "recovery/journalWriter.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>

#include "files/textFile.h"
#include "text/translation.h"

namespace {

void noStep(const char*) {}

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

void (*journalStep)(const char* step) = noStep;

void RecoveryJournal::start(const SquareList& squares)
{
    if (active())
        return;
    if (folder.empty()) {
        if (!noFolderSaid)
            translation::printError(
                std::string("brenmo: ") +
                _("neither XDG_STATE_HOME nor HOME is set, so unsaved changes cannot be kept for recovery"));
        noFolderSaid = true;
        return;
    }
    long long now = nowMs();
    if (now < nextStart)
        return;
    auto startFailed = [&](int error) {
        // Each try writes the whole drawing: wait longer after each failure.
        startDelay = std::min(std::max(startDelay * 2, 2000LL), 60000LL);
        nextStart = nowMs() + startDelay;
        fail(std::strerror(error));
    };
    if (!makePrivateFolder(folder))
        return startFailed(errno);
    static std::minstd_rand random(std::random_device{}());
    std::string name, unfinished;
    int made = -1;
    for (int attempt = 0; attempt < 100 && made < 0; attempt++) {
        name = folder + "/" + std::to_string(getpid()) + "-" + std::to_string(random() % 1000000);
        unfinished = name + std::string(unfinishedJournalSuffix);
        made = open(unfinished.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (made < 0 && errno != EEXIST)
            return startFailed(errno);
        if (made < 0)
            continue;
        journalStep("created");
        // A finder that came in between took it for what a killed start left
        // and removed it: then another is made.
        if (flock(made, LOCK_EX) != 0 || !stillNamed(made, unfinished)) {
            close(made);
            made = -1;
            errno = EEXIST;
        }
    }
    if (made < 0)
        return startFailed(errno);
    journalStep("locked");
    fd = made;
    temporary = unfinished;
    path = name + std::string(journalSuffix);
    making = true;
    pending.clear();
    madeSize = 0;
    cancelled = false;
    if (squares.size() < minSquaresOnThread) {
        makeResult = write(squares);
        finishMaking();
    } else {
        // The squares as they are now are shared, not copied; changes meanwhile wait in `pending`.
        makeResult = noResultYet;
        maker = std::thread([this, base = squares] { makeResult = write(base); });
    }
}

// Writes the journal's first text, the drawing as it was at its start, and
// syncs it; 0 or errno.
int RecoveryJournal::write(const SquareList& squares)
{
    long long written = 0;
    std::string text(journalHeader);
    for (auto s = squares.begin();;) {
        for (; s != squares.end() && text.size() < (1 << 20); ++s)
            appendRecord(text, *s);
        if (cancelled || !writeAll(fd, text, written))
            return cancelled ? ECANCELED : errno;
        written += static_cast<long long>(text.size());
        text.clear();
        if (s == squares.end())
            break;
    }
    if (fdatasync(fd) != 0)
        return errno;
    madeSize = written;
    return 0;
}

// Once the first text is written: the journal takes its name and the
// changes that came meanwhile.
void RecoveryJournal::finishMaking()
{
    if (maker.joinable())
        maker.join();
    journalStep("written");
    int error = makeResult;
    if (error == 0 && rename(temporary.c_str(), path.c_str()) != 0)
        error = errno;
    if (error != 0) {
        unlink(temporary.c_str());
        close(fd);
        fd = -1;
        making = false;
        pending.clear();
        startDelay = std::min(std::max(startDelay * 2, 2000LL), 60000LL);
        nextStart = nowMs() + startDelay;
        fail(std::strerror(error));
        return;
    }
    journalStep("renamed");
    syncDirectory(folder);
    making = false;
    size = madeSize;
    unsynced = false;
    lastSync = nowMs();
    startDelay = 0;
    nextStart = 0;
    currentProblem.clear();
    writePending();
}

void RecoveryJournal::added(const ColoredSquare& square)
{
    std::string text;
    appendRecord(text, square);
    append(text);
}

void RecoveryJournal::removedLast()
{
    append("R\n");
}

void RecoveryJournal::replaced(const SquareList& squares)
{
    if (!active())
        return;
    discard();
    start(squares);
}

// Each record is handed to the system at once, so that a killed program
// loses nothing.
void RecoveryJournal::append(const std::string& record)
{
    if (!active())
        return;
    pending += record;
    if (!making)
        writePending();
}

// Records that find no room wait, in order, and the file keeps only whole
// records: a journal with one missing in the middle would bring back the
// wrong drawing, and one cut short is still the drawing of a moment ago.
bool RecoveryJournal::writePending()
{
    if (pending.empty())
        return true;
    if (!writeAll(fd, pending, size)) {
        int error = errno;
        if (ftruncate(fd, static_cast<off_t>(size)) != 0) {
            // The torn record stays; the next whole write goes over it.
        }
        fail(std::strerror(error));
        return false;
    }
    size += static_cast<long long>(pending.size());
    pending.clear();
    currentProblem.clear();
    unsynced = true;
    if (nowMs() - lastSync >= 1000)
        syncIfDue();
    return true;
}

void RecoveryJournal::fail(const std::string& reason)
{
    if (currentProblem.empty())
        translation::printError("brenmo: " +
                                translation::fill(_("cannot keep a recovery journal in %s: %s"), {folder, reason}));
    currentProblem = reason;
}

int RecoveryJournal::msUntilSync() const
{
    if (!active())
        return -1;
    if (making)
        return 50; // to see whether the first text is written
    if (!pending.empty())
        return 1000; // try again for room
    if (!unsynced)
        return -1;
    return static_cast<int>(std::max(0LL, lastSync + 1000 - nowMs()));
}

void RecoveryJournal::syncIfDue()
{
    if (!active())
        return;
    if (making) {
        if (makeResult != noResultYet)
            finishMaking();
        return;
    }
    if (!pending.empty() && !writePending())
        return;
    long long now = nowMs();
    if (unsynced && now - lastSync >= 1000) {
        fdatasync(fd);
        lastSync = now;
        unsynced = false;
    }
}

void RecoveryJournal::discard()
{
    currentProblem.clear();
    startDelay = 0;
    nextStart = 0;
    if (!active())
        return;
    if (making) {
        cancelled = true;
        if (maker.joinable())
            maker.join();
        making = false;
        unlink(temporary.c_str());
    } else {
        unlink(path.c_str()); // while the lock is still held
    }
    close(fd);
    fd = -1;
    pending.clear();
    unsynced = false;
}

std::string journalFolderProblem(const std::string& folder)
{
    if (folder.empty())
        return _("neither XDG_STATE_HOME nor HOME is set");
    if (!makePrivateFolder(folder))
        return std::strerror(errno);
    std::string probe = folder + "/.probe-XXXXXX";
    int fd = mkstemp(probe.data());
    if (fd < 0)
        return std::strerror(errno);
    unlink(probe.c_str());
    close(fd);
    return "";
}
