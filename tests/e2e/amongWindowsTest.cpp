// The program beside other programs on a desktop: the click that brings its
// window forward counts, drawings dropped on it from another program open
// as File > Open opens them, another copy's save over the same file is
// noticed, and the file dialogs start in a folder that is there.

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];
const Color blue = paletteColors[2];

class AmongWindowsTest : public testing::TestWithParam<Session> {
protected:
    void start(const std::vector<std::pair<std::string, std::string>>& environment = {},
               const std::vector<std::string>& arguments = {})
    {
        program = std::make_unique<Program>(screen, Program::defaultColors, false, environment, arguments);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }

    // Another program's window, in the screen's top-left corner, clear of
    // the program's, with the keyboard focus.
    Window focusElsewhere()
    {
        Window other = screen.otherWindow("Another program", 0, 0, 200, 150);
        EXPECT_EQ(screen.focusedTopLevel(), other) << "the other window did not take the focus";
        return other;
    }

    Screen screen{GetParam()};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(AmongWindowsTest, TheClickThatActivatesTheWindowFixesTheFirstCorner)
{
    start();
    focusElsewhere();
    canvas->click(100, 100); // the point follows the pointer in a window without the focus too
    canvas->moveTo(200, 200);
    canvas->click(200, 200);
    EXPECT_TRUE(canvas->shows(150, 150, red)) << "two clicks drew no square";
    EXPECT_TRUE(canvas->pixelIs(220, 150, black)) << "the square reaches past the second click";

    // The square is done: the pointer is free to leave.
    int ox, oy;
    screen.origin(program->window, ox, oy);
    screen.moveTo(DefaultRootWindow(screen.display()), ox - 20, oy + 300);
    int x, y;
    screen.pointer(DefaultRootWindow(screen.display()), x, y);
    EXPECT_EQ(x, ox - 20) << "the pointer is still held in the window";
}

TEST_P(AmongWindowsTest, TheClickThatActivatesTheWindowOpensAMenu)
{
    start();
    std::vector<int> titles = canvas->menuTitles();
    ASSERT_EQ(titles.size(), 3u); // File, Edit, Help
    focusElsewhere();
    canvas->click(titles[0] + 8, 9);
    EXPECT_TRUE(waitFor([&] { return !canvas->pixelIs(titles[0] + 8, 84, black, 10); })) << "File did not drop down";
}

TEST_P(AmongWindowsTest, ADroppedDrawingOpensAfterTheSaveQuestionAndOnlyThenIsTheDropDone)
{
    start();
    program->folder.write("my drawing.cs", "-156 -156 \n-56 -56 \n1\n");
    program->folder.write("second.cs", "44 44 \n94 94 \n2\n");
    const std::string folderUri = "file://" + program->folder.path + "/";
    canvas->drawSquare(300, 300, 380, 380); // unsaved

    {
        DragSource source(screen, folderUri + "my%20drawing.cs\r\n");
        ASSERT_EQ(source.dragOver(program->window, 256, 256), std::optional<bool>(true)) << "the drawing is not taken";
        source.drop();
        Window ask = canvas->waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u) << "no question about the unsaved square";
        screen.key("Escape"); // Cancel
        ASSERT_TRUE(canvas->waitGone(ask));
        EXPECT_EQ(source.finished(), std::optional<bool>(false)) << "a drop not carried out was reported done";
        EXPECT_TRUE(canvas->shows(340, 340, red)) << "Cancel did not keep the drawing";
        EXPECT_TRUE(canvas->pixelIs(150, 150, black)) << "the dropped drawing opened after Cancel";
    }
    {
        DragSource source(screen, folderUri + "my%20drawing.cs\r\n");
        ASSERT_EQ(source.dragOver(program->window, 256, 256), std::optional<bool>(true));
        source.drop();
        Window ask = canvas->waitForDialog("BrenmoV2");
        ASSERT_NE(ask, 0u);
        screen.chord("Alt_L", "n"); // No
        ASSERT_TRUE(canvas->waitGone(ask));
        EXPECT_EQ(source.finished(), std::optional<bool>(true)) << "the drop was not reported done";
        EXPECT_TRUE(canvas->shows(150, 150, green)) << "the dropped drawing did not open";
        EXPECT_TRUE(canvas->pixelIs(340, 340, black)) << "the old drawing stayed";
    }
    // Nothing unsaved now: of two files the first opens without a question,
    // and the window says that only the first did.
    {
        DragSource source(screen, folderUri + "second.cs\r\n" + folderUri + "my%20drawing.cs\r\n");
        ASSERT_EQ(source.dragOver(program->window, 256, 256), std::optional<bool>(true));
        source.drop();
        EXPECT_EQ(source.finished(), std::optional<bool>(true));
        Window note = canvas->waitForDialog("BrenmoV2");
        ASSERT_NE(note, 0u) << "nothing said of the file that was not opened";
        const std::string said =
            "2 files were dropped; only the first, \"" + program->folder.file("second.cs") + "\", was opened.";
        EXPECT_EQ(canvas->selectLabel(note, 0, said), said);
        screen.key("Return");
        ASSERT_TRUE(canvas->waitGone(note));
        EXPECT_TRUE(canvas->shows(350, 350, blue)) << "the first file did not open";
        EXPECT_TRUE(canvas->pixelIs(150, 150, black));
    }
}

TEST_P(AmongWindowsTest, WhatIsNotADrawingHereIsRefusedInTheAnswer)
{
    start();
    program->folder.write("picture.png", "not a drawing");
    program->folder.write("drawing.cs", "-156 -156 \n-56 -56 \n1\n");
    std::filesystem::create_directory(program->folder.file("folder.cs"));
    const std::string folder = program->folder.path;
    struct Case {
        const char* what;
        std::string uriList, type;
    } cases[] = {
        {"another kind of file", "file://" + folder + "/picture.png\r\n", "text/uri-list"},
        {"a folder", "file://" + folder + "/folder.cs\r\n", "text/uri-list"},
        {"a file that is not there", "file://" + folder + "/missing.cs\r\n", "text/uri-list"},
        {"a remote file", "sftp://example.org" + folder + "/drawing.cs\r\n", "text/uri-list"},
        {"a file of another machine", "file://elsewhere.example.org" + folder + "/drawing.cs\r\n", "text/uri-list"},
        {"a drawing after another kind", "file://" + folder + "/picture.png\r\nfile://" + folder + "/drawing.cs\r\n",
         "text/uri-list"},
        {"text, not files", "file://" + folder + "/drawing.cs", "text/plain"},
    };
    canvas->drawSquare(300, 300, 380, 380);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DragSource source(screen, c.uriList, c.type);
        EXPECT_EQ(source.dragOver(program->window, 256, 256), std::optional<bool>(false)) << "not refused";
        source.drop(); // as a careless source would all the same
        EXPECT_EQ(source.finished(), std::optional<bool>(false)) << "reported done";
    }
    EXPECT_EQ(canvas->waitForDialog("BrenmoV2", 1), 0u) << "a refused drop asked or said something";
    EXPECT_TRUE(canvas->shows(340, 340, red)) << "the drawing did not stay";
    EXPECT_TRUE(canvas->pixelIs(150, 150, black)) << "a refused drawing opened";
}

// Drag sources as they come: a list in pieces (INCR) or larger than one
// property read, a source that holds its answer while the window goes on,
// and a late answer to an earlier drag, which decides nothing.
TEST_P(AmongWindowsTest, DropsAreAnsweredWhateverTheSourceDoes)
{
    start();
    program->folder.write("drawing.cs", "-156 -156 \n-56 -56 \n1\n");
    program->folder.write("picture.png", "not a drawing");
    const std::string drawing = "file://" + program->folder.path + "/drawing.cs\r\n";
    const std::string picture = "file://" + program->folder.path + "/picture.png\r\n";
    // Thousands of files after the drawing, as a file manager's "select all" gives.
    auto many = [&](std::size_t bytes) {
        std::string list = drawing;
        for (int i = 0; list.size() < bytes; i++)
            list += "file://" + program->folder.path + "/other-" + std::to_string(i) + ".png\r\n";
        return list;
    };
    Window proxy = screen.numbersProperty(program->window, "XdndProxy").empty()
                       ? None
                       : screen.numbersProperty(program->window, "XdndProxy")[0];
    ASSERT_NE(proxy, 0u) << "the window names no XdndProxy";
    struct Row {
        const char* what;
        std::string list;
        DragSource::Handing handing;
    } rows[] = {
        {"in pieces (INCR), 300 KiB", many(300 << 10), DragSource::Handing::inPieces},
        {"whole, 5 MiB", many(5 << 20), DragSource::Handing::whole},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        DragSource source(screen, row.list, "text/uri-list", row.handing);
        ASSERT_EQ(source.dragOver(program->window, 256, 256), std::optional<bool>(true)) << "the drawing is not taken";
        source.drop();
        EXPECT_EQ(source.finished(), std::optional<bool>(true)) << "the drop was not reported done";
        Window note = canvas->waitForDialog("BrenmoV2"); // only the first of them was opened
        ASSERT_NE(note, 0u);
        screen.key("Return");
        ASSERT_TRUE(canvas->waitGone(note));
        EXPECT_TRUE(canvas->shows(150, 150, green)) << "the dropped drawing did not open";
        EXPECT_EQ(screen.propertyType(proxy, "BRENMO_DROPPED_FILES"), "") << "the list was left on the proxy";
        screen.chord("Control_L", "n"); // nothing unsaved: no question
        ASSERT_TRUE(canvas->shows(150, 150, black));
    }
    {
        SCOPED_TRACE("a source that holds its answer");
        DragSource holding(screen, drawing, "text/uri-list", DragSource::Handing::held);
        EXPECT_EQ(holding.dragOver(program->window, 256, 256), std::nullopt) << "answered without the list";
        // The window goes on meanwhile: its pointer's point follows the pointer.
        canvas->moveTo(400, 450);
        EXPECT_TRUE(waitFor([&] { return canvas->pixelIs(400, 450, red); })) << "the window stopped";
        holding.drop();
        EXPECT_EQ(holding.finished(), std::optional<bool>(false)) << "a drop of files never seen was taken";
    }
    {
        SCOPED_TRACE("a late answer to an earlier drag");
        DragSource early(screen, drawing, "text/uri-list", DragSource::Handing::held);
        early.dragOver(program->window, 256, 256);
        DragSource later(screen, picture, "text/uri-list", DragSource::Handing::held);
        later.dragOver(program->window, 256, 256);
        early.answerHeld(); // a drawing, for the first drag's request
        later.answerHeld(); // a picture, for this one
        EXPECT_EQ(later.answered(), std::optional<bool>(false)) << "the earlier drag's answer decided this one";
        later.drop();
        EXPECT_EQ(later.finished(), std::optional<bool>(false));
    }
    EXPECT_TRUE(canvas->shows(150, 150, black)) << "a refused drop opened";
    EXPECT_TRUE(program->running());
}

// A drawing the user may not read is refused while it is dragged, not
// after the save question. Run as root, the program runs as nobody.
TEST_P(AmongWindowsTest, ADrawingTheUserMayNotReadIsRefusedInTheAnswer)
{
    Program asUser(screen, Program::defaultColors, true);
    ASSERT_NE(asUser.window, 0u) << asUser.err();
    Canvas user{screen, asUser};
    std::string locked = asUser.folder.write("locked.cs", "-156 -156 \n-56 -56 \n1\n");
    std::string readable = asUser.folder.write("readable.cs", "-156 -156 \n-56 -56 \n1\n");
    chmod(locked.c_str(), 0);
    chmod(readable.c_str(), 0644);
    if (geteuid() != 0 && access(locked.c_str(), R_OK) == 0)
        GTEST_SKIP() << "this user reads files whatever their mode";
    user.drawSquare(300, 300, 380, 380); // unsaved: a question would come for a drop taken
    {
        DragSource source(screen, "file://" + locked + "\r\n");
        EXPECT_EQ(source.dragOver(asUser.window, 256, 256), std::optional<bool>(false)) << "not refused";
        source.drop();
        EXPECT_EQ(source.finished(), std::optional<bool>(false));
    }
    EXPECT_EQ(user.waitForDialog("BrenmoV2", 1), 0u) << "a question came for a file that cannot be read";
    // The same file, readable, is taken: the refusal was the mode's doing.
    DragSource source(screen, "file://" + readable + "\r\n");
    EXPECT_EQ(source.dragOver(asUser.window, 256, 256), std::optional<bool>(true));
}

// Two copies of the program on one file: each draws; the first saves over
// the file, and the second, whose Save dialog was open all the while, is
// told when it comes to save that the file changed since it opened it;
// Cancel keeps both.
TEST_P(AmongWindowsTest, TheSecondOfTwoCopiesOnOneFileIsToldTheFileChanged)
{
    TempFolder shared;
    const std::string file = shared.write("f.cs", "-156 -156 \n-56 -56 \n1\n");
    Program first(screen, Program::defaultColors, false, {{"SDL_VIDEO_WINDOW_POS", "0,0"}}, {file});
    Program second(screen, Program::defaultColors, false, {{"SDL_VIDEO_WINDOW_POS", "700,0"}}, {file});
    ASSERT_NE(first.window, 0u) << first.err();
    ASSERT_NE(second.window, 0u) << second.err();
    Canvas a{screen, first}, b{screen, second};
    ASSERT_LE(screen.frame(first.window).x + screen.frame(first.window).width, screen.frame(second.window).x)
        << "the windows overlap";
    ASSERT_TRUE(waitFor([&] { return a.pixelIs(150, 150, green) && b.pixelIs(150, 150, green); }));
    a.drawSquare(300, 300, 380, 380);
    // The first copy holds the pointer in its window until it has taken the
    // square's second click. The square shows before that, while it is drawn;
    // the click is taken, and the pointer let go, once the copy answers two
    // pings given after it (it read the click, then acted on it).
    ASSERT_TRUE(waitFor([&] { return a.pixelIs(340, 340, red); }));
    ASSERT_TRUE(screen.tookEarlierInput(first.window) && screen.tookEarlierInput(first.window));
    b.drawSquare(300, 300, 380, 380, 2); // in the third color
    ASSERT_TRUE(waitFor([&] { return b.pixelIs(340, 340, blue); }));

    screen.focus(second.window);
    screen.chord("Control_L", "s");
    Window longOpen = b.waitForDialog("Save As");
    ASSERT_NE(longOpen, 0u);

    // The first copy's file is as it opened it: the usual question.
    screen.focus(first.window);
    screen.chord("Control_L", "s");
    Window save = 0;
    ASSERT_TRUE(waitFor([&] {
        for (Window w : screen.windows("Save As"))
            if (w != longOpen && screen.focusedTopLevel() == w)
                save = w;
        return save != 0;
    })) << "the first copy's Save dialog did not come";
    screen.type(file);
    ASSERT_TRUE(a.pressReturnIn(save));
    Window confirm = a.waitForDialog("Confirm Save As");
    ASSERT_NE(confirm, 0u);
    const std::string usual = "A file named \u201cf.cs\u201d already exists. Do you want to replace it?";
    EXPECT_EQ(a.selectLabel(confirm, 0, usual), usual);
    screen.key("Return"); // Replace
    ASSERT_TRUE(a.waitGone(save));
    const std::string firstsDrawing = "-156 -156 \n-56 -56 \n1\n44 44 \n124 124 \n0\n";
    ASSERT_TRUE(waitFor([&] { return shared.read("f.cs") == firstsDrawing; })) << shared.read("f.cs");

    // The second copy's dialog, open all the while.
    screen.focus(longOpen);
    // Typed only once the keyboard is there: keys given before reach the
    // window that had it.
    ASSERT_TRUE(waitFor([&] { return screen.focusedTopLevel() == longOpen; })) << "the dialog did not get the keyboard";
    b.typeIntoSave(file);
    ASSERT_TRUE(b.pressReturnIn(longOpen));
    confirm = b.waitForDialog("Confirm Save As");
    ASSERT_NE(confirm, 0u) << "no question before the second copy replaced the file";
    const std::string changed =
        "\u201cf.cs\u201d was changed by another program since you opened it. Do you want to replace it?";
    EXPECT_EQ(b.selectLabel(confirm, 0, changed), changed);
    screen.key("Escape"); // Cancel, back to the Save dialog
    ASSERT_TRUE(b.waitGone(confirm));
    ASSERT_TRUE(waitFor([&] { return screen.focusedTopLevel() == longOpen; }));
    screen.key("Escape");
    ASSERT_TRUE(b.waitGone(longOpen));
    EXPECT_EQ(shared.read("f.cs"), firstsDrawing) << "the first copy's save was replaced";
    b.moveTo(400, 450);
    EXPECT_TRUE(waitFor([&] { return b.pixelIs(400, 450, blue, 60) && b.pixelIs(340, 340, blue); }))
        << "the second copy's drawing did not stay";
}

// The file dialogs start in the working folder, or in the home folder when
// the working folder has been deleted since the program started.
TEST_P(AmongWindowsTest, TheFileDialogsStartInTheWorkingFolderOrElseAtHome)
{
    for (bool deleted : {false, true}) {
        SCOPED_TRACE(deleted ? "the working folder deleted" : "the working folder there");
        TempFolder home;
        std::vector<std::pair<std::string, std::string>> environment = {
            {"HOME", home.path}, {"XDG_STATE_HOME", home.file("state")}, {"XDG_CONFIG_HOME", home.file("config")}};
        if (GetParam() != Session::wayland) // there it is the Wayland session's own
            environment.push_back({"XDG_RUNTIME_DIR", home.path});
        start(environment);
        const std::string working = program->folder.path;
        if (deleted)
            std::filesystem::remove_all(working);
        const std::string expected = (deleted ? home.path : working) + "/kept.cs";

        canvas->drawSquare(100, 100, 200, 200);
        screen.chord("Control_L", "s");
        Window save = canvas->waitForDialog("Save As");
        ASSERT_NE(save, 0u);
        screen.type("kept");
        ASSERT_TRUE(canvas->pressReturnIn(save));
        ASSERT_TRUE(canvas->waitGone(save));
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(expected); })) << "not saved as " << expected;

        screen.chord("Control_L", "n");
        ASSERT_TRUE(canvas->shows(150, 150, black));
        screen.chord("Control_L", "o");
        Window open = canvas->waitForDialog("Open");
        ASSERT_NE(open, 0u);
        canvas->typeIntoOpen("kept.cs");
        ASSERT_TRUE(canvas->pressReturnIn(open));
        ASSERT_TRUE(canvas->waitGone(open));
        EXPECT_TRUE(canvas->shows(150, 150, red)) << "the Open dialog did not find kept.cs where it was saved";
        program.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(, AmongWindowsTest, testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
