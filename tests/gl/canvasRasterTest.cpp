// The CPU rasteriser against GL (Mesa's llvmpipe), pixel for pixel, in the
// program's window and projection on a private Xvfb.

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <sstream>

#include "../canvasTables.h"
#include "../squares.h"
#include "../tempFolder.h"
#include "canvas/canvasRaster.h"
#include "canvas/paintedCanvas.h"
#include "files/drawingFile.h"
#include "glWindow.h"

namespace {

using Squares = SquareList;
using glWindow::Pixels;
using glWindow::size;

class CanvasRasterTest : public testing::Test {
protected:
    static void SetUpTestSuite() { glWindow::open(); }
    static void TearDownTestSuite() { glWindow::close(); }

    // GL's pixels for the squares over black, painted as the window paints
    // its canvas, turned to rows from the top.
    static Pixels painted(const Squares& squares, const ColorBank& colors)
    {
        glClear(GL_COLOR_BUFFER_BIT);
        paintSquares(squares.begin(), squares.end(), colors);
        Pixels bottomUp = glWindow::backBuffer(), topDown(bottomUp.size());
        const size_t row = size * 3;
        for (size_t y = 0; y < size; y++)
            std::copy_n(&bottomUp[(size - 1 - y) * row], row, &topDown[y * row]);
        return topDown;
    }

    static Pixels rastered(const Squares& squares, const ColorBank& colors)
    {
        Pixels pixels(size * size * 3, 0);
        rasterSquares(squares.begin(), squares.end(), colors, size, size, pixels.data());
        return pixels;
    }

    // "" when they are the same; otherwise how many pixels differ and the first few.
    static std::string differences(const Pixels& gl, const Pixels& cpu)
    {
        std::ostringstream out;
        size_t count = 0;
        for (size_t i = 0; i < gl.size(); i += 3) {
            if (gl[i] == cpu[i] && gl[i + 1] == cpu[i + 1] && gl[i + 2] == cpu[i + 2])
                continue;
            if (++count <= 5)
                out << " (" << i / 3 % size << ", " << i / 3 / size << "): GL " << int(gl[i]) << ","
                    << int(gl[i + 1]) << "," << int(gl[i + 2]) << " CPU " << int(cpu[i]) << "," << int(cpu[i + 1])
                    << "," << int(cpu[i + 2]) << ";";
        }
        return count ? std::to_string(count) + " pixels differ:" + out.str() : "";
    }

    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
};

// World coordinates of the pixel centres' columns, give or take `by`: an
// edge there is decided by the last bits of the arithmetic and the fill rule.
float nearCentre(int pixel, float by)
{
    return (static_cast<float>(pixel) + 0.5f) * 511.0f / 512.0f - 256.0f + by;
}

// Squares whose edges lie on, or a hair beside, the centres of pixels.
Squares onCentres(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> pixel(-2, size + 1);
    std::uniform_int_distribution<int> hair(-8, 8);
    std::uniform_int_distribution<int> color(0, 7);
    auto edge = [&] { return nearCentre(pixel(random), static_cast<float>(hair(random)) / 1024.0f); };
    Squares squares;
    for (int i = 0; i < count; i++)
        squares.push_back(square(edge(), edge(), edge(), edge(), color(random)));
    return squares;
}

TEST_F(CanvasRasterTest, PaintsExactlyTheSquaresGLPaints)
{
    struct Case {
        const char* name;
        Squares squares;
    } cases[] = {
        {"empty", {}},
        {"overlapping, later ones on top", {square(-100, -100, 50, 50, 0), square(0, 0, 120, 90, 1),
                                            square(-20, -200, 10, 200, 2), square(-100, -100, 50, 50, 3)}},
        {"the whole canvas, edge to edge", {square(-256, -256, 255, 255, 4)}},
        {"fractional corners", {square(-100.3f, -50.5f, 20.7f, 30.49f, 1), square(0.5f, 0.5f, 1.5f, 1.5f, 2),
                                square(-255.75f, 254.25f, -254.9f, 255.0f, 3), square(12.5f, -7.25f, 13.0f, -7.0f, 5)}},
        {"reversed corners", {square(100, 100, -100, -50, 2), square(30, -30, -60, 40, 6),
                              square(-10.25f, 20.75f, -40.5f, -3.125f, 0)}},
        {"zero area", {square(5, 5, 5, 5, 1), square(30, -30, 60, -30, 0), square(-70, 10, -70, 90, 2),
                       square(0.5f, 0.5f, 0.5f, 0.5f, 3)}},
        {"under the menu strip", {square(-256, -256, 255, -237, 3), square(-200, -250, -100, -230, 4)}},
        {"past the edges", {square(-400, -400, -200, -200, 1), square(200, 200, 600, 700, 2),
                            square(-1000, 10, 1000, 20, 5), square(-300, -300, -257, -257, 6),
                            square(256, 256, 300, 300, 7)}},
        {"big coordinates", {square(-1e6f, -1e6f, 1e6f, -100, 1), square(-3e38f, 50, 3e38f, 60, 2),
                             square(100, -1e30f, 110, 1e30f, 3), square(1e9f, 1e9f, 2e9f, 2e9f, 4),
                             square(-1e10f, 150, 1e10f, 1e10f, 5), square(-3e38f, 200, -1e7f, 210, 6)}},
        {"indexes beyond the palette", {square(-50, -50, 50, 50, 7), square(0, 0, 80, 80, -1),
                                        square(10, 10, 20, 20, 8), square(30, 30, 40, 40, 1000),
                                        square(-90, -90, -60, -60, -2147483647 - 1)}},
        {"edges on and beside pixel centres", onCentres(4000, 7)},
        {"whole coordinates", randomSquares(3000, 1, false)},
        {"fractions, as hand-edited files hold", randomSquares(3000, 2, true)},
        {"as drawn, in half units, enough to paint from a table", drawnSquares(5000, 3)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(differences(painted(c.squares, colors), rastered(c.squares, colors)), "");
    }
}

// Each one a square of its own, one color at a time: halves of 1/255 and
// values outside 0..1 are where float-to-byte conversions part ways.
TEST_F(CanvasRasterTest, ConvertsColorsToBytesAsGLDoes)
{
    TempFolder folder;
    std::ostringstream text;
    std::vector<float> values = {0.0f, 1.0f, 0.5f, -0.5f, 1.5f, 1e-9f, 0.9999f, 2.0f / 255, 0.3f, 0.71f};
    for (int k = 0; k < 256; k++) {
        values.push_back((static_cast<float>(k) + 0.5f) / 255.0f);
        values.push_back(std::nextafter((static_cast<float>(k) + 0.5f) / 255.0f, 0.0f));
        values.push_back(std::nextafter((static_cast<float>(k) + 0.5f) / 255.0f, 1.0f));
    }
    text.precision(9);
    for (size_t i = 0; i + 2 < values.size(); i++)
        text << values[i] << " " << values[i + 1] << " " << values[i + 2] << "\n";
    ColorBank many(folder.write("colorBank.txt", text.str()));
    ASSERT_EQ(many.size(), static_cast<int>(values.size()) - 2);
    Squares squares;
    for (int i = 0; i < many.size(); i++) { // a 16 x 16 grid of cells, several grids over
        float x = static_cast<float>(i % 16) * 30 - 250, y = static_cast<float>(i / 16 % 16) * 30 - 250;
        squares.push_back(square(x, y, x + 20, y + 20, i));
        if (i % 256 == 255 || i == many.size() - 1) {
            EXPECT_EQ(differences(painted(squares, many), rastered(squares, many)), "") << "colors up to " << i;
            squares.clear();
        }
    }
}

// The tables the exported images are checked against: GL paints exactly
// the boxes and colors written in them, and so does the CPU rasteriser.
TEST_F(CanvasRasterTest, PaintsTheTablesPixelForPixel)
{
    for (const CanvasTable& table : canvasTables) {
        SCOPED_TRACE(table.name);
        TempFolder folder;
        ColorBank palette(folder.write("colorBank.txt", table.palette), false);
        Squares squares;
        ASSERT_TRUE(parseDrawing(table.drawing, squares).ok);
        const Pixels expected = tableImage(table);
        EXPECT_EQ(differences(painted(squares, palette), expected), "");
        EXPECT_EQ(differences(rastered(squares, palette), expected), "");
    }
}

// A square is kept as the user gave its corners, the first click's first:
// whichever corner that was, the same pixels are painted (the quad's two
// triangles meet on the other diagonal), by GL and by the rasteriser.
TEST_F(CanvasRasterTest, ASquarePaintsTheSamePixelsWhicheverCornerCameFirst)
{
    Squares given = onCentres(200, 11);
    given.push_back(square(-100.3f, -50.5f, 20.7f, 30.49f, 1));
    given.push_back(square(-256, -256, 255, 255, 2));
    given.push_back(square(0.5f, 0.5f, 1.5f, 1.5f, 3));
    for (const ColoredSquare& s : given) {
        const float x1 = s.square.left(), y1 = s.square.top(), x2 = s.square.right(), y2 = s.square.bottom();
        const Squares one = {square(x1, y1, x2, y2, s.color)};
        const Pixels gl = painted(one, colors);
        const PixelBox box = pixelBox(one.front().square, size, size);
        for (const ColoredSquare& other : {square(x2, y2, x1, y1, s.color), square(x2, y1, x1, y2, s.color),
                                           square(x1, y2, x2, y1, s.color)}) {
            SCOPED_TRACE(testing::Message() << "(" << x1 << ", " << y1 << ") (" << x2 << ", " << y2 << ") given as ("
                                            << other.square.left() << ", " << other.square.top() << ") first");
            EXPECT_EQ(differences(painted({other}, colors), gl), "");
            const PixelBox turned = pixelBox(other.square, size, size);
            EXPECT_TRUE(turned.left == box.left && turned.top == box.top && turned.right == box.right &&
                        turned.bottom == box.bottom);
        }
    }
}

} // namespace
