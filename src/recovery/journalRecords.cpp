/*
 * Writes and reads the text records of a recovery journal and works out the folder for journals. A
 * square becomes one line in appendRecord(); on the way back, feed() cuts incoming text into lines
 * and line() applies each to the square list. Both share one result, so the first bad record stops
 * the replay. Numbers go through to_chars and from_chars, which ignore the locale.
 */
#include "recovery/journalRecords.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "files/drawingFile.h"
#include "text/translation.h"

namespace {

const std::string_view headerStart = "BrenmoV2 recovery journal ";

// Floats in their shortest form that reads back to the same value.
void appendNumber(std::string& out, float value)
{
    char buffer[32];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
    out.append(buffer, ec == std::errc() ? end : buffer);
}

// Parses "A x1 y1 x2 y2 color"; false when the line is anything else.
bool parseAdd(std::string_view line, ColoredSquare& s)
{
    if (line.substr(0, 2) != "A ")
        return false;
    // from_chars skips no spaces, so exactly one must follow each corner value: "A 0 1 2.5 3 4"
    // gives corners (0, 1) and (2.5, 3) and color 4. When this returns false, s may be partly
    // filled.
    const char* p = line.data() + 2;
    const char* end = line.data() + line.size();
    float* corners[] = {&s.square.topLeft[0], &s.square.topLeft[1], &s.square.bottomRight[0],
                        &s.square.bottomRight[1]};
    for (float* c : corners) {
        auto [next, ec] = std::from_chars(p, end, *c);
        // "nan" and "inf" read as floats, but no square has such a corner.
        if (ec != std::errc() || !std::isfinite(*c) || next == end || *next != ' ')
            return false;
        p = next + 1;
    }
    auto [next, ec] = std::from_chars(p, end, s.color);
    return ec == std::errc() && next == end;
}

} // namespace

std::string journalFolder()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/') // a relative one is to be ignored
        return std::string(state) + "/brenmo";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::string(home) + "/.local/state/brenmo";
    // OrphanJournal::findNewest() takes an empty name as no folder and finds nothing.
    return "";
}

void appendRecord(std::string& out, const ColoredSquare& s)
{
    out += 'A';
    for (float v : {s.square.topLeft[0], s.square.topLeft[1], s.square.bottomRight[0], s.square.bottomRight[1]}) {
        out += ' ';
        appendNumber(out, v);
    }
    char index[16];
    out += ' ';
    out.append(index, std::to_chars(index, index + sizeof index, s.color).ptr);
    out += '\n';
}

bool JournalReplay::feed(std::string_view text)
{
    // Pieces may end in the middle of a record, so the unfinished tail waits in carry. After "A 1
    // 2" and then " 3 4 0\n", line() gets "A 1 2 3 4 0" once.
    for (size_t end; result.ok && (end = text.find('\n')) != std::string_view::npos;) {
        if (carry.empty()) {
            line(text.substr(0, end));
        } else {
            carry.append(text.data(), end);
            // line() gets a view into carry, so carry may be cleared only afterwards.
            line(carry);
            carry.clear();
        }
        text.remove_prefix(end + 1);
    }
    if (result.ok)
        carry.append(text.data(), text.size());
    return result.ok;
}

void JournalReplay::line(std::string_view record)
{
    number++;
    ColoredSquare s;
    if (number == 1) {
        // feed() passes lines without their newline, so the header is compared without its last
        // character.
        if (record != journalHeader.substr(0, journalHeader.size() - 1))
            result = failure(record.substr(0, headerStart.size()) == headerStart ? _("a journal of another version")
                                                                                 : _("not a recovery journal"),
                             1);
    } else if (record == "R") {
        if (squares.empty())
            result = failure(_("it removes a square that is not there"), number);
        else
            squares.pop_back();
    } else if (parseAdd(record, s)) {
        // Checking before the push keeps the replay from growing the list past maxSquares.
        if (squares.size() >= maxSquares)
            result = failure(translation::fill(_("a drawing holds at most %s squares"), {std::to_string(maxSquares)}),
                             number);
        else
            squares.push_back(s);
    } else {
        result = failure(translation::fill(_("\"%s\" is not a record"), {visibleToken(record.substr(0, 40))}),
                         number);
    }
}

FileResult replayJournal(std::string_view text, SquareList& squares)
{
    JournalReplay replay(squares);
    // The return value can be dropped because finish() gives the outcome.
    replay.feed(text);
    return replay.finish();
}
