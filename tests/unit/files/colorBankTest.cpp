/*
 * Checks which colors a ColorBank holds, and what it prints, after being built from good, damaged
 * and unusable files. load() builds a bank with both standard streams captured and hands back
 * colors and texts together, which the tests compare with tables of file contents. Complete colors
 * before any damage are kept and the damage is told on standard error; a file that yields no color
 * gives the built-in palette. Files are made in a TempFolder, and the read-only case is loaded in
 * a child process.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include <vector>

#include "../../childProcess.h"
#include "../../tempFolder.h"
#include "files/colorBank.h"

namespace {

using Colors = std::vector<std::vector<float>>;

const Colors rgb = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};

// What building one bank left behind: its colors as plain numbers, which compare with ==, and the
// text it sent to each stream.
struct Loaded {
    Colors colors;
    std::string out;
    std::string err;
};

Loaded load(const std::string& fileName)
{
    // The captures start before the bank is built because its constructor does the printing. Each
    // must be fetched before another begins, as a stream can be captured only once at a time.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    ColorBank bank(fileName);
    Loaded loaded;
    loaded.out = testing::internal::GetCapturedStdout();
    loaded.err = testing::internal::GetCapturedStderr();
    // Copies three components of each color; the fourth shows only in the listing on standard
    // output.
    for (int i = 0; i < bank.size(); i++)
        loaded.colors.push_back({bank[i][0], bank[i][1], bank[i][2]});
    return loaded;
}

TEST(ColorBank, ReadsExactlyTheCompleteColors)
{
    // `colors` holds the colors completed before the damage. Numbers already read for a broken
    // color are dropped with it: "0 red 1" leaves two colors, not a third that starts with 0.
    struct Case {
        const char* name;
        const char* text;
        Colors colors;
        const char* err; // a part of the one line on standard error, or ""
    } cases[] = {
        {"one per line", "1 0 0\n0 1 0\n0 0 1\n", rgb, ""},
        {"no final line break", "1 0 0\n0 1 0\n0 0 1", rgb, ""},
        {"one line", "1 0 0 0 1 0 0 0 1\n", rgb, ""},
        {"tabs and CRLF", "1\t0\t0\r\n0\t1\t0\r\n0 0 1\r\n", rgb, ""},
        {"exponent", "0.5e0 1 0\n", {{0.5f, 1, 0}}, ""},
        {"stray number", "1 0 0\n0 1 0\n0 0 1\n0.5\n", rgb, "line 4: the last color has only 1 number"},
        {"two stray numbers", "1 0 0\n0.5 1\n", {{1, 0, 0}}, "line 2: the last color has only 2 numbers"},
        {"text", "1 0 0\n0 1 0\n0 red 1\n", {{1, 0, 0}, {0, 1, 0}}, "line 3: \"red\" is not a number"},
        {"out of range", "1 0 0\n1e39 0 0\n", {{1, 0, 0}}, "line 2: \"1e39\" is not a number"},
        {"not a number", "1 0 0\nnan 0 0\n", {{1, 0, 0}}, "line 2: \"nan\" is not a number"},
        {"infinite", "1 0 0\n0 -inf 0\n", {{1, 0, 0}}, "line 2: \"-inf\" is not a number"},
        // Bytes of a binary file are shown, never printed raw; characters stay whole.
        {"binary", "1 0 0\n\x89PNG\x1A\xFF\xC3 0 0\n", {{1, 0, 0}},
         "line 2: \"\\x89PNG\\x1A\\xFF\\xC3\" is not a number"},
        {"characters", "1 0 0\n\xC3\xA9t\xC3\xA9\xE6\x97\xA5 0 0\n", {{1, 0, 0}},
         "line 2: \"\xC3\xA9t\xC3\xA9\xE6\x97\xA5\" is not a number"},
        {"overlong, surrogate and past U+10FFFF", "1 0 0\n\xC0\xAF\xED\xA0\x80\xF4\x90\x80\x80 0 0\n", {{1, 0, 0}},
         "line 2: \"\\xC0\\xAF\\xED\\xA0\\x80\\xF4\\x90\\x80\\x80\" is not a number"},
        {"cut short", "1 0 0\n\xE6\x97 0 0\n", {{1, 0, 0}}, "line 2: \"\\xE6\\x97\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        Loaded loaded = load(folder.write("colorBank.txt", c.text));
        EXPECT_EQ(loaded.colors, c.colors);
        // With no message expected, standard error must be wholly empty; otherwise the expected
        // part may stand anywhere in it, since the path comes before it.
        if (*c.err)
            EXPECT_NE(loaded.err.find(c.err), std::string::npos) << loaded.err;
        else
            EXPECT_EQ(loaded.err, "");
    }
}

TEST(ColorBank, ListsThePaletteOnStandardOutput)
{
    TempFolder folder;
    Loaded loaded = load(folder.write("colorBank.txt", "1 0 0\n0 1 0\n0 0 1"));
    // One line a color, each ending in a space. The w is listed as 0 although the file gives three
    // numbers a color, and the last color counts without a final line break.
    EXPECT_EQ(loaded.out, "x = 1 y = 0 z = 0 w = 0 \nx = 0 y = 1 z = 0 w = 0 \nx = 0 y = 0 z = 1 w = 0 \n");
}

TEST(ColorBank, FilesThatAreNotPlainTextFilesGiveTheirReason)
{
    TempFolder folder;
    mkfifo(folder.file("pipe").c_str(), 0644); // no writer: opening it must not wait for one
    // The link holds a relative name, found from the link's own folder. It checks that the kind of
    // the file behind a link is what counts.
    std::filesystem::create_symlink("pipe", folder.file("link-to-pipe"));
    std::string huge = folder.write("huge.txt", "");
    // Stretches the empty file to 1048577 bytes, one more than 1 MiB, without writing any data.
    ASSERT_EQ(truncate(huge.c_str(), (1 << 20) + 1), 0);
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder.path, "Is a directory"},
        {folder.file("pipe"), "Is a FIFO, not a regular file"},
        {folder.file("link-to-pipe"), "Is a FIFO, not a regular file"},
        {"/dev/zero", "Is a device, not a regular file"},
        {huge, "Is larger than 1 MiB, more than any palette can be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Loaded loaded = load(c.path);
        // The whole text is compared: the path as it was given, so the link's name and not that of
        // the pipe behind it, then the reason, all on one line.
        EXPECT_EQ(loaded.err, c.path + ": " + c.reason + "; using the built-in palette\n");
        // The built-in palette has eight colors.
        EXPECT_EQ(loaded.colors.size(), 8u);
    }
}

TEST(ColorBank, AByteOrderMarkIsNotPartOfTheText)
{
    TempFolder folder;
    // The literal is in two parts because a hex escape takes every hex digit that follows: joined,
    // the 1 would become part of \xBF.
    Loaded loaded = load(folder.write("bom.txt", "\xEF\xBB\xBF" "1 0 0\n0 1 0\n0 0 1\n"));
    EXPECT_EQ(loaded.colors, rgb);
    EXPECT_EQ(loaded.err, "");
    // A control byte in a bad token is shown, not passed on.
    loaded = load(folder.write("nul.txt", std::string("1 0 0\n0 \0 1\n", 12)));
    // The length 12, six bytes a line, keeps the zero byte and what follows it; without it the
    // string would end at that byte.
    EXPECT_EQ(loaded.err, folder.file("nul.txt") + ": line 2: \"\\x00\" is not a number\n");
}

TEST(ColorBank, ReadOnlyFileIsUsed)
{
    TempFolder folder;
    // The other user must be able to enter the folder to reach the file.
    chmod(folder.path.c_str(), 0755);
    std::string path = folder.write("colorBank.txt", "1 0 0\n0 1 0\n0 0 1\n");
    // If the load asked for write access too, it would fail for that user and give the eight
    // built-in colors instead of these three.
    chmod(path.c_str(), 0444);
    // By a user who may read the file but not write it.
    int status = inChild([&] { return load(path).colors == rgb ? 0 : 1; }, true);
    EXPECT_EQ(status, 0);
}

TEST(ColorBank, FallsBackToTheBuiltInPaletteWhenNoColorCanBeHad)
{
    TempFolder folder;
    // A missing file gives the built-in palette, which then serves as the measure for every case
    // below.
    Colors builtIn = load(folder.file("missing.txt")).colors;
    ASSERT_GE(builtIn.size(), 1u);
    // The built-in colors are those of the sample file shipped with the program.
    EXPECT_EQ(load(BRENMO_SOURCE_DIR "/colorBank.txt").colors, builtIn);

    // The folder's `err` is only the common ending; its exact reason is checked in the test of
    // files that are not plain text files.
    struct Case {
        const char* name;
        std::string path;
        const char* err;
    } cases[] = {
        {"missing", folder.file("missing.txt"), "No such file or directory; using the built-in palette"},
        {"empty", folder.write("empty.txt", ""), "no colors; using the built-in palette"},
        {"blank", folder.write("blank.txt", " \n\n"), "no colors; using the built-in palette"},
        {"incomplete", folder.write("short.txt", "1 0\n"), "only 2 numbers; using the built-in palette"},
        {"folder", folder.path, "using the built-in palette"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Loaded loaded = load(c.path);
        EXPECT_EQ(loaded.colors, builtIn);
        EXPECT_NE(loaded.err.find(c.err), std::string::npos) << loaded.err;
        // Whatever the cause, it is told in exactly one line.
        EXPECT_EQ(std::count(loaded.err.begin(), loaded.err.end(), '\n'), 1) << loaded.err;
        // The palette in use is listed after a fallback as well, one line a color.
        EXPECT_EQ(std::count(loaded.out.begin(), loaded.out.end(), '\n'), static_cast<long>(builtIn.size()));
    }
}

TEST(ColorBank, RenderingColorIsClampedToThePalette)
{
    TempFolder folder;
    // Captured only to keep the palette listing out of the test's own output.
    testing::internal::CaptureStdout();
    ColorBank bank(folder.write("colorBank.txt", "1 0 0\n0 1 0\n0 0 1\n"));
    testing::internal::GetCapturedStdout();
    // The three colors have indexes 0 to 2. Below the range gives the first, so -5 gives 0; past
    // it gives the last, so both 3, the first index too high, and 1000 give 2.
    EXPECT_EQ(bank.colorFor(-5).getfv(), bank[0].getfv());
    EXPECT_EQ(bank.colorFor(1).getfv(), bank[1].getfv());
    EXPECT_EQ(bank.colorFor(3).getfv(), bank[2].getfv());
    EXPECT_EQ(bank.colorFor(1000).getfv(), bank[2].getfv());
}

} // namespace
