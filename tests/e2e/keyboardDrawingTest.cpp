// Drawing with the keyboard alone: the arrow keys move the pointer's point
// (Shift: 16 units), Space is the left button, the Menu key and Shift+F10 the
// right one; the point stays on the canvas while a square is in progress.

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];
const Color blue = paletteColors[2];

class KeyboardDrawingTest : public testing::TestWithParam<Session> {
protected:
    void SetUp() override { ASSERT_NE(program.window, 0u) << program.err(); }

    // The pointer placed once on the canvas, as a person would before
    // putting the mouse away; true when the program's point came there.
    bool placePointer(int x, int y)
    {
        canvas.moveTo(x, y);
        return waitFor([&] { return canvas.pixelIs(x, y, red); });
    }
    void press(const char* keysym, int times = 1, bool shift = false)
    {
        for (int i = 0; i < times; i++) {
            if (shift)
                screen.chord("Shift_L", keysym);
            else
                screen.key(keysym);
        }
    }
    Screen screen{GetParam()};
    Program program{screen};
    Canvas canvas{screen, program};
};

TEST_P(KeyboardDrawingTest, SpaceArrowsAndSpaceDrawTheSquareTwoClicksAtThosePointsDraw)
{
    ASSERT_TRUE(placePointer(100, 100));
    press("space");
    press("Right", 3, true); // 48
    press("Right", 2);
    press("Down", 4, true); // 64
    press("Down");
    press("space");
    int x, y;
    EXPECT_TRUE(canvas.pointerReaches(150, 165, x, y)) << "the pointer did not follow the point: " << x << ", " << y;
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(125, 130, red); })) << canvas.pixel(125, 130);
    std::vector<unsigned long> fromKeys = canvas.picture(6);

    screen.key("BackSpace");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(125, 130, black); }));
    canvas.drawSquare(100, 100, 150, 165);
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(125, 130, red); }));
    EXPECT_TRUE(canvas.picture(6) == fromKeys) << "the square drawn with the keys differs from the one two clicks drew";
}

TEST_P(KeyboardDrawingTest, ShiftF10AndTheMenuKeyStepTheColor)
{
    ASSERT_TRUE(placePointer(100, 100));
    press("space");
    press("Right", 4, true);
    press("Down", 4, true);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(130, 130, red); })) << canvas.pixel(130, 130);
    screen.chord("Shift_L", "F10");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(130, 130, green); })) << canvas.pixel(130, 130);
    screen.key("Menu");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(130, 130, blue); })) << canvas.pixel(130, 130);
    screen.key("F10"); // without Shift it is no button
    press("space");
    screen.chord("Shift_L", "F10"); // after the last color, the first
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(500, 500, red); })) << canvas.pixel(500, 500);
    EXPECT_TRUE(canvas.pixelIs(130, 130, blue)) << canvas.pixel(130, 130);
}

TEST_P(KeyboardDrawingTest, ThePointStaysOnTheCanvasWhileASquareIsInProgress)
{
    ASSERT_TRUE(placePointer(40, 60));
    press("space");
    press("Up", 5, true);
    press("Left", 4, true);
    int x, y;
    // Below the menu strip, at the window's edge, as the mouse is held.
    EXPECT_TRUE(canvas.pointerReaches(0, 19, x, y)) << x << ", " << y;
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(20, 25, red); })) << canvas.pixel(20, 25);
    EXPECT_TRUE(canvas.pixelIs(20, 19, red)) << "the square does not reach the row below the strip";
    press("Down", 40, true);
    press("Right", 40, true);
    EXPECT_TRUE(canvas.pointerReaches(511, 511, x, y)) << x << ", " << y;
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(400, 400, red); })) << canvas.pixel(400, 400);
    // Esc abandons it, as with the mouse; the arrows still move the point.
    screen.key("Escape");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(400, 400, black); })) << canvas.pixel(400, 400);
    press("Left", 10, true);
    EXPECT_TRUE(canvas.pointerReaches(351, 511, x, y)) << x << ", " << y;
    EXPECT_TRUE(canvas.pixelIs(400, 400, black));
}

INSTANTIATE_TEST_SUITE_P(Sessions, KeyboardDrawingTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
