// The dialogs belong to the program's window: transient for it and placed
// over it, the window repainted under them, and one question about closing
// however many times closing is asked for.

#include <gtest/gtest.h>

#include <signal.h>

#include "harness.h"

namespace e2e {
namespace {

const Color green = paletteColors[1];

class DialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(program.window, 0u) << program.err();
        canvas.drawSquare(100, 100, 300, 260);
        canvas.drawSquare(200, 200, 420, 400, 1);
        ASSERT_TRUE(canvas.park());
        ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(400, 380, green); }));
    }

    // The dialog's centre lies on the program's window.
    bool over(Window dialog)
    {
        int px, py, pw, ph, dx, dy, dw, dh;
        screen.origin(program.window, px, py);
        screen.size(program.window, pw, ph);
        screen.origin(dialog, dx, dy);
        screen.size(dialog, dw, dh);
        int cx = dx + dw / 2, cy = dy + dh / 2;
        return cx >= px && cx < px + pw && cy >= py && cy < py + ph;
    }

    Screen screen{Session::windowManager};
    Program program{screen};
    Canvas canvas{screen, program};
};

TEST_F(DialogTest, TheQuestionAndTheSaveDialogAreTransientForTheWindowAndOverIt)
{
    screen.chord("Control_L", "n");
    Window question = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(question, 0u);
    EXPECT_EQ(screen.transientFor(question), program.window);
    EXPECT_TRUE(over(question));
    screen.key("Return"); // Yes: save first

    Window save = canvas.waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    EXPECT_EQ(screen.transientFor(save), program.window);
    EXPECT_TRUE(over(save));
    screen.key("Escape");
    ASSERT_TRUE(canvas.waitGone(save));
    EXPECT_TRUE(program.running());
}

// Openbox does not composite: what the question uncovers is the program's
// to paint again, while the question still waits.
TEST_F(DialogTest, AQuestionMovedAcrossTheCanvasAndAwayLeavesItAsItWas)
{
    std::vector<unsigned long> before = screen.capture(program.window);
    screen.chord("Control_L", "n");
    Window question = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(question, 0u);
    int x, y;
    screen.origin(program.window, x, y);
    for (auto [dx, dy] : {std::pair{20, 300}, {250, 60}, {300, 350}, {60, 120}}) {
        int fromX, fromY, qx, qy;
        screen.origin(question, fromX, fromY);
        screen.move(question, x + dx, y + dy);
        waitFor([&] {
            screen.origin(question, qx, qy);
            return qx != fromX || qy != fromY;
        }, 5);
    }
    screen.move(question, x + 700, y + 100); // off the window
    EXPECT_TRUE(waitFor([&] { return screen.capture(program.window) == before; }))
        << "the canvas was not painted again where the question had been";
    EXPECT_TRUE(screen.viewable(question));
    screen.key("Escape");
    ASSERT_TRUE(canvas.waitGone(question));
    EXPECT_TRUE(program.running());
}

// The window manager's close, the close button's message and two signals,
// all while the question is up: one question, which Cancel answers for all.
TEST_F(DialogTest, FourCloseRequestsWhileTheQuestionIsUpGiveOneQuestion)
{
    screen.closeThroughWindowManager(program.window);
    Window question = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(question, 0u);
    screen.close(program.window);
    program.signal(SIGTERM);
    program.signal(SIGHUP);
    screen.closeThroughWindowManager(program.window);
    ASSERT_TRUE(waitFor([&] { return screen.focusedTopLevel() == question; }));
    screen.key("Escape"); // Cancel
    ASSERT_TRUE(canvas.waitGone(question));

    // Everything that came meanwhile is handled before a frame is drawn:
    // once the point shows where the pointer went, no question is left.
    canvas.moveTo(470, 60);
    EXPECT_TRUE(waitFor([&] { return canvas.pixelIs(470, 60, green); })) << "another question is up";
    EXPECT_EQ(screen.windows("BrenmoV2").size(), 1u);
    EXPECT_TRUE(program.running());
}

// Keys that reach the drawing window while a dialog is open are dropped,
// not carried out once it closes: Backspace given to the window while the
// Open dialog is up leaves the square that it would remove.
class InputDuringADialogTest : public testing::TestWithParam<Session> {};

TEST_P(InputDuringADialogTest, KeysGivenToTheWindowWhileTheOpenDialogIsUpAreDropped)
{
    Screen screen(GetParam());
    Program program(screen);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    canvas.drawSquare(100, 100, 200, 200);
    ASSERT_TRUE(canvas.shows(150, 150, paletteColors[0]));

    screen.chord("Control_L", "o");
    Window question = canvas.waitForDialog("BrenmoV2"); // unsaved: save it first?
    ASSERT_NE(question, 0u);
    screen.chord("Alt_L", "n");
    Window open = canvas.waitForDialog("Open");
    ASSERT_NE(open, 0u);
    // The person turns to the drawing window, the dialog still up, and
    // presses Backspace there: the keys reach that window, not the dialog.
    // A window manager may hand the keyboard back to the dialog as soon as
    // it hears of the change; the server waits on the harness meanwhile,
    // so that the keys go where the keyboard is given.
    screen.watchKeyPresses(program.window);
    XGrabServer(screen.display());
    XSetInputFocus(screen.display(), program.window, RevertToParent, CurrentTime);
    screen.key("BackSpace");
    screen.key("BackSpace");
    XUngrabServer(screen.display());
    XSync(screen.display(), False);
    ASSERT_TRUE(waitFor([&] { return screen.keyPressesSeen() == 2; }))
        << screen.keyPressesSeen() << " of the 2 keys reached the drawing window";
    ASSERT_TRUE(screen.viewable(open));

    screen.focus(open);
    ASSERT_EQ(screen.focusedTopLevel(), open);
    screen.key("Escape");
    ASSERT_TRUE(canvas.waitGone(open));
    // The program has the keyboard again and has read and acted on
    // everything given before (two pings, as Canvas::click waits): keys
    // kept back would have been carried out by now.
    ASSERT_TRUE(waitFor([&] { return screen.focusedTopLevel() == program.window; }));
    ASSERT_TRUE(screen.tookEarlierInput(program.window) && screen.tookEarlierInput(program.window));
    EXPECT_TRUE(canvas.shows(150, 150, paletteColors[0])) << "a key given during the dialog was carried out";
    EXPECT_TRUE(program.running());

    // The same key given now, to the window alone, is carried out.
    screen.focus(program.window);
    screen.key("BackSpace");
    EXPECT_TRUE(canvas.shows(150, 150, black)) << "Backspace did not remove the square after the dialog";
}

INSTANTIATE_TEST_SUITE_P(Sessions, InputDuringADialogTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
