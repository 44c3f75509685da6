// Edit > Undo and Redo, by their keys and by the menu: what the canvas
// shows, what a save writes, the items greyed when they would do nothing,
// and a held Redo on a big drawing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];

// The squares of the drawings below, as the file holds them.
const std::string squareA = "-156 -156 \n-56 -56 \n0\n"; // (100, 100)-(200, 200), red
const std::string squareB = "44 44 \n144 144 \n1\n";     // (300, 300)-(400, 400), green
const std::string squareC = "44 -156 \n144 -56 \n0\n";   // (300, 100)-(400, 200), red

class EditTest : public testing::TestWithParam<Session> {
protected:
    void start(const std::vector<std::string>& arguments = {})
    {
        program = std::make_unique<Program>(screen, Program::defaultColors, false,
                                            std::vector<std::pair<std::string, std::string>>{}, arguments);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
        ASSERT_TRUE(waitFor([&] { return (titles = canvas->menuTitles()).size() == 3; }))
            << "File, Edit and Help are not on the bar";
    }

    // The Edit menu dropped with the mouse; the pointer stays on its title,
    // where it lights no item.
    bool dropEdit()
    {
        canvas->click(titles[1] + 8, 9);
        return waitFor([&] { return !canvas->pixelIs(titles[1] + 8, 33, black, 10); });
    }
    // Edit > Undo (row 0) or Redo (row 1) chosen with the mouse.
    bool chooseInEdit(int row)
    {
        if (!dropEdit())
            return false;
        canvas->click(titles[1] + 12, 33 + 17 * row);
        return true;
    }

    // How the label of row `row` of the dropped Edit menu is drawn: the
    // brightest channel of its text, full for a label that can be chosen,
    // about half for a greyed one (the menu's background is dark).
    int labelBrightness(int row)
    {
        std::vector<unsigned long> pixels =
            screen.capture(program->window, {titles[1], 27 + 17 * row, 60, 13});
        int brightest = 0;
        for (unsigned long p : pixels)
            brightest = std::max({brightest, static_cast<int>(p >> 16 & 0xFF), static_cast<int>(p >> 8 & 0xFF),
                                  static_cast<int>(p & 0xFF)});
        return brightest;
    }
    bool labelShown(int row) { return labelBrightness(row) > 225; }
    bool labelGreyed(int row)
    {
        int b = labelBrightness(row);
        return b > 90 && b < 200;
    }
    // Undo and Redo as the dropped menu shows them; the menu closes again.
    ::testing::AssertionResult editItems(bool undo, bool redo)
    {
        if (!dropEdit())
            return ::testing::AssertionFailure() << "Edit did not drop down";
        bool as = waitFor([&] {
            return (undo ? labelShown(0) : labelGreyed(0)) && (redo ? labelShown(1) : labelGreyed(1));
        });
        int undoLabel = labelBrightness(0), redoLabel = labelBrightness(1);
        screen.key("Escape");
        if (!waitFor([&] { return canvas->pixelIs(titles[1] + 8, 33, black, 10); }))
            return ::testing::AssertionFailure() << "Esc did not close Edit";
        if (!as)
            return ::testing::AssertionFailure() << "Undo's label at " << undoLabel << ", Redo's at " << redoLabel
                                                 << " (above 225 shown, 90 to 200 greyed)";
        return ::testing::AssertionSuccess();
    }
    bool shows(int x, int y, const Color& c)
    {
        return waitFor([&] { return canvas->pixelIs(x, y, c); });
    }
    // Saved as `name` in the program's folder through Ctrl+S; what it holds.
    std::string save(const std::string& name)
    {
        screen.chord("Control_L", "s");
        if (!canvas->chooseName(name))
            return "(not saved)";
        std::string file = name + ".cs";
        waitFor([&] { return !program->folder.read(file).empty(); });
        return program->folder.read(file);
    }

    Screen screen{GetParam()};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
    std::vector<int> titles;
};

TEST_P(EditTest, UndoAndRedoByTheirKeysAndByTheMenu)
{
    start();
    EXPECT_TRUE(editItems(false, false)) << "an empty drawing";
    canvas->drawSquare(100, 100, 200, 200);
    canvas->drawSquare(300, 300, 400, 400, 1);
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(shows(350, 350, green));
    EXPECT_TRUE(editItems(true, false)) << "two squares drawn";

    struct Step {
        const char* what;
        std::function<void()> give;
        bool a, b; // the squares shown after it
    } steps[] = {
        {"Backspace", [&] { screen.key("BackSpace"); }, true, false},
        {"Ctrl+Shift+Z", [&] { screen.chord("Control_L", "Shift_L", "z"); }, true, true},
        {"Ctrl+Z", [&] { screen.chord("Control_L", "z"); }, true, false},
        {"Ctrl+Y", [&] { screen.chord("Control_L", "y"); }, true, true},
        {"Ctrl+Y with nothing to redo", [&] { screen.chord("Control_L", "y"); }, true, true},
        {"Edit > Undo", [&] { ASSERT_TRUE(chooseInEdit(0)); }, true, false},
        {"Edit > Undo again", [&] { ASSERT_TRUE(chooseInEdit(0)); }, false, false},
        {"Ctrl+Z on an empty drawing", [&] { screen.chord("Control_L", "z"); }, false, false},
        {"Edit > Redo", [&] { ASSERT_TRUE(chooseInEdit(1)); }, true, false},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.give();
        ASSERT_TRUE(canvas->park());
        EXPECT_TRUE(shows(150, 150, step.a ? red : black)) << canvas->pixel(150, 150);
        EXPECT_TRUE(shows(350, 350, step.b ? green : black)) << canvas->pixel(350, 350);
    }
    EXPECT_TRUE(editItems(true, true)) << "one square redone of two";
    EXPECT_EQ(save("one"), squareA);

    ASSERT_TRUE(chooseInEdit(1)); // Redo after a save is a change to save
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(shows(350, 350, green));
    EXPECT_TRUE(editItems(true, false)) << "everything redone";
    EXPECT_EQ(save("two"), squareA + squareB);
    EXPECT_TRUE(program->running());
}

TEST_P(EditTest, ANewSquareClearsWhatCouldBeRedone)
{
    start();
    canvas->drawSquare(100, 100, 200, 200);
    canvas->drawSquare(300, 300, 400, 400, 1);
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(shows(350, 350, green));
    screen.key("BackSpace");
    ASSERT_TRUE(shows(350, 350, black));
    canvas->drawSquare(300, 100, 400, 200, 2); // after green: the palette wraps to red
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(shows(350, 150, red));
    EXPECT_TRUE(editItems(true, false)) << "Redo is not greyed after a new square";

    screen.chord("Control_L", "y");
    screen.chord("Control_L", "Shift_L", "z");
    ASSERT_TRUE(chooseInEdit(1)); // greyed: nothing happens, the menu stays down
    screen.key("Escape");
    // The program has taken every key and click: the pointer's point follows it again.
    ASSERT_TRUE(canvas->park());
    EXPECT_TRUE(canvas->pixelIs(350, 350, black)) << "a square came back over a newer one";
    EXPECT_EQ(save("drawing"), squareA + squareC);
}

// Backspace held down over the last squares of a million, then Ctrl+Y held
// as long: the frame shows every square back, in its color.
TEST_P(EditTest, AHeldRedoOnABigDrawingBringsBackEverySquare)
{
    const int marks = 40; // stripes 10 px wide, side by side, in the palette's colors in turn
    std::string tail;
    for (int i = 0; i < marks; i++) {
        int left = 16 + 12 * i - 256;
        tail += std::to_string(left) + " 44 \n" + std::to_string(left + 10) + " 84 \n" + std::to_string(i % 3) + "\n";
    }
    TempFolder files;
    // First a green square, then a million tiny ones, then the stripes.
    const std::string first = "-56 144 \n-16 184 \n1\n"; // (200, 400)-(240, 440)
    ASSERT_GT(writeRepeated(files.file("big.cs"), first, "0 0 \n1 1 \n0\n", 1000000, tail), 0);
    start({files.file("big.cs")});
    ASSERT_TRUE(canvas->park());
    auto stripesAre = [&](bool shown) {
        for (int i = 0; i < marks; i++)
            if (!canvas->pixelIs(21 + 12 * i, 320, shown ? paletteColors[i % 3] : black))
                return false;
        return true;
    };
    ASSERT_TRUE(waitFor([&] { return stripesAre(true); }, 60)) << "the drawing was not shown";

    for (int i = 0; i < marks; i++)
        screen.key("BackSpace");
    ASSERT_TRUE(waitFor([&] { return stripesAre(false); }, 60)) << "held Backspace did not take them all";
    EXPECT_TRUE(canvas->pixelIs(220, 420, green)) << "the squares before them went too";
    for (int i = 0; i < marks + 5; i++) // more than wait: the last do nothing
        screen.chord("Control_L", "y");
    EXPECT_TRUE(waitFor([&] { return stripesAre(true); }, 60)) << "held Redo did not bring them all back";
    EXPECT_TRUE(canvas->pixelIs(220, 420, green));
    EXPECT_TRUE(program->running());
}

INSTANTIATE_TEST_SUITE_P(Sessions, EditTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
