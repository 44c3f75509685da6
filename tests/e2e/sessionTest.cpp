// The program in the situations a desktop session puts it in: closed by the
// window manager, sent signals, its X server gone, input given while a dialog
// is open, and a Wayland session that SDL is told to use directly.

#include <gtest/gtest.h>

#include <signal.h>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];

// The program with one unsaved square from (100, 100) to (200, 200).
struct Drawn {
    explicit Drawn(Screen& screen) : program(screen), canvas{screen, program}
    {
        if (program.window == 0)
            return;
        canvas.drawSquare(100, 100, 200, 200);
        squareShown = waitFor([&] { return canvas.pixelIs(150, 150, red); });
    }

    Program program;
    Canvas canvas;
    bool squareShown = false;
};

TEST(SessionTest, ClosingThroughTheWindowManagerAsksAboutUnsavedChanges)
{
    enum class Answer { cancel, no, yesThenSave };
    struct Case {
        const char* name;
        Answer answer;
        int exitStatus; // -1: still running
    } cases[] = {
        {"Cancel", Answer::cancel, -1},
        {"No", Answer::no, 0},
        {"Yes, then save", Answer::yesThenSave, 0},
    };
    Screen screen(Session::windowManager);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Drawn drawn(screen);
        ASSERT_TRUE(drawn.squareShown) << drawn.program.err();
        screen.closeThroughWindowManager(drawn.program.window);
        Window ask = drawn.canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no question with the keyboard";
        EXPECT_TRUE(screen.above(ask, drawn.program.window)) << "the question is behind the program";
        switch (c.answer) {
        case Answer::cancel: screen.key("Escape"); break;
        case Answer::no: screen.chord("Alt_L", "n"); break;
        case Answer::yesThenSave: {
            screen.key("Return");
            Window save = drawn.canvas.waitForDialog("Save As");
            ASSERT_NE(save, 0u) << "Yes did not open the Save dialog";
            EXPECT_TRUE(screen.above(save, drawn.program.window)) << "the Save dialog is behind the program";
            screen.type("closed");
            ASSERT_TRUE(drawn.canvas.pressReturnIn(save));
            break;
        }
        }
        EXPECT_EQ(drawn.program.exitStatus(c.exitStatus < 0 ? 2 : 10), c.exitStatus);
        if (c.exitStatus < 0) {
            EXPECT_TRUE(drawn.canvas.shows(150, 150, red));
        }
        if (c.answer == Answer::yesThenSave) {
            EXPECT_EQ(drawn.program.folder.read("closed.cs"), "-156 -156 \n-56 -56 \n0\n");
        }
    }
}

TEST(SessionTest, SignalsThatEndProgramsAskAboutUnsavedChanges)
{
    Screen screen;
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(number));
        Drawn drawn(screen);
        ASSERT_TRUE(drawn.squareShown) << drawn.program.err();

        drawn.program.signal(number);
        Window ask = drawn.canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no question";
        screen.key("Escape"); // Cancel
        ASSERT_TRUE(drawn.canvas.waitGone(ask));
        EXPECT_TRUE(drawn.canvas.shows(150, 150, red));
        EXPECT_TRUE(drawn.program.running());

        drawn.program.signal(number);
        ask = drawn.canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no question the second time";
        screen.chord("Alt_L", "n"); // No
        EXPECT_EQ(drawn.program.exitStatus(), 0);
    }
}

// A notice up (the one at start where no journal can be kept, About) does
// not keep SIGTERM, SIGINT or SIGHUP from ending the program: the notice
// closes, and with unsaved changes the save question comes first.
TEST(SessionTest, SignalsEndTheProgramWhileANoticeIsUp)
{
    Screen screen;
    {
        SCOPED_TRACE("the notice at start, nothing unsaved");
        Program program(screen, Program::defaultColors, false,
                        {{"HOME", Program::unset}, {"XDG_STATE_HOME", Program::unset}});
        ASSERT_NE(program.window, 0u) << program.err();
        Canvas canvas{screen, program};
        Window notice = canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(notice, 0u) << "no notice that changes cannot be kept";
        program.signal(SIGTERM);
        EXPECT_EQ(program.exitStatus(), 0) << "the program did not end";
    }
    for (int number : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(std::string("About, with a square unsaved: ") + strsignal(number));
        Drawn drawn(screen);
        ASSERT_TRUE(drawn.squareShown) << drawn.program.err();
        Window about = drawn.canvas.openAboutFromTheKeyboard();
        ASSERT_NE(about, 0u) << "no About box";
        drawn.program.signal(number);
        ASSERT_TRUE(drawn.canvas.waitGone(about)) << "the About box stayed";
        Window ask = drawn.canvas.waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no question about the unsaved square";
        screen.chord("Alt_L", "n"); // No
        EXPECT_EQ(drawn.program.exitStatus(), 0);
    }
}

// The launcher's startup id, which the program takes out of its
// environment before its threads start, still reaches GTK's dialogs: GDK
// names it on its leader window, where the launcher's notice ends.
TEST(SessionTest, TheLaunchersStartupIdReachesTheDialogs)
{
    Screen screen;
    const std::string id = "brenmo-test-launch_TIME4242";
    Program program(screen, Program::defaultColors, false, {{"DESKTOP_STARTUP_ID", id}});
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    Window about = canvas.openAboutFromTheKeyboard();
    ASSERT_NE(about, 0u) << "no About box";
    // GDK's leader window is never mapped: every top-level window is looked at.
    bool named = false;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree(screen.display(), DefaultRootWindow(screen.display()), &root, &parent, &children, &count)) {
        for (unsigned int i = 0; i < count; i++)
            named = named || screen.textProperty(children[i], "_NET_STARTUP_ID") == id;
        XFree(children);
    }
    EXPECT_TRUE(named) << "no window of the program's names the startup id";
    screen.key("Return");
    EXPECT_TRUE(canvas.waitGone(about));
}

TEST(SessionTest, LosingTheXServerEndsTheProgramAtOnce)
{
    struct Case {
        const char* name;
        bool dialogShownFirst; // GTK has its own connection and error handling
        int serverSignal;
        bool busy; // still drawing frames, so its next word to the server is a write, not a read
    } cases[] = {
        {"no dialog yet, server terminated", false, SIGTERM, false},
        {"no dialog yet, server killed", false, SIGKILL, false},
        {"after the About box, server terminated", true, SIGTERM, false},
        {"in the middle of a burst of motions, server terminated", false, SIGTERM, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen;
        Drawn drawn(screen);
        ASSERT_TRUE(drawn.squareShown) << drawn.program.err();
        if (c.dialogShownFirst) {
            Window about = drawn.canvas.openAbout();
            ASSERT_NE(about, 0u);
            screen.key("Return");
            ASSERT_TRUE(drawn.canvas.waitGone(about));
        }
        if (c.busy) {
            std::vector<std::pair<int, int>> path;
            for (int i = 0; i < 3000; i++)
                path.push_back({50 + (i * 37) % 400, 50 + (i * 53) % 400});
            screen.flick(drawn.program.window, path, 0.05);
        }
        screen.killServer(c.serverSignal);
        EXPECT_EQ(drawn.program.exitStatus(5), 1) << "the program did not end";
        EXPECT_EQ(drawn.program.err(), "brenmo: lost the connection to the X server\n");
    }
}

TEST(SessionTest, ClicksAndKeysGivenWhileADialogIsOpenAreDropped)
{
    Screen screen;
    Program program(screen);
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    Window about = canvas.openAbout();
    ASSERT_NE(about, 0u);

    // Two clicks on the canvas, away from the box, would draw a square;
    // Ctrl+S would ask for a name. The point that follows the pointer after
    // the box is gone comes after them all: by then they were dropped or
    // taken.
    // The program draws no point while the box is up: the clicks are
    // given where it stands, without waiting for one.
    canvas.moveTo(300, 250);
    screen.click();
    canvas.moveTo(450, 400);
    screen.click();
    // Ctrl+S typed into the program's own window, as after a click on it
    // under a window manager that lets it have the keyboard.
    screen.focus(program.window);
    ASSERT_EQ(screen.focusedTopLevel(), program.window) << "the program's window did not get the keyboard";
    screen.chord("Control_R", "s");
    screen.focus(about);
    ASSERT_EQ(screen.focusedTopLevel(), about);
    screen.key("Return"); // OK
    ASSERT_TRUE(canvas.waitGone(about));

    canvas.moveTo(250, 450);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(250, 450, red); })) << "the point does not follow";
    EXPECT_TRUE(canvas.pixelIs(375, 325, black)) << "a square was drawn";
    EXPECT_TRUE(canvas.pixelIs(280, 400, black)) << "a square is in progress";
    EXPECT_EQ(canvas.waitForDialog("Save As", 1), 0u) << "Ctrl+S was replayed";
    // Nothing was drawn, so nothing is unsaved: closing asks nothing.
    screen.close(program.window);
    EXPECT_EQ(program.exitStatus(), 0);
}

TEST(SessionTest, AWaylandSessionWithSdlToldToUseWaylandIsRefusedPlainly)
{
    Screen screen(Session::wayland);
    Program program(screen, Program::defaultColors, false, {{"SDL_VIDEODRIVER", "wayland"}});
    EXPECT_EQ(program.exitStatus(), 1);
    EXPECT_EQ(program.window, 0u);
    EXPECT_EQ(program.err(), "brenmo: BrenmoV2 needs an X11 display, but SDL_VIDEODRIVER is set to "
                             "wayland; on a Wayland desktop it runs on XWayland (leave SDL_VIDEODRIVER "
                             "unset or set it to x11)\n");
}

// A program killed and another started at once, over and over, as a
// desktop session restarting it does: every start gets its window. On a
// desktop the window manager keeps the X server company; on a bare server
// whose only client was the program, killing it resets the server, and the
// next start comes while it does.
TEST(SessionTest, StartsRightAfterAKilledOneAllSucceed)
{
    struct Case {
        const char* name;
        bool onlyClient;
    } cases[] = {{"another client stays connected", false}, {"the program is the server's only client", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Screen screen(Session::bare, 1280, 1024, c.onlyClient);
        for (int i = 0; i < 150; i++) {
            Program program(screen);
            ASSERT_NE(program.window, 0u) << "start " << i << " failed: " << program.err();
            if (c.onlyClient)
                screen.letGo();
            program.signal(SIGKILL);
            ASSERT_EQ(program.exitStatus(), 128 + SIGKILL);
        }
    }
}

// Another program destroys the window (`xdotool windowclose`, a session
// manager): the program ends as it does when the X server goes, in one
// line, and an unsaved drawing stays for the next start to offer back.
class WindowGoneTest : public testing::TestWithParam<Session> {};

TEST_P(WindowGoneTest, ADestroyedWindowEndsTheProgramInOneLineAndKeepsTheDrawing)
{
    enum class Then { idle, drawing, afterADialog, moving };
    struct Case {
        const char* name;
        Then then;
        bool unsaved;
    } cases[] = {
        {"nothing drawn", Then::idle, false},
        {"a square unsaved and another in progress, the pointer confined", Then::drawing, true},
        {"after the About box (GTK has started)", Then::afterADialog, true},
        {"in the middle of a burst of motions", Then::moving, true},
    };
    Screen screen(GetParam());
    TempFolder state;
    const std::vector<std::pair<std::string, std::string>> environment = {{"XDG_STATE_HOME", state.path}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Program program(screen, Program::defaultColors, false, environment);
        ASSERT_NE(program.window, 0u) << program.err();
        Canvas canvas{screen, program};
        if (c.unsaved) {
            canvas.drawSquare(100, 100, 200, 200);
            ASSERT_TRUE(canvas.shows(150, 150, red));
        }
        if (c.then == Then::drawing) {
            canvas.click(300, 300);
            canvas.moveTo(350, 380);
            ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(320, 320, red); })) << "no square in progress";
        } else if (c.then == Then::afterADialog) {
            Window about = canvas.openAbout();
            ASSERT_NE(about, 0u);
            screen.key("Return");
            ASSERT_TRUE(canvas.waitGone(about));
        } else if (c.then == Then::moving) {
            std::vector<std::pair<int, int>> path;
            for (int i = 0; i < 3000; i++)
                path.push_back({50 + (i * 37) % 400, 50 + (i * 53) % 400});
            screen.flick(program.window, path, 0.05);
        }
        XDestroyWindow(screen.display(), program.window);
        XSync(screen.display(), False);
        EXPECT_EQ(program.exitStatus(), 1) << program.err();
        EXPECT_EQ(program.err(), "brenmo: the window was destroyed by another program\n");

        // The next start offers the unsaved drawing back.
        Program next(screen, Program::defaultColors, false, environment);
        ASSERT_NE(next.window, 0u) << next.err();
        Canvas nextCanvas{screen, next};
        if (c.unsaved) {
            Window ask = nextCanvas.waitForDialog("BrenmoV2");
            ASSERT_NE(ask, 0u) << "the drawing was not kept";
            screen.key("Return"); // Yes
            ASSERT_TRUE(nextCanvas.waitGone(ask));
            EXPECT_TRUE(nextCanvas.shows(150, 150, red)) << "not the drawing that was there";
            nextCanvas.screen.chord("Control_L", "n");
            Window save = nextCanvas.waitForDialog("BrenmoV2");
            ASSERT_NE(save, 0u);
            screen.chord("Alt_L", "n"); // No: the recovered drawing goes
            ASSERT_TRUE(nextCanvas.waitGone(save));
        }
        screen.close(next.window);
        EXPECT_EQ(next.exitStatus(), 0) << "a question was left: " << next.err();
    }
}

INSTANTIATE_TEST_SUITE_P(, WindowGoneTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

// Where no recovery journal can be kept (the state folder's place taken by
// a file), the program says so once, as it starts, before anything is
// drawn; two clicks then draw a square, and nothing more is said.
class UnusableStateTest : public testing::TestWithParam<Session> {};

TEST_P(UnusableStateTest, TheWarningComesAtStartAndTakesNoClick)
{
    Screen screen(GetParam());
    TempFolder state;
    state.write("brenmo", "a file where the folder should be");
    Program program(screen, Program::defaultColors, false, {{"XDG_STATE_HOME", state.path}});
    ASSERT_NE(program.window, 0u) << program.err();
    Canvas canvas{screen, program};
    Window warning = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(warning, 0u) << "nothing said at start";
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(warning));
    canvas.drawSquare(100, 100, 200, 200);
    EXPECT_TRUE(canvas.shows(150, 150, red)) << "the square was not drawn";
    EXPECT_EQ(canvas.waitForDialog("BrenmoV2", 1), 0u) << "said again at the first change";
    screen.close(program.window);
    Window ask = canvas.waitForDialog("BrenmoV2");
    ASSERT_NE(ask, 0u) << "unsaved, yet Exit did not ask";
    screen.chord("Alt_L", "n");
    EXPECT_EQ(program.exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(, UnusableStateTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
