// Many squares painted in two halves side by side give the very pixels of
// painting them one after the other, wherever the halves' squares overlap.

#include <gtest/gtest.h>

#include <vector>

#include "../../squares.h"
#include "canvas/canvasRaster.h"

namespace {

TEST(TwoCoresRaster, PaintsThePixelsOfOneAfterTheOther)
{
    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
    struct Case {
        int squares, width, height;
        bool fractions;
        bool small = false; // 4 x 4 units all over, to the last column
    } cases[] = {
        {60000, 512, 512, false, true}, {60000, 1021, 1021, false, true},
        {100, 512, 512, false},     // one core
        {32768, 512, 512, false},   // two, from here
        {50001, 512, 512, true},    {50001, 640, 480, false},
        {200000, 1024, 1024, false}, {120000, 7, 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.squares) + " squares on " + std::to_string(c.width) + " x " +
                     std::to_string(c.height) + (c.fractions ? ", fractions" : "") + (c.small ? ", small" : ""));
        // Large squares all over: each pixel is painted by both halves.
        SquareList squares = randomSquares(c.squares, static_cast<unsigned>(c.squares), c.fractions);
        if (c.small) {
            squares.clear();
            for (int i = 0; i < c.squares; i++) {
                float x = static_cast<float>(i * 7 % 512 - 256), y = static_cast<float>(i * 13 % 512 - 256);
                squares.push_back(x, y, x + 4, y + 4, i % 5);
            }
        }
        std::size_t size = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3;
        // Over a canvas already painted, as a copy of it is painted on.
        std::vector<std::uint8_t> start(size);
        for (std::size_t i = 0; i < size; i++)
            start[i] = static_cast<std::uint8_t>(i * 7);
        std::vector<std::uint8_t> one = start, two = start;
        rasterSquares(squares.begin(), squares.end(), colors, c.width, c.height, one.data());
        rasterSquaresOnTwoCores(squares.begin(), squares.end(), colors, c.width, c.height, two.data());
        EXPECT_TRUE(one == two);
        EXPECT_TRUE(one != start) << "squares that paint nothing tell nothing";
    }
}

} // namespace
