// A drawing left unsaved by a program that was killed comes back at the
// next start, if the user wants it.

#include <gtest/gtest.h>

#include <signal.h>

#include <filesystem>
#include <fstream>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];

class RecoveryTest : public testing::Test {
protected:
    // Every program of the test shares one state folder, as one user's do.
    std::unique_ptr<Program> start(const std::vector<std::string>& arguments = {})
    {
        auto program = std::make_unique<Program>(screen, Program::defaultColors, false,
                                                 std::vector<std::pair<std::string, std::string>>{
                                                     {"XDG_STATE_HOME", state.path}},
                                                 arguments);
        return program;
    }

    // Draws a red and a green square, then kills the program.
    void drawAndKill()
    {
        auto program = start();
        ASSERT_NE(program->window, 0u) << program->err();
        Canvas canvas{screen, *program};
        canvas.drawSquare(100, 100, 200, 200);
        canvas.drawSquare(300, 300, 400, 400, 1);
        // Once the point is away from it, the square shows only if it was finished.
        ASSERT_TRUE(canvas.park());
        ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(350, 350, green); }));
        // Killed once both squares are in the journal on disk, as they are
        // a second after they were drawn at the latest.
        ASSERT_TRUE(waitFor([&] { return journaledSquares() == 2; })) << journaledSquares();
        program->signal(SIGKILL);
        ASSERT_EQ(program->exitStatus(), 128 + SIGKILL);
    }

    // The squares the journals in the state folder add ("A" lines); a
    // journal still being made does not count.
    size_t journaledSquares() const
    {
        size_t added = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(state.file("brenmo"), error)) {
            if (entry.path().extension() != ".journal")
                continue;
            std::ifstream in(entry.path());
            for (std::string line; std::getline(in, line);)
                added += line.rfind("A ", 0) == 0;
        }
        return added;
    }

    bool asksAtStart(Canvas& canvas, double seconds = 10)
    {
        return canvas.waitForDialog("BrenmoV2", seconds) != 0;
    }

    Screen screen;
    TempFolder state;
};

TEST_F(RecoveryTest, TheAnswerDecidesWhatBecomesOfTheDrawing)
{
    struct Case {
        const char* name;
        bool yes; // Yes brings the drawing back, unsaved; No throws it away
    } cases[] = {{"Yes", true}, {"No", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drawAndKill();
        auto program = start();
        ASSERT_NE(program->window, 0u) << program->err();
        Canvas canvas{screen, *program};
        Window ask = canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no offer to recover";
        if (c.yes)
            screen.key("Return");
        else
            screen.chord("Alt_L", "n");
        ASSERT_TRUE(canvas.waitGone(ask));
        canvas.moveTo(480, 60);
        ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(480, 60, red); }));
        EXPECT_TRUE(canvas.pixelIs(150, 150, c.yes ? red : black)) << canvas.pixel(150, 150);
        EXPECT_TRUE(canvas.pixelIs(350, 350, c.yes ? green : black)) << canvas.pixel(350, 350);

        screen.close(program->window);
        if (c.yes) { // unsaved: Exit asks
            ask = canvas.waitForDialog("BrenmoV2");
            ASSERT_NE(ask, 0u) << "the recovered drawing counts as saved";
            screen.chord("Alt_L", "n");
        }
        EXPECT_EQ(program->exitStatus(), 0);

        // A clean end leaves nothing to offer.
        program = start();
        ASSERT_NE(program->window, 0u);
        Canvas again{screen, *program};
        EXPECT_FALSE(asksAtStart(again, 2));
    }
}

TEST_F(RecoveryTest, AFileNamedAtStartGivesWayToTheRecoveredDrawingAndTheWindowSaysSo)
{
    TempFolder drawings;
    // A blue square where the killed program's drawing has none.
    std::string asked = drawings.write("asked for.cs", "-206 144 \n-106 244 \n2\n");
    for (bool yes : {true, false}) {
        SCOPED_TRACE(yes ? "Yes" : "No");
        drawAndKill();
        auto program = start({asked});
        ASSERT_NE(program->window, 0u) << program->err();
        Canvas canvas{screen, *program};
        Window ask = canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no offer to recover";
        if (yes)
            screen.key("Return");
        else
            screen.chord("Alt_L", "n");
        ASSERT_TRUE(canvas.waitGone(ask));
        if (yes) {
            Window told = canvas.waitForDialog("BrenmoV2");
            ASSERT_NE(told, 0u) << "the window does not say the file was not opened";
            screen.key("Return");
            ASSERT_TRUE(canvas.waitGone(told));
        }
        canvas.moveTo(480, 60);
        ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(480, 60, red); }));
        EXPECT_TRUE(canvas.pixelIs(150, 150, yes ? red : black)) << canvas.pixel(150, 150);
        EXPECT_TRUE(canvas.pixelIs(-156 + 256, 194 + 256, yes ? black : paletteColors[2]))
            << canvas.pixel(100, 450);
        if (!yes) { // nothing else came up
            EXPECT_FALSE(waitFor([&] { return screen.windows("BrenmoV2").size() > 1; }, 1));
        }
        program->signal(SIGKILL);
        program->exitStatus();
        std::filesystem::remove_all(state.path);
        std::filesystem::create_directory(state.path);
    }
}

TEST_F(RecoveryTest, TwoProgramsRunningNeverOfferEachOthersDrawing)
{
    auto first = start();
    ASSERT_NE(first->window, 0u) << first->err();
    Canvas firstCanvas{screen, *first};
    firstCanvas.drawSquare(100, 100, 200, 200);
    ASSERT_TRUE(waitFor([&] { return firstCanvas.pixelIs(150, 150, red); }));

    auto second = start();
    ASSERT_TRUE(second->running()) << second->err();
    EXPECT_TRUE(waitFor([&] { return screen.windows("BrenmoV2").size() >= 2; }));
    EXPECT_FALSE(waitFor([&] { return screen.windows("BrenmoV2").size() > 2; }, 2))
        << "a question came up beside the two windows";
    EXPECT_TRUE(first->running());
}

} // namespace
} // namespace e2e
