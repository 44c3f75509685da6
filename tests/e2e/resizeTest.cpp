// A window resized from outside (`xdotool windowsize`, a tiling window
// manager), and a screen smaller than the window: the drawing stays whole at
// the window's size, the pointer's point and the squares land where the
// pointer is, and the menu stays reachable. Openbox keeps the window at the
// size SDL asked for (SDL marks it as not resizable): there the same holds
// at the size it kept.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

// Whether SDL12COMPAT_OPENGL_SCALING=0 is in the program's environment, and
// the desktop's scale in tenths: 10 and 20 through GDK_SCALE, 15 through
// the X resource Xft.dpi (144), as desktops set it.
class ResizeTest : public testing::TestWithParam<std::tuple<Session, bool, int>> {
protected:
    void SetUp() override
    {
        std::vector<std::pair<std::string, std::string>> environment;
        int tenths = std::get<2>(GetParam());
        if (tenths % 10 == 0)
            environment.push_back({"GDK_SCALE", std::to_string(tenths / 10)});
        else
            screen.setResources("Xft.dpi: " + std::to_string(96 * tenths / 10) + "\n");
        if (std::get<1>(GetParam()))
            environment.push_back({"SDL12COMPAT_OPENGL_SCALING", "0"});
        program = std::make_unique<Program>(screen, Program::defaultColors, false, environment);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }

    Screen screen{std::get<0>(GetParam()), 2560, 1600}; // room for the larger window at scale 2
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(ResizeTest, ThePointAndASquareLandUnderThePointerInAResizedWindow)
{
    // A window stacked above (one no window manager moves or focuses): a
    // resize from outside must not raise the program over it.
    ::Display* dpy = screen.display();
    XSetWindowAttributes unmanaged = {};
    unmanaged.override_redirect = True;
    Window other = XCreateWindow(dpy, DefaultRootWindow(dpy), 0, 0, 10, 10, 0, CopyFromParent, InputOutput,
                                 CopyFromParent, CWOverrideRedirect, &unmanaged);
    XMapRaised(dpy, other);
    XSync(dpy, False);
    ASSERT_TRUE(waitFor([&] { return screen.viewable(other) && screen.above(other, program->window); }));

    // Wider and taller than SDL made it: 800 x 600 at scale 1.
    int side = 0, width = 0, height = 0;
    screen.size(program->window, side, height);
    ASSERT_EQ(side, 512 * std::get<2>(GetParam()) / 10) << "not at the desktop's scale";
    const int wantedWidth = side * 25 / 16, wantedHeight = side * 75 / 64;
    ASSERT_TRUE(screen.resizeAndWait(program->window, wantedWidth, wantedHeight, width, height))
        << "the resize was not answered";
    if (screen.session() == Session::bare) {
        ASSERT_EQ(width, wantedWidth);
        ASSERT_EQ(height, wantedHeight);
    } // a window manager may keep the size SDL marked as the only one (openbox does)
    ASSERT_TRUE(waitFor([&] { return !canvas->pixelIs(width - 10, 5, black, 10); })) << "not drawn at the new size";
    auto at = [&](double fx, double fy) { return std::pair<int, int>(int(fx * width), int(fy * height)); };

    // The point under the pointer, within the 512 pixels first asked for
    // and beyond them.
    const std::pair<double, double> spots[] = {{0.62, 0.75}, {0.15, 0.66}, {0.5, 0.13},
                                               {0.95, 0.93}, {0.875, 0.5}, {0.25, 0.96}};
    for (const auto& [fx, fy] : spots) {
        const int x = at(fx, fy).first, y = at(fx, fy).second; // plain names: lambdas take them
        SCOPED_TRACE(testing::Message() << "pointer at " << x << ", " << y);
        canvas->moveTo(x, y);
        EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(x, y, red); })) << canvas->pixel(x, y);
        const int beside = static_cast<int>(std::lround(5.0 * std::min(width, height) / 512)) / 2 + 3;
        EXPECT_TRUE(canvas->pixelIs(x - beside, y, black) && canvas->pixelIs(x + beside, y, black));
    }

    EXPECT_TRUE(screen.above(other, program->window)) << "the resized program raised itself";

    // Two squares, the second beyond the first 512 pixels where the window
    // is larger; each covers exactly the pixels between its clicks.
    struct Box {
        int left, top, right, bottom;
    };
    std::vector<Box> boxes;
    for (const auto& [from, to] : {std::pair(at(0.375, 0.42), at(0.625, 0.83)), std::pair(at(0.75, 0.866), at(0.975, 0.983))}) {
        canvas->drawSquare(from.first, from.second, to.first, to.second);
        boxes.push_back({from.first, from.second, to.first, to.second});
    }
    const int px = at(0.19, 0.8).first, py = at(0.19, 0.8).second;
    canvas->moveTo(px, py);
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(px, py, red); }));
    for (const Box& b : boxes) {
        SCOPED_TRACE(testing::Message() << "square " << b.left << ", " << b.top << " to " << b.right << ", " << b.bottom);
        int midX = (b.left + b.right) / 2, midY = (b.top + b.bottom) / 2;
        struct Probe {
            int x, y;
            bool inside;
        } probes[] = {{b.left + 3, b.top + 3, true},   {b.right - 4, b.top + 3, true},
                      {b.left + 3, b.bottom - 4, true}, {b.right - 4, b.bottom - 4, true},
                      {midX, midY, true},               {b.left - 4, midY, false},
                      {b.right + 4, midY, false},       {midX, b.top - 4, false},
                      {midX, b.bottom + 4, false}};
        for (const Probe& p : probes) {
            if (p.x >= width || p.y >= height)
                continue;
            Color c = canvas->pixel(p.x, p.y);
            EXPECT_TRUE(c.near(p.inside ? red : black)) << p.x << ", " << p.y << ": " << c;
        }
    }
    // The whole canvas is drawn: its corners are black, not left unpainted.
    EXPECT_TRUE(canvas->pixelIs(width - 1, height - 1, black));
    EXPECT_TRUE(canvas->pixelIs(0, height - 1, black));
    screen.screenshot(program->folder.file("resized.png"));
    XDestroyWindow(dpy, other);
    XSync(dpy, False);
}

INSTANTIATE_TEST_SUITE_P(, ResizeTest,
                         testing::Combine(testing::Values(Session::bare, Session::windowManager),
                                          testing::Values(false, true), testing::Values(10, 15, 20)),
                         [](const testing::TestParamInfo<ResizeTest::ParamType>& info) {
                             return sessionName(std::get<0>(info.param)) +
                                    (std::get<1>(info.param) ? "_ScalingOff" : "_ScalingAsSet") + "_Scale" +
                                    std::to_string(std::get<2>(info.param) / 10) +
                                    (std::get<2>(info.param) % 10 ? "_" + std::to_string(std::get<2>(info.param) % 10)
                                                                  : "");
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
    // The window manager's frame, title bar and all, is on the screen too.
    std::vector<unsigned long> frame = screen.numbersProperty(program.window, "_NET_FRAME_EXTENTS");
    if (GetParam() == Session::windowManager) {
        ASSERT_EQ(frame.size(), 4u) << "openbox gave no frame extents";
        EXPECT_GE(x - static_cast<int>(frame[0]), 0);
        EXPECT_LE(x + width + static_cast<int>(frame[1]), 480);
        EXPECT_GE(y - static_cast<int>(frame[2]), 0);
        EXPECT_LE(y + height + static_cast<int>(frame[3]), 400);
    }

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

INSTANTIATE_TEST_SUITE_P(, SmallScreenTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
