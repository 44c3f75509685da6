#include "recovery/journalWriter.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "files/privateFolder.h"
#include "files/textFile.h"
#include "text/threadStart.h"
#include "text/translation.h"

namespace {

int noStep(const char*) { return 0; }

long long nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace

int (*journalStep)(const char* step) = noStep;

void RecoveryJournal::start(const SquareList& squares)
{
    if (active())
        return;
    wanted = true;
    if (folder.empty()) {
        sayNoFolder();
        return;
    }
    if (nowMs() < nextStart)
        return;
    if (!makePrivateFolder(folder))
        return startFailed(errno);
    PrivateFile made = PrivateFile::create(folder, "", std::string(unfinishedJournalSuffix), 0600);
    if (!made.held())
        return startFailed(errno);
    journalStep("created");
    journalStep("locked");
    file = std::move(made);
    path = file.path().substr(0, file.path().size() - unfinishedJournalSuffix.size()) + std::string(journalSuffix);
    making = true;
    pending.clear();
    madeSize = 0;
    cancelled = false;
    syncFailed = false;
    if (squares.size() < minSquaresOnThread) {
        makeResult = write(squares);
        finishMaking();
    } else {
        // The squares as they are now are shared, not copied; changes meanwhile
        // wait in `pending`, which the thread writes after them.
        makeResult = noResultYet;
        if (!startThread(maker, [this, base = squares] { makeResult = write(base); }, "journal")) {
            // No thread to be had: written now, the window waiting for it.
            makeResult = write(squares);
            finishMaking();
        }
    }
}

void RecoveryJournal::startFailed(int error)
{
    backOff();
    fail(std::strerror(error));
}

// Each try writes the whole drawing: wait longer after each failure.
void RecoveryJournal::backOff()
{
    startDelay = std::min(std::max(startDelay * 2, 2000LL), 60000LL);
    nextStart = nowMs() + startDelay;
}

long long RecoveryJournal::nowOrLater() const
{
    return std::max(0LL, nextStart - nowMs());
}

void RecoveryJournal::rewrite(const SquareList& squares)
{
    if (!rewriteDue())
        return;
    superseded = std::move(file); // still locked: no finder takes it meanwhile
    start(squares);
}

// Writes the journal's first text, the drawing as it was at its start, then
// the changes made meanwhile, syncs it and gives it its name; 0 or errno.
// Changes that find no room wait in `pending` for the main thread.
int RecoveryJournal::write(const SquareList& squares)
{
    int fd = file.fd();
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
    journalStep("drawing written");
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(pendingGuard);
            text = pending;
        }
        if (text.empty())
            break;
        if (!writeAll(fd, text, written)) {
            if (ftruncate(fd, static_cast<off_t>(written)) != 0) {
                // A torn record stays; the next whole write goes over it.
            }
            break;
        }
        written += static_cast<long long>(text.size());
        std::lock_guard<std::mutex> lock(pendingGuard);
        pending.erase(0, text.size());
    }
    if (int injected = journalStep("syncing"))
        return injected;
    if (fdatasync(fd) != 0)
        return errno;
    journalStep("written");
    if (cancelled)
        return ECANCELED;
    if (!file.renameTo(path))
        return errno;
    journalStep("renamed");
    // Named but not on disk, it may be gone after a crash: not kept yet.
    if (int injected = journalStep("syncing folder"))
        return injected;
    if (!syncDirectory(folder))
        return errno;
    madeSize = written;
    return 0;
}

// Once the first text is written: the journal takes the changes that came
// since it took the last of them.
void RecoveryJournal::finishMaking()
{
    if (maker.joinable())
        maker.join();
    int error = makeResult;
    making = false;
    if (error != 0) {
        file.remove();
        file.release();
        pending.clear();
        startFailed(error);
        return;
    }
    if (superseded.held()) {
        superseded.remove(); // the journal that replaces it is on disk
        superseded.release();
    }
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
    if (making) {
        std::lock_guard<std::mutex> lock(pendingGuard);
        pending += record;
        return;
    }
    pending += record;
    writePending();
}

// Records that find no room wait, in order, and the file keeps only whole
// records: a journal with one missing in the middle would bring back the
// wrong drawing, and one cut short is still the drawing of a moment ago.
bool RecoveryJournal::writePending()
{
    if (pending.empty())
        return true;
    if (!writeAll(file.fd(), pending, size)) {
        int error = errno;
        if (ftruncate(file.fd(), static_cast<off_t>(size)) != 0) {
            // The torn record stays; the next whole write goes over it.
        }
        fail(std::strerror(error));
        return false;
    }
    size += static_cast<long long>(pending.size());
    pending.clear();
    if (!syncFailed)
        currentProblem.clear();
    unsynced = true;
    if (nowMs() - lastSync >= 1000)
        syncIfDue();
    return true;
}

std::string RecoveryJournal::checkFolder()
{
    std::string problem = journalFolderProblem(folder);
    if (problem.empty())
        return problem;
    if (folder.empty())
        sayNoFolder();
    else
        fail(problem);
    return problem;
}

// Once: there is no folder for journals at all.
void RecoveryJournal::sayNoFolder()
{
    if (!noFolderSaid)
        translation::printError(
            std::string("brenmo: ") +
            _("neither XDG_STATE_HOME nor HOME is set, so unsaved changes cannot be kept for recovery"));
    noFolderSaid = true;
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
        return wanted && !folder.empty() ? static_cast<int>(std::max(0LL, nextStart - nowMs())) : -1;
    if (making)
        return 50; // to see whether the first text is written
    if (syncFailed)
        return static_cast<int>(nowOrLater()); // the journal is due to be written again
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
    // After a failed sync, syncing again proves nothing: the journal waits
    // to be written again (rewrite()).
    if (unsynced && !syncFailed && now - lastSync >= 1000) {
        lastSync = now;
        // Written but not on disk is not kept: said as a failed write is.
        int error = journalStep("syncing");
        if (error == 0 && fdatasync(file.fd()) != 0)
            error = errno;
        if (error != 0) {
            syncFailed = true;
            backOff();
            fail(std::strerror(error));
            return;
        }
        unsynced = false;
    }
}

void RecoveryJournal::discard()
{
    currentProblem.clear();
    startDelay = 0;
    nextStart = 0;
    wanted = false;
    superseded.remove(); // also when the journal to replace it could not be made
    superseded.release();
    if (!active())
        return;
    if (making) {
        cancelled = true;
        if (maker.joinable())
            maker.join();
        making = false;
    }
    file.remove(); // while the lock is still held
    file.release();
    pending.clear();
    unsynced = false;
    syncFailed = false;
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
