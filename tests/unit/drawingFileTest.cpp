/*
 * Pins down how a list of squares becomes text and comes back, and what a load or save does when
 * it fails. Format and parse rules are checked on strings in memory; permissions, links and error
 * reasons are checked on files in a TempFolder made for each test. Cases that need another user or
 * a file size limit run in a forked child, which reports by exit status alone, so the parent keeps
 * its own rights and limits. After saves, no name beginning with .brenmo-save- may remain in the
 * folder.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "../tempFolder.h"
#include "drawingFile.h"

namespace {

using Squares = std::list<ColoredSquare>;

ColoredSquare square(float x1, float y1, float x2, float y2, int color)
{
    ColoredSquare s;
    s.square.topLeft = VertexVector(x1, y1);
    s.square.bottomRight = VertexVector(x2, y2);
    s.color = color;
    return s;
}

void expectSameSquares(const Squares& actual, const Squares& expected)
{
    // A failed ASSERT leaves this helper, not the calling test. It keeps the walk below from
    // running past the end of a shorter list.
    ASSERT_EQ(actual.size(), expected.size());
    auto a = actual.begin();
    for (const ColoredSquare& e : expected) {
        // The color is compared through this text. Corners are compared again as floats, because
        // the text rounds to six digits and could hide a difference.
        EXPECT_EQ(formatDrawing({*a}), formatDrawing({e}));
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(a->square.topLeft[i], e.square.topLeft[i]);
            EXPECT_EQ(a->square.bottomRight[i], e.square.bottomRight[i]);
        }
        ++a;
    }
}

const Squares example = {square(-100, -50, 20, 30, 2), square(0, 0, 5, -7, 0)};
// Three lines a square; the space before the line break after each corner is part of the format.
const char exampleText[] = "-100 -50 \n20 30 \n2\n0 0 \n5 -7 \n0\n";

// Runs `work` in a child process, as an unprivileged user when this one is
// root (root may write read-only files). Returns the child's exit status.
template <typename Work>
int inChild(Work work, bool unprivileged)
{
    // The child works on a copy of the memory, so whatever `work` changes is not seen by the
    // parent.
    pid_t pid = fork();
    if (pid == 0) {
        // The group goes first: once the user is no longer root, the process may not change its
        // group.
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(99);
        // _exit skips the exit handlers and stdio buffers copied from the parent, which would
        // otherwise run or be flushed twice.
        _exit(work());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    // 100 stands for a child ended by a signal and 99 for rights that could not be dropped; the
    // tests expect 0 or 1, so both fail them.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

std::vector<std::string> leftovers(const TempFolder& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path)) {
        std::string name = entry.path().filename().string();
        // Searching backwards from position 0 can match only at the start, which makes this a
        // prefix test.
        if (name.rfind(".brenmo-save-", 0) == 0)
            names.push_back(name);
    }
    return names;
}

TEST(DrawingFile, WritesTheExactBytes)
{
    EXPECT_EQ(formatDrawing(example), exampleText);
    EXPECT_EQ(formatDrawing({}), "");
    // Six significant digits are written: 1234567 becomes 1.23457e+06. A negative palette index
    // passes unchanged.
    EXPECT_EQ(formatDrawing({square(12.5f, 1234567.f, -0.25f, 1e-5f, -3)}),
              "12.5 1.23457e+06 \n-0.25 1e-05 \n-3\n");

    TempFolder folder;
    ASSERT_TRUE(writeDrawing(folder.file("a.cs"), example).ok);
    EXPECT_EQ(folder.read("a.cs"), exampleText);
    ASSERT_TRUE(writeDrawing(folder.file("empty.cs"), {}).ok);
    // An empty drawing must still leave a file, of zero bytes.
    EXPECT_TRUE(std::filesystem::exists(folder.file("empty.cs")));
    EXPECT_EQ(std::filesystem::file_size(folder.file("empty.cs")), 0u);
}

TEST(DrawingFile, RoundTripKeepsEverySquareInOrder)
{
    // These corners need at most six digits and are exact as floats, so the text gives back the
    // very same values. Indexes such as 5000 and -1 must survive too.
    const Squares cases[] = {
        {},
        {square(0, 0, 0, 0, 0)},
        example,
        {square(-256, -256, 255, 255, 7), square(12.5f, -0.125f, 3.75f, 100.5f, 1),
         square(1, 2, 3, 4, 5000), square(4, 3, 2, 1, -1)},
    };
    for (const Squares& drawing : cases) {
        TempFolder folder;
        ASSERT_TRUE(writeDrawing(folder.file("d.cs"), drawing).ok);
        Squares loaded = {square(9, 9, 9, 9, 9)}; // loading appends
        FileResult result = readDrawing(folder.file("d.cs"), loaded);
        EXPECT_TRUE(result.ok) << result.reason;
        // Takes off the square that was there before. Had the load replaced the list, the
        // one-square drawing would now be empty and fail the size check.
        loaded.pop_front();
        expectSameSquares(loaded, drawing);
    }
}

TEST(DrawingFile, AnyWhitespaceSeparatesTheNumbers)
{
    // The same ten numbers each time; the last text also starts with whitespace, breaks lines
    // inside a square and signs an index with a plus.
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
        const char* text;
        size_t squares;
        int line;
        const char* reason;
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
    Squares loaded;
    FileResult missing = readDrawing(folder.file("missing.cs"), loaded);
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.reason, "No such file or directory");
    FileResult directory = readDrawing(folder.path, loaded);
    EXPECT_FALSE(directory.ok);
    EXPECT_EQ(directory.reason, "Is a directory");
    // Both failed reads were given this list. It must be empty still, as the child below expects
    // exactly two squares in its copy.
    EXPECT_TRUE(loaded.empty());

    // Opened for reading only: a read-only drawing loads, for anyone who may read it.
    std::string path = folder.write("ro.cs", exampleText);
    chmod(path.c_str(), 0444);
    // Lets the unprivileged user enter the folder, so that only the file's own mode matters.
    chmod(folder.path.c_str(), 0755);
    int status = inChild([&] { return readDrawing(path, loaded).ok && loaded.size() == 2 ? 0 : 1; }, true);
    EXPECT_EQ(status, 0);
}

TEST(DrawingFile, FailedSaveLeavesTheOldFileAsItWas)
{
    TempFolder folder;
    // Anyone may create files here, so a refusal below comes from the read-only file and not from
    // the folder.
    chmod(folder.path.c_str(), 0777);
    // Each square takes 12 bytes, 2400 in all, far past the 100 allowed below.
    const Squares bigger(200, square(1, 2, 3, 4, 5));

    // A read-only file is not replaced.
    std::string readOnly = folder.write("ro.cs", exampleText);
    chmod(readOnly.c_str(), 0444);
    // Here 1 means the save was refused, as it should be.
    int status = inChild([&] { return writeDrawing(readOnly, bigger).ok ? 0 : 1; }, true);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(folder.read("ro.cs"), exampleText);

    // A full disk: the write runs out of room half way.
    std::string full = folder.write("full.cs", exampleText);
    status = inChild([&] {
        // By default this signal kills a process that writes past its limit; ignored, it lets the
        // write fail with an error instead.
        signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit, in bytes. It holds for root as well, and ends with the child.
        rlimit limit = {100, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        FileResult result = writeDrawing(full, bigger);
        return !result.ok && result.reason == "File too large" ? 1 : 0;
    }, false);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(folder.read("full.cs"), exampleText);

    // A missing folder, and a folder in place of the file.
    FileResult noFolder = writeDrawing(folder.file("nowhere/d.cs"), example);
    EXPECT_FALSE(noFolder.ok);
    EXPECT_EQ(noFolder.reason, "No such file or directory");
    FileResult isFolder = writeDrawing(folder.path, example);
    EXPECT_FALSE(isFolder.ok);

    EXPECT_TRUE(leftovers(folder).empty());
}

TEST(DrawingFile, SaveKeepsPermissionsAndWritesThroughLinks)
{
    TempFolder folder;
    std::string path = folder.write("kept.cs", "old");
    chmod(path.c_str(), 0640);
    ASSERT_TRUE(writeDrawing(path, example).ok);
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type and keeps the permission, set-id and sticky bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(folder.read("kept.cs"), exampleText);

    std::filesystem::create_directory(folder.file("real"));
    folder.write("real/target.cs", "old");
    // A relative link target is resolved from the link's own folder, not from the working
    // directory.
    std::filesystem::create_symlink("real/target.cs", folder.file("link.cs"));
    ASSERT_TRUE(writeDrawing(folder.file("link.cs"), example).ok);
    // A rename onto the link's own name would have put a regular file in its place and left the
    // target old.
    EXPECT_TRUE(std::filesystem::is_symlink(folder.file("link.cs")));
    EXPECT_EQ(folder.read("real/target.cs"), exampleText);
    EXPECT_TRUE(leftovers(folder).empty());
}

} // namespace
