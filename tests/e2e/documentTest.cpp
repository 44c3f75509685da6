// New, Open, Save and Exit with the save question and the real GTK dialogs.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <unistd.h>

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];

// Each flow runs in every kind of session.
class DocumentTest : public testing::TestWithParam<Session> {
protected:
    void start(bool unprivileged = false)
    {
        program = std::make_unique<Program>(screen, Program::defaultColors, unprivileged);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }

    Window question() { return canvas->waitForDialog("BrenmoV2"); }

    Screen screen{GetParam()};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(DocumentTest, SaveNewAndOpenBringTheDrawingBack)
{
    start();
    canvas->drawSquare(100, 100, 200, 160);
    canvas->drawSquare(250, 250, 300, 400, 1);
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(275, 300, green); }));
    std::vector<unsigned long> before = canvas->picture(4);

    screen.chord("Control_L", "s");
    Window save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    ASSERT_TRUE(canvas->chooseFile(save, "picture"));
    ASSERT_TRUE(waitFor([&] { return program->folder.read("picture.cs").size() > 0; }));
    EXPECT_EQ(program->folder.read("picture.cs"), "-156 -156 \n-56 -96 \n0\n-6 -6 \n44 144 \n1\n");

    screen.chord("Control_L", "n"); // saved: no question
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(150, 130, black) && canvas->pixelIs(275, 300, black); }));

    ASSERT_TRUE(canvas->openThroughDialog("picture.cs"));
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(275, 300, green); }));
    EXPECT_TRUE(canvas->picture(4) == before) << "the opened drawing differs from the saved one";
    EXPECT_TRUE(program->running());
}

TEST_P(DocumentTest, ClosingWithUnsavedChangesAsksFirst)
{
    start();
    canvas->drawSquare(100, 100, 200, 200);
    screen.close(program->window);
    Window ask = question();
    ASSERT_NE(ask, 0u) << "no question";
    screen.key("Escape"); // Cancel
    ASSERT_TRUE(canvas->waitGone(ask));
    EXPECT_TRUE(canvas->shows(150, 150, red));
    EXPECT_TRUE(program->running());

    screen.close(program->window);
    ask = question();
    ASSERT_NE(ask, 0u);
    screen.chord("Alt_L", "n"); // No
    EXPECT_EQ(program->exitStatus(), 0);
}

// The menu that led to a question is gone from behind it, chosen from the
// keyboard as with the mouse.
TEST_P(DocumentTest, TheMenuIsGoneFromBehindTheQuestionItLedTo)
{
    start();
    canvas->drawSquare(300, 300, 400, 400);
    ASSERT_TRUE(canvas->park());
    const int x = 30, y = 60; // inside the File menu's box, once it is open
    ASSERT_TRUE(canvas->shows(x, y, black));
    screen.key("Alt_L");
    screen.key("f");
    ASSERT_TRUE(waitFor([&] { return !canvas->pixelIs(x, y, black); })) << "the File menu did not open";
    screen.key("o"); // Open, which asks first
    Window ask = question();
    ASSERT_NE(ask, 0u) << "no question";
    EXPECT_TRUE(canvas->shows(x, y, black)) << "the menu's box stayed behind the question: " << canvas->pixel(x, y);
    screen.key("Escape"); // Cancel
    ASSERT_TRUE(canvas->waitGone(ask));
    EXPECT_TRUE(canvas->shows(350, 350, red));
}

TEST_P(DocumentTest, YesThenCancellingTheSaveKeepsTheDrawing)
{
    start();
    canvas->drawSquare(100, 100, 200, 200);
    screen.close(program->window);
    Window ask = question();
    ASSERT_NE(ask, 0u);
    screen.key("Return"); // Yes
    Window save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u) << "Yes did not open the Save dialog";
    screen.key("Escape");
    ASSERT_TRUE(canvas->waitGone(save));
    EXPECT_TRUE(canvas->shows(150, 150, red));
    EXPECT_TRUE(program->running());

    // Still unsaved: New asks again.
    screen.chord("Control_L", "n");
    ask = question();
    ASSERT_NE(ask, 0u);
    screen.chord("Alt_L", "n");
    ASSERT_TRUE(canvas->waitGone(ask));
    EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(150, 150, black); }));
}

TEST_P(DocumentTest, OpenAnsweredNoThenCancelledKeepsTheUnsavedDrawing)
{
    start();
    canvas->drawSquare(100, 100, 200, 200);
    screen.chord("Control_L", "o");
    Window ask = question();
    ASSERT_NE(ask, 0u);
    screen.chord("Alt_L", "n"); // No
    Window open = canvas->waitForDialog("Open");
    ASSERT_NE(open, 0u);
    screen.key("Escape");
    ASSERT_TRUE(canvas->waitGone(open));
    EXPECT_TRUE(canvas->shows(150, 150, red)) << "cancelling Open threw the drawing away";

    // Still unsaved: closing asks.
    screen.close(program->window);
    ask = question();
    ASSERT_NE(ask, 0u) << "the drawing counts as saved";
    screen.chord("Alt_L", "n");
    EXPECT_EQ(program->exitStatus(), 0);
}

TEST_P(DocumentTest, SavingOverAnExistingFileAsksFirst)
{
    start();
    program->folder.write("picture.cs", "old");
    canvas->drawSquare(100, 100, 200, 200);
    screen.chord("Control_L", "s");
    Window save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    screen.type("picture"); // ".cs" is added, and that file exists
    ASSERT_TRUE(canvas->pressReturnIn(save));
    Window confirm = canvas->waitForDialog("Confirm Save As");
    ASSERT_NE(confirm, 0u) << "no question before replacing picture.cs";
    screen.key("Escape"); // back to the Save dialog
    ASSERT_TRUE(canvas->waitGone(confirm));
    EXPECT_TRUE(waitFor([&] { return screen.focusedTopLevel() == save; })) << "the Save dialog is not back";
    EXPECT_EQ(program->folder.read("picture.cs"), "old");

    ASSERT_TRUE(canvas->pressReturnIn(save));
    confirm = canvas->waitForDialog("Confirm Save As");
    ASSERT_NE(confirm, 0u);
    screen.key("Return"); // Replace
    ASSERT_TRUE(canvas->waitGone(save));
    EXPECT_TRUE(waitFor([&] { return program->folder.read("picture.cs") != "old"; }));
    EXPECT_EQ(program->folder.read("picture.cs"), "-156 -156 \n-56 -56 \n0\n");
}

TEST_P(DocumentTest, AFolderTypedAsTheNameIsRefusedInTheDialog)
{
    start();
    std::filesystem::create_directory(program->folder.file("pics.cs"));
    canvas->drawSquare(100, 100, 200, 200);
    screen.chord("Control_L", "s");
    Window save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    screen.type("pics"); // ".cs" is added, and that is a folder
    ASSERT_TRUE(canvas->pressReturnIn(save));
    Window refusal = 0;
    ASSERT_TRUE(waitFor([&] {
        for (Window w : screen.windows("Save As"))
            if (w != save && screen.focusedTopLevel() == w)
                refusal = w;
        return refusal != 0;
    })) << "no word that pics.cs is a folder";
    EXPECT_EQ(canvas->waitForDialog("Confirm Save As", 1), 0u) << "offered to replace a folder";
    screen.key("Return");
    ASSERT_TRUE(canvas->waitGone(refusal));
    EXPECT_TRUE(waitFor([&] { return screen.focusedTopLevel() == save; })) << "the Save dialog is not back";
    screen.key("Escape");
    ASSERT_TRUE(canvas->waitGone(save));
    EXPECT_TRUE(std::filesystem::is_directory(program->folder.file("pics.cs")));
    EXPECT_TRUE(canvas->shows(150, 150, red));
}

TEST_P(DocumentTest, AReadOnlyFileIsNotReplaced)
{
    start(true);
    std::string target = program->folder.write("locked.cs", "old");
    chmod(target.c_str(), 0444);
    canvas->drawSquare(100, 100, 200, 200);
    screen.chord("Control_L", "s");
    Window save = canvas->waitForDialog("Save As");
    ASSERT_NE(save, 0u);
    screen.type("locked.cs");
    ASSERT_TRUE(canvas->pressReturnIn(save));
    Window confirm = canvas->waitForDialog("Confirm Save As");
    ASSERT_NE(confirm, 0u);
    screen.key("Return");
    Window error = canvas->waitForDialog("Title");
    ASSERT_NE(error, 0u) << "no \"Error!\" box";
    // Under "Error!" the box says why, in text a person can select by
    // dragging across it (from the second line of text to the one above
    // the button's label: a long reason is wrapped).
    std::vector<Screen::TextLine> lines;
    waitFor([&] { return (lines = screen.textLines(error)).size() >= 3; }); // drawn, on a busy machine too
    ASSERT_GE(lines.size(), 3u) << "\"Error!\", the reason and the button's label";
    const std::string expected = "\"" + target + "\" could not be saved: Permission denied.";
    EXPECT_EQ(canvas->selectLines(error, 1, lines.size() - 2, expected), expected);
    screen.key("Return");
    ASSERT_TRUE(canvas->waitGone(error));
    EXPECT_EQ(program->folder.read("locked.cs"), "old");
    EXPECT_TRUE(canvas->shows(150, 150, red));

    // The drawing is still unsaved.
    screen.close(program->window);
    ASSERT_NE(question(), 0u);
}

TEST_P(DocumentTest, ADamagedFileIsReportedAndLoadsUpToTheDamage)
{
    start();
    program->folder.write("damaged.cs", "-156 -156 \n-56 -56 \n1\n0 0 \nten 20 \n0\n");
    ASSERT_TRUE(canvas->openThroughDialog("damaged.cs"));
    Window warning = question();
    ASSERT_NE(warning, 0u) << "no message about the damage";
    screen.key("Return");
    ASSERT_TRUE(canvas->waitGone(warning));
    EXPECT_TRUE(canvas->shows(150, 150, green));
}

TEST_P(DocumentTest, FilesThatHoldNoDrawingAreRefusedAndDrawingGoesOn)
{
    start();
    mkfifo(program->folder.file("pipe.cs").c_str(), 0644); // nobody writes to it
    // Larger than any drawing's file can be (sparse: it takes no room).
    std::string huge = program->folder.write("huge.cs", "");
    ASSERT_EQ(truncate(huge.c_str(), static_cast<off_t>(66) * (off_t(1) << 30) / 10 + 1), 0);
    // One endless token: damage as soon as it is longer than any number.
    std::string token = program->folder.write("token.cs", "");
    {
        std::ofstream out(token, std::ios::binary);
        std::string megabyte(1 << 20, '7');
        for (int i = 0; i < 64; i++)
            out << megabyte;
    }
    // A drawing open, which each refused file must leave as it is.
    program->folder.write("kept.cs", "-156 -156 \n-56 -56 \n1\n");
    ASSERT_TRUE(canvas->openThroughDialog("kept.cs"));
    ASSERT_TRUE(canvas->shows(150, 150, green)) << "the drawing to keep did not open";
    // Files refused unread leave the drawing; the endless token is a file
    // damaged at its first line, which loads what comes before the damage:
    // nothing.
    struct Row {
        const char* name;
        bool kept;
    } rows[] = {{"pipe.cs", true}, {"/dev/zero", true}, {"huge.cs", true}, {"token.cs", false}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        if (!row.kept) {
            ASSERT_TRUE(canvas->openThroughDialog("kept.cs"));
            ASSERT_TRUE(canvas->shows(150, 150, green)) << "the drawing to replace did not open";
        }
        ASSERT_TRUE(canvas->openThroughDialog(row.name));
        Window warning = question();
        ASSERT_NE(warning, 0u) << "no message";
        screen.key("Return");
        ASSERT_TRUE(canvas->waitGone(warning));
        EXPECT_TRUE(canvas->shows(150, 150, row.kept ? green : black))
            << (row.kept ? "the drawing did not stay: " : "the squares before the damage are not all there is: ")
            << canvas->pixel(150, 150);
        // Where the message was: repainted once the program draws again.
        EXPECT_TRUE(canvas->shows(250, 250, black)) << "the refused file drew something: " << canvas->pixel(250, 250);
    }
    ASSERT_TRUE(canvas->openThroughDialog("kept.cs"));
    ASSERT_TRUE(canvas->shows(150, 150, green));
    canvas->drawSquare(250, 250, 350, 350);
    EXPECT_TRUE(canvas->shows(300, 300, red));
    EXPECT_TRUE(canvas->pixelIs(150, 150, green)) << canvas->pixel(150, 150);
    EXPECT_TRUE(program->running());
}

// The pointer's shape where it is now: its pixels, and its serial.
struct PointerShape {
    unsigned long serial = 0;
    std::vector<unsigned long> pixels;
    bool operator==(const PointerShape& other) const { return pixels == other.pixels; }
};

PointerShape pointerShape(Display* dpy)
{
    PointerShape shape;
    if (XFixesCursorImage* image = XFixesGetCursorImage(dpy)) {
        shape.serial = image->cursor_serial;
        shape.pixels.assign(image->pixels, image->pixels + image->width * image->height);
        XFree(image);
    }
    return shape;
}

TEST_P(DocumentTest, ThePointerShowsTheProgramBusyWhileABigFileIsRead)
{
    start();
    Display* dpy = screen.display();
    // What the busy pointer looks like: a window of the test's own with it.
    Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 64, 64, 0, 0, 0);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(dpy, probe, CWOverrideRedirect, &attributes);
    Cursor watch = XCreateFontCursor(dpy, XC_watch);
    XDefineCursor(dpy, probe, watch);
    XMapRaised(dpy, probe);
    XSync(dpy, False);
    canvas->moveTo(400, 450);
    PointerShape normal;
    ASSERT_TRUE(waitFor([&] { return !(normal = pointerShape(dpy)).pixels.empty(); }));
    screen.moveTo(probe, 32, 32);
    PointerShape busy;
    ASSERT_TRUE(waitFor([&] {
        Window root, child;
        int rootX, rootY, x, y;
        unsigned int mask;
        XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rootX, &rootY, &x, &y, &mask);
        busy = pointerShape(dpy);
        return child == probe && busy.serial != normal.serial && busy.pixels.size() > 1;
    })) << "the pointer did not take the probe's shape";
    XDestroyWindow(dpy, probe);
    XFreeCursor(dpy, watch);
    XSync(dpy, False);

    // 256 MiB of squares, damaged at the end: read to there (a second or
    // more, here), then refused.
    std::string big = program->folder.write("big.cs", "");
    {
        std::ofstream out(big, std::ios::binary);
        std::string squares;
        for (int i = 0; i < (1 << 20) / 12; i++)
            squares += "1 1 \n2 2 \n0\n";
        for (int i = 0; i < 256; i++)
            out << squares;
        out << "damage\n";
    }
    canvas->moveTo(400, 450);
    ASSERT_TRUE(waitFor([&] { return !(pointerShape(dpy) == busy); }));
    ASSERT_TRUE(canvas->openThroughDialog("big.cs"));
    canvas->moveTo(400, 450);
    std::string seen; // the shapes it took meanwhile, for the message
    EXPECT_TRUE(waitFor([&] {
        PointerShape now = pointerShape(dpy);
        if (seen.size() < 400)
            seen += " " + std::to_string(now.serial) + ":" + std::to_string(now.pixels.size());
        return now == busy;
    }, 30)) << "the pointer never showed the program busy (" << busy.serial << ":" << busy.pixels.size()
            << "); it showed" << seen;
    // Read on a busy machine, it may take a while yet.
    Window warning = canvas->waitForDialog("BrenmoV2", 120);
    ASSERT_NE(warning, 0u) << "no message";
    screen.key("Return");
    ASSERT_TRUE(canvas->waitGone(warning));
    canvas->moveTo(400, 450);
    // SDL's own pointer again, or the one it inherits: not the busy one.
    EXPECT_TRUE(waitFor([&] {
        PointerShape now = pointerShape(dpy);
        return !now.pixels.empty() && !(now == busy);
    })) << "the pointer stayed busy";
}

TEST_P(DocumentTest, IndexesBeyondThePaletteAreDrawnInItsEndColors)
{
    start();
    program->folder.write("wide.cs", "-156 -156 \n-56 -56 \n7\n0 0 \n100 100 \n-1\n");
    ASSERT_TRUE(canvas->openThroughDialog("wide.cs"));
    EXPECT_TRUE(canvas->shows(150, 150, paletteColors[2])) << canvas->pixel(150, 150);
    EXPECT_TRUE(canvas->pixelIs(300, 300, red)) << canvas->pixel(300, 300);
}

TEST_P(DocumentTest, ExitFromTheKeyboardAndFromTheMenu)
{
    start();
    screen.chord("Alt_L", "F4");
    EXPECT_EQ(program->exitStatus(), 0);

    start();
    std::vector<int> titles = canvas->menuTitles();
    ASSERT_EQ(titles.size(), 2u);
    canvas->click(titles[0] + 8, 9);
    ASSERT_TRUE(waitFor([&] { return !canvas->pixelIs(titles[0] + 8, 84, black, 10); })) << "File did not drop down";
    canvas->click(titles[0] + 10, 101); // Exit, the fifth item
    EXPECT_EQ(program->exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, DocumentTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
