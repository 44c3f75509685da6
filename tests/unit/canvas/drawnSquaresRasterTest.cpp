// Squares as drawn are painted from a table of where their half units land
// once a paint holds enough of them: the pixels are still those of each
// square's own box, whatever the canvas's size, wherever the paint begins
// and ends, and with squares of other forms among them.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "../../squares.h"
#include "canvas/canvasRaster.h"

namespace {

// Square by square, from each one's box.
std::vector<std::uint8_t> boxByBox(const SquareList& squares, std::size_t first, std::size_t last,
                                   const ColorBank& colors, int width, int height)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3, 0);
    for (std::size_t i = first; i < last; i++) {
        const ColoredSquare s = squares[i];
        const PixelBox box = pixelBox(s.square, width, height);
        const float* c = colors.colorFor(s.color).getfv();
        for (int y = box.top; y < box.bottom; y++)
            for (int x = box.left; x < box.right; x++)
                for (int k = 0; k < 3; k++)
                    rgb[(static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3 +
                        static_cast<std::size_t>(k)] = colorByte(c[k]);
    }
    return rgb;
}

TEST(DrawnSquaresRaster, PaintsThePixelsOfEachSquaresOwnBox)
{
    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
    // Small squares as drawn, on and past the canvas (a few large ones among
    // them), the canvas's edges and corners past them, and in the middle
    // block a square of each other form.
    std::mt19937 random(21);
    std::uniform_int_distribution<int> place(-1024, 1023), side(0, 24), color(0, 15);
    auto drawn = [&](SquareList& into, int count) {
        for (int i = 0; i < count; i++) {
            int x = place(random), y = place(random), w = i % 500 == 0 ? 2000 : side(random) - 12;
            into.push_back(x * 0.5f, y * 0.5f, std::clamp(x + w, -1024, 1023) * 0.5f,
                           std::clamp(y + side(random) - 12, -1024, 1023) * 0.5f, color(random));
        }
    };
    SquareList squares;
    drawn(squares, 3000);
    for (float edge : {-512.0f, -256.0f, -255.5f, 255.0f, 255.5f, 256.0f, 511.0f})
        squares.push_back(edge, -edge - 0.5f, edge + 0.5f, 0, 15);
    drawn(squares, 2000);
    squares.push_back(600, 10, 700, 40, 20);         // narrow
    squares.push_back(-30.25f, 3, 40.75f, 60.5f, 1); // wide
    drawn(squares, 6000);
    // The first and the third block are packed, edges and all: they paint
    // from the table. The second is wide.
    ASSERT_EQ(squares.size(), 11009u);
    ASSERT_EQ(squares.storedBytes(), 2 * (16 + 4096 * 6) + (16 + 4096 * 20));
    struct Case {
        int width, height;
        std::size_t first, last;
    } cases[] = {
        {512, 512, 0, squares.size()},  {1024, 1024, 0, squares.size()}, {768, 768, 0, squares.size()},
        {640, 480, 0, squares.size()},  {1021, 1021, 0, squares.size()}, {7, 5, 0, squares.size()},
        {512, 512, 100, 10000},         {1024, 1024, 4095, 9000},        {512, 512, 2990, 5020}, // few: no table
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height) + ", squares " +
                     std::to_string(c.first) + " to " + std::to_string(c.last));
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3, 0);
        rasterSquares(squares.begin() + static_cast<std::ptrdiff_t>(c.first),
                      squares.begin() + static_cast<std::ptrdiff_t>(c.last), colors, c.width, c.height, rgb.data());
        std::vector<std::uint8_t> expected = boxByBox(squares, c.first, c.last, colors, c.width, c.height);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < rgb.size(); i++)
            differing += rgb[i] != expected[i];
        EXPECT_EQ(differing, 0u);
        EXPECT_NE(expected, std::vector<std::uint8_t>(expected.size(), 0)) << "nothing painted tells nothing";
    }
}

} // namespace
