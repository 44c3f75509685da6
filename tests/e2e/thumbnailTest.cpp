// brenmo --thumbnail SIZE FILE OUT, as a file manager's thumbnail service
// runs it: no display, a PNG of at most SIZE pixels a side, nothing written
// for a damaged file, and a drawing too large to read in time shown as far
// as it was read.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "../pngPixels.h"
#include "../tempFolder.h"
#include "harness.h"

namespace e2e {
namespace {

Color at(const PngPixels& image, int x, int y)
{
    const std::uint8_t* p = &image.rgb[(static_cast<size_t>(y) * image.width + x) * 3];
    return {p[0], p[1], p[2]};
}

// The drawing's left half red (palette color 0), its right half black;
// the bottom-right quarter has a green square (color 1).
const char* const halves = "-256 -256 \n-1 255 \n0\n128 128 \n255 255 \n1\n";

TEST(ThumbnailTest, APreviewIsTheCanvasAtTheSizeAskedForAtMost512)
{
    struct Row {
        const char* size;
        int side;
    } rows[] = {{"128", 128}, {"256", 256}, {"512", 512}, {"1024", 512}, {"8", 8}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.size);
        TempFolder folder;
        folder.write("colorBank.txt", Program::defaultColors);
        folder.write("halves.cs", halves);
        Finished run = runWithoutDisplay(folder, {"--thumbnail", row.size, "halves.cs", "preview.png"});
        ASSERT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(run.err, "");
        PngPixels image = decodePng(folder.read("preview.png"));
        ASSERT_EQ(image.width, row.side);
        ASSERT_EQ(image.height, row.side);
        const int s = row.side;
        // Away from the edges, where a pixel's centre decides.
        EXPECT_TRUE(at(image, s / 8, s / 2).near(paletteColors[0])) << at(image, s / 8, s / 2);
        EXPECT_TRUE(at(image, s * 5 / 8, s / 8).near({0, 0, 0})) << at(image, s * 5 / 8, s / 8);
        EXPECT_TRUE(at(image, s * 7 / 8, s * 7 / 8).near(paletteColors[1])) << at(image, s * 7 / 8, s * 7 / 8);
    }
}

TEST(ThumbnailTest, WhatCannotBeShownWritesNothingAndSaysWhy)
{
    struct Row {
        const char* what;
        std::string text; // of the drawing, when there is one
        std::vector<std::string> arguments;
        int status;
        std::string err; // a part of standard error
    } rows[] = {
        {"a damaged drawing", "1 2 \n3 4 \n0\n5 x \n", {"--thumbnail", "128", "in.cs", "out.png"}, 1,
         "in.cs: line 4: \"x\" is not a coordinate"},
        {"an incomplete square", "1 2 \n3 4 \n", {"--thumbnail", "128", "in.cs", "out.png"}, 1,
         "the last square is incomplete"},
        {"no such drawing", "", {"--thumbnail", "128", "missing.cs", "out.png"}, 1, "missing.cs: "},
        {"a size of nothing", halves, {"--thumbnail", "0", "in.cs", "out.png"}, 2, "0 is no size in pixels"},
        {"a size that is no number", halves, {"--thumbnail", "12px", "in.cs", "out.png"}, 2,
         "12px is no size in pixels"},
        {"a negative size", halves, {"--thumbnail", "-5", "in.cs", "out.png"}, 2, "-5 is no size in pixels"},
        {"no image name", halves, {"--thumbnail", "128", "in.cs"}, 2, "--thumbnail takes"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TempFolder folder;
        folder.write("colorBank.txt", Program::defaultColors);
        if (!row.text.empty())
            folder.write("in.cs", row.text);
        Finished run = runWithoutDisplay(folder, row.arguments);
        EXPECT_EQ(run.status, row.status) << run.err;
        EXPECT_NE(run.err.find(row.err), std::string::npos) << run.err;
        EXPECT_FALSE(std::filesystem::exists(folder.file("out.png"))) << "an image was written";
    }
}

// Ten million squares each over the whole canvas take minutes to paint: the
// preview comes when the time is up, showing the squares painted by then.
TEST(ThumbnailTest, ADrawingTooLargeToReadInTimeShowsWhatWasRead)
{
    TempFolder folder;
    folder.write("colorBank.txt", Program::defaultColors);
    {
        std::ofstream out(folder.file("huge.cs"), std::ios::binary);
        std::string squares;
        for (int i = 0; i < 100000; i++)
            squares += "-256 -256 \n255 255 \n1\n";
        for (int i = 0; i < 100; i++)
            out << squares;
        out << "damage at the end, never reached\n";
    }
    Finished run = runWithoutDisplay(folder, {"--thumbnail", "256", "huge.cs", "preview.png"}, 120);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.err.find("too large to read in time"), std::string::npos) << run.err;
    PngPixels image = decodePng(folder.read("preview.png"));
    ASSERT_EQ(image.width, 256);
    for (int y : {0, 128, 255})
        for (int x : {0, 128, 255})
            EXPECT_TRUE(at(image, x, y).near(paletteColors[1])) << x << ", " << y << ": " << at(image, x, y);
}

} // namespace
} // namespace e2e
