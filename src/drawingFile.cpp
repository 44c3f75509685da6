#include "drawingFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>

#include "safeSave.h"

namespace {

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Walks the text number by number, keeping count of lines.
class Scanner {
public:
    explicit Scanner(std::string_view text) : text(text) {}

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
    long long line = 1;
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
    return writeTextFile(fileName, formatDrawing(squares), safetyFolder);
}

FileResult parseDrawing(std::string_view text, SquareList& squares)
{
    Scanner in(withoutByteOrderMark(text));
    while (in.more()) {
        long long firstLine = in.currentLine();
        ColoredSquare s;
        float* corners[] = {&s.square.topLeft[0], &s.square.topLeft[1], &s.square.bottomRight[0],
                            &s.square.bottomRight[1]};
        for (int i = 0; i < 5; i++) {
            if (i > 0 && !in.more())
                return failure("the last square is incomplete", firstLine);
            bool read = i < 4 ? in.readFloat(*corners[i]) : in.readInt(s.color);
            if (!read)
                return failure("\"" + in.token() + "\" is not " +
                                   (i < 4 ? "a coordinate" : "a palette index"),
                               in.currentLine());
        }
        squares.push_back(s);
    }
    return FileResult{};
}

FileResult readDrawing(const std::string& fileName, SquareList& squares)
{
    std::string text;
    FileResult result = readTextFile(fileName, maxDrawingBytes, "1 GiB, more than any drawing can be", text);
    if (!result.ok)
        return result;
    return parseDrawing(text, squares);
}
