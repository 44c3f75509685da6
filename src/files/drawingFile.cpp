#include "files/drawingFile.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <sys/stat.h>

#include "files/safeSave.h"
#include "text/translation.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Where the digits of a number start, past an optional "+"; npos when the
// token is no decimal number (so "nan", "inf", hex and "+-1" are refused).
size_t numberStart(std::string_view token)
{
    size_t digits = 0;
    size_t start = 0;
    if (!token.empty() && token[0] == '+')
        start = digits = 1;
    else if (!token.empty() && token[0] == '-')
        digits = 1;
    if (digits >= token.size())
        return std::string_view::npos;
    char c = token[digits];
    return (c >= '0' && c <= '9') || c == '.' ? start : std::string_view::npos;
}

// A whole token as a finite float.
bool readFloat(std::string_view token, float& value)
{
    size_t start = numberStart(token);
    if (start == std::string_view::npos)
        return false;
    const char* end = token.data() + token.size();
    auto [next, ec] = std::from_chars(token.data() + start, end, value);
    if (ec == std::errc::result_out_of_range) {
        // Too small to hold is read as the nearest float, as a stream
        // would; too large is damage.
        static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
        std::string number(token.substr(start));
        char* stop = nullptr;
        value = strtof_l(number.c_str(), &stop, classic);
        return std::isfinite(value) && stop == number.c_str() + number.size();
    }
    return ec == std::errc() && next == end && std::isfinite(value);
}

// A whole token as a palette index.
bool readInt(std::string_view token, int& value)
{
    size_t start = numberStart(token);
    if (start == std::string_view::npos)
        return false;
    const char* end = token.data() + token.size();
    auto [next, ec] = std::from_chars(token.data() + start, end, value);
    return ec == std::errc() && next == end;
}

// A token that could not be read, shortened for a message (never in the
// middle of a UTF-8 character).
std::string shown(std::string_view token)
{
    size_t end = std::min<size_t>(token.size(), 24);
    while (end > 0 && end < token.size() && (static_cast<unsigned char>(token[end]) & 0xC0) == 0x80)
        end--;
    return visibleToken(token.substr(0, end));
}

} // namespace

bool SquareParser::feed(std::string_view bytes)
{
    if (!result.ok)
        return false;
    if (atStart) {
        bytes = withoutByteOrderMark(bytes);
        atStart = false;
    }
    const char* p = bytes.data();
    const char* end = p + bytes.size();
    if (!carry.empty()) { // a token that began in the bytes before
        const char* t = p;
        while (t < end && !isSpace(*t))
            t++;
        carry.append(p, t);
        if (t == end)
            return true;
        if (!take(carry, carryLine))
            return false;
        carry.clear();
        p = t;
    }
    for (;;) {
        for (; p < end && isSpace(*p); p++) {
            if (*p == '\n')
                line++;
        }
        if (p == end)
            return true;
        // Most numbers are plain: read at once, and ended by whitespace.
        if (const char* next = quickTake(p, end)) {
            p = next;
            if (!result.ok)
                return false;
            continue;
        }
        const char* t = p;
        while (t < end && !isSpace(*t))
            t++;
        if (t == end) { // it may go on in the next bytes
            carry.assign(p, t);
            carryLine = line;
            return true;
        }
        if (!take(std::string_view(p, static_cast<size_t>(t - p)), line))
            return false;
        p = t;
    }
}

FileResult SquareParser::finish()
{
    if (result.ok && !carry.empty())
        take(carry, carryLine);
    carry.clear();
    if (result.ok && have > 0)
        result = failure(_("the last square is incomplete"), squareLine);
    return result;
}

// The number at `p`, when it is a plain one followed by whitespace; where
// it ends, or nullptr to read it as a token.
const char* SquareParser::quickTake(const char* p, const char* end)
{
    std::from_chars_result read;
    if (have < 4) {
        float value;
        read = std::from_chars(p, end, value);
        if (read.ec != std::errc() || !std::isfinite(value))
            return nullptr;
        corner(have) = value;
    } else {
        read = std::from_chars(p, end, partial.color);
        if (read.ec != std::errc())
            return nullptr;
    }
    if (read.ptr == end || !isSpace(*read.ptr))
        return nullptr;
    if (have == 0)
        squareLine = line;
    store();
    return read.ptr;
}

float& SquareParser::corner(int i)
{
    return i < 2 ? partial.square.topLeft[i] : partial.square.bottomRight[i - 2];
}

bool SquareParser::take(std::string_view token, long long tokenLine)
{
    if (have == 0)
        squareLine = tokenLine;
    if (have < 4 ? !readFloat(token, corner(have)) : !readInt(token, partial.color)) {
        result = failure(translation::fill(have < 4 ? _("\"%s\" is not a coordinate") : _("\"%s\" is not a palette index"),
                                           {shown(token)}),
                         tokenLine);
        return false;
    }
    return store();
}

// One more number of the square read: a whole square goes to the list.
bool SquareParser::store()
{
    if (++have < 5)
        return true;
    have = 0;
    if (squares.size() >= mostSquares) {
        result = failure(translation::fill(_("a drawing holds at most %s squares"), {std::to_string(mostSquares)}),
                         squareLine);
        return false;
    }
    squares.push_back(partial);
    return true;
}

bool writeDrawingText(const SquareList& squares, const PieceWriter& write)
{
    const std::size_t pieceSize = 1 << 16;
    std::string text;
    text.reserve(pieceSize + longestSquareBytes);
    char index[16];
    for (const ColoredSquare& s : squares) {
        s.square.topLeft.appendText(text, 2);
        s.square.bottomRight.appendText(text, 2);
        text.append(index, std::to_chars(index, index + sizeof index, s.color).ptr);
        text += '\n';
        if (text.size() >= pieceSize) {
            if (!write(text))
                return false;
            text.clear();
        }
    }
    return text.empty() || write(text);
}

std::string formatDrawing(const SquareList& squares)
{
    std::string text;
    // Room for the longest text there can be: only what is written is touched,
    // and the text is never copied as it grows.
    text.reserve(squares.size() * longestSquareBytes);
    writeDrawingText(squares, [&text](std::string_view piece) {
        text.append(piece);
        return true;
    });
    return text;
}

FileResult writeDrawing(const std::string& fileName, const SquareList& squares,
                        const std::string& safetyFolder)
{
    if (squares.size() > maxSquares) // the file would not open again
        return failure(translation::fill(_("a drawing holds at most %s squares"), {std::to_string(maxSquares)}));
    return saveWholeFile(
        fileName, [&squares](const PieceWriter& write, std::string&) { return writeDrawingText(squares, write); },
        safetyFolder);
}

FileResult parseDrawing(std::string_view text, SquareList& squares, std::size_t mostSquares)
{
    SquareParser parser(squares, mostSquares);
    parser.feed(text);
    return parser.finish();
}

FileResult readDrawing(const std::string& fileName, SquareList& squares,
                       const std::function<void(double done)>& progress)
{
    SquareParser parser(squares);
    struct stat st;
    double size = stat(fileName.c_str(), &st) == 0 && st.st_size > 0 ? static_cast<double>(st.st_size) : 1;
    double read = 0;
    FileResult result = readTextFileInPieces(fileName, maxDrawingBytes, _("6.6 GiB, more than any drawing can be"),
                                             [&](std::string_view piece, bool) {
                                                 if (progress)
                                                     progress(std::min(1.0, read / size));
                                                 read += static_cast<double>(piece.size());
                                                 return parser.feed(piece);
                                             });
    if (!result.ok)
        return result;
    FileResult parsed = parser.finish();
    parsed.stamp = result.stamp;
    return parsed;
}
