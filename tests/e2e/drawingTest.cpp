// Drawing with the mouse, undo and abandon, the confined pointer, and the
// menu bar worked from the keyboard.

#include <gtest/gtest.h>

#include <sstream>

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
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(500, 500, red); }));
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

// The whole canvas below the menu strip is exactly the squares over black,
// later ones on top, away from the parked pointer's point. The window's 512
// pixels span 511 world units, so a pixel belongs to a square when its
// centre, scaled by 511/512, lies between the corners the clicks gave.
struct Placed {
    int x1, y1, x2, y2;
    Color color;
    bool covers(int x, int y) const
    {
        double cx = (x + 0.5) * 511 / 512, cy = (y + 0.5) * 511 / 512;
        return cx >= x1 && cx < x2 && cy >= y1 && cy < y2;
    }
};

testing::AssertionResult canvasShows(Screen& screen, Program& program, const std::vector<Placed>& squares)
{
    std::vector<unsigned long> pixels = screen.capture(program.window);
    if (pixels.size() != 512u * 512u)
        return testing::AssertionFailure() << "no capture";
    int wrong = 0;
    std::ostringstream first;
    for (int y = 19; y < 512; y++) {
        for (int x = 0; x < 512; x++) {
            if (x >= 494 && y >= 494)
                continue; // the parked point
            Color expected = black;
            for (const Placed& p : squares)
                if (p.covers(x, y))
                    expected = p.color;
            unsigned long v = pixels[static_cast<size_t>(y * 512 + x)];
            Color got{static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
            if (!got.near(expected, 0) && wrong++ == 0)
                first << "(" << x << ", " << y << ") is " << got << ", not " << expected;
        }
    }
    if (wrong)
        return testing::AssertionFailure() << wrong << " pixels wrong; " << first.str();
    return testing::AssertionSuccess();
}

TEST_F(DrawingTest, TheCanvasShowsExactlyTheDrawingAfterEveryChange)
{
    const Placed a{100, 100, 200, 160, red}, b{150, 130, 300, 250, green}, c{120, 300, 220, 400, red};
    canvas.drawSquare(a.x1, a.y1, a.x2, a.y2);
    canvas.drawSquare(b.x1, b.y1, b.x2, b.y2, 1);
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(250, 200, green); }));
    EXPECT_TRUE(canvasShows(screen, program, {a, b})) << "a square finished";

    screen.key("BackSpace");
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(250, 200, black); }));
    EXPECT_TRUE(canvasShows(screen, program, {a})) << "after Backspace";

    // A square in place of the one taken away: as many squares as before.
    canvas.click(500, 500, 3);
    canvas.click(500, 500, 3); // back to red
    canvas.drawSquare(c.x1, c.y1, c.x2, c.y2);
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 350, red); }));
    EXPECT_TRUE(canvasShows(screen, program, {a, c})) << "a square after Backspace";

    screen.chord("Control_L", "n");
    Window ask = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(ask, 0u);
    screen.chord("Alt_L", "n");
    ASSERT_TRUE(canvas.waitGone(ask));
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(150, 350, black); }));
    EXPECT_TRUE(canvasShows(screen, program, {})) << "after New";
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
    Window about = canvas.openAboutFromTheKeyboard();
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
    screen.key("Left"); // Help, the last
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
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(20, 33, black); })) << "Esc did not close the menu";
    screen.key("Escape"); // leaves the menu bar
    // The square still follows the pointer once the program has taken both
    // Escapes (the motion comes after them): neither abandoned it.
    canvas.moveTo(250, 250);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(225, 225, red); })) << "the square was abandoned";
    EXPECT_TRUE(canvas.pixelIs(150, 150, red));
    screen.key("Escape"); // now the square is abandoned
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(150, 150, black); }));
}

} // namespace
} // namespace e2e
