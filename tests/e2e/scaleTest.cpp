// The program at the desktop's scale: the window, the canvas, the pointer's
// point and the menu drawn natively at 512 times the scale, with clicks and
// files in the same world coordinates as at scale 1.

#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <cmath>
#include <filesystem>
#include <sstream>

#include "files/drawingFile.h"
#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

// How a desktop asks for a scale, and the scale it asks for.
struct Scale {
    const char* name;
    const char* resources;                                   // RESOURCE_MANAGER, or nullptr
    std::vector<std::pair<std::string, std::string>> environment; // added to the program's
    double factor;
};
const Scale scales[] = {
    {"one", nullptr, {}, 1},
    {"XftDpi144", "Xft.dpi:\t144\n", {}, 1.5},
    {"GdkScale2", nullptr, {{"GDK_SCALE", "2"}}, 2},
};

void PrintTo(const Scale& scale, std::ostream* out)
{
    *out << scale.name;
}

std::vector<unsigned long> pixelsOf(Screen& screen, Window w, int& width, int& height)
{
    screen.size(w, width, height);
    return screen.capture(w);
}

Color colorOf(unsigned long v)
{
    return Color{static_cast<int>(v >> 16 & 0xFF), static_cast<int>(v >> 8 & 0xFF), static_cast<int>(v & 0xFF)};
}

// The left edges of the words on a strip of `height` rows; a gap of more
// than a few dark columns ends a word.
std::vector<int> titlesOn(const std::vector<unsigned long>& pixels, int width, int height, double scale)
{
    std::vector<int> starts;
    int lastLit = -1000;
    for (int x = 0; x < width; x++) {
        bool lit = false;
        for (int y = 2; y < height - 2 && !lit; y++)
            lit = (pixels[static_cast<size_t>(y * width + x)] & 0xFF) > 160;
        if (lit) {
            if (x - lastLit > 6 * scale)
                starts.push_back(x);
            lastLit = x;
        }
    }
    return starts;
}

// The rows of the strip across the top, by the color of its right end.
int stripHeight(const std::vector<unsigned long>& pixels, int width, int height)
{
    unsigned long strip = pixels[static_cast<size_t>(width - 3)];
    int rows = 0;
    while (rows < height && pixels[static_cast<size_t>(rows * width + width - 3)] == strip)
        rows++;
    return rows;
}

// True when some 2 x 2 block of the strip's text differs within itself at
// each of the four alignments: no picture magnified twice looks like that.
bool drawnAtDeviceResolution(const std::vector<unsigned long>& pixels, int width, int rows, int right)
{
    for (int oy = 0; oy < 2; oy++) {
        for (int ox = 0; ox < 2; ox++) {
            bool differs = false;
            for (int y = oy; y + 1 < rows && !differs; y += 2) {
                for (int x = ox; x + 1 < right && !differs; x += 2) {
                    auto at = [&](int dx, int dy) { return pixels[static_cast<size_t>((y + dy) * width + x + dx)]; };
                    differs = at(0, 0) != at(1, 0) || at(0, 0) != at(0, 1) || at(0, 0) != at(1, 1);
                }
            }
            if (!differs)
                return false;
        }
    }
    return true;
}

class ScaleTest : public testing::TestWithParam<std::tuple<Session, Scale>> {
protected:
    void SetUp() override
    {
        if (scale.resources)
            screen.setResources(scale.resources);
        program = std::make_unique<Program>(screen, Program::defaultColors, false, scale.environment);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }
    // A position given at scale 1, in device pixels.
    int at(int x) const { return static_cast<int>(std::lround(x * scale.factor)); }

    Scale scale = std::get<1>(GetParam());
    Screen screen{std::get<0>(GetParam()), 2048, 1536};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(ScaleTest, TheWindowAndItsMenuStripAreDrawnAtTheScale)
{
    int width, height;
    std::vector<unsigned long> pixels = pixelsOf(screen, program->window, width, height);
    EXPECT_EQ(width, at(512));
    EXPECT_EQ(height, at(512));
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width * height));

    int rows = stripHeight(pixels, width, height);
    // The 19 rows of scale 1, scaled, give or take the rounding of the
    // font's size and its padding to whole pixels.
    EXPECT_LE(std::abs(rows - 19 * scale.factor), 1.0) << rows;
    EXPECT_TRUE(colorOf(pixels[static_cast<size_t>(rows * width + width - 3)]).near(black, 0));
    std::vector<int> titles = titlesOn(pixels, width, rows, scale.factor);
    ASSERT_EQ(titles.size(), 3u) << "File, Edit and Help";
    if (scale.factor >= 2) {
        EXPECT_TRUE(drawnAtDeviceResolution(pixels, width, rows, titles[2] + at(30)))
            << "the menu's text is a magnified picture";
    }

    // The File title opens its menu; its first item lies under the title.
    canvas->click(titles[0] + at(8), rows / 2);
    EXPECT_TRUE(waitFor([&] { return !canvas->pixelIs(titles[0] + at(8), rows + at(14), black, 10); }))
        << "File did not open";
    screen.screenshot(program->folder.file("menu.png"));
}

TEST_P(ScaleTest, TwoClicksCoverTheDevicePixelsBetweenThemAndSaveScaleOnesCoordinates)
{
    // The clicks at scale 1's (100, 100) and (200, 160).
    int x1 = at(100), y1 = at(100), x2 = at(200), y2 = at(160);
    canvas->drawSquare(x1, y1, x2, y2);
    canvas->moveTo(at(400), at(400));
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(at(400), at(400), red); }));
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(at(150), at(130), red); }));

    int width, height;
    std::vector<unsigned long> pixels = pixelsOf(screen, program->window, width, height);
    // A pixel is the square's when its centre lies between the corners the
    // clicks gave, in the world's 511 units across the window's pixels.
    auto world = [&](double pixelCentre, int extent) { return -256 + pixelCentre * 511 / extent; };
    const double w1 = -156, w2 = -56, h1 = -156, h2 = -96;
    int wrong = 0, left = width, right = -1, top = height, bottom = -1;
    std::ostringstream first;
    for (int y = y1 - 6; y < y2 + 6; y++) {
        for (int x = x1 - 6; x < x2 + 6; x++) {
            double cx = world(x + 0.5, width), cy = world(y + 0.5, height);
            bool inside = cx >= w1 && cx < w2 && cy >= h1 && cy < h2;
            Color got = colorOf(pixels[static_cast<size_t>(y * width + x)]);
            if (got.near(red, 0)) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
            if (!got.near(inside ? red : black, 0) && wrong++ == 0)
                first << "(" << x << ", " << y << ") is " << got;
        }
    }
    EXPECT_EQ(wrong, 0) << first.str();
    // Between the clicks, within the one pixel a world unit's rounding
    // takes at scale 1, times the scale.
    int slack = static_cast<int>(std::ceil(scale.factor));
    EXPECT_LE(std::abs(left - x1), slack);
    EXPECT_LE(std::abs(top - y1), slack);
    EXPECT_LE(std::abs(right - (x2 - 1)), slack);
    EXPECT_LE(std::abs(bottom - (y2 - 1)), slack);

    // The pointer's point is 5 pixels at scale 1, scaled.
    int pointWidth = 0;
    for (int x = at(400) - at(10); x < at(400) + at(10); x++)
        pointWidth += canvas->pixelIs(x, at(400), red, 0);
    EXPECT_EQ(pointWidth, static_cast<int>(std::round(5 * scale.factor)));

    screen.chord("Control_L", "s");
    Window save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    screen.type("scaled");
    ASSERT_TRUE(canvas->pressReturnIn(save));
    ASSERT_TRUE(canvas->waitGone(save));
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(program->folder.file("scaled.cs")); }));

    TempFolder expected;
    ColoredSquare s;
    s.square.topLeft = VertexVector(-156, -156);
    s.square.bottomRight = VertexVector(-56, -96);
    s.color = 0;
    ASSERT_TRUE(writeDrawing(expected.file("scaleOne.cs"), {s}, "").ok);
    EXPECT_EQ(program->folder.read("scaled.cs"), expected.read("scaleOne.cs"));
}

INSTANTIATE_TEST_SUITE_P(, ScaleTest,
                         testing::Combine(testing::Values(Session::bare, Session::wayland, Session::windowManager),
                                          testing::ValuesIn(scales)),
                         [](const testing::TestParamInfo<ScaleTest::ParamType>& info) {
                             return sessionName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Several settings at once, each asking for another scale: the first one
// present wins, in the order GDK_SCALE, Gdk/WindowScalingFactor, Xft.dpi.
// Any client may set them to anything: what no desktop would set is passed
// over.
struct Sources {
    const char* name;
    const char* gdkScale; // nullptr: not set
    int windowScaling;    // 0: no settings daemon
    const char* resources; // nullptr: none
    double factor;
    const char* settingsType = nullptr; // the settings property's type, where not _XSETTINGS_SETTINGS
};
const Sources sourceRows[] = {
    {"GdkScaleOverTheOthers", "1", 2, "Xft.dpi:\t192\n", 1},
    {"GdkScaleOverDpi", "2", 0, "Xft.dpi:\t144\n", 2},
    {"GdkScaleNotWholeIsOneOverTheOthers", "two", 2, "Xft.dpi:\t192\n", 1},
    {"WindowScalingOverDpi", nullptr, 2, "Xft.dpi:\t144\n", 2},
    {"WindowScalingOneOverDpi", nullptr, 1, "Xft.dpi:\t192\n", 1},
    {"DpiWithNothingBefore", nullptr, 0, "Xft.dpi:\t192\n", 2},
    // Hostile values.
    {"WindowScalingPastAnyScreen", nullptr, 1000000, nullptr, 1},
    {"WindowScalingBelowZeroUnderDpi", nullptr, -3, "Xft.dpi:\t144\n", 1.5},
    {"DpiInfinite", nullptr, 0, "Xft.dpi:\tinf\n", 1},
    {"DpiPastAnyScreen", nullptr, 0, "Xft.dpi:\t1e300\n", 1},
    {"SettingsOfAnotherType", nullptr, 2, nullptr, 1, "STRING"},
};

void PrintTo(const Sources& row, std::ostream* out)
{
    *out << row.name;
}

class ScaleSourcesTest : public testing::TestWithParam<Sources> {};

TEST_P(ScaleSourcesTest, TheFirstSourcePresentWins)
{
    const Sources& row = GetParam();
    Screen screen(Session::bare, 2048, 1536);
    if (row.windowScaling)
        screen.setWindowScaling(row.windowScaling, row.settingsType ? row.settingsType : "_XSETTINGS_SETTINGS");
    if (row.resources)
        screen.setResources(row.resources);
    Program program(screen, Program::defaultColors, false,
                    {{"GDK_SCALE", row.gdkScale ? row.gdkScale : Program::unset}});
    ASSERT_NE(program.window, 0u) << program.err();
    int width, height;
    std::vector<unsigned long> pixels = pixelsOf(screen, program.window, width, height);
    EXPECT_EQ(width, std::lround(512 * row.factor));
    EXPECT_EQ(height, std::lround(512 * row.factor));
    ASSERT_EQ(pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
    int rows = stripHeight(pixels, width, height);
    EXPECT_LE(std::abs(rows - 19 * row.factor), 1.0) << "the menu strip is " << rows << " rows high";
}

INSTANTIATE_TEST_SUITE_P(, ScaleSourcesTest, testing::ValuesIn(sourceRows),
                         [](const testing::TestParamInfo<Sources>& info) { return std::string(info.param.name); });

// The pointer in whole world units at every scale, in a window made to fit
// a small screen too: the last column and row of device pixels show the
// point and map to 255, and the same clicks save the same file, in whole
// numbers, as at scale 1.
struct Desktop {
    const char* name;
    int screenWidth, screenHeight;
    const char* resources;
    std::vector<std::pair<std::string, std::string>> environment;
};
const Desktop desktops[] = {
    {"one", 2048, 1536, nullptr, {}},
    {"XftDpi144", 2048, 1536, "Xft.dpi:\t144\n", {}},
    {"GdkScale2", 2048, 1536, nullptr, {{"GDK_SCALE", "2"}}},
    {"FittedTo640x480", 640, 480, nullptr, {}},
};

void PrintTo(const Desktop& desktop, std::ostream* out)
{
    *out << desktop.name;
}

class WholeUnitsTest : public testing::TestWithParam<std::tuple<Session, Desktop>> {};

// The device pixels whose centres lie within unit `unit`'s pixel at 512
// pixels across: the first and the last of them, in a window `extent` wide.
int firstPixelOf(int unit, int extent)
{
    return static_cast<int>(std::ceil(unit * extent / 512.0 - 0.5));
}
int lastPixelOf(int unit, int extent)
{
    return static_cast<int>(std::ceil((unit + 1) * extent / 512.0 - 0.5)) - 1;
}
// `unit`, or the next one that has a pixel of its own in a window smaller than 512.
int reachable(int unit, int extent)
{
    while (firstPixelOf(unit, extent) > lastPixelOf(unit, extent))
        unit++;
    return unit;
}

TEST_P(WholeUnitsTest, EveryDevicePixelMapsToAWholeUnitAndTheFileIsScaleOnes)
{
    const Desktop& desktop = std::get<1>(GetParam());
    Screen screen(std::get<0>(GetParam()), desktop.screenWidth, desktop.screenHeight);
    if (desktop.resources)
        screen.setResources(desktop.resources);
    Program program(screen, Program::defaultColors, false, desktop.environment);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    // The size the window is left at: a window manager may still fit it to
    // the screen after it shows, so the size counts once it is the same
    // after the program has taken every event given meanwhile.
    int width = -1, height = -1;
    ASSERT_TRUE(waitFor([&] {
        int before, beforeHeight;
        screen.size(program.window, before, beforeHeight);
        if (!screen.tookEarlierInput(program.window))
            return false;
        screen.size(program.window, width, height);
        return width == before && height == beforeHeight;
    })) << "the window's size did not settle";
    SCOPED_TRACE(testing::Message() << "window " << width << " x " << height);

    // The point on the last column and on the last row.
    for (const auto& [x, y] : {std::pair(width - 1, height / 2), std::pair(width / 2, height - 1),
                               std::pair(width - 1, height - 1)}) {
        const int px = x, py = y;
        canvas.moveTo(px, py);
        EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(px, py, red); }))
            << "no point at " << px << ", " << py << ": " << canvas.pixel(px, py);
    }

    // Two squares: from the first device pixel of one unit to the last of
    // another, and to the window's last pixel.
    struct Corner {
        int unitX, unitY;
        bool last; // the unit's last device pixel, else its first
    };
    const std::pair<Corner, Corner> clicks[] = {{{96, 96, false}, {208, 160, true}},
                                                {{304, 336, true}, {511, 511, true}}};
    SquareList expected;
    for (const auto& [from, to] : clicks) {
        auto device = [&](const Corner& c, int& x, int& y, VertexVector& world) {
            int ux = reachable(c.unitX, width), uy = reachable(c.unitY, height);
            x = c.last ? lastPixelOf(ux, width) : firstPixelOf(ux, width);
            y = c.last ? lastPixelOf(uy, height) : firstPixelOf(uy, height);
            world = VertexVector(static_cast<float>(ux - 256), static_cast<float>(uy - 256));
        };
        int x1, y1, x2, y2;
        ColoredSquare s;
        s.color = 0;
        device(from, x1, y1, s.square.topLeft);
        device(to, x2, y2, s.square.bottomRight);
        SCOPED_TRACE(testing::Message() << "clicks at " << x1 << ", " << y1 << " and " << x2 << ", " << y2);
        canvas.drawSquare(x1, y1, x2, y2);
        expected.push_back(s);
    }
    canvas.moveTo(width / 4, height - height / 8);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(width / 4, height - height / 8, red); }));
    EXPECT_TRUE(canvas.pixelIs(width - 2, height - 2, red)) << "the square to the last pixel does not reach it";

    screen.chord("Control_L", "s");
    Window save = canvas.waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    screen.type("units");
    ASSERT_TRUE(canvas.pressReturnIn(save));
    ASSERT_TRUE(canvas.waitGone(save));
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(program.folder.file("units.cs")); }));
    TempFolder scaleOne;
    ASSERT_TRUE(writeDrawing(scaleOne.file("units.cs"), expected, "").ok);
    EXPECT_EQ(program.folder.read("units.cs"), scaleOne.read("units.cs"));
}

INSTANTIATE_TEST_SUITE_P(, WholeUnitsTest,
                         testing::Combine(testing::Values(Session::bare, Session::wayland, Session::windowManager),
                                          testing::ValuesIn(desktops)),
                         [](const testing::TestParamInfo<WholeUnitsTest::ParamType>& info) {
                             return sessionName(std::get<0>(info.param)) + "_" + std::get<1>(info.param).name;
                         });

// Any client may set the desktop's properties: a current desktop past
// every work area, or a work area outside X's coordinates, leaves the
// window at its own size on a screen that has room for it, and the program
// drawing.
struct HostileDesktop {
    const char* name;
    std::vector<long> currentDesktop; // _NET_CURRENT_DESKTOP
    std::vector<long> workAreas;      // _NET_WORKAREA
};
const HostileDesktop hostileDesktops[] = {
    {"CurrentDesktop0xFFFFFFFF", {0xFFFFFFFFL}, {0, 0, 1280, 1024, 0, 0, 300, 200}},
    {"WorkAreaNearTheLargestInt", {0}, {2147483000L, 0, 400, 400}},
    {"WorkAreaBelowXsCoordinates", {0}, {0, -40000, 400, 400}},
    {"WorkAreaEmpty", {0}, {0, 0, 0, 0}},
    {"WorkAreaCutShort", {0}, {0, 0, 400}},
};

void PrintTo(const HostileDesktop& row, std::ostream* out)
{
    *out << row.name;
}

class WorkAreaTest : public testing::TestWithParam<HostileDesktop> {};

TEST_P(WorkAreaTest, AHostileDesktopLeavesTheWindowAtItsSize)
{
    const HostileDesktop& row = GetParam();
    Screen screen;
    screen.setRootNumbers("_NET_CURRENT_DESKTOP", row.currentDesktop);
    screen.setRootNumbers("_NET_WORKAREA", row.workAreas);
    Program program(screen);
    ASSERT_NE(program.window, 0u) << program.err();
    int width = 0, height = 0;
    screen.size(program.window, width, height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
    Canvas canvas{screen, program};
    canvas.drawSquare(100, 100, 200, 200);
    EXPECT_TRUE(canvas.shows(150, 150, paletteColors[0])) << "no square in the first colour";
    EXPECT_TRUE(program.running());
}

INSTANTIATE_TEST_SUITE_P(, WorkAreaTest, testing::ValuesIn(hostileDesktops),
                         [](const testing::TestParamInfo<HostileDesktop>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
} // namespace e2e
