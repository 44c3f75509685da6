// A file another program changes while it is read: the read gives one
// version of the file (read again after a change), or after a second change
// refuses it; never the start of one version with the rest of another.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "../../tempFolder.h"
#include "files/drawingFile.h"
#include "files/textFile.h"

namespace {

// A drawing text of `lines` squares, one a line of fixed width, each
// square telling its version apart from every other version's.
std::string versionText(int version, std::size_t lines)
{
    std::string text;
    char line[64];
    for (std::size_t i = 0; i < lines; i++) {
        int n = std::snprintf(line, sizeof line, "%6zu %6zu %6zu %6zu %d\n", i % 1000, version * 1000 + i / 1000,
                              i % 1000 + 1, version * 1000 + i / 1000 + 1, version % 3);
        text.append(line, static_cast<std::size_t>(n));
    }
    return text;
}

constexpr std::size_t lineBytes = 30; // as versionText writes them

std::size_t linesOf(const std::string& text) { return text.size() / lineBytes; }

void writeAt(const std::string& path, int flags, const std::string& text)
{
    int fd = open(path.c_str(), O_WRONLY | flags);
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(writeAll(fd, text, (flags & O_APPEND) ? -1 : 0));
    close(fd);
}

// How another program changes the file; gives what the file holds then.
enum class Change { truncated, rewrittenSameSize, appended, replacedByRename };

std::string changeFile(Change change, const std::string& path, const std::string& now, int newVersion)
{
    std::string next;
    switch (change) {
    case Change::truncated: // to its first 30 % of squares
        next = now.substr(0, linesOf(now) * 3 / 10 * lineBytes);
        EXPECT_EQ(truncate(path.c_str(), static_cast<off_t>(next.size())), 0);
        break;
    case Change::rewrittenSameSize: // over the old bytes, in place
        next = versionText(newVersion, linesOf(now));
        writeAt(path, 0, next);
        break;
    case Change::appended:
        next = now + versionText(newVersion, linesOf(now) / 10);
        writeAt(path, O_APPEND, next.substr(now.size()));
        break;
    case Change::replacedByRename: { // another file takes its name
        next = versionText(newVersion, linesOf(now) * 8 / 10);
        std::string other = path + ".new";
        writeAt(other, O_CREAT | O_TRUNC, next);
        EXPECT_EQ(rename(other.c_str(), path.c_str()), 0);
        break;
    }
    }
    return next;
}

const char* nameOf(Change change)
{
    switch (change) {
    case Change::truncated: return "truncated";
    case Change::rewrittenSameSize: return "rewritten the same size";
    case Change::appended: return "appended to";
    case Change::replacedByRename: return "replaced by rename";
    }
    return "";
}

// The change the hook makes, and when: before piece `atPiece[r]` of read r.
struct During {
    Change change;
    std::string path, text; // the file, and what it holds now
    std::vector<std::size_t> atPiece;
    std::size_t read = 0;   // the reads begun so far
    int changes = 0;        // made so far
};
During* during = nullptr;

void changeWhileRead(std::size_t piece)
{
    if (piece == 0)
        during->read++;
    std::size_t read = during->read - 1;
    if (read < during->atPiece.size() && piece == during->atPiece[read]) {
        during->changes++;
        during->text = changeFile(during->change, during->path, during->text, 1 + during->changes);
    }
}

struct HookDuring {
    explicit HookDuring(During& d)
    {
        during = &d;
        readStep = changeWhileRead;
    }
    ~HookDuring()
    {
        readStep = [](std::size_t) {};
        during = nullptr;
    }
};

enum class Reader { drawing, largeDrawing, text };

const char* nameOf(Reader reader)
{
    switch (reader) {
    case Reader::drawing: return "drawing of one part";
    case Reader::largeDrawing: return "drawing of two parts";
    case Reader::text: return "text";
    }
    return "";
}

TEST(OneVersionRead, AFileChangedWhileReadIsReadAgainOrRefusedNeverMixed)
{
    struct Row {
        std::vector<std::size_t> atPiece; // of each read the file is changed in
        const char* when;
    };
    const Row rows[] = {
        {{1}, "once, after the first piece"},
        {{3}, "once, before the last read"},
        {{1, 0}, "during the first read and again during the second"},
        {{3, 1}, "late in the first read and again in the second"},
    };
    const Change changes[] = {Change::truncated, Change::rewrittenSameSize, Change::appended,
                              Change::replacedByRename};
    for (Reader reader : {Reader::drawing, Reader::largeDrawing, Reader::text}) {
        // 2.5 MiB is read in four reads of at most a megabyte; 6 MiB in two
        // parts side by side, the first of four pieces.
        std::size_t bytes = reader == Reader::largeDrawing ? (std::size_t(6) << 20) : (std::size_t(5) << 19);
        for (Change change : changes) {
            for (const Row& row : rows) {
                SCOPED_TRACE(std::string(nameOf(reader)) + ", " + nameOf(change) + " " + row.when);
                TempFolder folder;
                During d{change, folder.file("d.cs"), versionText(1, bytes / lineBytes), row.atPiece};
                folder.write("d.cs", d.text);
                FileResult result;
                SquareList squares;
                std::string text;
                {
                    HookDuring hook(d);
                    if (reader == Reader::text)
                        result = readTextFile(d.path, std::size_t(64) << 20, "64 MiB", text);
                    else
                        result = readDrawing(d.path, squares);
                }
                if (d.changes != static_cast<int>(row.atPiece.size())) {
                    ADD_FAILURE() << "the file was changed " << d.changes << " times, not as meant";
                    continue;
                }
                if (row.atPiece.size() == 2) {
                    EXPECT_FALSE(result.ok);
                    EXPECT_NE(result.reason.find("changed while it was read"), std::string::npos) << result.reason;
                    EXPECT_EQ(result.line, 0);
                    EXPECT_TRUE(squares.empty());
                    EXPECT_TRUE(text.empty());
                    continue;
                }
                if (!result.ok) {
                    ADD_FAILURE() << result.reason << " (line " << result.line << ")";
                    continue;
                }
                // The version the file holds now, and the stamp says it.
                EXPECT_TRUE(result.stamp == stampOf(d.path));
                EXPECT_EQ(d.read, 2u);
                if (reader == Reader::text) {
                    EXPECT_TRUE(text == d.text) << text.size() << " bytes read, " << d.text.size() << " in the file";
                } else {
                    SquareList expected;
                    EXPECT_TRUE(parseDrawing(d.text, expected).ok);
                    EXPECT_EQ(squares.size(), expected.size());
                    EXPECT_TRUE(formatDrawing(squares) == formatDrawing(expected)) << "a mix of versions";
                }
            }
        }
    }
}

TEST(OneVersionRead, AFileLeftAloneIsReadOnce)
{
    TempFolder folder;
    std::string text = versionText(1, (std::size_t(6) << 20) / lineBytes);
    During d{Change::appended, folder.write("d.cs", text), text, {}};
    SquareList squares;
    FileResult result;
    {
        HookDuring hook(d);
        result = readDrawing(d.path, squares);
    }
    ASSERT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(d.read, 1u);
    EXPECT_EQ(squares.size(), linesOf(text));
    EXPECT_TRUE(result.stamp == stampOf(d.path));
}

TEST(OneVersionRead, ANewModeIsNoNewContentsButTouchesTheFile)
{
    TempFolder folder;
    std::string path = folder.write("d.cs", "0 0 1 1 1\n");
    FileStamp before = stampOf(path);
    ASSERT_TRUE(before.known);
    // The status change time is the kernel's own; wait on it, not a clock.
    FileStamp after;
    for (mode_t mode = 0600;; mode ^= 0004) {
        ASSERT_EQ(chmod(path.c_str(), mode), 0);
        after = stampOf(path);
        if (after.changeSeconds != before.changeSeconds || after.changeNanoseconds != before.changeNanoseconds)
            break;
    }
    EXPECT_TRUE(before == after); // "changed by another program" goes by the contents
    EXPECT_FALSE(untouchedBetween(before, after));
    EXPECT_TRUE(untouchedBetween(after, stampOf(path)));
}

} // namespace
