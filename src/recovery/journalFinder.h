#pragma once

// The finder of journals left behind: at start-up, the newest recovery
// journal (journalWriter) whose program ended without asking, replayed into
// a drawing and locked for this program. Supports one folder, read once;
// does not write journals, only removes those that are used up, empty or
// half made.

#include <string>
#include <vector>

#include "files/privateFile.h"
#include "model/squareList.h"
#include "recovery/journalRecords.h"

// A journal left by a program that is no longer running, locked by this one
// until it is removed or this object goes.
class OrphanJournal {
public:
    OrphanJournal() = default;

    // The newest journal in `folder` that no running program holds and that
    // holds a drawing. Those that cannot be read or recovered (damage, not
    // enough memory) are reported, one line each in `problems` and on
    // standard error, and left where they are; empty ones are removed, and
    // so are journals whose making was cut short.
    static OrphanJournal findNewest(const std::string& folder = journalFolder(),
                                    std::vector<std::string>* problems = nullptr);

    bool found() const { return file.held(); }
    const SquareList& drawing() const { return squares; }
    // Hands the drawing over without a copy; the journal stays locked.
    SquareList takeDrawing() { return std::move(squares); }
    const std::string& where() const { return file.path(); }
    // Removes the journal (or, where its folder cannot be written, empties
    // it, so it is not offered again). "" when done, otherwise why not.
    std::string remove();

private:
    PrivateFile file;
    SquareList squares;
};
