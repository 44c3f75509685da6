#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "files/safeSave.h"
#include "files/textFile.h"
#include "model/coloredSquare.h"
#include "model/squareList.h"

// The drawing file: three lines a square (first corner "x y ", other corner
// "x y ", palette index), no header, an empty drawing as an empty file.

// The limits that reader and writer share. A drawing holds at most
// maxSquares squares: as many as a file of 1 GiB (the limit before there
// was one on squares) can hold, at 10 bytes ("0 0 0 0 0" and a separator)
// a square. The writer writes at most longestSquareBytes a square (four
// coordinates of 6 significant digits with an exponent, the lowest palette
// index), so whatever it writes the reader takes: files up to
// maxDrawingBytes (6.6 GiB). Larger files are refused unread.
inline constexpr std::size_t maxSquares = ((std::size_t(1) << 30) + 1) / 10;
inline constexpr std::size_t longestSquareBytes = 66;
inline constexpr std::size_t maxDrawingBytes = std::size_t(66) * (std::size_t(1) << 30) / 10; // 6.6 GiB
static_assert(maxSquares * longestSquareBytes + 3 <= maxDrawingBytes, "a drawing the writer writes may not open");

// The file's text, exactly as it is written.
std::string formatDrawing(const SquareList& squares);
// The same text handed to `write` in pieces as it is made; false when
// `write` said false.
bool writeDrawingText(const SquareList& squares, const PieceWriter& write);

// Writes the drawing as saveWholeFile (safeSave.h) does; refuses a drawing
// of more than maxSquares squares.
FileResult writeDrawing(const std::string& fileName, const SquareList& squares,
                        const std::string& safetyFolder);

// Parses a drawing's text, fed in pieces of any size as it is read, in time
// proportional to its length whatever it holds: the complete squares are
// appended to `squares` with the line each began on counted. Any whitespace
// separates the numbers; a token is held only while it runs past the end of
// a piece, and one longer than longestNumber is damage at once, so text of
// any size is read in constant memory. Stops at the first damage, or at a square past `mostSquares`,
// and says where. A parser for the text after a line break somewhere in
// the middle (`textStart` false) skips no byte-order mark and counts its
// lines from 1 there.
class SquareParser {
public:
    // No number a drawing holds is longer: the longest float written out in
    // full with every digit has fewer than a hundred characters.
    static constexpr std::size_t longestNumber = 1024;

    explicit SquareParser(SquareList& squares, std::size_t mostSquares = maxSquares, bool textStart = true)
        : squares(squares), mostSquares(mostSquares), atStart(textStart)
    {
    }
    // The next bytes of the text; false once it proved damaged.
    bool feed(std::string_view bytes);
    // The text has ended: a square left incomplete is damage.
    FileResult finish();

    // No damage found so far.
    bool ok() const { return result.ok; }
    // Stopped at a square past mostSquares.
    bool full() const { return refusedMore; }
    // The bytes fed so far end between two squares, no number held.
    bool betweenSquares() const { return have == 0 && carry.empty(); }
    // The line the bytes fed so far end on.
    long long lastLine() const { return line; }
    // For tests: the squares read many at a time, as whole numbers.
    std::size_t squaresReadWhole() const { return readWhole; }

private:
    const char* wholeSquares(const char* p, const char* end);
    const char* quickTake(const char* p, const char* end);
    bool take(std::string_view token, long long tokenLine);
    bool store();

    SquareList& squares;
    std::size_t mostSquares;
    FileResult result;
    float corners[4] = {}; // of the square being read
    int color = 0;
    int have = 0;          // its numbers read so far
    long long squareLine = 0;
    std::string carry; // a token that runs on past the bytes fed so far
    long long carryLine = 0;
    long long line = 1;
    int wholeSquaresPaused = 0; // squares to read before trying wholeSquares() again
    std::size_t readWhole = 0;
    bool atStart;          // a byte-order mark is skipped there
    bool refusedMore = false;
};

// Appends the complete squares of the text to `squares`, as SquareParser does.
FileResult parseDrawing(std::string_view text, SquareList& squares, std::size_t mostSquares = maxSquares);

// Parses the text as readDrawing parses a large file: in two parts side by
// side, the second taking over at a line break at or after `splitNear`
// (where a square seems to begin), its squares joined to the first's in
// order. Gives exactly what parseDrawing gives, the same damage on the same
// line included.
FileResult parseDrawingInTwo(std::string_view text, std::size_t splitNear, SquareList& squares,
                             std::size_t mostSquares = maxSquares);

// Reads the file (read-only, only a regular file of at most maxDrawingBytes)
// and parses it as above, a megabyte at a time, a large one in two halves
// side by side; `progress` is told the share read so far (0 to 1), on the
// calling thread. A file that changed while it was read is read again, as
// readOneVersion (textFile.h) has it: the squares are those of one version
// of the file, or none.
FileResult readDrawing(const std::string& fileName, SquareList& squares,
                       const std::function<void(double done)>& progress = nullptr);
