// Drawing with the mouse, undo and abandon, the confined pointer, and the
// menu bar worked from the keyboard.

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];

class DrawingTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(program.window, 0u) << program.err(); }

    Screen screen;
    Program program{screen};
    Canvas canvas{screen, program};
};

TEST_F(DrawingTest, TwoClicksDrawASquareBetweenThem)
{
    canvas.drawSquare(100, 100, 200, 160);
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 130, red); })) << canvas.pixel(150, 130);
    // The square covers the pixels from the first click up to the second.
    struct Probe {
        int x, y;
        bool inside;
    } probes[] = {
        {100, 100, true}, {199, 100, true}, {100, 159, true}, {199, 159, true}, {150, 130, true},
        {99, 130, false}, {200, 130, false}, {150, 99, false}, {150, 160, false}, {200, 160, false},
    };
    for (const Probe& p : probes) {
        Color c = canvas.pixel(p.x, p.y);
        EXPECT_TRUE(c.near(p.inside ? red : black)) << p.x << ", " << p.y << ": " << c;
    }
    screen.screenshot(program.folder.file("square.png"));
}

TEST_F(DrawingTest, RightClickChangesTheColorOfTheSquareInProgress)
{
    canvas.click(50, 50);
    canvas.moveTo(120, 120);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(80, 80, red); }));
    canvas.click(120, 120, 3);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(80, 80, green); })) << canvas.pixel(80, 80);
    canvas.click(120, 120);
    ASSERT_TRUE(canvas.park());
    canvas.click(500, 500, 3);
    canvas.click(500, 500, 3); // back to the first color: the stored square keeps its own
    waitFor([&] { return canvas.pixelIs(500, 500, red); });
    EXPECT_TRUE(canvas.pixelIs(80, 80, green)) << canvas.pixel(80, 80);
}

TEST_F(DrawingTest, BackspaceRemovesTheLastSquare)
{
    canvas.drawSquare(50, 50, 100, 100);
    canvas.drawSquare(150, 150, 200, 200);
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(175, 175, red); }));
    screen.key("BackSpace");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(175, 175, black); })) << canvas.pixel(175, 175);
    EXPECT_TRUE(canvas.pixelIs(75, 75, red));
    screen.key("BackSpace");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(75, 75, black); }));
}

TEST_F(DrawingTest, EscAbandonsTheSquareInProgress)
{
    canvas.click(300, 300);
    canvas.moveTo(360, 360);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(330, 330, red); }));
    screen.key("Escape");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(330, 330, black); })) << canvas.pixel(330, 330);
    ASSERT_TRUE(canvas.park());
    EXPECT_TRUE(canvas.pixelIs(330, 330, black));
    EXPECT_TRUE(canvas.pixelIs(358, 358, black));
}

TEST_F(DrawingTest, PointerStaysOnTheCanvasWhileASquareIsDrawn)
{
    canvas.click(100, 100);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(100, 100, red); }));
    int x, y;
    auto pointerAt = [&](int wantX, int wantY) { return canvas.pointerReaches(wantX, wantY, x, y); };
    // Out of the window: held at its edge.
    canvas.moveTo(-50, 200);
    EXPECT_TRUE(pointerAt(0, 200)) << x << ", " << y;
    canvas.moveTo(300, 700);
    EXPECT_TRUE(pointerAt(300, 511)) << x << ", " << y;
    // Onto the menu strip: put back just below it.
    canvas.moveTo(150, 5);
    EXPECT_TRUE(pointerAt(150, 19)) << x << ", " << y;

    // Once the square is finished the pointer is free again. (The square no
    // longer follows the pointer: the click has been taken.)
    canvas.click(150, 60);
    canvas.moveTo(300, 300);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(300, 300, red); }));
    EXPECT_TRUE(canvas.pixelIs(250, 250, black));
    canvas.moveTo(150, 5);
    EXPECT_TRUE(pointerAt(150, 5)) << x << ", " << y;
    canvas.moveTo(-50, 200);
    EXPECT_TRUE(pointerAt(-50, 200)) << x << ", " << y;
}

TEST_F(DrawingTest, ClicksOnTheMenuStripNeverStartASquare)
{
    canvas.click(400, 9);
    canvas.moveTo(450, 300);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(450, 300, red); }));
    EXPECT_TRUE(canvas.pixelIs(425, 150, black)) << canvas.pixel(425, 150);
}

TEST_F(DrawingTest, KeyboardMenuWorksWithAccessKeysAndArrows)
{
    canvas.moveTo(300, 300);
    screen.key("Alt_L");
    screen.key("h");
    screen.key("a");
    Window about = canvas.waitForDialog("About");
    ASSERT_NE(about, 0u) << "Alt, H, A did not open the About box";
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(about));

    screen.key("Alt_L");
    screen.key("f");
    screen.key("s");
    Window save = canvas.waitForDialog("Save As");
    ASSERT_NE(save, 0u) << "Alt, F, S did not open the Save dialog";
    screen.key("Escape");
    ASSERT_TRUE(canvas.waitGone(save));

    screen.key("Alt_L");
    screen.key("Right"); // Help
    screen.key("Down");  // drops down at About
    screen.key("Return");
    about = canvas.waitForDialog("About");
    ASSERT_NE(about, 0u) << "Alt, Right, Down, Enter did not open the About box";
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(about));
    EXPECT_TRUE(program.running());
}

TEST_F(DrawingTest, DialogsFreeThePointerAndGiveItBackAfterwards)
{
    canvas.click(100, 100);
    canvas.moveTo(200, 200);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, red); }));
    screen.chord("Control_L", "s");
    Window save = canvas.waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    int x, y;
    canvas.moveTo(-100, 600);
    EXPECT_TRUE(canvas.pointerReaches(-100, 600, x, y)) << "the pointer is still held: " << x << ", " << y;

    screen.key("Escape");
    ASSERT_TRUE(canvas.waitGone(save));
    // The square is still in progress, and the pointer is held again.
    canvas.moveTo(250, 250);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(225, 225, red); })) << canvas.pixel(225, 225);
    canvas.moveTo(-100, 250);
    EXPECT_TRUE(canvas.pointerReaches(0, 250, x, y)) << x << ", " << y;
}

TEST_F(DrawingTest, EscInTheMenuLeavesTheSquareInProgress)
{
    canvas.click(100, 100);
    canvas.moveTo(200, 200);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, red); }));
    screen.key("Alt_L");
    screen.key("f");
    ASSERT_TRUE(waitFor([&] { return !canvas.pixelIs(20, 33, black, 10); })) << "File did not drop down";
    screen.key("Escape"); // closes the menu
    screen.key("Escape"); // leaves the menu bar
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(20, 33, black); }));
    EXPECT_TRUE(canvas.pixelIs(150, 150, red));
    screen.key("Escape"); // now the square is abandoned
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, black); }));
}

} // namespace
} // namespace e2e
