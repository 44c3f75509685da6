#pragma once

// The recovery journal's text and its replay, shared by the writer
// (journalWriter) and the finder (journalFinder); where journals live.
// Supports: the records of one version, read in pieces of any size. Does not
// touch the disk: the writer and the finder read and write the files.
//
// The text: a header line, then one line a change. "A x1 y1 x2 y2 color"
// adds a square, "R" removes the last one. A journal begins with the whole
// drawing as it was when it first had unsaved changes, so it never depends
// on a drawing file that may change or go away. It is written under a name
// the finder ignores (unfinishedJournalSuffix) and renamed into place
// (journalSuffix) once it holds all of that, so a journal is never seen half
// made.

#include <string>
#include <string_view>

#include "files/textFile.h"
#include "model/coloredSquare.h"
#include "model/squareList.h"

inline constexpr std::string_view journalHeader = "BrenmoV2 recovery journal 1\n";
inline constexpr std::string_view journalSuffix = ".journal";
inline constexpr std::string_view unfinishedJournalSuffix = ".journal-new"; // being made: the finder leaves it

// The folder journals live in; "" when neither XDG_STATE_HOME nor HOME says.
std::string journalFolder();

// Appends the record that adds `s`.
void appendRecord(std::string& out, const ColoredSquare& s);

// Lines of a journal, fed in pieces as they are read, replayed onto a drawing.
class JournalReplay {
public:
    explicit JournalReplay(SquareList& squares) : squares(squares) { squares.clear(); }

    // False once the journal proved damaged.
    bool feed(std::string_view text);

    // What follows the last line break was cut short by a sudden end.
    FileResult finish() const { return result; }

private:
    void line(std::string_view record);

    SquareList& squares;
    std::string carry; // the start of a line that goes on in the next piece
    long long number = 0;
    FileResult result;
};

// Replays a journal's text onto `squares` (which it empties first). A last
// line cut short, as a sudden end leaves it, is ignored; anything else that
// is not a record, or another version, is damage and says where.
FileResult replayJournal(std::string_view text, SquareList& squares);
