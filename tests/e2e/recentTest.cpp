// A drawing opened (from the Open dialog, a drop or the command line) or
// saved goes on the desktop's list of recently used files, where file
// managers and every GTK file dialog's "Recent" find it again; a file that
// could not be opened does not. File > Open Recent lists them and opens
// them as File > Open does: by the keys and by the mouse, after the save
// question, a file that is gone greyed (or, gone after the menu showed it,
// reported), and the list still there when the program starts again.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "harness.h"

namespace e2e {
namespace {

const char drawing[] = "-156 -156 \n-56 -56 \n1\n";

// The desktop's list as GTK keeps it, in the program's own home.
std::string recentList(const Program& program)
{
    return program.folder.read(".local/share/recently-used.xbel");
}

// Whether the list holds `path` as a drawing of this program.
bool listed(const Program& program, const std::string& path)
{
    std::string list = recentList(program);
    size_t entry = list.find("href=\"file://" + path + "\"");
    if (entry == std::string::npos)
        return false;
    size_t end = list.find("</bookmark>", entry);
    std::string bookmark = list.substr(entry, end - entry);
    return bookmark.find("<mime:mime-type type=\"application/x-brenmo-drawing\"/>") != std::string::npos &&
           bookmark.find("name=\"BrenmoV2\"") != std::string::npos;
}

const Color red = paletteColors[0];

// The square `drawing` holds, (100, 100)-(200, 200) on the canvas, in green.
const int squareX = 150, squareY = 150;

class RecentTest : public testing::TestWithParam<Session> {
protected:
    // The program, its list in `listFolder` when given (a second start's),
    // with File, Edit and Help on its bar.
    void start(const std::string& listFolder = "", const std::vector<std::string>& arguments = {})
    {
        std::vector<std::pair<std::string, std::string>> environment;
        if (!listFolder.empty())
            environment.push_back({"XDG_DATA_HOME", listFolder});
        program = std::make_unique<Program>(screen, Program::defaultColors, false, environment, arguments);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
        ASSERT_TRUE(waitFor([&] { return (titles = canvas->menuTitles()).size() == 3; }))
            << "File, Edit and Help are not on the bar";
    }

    // The brightest channel in a row of menu text from `x` on: full for a
    // label that can be chosen, about half for a greyed one (the menu's
    // background is dark), none where no menu is.
    int brightness(int x, int y)
    {
        std::vector<unsigned long> pixels = screen.capture(program->window, {x, y - 6, 60, 13});
        int brightest = 0;
        for (unsigned long p : pixels)
            brightest = std::max({brightest, static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                                  static_cast<int>(p & 0xFF)});
        return brightest;
    }
    static bool shown(int b) { return b > 225; }
    static bool greyed(int b) { return b > 90 && b < 200; }
    // The middle of row `row` of the File menu, and of its submenu.
    static int rowY(int row) { return 33 + 17 * row; }
    const int recentRow = 2; // New, Open, Open Recent
    int titleX() const { return titles[0]; }

    // File dropped from the keyboard, its Open Recent submenu opened (its
    // first choosable item lit); true once the submenu shows.
    bool openRecentByKeys()
    {
        screen.key("Alt_L");
        screen.key("f");
        screen.key("r");
        return waitFor([&] { return (submenuX = submenuLeft()) > 0; });
    }
    // Where the submenu's box begins, beside the File menu's right edge
    // (found on the row of New, above the submenu); 0 while it does not show.
    int submenuLeft()
    {
        const int width = 512;
        std::vector<unsigned long> above = screen.capture(program->window, {0, rowY(0), width, 1});
        std::vector<unsigned long> beside = screen.capture(program->window, {0, rowY(recentRow), width, 1});
        if (above.empty() || beside.empty())
            return 0;
        auto dark = [](const std::vector<unsigned long>& row, int x) { return (row[static_cast<size_t>(x)] & 0xFFFFFF) == 0; };
        int edge = titleX() + 8;
        while (edge < width && !dark(above, edge)) // the File menu's box
            edge++;
        if (edge > width - 60 || edge < titleX() + 60)
            return 0;
        for (int x = edge; x < edge + 50; x++)
            if (dark(beside, x))
                return 0; // no box beside it
        return edge;
    }
    // The File menu's Open Recent, as the dropped menu shows it.
    int recentItemBrightness() { return brightness(titleX(), rowY(recentRow)); }
    // Item `item` of the open submenu.
    int subItemBrightness(int item) { return brightness(submenuX + 8, rowY(recentRow + item)); }

    // Waits until Open Recent can be chosen: GTK has started and read the
    // list. File is dropped with the mouse and closed again.
    ::testing::AssertionResult recentReady()
    {
        canvas->click(titleX() + 8, 9);
        bool ready = waitFor([&] { return shown(recentItemBrightness()); }, 20);
        int seen = recentItemBrightness();
        screen.key("Escape");
        if (!waitFor([&] { return canvas->pixelIs(titleX() + 8, rowY(0), black, 10); }))
            return ::testing::AssertionFailure() << "Esc did not close File";
        if (!ready)
            return ::testing::AssertionFailure() << "Open Recent's label stayed at " << seen;
        return ::testing::AssertionSuccess();
    }

    bool showsDrawing() { return canvas->shows(squareX, squareY, paletteColors[1]); }
    bool showsNothing() { return canvas->shows(squareX, squareY, black); }

    Screen screen{GetParam()};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
    std::vector<int> titles;
    int submenuX = 0;
};

TEST_P(RecentTest, OpenedAndSavedDrawingsAreListedAsRecent)
{
    TempFolder elsewhere;
    const std::string named = elsewhere.write("named.cs", drawing);
    Program program(screen, std::string(Program::defaultColors), false, {}, {named});
    Canvas canvas{screen, program};
    ASSERT_NE(program.window, 0u) << program.err();
    ASSERT_TRUE(canvas.shows(150, 150, paletteColors[1]));
    EXPECT_TRUE(waitFor([&] { return listed(program, named); })) << "the command line's drawing: " << recentList(program);

    program.folder.write("opened.cs", drawing);
    program.folder.write("dropped.cs", "-56 -56 \n44 44 \n2\n");
    program.folder.write("damaged.cs", "nothing like a drawing\n");
    struct Row {
        const char* name;
        std::function<bool()> open;
        bool opens;
    } rows[] = {
        {"opened.cs", [&] { return canvas.openThroughDialog("opened.cs"); }, true},
        {"dropped.cs",
         [&] {
             DragSource drag(screen, "file://" + program.folder.file("dropped.cs") + "\r\n");
             std::optional<bool> taken = drag.dragOver(program.window, 350, 350);
             drag.drop();
             return taken == std::optional<bool>(true) && drag.finished(30) == std::optional<bool>(true);
         },
         true},
        {"damaged.cs", [&] { return canvas.openThroughDialog("damaged.cs"); }, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_TRUE(row.open());
        if (row.opens) {
            EXPECT_TRUE(waitFor([&] { return listed(program, program.folder.file(row.name)); })) << recentList(program);
        } else {
            Window refusal = canvas.waitForDialog("BrenmoV2");
            ASSERT_NE(refusal, 0u) << "no word that the file holds no drawing";
            screen.key("Return");
            ASSERT_TRUE(canvas.waitGone(refusal));
            EXPECT_FALSE(listed(program, program.folder.file(row.name))) << "a file that was not opened was listed";
        }
    }

    // Saved under a new name: listed too.
    canvas.drawSquare(300, 300, 400, 400);
    screen.chord("Control_L", "s");
    ASSERT_TRUE(canvas.chooseName("saved"));
    ASSERT_TRUE(waitFor([&] { return program.folder.read("saved.cs").size() > 0; }));
    EXPECT_TRUE(waitFor([&] { return listed(program, program.folder.file("saved.cs")); })) << recentList(program);
    EXPECT_TRUE(listed(program, named)) << "an earlier drawing fell off the list";
}

// Saved, then New: File > Open Recent's first item brings the drawing back,
// by the keys and by the mouse.
TEST_P(RecentTest, OpenRecentAfterSaveByKeysAndByMouse)
{
    TempFolder elsewhere;
    start("", {elsewhere.write("first.cs", drawing)});
    ASSERT_TRUE(showsDrawing());
    screen.chord("Control_L", "s");
    ASSERT_TRUE(canvas->chooseName("saved"));
    ASSERT_TRUE(waitFor([&] { return listed(*program, program->folder.file("saved.cs")); })) << recentList(*program);
    ASSERT_TRUE(recentReady());

    screen.chord("Control_L", "n"); // saved: no question
    ASSERT_TRUE(showsNothing());
    ASSERT_TRUE(openRecentByKeys()) << "the submenu did not show";
    EXPECT_TRUE(shown(subItemBrightness(0))) << subItemBrightness(0);
    EXPECT_TRUE(shown(subItemBrightness(1))) << "the drawing named at start: " << subItemBrightness(1);
    screen.key("1");
    EXPECT_TRUE(showsDrawing()) << "Open Recent by its keys did not open the saved drawing";

    screen.chord("Control_L", "n");
    ASSERT_TRUE(showsNothing());
    // The pointer rests on Open Recent, then goes right along its row into
    // the submenu, onto the first item.
    canvas->click(titleX() + 8, 9);
    ASSERT_TRUE(waitFor([&] { return shown(recentItemBrightness()); }));
    canvas->moveTo(titleX() + 20, rowY(recentRow));
    ASSERT_TRUE(waitFor([&] { return (submenuX = submenuLeft()) > 0; })) << "the submenu did not open by pointing";
    for (int x = titleX() + 40; x < submenuX + 40; x += 20)
        canvas->moveTo(x, rowY(recentRow));
    canvas->click(submenuX + 40, rowY(recentRow));
    EXPECT_TRUE(showsDrawing()) << "Open Recent by the mouse did not open the saved drawing";
    EXPECT_TRUE(program->running());
}

// A drawing whose file is gone is greyed and cannot be chosen; one that
// went after the menu showed it is reported when chosen, and the drawing
// in the window stays, unsaved changes and all.
TEST_P(RecentTest, AMissingRecentFileIsGreyedOrReportedAndNothingIsLost)
{
    start();
    program->folder.write("kept.cs", drawing);
    program->folder.write("gone.cs", drawing);
    ASSERT_TRUE(canvas->openThroughDialog("kept.cs"));
    ASSERT_TRUE(showsDrawing());
    ASSERT_TRUE(canvas->openThroughDialog("gone.cs"));
    ASSERT_TRUE(waitFor([&] { return listed(*program, program->folder.file("gone.cs")); })) << recentList(*program);
    ASSERT_TRUE(recentReady());
    screen.chord("Control_L", "n");
    ASSERT_TRUE(showsNothing());
    canvas->drawSquare(300, 300, 400, 400); // unsaved
    ASSERT_TRUE(canvas->shows(350, 350, red));

    std::remove(program->folder.file("gone.cs").c_str());
    ASSERT_TRUE(openRecentByKeys()) << "the submenu did not show";
    EXPECT_TRUE(waitFor([&] { return greyed(subItemBrightness(0)); })) << "gone.cs: " << subItemBrightness(0);
    EXPECT_TRUE(shown(subItemBrightness(1))) << "kept.cs: " << subItemBrightness(1);
    screen.key("1"); // greyed: nothing happens
    // Esc closes the submenu, then File, then leaves the bar's keyboard mode.
    screen.key("Escape");
    screen.key("Escape");
    screen.key("Escape");
    ASSERT_TRUE(canvas->park());
    EXPECT_TRUE(canvas->shows(350, 350, red)) << "the unsaved drawing was lost";
    EXPECT_TRUE(canvas->pixelIs(squareX, squareY, black));
    EXPECT_TRUE(screen.windows("BrenmoV2").size() == 1) << "something was asked for a greyed item";

    // kept.cs goes too, while the submenu shows it: chosen, it is reported.
    ASSERT_TRUE(openRecentByKeys());
    ASSERT_TRUE(shown(subItemBrightness(1)));
    std::remove(program->folder.file("kept.cs").c_str());
    screen.key("2");
    Window ask = canvas->waitForDialog("BrenmoV2");
    ASSERT_NE(ask, 0u) << "no save question";
    screen.chord("Alt_L", "n"); // No
    ASSERT_TRUE(canvas->waitGone(ask));
    Window refusal = canvas->waitForDialog("BrenmoV2");
    ASSERT_NE(refusal, 0u) << "no word that the file could not be opened";
    screen.key("Return");
    ASSERT_TRUE(canvas->waitGone(refusal));
    EXPECT_TRUE(canvas->shows(350, 350, red)) << "the drawing was lost to a file that could not be read";
    EXPECT_TRUE(program->running());
}

// The list is the desktop's: a second start with the same data folder
// finds the drawing the first one saved.
TEST_P(RecentTest, TheListOutlastsTheProgram)
{
    start();
    canvas->drawSquare(100, 100, 200, 200);
    screen.chord("Control_L", "s");
    ASSERT_TRUE(canvas->chooseName("kept"));
    std::string saved = program->folder.file("kept.cs");
    ASSERT_TRUE(waitFor([&] { return listed(*program, saved); })) << recentList(*program);
    screen.close(program->window);
    ASSERT_EQ(program->exitStatus(), 0);

    std::unique_ptr<Program> first = std::move(program); // its folder holds the drawing and the list
    start(first->folder.file(".local/share"));
    ASSERT_TRUE(recentReady());
    ASSERT_TRUE(openRecentByKeys());
    screen.key("Return");
    EXPECT_TRUE(canvas->shows(squareX, squareY, red)) << "the second start did not open the first one's drawing";
}

// Unsaved changes are asked about first, as File > Open asks: Cancel keeps
// the drawing, No opens the recent one in its place.
TEST_P(RecentTest, UnsavedChangesAreAskedAboutFirst)
{
    TempFolder elsewhere;
    start("", {elsewhere.write("recent.cs", drawing)});
    ASSERT_TRUE(showsDrawing());
    ASSERT_TRUE(recentReady());
    screen.chord("Control_L", "n");
    ASSERT_TRUE(showsNothing());
    canvas->drawSquare(300, 300, 400, 400);
    ASSERT_TRUE(canvas->shows(350, 350, red));

    ASSERT_TRUE(openRecentByKeys());
    screen.key("Return");
    Window ask = canvas->waitForDialog("BrenmoV2");
    ASSERT_NE(ask, 0u) << "no save question";
    screen.key("Escape"); // Cancel
    ASSERT_TRUE(canvas->waitGone(ask));
    EXPECT_TRUE(canvas->shows(350, 350, red));
    EXPECT_TRUE(canvas->pixelIs(squareX, squareY, black)) << "opened despite Cancel";

    ASSERT_TRUE(openRecentByKeys());
    screen.key("1");
    ask = canvas->waitForDialog("BrenmoV2");
    ASSERT_NE(ask, 0u) << "no save question the second time";
    screen.chord("Alt_L", "n"); // No
    ASSERT_TRUE(canvas->waitGone(ask));
    EXPECT_TRUE(showsDrawing());
    EXPECT_TRUE(canvas->pixelIs(350, 350, black)) << "the unsaved square stayed";
}

INSTANTIATE_TEST_SUITE_P(Sessions, RecentTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
