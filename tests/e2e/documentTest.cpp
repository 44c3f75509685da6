// New, Open, Save and Exit with the save question and the real GTK dialogs.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include <X11/cursorfont.h>
#include <X11/extensions/Xfixes.h>

#include "files/drawingFile.h"
#include "harness.h"

namespace e2e {
namespace {

const Color red = paletteColors[0];
const Color green = paletteColors[1];

// Each flow runs in every kind of session.
class DocumentTest : public testing::TestWithParam<Session> {
protected:
    void start()
    {
        program = std::make_unique<Program>(screen, Program::defaultColors);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }

    Window question() { return canvas->waitForDialog("BrenmoV2"); }

    Screen screen{GetParam()};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

// What a file holds, read: reading does not depend on the session, and
// these run once, on a bare server.
class FileReadingTest : public DocumentTest {};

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

TEST_P(FileReadingTest, ADamagedFileIsReportedAndLoadsUpToTheDamage)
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

TEST_P(FileReadingTest, FilesThatHoldNoDrawingAreRefusedAndDrawingGoesOn)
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

// Every image a pointer shows: a themed pointer may be animated (the
// watch is, sixty frames a second in Adwaita), each frame an image and a
// serial of its own. Taken until a serial comes round again, or one has
// stood for a second (a pointer that is not animated).
std::set<std::vector<unsigned long>> framesOf(Display* dpy)
{
    std::set<std::vector<unsigned long>> frames;
    std::set<unsigned long> serials;
    unsigned long last = 0;
    auto since = std::chrono::steady_clock::now();
    for (;;) {
        PointerShape now = pointerShape(dpy);
        if (now.serial != last)
            since = std::chrono::steady_clock::now();
        else if (std::chrono::steady_clock::now() - since > std::chrono::seconds(1))
            return frames;
        if (now.serial != last && !serials.insert(now.serial).second)
            return frames;
        last = now.serial;
        frames.insert(now.pixels);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Every image of the busy pointer, as a window of the test's own with it
// shows them; the pointer is left over that window's place.
std::set<std::vector<unsigned long>> busyPointerFrames(Screen& screen)
{
    Display* dpy = screen.display();
    const unsigned long before = pointerShape(dpy).serial;
    Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 64, 64, 0, 0, 0);
    XSetWindowAttributes attributes;
    attributes.override_redirect = True;
    XChangeWindowAttributes(dpy, probe, CWOverrideRedirect, &attributes);
    Cursor watch = XCreateFontCursor(dpy, XC_watch);
    XDefineCursor(dpy, probe, watch);
    XMapRaised(dpy, probe);
    XSync(dpy, False);
    screen.moveTo(probe, 32, 32);
    std::set<std::vector<unsigned long>> frames;
    if (waitFor([&] {
            Window root, over;
            int rootX, rootY, x, y;
            unsigned int mask;
            XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &over, &rootX, &rootY, &x, &y, &mask);
            PointerShape now = pointerShape(dpy);
            return over == probe && now.serial != before && now.pixels.size() > 1;
        }))
        frames = framesOf(dpy);
    XDestroyWindow(dpy, probe);
    XFreeCursor(dpy, watch);
    XSync(dpy, False);
    return frames;
}

TEST_P(DocumentTest, ThePointerShowsTheProgramBusyWhileABigFileIsRead)
{
    start();
    Display* dpy = screen.display();
    canvas->moveTo(400, 450);
    ASSERT_TRUE(waitFor([&] { return !pointerShape(dpy).pixels.empty(); }));
    const std::set<std::vector<unsigned long>> busy = busyPointerFrames(screen);
    ASSERT_FALSE(busy.empty()) << "the pointer did not take the probe's shape";
    auto showsBusy = [&](const PointerShape& shape) { return busy.count(shape.pixels) > 0; };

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
    ASSERT_TRUE(waitFor([&] { return !showsBusy(pointerShape(dpy)); }));
    ASSERT_TRUE(canvas->openThroughDialog("big.cs"));
    canvas->moveTo(400, 450);
    std::set<unsigned long> seen; // the serials it showed meanwhile, for the message
    EXPECT_TRUE(waitFor([&] {
        PointerShape now = pointerShape(dpy);
        seen.insert(now.serial);
        return showsBusy(now);
    }, 30)) << "the pointer never showed the program busy (one of " << busy.size() << " frames); it showed "
            << seen.size() << " other images, serials " << *seen.begin() << " to " << *seen.rbegin();
    // Read on a busy machine, it may take a while yet.
    Window warning = canvas->waitForDialog("BrenmoV2", 120);
    ASSERT_NE(warning, 0u) << "no message";
    screen.key("Return");
    ASSERT_TRUE(canvas->waitGone(warning));
    canvas->moveTo(400, 450);
    // SDL's own pointer again, or the one it inherits: not the busy one,
    // once the squares read up to the damage are painted.
    EXPECT_TRUE(waitFor([&] {
        PointerShape now = pointerShape(dpy);
        return !now.pixels.empty() && !showsBusy(now);
    }, 120)) << "the pointer stayed busy";
}

TEST_P(FileReadingTest, IndexesBeyondThePaletteAreDrawnInItsEndColors)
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
    ASSERT_EQ(titles.size(), 3u); // File, Edit, Help
    canvas->click(titles[0] + 8, 9);
    ASSERT_TRUE(waitFor([&] { return !canvas->pixelIs(titles[0] + 8, 84, black, 10); })) << "File did not drop down";
    canvas->click(titles[0] + 10, 118); // Exit, the sixth item
    EXPECT_EQ(program->exitStatus(), 0);
}

INSTANTIATE_TEST_SUITE_P(Sessions, DocumentTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });
INSTANTIATE_TEST_SUITE_P(Once, FileReadingTest, testing::Values(Session::bare),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

// Drawings of up to a gigabyte and more, read as people open them. Reading
// does not depend on the session: each runs once, on a bare server, and
// alone (they take seconds of both cores and gigabytes of disk and memory).
class BigDrawingTest : public testing::Test {
protected:
    void SetUp() override { ASSERT_NE(program.window, 0u) << program.err(); }

    // The percentage the window's title gives while a drawing is read
    // ("BrenmoV2: 37% read"), or -1 when it shows none.
    int percentInTitle() const
    {
        int percent = -1;
        char rest = 0;
        std::string title = screen.title(program.window);
        if (std::sscanf(title.c_str(), "BrenmoV2: %d%% rea%c", &percent, &rest) == 2 && rest == 'd' &&
            title.size() == title.find('%') + 6)
            return percent;
        return -1;
    }

    // The read is over: the drawing's last square shows (at (x, y), where
    // the pointer is not), the title is the program's name again, and the
    // program follows the pointer.
    bool readAndShown(int x, int y, const Color& c)
    {
        canvas.moveTo(400, 450);
        return waitFor([&] { return canvas.pixelIs(x, y, c) && screen.title(program.window) == "BrenmoV2"; }, 180) &&
               canvas.shows(x, y, c);
    }

    Screen screen;
    Program program{screen};
    Canvas canvas{screen, program};
};

// A green square after many tiny red ones: it shows once all is read.
const char* const lastSquareGreen = "-156 -156 \n-56 -56 \n1\n";

bool sameFiles(const std::string& a, const std::string& b)
{
    std::ifstream one(a, std::ios::binary), other(b, std::ios::binary);
    std::string x(1 << 20, '\0'), y(1 << 20, '\0');
    while (one && other) {
        one.read(x.data(), static_cast<std::streamsize>(x.size()));
        other.read(y.data(), static_cast<std::streamsize>(y.size()));
        if (one.gcount() != other.gcount() || x.compare(0, static_cast<size_t>(one.gcount()), y, 0,
                                                        static_cast<size_t>(other.gcount())) != 0)
            return false;
    }
    return one.eof() && other.eof();
}

TEST_F(BigDrawingTest, TheTitleSaysHowMuchIsReadOnceTheReadHasTakenASecond)
{
    ASSERT_GT(writeTinySquares(program.folder.file("big.cs"), 100'000'000, lastSquareGreen), 0);
    ASSERT_TRUE(canvas.openThroughDialog("big.cs"));
    int percent = -1;
    std::string seen; // the titles, for the message
    EXPECT_TRUE(waitFor([&] {
        percent = percentInTitle();
        std::string title = screen.title(program.window);
        if (seen.size() < 300 && seen.find(title) == std::string::npos)
            seen += " \"" + title + "\"";
        return percent >= 0;
    }, 120)) << "the title never said how much was read; it said" << seen;
    EXPECT_GE(percent, 0);
    EXPECT_LE(percent, 100);
    EXPECT_TRUE(readAndShown(150, 150, paletteColors[1])) << "title \"" << screen.title(program.window) << "\"";
    EXPECT_EQ(percentInTitle(), -1);
}

TEST_F(BigDrawingTest, ClicksAndKeysGivenDuringALongReadAreDropped)
{
    const std::string original = program.folder.file("big.cs");
    ASSERT_GT(writeTinySquares(original, 100'000'000, lastSquareGreen), 0);
    ASSERT_TRUE(canvas.openThroughDialog("big.cs"));
    // A second into the read (the title says so), Backspace, which would
    // take the green square away, and two clicks on the canvas, which would
    // draw a red square around (400, 150) (in this order: a square drawn
    // first would be the one Backspace takes away).
    ASSERT_TRUE(waitFor([&] { return percentInTitle() >= 0; }, 120)) << "the read never showed its progress";
    screen.key("BackSpace");
    screen.moveTo(program.window, 350, 100);
    screen.click();
    screen.moveTo(program.window, 450, 200);
    screen.click();
    // The program has read them, and was still reading after that: they
    // were given during the read.
    ASSERT_TRUE(screen.tookEarlierInput(program.window)) << "the program did not read the input";
    ASSERT_GE(percentInTitle(), 0) << "the read was over before the input was read; the test needs a bigger file";

    ASSERT_TRUE(readAndShown(150, 150, paletteColors[1])) << "the green square is gone: " << canvas.pixel(150, 150);
    EXPECT_TRUE(canvas.pixelIs(400, 150, black)) << "a square was drawn: " << canvas.pixel(400, 150);

    // The file saved now is the one read, square for square.
    screen.chord("Control_L", "s");
    ASSERT_TRUE(canvas.chooseName("saved"));
    const std::string saved = program.folder.file("saved.cs");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(saved); }, 180)) << "not saved";
    EXPECT_EQ(std::filesystem::file_size(saved), std::filesystem::file_size(original));
    EXPECT_TRUE(sameFiles(saved, original)) << "the saved drawing differs from the one read";
}

// Esc during a long read stops it: the drawing open before stays as it was,
// nothing is said, and the program answers at once. A drag over the window
// meanwhile is answered at once too, as not taken, and so is its drop;
// once the read is over, the same drag is taken.
TEST_F(BigDrawingTest, EscStopsALongReadAndADropMeanwhileIsAnsweredAtOnce)
{
    const std::string kept = program.folder.write("kept.cs", lastSquareGreen);
    program.folder.write("dropped.cs", "44 44 \n144 144 \n2\n"); // blue, around (350, 350)
    ASSERT_TRUE(canvas.openThroughDialog("kept.cs"));
    ASSERT_TRUE(canvas.shows(150, 150, paletteColors[1])) << "the drawing to keep did not open";
    ASSERT_GT(writeTinySquares(program.folder.file("big.cs"), 100'000'000), 0);
    const std::string droppedUri = "file://" + program.folder.file("dropped.cs") + "\r\n";
    for (bool dragged : {false, true}) {
        SCOPED_TRACE(dragged ? "a drop during the read, then Esc" : "Esc");
        ASSERT_TRUE(canvas.openThroughDialog("big.cs"));
        ASSERT_TRUE(waitFor([&] { return percentInTitle() >= 0; }, 120)) << "the read never showed its progress";
        if (dragged) {
            DragSource drag(screen, droppedUri);
            std::optional<bool> taken = drag.dragOver(program.window, 350, 350);
            ASSERT_TRUE(taken.has_value()) << "the drag was not answered during the read";
            EXPECT_FALSE(*taken) << "the drag was taken during the read";
            drag.drop();
            std::optional<bool> done = drag.finished();
            ASSERT_TRUE(done.has_value()) << "the drop was not answered during the read";
            EXPECT_FALSE(*done);
            ASSERT_GE(percentInTitle(), 0)
                << "the read was over before the drop was answered; the test needs a bigger file";
        }
        screen.key("Escape");
        ASSERT_TRUE(waitFor([&] { return screen.title(program.window) == "BrenmoV2"; }, 30))
            << "the read did not stop: the title says \"" << screen.title(program.window) << "\"";
        EXPECT_TRUE(canvas.shows(150, 150, paletteColors[1])) << "the drawing did not stay: " << canvas.pixel(150, 150);
        EXPECT_TRUE(canvas.pixelIs(256, 256, black)) << "squares of the stopped read show: " << canvas.pixel(256, 256);
        EXPECT_TRUE(canvas.pixelIs(350, 350, black)) << "the dropped file opened: " << canvas.pixel(350, 350);
        EXPECT_EQ(screen.windows("BrenmoV2").size(), 1u) << "a message came";
    }
    // The drawing is the one opened before, unchanged and saved as such.
    screen.chord("Control_L", "s");
    ASSERT_TRUE(canvas.chooseName("saved"));
    const std::string saved = program.folder.file("saved.cs");
    ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(saved) && program.folder.read("saved.cs").size() > 0; }));
    EXPECT_EQ(program.folder.read("saved.cs"), lastSquareGreen);
    // Drops are taken again once the read is over.
    DragSource drag(screen, droppedUri);
    std::optional<bool> taken = drag.dragOver(program.window, 350, 350);
    ASSERT_TRUE(taken.has_value());
    EXPECT_TRUE(*taken) << "a drag after the read was not taken";
    drag.drop();
    EXPECT_EQ(drag.finished(30), std::optional<bool>(true));
    EXPECT_TRUE(canvas.shows(350, 350, paletteColors[2])) << canvas.pixel(350, 350);
    screen.close(program.window);
    EXPECT_EQ(program.exitStatus(), 0) << "the drawing counts as changed";
}

// Once a big drawing is read, its canvas is painted beside the window,
// which answers meanwhile: the pointer shows the program busy, a menu drops,
// a square drawn shows. Then the whole drawing shows, with the square drawn
// meanwhile on top, and Backspace takes that square away.
TEST_F(BigDrawingTest, TheWindowAnswersWhileABigDrawingIsPainted)
{
    Display* dpy = screen.display();
    const std::set<std::vector<unsigned long>> busy = busyPointerFrames(screen);
    ASSERT_FALSE(busy.empty()) << "the pointer did not take the probe's shape";
    const std::vector<int> titles = canvas.menuTitles();
    ASSERT_FALSE(titles.empty());
    auto fileMenuDown = [&] { return !canvas.pixelIs(titles[0] + 8, 33, black, 10); };
    auto painted = [&] { return canvas.pixelIs(150, 150, paletteColors[1]); };

    // Tiny squares side by side with a pixel between them, which none
    // covers: painted from the last back, the paint never finds every pixel
    // they reach decided, and paints them all, as a drawing of squares all
    // over does not have to.
    ASSERT_GT(writeRepeated(program.folder.file("big.cs"), "", "0 0 \n1 1 \n0\n2 0 \n3 1 \n0\n", 50'000'000,
                            lastSquareGreen),
              0);
    ASSERT_TRUE(canvas.openThroughDialog("big.cs"));
    ASSERT_TRUE(waitFor([&] { return percentInTitle() >= 0; }, 120)) << "the read never showed its progress";
    ASSERT_TRUE(waitFor([&] { return screen.title(program.window) == "BrenmoV2"; }, 180)) << "the read did not end";

    canvas.moveTo(400, 450);
    EXPECT_TRUE(waitFor([&] { return busy.count(pointerShape(dpy).pixels) > 0; }, 30))
        << "the pointer did not show the program busy while painting";
    canvas.click(titles[0] + 8, 9);
    ASSERT_TRUE(waitFor(fileMenuDown, 30)) << "File did not drop";
    ASSERT_FALSE(painted()) << "the menu dropped only once the drawing was painted (or the paint is too quick here)";
    screen.key("Escape");
    ASSERT_TRUE(waitFor([&] { return !fileMenuDown(); }, 30)) << "File did not close";
    canvas.drawSquare(300, 300, 400, 400);
    canvas.moveTo(450, 450);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(350, 350, red); }, 30)) << "the square drawn did not show";
    ASSERT_FALSE(painted()) << "the square showed only once the drawing was painted (or the paint is too quick here)";

    ASSERT_TRUE(waitFor(painted, 180)) << "the drawing never showed whole";
    EXPECT_TRUE(canvas.shows(350, 350, red)) << "the square drawn meanwhile is not on top: " << canvas.pixel(350, 350);
    bool tinyShown = false; // the unit square at the centre: one pixel near it
    for (int y = 255; y <= 257; y++)
        for (int x = 255; x <= 257; x++)
            tinyShown = tinyShown || canvas.pixelIs(x, y, red);
    EXPECT_TRUE(tinyShown) << "the tiny squares are not there";
    EXPECT_TRUE(waitFor([&] { return busy.count(pointerShape(dpy).pixels) == 0; })) << "the pointer stayed busy";
    screen.key("BackSpace");
    EXPECT_TRUE(canvas.shows(350, 350, black)) << "Backspace did not take the square away: " << canvas.pixel(350, 350);
    EXPECT_TRUE(canvas.pixelIs(150, 150, paletteColors[1])) << canvas.pixel(150, 150);
}

// A drawing of millions of squares all over shows, at each pixel, the last
// square drawn over it: four squares side by side, over and over, red for
// the first half of the drawing and in the third color for the second, and
// a green square last.
TEST_F(BigDrawingTest, ABigDrawingShowsTheLastSquareOverEachPixel)
{
    const std::string quarters = "-250 -200 \n0 0 \n%\n0 -200 \n250 0 \n%\n-250 0 \n0 250 \n%\n0 0 \n250 250 \n%\n";
    auto inColor = [&](char color) {
        std::string unit = quarters;
        for (char& c : unit)
            c = c == '%' ? color : c;
        return unit;
    };
    // 9 million squares: the copy kept at 2^23 is painted from its top.
    const long long units = 2'250'000;
    const std::string path = program.folder.file("big.cs");
    ASSERT_GT(writeRepeated(path, "", inColor('0'), units / 2, ""), 0);
    {
        std::ofstream more(path, std::ios::app | std::ios::binary);
        std::string thousand;
        for (int i = 0; i < 1000; i++)
            thousand += inColor('2');
        for (long long i = 0; i < units / 2 / 1000; i++)
            more << thousand;
        more << "-20 -20 \n20 20 \n1\n";
        ASSERT_TRUE(more.good());
    }
    ASSERT_TRUE(canvas.openThroughDialog("big.cs"));
    ASSERT_TRUE(readAndShown(256, 256, green)) << "the last square never showed";
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(100, 150, paletteColors[2]); }, 60))
        << "the drawing never showed whole: " << canvas.pixel(100, 150);
    for (auto [x, y] : {std::pair{100, 150}, {356, 150}, {100, 400}, {400, 400}, {10, 60}, {505, 505}})
        EXPECT_TRUE(canvas.shows(x, y, paletteColors[2])) << x << ", " << y << ": " << canvas.pixel(x, y);
    for (auto [x, y] : {std::pair{256, 256}, {240, 240}, {275, 275}})
        EXPECT_TRUE(canvas.shows(x, y, green)) << x << ", " << y << ": " << canvas.pixel(x, y);
    for (auto [x, y] : {std::pair{3, 300}, {300, 509}})
        EXPECT_TRUE(canvas.shows(x, y, black)) << x << ", " << y << ": " << canvas.pixel(x, y);
}

// While a big drawing is saved or exported, the window answers at once: the
// window manager's ping, and a drag over it, as not taken, and its drop.
// The work goes on, and the drawing stays.
TEST_F(BigDrawingTest, APingAndADropDuringALongSaveOrExportAreAnsweredAtOnce)
{
    // Whole units: read at once, the save and export still take seconds.
    ASSERT_GT(writeRepeated(program.folder.file("big.cs"), "", "0 0 \n1 1 \n0\n", 100'000'000, lastSquareGreen), 0);
    program.folder.write("dropped.cs", "44 44 \n144 144 \n2\n");
    ASSERT_TRUE(canvas.openThroughDialog("big.cs"));
    ASSERT_TRUE(readAndShown(150, 150, paletteColors[1])) << "title \"" << screen.title(program.window) << "\"";
    struct Work {
        const char* name;
        std::vector<const char*> chord;
        const char* file;
    } works[] = {
        {"save", {"Control_L", "s"}, "saved.cs"},
        {"export", {"Control_L", "Shift_L", "e"}, "picture.png"},
    };
    for (const Work& work : works) {
        SCOPED_TRACE(work.name);
        if (work.chord.size() == 2)
            screen.chord(work.chord[0], work.chord[1]);
        else
            screen.chord(work.chord[0], work.chord[1], work.chord[2]);
        ASSERT_TRUE(canvas.chooseName(work.file));
        const std::string written = program.folder.file(work.file);
        EXPECT_TRUE(screen.tookEarlierInput(program.window)) << "the window manager's ping was not answered";
        DragSource drag(screen, "file://" + program.folder.file("dropped.cs") + "\r\n");
        std::optional<bool> taken = drag.dragOver(program.window, 350, 350);
        ASSERT_TRUE(taken.has_value()) << "the drag was not answered";
        EXPECT_FALSE(*taken) << "the drag was taken";
        drag.drop();
        std::optional<bool> done = drag.finished();
        ASSERT_TRUE(done.has_value()) << "the drop was not answered";
        EXPECT_FALSE(*done);
        ASSERT_FALSE(std::filesystem::exists(written))
            << "the ping and the drop were answered only once the work was over (or the work is too quick here)";
        ASSERT_TRUE(waitFor([&] { return std::filesystem::exists(written); }, 180)) << "not written";
        EXPECT_TRUE(canvas.shows(150, 150, paletteColors[1])) << canvas.pixel(150, 150);
        EXPECT_TRUE(canvas.pixelIs(350, 350, black)) << "the dropped file opened: " << canvas.pixel(350, 350);
    }
    EXPECT_EQ(std::filesystem::file_size(program.folder.file("saved.cs")),
              std::filesystem::file_size(program.folder.file("big.cs")));
    EXPECT_GT(std::filesystem::file_size(program.folder.file("picture.png")), 0u);
}

TEST_F(BigDrawingTest, AFileTooBigForTheMemoryIsRefusedAndTheDrawingStays)
{
    program.folder.write("kept.cs", lastSquareGreen);
    ASSERT_TRUE(canvas.openThroughDialog("kept.cs"));
    ASSERT_TRUE(canvas.shows(150, 150, paletteColors[1])) << "the drawing to keep did not open";
    // 50 million squares take 300 MB; the program may map 200 MB more than
    // it has now, which leaves room for the dialogs and their message.
    ASSERT_GT(writeTinySquares(program.folder.file("big.cs"), 50'000'000), 0);
    ASSERT_TRUE(program.limitMemory(200L << 20)) << "the program's memory could not be limited";
    ASSERT_TRUE(canvas.openThroughDialog("big.cs"));
    Window message = canvas.waitForDialog("BrenmoV2", 120);
    ASSERT_NE(message, 0u) << "no message";
    const std::string expected =
        "Could not open \"" + program.folder.file("big.cs") + "\":\nThere is not enough memory to open it.";
    EXPECT_EQ(canvas.selectLabel(message, 0, expected), expected);
    screen.key("Return");
    ASSERT_TRUE(canvas.waitGone(message));
    EXPECT_TRUE(canvas.shows(150, 150, paletteColors[1])) << "the drawing did not stay: " << canvas.pixel(150, 150);
    EXPECT_TRUE(canvas.pixelIs(256, 256, black)) << "squares of the refused file show: " << canvas.pixel(256, 256);
    EXPECT_TRUE(program.running());
    // Still the drawing that was opened, saved: closing asks nothing.
    screen.close(program.window);
    EXPECT_EQ(program.exitStatus(), 0);
}

TEST_F(BigDrawingTest, ASquarePastTheMostADrawingHoldsIsRefusedWithAMessage)
{
    // As many squares as a drawing holds, the last one green: a file of 2.1 GB.
    ASSERT_GT(writeTinySquares(program.folder.file("full.cs"), static_cast<long long>(maxSquares) - 1, lastSquareGreen),
              0);
    ASSERT_TRUE(canvas.openThroughDialog("full.cs"));
    ASSERT_TRUE(readAndShown(150, 150, paletteColors[1]))
        << "the full drawing did not open: title \"" << screen.title(program.window) << "\", "
        << screen.windows("BrenmoV2").size() << " windows titled BrenmoV2, " << canvas.pixel(256, 256) << " at the centre";

    const std::string expected =
        "The drawing holds " + std::to_string(maxSquares) + " squares, the most a drawing can hold.";
    for (auto [x, y] : {std::pair{100, 100}, std::pair{200, 200}}) {
        SCOPED_TRACE(testing::Message() << "click at " << x << ", " << y);
        canvas.click(x, y);
        Window message = canvas.waitForDialog("BrenmoV2", 30);
        ASSERT_NE(message, 0u) << "no message";
        EXPECT_EQ(canvas.selectLabel(message, 0, expected), expected);
        screen.key("Return");
        ASSERT_TRUE(canvas.waitGone(message));
    }
    // No square began: nothing follows the pointer from the clicks.
    canvas.moveTo(300, 300);
    ASSERT_TRUE(waitFor([&] { return canvas.pixelIs(300, 300, paletteColors[0]); })) << "the point did not follow";
    EXPECT_TRUE(canvas.pixelIs(250, 250, black)) << "a square is in progress: " << canvas.pixel(250, 250);
    EXPECT_TRUE(canvas.pixelIs(220, 220, black)) << canvas.pixel(220, 220);
    // Nothing was added: the drawing is still the file, and closing asks nothing.
    screen.close(program.window);
    EXPECT_EQ(program.exitStatus(), 0) << "the drawing counts as changed";
}

} // namespace
} // namespace e2e
