// The program beside other programs on a desktop: the click that brings its
// window forward counts.

#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

class AmongWindowsTest : public testing::TestWithParam<Session> {
protected:
    void start(const std::vector<std::pair<std::string, std::string>>& environment = {},
               const std::vector<std::string>& arguments = {})
    {
        program = std::make_unique<Program>(screen, Program::defaultColors, false, environment, arguments);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }

    // Once the program has drawn since the pointer moved, the pixel shows `c`.
    bool shows(int x, int y, const Color& c)
    {
        canvas->moveTo(400, 450);
        return waitFor([&] { return canvas->pixelIs(400, 450, red, 60); }) &&
               waitFor([&] { return canvas->pixelIs(x, y, c); });
    }

    // Another program's window, in the screen's top-left corner, clear of
    // the program's, with the keyboard focus.
    Window focusElsewhere()
    {
        Window other = screen.otherWindow("Another program", 0, 0, 200, 150);
        EXPECT_EQ(screen.focusedTopLevel(), other) << "the other window did not take the focus";
        return other;
    }

    Screen screen{GetParam()};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(AmongWindowsTest, TheClickThatActivatesTheWindowFixesTheFirstCorner)
{
    start();
    focusElsewhere();
    canvas->click(100, 100); // the point follows the pointer in a window without the focus too
    canvas->moveTo(200, 200);
    canvas->click(200, 200);
    EXPECT_TRUE(shows(150, 150, red)) << "two clicks drew no square";
    EXPECT_TRUE(canvas->pixelIs(220, 150, black)) << "the square reaches past the second click";

    // The square is done: the pointer is free to leave.
    int ox, oy;
    screen.origin(program->window, ox, oy);
    screen.moveTo(DefaultRootWindow(screen.display()), ox - 20, oy + 300);
    int x, y;
    screen.pointer(DefaultRootWindow(screen.display()), x, y);
    EXPECT_EQ(x, ox - 20) << "the pointer is still held in the window";
}

TEST_P(AmongWindowsTest, TheClickThatActivatesTheWindowOpensAMenu)
{
    start();
    std::vector<int> titles = canvas->menuTitles();
    ASSERT_EQ(titles.size(), 2u);
    focusElsewhere();
    canvas->click(titles[0] + 8, 9);
    EXPECT_TRUE(waitFor([&] { return !canvas->pixelIs(titles[0] + 8, 84, black, 10); })) << "File did not drop down";
}

INSTANTIATE_TEST_SUITE_P(, AmongWindowsTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
