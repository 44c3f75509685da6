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
// on a drawing file that may change or go away.

#include <list>
#include <string>
#include <string_view>

#include "coloredSquare.h"
#include "textFile.h"

// The folder journals live in; "" when neither XDG_STATE_HOME nor HOME says.
std::string journalFolder();

// Replays a journal's text onto `squares` (which it empties first). A last
// line cut short, as a sudden end leaves it, is ignored; anything else that
// is not a record, or another version, is damage and says where.
FileResult replayJournal(std::string_view text, std::list<ColoredSquare>& squares);

class RecoveryJournal {
public:
    explicit RecoveryJournal(std::string folder = journalFolder()) : folder(std::move(folder)) {}
    ~RecoveryJournal() { discard(); }
    RecoveryJournal(const RecoveryJournal&) = delete;
    RecoveryJournal& operator=(const RecoveryJournal&) = delete;

    bool active() const { return fd >= 0; }
    // Begins a journal holding `squares`. When no journal can be kept (no
    // folder, no room), one line on standard error says why, once, and the
    // program goes on without.
    void start(const std::list<ColoredSquare>& squares);
    void added(const ColoredSquare& square);
    void removedLast();
    // The drawing has no unsaved changes any more: the journal goes.
    void discard();

private:
    void append(const std::string& text);

    std::string folder;
    std::string path;
    int fd = -1;
    long long lastSync = 0; // steady clock, milliseconds
    bool warned = false;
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
    // holds a drawing. Damaged or unreadable ones are reported, one line each
    // on standard error, and left alone; empty ones are removed.
    static LeftJournal findNewest(const std::string& folder = journalFolder());

    bool found() const { return fd >= 0; }
    const std::list<ColoredSquare>& drawing() const { return squares; }
    void remove();

private:
    std::string path;
    int fd = -1;
    std::list<ColoredSquare> squares;
};
