#pragma once

// The recovery journal: while the drawing has unsaved changes, every change
// to it is written down at once in a file of its own under
// $XDG_STATE_HOME/brenmo/ (~/.local/state/brenmo/), so that a program that
// ends without asking (killed, crashed, its session gone) leaves the drawing
// behind for the next start to offer back. The file is locked (flock) for
// as long as its program runs, so a running program's journal is never taken.
//
// The text: a header line, then one line a change. "A x1 y1 x2 y2 color"
// adds a square, "R" removes the last one. A journal begins with the whole
// drawing as it was when it first had unsaved changes, so it never depends
// on a drawing file that may change or go away. It is written under a name
// the finder ignores and renamed into place once it holds all of that, so a
// journal is never seen half made.

#include <atomic>
#include <list>
#include <thread>
#include <string>
#include <string_view>
#include <vector>

#include "files/textFile.h"
#include "model/coloredSquare.h"
#include "model/squareList.h"

// The folder journals live in; "" when neither XDG_STATE_HOME nor HOME says.
std::string journalFolder();

// Replays a journal's text onto `squares` (which it empties first). A last
// line cut short, as a sudden end leaves it, is ignored; anything else that
// is not a record, or another version, is damage and says where.
FileResult replayJournal(std::string_view text, SquareList& squares);

// For tests: called after each step of making a journal ("created",
// "locked", "written", "renamed").
extern void (*journalStep)(const char* step);

class RecoveryJournal {
public:
    explicit RecoveryJournal(std::string folder = journalFolder()) : folder(std::move(folder)) {}
    ~RecoveryJournal() { discard(); }
    RecoveryJournal(const RecoveryJournal&) = delete;
    RecoveryJournal& operator=(const RecoveryJournal&) = delete;

    bool active() const { return fd >= 0; }
    // The file holds every change so far: none waits for room, and it has
    // its name.
    bool complete() const { return active() && !making && pending.empty(); }
    // Begins a journal holding `squares`. A big drawing is written on a
    // thread of its own, the window going on meanwhile; its changes wait
    // until the journal has it all, and syncIfDue() finishes the journal.
    // When none can be made (no folder, no room), problem() says why; a
    // later call tries again, though not more often than every few seconds,
    // since it writes the whole drawing.
    void start(const SquareList& squares);
    void added(const ColoredSquare& square);
    void removedLast();
    // The drawing was replaced while its changes are kept: begins afresh.
    void replaced(const SquareList& squares);
    // The drawing has no unsaved changes any more: the journal goes.
    void discard();

    // Records reach the disk at most a second after they were written, even
    // when no later change comes: call syncIfDue() within msUntilSync()
    // milliseconds (-1: nothing waits).
    int msUntilSync() const;
    void syncIfDue();

    // Why changes are not all kept, when they are not ("" when they are).
    const std::string& problem() const { return trouble; }

private:
    void append(const std::string& record);
    bool writePending();
    void fail(const std::string& reason);
    int write(const SquareList& squares);
    void finishMaking();

    static constexpr std::size_t writtenAside = 100000; // squares: fewer are written at once
    static constexpr int stillMaking = -1;

    std::string folder;
    std::string path;
    int fd = -1;
    long long size = 0;     // bytes of whole records in the file
    std::string pending;    // records that found no room yet, in order
    bool unsynced = false;
    long long lastSync = 0; // steady clock, milliseconds
    long long nextStart = 0; // a failed start is not tried again before this
    long long startDelay = 0;
    std::string trouble;
    bool noFolderSaid = false;
    // While the first text is written, under a name the finder ignores.
    bool making = false;
    std::string temporary;
    std::thread maker;
    std::atomic<int> makeResult{0}; // stillMaking, 0 or errno
    std::atomic<bool> cancelled{false};
    long long madeSize = 0;
};

// A journal left by a program that is no longer running, locked by this one
// until it is removed or this object goes.
class LeftJournal {
public:
    LeftJournal() = default;
    ~LeftJournal();
    LeftJournal(LeftJournal&& other) noexcept;
    LeftJournal& operator=(LeftJournal&& other) noexcept;

    // The newest journal in `folder` that no running program holds and that
    // holds a drawing. Those that cannot be read or recovered (damage, not
    // enough memory) are reported, one line each in `problems` and on
    // standard error, and left where they are; empty ones are removed, and
    // so are journals whose making was cut short.
    static LeftJournal findNewest(const std::string& folder = journalFolder(),
                                  std::vector<std::string>* problems = nullptr);

    bool found() const { return fd >= 0; }
    const SquareList& drawing() const { return squares; }
    // Hands the drawing over without a copy; the journal stays locked.
    SquareList takeDrawing() { return std::move(squares); }
    const std::string& where() const { return path; }
    // Removes the journal (or, where its folder cannot be written, empties
    // it, so it is not offered again). "" when done, otherwise why not.
    std::string remove();

private:
    std::string path;
    int fd = -1;
    SquareList squares;
};
