// The menu bar worked with the mouse and the keyboard together: a menu shows
// as soon as it is pressed open, and while it is down it has the keyboard.

#include <gtest/gtest.h>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

class MenuTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(program.window, 0u) << program.err();
        titles = canvas.menuTitles();
        ASSERT_EQ(titles.size(), 3u); // File, Edit, Help
    }

    // The first item's row under title `m` is lit while its menu is down.
    bool menuDown(int m) { return !canvas.pixelIs(titles[m] + 8, 33, black, 10); }

    Screen screen;
    Program program{screen};
    Canvas canvas{screen, program};
    std::vector<int> titles;
};

TEST_F(MenuTest, AMenuShowsWhileItsTitleIsStillPressed)
{
    canvas.moveTo(titles[0] + 8, 9);
    screen.press();
    EXPECT_TRUE(waitFor([&] { return menuDown(0); }, 3)) << "File is not shown while the button is held";
    screen.release();
    // Once the program has read the release and drawn after it (it answers
    // a second ping only on its next turn), the menu is still down.
    ASSERT_TRUE(screen.tookEarlierInput(program.window) && screen.tookEarlierInput(program.window))
        << "the program did not take the release";
    EXPECT_TRUE(menuDown(0)) << "File closed when the button was released";
}

TEST_F(MenuTest, KeysGoToAMenuTheMouseOpenedNotToTheDrawing)
{
    canvas.drawSquare(300, 300, 400, 400);
    ASSERT_TRUE(canvas.park());
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(350, 350, red); }));

    canvas.click(titles[0] + 8, 9);
    ASSERT_TRUE(waitFor([&] { return menuDown(0); }));
    screen.key("BackSpace"); // the menu's, not the drawing's
    screen.key("Escape");    // closes the menu
    EXPECT_TRUE(waitFor([&] { return !menuDown(0); })) << "Esc did not close the menu";
    canvas.moveTo(450, 450);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(450, 450, red); }));
    EXPECT_TRUE(canvas.pixelIs(350, 350, red)) << "Backspace reached the drawing behind the menu";

    // With the menu closed, keys are the drawing's again.
    screen.key("BackSpace");
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(350, 350, black); }));
}

TEST_F(MenuTest, DownAndReturnInAMenuTheMouseOpenedChoose)
{
    canvas.click(titles[2] + 8, 9);
    ASSERT_TRUE(waitFor([&] { return menuDown(2); }));
    screen.key("Down");
    screen.key("Return");
    Window about = canvas.waitForDialog("About");
    ASSERT_NE(about, 0u) << "Down and Return in Help did not open About";
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(about));
    EXPECT_TRUE(waitFor([&] { return !menuDown(2); }));
}

} // namespace
} // namespace e2e
