#include "files/drawingFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "files/safeSave.h"
#include "text/translation.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the text number by number, keeping count of lines.
class Scanner {
public:
    Scanner(std::string_view text, long long line) : text(text), line(line) {}

    // Skips whitespace; false at the end of the text.
    bool more()
    {
        for (; pos < text.size() && isSpace(text[pos]); pos++) {
            if (text[pos] == '\n')
                line++;
        }
        return pos < text.size();
    }

    bool readFloat(float& value)
    {
        size_t start = numberStart();
        if (start == npos)
            return false;
        auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        if (ec == std::errc::result_out_of_range) {
            // Too small to hold is read as the nearest float, as a stream
            // would; too large is damage.
            static const locale_t classic = newlocale(LC_ALL_MASK, "C", nullptr);
            std::string token(text.data() + start, end);
            value = strtof_l(token.c_str(), nullptr, classic);
            if (std::isinf(value))
                return false;
        } else if (ec != std::errc()) {
            return false;
        }
        return finish(end);
    }

    bool readInt(int& value)
    {
        size_t start = numberStart();
        if (start == npos)
            return false;
        auto [end, ec] = std::from_chars(text.data() + start, text.data() + text.size(), value);
        return ec == std::errc() && finish(end);
    }

    long long currentLine() const { return line; }
    size_t position() const { return pos; }

    // The text that could not be read, shortened for a message (never in the
    // middle of a UTF-8 character).
    std::string token() const
    {
        size_t end = pos;
        while (end < text.size() && !isSpace(text[end]) && end - pos < 24)
            end++;
        while (end > pos && end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            end--;
        return visibleToken(text.substr(pos, end - pos));
    }

private:
    static constexpr size_t npos = std::string_view::npos;

    // Where the digits of a number start, past an optional "+"; npos when the
    // text here is no decimal number (so "nan", "inf", hex and "+-1" are refused).
    size_t numberStart() const
    {
        size_t p = pos;
        size_t digits = p;
        if (p < text.size() && text[p] == '+')
            digits = ++p;
        else if (p < text.size() && text[p] == '-')
            digits = p + 1;
        if (digits >= text.size())
            return npos;
        char c = text[digits];
        bool decimal = (c >= '0' && c <= '9') || c == '.';
        return decimal ? p : npos;
    }

    // A number must end at whitespace or at the end of the text.
    bool finish(const char* end)
    {
        size_t next = static_cast<size_t>(end - text.data());
        if (next < text.size() && !isSpace(text[next]))
            return false;
        pos = next;
        return true;
    }

    std::string_view text;
    size_t pos = 0;
    long long line;
};

// Parses a drawing handed over in pieces as it is read, so that neither the
// whole text nor a second copy of the drawing is ever held. A piece is
// parsed up to its last whitespace; the square that runs on past that waits
// for the next piece.
class Reader {
public:
    explicit Reader(SquareList& squares) : squares(squares) {}

    // False once the text proved damaged.
    bool feed(std::string_view piece, bool last)
    {
        if (start) {
            piece = withoutByteOrderMark(piece);
            start = false;
        }
        waiting.append(piece.data(), piece.size());
        size_t cut = waiting.size();
        if (!last) {
            while (cut > 0 && !isSpace(waiting[cut - 1]))
                cut--;
        }
        Scanner in(std::string_view(waiting.data(), cut), line);
        size_t keepFrom = cut;
        long long keepLine = line;
        bool cutShort = false;
        while (in.more()) {
            long long firstLine = in.currentLine();
            size_t first = in.position();
            ColoredSquare s;
            float* corners[] = {&s.square.topLeft[0], &s.square.topLeft[1], &s.square.bottomRight[0],
                                &s.square.bottomRight[1]};
            int i = 0;
            for (; i < 5 && (i == 0 || in.more()); i++) {
                bool read = i < 4 ? in.readFloat(*corners[i]) : in.readInt(s.color);
                if (!read) {
                    result = failure(translation::fill(i < 4 ? _("\"%s\" is not a coordinate")
                                                             : _("\"%s\" is not a palette index"),
                                                       {in.token()}),
                                     in.currentLine());
                    return false;
                }
            }
            if (i < 5) {
                if (last) {
                    result = failure(_("the last square is incomplete"), firstLine);
                    return false;
                }
                keepFrom = first; // the square goes on in the next piece
                keepLine = firstLine;
                cutShort = true;
                break;
            }
            squares.push_back(s);
        }
        if (!cutShort)
            keepLine = in.currentLine(); // all of it read, line breaks counted
        waiting.erase(0, keepFrom);
        line = keepLine;
        return true;
    }

    FileResult result;

private:
    SquareList& squares;
    std::string waiting; // text not parsed yet: the start of a square, or of a number
    long long line = 1;  // the line `waiting` starts on
    bool start = true;
};

} // namespace

std::string formatDrawing(const SquareList& squares)
{
    std::string text;
    text.reserve(squares.size() * 28);
    char index[16];
    for (const ColoredSquare& s : squares) {
        s.square.topLeft.appendText(text, 2);
        s.square.bottomRight.appendText(text, 2);
        text.append(index, std::to_chars(index, index + sizeof index, s.color).ptr);
        text += '\n';
    }
    return text;
}

FileResult writeDrawing(const std::string& fileName, const SquareList& squares,
                        const std::string& safetyFolder)
{
    return saveWholeFile(fileName, formatDrawing(squares), safetyFolder);
}

FileResult parseDrawing(std::string_view text, SquareList& squares)
{
    Reader reader(squares);
    reader.feed(text, true);
    return reader.result;
}

FileResult readDrawing(const std::string& fileName, SquareList& squares)
{
    Reader reader(squares);
    FileResult read = readTextFileInPieces(fileName, maxDrawingBytes, _("1 GiB, more than any drawing can be"),
                                           [&](std::string_view piece, bool last) { return reader.feed(piece, last); });
    if (!read.ok)
        return read;
    reader.result.stamp = read.stamp;
    return reader.result;
}
