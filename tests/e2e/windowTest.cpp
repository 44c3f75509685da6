// The window, the palette listing, the canvas with its pointer point, the
// menu bar and the About box.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace e2e {
namespace {

class WindowTest : public testing::Test {
protected:
    Screen screen;
};

TEST_F(WindowTest, ListsThePaletteAndOpensTheWindow)
{
    Program program(screen, "1 0 0\n0 1 0\n0.2 0.4 1\n");
    ASSERT_NE(program.window, 0u) << program.err();
    EXPECT_EQ(program.out(), "x = 1 y = 0 z = 0 w = 0 \nx = 0 y = 1 z = 0 w = 0 \n"
                             "x = 0.2 y = 0.4 z = 1 w = 0 \n");
    EXPECT_EQ(program.err(), "");
    // Found by its title; window managers read either name, so both say it.
    EXPECT_EQ(screen.textProperty(program.window, "WM_NAME"), "BrenmoV2");
    EXPECT_EQ(screen.textProperty(program.window, "_NET_WM_NAME"), "BrenmoV2");
    int width, height;
    screen.size(program.window, width, height);
    EXPECT_EQ(width, 512);
    EXPECT_EQ(height, 512);
}

// Task bars and docks know the window by its class and show its icon: the
// class is the one the desktop entry names, whatever the program file is
// called, and the icon is there at every size they ask for.
TEST_F(WindowTest, TheWindowCarriesTheEntrysClassAndTheProgramsIcon)
{
    std::ifstream entry(BRENMO_SOURCE_DIR "/data/org.brenmo.BrenmoV2.desktop");
    std::string line, startupClass;
    while (std::getline(entry, line))
        if (line.rfind("StartupWMClass=", 0) == 0)
            startupClass = line.substr(15);
    ASSERT_FALSE(startupClass.empty()) << "the desktop entry has no StartupWMClass";

    TempFolder elsewhere;
    std::string renamed = elsewhere.file("brenmo-2.1");
    std::filesystem::copy_file(BRENMO_BINARY, renamed);
    for (const std::string& binary : {std::string(BRENMO_BINARY), renamed}) {
        SCOPED_TRACE(binary);
        Program program(screen, std::string(Program::defaultColors), false, {}, {}, binary);
        ASSERT_NE(program.window, 0u) << program.err();
        EXPECT_EQ(screen.windowClass(program.window), startupClass);

        std::vector<unsigned long> icon = screen.numbersProperty(program.window, "_NET_WM_ICON");
        std::vector<unsigned long> sizes;
        unsigned long pixel = 0; // at (30, 40) of the 128-pixel image: in the red square
        for (size_t at = 0; at + 2 <= icon.size() && icon[at] > 0;) {
            unsigned long width = icon[at], height = icon[at + 1];
            sizes.push_back(width);
            EXPECT_EQ(width, height);
            if (width == 128 && at + 2 + 40 * 128 + 30 < icon.size())
                pixel = icon[at + 2 + 40 * 128 + 30];
            at += 2 + width * height;
        }
        EXPECT_EQ(sizes, (std::vector<unsigned long>{16, 32, 48, 64, 128}));
        EXPECT_EQ(pixel & 0xFFFFFFFF, 0xFFF2544Fu) << std::hex << pixel;
    }
}

TEST_F(WindowTest, PointerPointSitsUnderThePointerOnABlackCanvas)
{
    Program program(screen);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    const Color red = paletteColors[0];

    struct Spot {
        int x, y;
    } spots[] = {{200, 300}, {100, 40}, {256, 256}, {450, 480}};
    for (const Spot& s : spots) {
        SCOPED_TRACE(testing::Message() << "pointer at " << s.x << ", " << s.y);
        canvas.moveTo(s.x, s.y);
        ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(s.x, s.y, red); })) << canvas.pixel(s.x, s.y);
        // A 5 x 5 point centred on the pixel under the pointer, black around it.
        for (int dy = -3; dy <= 3; dy++) {
            for (int dx = -3; dx <= 3; dx++) {
                bool inside = std::abs(dx) <= 2 && std::abs(dy) <= 2;
                Color c = canvas.pixel(s.x + dx, s.y + dy);
                EXPECT_TRUE(c.near(inside ? red : black)) << dx << ", " << dy << ": " << c;
            }
        }
    }
    // The rest of the canvas is black; the menu strip across the top is not.
    EXPECT_TRUE(canvas.pixelIs(20, 100, black));
    EXPECT_TRUE(canvas.pixelIs(500, 500, black));
    Color bar = canvas.pixel(300, 5);
    EXPECT_FALSE(bar.near(black, 10)) << bar;
    EXPECT_TRUE(canvas.pixel(300, 18).near(bar, 2)) << canvas.pixel(300, 18);
    EXPECT_TRUE(canvas.pixel(300, 0).near(bar, 2)) << canvas.pixel(300, 0);
    EXPECT_TRUE(canvas.pixelIs(300, 20, black));
    EXPECT_EQ(canvas.menuTitles().size(), 3u); // File, Edit, Help
    screen.screenshot(program.folder.file("window.png"));
}

TEST_F(WindowTest, HelpAboutWithTheMouse)
{
    Program program(screen);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    std::vector<int> titles = canvas.menuTitles();
    ASSERT_EQ(titles.size(), 3u);

    canvas.click(titles[2] + 8, 9);
    // The Help menu drops down with its one item under the title.
    ASSERT_TRUE(waitFor([&] { return !canvas.pixelIs(titles[2] + 8, 33, black, 10); }));
    canvas.click(titles[2] + 12, 33);
    Window about = canvas.waitForDialog("About");
    ASSERT_NE(about, 0u) << "no About box with the keyboard focus";
    EXPECT_TRUE(program.running());

    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(about));
    // The program goes on: the point follows the pointer again.
    canvas.moveTo(300, 300);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(300, 300, paletteColors[0]); }));
    EXPECT_TRUE(program.running());
}

TEST_F(WindowTest, PaletteProblemsAreReportedOnStandardError)
{
    {
        Program program(screen, "1 0 0\n0 1 0\n0 0 one\n");
        ASSERT_NE(program.window, 0u) << program.err();
        EXPECT_EQ(program.err(), "colorBank.txt: line 3: \"one\" is not a number\n");
        EXPECT_EQ(program.out(), "x = 1 y = 0 z = 0 w = 0 \nx = 0 y = 1 z = 0 w = 0 \n");
    }
    Program program(screen, "");
    ASSERT_NE(program.window, 0u) << program.err();
    EXPECT_EQ(program.err(), "colorBank.txt: no colors; using the built-in palette\n");
    std::string listing = program.out();
    EXPECT_EQ(std::count(listing.begin(), listing.end(), '\n'), 8) << listing;
    // The built-in first color is the pointer's.
    Canvas canvas{screen, program};
    canvas.moveTo(200, 200);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(200, 200, Color{242, 84, 79}); })) << canvas.pixel(200, 200);
}

TEST_F(WindowTest, SaysWhichDisplayItCannotOpen)
{
    TempFolder folder;
    // With a time limit: a program that went on instead (another video
    // driver) must not hold up the whole run.
    Finished ran = runToTheEnd(folder, {}, {{"DISPLAY", ":9999"}});
    EXPECT_EQ(ran.status, 1);
    // Before it, the palette's line; SDL's Wayland driver may also complain.
    EXPECT_NE(ran.err.find("brenmo: cannot open display :9999\n"), std::string::npos) << ran.err;
}

} // namespace
} // namespace e2e
