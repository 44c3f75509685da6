// The exported images: their kind by name, the SVG's exact text, the PNG's
// pixels, and a failed write that leaves nothing behind.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "../../canvasTables.h"
#include "../../pngPixels.h"
#include "../../squares.h"
#include "../../tempFolder.h"
#include "canvas/drawingExport.h"
#include "files/drawingFile.h"

namespace {

using Squares = SquareList;

// Three colors that exercise the conversion to bytes: 0.5 * 255 = 127.5 becomes 80 in hex, 0.71 *
// 255 = 181.05 becomes b5, and the -3 below the range becomes 00.
ColorBank palette(const TempFolder& folder)
{
    return ColorBank(folder.write("colorBank.txt", "1 0 0\n0 0.5 1\n0.2 0.71 -3\n"), false);
}

// Only an ending after the last dot of the last path component counts, and something must stand
// before that dot: ".png" alone is no image, nor is a dot in a folder's name.
TEST(DrawingExportTest, TheKindComesFromTheExtensionInAnyCase)
{
    struct Case {
        const char* name;
        ImageKind kind;
    } cases[] = {
        {"a.png", ImageKind::png}, {"dir/A.PNG", ImageKind::png}, {"x.Svg", ImageKind::svg},
        {"/tmp/y.svg", ImageKind::svg}, {"a.cs", ImageKind::none}, {"png", ImageKind::none},
        {".png", ImageKind::none}, {"dir.png/", ImageKind::none}, {"dir.svg/picture", ImageKind::none},
        {"a.png.txt", ImageKind::none}, {"", ImageKind::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(imageKindOf(c.name), c.kind) << c.name;
}

TEST(DrawingExportTest, TheSvgHasOneRectanglePerSquareOnTheCanvasPixels)
{
    TempFolder folder;
    ColorBank colors = palette(folder);
    // In turn: a plain square, one with its corners swapped and a half unit, one without area, one
    // wholly off the canvas, and one far larger than it. The last two also have indexes outside
    // the palette: 9 takes the last color, -4 the first.
    Squares squares = {square(-156, -156, -56, -56, 0), square(100.5f, 100, 0, 0, 1),
                       square(5, 5, 5, 5, 2), square(-400, -400, -300, -300, 9),
                       square(-1e30f, 250, 1e30f, 1e9f, -4)};
    // Adding 256 to a coordinate is not enough to get these numbers: -156 lands on 100, but 5
    // lands on 262 and 250 on 507, while 0 lands on 256 across and 257 down. Squares that paint
    // nothing still get their rectangle, with width and height 0, and the huge one is cut to 0 and
    // 512.
    EXPECT_EQ(svgImage(squares, colors),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
              "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"512\" height=\"512\" viewBox=\"0 0 512 512\" "
              "shape-rendering=\"crispEdges\">\n"
              "<rect width=\"512\" height=\"512\" fill=\"#000000\"/>\n"
              "<rect x=\"100\" y=\"100\" width=\"100\" height=\"100\" fill=\"#ff0000\"/>\n"
              "<rect x=\"256\" y=\"257\" width=\"101\" height=\"100\" fill=\"#0080ff\"/>\n"
              "<rect x=\"262\" y=\"262\" width=\"0\" height=\"0\" fill=\"#33b500\"/>\n"
              "<rect x=\"0\" y=\"0\" width=\"0\" height=\"0\" fill=\"#33b500\"/>\n"
              "<rect x=\"0\" y=\"507\" width=\"512\" height=\"5\" fill=\"#ff0000\"/>\n"
              "</svg>\n");
    // The background's element starts with its width, so this search finds squares only.
    EXPECT_EQ(svgImage({}, colors).find("<rect x="), std::string::npos);
}

// The pixels are checked against boxes and colors written out in the
// tables, which tests/gl proves against GL's own painting.
TEST(DrawingExportTest, ThePngHoldsTheCanvasGLPaints)
{
    // A copy, so that a case without squares can be added: its image must still be a full canvas.
    std::vector<CanvasTable> tables = canvasTables;
    tables.push_back({"nothing drawn", "1 0 0\n", "", {}});
    for (const CanvasTable& table : tables) {
        SCOPED_TRACE(table.name);
        TempFolder folder;
        ColorBank colors(folder.write("colorBank.txt", table.palette), false);
        Squares squares;
        ASSERT_TRUE(parseDrawing(table.drawing, squares).ok);
        std::string bytes, reason;
        ASSERT_TRUE(pngImage(squares, colors, bytes, reason)) << reason;
        PngPixels png = decodePng(bytes);
        // Bytes that are no PNG decode to width 0 and no pixels, so they fail here without any
        // read out of bounds.
        EXPECT_EQ(png.width, 512);
        EXPECT_EQ(png.height, 512);
        // Compared inside EXPECT_TRUE so that a failure does not print the 512 * 512 * 3 bytes of
        // each image.
        EXPECT_TRUE(png.rgb == tableImage(table));
    }
}

TEST(DrawingExportTest, AFailedExportLeavesTheOldFileOrNone)
{
    TempFolder folder;
    ColorBank colors = palette(folder);
    Squares squares = {square(-10, -10, 10, 10, 1)};
    FileResult missing = exportDrawing(folder.file("no/such/folder.png"), ImageKind::png, squares, colors, folder.file("state"));
    EXPECT_FALSE(missing.ok);
    EXPECT_EQ(missing.reason, "No such file or directory");

    // A folder already has the target's name: the export must fail and the folder must still be
    // there afterwards.
    mkdir(folder.file("a folder.svg").c_str(), 0755);
    EXPECT_FALSE(exportDrawing(folder.file("a folder.svg"), ImageKind::svg, squares, colors, folder.file("state")).ok);
    struct stat st;
    EXPECT_TRUE(stat(folder.file("a folder.svg").c_str(), &st) == 0 && S_ISDIR(st.st_mode));

    // The same squares and palette succeed under a usable name, which ties the failures above to
    // their paths.
    ASSERT_TRUE(exportDrawing(folder.file("made.svg"), ImageKind::svg, squares, colors, folder.file("state")).ok);
    EXPECT_EQ(folder.read("made.svg"), svgImage(squares, colors));
}

// Files far larger than one of the pieces they are written in: an SVG and
// a drawing of 20,000 squares, new and over an old file, come out whole, as
// the texts made in memory.
TEST(DrawingExportTest, FilesWrittenInPiecesAreWhole)
{
    TempFolder folder;
    ColorBank colors = palette(folder);
    // Corners with fractions need more digits, which makes both texts longer.
    Squares squares = randomSquares(20000, 3, true);
    std::string svg = svgImage(squares, colors), text = formatDrawing(squares);
    // Guards the test itself: at 262,144 bytes or less the texts might no longer span several
    // pieces, and the comparisons below would prove little.
    ASSERT_GT(svg.size(), 4u << 16);
    ASSERT_GT(text.size(), 4u << 16);
    for (const char* over : {"", "old"}) {
        SCOPED_TRACE(*over ? "over an old file" : "a new file");
        // The second round cuts the files left by the first down to three bytes, so the whole text
        // has to be written again for the comparisons to hold.
        if (*over) {
            folder.write("big.svg", over);
            folder.write("big.cs", over);
        }
        ASSERT_TRUE(exportDrawing(folder.file("big.svg"), ImageKind::svg, squares, colors, folder.file("state")).ok);
        EXPECT_TRUE(folder.read("big.svg") == svg) << "the SVG is not the one made in memory";
        ASSERT_TRUE(writeDrawing(folder.file("big.cs"), squares, folder.file("state")).ok);
        EXPECT_TRUE(folder.read("big.cs") == text) << "the drawing is not the text made in memory";
    }
}

} // namespace
