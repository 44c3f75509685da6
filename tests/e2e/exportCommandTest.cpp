// brenmo --export OUT FILE: the image made with no display at all (DISPLAY
// and WAYLAND_DISPLAY are not in the program's environment), its status,
// its one line of reason, and no OUT left behind when it fails.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "../pngPixels.h"
#include "../squares.h"
#include "../tempFolder.h"
#include "canvas/canvasRaster.h"
#include "files/drawingFile.h"
#include "harness.h"

namespace e2e {
namespace {

bool installed(const char* tool)
{
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs a shell command in `folder`; its exit status.
int shell(const TempFolder& folder, const std::string& command)
{
    return std::system(("cd '" + folder.path + "' && " + command).c_str());
}

std::vector<std::uint8_t> canvasOf(const std::string& drawing, const char* palette)
{
    SquareList squares;
    EXPECT_TRUE(parseDrawing(drawing, squares).ok);
    TempFolder folder;
    ColorBank colors(folder.write("colorBank.txt", palette), false);
    std::vector<std::uint8_t> rgb(512 * 512 * 3, 0);
    rasterSquares(squares.begin(), squares.end(), colors, 512, 512, rgb.data());
    return rgb;
}

size_t count(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

TEST(ExportCommandTest, PngAndSvgOfEveryKindOfDrawingWithNoDisplay)
{
    if (!installed("rsvg-convert") || !installed("xmllint"))
        GTEST_SKIP() << "rsvg-convert and xmllint are needed (scripts/setup --tests installs them)";
    struct Case {
        const char* name;
        std::string drawing;
        size_t squares;
    } cases[] = {
        {"empty", "", 0},
        {"overlapping", "-100 -100 \n50 50 \n0\n0 0 \n120 90 \n1\n-20 -200 \n10 200 \n2\n", 3},
        {"past the edges", "-400 -400 \n-200 -200 \n1\n200 200 \n600 700 \n2\n-1000 10 \n1000 20 \n0\n"
                           "-3e+38 -5 \n3e+38 5 \n1\n", 4},
        {"indexes beyond the palette", "-50 -50 \n50 50 \n7\n0 0 \n80 80 \n-1\n10 10 \n20 20 \n-2147483648\n", 3},
        {"fractional and reversed corners", "-100.3 -50.5 \n20.7 30.49 \n1\n1.5 1.5 \n0.5 0.5 \n2\n"
                                            "12.5 -7.25 \n13 -7 \n0\n5 5 \n5 5 \n1\n", 4},
        {"3,000 at random, fractional corners", formatDrawing(randomSquares(3000, 11, true)), 3000},
    };
    TempFolder folder;
    folder.write("colorBank.txt", Program::defaultColors);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        folder.write("drawing.cs", c.drawing);
        Finished png = runWithoutDisplay(folder, {"--export", "drawing.png", "drawing.cs"});
        EXPECT_EQ(png.status, 0) << png.err;
        EXPECT_EQ(png.err, "");
        EXPECT_EQ(png.out, "");
        PngPixels pixels = decodePng(folder.read("drawing.png"));
        EXPECT_EQ(pixels.width, 512);
        EXPECT_EQ(pixels.height, 512);
        EXPECT_TRUE(pixels.rgb == canvasOf(c.drawing, Program::defaultColors)) << "not the canvas's pixels";

        Finished svg = runWithoutDisplay(folder, {"--export", "drawing.svg", "drawing.cs"});
        EXPECT_EQ(svg.status, 0) << svg.err;
        EXPECT_EQ(svg.err, "");
        std::string text = folder.read("drawing.svg");
        EXPECT_EQ(count(text, "<rect "), c.squares + 1) << "one rectangle a square, over the background";
        EXPECT_EQ(shell(folder, "xmllint --noout drawing.svg"), 0) << "not well-formed XML";
        ASSERT_EQ(shell(folder, "rsvg-convert drawing.svg -o rendered.png"), 0);
        EXPECT_TRUE(decodePng(folder.read("rendered.png")).rgb == pixels.rgb) << "rsvg renders other pixels";
    }
}

// With no thread to be had (the limit on a user's processes reached), a
// drawing read in two parts side by side elsewhere is read on the one
// thread there is: the export goes on and makes the same image.
TEST(ExportCommandTest, WhereNoThreadCanBeHadTheExportGoesOn)
{
    if (geteuid() != 0)
        GTEST_SKIP() << "the limit on processes binds only a user without privilege: this test, as root, "
                        "runs the program as nobody under it";
    if (!installed("prlimit") || !installed("setpriv"))
        GTEST_SKIP() << "prlimit and setpriv (util-linux) are needed";
    TempFolder folder;
    chmod(folder.path.c_str(), 0777); // for nobody to write the image in
    folder.write("colorBank.txt", Program::defaultColors);
    const std::string drawing = formatDrawing(randomSquares(300000, 5, false));
    ASSERT_GE(drawing.size(), std::size_t(4) << 20) << "too small to be read in two parts";
    folder.write("big.cs", drawing);
    // The limit is set once the process is nobody's: a process that becomes
    // a user already at the limit may not start a program at all.
    const std::string asNobody = "setpriv --reuid=65534 --regid=65534 --clear-groups -- prlimit --nproc=1:1 ";
    // The limit holds: a process under it can start no other.
    EXPECT_NE(shell(folder, asNobody + "sh -c '/bin/true & wait' 2>/dev/null"), 0) << "the limit does not bind";

    Finished withThreads = runWithoutDisplay(folder, {"--export", "threads.png", "big.cs"});
    ASSERT_EQ(withThreads.status, 0) << withThreads.err;
    int status = shell(folder, asNobody + "env -u DISPLAY -u WAYLAND_DISPLAY " BRENMO_BINARY
                                          " --export none.png big.cs >out.txt 2>err.txt");
    EXPECT_EQ(status, 0) << folder.read("err.txt");
    EXPECT_EQ(folder.read("err.txt"), "");
    PngPixels pixels = decodePng(folder.read("none.png"));
    EXPECT_TRUE(pixels.rgb == decodePng(folder.read("threads.png")).rgb) << "another image than with threads";
    EXPECT_TRUE(pixels.rgb == canvasOf(drawing, Program::defaultColors)) << "not the canvas's pixels";
}

TEST(ExportCommandTest, AFailureSaysWhyInOneLineAndLeavesNoImage)
{
    TempFolder folder;
    folder.write("colorBank.txt", Program::defaultColors);
    folder.write("good.cs", "-10 -10 \n10 10 \n1\n");
    folder.write("damaged.cs", "-10 -10 \n10 10 \n1\n0 0 \nten 5 \n1\n");
    std::filesystem::create_directory(folder.file("folder.png"));
    struct Case {
        std::vector<std::string> arguments;
        int status;
        std::string err; // the whole of it, or its start for a usage error
        std::string left; // what must not exist afterwards
    } cases[] = {
        {{"--export", "out.png", "missing.cs"}, 1, "brenmo: missing.cs: No such file or directory\n", "out.png"},
        {{"--export", "out.svg", "damaged.cs"}, 1, "brenmo: damaged.cs: line 5: \"ten\" is not a coordinate\n",
         "out.svg"},
        {{"--export", "out.png", "."}, 1, "brenmo: .: Is a directory\n", "out.png"},
        {{"--export", "no/such/folder/out.png", "good.cs"}, 1,
         "brenmo: no/such/folder/out.png: No such file or directory\n", "no"},
        {{"--export", "folder.png", "good.cs"}, 1, "brenmo: folder.png: Is a directory\n", "folder.png/good.cs"},
        {{"--export", "out.jpg", "good.cs"}, 2, "brenmo: cannot tell the image kind of out.jpg", "out.jpg"},
        {{"--export", "out.png"}, 2, "brenmo: --export takes", "out.png"},
        {{"--export", "out.png", "good.cs", "more.cs"}, 2, "brenmo: --export takes", "out.png"},
        {{"picture.cs", "--export", "out.png", "good.cs"}, 2, "brenmo: --export takes", "out.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.arguments[1]);
        Finished ran = runWithoutDisplay(folder, c.arguments);
        EXPECT_EQ(ran.status, c.status);
        if (c.status == 1)
            EXPECT_EQ(ran.err, c.err);
        else
            EXPECT_EQ(ran.err.rfind(c.err, 0), 0u) << ran.err;
        EXPECT_NE(ran.err.find("Usage: brenmo"), c.status == 2 ? std::string::npos : 0) << ran.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file(c.left)));
        for (const auto& entry : std::filesystem::directory_iterator(folder.path))
            EXPECT_EQ(entry.path().filename().string().find(".brenmo"), std::string::npos) << "a temporary file stayed";
    }
}

} // namespace
} // namespace e2e
