#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <cstdint>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../../childProcess.h"
#include "../../squares.h"
#include "../../tempFolder.h"
#include "files/drawingFile.h"

namespace {

using Squares = SquareList;

void expectSameSquares(const Squares& actual, const Squares& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    auto a = actual.begin();
    for (const ColoredSquare& e : expected) {
        EXPECT_EQ(formatDrawing({*a}), formatDrawing({e}));
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(a->square.topLeft[i], e.square.topLeft[i]);
            EXPECT_EQ(a->square.bottomRight[i], e.square.bottomRight[i]);
        }
        ++a;
    }
}

const Squares example = {square(-100, -50, 20, 30, 2), square(0, 0, 5, -7, 0)};
const char exampleText[] = "-100 -50 \n20 30 \n2\n0 0 \n5 -7 \n0\n";

std::vector<std::string> leftovers(const TempFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        std::string name = entry.path().filename().string();
        if (name.rfind(".brenmo-save-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

TEST(DrawingFile, WritesTheExactBytes)
{
    EXPECT_EQ(formatDrawing(example), exampleText);
    EXPECT_EQ(formatDrawing({}), "");
    EXPECT_EQ(formatDrawing({square(12.5f, 1234567.f, -0.25f, 1e-5f, -3)}),
              "12.5 1.23457e+06 \n-0.25 1e-05 \n-3\n");

    TempFolder folder;
    ASSERT_TRUE(writeDrawing(folder.file("a.cs"), example, folder.file("state")).ok);
    EXPECT_EQ(folder.read("a.cs"), exampleText);
    ASSERT_TRUE(writeDrawing(folder.file("empty.cs"), {}, folder.file("state")).ok);
    EXPECT_TRUE(std::filesystem::exists(folder.file("empty.cs")));
    EXPECT_EQ(std::filesystem::file_size(folder.file("empty.cs")), 0u);
}

TEST(DrawingFile, RoundTripKeepsEverySquareInOrder)
{
    const Squares cases[] = {
        {},
        {square(0, 0, 0, 0, 0)},
        example,
        {square(-256, -256, 255, 255, 7), square(12.5f, -0.125f, 3.75f, 100.5f, 1),
         square(1, 2, 3, 4, 5000), square(4, 3, 2, 1, -1)},
    };
    for (const Squares& drawing : cases) {
        TempFolder folder;
        ASSERT_TRUE(writeDrawing(folder.file("d.cs"), drawing, folder.file("state")).ok);
        Squares loaded = {square(9, 9, 9, 9, 9)}; // loading appends
        FileResult result = readDrawing(folder.file("d.cs"), loaded);
        EXPECT_TRUE(result.ok) << result.reason;
        ASSERT_EQ(loaded.size(), drawing.size() + 1);
        EXPECT_EQ(loaded.front().color, 9);
        expectSameSquares(SquareList(std::next(loaded.begin()), loaded.end()), drawing);
    }
}

TEST(DrawingFile, AnyWhitespaceSeparatesTheNumbers)
{
    const char* texts[] = {
        "-100 -50 20 30 2 0 0 5 -7 0",
        "-100\t-50\t20\t30\t2\n0\t0\t5\t-7\t0\n",
        "-100 -50 \r\n20 30 \r\n2\r\n0 0 \r\n5 -7 \r\n0\r\n",
        "  \n-100 -50 20\n30 +2 0 0 5 -7 0",
    };
    for (const char* text : texts) {
        Squares loaded;
        FileResult result = parseDrawing(text, loaded);
        EXPECT_TRUE(result.ok) << text;
        expectSameSquares(loaded, example);
    }
}

TEST(DrawingFile, DamageStopsTheReadAndSaysWhere)
{
    struct Case {
        std::string text;
        size_t squares;
        long long line;
        std::string reason;
    } cases[] = {
        {"", 0, 0, ""},
        {"1 2 3 4 5\n6 7 8 9 \n", 1, 2, "the last square is incomplete"},
        {"1 2 3 4 5\n6 7\n", 1, 2, "the last square is incomplete"},
        {"1 2 3 4 5\n6 seven 8 9 1\n", 1, 2, "\"seven\" is not a coordinate"},
        {"1 2 \n3 4 \nblue\n", 0, 3, "\"blue\" is not a palette index"},
        {"1 2 \n3 4 \n2.5\n", 0, 3, "\"2.5\" is not a palette index"},
        {"1 2 3 4 99999999999\n", 0, 1, "\"99999999999\" is not a palette index"},
        {"1e39 2 3 4 5\n", 0, 1, "\"1e39\" is not a coordinate"},
        {"nan 2 3 4 5\n", 0, 1, "\"nan\" is not a coordinate"},
        {"1 -inf 3 4 5\n", 0, 1, "\"-inf\" is not a coordinate"},
        {"1 2 3 4 5\n\n\n1,5 2 3 4 5\n", 1, 4, "\"1,5\" is not a coordinate"},
        {"+-100 2 3 4 5\n", 0, 1, "\"+-100\" is not a coordinate"},
        {"\xEF\xBB\xBF" "1 2 3 4 5\n", 1, 0, ""},
        {"1 2 3 4 5\n6\x01" "7 8 9 1\n", 1, 2, "\"6\\x01" "7\" is not a coordinate"},
        {std::string("1 2 3 4 5\n6\0" "7 8 9 1\n", 20), 1, 2, "\"6\\x00" "7\" is not a coordinate"},
        // A token cut short for the message is cut between characters.
        {"1 2 3 4 5\n" + std::string(23, 'x') + "\xC3\xA9 2 3 4 5\n", 1, 2,
         "\"" + std::string(23, 'x') + "\" is not a coordinate"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Squares loaded;
        FileResult result = parseDrawing(c.text, loaded);
        EXPECT_EQ(result.ok, c.line == 0);
        EXPECT_EQ(result.line, c.line);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_EQ(loaded.size(), c.squares);
    }
}

TEST(DrawingFile, ReportsWhyAFileCannotBeRead)
{
    TempFolder folder;
    mkfifo(folder.file("pipe").c_str(), 0644); // no writer: opening it must not wait for one
    std::filesystem::create_symlink("pipe", folder.file("link-to-pipe.cs"));
    std::string huge = folder.write("huge.cs", "");
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(maxDrawingBytes) + 1), 0); // sparse
    struct Case {
        std::string path;
        const char* reason;
    } cases[] = {
        {folder.file("missing.cs"), "No such file or directory"},
        {folder.path, "Is a directory"},
        {folder.file("pipe"), "Is a FIFO, not a regular file"},
        {folder.file("link-to-pipe.cs"), "Is a FIFO, not a regular file"},
        {"/dev/zero", "Is a device, not a regular file"},
        {huge, "Is larger than 6.6 GiB, more than any drawing can be"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Squares loaded;
        FileResult result = readDrawing(c.path, loaded);
        EXPECT_FALSE(result.ok);
        EXPECT_EQ(result.line, 0);
        EXPECT_EQ(result.reason, c.reason);
        EXPECT_TRUE(loaded.empty());
    }
    Squares loaded;

    // Opened for reading only: a read-only drawing loads, for anyone who may read it.
    std::string path = folder.write("ro.cs", exampleText);
    chmod(path.c_str(), 0444);
    chmod(folder.path.c_str(), 0755);
    int status = inChild([&] { return readDrawing(path, loaded).ok && loaded.size() == 2 ? 0 : 1; }, true);
    EXPECT_EQ(status, 0);
}

// A file read, whole or up to its damage, comes with its stamp as it was read.
TEST(DrawingFile, AReadSaysWhatTheFileWas)
{
    TempFolder folder;
    for (const char* text : {"1 2 \n3 4 \n0\n", "1 2 \n3 4 \nnine\n"}) {
        std::string path = folder.write("read.cs", text);
        SquareList squares;
        FileResult read = readDrawing(path, squares);
        EXPECT_TRUE(read.stamp.known) << text;
        EXPECT_TRUE(read.stamp == stampOf(path)) << text;
        EXPECT_EQ(read.stamp.size, static_cast<long long>(std::strlen(text)));
    }
}

TEST(DrawingFile, FailedSaveLeavesTheOldFileAsItWas)
{
    TempFolder folder;
    chmod(folder.path.c_str(), 0777);
    const Squares bigger(200, square(1, 2, 3, 4, 5));

    // A read-only file is not replaced.
    std::string readOnly = folder.write("ro.cs", exampleText);
    chmod(readOnly.c_str(), 0444);
    int status = inChild([&] { return writeDrawing(readOnly, bigger, folder.file("state")).ok ? 0 : 1; }, true);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(folder.read("ro.cs"), exampleText);

    // A full disk: the write runs out of room half way.
    std::string full = folder.write("full.cs", exampleText);
    status = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileResult result = writeDrawing(full, bigger, folder.file("state"));
        return !result.ok && result.reason == "File too large" ? 1 : 0;
    }, false);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(folder.read("full.cs"), exampleText);

    // A missing folder, and a folder in place of the file.
    FileResult noFolder = writeDrawing(folder.file("nowhere/d.cs"), example, folder.file("state"));
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(noFolder.reason, "No such file or directory");
    FileResult isFolder = writeDrawing(folder.path, example, folder.file("state"));
    EXPECT_FALSE(isFolder.ok);

    EXPECT_TRUE(leftovers(folder).empty());
}

TEST(DrawingFile, SaveKeepsPermissionsAndWritesThroughLinks)
{
    TempFolder folder;
    std::string path = folder.write("kept.cs", "old");
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(writeDrawing(path, example, folder.file("state")).ok);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.read("kept.cs"), exampleText);

    std::filesystem::create_directory(folder.file("real"));
    folder.write("real/target.cs", "old");
    std::filesystem::create_symlink("real/target.cs", folder.file("link.cs"));
    ASSERT_TRUE(writeDrawing(folder.file("link.cs"), example, folder.file("state")).ok);
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.cs")));
    EXPECT_EQ(folder.read("real/target.cs"), exampleText);
    EXPECT_TRUE(leftovers(folder).empty());
}

} // namespace

namespace {

// What a file is, apart from its bytes.
struct Identity {
    mode_t kind, mode;
    ino_t inode;
    nlink_t links;
    uid_t owner;
    gid_t group;
    bool operator==(const Identity& o) const
    {
        return kind == o.kind && mode == o.mode && inode == o.inode && links == o.links &&
               owner == o.owner && group == o.group;
    }
};

std::ostream& operator<<(std::ostream& out, const Identity& i)
{
    return out << "kind " << std::oct << i.kind << " mode " << i.mode << std::dec << " inode " << i.inode
               << " links " << i.links << " owner " << i.owner << ":" << i.group;
}

Identity identityOf(const std::string& path)
{
    struct stat st = {};
    lstat(path.c_str(), &st);
    return {static_cast<mode_t>(st.st_mode & S_IFMT), static_cast<mode_t>(st.st_mode & 07777), st.st_ino,
            st.st_nlink, st.st_uid, st.st_gid};
}

} // namespace

namespace {

// A save over a target of one kind or another: the target's kind, owner,
// links and bytes after it.
struct KeptTarget {
    const char* name;
    std::function<std::string(const TempFolder&)> make; // the target, as it is before the save
    bool needsRoot;                     // to set up owners, or to save as user nobody
    bool unprivileged;                  // saved by user nobody
    bool fullDisk;                      // the write runs out of room after 100 bytes
    const char* reason;                 // "" when the save succeeds
    bool sameInode = true;              // false: replaced by a rename, which is faithful here
    const char* otherName = nullptr;    // the target's other hard link, which shows what it shows
};

void PrintTo(const KeptTarget& c, std::ostream* out)
{
    *out << c.name;
}

const uid_t nobody = 65534;

const KeptTarget keptTargets[] = {
    {"a FIFO", [](const TempFolder& folder) {
         mkfifo(folder.file("pipe.cs").c_str(), 0666);
         return folder.file("pipe.cs");
     }, false, false, false, "Is a FIFO, not a regular file"},
    {"a link to a FIFO", [](const TempFolder& folder) {
         mkfifo(folder.file("pipe.cs").c_str(), 0666);
         std::filesystem::create_symlink("pipe.cs", folder.file("to-pipe.cs"));
         return folder.file("to-pipe.cs");
     }, false, false, false, "Is a FIFO, not a regular file"},
    {"a folder", [](const TempFolder& folder) {
         std::filesystem::create_directory(folder.file("dir.cs"));
         return folder.file("dir.cs");
     }, false, false, false, "Is a directory"},
    {"one of two hard links", [](const TempFolder& folder) {
         std::string a = folder.write("linked.cs", exampleText);
         link(a.c_str(), folder.file("other-name.cs").c_str());
         return a;
     }, false, false, false, "", true, "other-name.cs"},
    {"a hard link on a full disk", [](const TempFolder& folder) {
         std::string a = folder.write("full.cs", exampleText);
         link(a.c_str(), folder.file("full-other.cs").c_str());
         return a;
     }, false, false, true, "File too large", true, "full-other.cs"},
    {"another user's file", [](const TempFolder& folder) {
         std::string a = folder.write("theirs.cs", exampleText);
         chmod(a.c_str(), 0666);
         return a;
     }, true, true, false, ""},
    {"root's file, saved by root, owned by nobody", [](const TempFolder& folder) {
         std::string a = folder.write("nobodys.cs", exampleText);
         chmod(a.c_str(), 0664);
         if (chown(a.c_str(), nobody, nobody) != 0)
             return std::string();
         return a;
     }, true, false, false, "", false},
    {"a file in a folder its user cannot write", [](const TempFolder& folder) {
         std::filesystem::create_directory(folder.file("locked"));
         std::string a = folder.write("locked/in.cs", exampleText);
         chmod(a.c_str(), 0666);
         chmod(folder.file("locked").c_str(), 0555);
         return a;
     }, true, true, false, ""},
};

} // namespace

class SaveOverATarget : public testing::TestWithParam<KeptTarget> {
protected:
    void TearDown() override
    {
        if (std::filesystem::exists(folder.file("locked")))
            chmod(folder.file("locked").c_str(), 0755); // so that the folder can go
    }

    TempFolder folder;
};

TEST_P(SaveOverATarget, NeverChangesWhatTheTargetIs)
{
    const KeptTarget& c = GetParam();
    if (c.needsRoot && geteuid() != 0)
        GTEST_SKIP() << "needs root to set the owners up, or to save as another user";
    chmod(folder.path.c_str(), 0777);
    const Squares bigger(200, square(1, 2, 3, 4, 5));
    const std::string biggerText = formatDrawing(bigger);
    // Safety copies of files rewritten in place, by root and by nobody alike.
    std::filesystem::create_directory(folder.file("state"));
    chmod(folder.file("state").c_str(), 0777);

    std::string target = c.make(folder);
    ASSERT_FALSE(target.empty()) << "the target could not be set up";
    Identity before = identityOf(std::filesystem::canonical(target));
    std::string oldBytes = before.kind == S_IFREG ? folder.read(target.substr(folder.path.size() + 1)) : "";
    int status = inChild([&] {
        if (c.fullDisk) {
            signal(SIGXFSZ, SIG_IGN);
            rlimit limit = {100, 100};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        FileResult result = writeDrawing(target, bigger, folder.file("state"));
        return result.ok == (*c.reason == 0) && result.reason == c.reason ? 0 : 1;
    }, c.unprivileged);
    EXPECT_EQ(status, 0) << "the save did not come out as expected";
    Identity after = identityOf(std::filesystem::canonical(target));
    if (!c.sameInode)
        after.inode = before.inode;
    EXPECT_EQ(after, before);
    if (before.kind == S_IFREG) {
        std::ifstream in(target, std::ios::binary);
        std::string now((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(now, *c.reason ? oldBytes : biggerText);
    }
    if (c.otherName) {
        EXPECT_EQ(folder.read(c.otherName), *c.reason ? std::string(exampleText) : biggerText);
    }
    EXPECT_TRUE(leftovers(folder).empty());
}

INSTANTIATE_TEST_SUITE_P(DrawingFile, SaveOverATarget, testing::ValuesIn(keptTargets),
                         [](const testing::TestParamInfo<KeptTarget>& info) {
                             std::string name;
                             for (const char* c = info.param.name; *c; c++)
                                 if (std::isalnum(static_cast<unsigned char>(*c)))
                                     name += *c;
                             return name;
                         });

TEST(DrawingFile, SaveOverADeviceNodeIsRefused)
{
    TempFolder folder;
    std::string node = folder.file("null.cs");
    if (mknod(node.c_str(), S_IFCHR | 0666, makedev(1, 3)) != 0)
        GTEST_SKIP() << "mknod is not allowed here: " << std::strerror(errno);
    Identity before = identityOf(node);
    FileResult result = writeDrawing(node, example, folder.file("state"));
    EXPECT_FALSE(result.ok);
    EXPECT_EQ(result.reason, "Is a device, not a regular file");
    EXPECT_EQ(identityOf(node), before);
}

TEST(DrawingFile, ReadingInPiecesGivesWhatTheWholeTextGives)
{
    // Megabytes of text, read a megabyte at a time: squares and numbers run
    // across the pieces' edges, with Windows line breaks and tabs between.
    std::string text;
    for (int i = 0; i < 150000; i++)
        text += std::to_string(i % 977 - 400) + ".25 -" + std::to_string(i % 31) + " \r\n" + std::to_string(i % 13) +
                "\t7e1 \r\n" + std::to_string(i % 5 - 1) + "\r\n";
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"whole", text},
        {"damaged near the end", text + "1 2 \n3 four \n0\n"},
        {"cut short", text + "1 2 \n3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_GT(c.text.size(), 3u << 20);
        folder.write("big.cs", c.text);
        Squares read, parsed;
        FileResult fromFile = readDrawing(folder.file("big.cs"), read);
        FileResult fromText = parseDrawing(c.text, parsed);
        EXPECT_EQ(fromFile.ok, fromText.ok);
        EXPECT_EQ(fromFile.reason, fromText.reason);
        EXPECT_EQ(fromFile.line, fromText.line);
        ASSERT_EQ(read.size(), 150000u);
        EXPECT_EQ(formatDrawing(read), formatDrawing(parsed));
    }
    // The line of the damage is counted across every piece.
    Squares parsed;
    EXPECT_EQ(parseDrawing(cases[1].text, parsed).line, 150000 * 3 + 2);
}

namespace {

// The writer's longest square: corners of six significant digits with a
// signed exponent of two digits, and the lowest palette index.
TEST(DrawingFile, WhatTheWriterWritesTheReaderTakes)
{
    const float extremes[] = {-3.40282e38f, -1.17549e-38f, -1.4013e-45f, -123457.f, -0.000123457f, -256.f, 0.f,
                              1e-5f, 3.40282e38f, -1.23457e-10f};
    const int indexes[] = {INT32_MIN, INT32_MAX, -1, 0, 7};
    size_t longest = 0;
    for (float x : extremes)
        for (float y : extremes)
            for (int color : indexes)
                longest = std::max(longest, formatDrawing({square(x, y, y, x, color)}).size());
    EXPECT_EQ(longest, longestSquareBytes);
    // A file of the old limit, 1 GiB, of the shortest squares there are
    // ("0 0 0 0 0" and one separator) holds no more squares than a drawing may.
    EXPECT_EQ(std::string("0 0 0 0 0\n").size() * maxSquares, (size_t(1) << 30) - 4);

    // The round trip at the limit, scaled down (the full one, 7 GB of text,
    // is the benchmark brenmo_limit_round_trip): the longest squares, as
    // many as a drawing may hold, read back whole; one more is refused with
    // the line where it begins.
    const size_t most = 2000;
    Squares worst(most, square(-3.40282e38f, -1.17549e-38f, -1.23457e-10f, -3.40282e38f, INT32_MIN));
    std::string text = formatDrawing(worst);
    ASSERT_EQ(text.size(), most * longestSquareBytes);
    Squares read;
    FileResult result = parseDrawing(text, read, most);
    EXPECT_TRUE(result.ok) << result.reason;
    EXPECT_EQ(formatDrawing(read), text);
    Squares tooMany;
    result = parseDrawing(text + "0 0 \n0 0 \n0\n", tooMany, most);
    EXPECT_EQ(result.reason, "a drawing holds at most 2000 squares");
    EXPECT_EQ(result.line, static_cast<long long>(most * 3 + 1));
    EXPECT_EQ(tooMany.size(), most);
}

// Reading takes time in proportion to the text: a token is parsed once,
// however many pieces it spans, and gives what parsing the whole text gives.
// A token longer than any number is damage, where it begins.
TEST(DrawingFile, APieceBoundaryInsideAVeryLongTokenGivesWhatTheWholeTextGives)
{
    const size_t longRun = 3 << 20; // longer than a piece read from a file
    const size_t longest = SquareParser::longestNumber;
    struct Case {
        const char* name;
        std::string text;
        size_t squares;
        long long line; // > 0: damaged there
    } cases[] = {
        {"one endless token", std::string(longRun, '7'), 0, 1},
        {"an endless token of letters", "1 2 \n3 4 \n5\n" + std::string(longRun, 'x'), 1, 4},
        {"a palette index as long as a number can be", "1 2 \n3 4 \n" + std::string(longest - 1, '0') + "5\n6 7 \n8 9 \n1\n", 2, 0},
        {"a coordinate as long as a number can be", "1 2 \n3 0." + std::string(longest - 3, '0') + "1 \n5\n", 1, 0},
        {"a palette index one longer", "1 2 \n3 4 \n" + std::string(longest, '0') + "5\n6 7 \n8 9 \n1\n", 0, 3},
        {"a coordinate one longer", "1 2 \n3 0." + std::string(longest - 2, '0') + "1 \n5\n", 0, 2},
        {"a long palette index", "1 2 \n3 4 \n" + std::string(longRun, '0') + "5\n6 7 \n8 9 \n1\n", 0, 3},
        {"a long coordinate", "1 2 \n3 0." + std::string(longRun, '0') + "1 \n5\n", 0, 2},
        {"a long coordinate too large", "1 2 \n3 1" + std::string(longRun, '0') + " \n5\n", 0, 2},
        {"a long run of whitespace", "1 2 \n3" + std::string(longRun, ' ') + "4 \n5\n", 1, 0},
        {"a long palette index too large, at the end", "1 2 \n3 4 \n" + std::string(longRun, '1'), 0, 3},
        {"a square cut short by a long token", "1 2 \n" + std::string(longRun, '0') + "3", 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Squares whole;
        FileResult expected = parseDrawing(c.text, whole);
        EXPECT_EQ(expected.ok, c.line == 0) << expected.reason;
        EXPECT_EQ(expected.line, c.line) << expected.reason;
        EXPECT_EQ(whole.size(), c.squares);
        // Cut in pieces of several sizes, so that boundaries fall inside the
        // long token, at its ends and next to them.
        for (size_t piece : {size_t(1) << 20, size_t(4093), longRun - 1, longRun + 1, size_t(1) << 22}) {
            SCOPED_TRACE(piece);
            Squares pieces;
            SquareParser parser(pieces);
            for (size_t at = 0; at < c.text.size() && parser.feed(std::string_view(c.text).substr(at, piece));)
                at += piece;
            FileResult result = parser.finish();
            EXPECT_EQ(result.ok, expected.ok);
            EXPECT_EQ(result.line, expected.line);
            EXPECT_EQ(result.reason, expected.reason);
            EXPECT_EQ(formatDrawing(pieces), formatDrawing(whole));
        }
        TempFolder folder;
        Squares fromFile;
        FileResult read = readDrawing(folder.write("long.cs", c.text), fromFile);
        EXPECT_EQ(read.line, expected.line);
        EXPECT_EQ(read.reason, expected.reason);
        EXPECT_EQ(formatDrawing(fromFile), formatDrawing(whole));
    }
}

// Junk of any size is refused once one token has run past the longest
// number, however it is cut in pieces: nothing more is read, and nothing
// more than that token is held.
TEST(DrawingFile, JunkIsRefusedAsSoonAsATokenOutgrowsAnyNumber)
{
    const size_t longest = SquareParser::longestNumber;
    struct Case {
        const char* name;
        std::string text;
        size_t tokenStart;
        long long line;
        size_t squares;
    } cases[] = {
        {"zero bytes", std::string(16 << 20, '\0'), 0, 1, 0},
        {"digits", std::string(16 << 20, '7'), 0, 1, 0},
        {"digits after a square", "1 2 \n3 4 \n5\n\n" + std::string(16 << 20, '9'), 13, 5, 1},
    };
    for (const Case& c : cases) {
        for (size_t piece : {size_t(1), size_t(100), size_t(4093), size_t(1) << 20}) {
            SCOPED_TRACE(std::string(c.name) + ", pieces of " + std::to_string(piece));
            Squares squares;
            SquareParser parser(squares);
            size_t fed = 0;
            while (fed < c.text.size() && parser.feed(std::string_view(c.text).substr(fed, piece)))
                fed += piece;
            // The piece that took the token past the longest number was refused.
            EXPECT_LE(fed, c.tokenStart + longest);
            FileResult result = parser.finish();
            EXPECT_FALSE(result.ok);
            EXPECT_EQ(result.line, c.line) << result.reason;
            EXPECT_EQ(squares.size(), c.squares);
        }
    }
}

} // namespace

namespace {

// A text parsed in two parts side by side gives exactly what one parse of
// the whole gives, wherever the second part is asked to take over: inside a
// number, inside a square, on a line break, between the CR and LF of one,
// with the damage or the limit on squares before or after that point.
// Every point of each text is tried.
TEST(DrawingFile, ParsingInTwoPartsGivesWhatOneParseGives)
{
    const std::string squares3 = "-100 -50 \n20 30 \n2\n0 0 \n5 -7 \n0\n12.5 -3e1 \n7 8 \n1\n";
    const std::string crlf = "-100 -50 \r\n20 30 \r\n2\r\n0 0 \r\n5 -7 \r\n0\r\n1 2 \r\n3 4 \r\n5\r\n";
    struct Case {
        const char* name;
        std::string text;
        std::size_t mostSquares;
    } cases[] = {
        {"squares as written", squares3 + squares3, maxSquares},
        {"Windows line breaks", crlf + crlf, maxSquares},
        {"a byte-order mark", "\xEF\xBB\xBF" + squares3 + squares3, maxSquares},
        {"a square a line", "1 2 3 4 5\n6 7 8 9 1\n-1 -2 -3 -4 2\n0 0 0 0 0\n", maxSquares},
        {"a square over odd lines", "1\n2 3\n4 5 6\n7 8\n9 10 1\n2 3 4\n", maxSquares},
        {"blank lines and tabs", "\n\n1 2 \n\t3 4 \n5\n\n\n6 7 \n8\t9 \n1\n  \n2 3 \n4 5 \n6\n\n", maxSquares},
        {"damaged in the first half", "1 2 \n3 x4 \n5\n" + squares3 + squares3, maxSquares},
        {"damaged in the second half", squares3 + squares3 + "1 2 \n3 4 \n5.5\n" + squares3, maxSquares},
        {"damaged twice", squares3 + "1 2 \nnan 4 \n5\n" + squares3 + "1 2 \n3 4 \nx\n", maxSquares},
        {"cut short", squares3 + squares3 + "1 2 \n3", maxSquares},
        {"cut short in a number", squares3 + squares3 + "1 2 \n3 4 \n-", maxSquares},
        {"the limit in the first half", squares3 + squares3 + squares3, 2},
        {"the limit in the second half", squares3 + squares3 + squares3, 7},
        {"the limit at the very end", squares3 + squares3, 5},
        {"exactly the limit", squares3 + squares3, 6},
        {"the limit, then damage", squares3 + squares3 + "1 2 \n3 y \n5\n", 6},
        {"damage, then the limit", squares3 + "1 2 \n3 y \n5\n" + squares3, 4},
        {"an empty text", "", maxSquares},
        {"only whitespace", " \n\r\n\t\n", maxSquares},
        {"no line break at all", "1 2 3 4 5 6 7 8 9 1 2 3 4 5 6", maxSquares},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Squares whole;
        FileResult once = parseDrawing(c.text, whole, c.mostSquares);
        for (std::size_t at = 0; at <= c.text.size(); at++) {
            SCOPED_TRACE("taken over near byte " + std::to_string(at));
            Squares parts;
            FileResult inTwo = parseDrawingInTwo(c.text, at, parts, c.mostSquares);
            EXPECT_EQ(inTwo.ok, once.ok);
            EXPECT_EQ(inTwo.reason, once.reason);
            EXPECT_EQ(inTwo.line, once.line);
            EXPECT_EQ(formatDrawing(parts), formatDrawing(whole));
        }
    }
}

// Text of squares of whole numbers of a few digits, as drawn squares are
// saved, is read many bytes at a time; everything else a number at a time.
// Fed a byte at a time, a parser reads every number the second way: over
// random text with every kind of number and whitespace near the first, both
// give the same squares (a -0 kept), damage and line.
TEST(DrawingFile, SquaresOfWholeNumbersGiveWhatANumberAtATimeGives)
{
    const std::string odd[] = {"-0", "+1", "2.5", "12345", "99999", "-1234", "9999", "511", "512", "-512", "-513",
                               "1e2", "0x1", "--1", "-", "1-", "007", "0", "16", "15", "-1", "nan", "\xC3\xA9",
                               std::string("7\0", 2), std::string("\0", 1), "12\xFA", "3\xFF", "\xFF"};
    const char* const spaces[] = {" ", " ", " ", "\n", " \n", "\t", "\r\n", "  ", "\v", "\f", " \n\n"};
    for (unsigned seed = 1; seed <= 60; seed++) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        // Corners on the canvas and palette indexes of 4 bits, as drawn:
        // the odd numbers include those past them, which widen the block.
        std::uniform_int_distribution<int> number(-511, 511), digits(0, 3), percent(0, 99), index(0, 20),
            color(0, 15);
        // Up to an odd number in one in twenty, or none at all, after the
        // first hundred squares.
        const int oddOnes = seed % 3 == 0 ? 0 : seed % 3 == 1 ? 1 : 5;
        std::string text;
        const int squareCount = 200 + static_cast<int>(seed) * 40;
        for (int n = 0; n < squareCount * 5; n++) {
            if (n >= 500 && percent(random) < oddOnes)
                text += odd[random() % (sizeof odd / sizeof *odd)];
            else if (n % 5 == 4)
                text += std::to_string(color(random));
            else
                text += std::to_string(number(random) / (1 + digits(random) * 10));
            text += percent(random) < 90 ? (n % 5 == 4 ? "\n" : n % 5 == 1 || n % 5 == 3 ? " \n" : " ")
                                         : spaces[static_cast<std::size_t>(index(random)) % (sizeof spaces / sizeof *spaces)];
        }
        if (seed % 4 == 0)
            text += "1 2 \n3"; // cut short
        const std::size_t most = seed % 5 == 0 ? static_cast<std::size_t>(squareCount / 2) : maxSquares;

        Squares whole, byByte;
        SquareParser atOnce(whole, most);
        atOnce.feed(text);
        FileResult fast = atOnce.finish();
        // Read many at a time: all but the last few where nothing is odd.
        if (oddOnes == 0)
            EXPECT_GE(atOnce.squaresReadWhole() + 8, whole.size());
        else
            EXPECT_GT(atOnce.squaresReadWhole(), 50u);
        SquareParser parser(byByte, most);
        for (char c : text)
            if (!parser.feed(std::string_view(&c, 1)))
                break;
        FileResult slow = parser.finish();
        EXPECT_EQ(fast.ok, slow.ok);
        EXPECT_EQ(fast.reason, slow.reason);
        EXPECT_EQ(fast.line, slow.line);
        ASSERT_EQ(whole.size(), byByte.size());
        EXPECT_GT(whole.size(), 0u);
        for (std::size_t i = 0; i < whole.size(); i++) {
            const ColoredSquare a = whole[i], b = byByte[i];
            for (int k = 0; k < 2; k++) {
                ASSERT_EQ(a.square.topLeft[k], b.square.topLeft[k]) << "square " << i;
                ASSERT_EQ(a.square.bottomRight[k], b.square.bottomRight[k]) << "square " << i;
                ASSERT_EQ(std::signbit(a.square.topLeft[k]), std::signbit(b.square.topLeft[k])) << "square " << i;
                ASSERT_EQ(std::signbit(a.square.bottomRight[k]), std::signbit(b.square.bottomRight[k])) << "square " << i;
            }
            ASSERT_EQ(a.color, b.color) << "square " << i;
        }
    }
}

// A file large enough to be read in two halves side by side: the same
// squares, damage and line as one parse of its text.
TEST(DrawingFile, ALargeFileReadInTwoHalvesGivesWhatOneParseGives)
{
    std::string body;
    for (int i = 0; i < 400000; i++)
        body += std::to_string(i % 509 - 256) + " " + std::to_string(i % 487 - 240) + " \n" +
                std::to_string(i % 17) + " -" + std::to_string(i % 250) + " \n" + std::to_string(i % 8) + "\n";
    std::size_t quarter = body.find("\n", body.size() / 4) + 1, threeQuarters = body.find("\n", body.size() * 3 / 4) + 1;
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"whole", body},
        {"damaged in the first half", body.substr(0, quarter) + "1 2 \nz\n" + body.substr(quarter)},
        {"damaged in the second half", body.substr(0, threeQuarters) + "1 2 \nz\n" + body.substr(threeQuarters)},
        {"a number more in the first half", body.substr(0, quarter) + "7\n" + body.substr(quarter)},
        {"cut short", body + "1 2 \n3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder folder;
        ASSERT_GT(c.text.size(), 4u << 20); // read in two halves from 4 MiB on
        folder.write("big.cs", c.text);
        Squares read, parsed;
        FileResult fromFile = readDrawing(folder.file("big.cs"), read);
        FileResult fromText = parseDrawing(c.text, parsed);
        EXPECT_EQ(fromFile.ok, fromText.ok);
        EXPECT_EQ(fromFile.reason, fromText.reason);
        EXPECT_EQ(fromFile.line, fromText.line);
        EXPECT_EQ(read.size(), parsed.size());
        EXPECT_EQ(formatDrawing(read), formatDrawing(parsed));
    }
}

} // namespace
