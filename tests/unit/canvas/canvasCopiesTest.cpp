// Taking squares away, one at a time or several between two frames, all the
// way from a drawing of tens of thousands of squares down to none: each
// update paints a bounded number of squares, and the canvas stays exactly
// the painting of the squares that are left. On the CPU only, on a small
// canvas so that the whole walk down is quick.

#include <gtest/gtest.h>

#include <vector>

#include "../../squares.h"
#include "canvas/canvasRaster.h"
#include "canvas/paintedCanvas.h"

namespace {

const int side = 32;
const std::size_t squaresAtMost = 2 * 1024; // the slice for the copies besides the repaint

std::vector<std::uint8_t> paintedDirectly(const SquareList& squares, const ColorBank& colors)
{
    std::vector<std::uint8_t> pixels(side * side * 3, 0);
    rasterSquares(squares.begin(), squares.end(), colors, side, side, pixels.data());
    return pixels;
}

struct Walk {
    const char* name;
    std::size_t squares;
    std::size_t perUpdate; // squares taken away between two updates
};

class CanvasCopiesTest : public testing::TestWithParam<Walk> {};

TEST_P(CanvasCopiesTest, EveryUpdatePaintsFewSquaresAndLeavesExactlyTheRest)
{
    const Walk walk = GetParam();
    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
    SquareList squares = randomSquares(static_cast<int>(walk.squares), 7, false);
    PaintedCanvas canvas(side, side);
    canvas.bringTo(squares, colors);
    std::size_t most = 0, mostAt = 0, updates = 0;
    while (!squares.empty()) {
        for (std::size_t i = 0; i < walk.perUpdate && !squares.empty(); i++) {
            squares.pop_back();
            canvas.removedLast(squares.size());
        }
        canvas.bringTo(squares, colors);
        if (canvas.lastPainted() > most) {
            most = canvas.lastPainted();
            mostAt = squares.size();
        }
        if (++updates % 499 == 0 || squares.size() < 3) {
            ASSERT_EQ(canvas.canvasPixels(), paintedDirectly(squares, colors)) << "with " << squares.size() << " left";
        }
    }
    EXPECT_LE(most, squaresAtMost + walk.perUpdate) << "the update to " << mostAt << " squares";
    EXPECT_EQ(canvas.canvasPixels(), std::vector<std::uint8_t>(side * side * 3, 0));
}

INSTANTIATE_TEST_SUITE_P(, CanvasCopiesTest,
                         testing::Values(Walk{"OneAtATime", 40000, 1}, Walk{"ThreeAtATime", 40000, 3},
                                         Walk{"ThirtyAtATime", 70000, 30}),
                         [](const testing::TestParamInfo<Walk>& info) { return info.param.name; });

// Squares drawn again after some were taken away: the copies follow the new
// end, and taking away again is as cheap and as exact.
TEST(CanvasCopiesRedrawnTest, DrawingAgainAfterTakingAwayKeepsTheUpdatesSmall)
{
    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
    SquareList more = randomSquares(30000, 11, true);
    SquareList squares;
    PaintedCanvas canvas(side, side);
    std::size_t most = 0, next = 0;
    // Up by 3,000, down by 2,000, nine times; then all the way down.
    for (int round = 0; round < 9; round++) {
        for (int i = 0; i < 3000; i++) {
            squares.push_back(more[next++]);
            canvas.bringTo(squares, colors);
            most = std::max(most, canvas.lastPainted());
        }
        for (int i = 0; i < 2000; i++) {
            squares.pop_back();
            canvas.removedLast(squares.size());
            canvas.bringTo(squares, colors);
            most = std::max(most, canvas.lastPainted());
        }
        ASSERT_EQ(canvas.canvasPixels(), paintedDirectly(squares, colors)) << "round " << round;
    }
    while (!squares.empty()) {
        squares.pop_back();
        canvas.removedLast(squares.size());
        canvas.bringTo(squares, colors);
        most = std::max(most, canvas.lastPainted());
    }
    EXPECT_LE(most, squaresAtMost + 1);
    EXPECT_EQ(canvas.canvasPixels(), std::vector<std::uint8_t>(side * side * 3, 0));
}

} // namespace
