#include "files/drawingFile.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <locale.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "files/safeSave.h"
#include "text/threadStart.h"
#include "text/translation.h"

namespace {

bool isSpace(char c)
{
    // Tab, line feed, vertical tab, form feed, carriage return and space.
    unsigned u = static_cast<unsigned char>(c);
    return u <= ' ' && ((std::uint64_t(1) << u) & 0x100003E00ull) != 0;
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

// The digits at `p`, of which four bytes are read: how many there are, up
// to four (0 when `p` holds none), and in `value` what they make. The four
// bytes are looked at all at once, as the digits of a drawing's numbers
// differ in number from one to the next and a loop over them would guess
// wrong where each ends.
inline int leadingDigits(const char* p, int& value)
{
    std::uint32_t bytes;
    std::memcpy(&bytes, p, 4);
    if (__BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__)
        bytes = __builtin_bswap32(bytes); // the first byte the lowest
    // A byte is a digit when its upper half is 3, and still is once 6 is
    // added. A carry out of a byte that is no digit changes only bytes after it.
    const std::uint32_t upper = 0xF0F0F0F0u, threes = 0x30303030u;
    const std::uint32_t other = ((bytes & upper) ^ threes) | (((bytes + 0x06060606u) & upper) ^ threes);
    const int n = other == 0 ? 4 : __builtin_ctz(other) / 8;
    if (n == 0)
        return 0;
    // The digits moved up past as many leading zeros, then joined in pairs
    // and the pairs in one.
    std::uint32_t d = (bytes & 0x0F0F0F0Fu) << (8 * (4 - n));
    d = (d * 2561u) >> 8;
    d = ((d & 0x00FF00FFu) * 6553601u) >> 16;
    value = static_cast<int>(d & 0xFFFFu);
    return n;
}

// The bits set in `x`, counted here rather than by a call into the
// compiler's library, as the processor is not known to count them itself.
inline int ones(std::uint64_t x)
{
    x = x - ((x >> 1) & 0x5555555555555555ull);
    x = (x & 0x3333333333333333ull) + ((x >> 2) & 0x3333333333333333ull);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<int>((x * 0x0101010101010101ull) >> 56);
}

// Which of 64 bytes are whitespace (bit i for byte i), and which line feeds.
struct WhitespaceBits {
    std::uint64_t space, newline;
};

WhitespaceBits whitespaceOf(const char* p)
{
    WhitespaceBits bits{0, 0};
#if defined(__SSE2__)
    const __m128i blank = _mm_set1_epi8(' '), tab = _mm_set1_epi8('\t'), feed = _mm_set1_epi8('\n');
    const __m128i four = _mm_set1_epi8(4);
    for (int i = 0; i < 4; i++) {
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
        // Tab to carriage return: 0 to 4 once tab is taken away.
        const __m128i fromTab = _mm_sub_epi8(b, tab);
        const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(fromTab, four), fromTab);
        const __m128i space = _mm_or_si128(control, _mm_cmpeq_epi8(b, blank));
        bits.space |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(space))) << (16 * i);
        bits.newline |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, feed))))
                        << (16 * i);
    }
#else
    for (int i = 0; i < 64; i++) {
        bits.space |= static_cast<std::uint64_t>(isSpace(p[i])) << i;
        bits.newline |= static_cast<std::uint64_t>(p[i] == '\n') << i;
    }
#endif
    return bits;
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
        // Held up to one byte past the longest number: then it is damage.
        carry.append(p, std::min(t, p + (longestNumber + 1 - std::min(carry.size(), longestNumber + 1))));
        if (t == end && carry.size() <= longestNumber)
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
        if (have == 0 && wholeSquaresPaused == 0) {
            const char* after = wholeSquares(p, end);
            if (after != p) {
                p = after;
                continue;
            }
            // Squares of other numbers: the next few go the other way at
            // once, not each tried as whole numbers first.
            wholeSquaresPaused = 64;
        } else if (have == 0) {
            wholeSquaresPaused--;
        }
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
        if (t == end && static_cast<size_t>(t - p) <= longestNumber) { // it may go on in the next bytes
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

// Squares of five whole numbers of at most four digits, as squares drawn
// on the canvas are saved, read many at a time and stored as such. From
// the first number of a square on; returns where the last square it took
// ends (`p` when none). It takes exactly what the number-by-number way
// would: a square it cannot take so (a fraction, a longer number, "-0", a
// corner off the canvas, too near the end of the bytes, too many squares)
// is left to that way, from the end returned.
// The whitespace of 64 bytes is found at once, and each number is read
// from where it starts there: no number waits for the one before it to be
// read to know where it begins.
const char* SquareParser::wholeSquares(const char* p, const char* end)
{
    // Past the 64 bytes looked at, a number that starts at the last of them
    // reads at most five bytes: four of digits after its sign, and the one
    // after them; one more is kept.
    const std::ptrdiff_t room = 64 + 6;
    const char* taken = p; // the end of the last square taken
    // Its line: that of the 64 bytes it ends in, and the line feeds before
    // it there.
    long long windowLine = line, takenWindowLine = line;
    std::uint64_t takenFeeds = 0;
    std::size_t took = 0;
    const auto stop = [&] {
        line = takenWindowLine + ones(takenFeeds);
        readWhole += took;
        return taken;
    };
    int numbers[5];
    int got = 0;
    // Squares the drawing has room for: held here, as each square stored
    // could, for all the compiler knows, change the list.
    std::size_t left = mostSquares - std::min(mostSquares, squares.size());
    bool spaceBefore = true; // `p` begins a number
    for (const char* w = p; end - w >= room; w += 64) {
        const WhitespaceBits bits = whitespaceOf(w);
        for (std::uint64_t starts = ~bits.space & ((bits.space << 1) | spaceBefore); starts; starts &= starts - 1) {
            const int at = __builtin_ctzll(starts);
            const char* q = w + at;
            // The sign taken without a branch: signs come at random.
            const int minus = *q == '-';
            int value = 0;
            const int digits = leadingDigits(q + minus, value);
            const char* after = q + minus + digits;
            if (digits == 0 || !isSpace(*after) || (minus & (value == 0)))
                return stop();
            numbers[got++] = (value ^ -minus) + minus;
            if (got < 5)
                continue;
            got = 0;
            if (left == 0 || !squares.pushWhole(numbers[0], numbers[1], numbers[2], numbers[3], numbers[4]))
                return stop();
            left--;
            took++;
            taken = after;
            takenWindowLine = windowLine;
            takenFeeds = bits.newline & ((std::uint64_t(1) << at) - 1);
        }
        spaceBefore = bits.space >> 63;
        windowLine += ones(bits.newline);
    }
    return stop();
}

// The number at `p`, when it is a plain one followed by whitespace; where
// it ends, or nullptr to read it as a token.
[[gnu::always_inline]] inline const char* SquareParser::quickTake(const char* p, const char* end)
{
    // Most are whole numbers of a few digits: read here, exactly as
    // from_chars reads them (an int of 8 digits is rounded to a float as a
    // decimal is).
    const char* q = p + (*p == '-');
    const char* digits = q;
    int whole = 0;
    for (; q < end && q - digits < 8 && static_cast<unsigned>(*q - '0') < 10; q++)
        whole = whole * 10 + (*q - '0');
    if (q > digits && q < end && isSpace(*q)) {
        if (have < 4)
            corners[have] = *p == '-' ? -static_cast<float>(whole) : static_cast<float>(whole);
        else
            color = *p == '-' ? -whole : whole;
    } else {
        std::from_chars_result read;
        if (have < 4) {
            float value;
            read = std::from_chars(p, end, value);
            if (read.ec != std::errc() || !std::isfinite(value))
                return nullptr;
            corners[have] = value;
        } else {
            read = std::from_chars(p, end, color);
            if (read.ec != std::errc())
                return nullptr;
        }
        if (read.ptr == end || !isSpace(*read.ptr) || static_cast<size_t>(read.ptr - p) > longestNumber)
            return nullptr;
        q = read.ptr;
    }
    if (have == 0)
        squareLine = line;
    store();
    return q;
}

bool SquareParser::take(std::string_view token, long long tokenLine)
{
    if (have == 0)
        squareLine = tokenLine;
    bool number = token.size() <= longestNumber && (have < 4 ? readFloat(token, corners[have]) : readInt(token, color));
    if (!number) {
        result = failure(translation::fill(have < 4 ? _("\"%s\" is not a coordinate") : _("\"%s\" is not a palette index"),
                                           {shown(token)}),
                         tokenLine);
        return false;
    }
    return store();
}

// One more number of the square read: a whole square goes to the list.
[[gnu::always_inline]] inline bool SquareParser::store()
{
    if (++have < 5)
        return true;
    have = 0;
    if (squares.size() >= mostSquares) {
        result = failure(translation::fill(_("a drawing holds at most %s squares"), {std::to_string(mostSquares)}),
                         squareLine);
        refusedMore = true;
        return false;
    }
    squares.push_back(corners[0], corners[1], corners[2], corners[3], color);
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

namespace {

// Where, in `window` (text from somewhere in the middle of a drawing), a
// second parser may take over: just after a line break, where a square
// seems to begin, for a line of one number (a palette index) followed by
// one of two (a corner) is how a square ends and the next begins. Else just
// after the first line break; npos when there is none. Only a guess: the
// first part's parse shows whether it was right.
std::size_t squareStartIn(std::string_view window)
{
    std::size_t first = window.find('\n');
    if (first == std::string_view::npos)
        return first;
    auto tokensOfLine = [&](std::size_t from, std::size_t& next) {
        int tokens = 0;
        bool inToken = false;
        for (next = from; next < window.size() && window[next] != '\n'; next++) {
            bool space = isSpace(window[next]);
            tokens += !space && !inToken;
            inToken = !space;
        }
        return next < window.size() ? tokens : -1; // -1: the line runs past the window
    };
    std::size_t at = first + 1, next = 0;
    int previous = -1;
    for (int lines = 0; lines < 64 && at < window.size(); lines++) {
        int tokens = tokensOfLine(at, next);
        if (tokens < 0)
            break;
        if (previous == 1 && tokens == 2)
            return at;
        previous = tokens;
        at = next + 1;
    }
    return first + 1;
}

// Feeds a part of the text to a parser; says whether the bytes could be
// read (a damaged text is no failure here: the parser holds that). Stops
// early once `goOn` says no, which it is asked before each piece.
using PartReader = std::function<FileResult(SquareParser& parser, const std::function<bool()>& goOn)>;

// Parses the text in two parts side by side, `head` on this thread and
// `tail` (from a line break on) on another, and joins them as one parse of
// the whole would have it. Where the second part did not begin where the
// first one's squares end (the guess of the line break was wrong), or the
// limit on squares falls in the second part, the first part's parser reads
// the second part again itself.
FileResult parseInTwo(SquareList& squares, std::size_t mostSquares, const PartReader& head, const PartReader& tail)
{
    SquareParser first(squares, mostSquares);
    SquareList tailSquares;
    SquareParser second(tailSquares, mostSquares, false);
    FileResult secondRead;
    std::exception_ptr secondFailed;
    std::atomic<bool> stop{false};
    // The second part stops once the two hold more squares than a drawing
    // may: the first part then reads it itself, up to the limit.
    std::atomic<std::size_t> firstHolds{0};
    std::function<bool()> firstGoesOn = [&] {
        firstHolds.store(squares.size(), std::memory_order_relaxed);
        return !stop.load(std::memory_order_relaxed);
    };
    std::function<bool()> secondGoesOn = [&] {
        return !stop.load(std::memory_order_relaxed) &&
               firstHolds.load(std::memory_order_relaxed) + tailSquares.size() <= mostSquares;
    };
    std::thread other;
    if (!startThread(other, [&] {
            try {
                secondRead = tail(second, secondGoesOn);
            } catch (...) {
                secondFailed = std::current_exception();
            }
        }, "read in two")) {
        // No thread to be had: the first part's parser reads on through the second.
        FileResult read = head(first, firstGoesOn);
        if (read.ok && first.ok())
            read = tail(first, firstGoesOn);
        return read.ok ? first.finish() : read;
    }
    FileResult firstRead;
    try {
        firstRead = head(first, firstGoesOn);
    } catch (...) {
        stop = true;
        other.join();
        throw;
    }
    if (!firstRead.ok || !first.ok())
        stop = true; // what the second part holds no longer matters
    other.join();
    if (!firstRead.ok)
        return firstRead;
    if (!first.ok())
        return first.finish();
    if (secondFailed)
        std::rethrow_exception(secondFailed);
    if (!secondRead.ok)
        return secondRead;
    if (!first.betweenSquares() || second.full() || squares.size() + tailSquares.size() > mostSquares) {
        tailSquares.clear();
        FileResult again = tail(first, firstGoesOn);
        if (!again.ok)
            return again;
        return first.finish();
    }
    FileResult result = second.finish();
    if (result.line > 0)
        result.line += first.lastLine() - 1;
    squares.append(std::move(tailSquares));
    return result;
}

// Feeds `text` in pieces of a megabyte, as a file is read.
FileResult feedText(std::string_view text, SquareParser& parser, const std::function<bool()>& goOn)
{
    const std::size_t piece = 1 << 20;
    for (std::size_t at = 0; at < text.size() && goOn(); at += piece)
        if (!parser.feed(text.substr(at, piece)))
            break;
    return {};
}

// Files this large are parsed in two halves side by side.
constexpr std::size_t twoPartsFrom = std::size_t(4) << 20;

} // namespace

FileResult parseDrawingInTwo(std::string_view text, std::size_t splitNear, SquareList& squares,
                             std::size_t mostSquares)
{
    splitNear = std::min(splitNear, text.size());
    std::size_t at = squareStartIn(text.substr(splitNear, 1 << 16));
    if (at == std::string_view::npos)
        return parseDrawing(text, squares, mostSquares);
    std::size_t split = splitNear + at;
    return parseInTwo(
        squares, mostSquares,
        [&](SquareParser& parser, const std::function<bool()>& goOn) {
            return feedText(text.substr(0, split), parser, goOn);
        },
        [&](SquareParser& parser, const std::function<bool()>& goOn) {
            return feedText(text.substr(split), parser, goOn);
        });
}

namespace {

// Reads bytes [from, to) of the open file (to its end when it ends first,
// or when `to` is npos) a megabyte at a time into `parser`; `read` counts
// the bytes read. A file that grows past maxDrawingBytes is refused. On the
// calling thread (`onCaller` given), it is called before each piece, and
// counts the pieces.
FileResult feedFile(int fd, std::size_t from, std::size_t to, SquareParser& parser, const std::function<bool()>& goOn,
                    std::atomic<std::size_t>& read, const std::function<void()>& onCaller, std::size_t& pieces)
{
    std::vector<char> piece(1 << 20);
    for (std::size_t at = from; at < to && goOn();) {
        if (onCaller) {
            onCaller();
            readStep(pieces++);
        }
        std::size_t want = std::min(piece.size(), to - at);
        ssize_t n;
        do
            n = pread(fd, piece.data(), want, static_cast<off_t>(at));
        while (n < 0 && errno == EINTR);
        if (n < 0)
            return systemFailure();
        if (n == 0)
            break;
        at += static_cast<std::size_t>(n);
        read += static_cast<std::size_t>(n);
        if (at > maxDrawingBytes) // it grew while read
            return failure(translation::fill(_("Is larger than %s"), {_("6.6 GiB, more than any drawing can be")}));
        if (!parser.feed(std::string_view(piece.data(), static_cast<std::size_t>(n))))
            break;
    }
    return {};
}

// Reads the open file of `size` bytes into `squares` once, a large one in
// two parts side by side.
FileResult readDrawingOnce(int fd, std::size_t size, SquareList& squares,
                           const std::function<void(double done)>& progress)
{
    std::atomic<std::size_t> read{0};
    std::size_t pieces = 0;
    std::function<void()> onCaller = [&] {
        if (progress)
            progress(std::min(1.0, static_cast<double>(read) / static_cast<double>(std::max<std::size_t>(size, 1))));
    };

    std::thread::id caller = std::this_thread::get_id();
    std::size_t split = std::string_view::npos;
    if (size >= twoPartsFrom) {
        std::string window(1 << 16, '\0');
        ssize_t n = pread(fd, window.data(), window.size(), static_cast<off_t>(size / 2));
        if (n > 0) {
            window.resize(static_cast<std::size_t>(n));
            if (std::size_t at = squareStartIn(window); at != std::string_view::npos)
                split = size / 2 + at;
        }
    }
    if (split == std::string_view::npos) {
        SquareParser parser(squares);
        FileResult result = feedFile(fd, 0, std::string_view::npos, parser, [] { return true; }, read, onCaller, pieces);
        return result.ok ? parser.finish() : result;
    }
    std::size_t tailPieces = 0;
    return parseInTwo(
        squares, maxSquares,
        [&](SquareParser& parser, const std::function<bool()>& goOn) {
            return feedFile(fd, 0, split, parser, goOn, read, onCaller, pieces);
        },
        [&](SquareParser& parser, const std::function<bool()>& goOn) {
            // Told on this thread only when it is the calling one.
            bool here = std::this_thread::get_id() == caller;
            return feedFile(fd, split, std::string_view::npos, parser, goOn, read, here ? onCaller : nullptr,
                            here ? pieces : tailPieces);
        });
}

} // namespace

FileResult readDrawing(const std::string& fileName, SquareList& squares,
                       const std::function<void(double done)>& progress)
{
    const std::size_t had = squares.size();
    FileResult result = readOneVersion(fileName, maxDrawingBytes, _("6.6 GiB, more than any drawing can be"),
                          [&](int fd, std::size_t size) {
                              // What a read before this one took goes.
                              if (had == 0)
                                  squares.clear();
                              while (squares.size() > had)
                                  squares.pop_back();
                              return readDrawingOnce(fd, size, squares, progress);
                          });
    if (!result.ok && result.line == 0) // nothing of a file that could not be read
        while (squares.size() > had)
            squares.pop_back();
    return result;
}
