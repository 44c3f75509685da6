#pragma once

// The recovery journal's writer: while the drawing has unsaved changes,
// every change to it is written down at once in a file of its own under
// $XDG_STATE_HOME/brenmo/ (~/.local/state/brenmo/), so that a program that
// ends without asking (killed, crashed, its session gone) leaves the drawing
// behind for the next start to offer back (journalFinder). The file is
// locked (flock) for as long as its program runs, so a running program's
// journal is never taken. Its text is in journalRecords.h.
//
// Supports one journal at a time, made on a thread of its own when the
// drawing is big (at once, where no thread can be had); a journal that cannot be made is tried again on a timer,
// more and more rarely. Does not read journals back.

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "model/coloredSquare.h"
#include "files/privateFile.h"
#include "model/squareList.h"
#include "recovery/journalRecords.h"

// For tests: called at each step of making a journal ("created", "locked",
// "drawing written", "written", "renamed", "syncing folder"; on the
// journal's own thread when the drawing is big) and before each sync of its
// records ("syncing"). It returns 0, or an errno that the sync it announces
// ("syncing": fdatasync; "syncing folder": the folder's fsync after the
// journal is named) then fails with, without being made; what the other
// steps return is not used.
extern int (*journalStep)(const char* step);

// Why no journal can be kept in `folder`, as far as can be told before
// one is needed: no folder is known, it cannot be made, or no file can be
// made in it. "" when one can.
std::string journalFolderProblem(const std::string& folder);

class RecoveryJournal {
public:
    explicit RecoveryJournal(std::string folder = journalFolder()) : folder(std::move(folder)) {}
    ~RecoveryJournal() { discard(); }
    RecoveryJournal(const RecoveryJournal&) = delete;
    RecoveryJournal& operator=(const RecoveryJournal&) = delete;

    bool active() const { return file.held(); }
    // The file holds every change so far, synced or due to be: none waits
    // for room, no sync of it failed, and it has its name. Once a sync has
    // failed, the pages it was to write may never reach the disk, whatever
    // later syncs say: only a journal written whole again, to a new file,
    // is complete again (see rewrite()).
    bool complete() const { return active() && !making && pending.empty() && !syncFailed; }
    // Begins a journal holding `squares`. A big drawing is written on a
    // thread of its own, the window going on meanwhile; changes made
    // meanwhile are written and synced with it as soon as it is whole, and
    // syncIfDue() sees the journal finished. When none can be made (no
    // folder, no room), problem() says why, and msUntilSync() says when to
    // try again (with start() or a change): not more often than every few
    // seconds, since it writes the whole drawing.
    void start(const SquareList& squares);
    void added(const ColoredSquare& square);
    void removedLast();
    // The drawing was replaced while its changes are kept: begins afresh.
    void replaced(const SquareList& squares);
    // A sync failed: the journal is to be written whole again, from
    // `squares`, the drawing as it is now, by rewrite() when
    // msUntilSync() says (not more often than every few seconds).
    bool rewriteDue() const { return active() && !making && syncFailed && nowOrLater() <= 0; }
    // Begins a new journal holding `squares`; the one whose sync failed is
    // kept, locked, and goes once the new one is written, synced and named.
    void rewrite(const SquareList& squares);
    // The drawing has no unsaved changes any more: the journal goes.
    void discard();

    // Records reach the disk at most a second after they were written, even
    // when no later change comes, except while a big drawing's first text is
    // still being written (then with it): call syncIfDue() within
    // msUntilSync() milliseconds (-1: nothing waits). While a journal could
    // not be started, it is due when the next try is.
    int msUntilSync() const;
    void syncIfDue();

    // Why changes are not all kept, when they are not ("" when they are).
    const std::string& problem() const { return currentProblem; }
    // Why no journal can be kept in its folder, as far as can be told before
    // one is needed ("" when one can): told on standard error at once, as a
    // failed start tells it, and not again when a start fails alike.
    std::string checkFolder();

private:
    void append(const std::string& record);
    bool writePending();
    void fail(const std::string& reason);
    void sayNoFolder();
    void startFailed(int error);
    void backOff();
    long long nowOrLater() const; // ms until the next try at a journal is due
    int write(const SquareList& squares);
    void finishMaking();

    // A drawing of fewer squares is written at once; from this many on, on a thread.
    static constexpr std::size_t minSquaresOnThread = 100000;
    // In makeResult while the thread has not finished.
    static constexpr int noResultYet = -1;

    std::string folder;
    PrivateFile file;      // locked while this program runs
    PrivateFile superseded; // one whose sync failed, until the journal that replaces it is named
    std::string path;      // the name it takes once it holds the whole drawing
    long long size = 0;     // bytes of whole records in the file
    std::string pending;    // records not written yet, in order (guarded by pendingGuard while making)
    bool unsynced = false;
    bool syncFailed = false;
    long long lastSync = 0; // steady clock, milliseconds
    bool wanted = false;    // started and not discarded: a failed start is tried again
    long long nextStart = 0; // a failed start is not tried again before this
    long long startDelay = 0;
    std::string currentProblem; // what problem() says; told on standard error when it begins
    bool noFolderSaid = false;
    // While the first text is written, under a name the finder ignores.
    bool making = false;
    std::thread maker;
    std::mutex pendingGuard;
    std::atomic<int> makeResult{0}; // noResultYet, 0 or errno
    std::atomic<bool> cancelled{false};
    long long madeSize = 0;
};
