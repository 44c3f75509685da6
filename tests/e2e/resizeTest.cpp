// A window resized from outside (`xdotool windowsize`, a tiling window
// manager), and a screen smaller than the window: the drawing stays whole at
// the window's size, the pointer's point and the squares land where the
// pointer is, and the menu stays reachable. Openbox keeps the window at the
// size SDL asked for (SDL marks it as not resizable), so the resize is tried
// on a bare server.

#include <gtest/gtest.h>

#include <cmath>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

// Whether SDL12COMPAT_OPENGL_SCALING=0 is in the program's environment.
class ResizeTest : public testing::TestWithParam<std::tuple<Session, bool>> {
protected:
    void SetUp() override
    {
        std::vector<std::pair<std::string, std::string>> environment;
        if (std::get<1>(GetParam()))
            environment.push_back({"SDL12COMPAT_OPENGL_SCALING", "0"});
        program = std::make_unique<Program>(screen, Program::defaultColors, false, environment);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }

    Screen screen{std::get<0>(GetParam())};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(ResizeTest, ThePointAndASquareLandUnderThePointerInAResizedWindow)
{
    screen.resize(program->window, 800, 600);
    int width = 0, height = 0;
    ASSERT_TRUE(waitFor([&] {
        screen.size(program->window, width, height);
        return width == 800 && height == 600;
    })) << width << " x " << height;
    ASSERT_TRUE(waitFor([&] { return !canvas->pixelIs(790, 5, black, 10); })) << "not drawn at the new size";

    // The point under the pointer, within the 512 pixels first asked for
    // and beyond them.
    struct Spot {
        int x, y;
    } spots[] = {{500, 450}, {120, 400}, {400, 80}, {760, 560}, {700, 300}, {200, 580}};
    for (const Spot& spot : spots) {
        int x = spot.x, y = spot.y;
        SCOPED_TRACE(testing::Message() << "pointer at " << x << ", " << y);
        canvas->moveTo(x, y);
        EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(x, y, red); })) << canvas->pixel(x, y);
        EXPECT_TRUE(canvas->pixelIs(x - 5, y, black) && canvas->pixelIs(x + 5, y, black));
    }

    canvas->drawSquare(300, 250, 500, 500);
    canvas->drawSquare(600, 520, 780, 590); // beyond them
    canvas->moveTo(150, 480);
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(150, 480, red); }));
    // Inside near each corner, outside just beyond each edge.
    struct Probe {
        int x, y;
        bool inside;
    } probes[] = {{303, 253, true}, {496, 253, true}, {303, 496, true}, {496, 496, true}, {400, 375, true},
                  {296, 375, false}, {504, 375, false}, {400, 246, false}, {400, 504, false},
                  {603, 523, true},  {776, 586, true},  {596, 555, false}, {784, 555, false},
                  {690, 516, false}, {690, 594, false}};
    for (const Probe& p : probes) {
        Color c = canvas->pixel(p.x, p.y);
        EXPECT_TRUE(c.near(p.inside ? red : black)) << p.x << ", " << p.y << ": " << c;
    }
    // The whole canvas is drawn: its corners are black, not left unpainted.
    EXPECT_TRUE(canvas->pixelIs(799, 599, black));
    EXPECT_TRUE(canvas->pixelIs(0, 599, black));
    screen.screenshot(program->folder.file("resized.png"));
}

INSTANTIATE_TEST_SUITE_P(, ResizeTest,
                         testing::Combine(testing::Values(Session::bare), testing::Values(false, true)),
                         [](const testing::TestParamInfo<ResizeTest::ParamType>& info) {
                             return sessionName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_ScalingOff" : "_ScalingAsSet");
                         });

// On a screen smaller than 512 pixels the window is scaled down to fit.
class SmallScreenTest : public testing::TestWithParam<Session> {};

TEST_P(SmallScreenTest, TheWholeWindowIsOnTheScreenAndFileOpensFromItsTitle)
{
    Screen screen(GetParam(), 480, 400);
    Program program(screen);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    int x, y, width, height;
    screen.origin(program.window, x, y);
    screen.size(program.window, width, height);
    EXPECT_GE(x, 0);
    EXPECT_GE(y, 0);
    EXPECT_LE(x + width, 480);
    EXPECT_LE(y + height, 400);
    EXPECT_EQ(width, height);
    EXPECT_LT(width, 512);

    // The File title at the left of the strip: its menu drops down below it.
    std::vector<unsigned long> strip = screen.capture(program.window);
    int rows = 0;
    while (rows < height && strip[static_cast<size_t>(rows * width + width - 3)] == strip[static_cast<size_t>(width - 3)])
        rows++;
    int title = -1;
    for (int px = 0; px < width && title < 0; px++)
        for (int py = 2; py < rows - 2 && title < 0; py++)
            if ((strip[static_cast<size_t>(py * width + px)] & 0xFF) > 160)
                title = px;
    ASSERT_GE(title, 0) << "no title on the strip";
    canvas.click(title + 6, rows / 2);
    EXPECT_TRUE(waitFor([&] { return !canvas.pixelIs(title + 6, rows + 12, black, 10); })) << "File did not open";
}

INSTANTIATE_TEST_SUITE_P(, SmallScreenTest, testing::Values(Session::bare, Session::wayland),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
