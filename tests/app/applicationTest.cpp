#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "../canvasTables.h"
#include "../childProcess.h"
#include "../pngPixels.h"
#include "../squares.h"
#include "../tempFolder.h"
#include "app/application.h"
#include "canvas/canvasRaster.h"
#include "files/saveSteps.h"
#include "files/textFile.h"
#include "window/windowSystem.h"
#include "recovery/journalWriter.h"
#include "scriptedWindowSystem.h"
#include "text/threadStart.h"

// Drives the Application through its handlers, with the scripted window system.
class ApplicationTest : public testing::Test {
protected:
    void SetUp() override
    {
        scripted::reset();
        folder.write("colorBank.txt", "1 0 0\n0 1 0\n0 0 1\n");
        // Journals go to the test's own folder, never the user's.
        setenv("XDG_STATE_HOME", folder.file("state").c_str(), 1);
        oldFolder = std::filesystem::current_path();
        std::filesystem::current_path(folder.path);
        testing::internal::CaptureStdout();
        app = std::make_unique<Application>();
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        std::filesystem::current_path(oldFolder);
        EXPECT_TRUE(scripted::answers.empty()) << "unused answers";
        EXPECT_TRUE(scripted::fileNames.empty()) << "unused file names";
    }

    // Input, in client coordinates: below the scripted window's 20-row bar.
    void move(int x, int y)
    {
        SDL_MouseMotionEvent e = {};
        e.type = SDL_MOUSEMOTION;
        e.x = static_cast<Uint16>(x);
        e.y = static_cast<Uint16>(y + 20);
        scripted::pointerX = x; // the pointer is where it moved
        scripted::pointerY = y;
        app->processMotion(&e);
        app->showNotices(); // as the loop does after every event
    }
    void press(Uint8 button, int x, int y)
    {
        SDL_MouseButtonEvent e = {};
        e.type = SDL_MOUSEBUTTONDOWN;
        e.button = button;
        e.x = static_cast<Uint16>(x);
        e.y = static_cast<Uint16>(y + 20);
        app->processButton(&e);
        app->showNotices();
    }
    void key(SDLKey sym, int mod = KMOD_NONE)
    {
        SDL_KeyboardEvent e = {};
        e.type = SDL_KEYDOWN;
        e.keysym.sym = sym;
        e.keysym.mod = static_cast<SDLMod>(mod);
        app->processKeys(&e);
        app->showNotices();
    }
    void drawSquare(int x1, int y1, int x2, int y2)
    {
        press(SDL_BUTTON_LEFT, x1, y1);
        move(x2, y2);
        press(SDL_BUTTON_LEFT, x2, y2);
    }
    void command(int id)
    {
        SDL_Event e = {};
        e.type = windowSystem::commandEvent;
        e.user.code = id;
        app->dispatchEvent(e);
        app->showNotices();
    }

    // Files dropped on the window, the first of `count` taken.
    void drop(const std::string& path, int count = 1)
    {
        scripted::dropped = {path, count};
        SDL_Event e = {};
        e.type = windowSystem::dropEvent;
        app->dispatchEvent(e);
        app->showNotices();
    }

    bool currently() const { return app->currently; }
    bool dirty() const { return app->document.dirty(); }
    int msUntilSync() const { return app->document.msUntilSync(); }
    int activeColor() const { return app->activeColor; }
    const SquareList& squares() const { return app->document.squares(); }
    const VertexVector& mousePos() const { return app->mousePos; }
    // As a square begun or a save leaves the drawing.
    void setDirty(bool d)
    {
        if (d)
            app->document.markDirty();
        else
            app->document.markSaved();
    }
    void showEditState() { app->showEditState(); }
    void fileNew() { app->fileNew(), app->showNotices(); }
    void fileOpen() { app->fileOpen(), app->showNotices(); }
    void fileSave() { app->fileSave(), app->showNotices(); }
    void fileExport() { app->fileExport(), app->showNotices(); }
    const ColorBank& colors() const { return app->colorBank; }
    void fileExit() { app->fileExit(); }
    void checkJournalFolder() { app->document.checkJournalFolder(); }
    void syncJournal() { app->document.syncIfDue(); } // as the loop does when it is due
    // What the program does once its window shows, with `name` on its
    // command line.
    bool startWith(const std::string& name = "")
    {
        bool recovered = app->startWith(name);
        app->showNotices();
        return recovered;
    }
    // A drawing whose canvas is written out by hand (and proven against GL),
    // in its own palette, opened, with a square in progress that is no part
    // of what is exported or copied.
    void openHandWrittenCanvas()
    {
        folder.write("colorBank.txt", endToEndExport.palette);
        testing::internal::CaptureStdout();
        app = std::make_unique<Application>();
        testing::internal::GetCapturedStdout();
        folder.write("table.cs", endToEndExport.drawing);
        scripted::fileNames.push_back(folder.file("table.cs"));
        fileOpen();
        press(SDL_BUTTON_LEFT, 5, 5);
        move(400, 400);
    }
    // The journals in the test's state folder.
    size_t journals() const
    {
        std::string dir = folder.file("state/brenmo");
        if (!std::filesystem::exists(dir))
            return 0;
        return static_cast<size_t>(std::distance(std::filesystem::directory_iterator(dir),
                                                 std::filesystem::directory_iterator()));
    }

    void attachMenu() { app->AttachMenu(); }

    TempFolder folder;
    std::filesystem::path oldFolder;
    std::unique_ptr<Application> app;
};

namespace {

const char* const question = "Do you want to save changes?";

// ---------------------------------------------------------------- pointer and drawing state

TEST_F(ApplicationTest, PointerMapsToWorldCoordinates)
{
    struct Case {
        int x, y;
        float worldX, worldY;
    } cases[] = {{0, 0, -256, -236}, {256, 236, 0, 0}, {511, 491, 255, 255}, {256, 256, 0, 20}};
    for (const Case& c : cases) {
        move(c.x, c.y);
        EXPECT_EQ(mousePos()[0], c.worldX);
        EXPECT_EQ(mousePos()[1], c.worldY);
    }
}

TEST_F(ApplicationTest, TwoLeftPressesStoreTheSquareBetweenThem)
{
    press(SDL_BUTTON_LEFT, 100, 80);
    EXPECT_TRUE(currently());
    EXPECT_TRUE(scripted::confined);
    move(150, 30);
    press(SDL_BUTTON_RIGHT, 150, 30);
    press(SDL_BUTTON_LEFT, 300, 300); // the stored corner is where the last motion left it
    ASSERT_EQ(squares().size(), 1u);
    const ColoredSquare& s = squares().back();
    EXPECT_EQ(s.square.left(), -156);
    EXPECT_EQ(s.square.top(), -156);
    EXPECT_EQ(s.square.right(), -106);
    EXPECT_EQ(s.square.bottom(), -206);
    EXPECT_EQ(s.color, 1);
    EXPECT_FALSE(currently());
    EXPECT_FALSE(scripted::confined);
}

// Steps: L left press, M motion, R right press, B Backspace, E Esc,
// S Ctrl+S saving to a file, N Ctrl+N answered No, Z Ctrl+Z, X Ctrl+Shift+Z,
// Y Ctrl+Y, z Ctrl+Alt+Z, U Edit > Undo, D Edit > Redo. After them, the
// Edit menu's Undo is greyed on an empty drawing, its Redo unless `redo`.
TEST_F(ApplicationTest, DrawingStateTable)
{
    struct Case {
        const char* steps;
        bool currently;
        size_t squares;
        bool dirty;
        int activeColor;
        bool redo = false; // a square waits to be redone
    } cases[] = {
        {"L", true, 0, true, 0},
        {"LML", false, 1, true, 0},
        {"LE", false, 0, true, 0},          // starting marks the drawing changed, even when abandoned
        {"E", false, 0, false, 0},
        {"B", false, 0, false, 0},          // Backspace on an empty drawing
        {"LMLB", false, 0, true, 0, true},
        {"LMLSB", false, 0, true, 0, true}, // removing a saved square is a change
        {"LMSL", false, 1, true, 0},        // a square finished after a save is a change
        {"LMLSMM", false, 1, false, 0},     // moving the pointer is not
        {"LMLLMB", true, 0, true, 0, true}, // Backspace leaves the square in progress
        {"RRR", false, 0, false, 0},        // three steps through three colors wrap to 0
        {"RRLML", false, 1, true, 2},
        {"LMLLN", false, 0, false, 0},      // New ends the square in progress
        {"LMLZ", false, 0, true, 0, true},  // Ctrl+Z is Backspace
        {"LMLU", false, 0, true, 0, true},  // and so is Edit > Undo
        {"LMLz", false, 1, true, 0},        // not with Alt
        {"LMLBY", false, 1, true, 0},       // Ctrl+Y brings it back
        {"LMLBX", false, 1, true, 0},       // Ctrl+Shift+Z too
        {"LMLBD", false, 1, true, 0},       // and Edit > Redo
        {"LMLBYY", false, 1, true, 0},      // once
        {"LMLMLMLBBY", false, 1, true, 0, true},
        {"LMLMLMLBBYY", false, 2, true, 0},
        {"LMLBSY", false, 1, true, 0},      // a Redo after a save is a change
        {"LMLBLMLY", false, 1, true, 0},    // a new square clears what could be redone
        {"LMLBLMY", true, 1, true, 0},      // a square in progress goes on, and is no new square yet
        {"LMLBLMEY", false, 1, true, 0},    // nor is one abandoned
        {"LMLBN", false, 0, false, 0},      // New clears it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.steps);
        TearDown();
        SetUp();
        int x = 100;
        for (const char* step = c.steps; *step; step++) {
            switch (*step) {
            case 'L': press(SDL_BUTTON_LEFT, x, x); break;
            case 'M': x += 10; move(x, x); break;
            case 'R': press(SDL_BUTTON_RIGHT, x, x); break;
            case 'B': key(SDLK_BACKSPACE); break;
            case 'E': key(SDLK_ESCAPE); break;
            case 'S':
                scripted::fileNames.push_back(folder.file("saved.cs"));
                key(SDLK_s, KMOD_LCTRL);
                break;
            case 'N':
                scripted::answers.push_back(IDNO);
                key(SDLK_n, KMOD_LCTRL);
                break;
            case 'Z': key(SDLK_z, KMOD_LCTRL); break;
            case 'X': key(SDLK_z, KMOD_RCTRL | KMOD_LSHIFT); break;
            case 'Y': key(SDLK_y, KMOD_RCTRL); break;
            case 'z': key(SDLK_z, KMOD_LCTRL | KMOD_LALT); break;
            case 'U': command(ID_EDIT_UNDO); break;
            case 'D': command(ID_EDIT_REDO); break;
            }
        }
        showEditState(); // as each frame does
        EXPECT_EQ(scripted::menuEnabled[ID_EDIT_UNDO], c.squares > 0);
        EXPECT_EQ(scripted::menuEnabled[ID_EDIT_REDO], c.redo);
        EXPECT_EQ(currently(), c.currently);
        EXPECT_EQ(scripted::confined, c.currently);
        EXPECT_EQ(squares().size(), c.squares);
        EXPECT_EQ(dirty(), c.dirty);
        EXPECT_EQ(activeColor(), c.activeColor);
    }
}

TEST_F(ApplicationTest, SaveWhileDrawingWritesOnlyTheFinishedSquares)
{
    drawSquare(10, 10, 20, 20);
    press(SDL_BUTTON_LEFT, 50, 50);
    scripted::fileNames.push_back(folder.file("mid.cs"));
    key(SDLK_s, KMOD_RCTRL);
    EXPECT_EQ(folder.read("mid.cs"), "-246 -226 \n-236 -216 \n0\n");
    EXPECT_TRUE(currently());
    EXPECT_TRUE(scripted::confined);
    EXPECT_FALSE(dirty());
}

TEST_F(ApplicationTest, ShortcutModifiersMustMatch)
{
    // Every command that runs shows itself: New, Open and Exit ask the
    // question (answered Cancel), Save and Export open their dialog (cancelled).
    struct Case {
        SDLKey sym;
        int mod;
        bool runs;
    } cases[] = {
        {SDLK_s, KMOD_LCTRL, true},
        {SDLK_s, KMOD_RCTRL, true},
        {SDLK_s, KMOD_LCTRL | KMOD_NUM, true},
        {SDLK_s, KMOD_RCTRL | KMOD_CAPS, true},
        {SDLK_s, KMOD_LCTRL | KMOD_NUM | KMOD_CAPS, true},
        {SDLK_s, KMOD_LCTRL | KMOD_LSHIFT, false},
        {SDLK_s, KMOD_LCTRL | KMOD_LALT, false},
        {SDLK_s, KMOD_LCTRL | KMOD_RCTRL, false},
        {SDLK_s, KMOD_NONE, false},
        {SDLK_n, KMOD_LCTRL, true},
        {SDLK_n, KMOD_RCTRL | KMOD_NUM, true},
        {SDLK_n, KMOD_LCTRL | KMOD_RSHIFT, false},
        {SDLK_o, KMOD_RCTRL, true},
        {SDLK_o, KMOD_LALT, false},
        {SDLK_F4, KMOD_LALT, true},
        {SDLK_F4, KMOD_LALT | KMOD_NUM, true},
        {SDLK_F4, KMOD_RALT, false},
        {SDLK_F4, KMOD_LALT | KMOD_LSHIFT, false},
        {SDLK_F4, KMOD_LALT | KMOD_LCTRL, false},
        {SDLK_F4, KMOD_NONE, false},
        {SDLK_e, KMOD_LCTRL | KMOD_LSHIFT, true},
        {SDLK_e, KMOD_RCTRL | KMOD_RSHIFT, true},
        {SDLK_e, KMOD_LCTRL | KMOD_RSHIFT | KMOD_NUM | KMOD_CAPS, true},
        {SDLK_e, KMOD_LCTRL, false},
        {SDLK_e, KMOD_LSHIFT, false},
        {SDLK_e, KMOD_NONE, false},
        {SDLK_e, KMOD_LCTRL | KMOD_LSHIFT | KMOD_LALT, false},
        {SDLK_e, KMOD_LCTRL | KMOD_RCTRL | KMOD_LSHIFT, false},
        {SDLK_e, KMOD_LCTRL | KMOD_LSHIFT | KMOD_RSHIFT, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.sym << " mod " << c.mod);
        scripted::reset();
        setDirty(true);
        if (c.runs) {
            if (c.sym == SDLK_s || c.sym == SDLK_e)
                scripted::fileNames.push_back(std::nullopt);
            else
                scripted::answers.push_back(IDCANCEL);
        }
        key(c.sym, c.mod);
        // The command of the key and no other: its own dialog, or the question.
        std::vector<std::string> dialog;
        if (c.runs && c.sym == SDLK_s)
            dialog = {"save"};
        else if (c.runs && c.sym == SDLK_e)
            dialog = {"export"};
        bool asks = c.runs && dialog.empty();
        EXPECT_EQ(scripted::dialogs, dialog);
        ASSERT_EQ(scripted::asked.size(), asks ? 1u : 0u);
        if (asks) {
            EXPECT_EQ(scripted::asked[0].text, question);
        }
        EXPECT_TRUE(dirty());
    }
}

// An item of File > Open Recent is File > Open with its file chosen: the
// save question first, the drawing replaced only by one that was read, a
// file that cannot be read reported.
TEST_F(ApplicationTest, OpenRecentOpensAsOpenDoes)
{
    const std::string drawing = "-156 -156 \n-56 -56 \n1\n";
    struct Case {
        const char* name;
        bool unsaved;
        int answer;      // to the save question, 0 when none is due
        int item;        // chosen, from 0
        bool opened;     // the recent drawing replaced the one shown
        const char* box; // what was said after the question, "" for nothing
    } cases[] = {
        {"saved: opened at once", false, 0, 0, true, ""},
        {"the second drawing", false, 0, 1, true, ""},
        {"unsaved, No", true, IDNO, 0, true, ""},
        {"unsaved, Cancel", true, IDCANCEL, 0, false, ""},
        {"a file gone since the menu showed it", false, 0, 2, false, "Could not open"},
        {"past the list", false, 0, 3, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::reset();
        app = std::make_unique<Application>();
        attachMenu();
        EXPECT_EQ(scripted::recentFirstCommand, ID_FILE_RECENT_FIRST);
        folder.write("one.cs", drawing);
        folder.write("two.cs", drawing);
        scripted::recentShown = {folder.file("one.cs"), folder.file("two.cs"), folder.file("gone.cs")};
        press(SDL_BUTTON_LEFT, 300, 300);
        press(SDL_BUTTON_LEFT, 350, 350);
        ASSERT_EQ(squares().size(), 1u);
        setDirty(c.unsaved);
        if (c.answer)
            scripted::answers.push_back(c.answer);
        if (*c.box)
            scripted::answers.push_back(IDOK);
        command(ID_FILE_RECENT_FIRST + c.item);
        size_t questions = c.answer ? 1 : 0;
        ASSERT_GE(scripted::asked.size(), questions);
        if (c.answer) {
            EXPECT_EQ(scripted::asked[0].text, question);
        }
        std::string said = scripted::asked.size() > questions ? scripted::asked[questions].text : "";
        EXPECT_EQ(said.substr(0, std::string(c.box).size()), c.box) << said;
        EXPECT_EQ(said.empty(), std::string(c.box).empty()) << said;
        EXPECT_TRUE(scripted::dialogs.empty()) << "a dialog came up";
        // The square drawn here is in color 0, the recent drawing's in color 1.
        ASSERT_EQ(squares().size(), 1u);
        EXPECT_EQ(squares()[0].color == 1, c.opened);
        EXPECT_EQ(scripted::recent.size(), c.opened ? 1u : 0u);
    }
}

TEST_F(ApplicationTest, LeftAltOpensTheMenuFromTheKeyboard)
{
    key(SDLK_LALT, KMOD_LALT);
    EXPECT_EQ(scripted::keyboardModeEntries, 1);
    key(SDLK_RALT, KMOD_RALT);
    EXPECT_EQ(scripted::keyboardModeEntries, 1);
}

// Keys: l r u d an arrow, L R U D the same with Shift, c Ctrl+Right, space
// Space, m the Menu key, f Shift+F10, F F10 alone, E Esc, B Backspace. The
// pointer starts at client (100, 100), world (-156, -136).
TEST_F(ApplicationTest, TheKeyboardStandsInForThePointerAndItsButtons)
{
    struct Case {
        const char* keys;
        float x, y;
        bool currently;
        size_t squares;
        int activeColor;
    } cases[] = {
        {"", -156, -136, false, 0, 0},
        {"r", -155, -136, false, 0, 0},
        {"llu", -158, -137, false, 0, 0},
        {"RD", -140, -120, false, 0, 0},
        {"LUd", -172, -151, false, 0, 0},
        {"c", -156, -136, false, 0, 0},          // Ctrl with an arrow is no step
        {" ", -156, -136, true, 0, 0},
        {" RD ", -140, -120, false, 1, 0},
        {" RDE", -140, -120, false, 0, 0},       // Esc abandons it
        {" RDB", -140, -120, true, 0, 0},        // Backspace leaves it in progress
        {" RD B", -140, -120, false, 0, 0},
        {"m", -156, -136, false, 0, 1},
        {"fff", -156, -136, false, 0, 0},        // three colors wrap
        {"F", -156, -136, false, 0, 0},
        {" Rm ", -140, -136, false, 1, 1},       // the square in progress takes the new color
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("keys \"") + c.keys + "\"");
        TearDown();
        SetUp();
        move(100, 100);
        for (const char* k = c.keys; *k; k++) {
            switch (*k) {
            case 'l': key(SDLK_LEFT); break;
            case 'r': key(SDLK_RIGHT); break;
            case 'u': key(SDLK_UP); break;
            case 'd': key(SDLK_DOWN); break;
            case 'L': key(SDLK_LEFT, KMOD_LSHIFT); break;
            case 'R': key(SDLK_RIGHT, KMOD_RSHIFT); break;
            case 'U': key(SDLK_UP, KMOD_LSHIFT | KMOD_NUM); break;
            case 'D': key(SDLK_DOWN, KMOD_LSHIFT); break;
            case 'c': key(SDLK_RIGHT, KMOD_LCTRL); break;
            case ' ': key(SDLK_SPACE); break;
            case 'm': key(SDLK_MENU); break;
            case 'f': key(SDLK_F10, KMOD_LSHIFT); break;
            case 'F': key(SDLK_F10); break;
            case 'E': key(SDLK_ESCAPE); break;
            case 'B': key(SDLK_BACKSPACE); break;
            }
        }
        EXPECT_EQ(mousePos()[0], c.x);
        EXPECT_EQ(mousePos()[1], c.y);
        EXPECT_EQ(currently(), c.currently);
        EXPECT_EQ(scripted::confined, c.currently);
        EXPECT_EQ(squares().size(), c.squares);
        EXPECT_EQ(activeColor(), c.activeColor);
        if (!squares().empty()) {
            EXPECT_EQ(squares().back().color, c.activeColor);
        }
        // The pointer stands where the point is.
        EXPECT_EQ(scripted::pointerX, static_cast<int>(c.x) + 256);
        EXPECT_EQ(scripted::pointerY, static_cast<int>(c.y) + 236);
    }
}

TEST_F(ApplicationTest, ASquareDrawnFromTheKeyboardIsTheOneTwoClicksThereDraw)
{
    move(100, 100);
    key(SDLK_SPACE);
    for (int i = 0; i < 3; i++)
        key(SDLK_RIGHT, KMOD_LSHIFT);
    key(SDLK_DOWN);
    key(SDLK_DOWN);
    key(SDLK_SPACE);
    ASSERT_EQ(squares().size(), 1u);
    const ColoredSquare keys = squares().back();
    TearDown();
    SetUp();
    drawSquare(100, 100, 148, 102);
    ASSERT_EQ(squares().size(), 1u);
    const ColoredSquare clicks = squares().back();
    for (int i = 0; i < 4; i++) {
        EXPECT_EQ(keys.square.topLeft[i], clicks.square.topLeft[i]) << i;
        EXPECT_EQ(keys.square.bottomRight[i], clicks.square.bottomRight[i]) << i;
    }
    EXPECT_EQ(keys.color, clicks.color);
    EXPECT_EQ(keys.square.right(), -108);
    EXPECT_EQ(keys.square.bottom(), -134);
}

// The point stays on the canvas below the bar, the pointer with it.
TEST_F(ApplicationTest, TheKeyboardKeepsThePointOnTheCanvas)
{
    struct Case {
        int x, y; // client pixels to start from
        SDLKey sym;
        float worldX, worldY;
    } cases[] = {
        {5, 5, SDLK_LEFT, -256, -231},  {5, 5, SDLK_UP, -251, -236},
        {505, 490, SDLK_RIGHT, 255, 254}, {505, 485, SDLK_DOWN, 249, 255},
    };
    for (const Case& c : cases) {
        for (bool drawing : {false, true}) {
            SCOPED_TRACE(testing::Message() << c.x << ", " << c.y << " key " << c.sym << (drawing ? " drawing" : ""));
            TearDown();
            SetUp();
            move(c.x, c.y);
            if (drawing)
                key(SDLK_SPACE);
            for (int i = 0; i < 3; i++)
                key(c.sym, KMOD_LSHIFT);
            EXPECT_EQ(mousePos()[0], c.worldX);
            EXPECT_EQ(mousePos()[1], c.worldY);
            EXPECT_EQ(scripted::pointerX, static_cast<int>(c.worldX) + 256);
            EXPECT_EQ(scripted::pointerY, static_cast<int>(c.worldY) + 236);
            EXPECT_EQ(currently(), drawing);
            EXPECT_EQ(scripted::pointerMoves, 1) << "a step against the edge sends the pointer nowhere";
        }
    }
}

// The pointer reports its arrivals after the keys that sent it: those
// motions never pull the point back; a motion of the mouse elsewhere moves it.
TEST_F(ApplicationTest, ThePointersEchoesDoNotUndoTheKeysSteps)
{
    move(100, 100);
    key(SDLK_SPACE);
    key(SDLK_RIGHT);
    key(SDLK_RIGHT);
    key(SDLK_DOWN);
    EXPECT_EQ(scripted::pointerMoves, 3);
    move(101, 100); // the first step's arrival
    EXPECT_EQ(mousePos()[0], -154);
    EXPECT_EQ(mousePos()[1], -135);
    key(SDLK_SPACE);
    move(102, 100);
    move(102, 101);
    ASSERT_EQ(squares().size(), 1u);
    EXPECT_EQ(squares().back().square.right(), -154);
    EXPECT_EQ(squares().back().square.bottom(), -135);
    EXPECT_EQ(mousePos()[0], -154);
    move(300, 300); // the mouse
    EXPECT_EQ(mousePos()[0], 44);
    EXPECT_EQ(mousePos()[1], 64);
}

TEST_F(ApplicationTest, HelpAboutShowsItsBoxAndChangesNothing)
{
    drawSquare(10, 10, 20, 20);
    scripted::answers.push_back(IDOK);
    command(ID_HELP_ABOUT | 0x10000); // the high word is ignored
    ASSERT_EQ(scripted::asked.size(), 1u);
    EXPECT_EQ(scripted::asked[0].text, "Brenmo V2");
    EXPECT_EQ(scripted::asked[0].caption, "About");
    EXPECT_EQ(scripted::asked[0].style, static_cast<unsigned>(MB_OK));
    EXPECT_EQ(squares().size(), 1u);
    EXPECT_TRUE(dirty());
    command(999);
    EXPECT_EQ(scripted::asked.size(), 1u);
}

// ---------------------------------------------------------------- document commands

enum class Command { New, Open, Save, Exit };
enum class Dialog { None, Chosen, Cancelled, Fails };

struct CommandCase {
    const char* name;
    Command command;
    bool dirty;
    int answer;   // to the save question; 0: not asked
    Dialog save;  // the Save dialog
    Dialog open;  // the Open dialog
    bool exits;
    bool cleared; // the drawing is gone (or replaced by the opened one)
    bool dirtyAfter;
};

const CommandCase commandCases[] = {
    {"New, saved", Command::New, false, 0, Dialog::None, Dialog::None, false, true, false},
    {"New, Cancel", Command::New, true, IDCANCEL, Dialog::None, Dialog::None, false, false, true},
    {"New, No", Command::New, true, IDNO, Dialog::None, Dialog::None, false, true, false},
    {"New, Yes, saved", Command::New, true, IDYES, Dialog::Chosen, Dialog::None, false, true, false},
    {"New, Yes, Save cancelled", Command::New, true, IDYES, Dialog::Cancelled, Dialog::None, false, false, true},
    {"New, Yes, save fails", Command::New, true, IDYES, Dialog::Fails, Dialog::None, false, false, true},
    {"Open, saved", Command::Open, false, 0, Dialog::None, Dialog::Chosen, false, true, false},
    {"Open, saved, Open cancelled", Command::Open, false, 0, Dialog::None, Dialog::Cancelled, false, false, false},
    {"Open, No, Open cancelled", Command::Open, true, IDNO, Dialog::None, Dialog::Cancelled, false, false, true},
    {"Open, Cancel", Command::Open, true, IDCANCEL, Dialog::None, Dialog::None, false, false, true},
    {"Open, No", Command::Open, true, IDNO, Dialog::None, Dialog::Chosen, false, true, false},
    {"Open, Yes, saved", Command::Open, true, IDYES, Dialog::Chosen, Dialog::Chosen, false, true, false},
    {"Open, Yes, Save cancelled", Command::Open, true, IDYES, Dialog::Cancelled, Dialog::None, false, false, true},
    {"Open, Yes, save fails", Command::Open, true, IDYES, Dialog::Fails, Dialog::None, false, false, true},
    {"Save", Command::Save, true, 0, Dialog::Chosen, Dialog::None, false, false, false},
    {"Save, saved", Command::Save, false, 0, Dialog::Chosen, Dialog::None, false, false, false},
    {"Save cancelled", Command::Save, true, 0, Dialog::Cancelled, Dialog::None, false, false, true},
    {"Save fails", Command::Save, true, 0, Dialog::Fails, Dialog::None, false, false, true},
    {"Exit, saved", Command::Exit, false, 0, Dialog::None, Dialog::None, true, false, false},
    {"Exit, Cancel", Command::Exit, true, IDCANCEL, Dialog::None, Dialog::None, false, false, true},
    {"Exit, No", Command::Exit, true, IDNO, Dialog::None, Dialog::None, true, false, false},
    {"Exit, Yes, saved", Command::Exit, true, IDYES, Dialog::Chosen, Dialog::None, true, false, false},
    {"Exit, Yes, Save cancelled", Command::Exit, true, IDYES, Dialog::Cancelled, Dialog::None, false, false, true},
    {"Exit, Yes, save fails", Command::Exit, true, IDYES, Dialog::Fails, Dialog::None, false, false, true},
};

void PrintTo(const CommandCase& c, std::ostream* out)
{
    *out << c.name;
}

// The two squares each case starts with, as saved.
const char savedText[] = "-246 -226 \n-236 -216 \n0\n-226 -206 \n-216 -196 \n0\n";

class CommandTable : public ApplicationTest, public testing::WithParamInterface<CommandCase> {};

TEST_P(CommandTable, FollowsTheStateTable)
{
    const CommandCase& c = GetParam();
    const char opened[] = "1 2 \n3 4 \n1\n5 6 \n7 8 \n2\n";
    folder.write("opened.cs", opened);
    drawSquare(10, 10, 20, 20);
    drawSquare(30, 30, 40, 40);
    setDirty(c.dirty);

    if (c.answer)
        scripted::answers.push_back(c.answer);
    std::string savedTo = folder.file("saved.cs");
    if (c.save == Dialog::Chosen)
        scripted::fileNames.push_back(savedTo);
    else if (c.save == Dialog::Fails)
        scripted::fileNames.push_back(folder.file("missing/saved.cs"));
    else if (c.save == Dialog::Cancelled)
        scripted::fileNames.push_back(std::nullopt);
    if (c.save == Dialog::Fails)
        scripted::answers.push_back(IDOK); // the "Error!" box
    if (c.open == Dialog::Chosen)
        scripted::fileNames.push_back(folder.file("opened.cs"));
    else if (c.open == Dialog::Cancelled)
        scripted::fileNames.push_back(std::nullopt);

    auto run = [&] {
        switch (c.command) {
        case Command::New: fileNew(); break;
        case Command::Open: fileOpen(); break;
        case Command::Save: fileSave(); break;
        case Command::Exit: fileExit(); break;
        }
    };
    if (c.exits) {
        // The child says what it asked before it exits.
        std::string asked = c.answer ? "asked: BrenmoV2: Do you want to save changes?\n" : "";
        if (c.save == Dialog::Chosen)
            asked += "dialog: save\n";
        EXPECT_EXIT({ scripted::echo = true; run(); std::_Exit(3); }, testing::ExitedWithCode(0),
                    testing::Eq(asked));
        scripted::answers.clear();
        scripted::fileNames.clear();
        if (c.save == Dialog::Chosen) {
            EXPECT_EQ(folder.read("saved.cs"), savedText); // the child saved before it exited
        }
        return;
    }
    run();

    if (c.answer) {
        ASSERT_GE(scripted::asked.size(), 1u);
        EXPECT_EQ(scripted::asked[0].text, question);
        EXPECT_EQ(scripted::asked[0].caption, "BrenmoV2");
        EXPECT_EQ(scripted::asked[0].style, static_cast<unsigned>(MB_YESNOCANCEL | MB_ICONEXCLAMATION));
    } else if (c.save != Dialog::Fails) {
        EXPECT_TRUE(scripted::asked.empty());
    }
    if (c.save == Dialog::Fails) {
        EXPECT_EQ(scripted::asked.back().text, "Error!");
        EXPECT_EQ(scripted::asked.back().caption, "Title");
        EXPECT_NE(scripted::asked.back().detail.find("saved.cs\" could not be saved: No such file or directory"),
                  std::string::npos)
            << scripted::asked.back().detail;
    }
    if (c.save == Dialog::Chosen)
        EXPECT_EQ(folder.read("saved.cs"), savedText);
    else
        EXPECT_FALSE(std::filesystem::exists(savedTo));

    size_t expected = 2;
    if (c.cleared)
        expected = c.open == Dialog::Chosen ? 2 : 0;
    ASSERT_EQ(squares().size(), expected);
    if (c.cleared && c.open == Dialog::Chosen) {
        EXPECT_EQ(squares().front().color, 1);
    } else if (!c.cleared) {
        EXPECT_EQ(squares().front().square.left(), -246);
    }
    EXPECT_EQ(dirty(), c.dirtyAfter);
    EXPECT_EQ(journals(), c.dirtyAfter ? 1u : 0u) << "the journal does not follow the unsaved changes";
}

INSTANTIATE_TEST_SUITE_P(Commands, CommandTable, testing::ValuesIn(commandCases),
                         [](const testing::TestParamInfo<CommandCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; p++)
                                 if (std::isalnum(static_cast<unsigned char>(*p)))
                                     name += *p;
                             return name;
                         });

TEST_F(ApplicationTest, ExitAfterSaveOrOpenAsksNothingUntilTheNextSquare)
{
    drawSquare(10, 10, 20, 20);
    scripted::fileNames.push_back(folder.file("a.cs"));
    fileSave();
    EXPECT_EXIT({ fileExit(); std::_Exit(3); }, testing::ExitedWithCode(0), "");

    scripted::fileNames.push_back(folder.file("a.cs"));
    fileOpen();
    EXPECT_EQ(squares().size(), 1u);
    EXPECT_FALSE(dirty());
    EXPECT_EXIT({ fileExit(); std::_Exit(3); }, testing::ExitedWithCode(0), "");

    press(SDL_BUTTON_LEFT, 5, 5);
    scripted::answers.push_back(IDCANCEL);
    fileExit();
    EXPECT_EQ(scripted::asked.size(), 1u);
    EXPECT_TRUE(currently());
    EXPECT_TRUE(scripted::confined);
}

TEST_F(ApplicationTest, SavingAnEmptyDrawingWritesAnEmptyFile)
{
    setDirty(true);
    scripted::fileNames.push_back(folder.file("empty.cs"));
    fileSave();
    EXPECT_TRUE(std::filesystem::exists(folder.file("empty.cs")));
    EXPECT_EQ(folder.read("empty.cs"), "");
    EXPECT_FALSE(dirty());
}

TEST_F(ApplicationTest, DamagedOrMissingFilesAreReported)
{
    folder.write("damaged.cs", "1 2 \n3 4 \n0\n5 6 \nseven 8 \n1\n");
    scripted::fileNames.push_back(folder.file("damaged.cs"));
    scripted::answers.push_back(IDOK);
    fileOpen();
    EXPECT_EQ(squares().size(), 1u);
    EXPECT_FALSE(dirty());
    ASSERT_EQ(scripted::asked.size(), 1u);
    EXPECT_EQ(scripted::asked[0].caption, "BrenmoV2");
    EXPECT_EQ(scripted::asked[0].style, static_cast<unsigned>(MB_OK | MB_ICONWARNING));
    EXPECT_NE(scripted::asked[0].text.find("damaged.cs\" is damaged at line 5: \"seven\" is not a coordinate"),
              std::string::npos) << scripted::asked[0].text;

    scripted::fileNames.push_back(folder.file("missing.cs"));
    scripted::answers.push_back(IDOK);
    fileOpen();
    EXPECT_EQ(squares().size(), 1u) << "a file that cannot be read took the drawing's place";
    ASSERT_EQ(scripted::asked.size(), 2u);
    EXPECT_NE(scripted::asked[1].text.find("missing.cs\":\nNo such file or directory"), std::string::npos)
        << scripted::asked[1].text;
}

TEST_F(ApplicationTest, ThePointerShowsTheProgramBusyWhileAFileIsRead)
{
    // Longer than a piece, so that its progress is told along the way.
    std::string text;
    for (int i = 0; i < 200000; i++)
        text += "1 2 \n3 4 \n0\n";
    folder.write("big.cs", text);
    for (const char* name : {"big.cs", "missing.cs"}) {
        SCOPED_TRACE(name);
        scripted::busySpells = 0;
        scripted::fileNames.push_back(folder.file(name));
        if (std::string(name) == "missing.cs")
            scripted::answers.push_back(IDOK);
        fileOpen();
        EXPECT_EQ(scripted::busySpells, 1);
        EXPECT_FALSE(scripted::busy) << "still busy once the file was read";
    }
    EXPECT_EQ(squares().size(), 200000u);
}

TEST_F(ApplicationTest, LongNamesWithSpacesAndUnicodeAreNeverCut)
{
    std::string dir = folder.path;
    for (int i = 0; i < 6; i++) {
        dir += "/a folder with a long name, spaces and ünïcødé " + std::to_string(i);
        std::filesystem::create_directory(dir);
    }
    std::string path = dir + "/drawing ✓.cs";
    ASSERT_GT(path.size(), 300u);
    drawSquare(10, 10, 20, 20);
    scripted::fileNames.push_back(path);
    fileSave();
    EXPECT_FALSE(dirty());
    EXPECT_EQ(squares().size(), 1u);
    scripted::fileNames.push_back(path);
    fileOpen();
    ASSERT_EQ(squares().size(), 1u);
    EXPECT_EQ(squares().front().square.right(), -236);
}

TEST_F(ApplicationTest, LoadedIndexesAreKeptWhateverThePalette)
{
    folder.write("wide.cs", "1 2 \n3 4 \n7\n1 2 \n3 4 \n-2\n");
    scripted::fileNames.push_back(folder.file("wide.cs"));
    fileOpen();
    ASSERT_EQ(squares().size(), 2u);
    EXPECT_EQ(squares().front().color, 7);
    EXPECT_EQ(squares().back().color, -2);
    scripted::fileNames.push_back(folder.file("back.cs"));
    fileSave();
    EXPECT_EQ(folder.read("back.cs"), "1 2 \n3 4 \n7\n1 2 \n3 4 \n-2\n");
}

// ---------------------------------------------------------------- recovery journal

TEST_F(ApplicationTest, TheJournalIsKeptExactlyWhileThereAreUnsavedChanges)
{
    EXPECT_EQ(journals(), 0u);
    drawSquare(10, 10, 50, 50);
    EXPECT_EQ(journals(), 1u);
    scripted::fileNames.push_back(folder.file("saved.cs"));
    fileSave();
    EXPECT_EQ(journals(), 0u) << "saved, yet a journal is kept";
    key(SDLK_BACKSPACE);
    EXPECT_EQ(journals(), 1u);
    scripted::answers.push_back(IDNO);
    fileNew();
    EXPECT_EQ(journals(), 0u);
}

// A save whose file was replaced but whose folder could not be synced may
// not survive a crash: it is said so, and the drawing stays unsaved, its
// journal kept; the file is still the program's own for the next save.
TEST_F(ApplicationTest, ASaveThatMayNotSurviveACrashLeavesTheDrawingUnsaved)
{
    std::string file = folder.write("f.cs", "-2 -2 \n2 2 \n1\n");
    scripted::fileNames.push_back(file);
    fileOpen();
    drawSquare(10, 10, 50, 50);
    scripted::fileNames.push_back(file);
    scripted::answers.push_back(IDOK); // the "Error!" box
    saveStep = [](const char* step) { return std::string(step) == "sync folder" ? EIO : 0; };
    fileSave();
    saveStep = [](const char*) { return 0; };
    EXPECT_TRUE(dirty()) << "a save that may not last was taken for one that does";
    EXPECT_EQ(journals(), 1u);
    ASSERT_EQ(scripted::asked.size(), 1u);
    EXPECT_NE(scripted::asked[0].detail.find("f.cs\" could not be saved: the file was replaced, but the change could "
                                             "not be written to the disk (Input/output error), so it may not "
                                             "survive a crash"),
              std::string::npos)
        << scripted::asked[0].detail;
    scripted::fileNames.push_back(file);
    fileSave();
    EXPECT_EQ(scripted::asked.size(), 1u) << "its own save was taken for another program's change";
    EXPECT_FALSE(dirty());
    EXPECT_EQ(journals(), 0u);
    EXPECT_EQ(squares().size(), 2u);
}

// What the journal syncs, counted as it goes to do it.
int journalSyncs = 0;

TEST_F(ApplicationTest, TheJournalSyncsWhileADialogWaitsForItsAnswer)
{
    journalStep = [](const char* step) {
        journalSyncs += std::string(step) == "syncing";
        return 0;
    };
    // A square, then Ctrl+S: the Save dialog stays open while its change is
    // due on disk.
    drawSquare(10, 10, 50, 50);
    int before = journalSyncs;
    scripted::holdOpenUntil = [before] { return journalSyncs > before; };
    scripted::fileNames.push_back(std::nullopt);
    key(SDLK_s, KMOD_LCTRL);
    journalStep = [](const char*) { return 0; };
    EXPECT_EQ(scripted::dialogs, std::vector<std::string>{"save"});
    EXPECT_GT(journalSyncs, before) << "no sync while the dialog was open";
    EXPECT_TRUE(scripted::asked.empty());
    EXPECT_TRUE(dirty());
}

TEST_F(ApplicationTest, TheJournalSyncsWhileALongReadRuns)
{
    // Two squares: the first record is synced at once, the second waits
    // for the second to pass.
    drawSquare(10, 10, 50, 50);
    drawSquare(20, 20, 60, 60);
    ASSERT_GT(msUntilSync(), 0) << "nothing waits to be synced";
    std::string text;
    while (text.size() < (3u << 20)) // three pieces, read on this thread
        text += "-100 -50 \n20 30 \n1\n";
    folder.write("long.cs", text);
    journalSyncs = 0;
    journalStep = [](const char* step) {
        journalSyncs += std::string(step) == "syncing";
        return 0;
    };
    // After the first piece, the read goes on only once the sync is due.
    static std::function<int()> due;
    due = [this] { return msUntilSync(); };
    readStep = [](std::size_t piece) {
        while (piece == 1 && due() > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    };
    scripted::answers = {IDNO};
    scripted::fileNames.push_back(folder.file("long.cs"));
    fileOpen();
    readStep = [](std::size_t) {};
    journalStep = [](const char*) { return 0; };
    EXPECT_GT(journalSyncs, 0) << "the journal waited for the read to end";
    EXPECT_EQ(squares().size(), text.size() / 19);
}

TEST_F(ApplicationTest, OpenAnsweredNoThenCancelledOrUnreadableOrStoppedKeepsTheDrawingAndItsJournal)
{
    mkfifo(folder.file("pipe.cs").c_str(), 0644);
    std::string big; // three pieces of a megabyte
    while (big.size() < (3u << 20))
        big += "1 2 \n3 4 \n0\n";
    folder.write("big.cs", big);
    struct Case {
        const char* name;
        std::optional<std::string> chosen; // nullopt: the Open dialog is cancelled
        bool reported;
        int escAfter; // Esc pressed once the read told its progress this often; -1: never
    } cases[] = {
        {"cancelled", std::nullopt, false, -1},
        {"a missing file", folder.file("missing.cs"), true, -1},
        {"a FIFO", folder.file("pipe.cs"), true, -1},
        {"Esc during the read: nothing said", folder.file("big.cs"), false, 1},
    };
    drawSquare(10, 10, 50, 50);
    drawSquare(60, 60, 90, 90);
    key(SDLK_BACKSPACE);
    auto journalText = [&] {
        std::string dir = folder.file("state/brenmo");
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(dir)) {
            std::ifstream in(entry.path(), std::ios::binary);
            text += std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return text;
    };
    const std::string journalBefore = journalText();
    ASSERT_EQ(journals(), 1u);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::answers.push_back(IDNO);
        scripted::fileNames.push_back(c.chosen);
        if (c.reported)
            scripted::answers.push_back(IDOK);
        scripted::escAfterProgress = c.escAfter;
        scripted::asked.clear();
        fileOpen();
        scripted::escAfterProgress = -1;
        EXPECT_FALSE(scripted::busy);
        ASSERT_EQ(squares().size(), 1u);
        EXPECT_EQ(squares().front().square.left(), -246);
        EXPECT_TRUE(dirty());
        EXPECT_EQ(journals(), 1u);
        EXPECT_EQ(journalText(), journalBefore);
        EXPECT_EQ(scripted::asked.size(), c.reported ? 2u : 1u) << "the save question, and the message if any";
    }
    // Dropped, the same: the drop is not done, and nothing is said.
    scripted::answers.push_back(IDNO);
    scripted::escAfterProgress = 1;
    scripted::asked.clear();
    drop(folder.file("big.cs"));
    scripted::escAfterProgress = -1;
    EXPECT_EQ(scripted::dropsFinished, std::vector<bool>{false});
    EXPECT_EQ(scripted::asked.size(), 1u);
    ASSERT_EQ(squares().size(), 1u);
    EXPECT_TRUE(dirty());
    EXPECT_EQ(journalText(), journalBefore);
    // The stopped read was stopped: the file opens whole when Esc is not pressed.
    scripted::answers.push_back(IDNO);
    scripted::fileNames.push_back(folder.file("big.cs"));
    fileOpen();
    EXPECT_EQ(squares().size(), big.size() / 12);
}

// A drop opens the file as File > Open does, after the save question, and
// is done only when the file was read.
TEST_F(ApplicationTest, ADroppedFileOpensAfterTheSaveQuestionAndTheDropIsDoneOnlyThen)
{
    folder.write("dropped.cs", "1 2 \n3 4 \n2\n5 6 \n7 8 \n1\n");
    folder.write("damaged.cs", "1 2 \n3 4 \n2\nfive\n");
    struct Case {
        const char* name;
        bool dirty;
        int answer;                        // to the save question; 0: not asked
        std::optional<std::string> saveAs; // the Save dialog after Yes: a name, or cancelled
        std::string dropped;
        int count;
        bool opened;           // the drawing is the dropped file's, and the drop done
        const char* message;   // said after the drop, "" when nothing
    } cases[] = {
        {"nothing unsaved", false, 0, std::nullopt, "dropped.cs", 1, true, ""},
        {"unsaved, Cancel", true, IDCANCEL, std::nullopt, "dropped.cs", 1, false, ""},
        {"unsaved, No", true, IDNO, std::nullopt, "dropped.cs", 1, true, ""},
        {"unsaved, Yes, the save cancelled", true, IDYES, std::nullopt, "dropped.cs", 1, false, ""},
        {"unsaved, Yes, saved", true, IDYES, folder.file("kept.cs"), "dropped.cs", 1, true, ""},
        {"gone since it was dragged", false, 0, std::nullopt, "gone.cs", 1, false, "Could not open"},
        {"damaged", false, 0, std::nullopt, "damaged.cs", 1, false, "is damaged at line 4"},
        {"the first of three", false, 0, std::nullopt, "dropped.cs", 3, true, "3 files were dropped"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::reset();
        setDirty(false);
        fileNew();
        drawSquare(10, 10, 20, 20);
        setDirty(c.dirty);
        if (c.answer)
            scripted::answers.push_back(c.answer);
        if (c.answer == IDYES)
            scripted::fileNames.push_back(c.saveAs);
        if (*c.message)
            scripted::answers.push_back(IDOK);
        drop(folder.file(c.dropped), c.count);
        EXPECT_EQ(scripted::dropsFinished, std::vector<bool>{c.opened});
        size_t questions = c.answer ? 1 : 0;
        ASSERT_EQ(scripted::asked.size(), questions + (*c.message ? 1 : 0));
        if (c.answer) {
            EXPECT_EQ(scripted::asked[0].text, question);
        }
        if (*c.message) {
            EXPECT_NE(scripted::asked.back().text.find(c.message), std::string::npos) << scripted::asked.back().text;
        }
        if (c.opened) {
            ASSERT_EQ(squares().size(), 2u);
            EXPECT_EQ(squares()[1].color, 1);
            EXPECT_FALSE(dirty());
        } else if (c.dropped != "damaged.cs") {
            ASSERT_EQ(squares().size(), 1u) << "the drawing was not kept";
            EXPECT_EQ(squares()[0].square.left(), -246);
            EXPECT_EQ(dirty(), c.dirty);
        }
        if (c.saveAs) {
            EXPECT_EQ(folder.read("kept.cs"), "-246 -226 \n-236 -216 \n0\n");
        }
    }
}

// A file another program changed since this one opened or saved it is not
// replaced without saying so: the Save dialog's question says it when the
// name is confirmed, and a change made after that is asked about before the
// file is written.
TEST_F(ApplicationTest, AFileChangedByAnotherProgramIsNotReplacedWithoutSayingSo)
{
    const std::string file = folder.file("f.cs"), other = folder.file("g.cs");
    const std::string since = "\u201cf.cs\u201d was changed by another program since you ";
    const std::string opened = since + "opened it. Do you want to replace it?";
    const std::string saved = since + "saved it. Do you want to replace it?";
    auto theirs = [&] { std::ofstream(file, std::ios::binary) << "-1 -1 \n1 1 \n2\n"; };
    auto replacedByRename = [&] { // the same bytes in a new file under the old name
        std::ofstream(folder.file("new.cs"), std::ios::binary) << folder.read("f.cs");
        std::filesystem::rename(folder.file("new.cs"), file);
    };
    auto touched = [&] { // only the time changes
        struct timespec times[2] = {{0, UTIME_OMIT}, {1000000000, 0}};
        utimensat(AT_FDCWD, file.c_str(), times, 0);
    };
    enum class From { opened, saved, nothing };
    struct Case {
        const char* name;
        From from;                       // how f.cs came to be this drawing's file
        std::function<void()> meanwhile; // another program, before the Save dialog
        std::string saveAs;
        std::string dialogAsks;  // the dialog's question, "" for the usual one
        std::function<void()> afterQuestion; // another program, once the dialog asked
        int lateAnswer;          // to the question after the dialog; 0: not asked
        bool written;
    } cases[] = {
        {"opened, unchanged", From::opened, nullptr, file, "", nullptr, 0, true},
        {"opened, then changed", From::opened, theirs, file, opened, nullptr, 0, true},
        {"saved, then changed", From::saved, theirs, file, saved, nullptr, 0, true},
        {"replaced by a rename", From::opened, replacedByRename, file, opened, nullptr, 0, true},
        {"only its time changed", From::opened, touched, file, opened, nullptr, 0, true},
        {"changed, saved as another file", From::opened, theirs, other, "", nullptr, 0, true},
        {"changed after New", From::nothing, theirs, file, "", nullptr, 0, true},
        {"changed after the dialog asked, No", From::opened, nullptr, file, "", theirs, IDNO, false},
        {"changed after the dialog asked, Yes", From::opened, nullptr, file, "", theirs, IDYES, true},
        {"changed again after the dialog said so", From::saved, theirs, file, saved, touched, IDNO, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::reset();
        std::ofstream(file, std::ios::binary) << "-2 -2 \n2 2 \n1\n";
        std::ofstream(other, std::ios::binary) << "";
        setDirty(false);
        fileNew();
        if (c.from == From::opened) {
            scripted::fileNames.push_back(file);
            fileOpen();
        } else if (c.from == From::saved) {
            scripted::fileNames.push_back(file);
            fileSave();
        }
        ASSERT_TRUE(scripted::answers.empty());
        drawSquare(10, 10, 20, 20);
        if (c.meanwhile)
            c.meanwhile();
        scripted::replaceQuestions.clear();
        scripted::asked.clear();
        scripted::afterReplaceQuestion = [&](const std::string&) {
            if (c.afterQuestion)
                c.afterQuestion();
        };
        scripted::fileNames.push_back(c.saveAs);
        if (c.lateAnswer)
            scripted::answers.push_back(c.lateAnswer);
        fileSave();
        EXPECT_EQ(scripted::replaceQuestions, std::vector<std::string>{c.dialogAsks});
        if (c.lateAnswer) {
            ASSERT_EQ(scripted::asked.size(), 1u);
            EXPECT_EQ(scripted::asked[0].text, c.from == From::saved ? saved : opened);
            EXPECT_EQ(scripted::asked[0].caption, "Confirm Save As");
        } else {
            EXPECT_TRUE(scripted::asked.empty()) << scripted::asked[0].text;
        }
        const std::string after = folder.read(c.saveAs.substr(c.saveAs.rfind('/') + 1));
        EXPECT_EQ(dirty(), !c.written);
        if (c.written) {
            EXPECT_NE(after.find("-246 -226 \n-236 -216 \n0\n"), std::string::npos) << after;
        } else {
            EXPECT_NE(after.find("-1 -1 \n1 1 \n2\n"), std::string::npos) << "the other program's file is gone";
            EXPECT_EQ(after.find("-246 -226"), std::string::npos);
        }
    }
}

TEST_F(ApplicationTest, ALeftDrawingIsOfferedAndTheAnswerDecidesItsFate)
{
    struct Case {
        const char* name;
        int answer;
        size_t squares;    // the drawing afterwards
        size_t leftBehind; // journals of other programs left afterwards
    } cases[] = {
        {"Yes", IDYES, 1, 0},
        {"No", IDNO, 0, 0},
        {"closed", IDCANCEL, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pid_t pid = fork(); // a program that is killed with one square unsaved
        if (pid == 0) {
            RecoveryJournal left(folder.file("state/brenmo"));
            ColoredSquare s;
            left.start({s});
            std::exit(0);
        }
        waitpid(pid, nullptr, 0);
        scripted::answers.push_back(c.answer);
        startWith();
        ASSERT_EQ(scripted::asked.size(), 1u);
        EXPECT_EQ(scripted::asked[0].text, "Recover the drawing that was not saved when BrenmoV2 last ended?");
        EXPECT_EQ(scripted::asked[0].style, unsigned(MB_YESNO | MB_ICONQUESTION));
        EXPECT_EQ(squares().size(), c.squares);
        EXPECT_EQ(dirty(), c.squares > 0) << "a recovered drawing is unsaved";
        // With Yes the drawing is in this program's own journal.
        EXPECT_EQ(journals(), c.leftBehind + (c.squares > 0 ? 1 : 0));
        if (dirty())
            scripted::answers.push_back(IDNO);
        fileNew();
        std::filesystem::remove_all(folder.file("state/brenmo"));
        scripted::asked.clear();
    }
}

// A program that is killed with one square unsaved.
void leaveJournal(const std::string& folder)
{
    pid_t pid = fork();
    if (pid == 0) {
        RecoveryJournal left(folder);
        left.start({square(1, 2, 3, 4, 0)});
        std::exit(0);
    }
    waitpid(pid, nullptr, 0);
}

TEST_F(ApplicationTest, ARecoveredJournalStaysUntilTheDrawingIsKeptElsewhere)
{
    leaveJournal(folder.file("state/brenmo"));
    // This program's own journal cannot be written (a full disk): the
    // recovered one is all there is until the drawing is saved.
    int status = inChild([&] {
        signal(SIGXFSZ, SIG_IGN);
        rlimit full = {20, RLIM_INFINITY};
        setrlimit(RLIMIT_FSIZE, &full);
        scripted::answers = {IDYES, IDOK};
        startWith();
        if (squares().size() != 1 || journals() != 1)
            return 1;
        // Never kept since this program started: "cannot", not "no longer".
        if (scripted::asked.size() != 2 || scripted::asked[1].text.find("cannot be kept") == std::string::npos ||
            scripted::asked[1].detail.find("File too large") == std::string::npos)
            return 2;
        press(SDL_BUTTON_LEFT, 10, 10); // a change: told once, not at every change
        key(SDLK_ESCAPE);
        if (scripted::asked.size() != 2)
            return 3;
        scripted::fileNames = {folder.file("saved.cs")};
        fileSave();
        if (dirty() || journals() != 0)
            return 4;
        return 0;
    }, false);
    EXPECT_EQ(status, 0);
    scripted::answers.clear();
    scripted::fileNames.clear();
    EXPECT_EQ(folder.read("saved.cs"), "1 2 \n3 4 \n0\n");
    EXPECT_FALSE(OrphanJournal::findNewest(folder.file("state/brenmo")).found()) << "offered again after it was saved";
}

TEST_F(ApplicationTest, AFileNamedAtStartAfterARecoveryIsNotOpenedAndTheWindowSaysSo)
{
    folder.write("asked-for.cs", "5 6 \n7 8 \n1\n");
    leaveJournal(folder.file("state/brenmo"));
    scripted::answers = {IDYES, IDOK};
    EXPECT_TRUE(startWith("asked-for.cs"));
    ASSERT_EQ(scripted::asked.size(), 2u);
    EXPECT_NE(scripted::asked[1].text.find("The recovered drawing is open, not \"asked-for.cs\""), std::string::npos)
        << scripted::asked[1].text;
    ASSERT_EQ(squares().size(), 1u);
    EXPECT_EQ(squares().front().color, 0);

    // Without a recovered drawing the file opens, unsaved changes or not.
    scripted::answers = {IDNO};
    fileNew();
    EXPECT_FALSE(startWith("asked-for.cs"));
    ASSERT_EQ(squares().size(), 1u);
    EXPECT_EQ(squares().front().color, 1);
    EXPECT_FALSE(dirty());
}

// Where no journal can be kept (the state folder is a file, or no folder is
// known), the user hears of it once, as the program starts, and never while
// a square is in progress: the warning would take the square's next click.
TEST_F(ApplicationTest, AnUnusableStateFolderIsToldOnceAtStartAndNeverInTheMiddleOfASquare)
{
    struct Case {
        const char* name;
        const char* stateHome; // nullptr: neither XDG_STATE_HOME nor HOME
    } cases[] = {{"a file where the folder should be", "stateFile"}, {"no folder known", nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::asked.clear();
        folder.write("stateFile", "");
        std::string home = getenv("HOME") ? getenv("HOME") : "";
        if (c.stateHome) {
            setenv("XDG_STATE_HOME", folder.file(c.stateHome).c_str(), 1);
        } else {
            unsetenv("XDG_STATE_HOME");
            unsetenv("HOME");
        }
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        app = std::make_unique<Application>();
        testing::internal::GetCapturedStdout();
        checkJournalFolder();
        press(SDL_BUTTON_LEFT, 10, 10); // a square begun: nothing is shown while it is drawn
        move(50, 50);
        EXPECT_TRUE(scripted::asked.empty()) << scripted::asked[0].text;
        scripted::answers = {IDOK};
        press(SDL_BUTTON_LEFT, 50, 50); // finished: now the warning
        ASSERT_EQ(squares().size(), 1u) << "the warning took the click";
        ASSERT_EQ(scripted::asked.size(), 1u);
        EXPECT_EQ(scripted::asked[0].text, "Unsaved changes cannot be kept for recovery.");
        drawSquare(60, 60, 70, 70); // told once
        EXPECT_EQ(scripted::asked.size(), 1u);
        // And one line on standard error, naming the folder where there is one.
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_EQ(err.rfind("brenmo: ", 0), 0u) << err;
        if (c.stateHome) {
            EXPECT_NE(err.find(folder.file(c.stateHome)), std::string::npos) << err;
        } else {
            EXPECT_EQ(err, "brenmo: neither XDG_STATE_HOME nor HOME is set, so unsaved changes cannot be kept for "
                           "recovery\n");
        }
        setenv("XDG_STATE_HOME", folder.file("state").c_str(), 1);
        if (!home.empty())
            setenv("HOME", home.c_str(), 1);
    }
}

} // namespace

namespace {

// ---------------------------------------------------------------- export

TEST_F(ApplicationTest, ExportWritesTheImageOfTheKindAskedForAndChangesNothing)
{
    struct Case {
        const char* name;
        int filter; // 0 PNG, 1 SVG
        const char* starts;
    } cases[] = {
        {"a.png", 0, "\x89PNG"}, {"b.svg", 1, "<?xml"}, {"c.svg", 0, "<?xml"}, {"d.PNG", 1, "\x89PNG"},
        {"e", 0, "\x89PNG"},     {"f", 1, "<?xml"},     {"g.cs", 1, "<?xml"},
    };
    drawSquare(10, 10, 200, 100);
    press(SDL_BUTTON_RIGHT, 0, 0);
    drawSquare(150, 50, 60, 300);
    press(SDL_BUTTON_LEFT, 5, 5); // a square in progress is no part of it
    move(400, 400);
    SquareList before = squares();
    for (bool wasDirty : {true, false}) {
        setDirty(wasDirty);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            scripted::reset();
            scripted::chosenFilter = c.filter;
            scripted::fileNames.push_back(folder.file(c.name));
            command(ID_FILE_EXPORT);
            EXPECT_EQ(scripted::dialogs, std::vector<std::string>{"export"});
            EXPECT_TRUE(scripted::asked.empty());
            std::string bytes = folder.read(c.name);
            EXPECT_EQ(bytes.rfind(c.starts, 0), 0u);
            EXPECT_EQ(dirty(), wasDirty);
            EXPECT_TRUE(currently());
            EXPECT_EQ(squares().size(), before.size());
            EXPECT_EQ(formatDrawing(squares()), formatDrawing(before));
        }
    }
}

TEST_F(ApplicationTest, ExportedPixelsAreTheCanvasOfTheStoredSquares)
{
    openHandWrittenCanvas();
    ASSERT_EQ(squares().size(), 6u);
    scripted::chosenFilter = 0;
    scripted::fileNames.push_back(folder.file("a.png"));
    command(ID_FILE_EXPORT);
    PngPixels png = decodePng(folder.read("a.png"));
    EXPECT_EQ(png.width, 512);
    EXPECT_EQ(png.height, 512);
    EXPECT_TRUE(png.rgb == tableImage(endToEndExport)) << "the PNG is not the canvas of the stored squares";
}

TEST_F(ApplicationTest, CopyGivesTheCanvasOfTheStoredSquaresAndChangesNothing)
{
    openHandWrittenCanvas();
    ASSERT_EQ(squares().size(), 6u);
    const std::string before = formatDrawing(squares());
    for (bool byKey : {true, false}) {
        setDirty(!byKey);
        SCOPED_TRACE(byKey ? "Ctrl+C" : "Edit > Copy");
        scripted::copied.clear();
        if (byKey)
            key(SDLK_c, KMOD_LCTRL);
        else
            command(ID_EDIT_COPY);
        ASSERT_EQ(scripted::copied.size(), 2u);
        EXPECT_EQ(scripted::copied[0].type, "image/png");
        PngPixels png = decodePng(scripted::copied[0].bytes);
        EXPECT_EQ(png.width, 512);
        EXPECT_TRUE(png.rgb == tableImage(endToEndExport)) << "the PNG is not the canvas of the stored squares";
        EXPECT_EQ(scripted::copied[1].type, "image/svg+xml");
        EXPECT_EQ(scripted::copied[1].bytes.rfind("<?xml", 0), 0u);
        EXPECT_TRUE(scripted::asked.empty());
        EXPECT_TRUE(currently());
        EXPECT_EQ(dirty(), !byKey) << "a copy changed whether the drawing is saved";
        EXPECT_EQ(formatDrawing(squares()), before);
    }

    // Past 100,000 squares the SVG is left out; the PNG is still there.
    std::string many;
    for (int i = 0; i <= 100000; i++)
        many += "0 0 \n1 1 \n0\n";
    folder.write("many.cs", many);
    key(SDLK_ESCAPE);
    setDirty(false);
    scripted::fileNames.push_back(folder.file("many.cs"));
    fileOpen();
    ASSERT_EQ(squares().size(), 100001u);
    scripted::copied.clear();
    key(SDLK_c, KMOD_RCTRL);
    ASSERT_EQ(scripted::copied.size(), 1u);
    EXPECT_EQ(scripted::copied[0].type, "image/png");
    scripted::copied.clear();
    key(SDLK_c, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_TRUE(scripted::copied.empty()) << "Ctrl+Shift+C copied";
}

TEST_F(ApplicationTest, ExportCancelledWritesNothingAndAFailureSaysWhy)
{
    drawSquare(10, 10, 20, 20);
    auto files = [&] {
        std::set<std::string> names;
        for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.path))
            names.insert(entry.path().string());
        return names;
    };
    std::set<std::string> before = files();
    scripted::fileNames.push_back(std::nullopt);
    key(SDLK_e, KMOD_LCTRL | KMOD_LSHIFT);
    EXPECT_EQ(files(), before);
    EXPECT_EQ(scripted::dialogs, std::vector<std::string>{"export"});
    EXPECT_TRUE(scripted::asked.empty());

    scripted::fileNames.push_back(folder.file("missing/picture.png"));
    scripted::answers.push_back(IDOK);
    fileExport();
    ASSERT_EQ(scripted::asked.size(), 1u);
    EXPECT_EQ(scripted::asked[0].text, "Could not export \"" + folder.file("missing/picture.png") +
                                           "\":\nNo such file or directory.");
    EXPECT_EQ(scripted::asked[0].style, static_cast<unsigned>(MB_OK | MB_ICONWARNING));
    EXPECT_FALSE(std::filesystem::exists(folder.file("missing")));
    EXPECT_TRUE(dirty());
    EXPECT_EQ(squares().size(), 1u);
}

} // namespace

namespace {

// A file named at start whose last save was cut short is put back before it
// is read: what opens is the drawing it held, not the half-written text,
// also when the file is read beside GTK's start.
TEST_F(ApplicationTest, AFileNamedAtStartIsPutBackBeforeItIsRead)
{
    const std::string oldText = "1 2 \n3 4 \n0\n5 6 \n7 8 \n1\n";
    std::string target = folder.write("drawing.cs", oldText);
    ASSERT_EQ(link(target.c_str(), folder.file("other.cs").c_str()), 0); // saved in place
    pid_t pid = fork();
    if (pid == 0) { // killed once the new text is over the old, before the file is cut to size
        saveStep = [](const char* step) {
            if (std::string(step) == "truncate")
                raise(SIGKILL);
            return 0;
        };
        _exit(saveWholeFile(target, "9 9 \n9 9 \n2\n", folder.file("state/brenmo")).ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    scripted::answers = {IDOK};
    EXPECT_FALSE(startWith("drawing.cs"));
    ASSERT_EQ(scripted::asked.size(), 1u);
    EXPECT_NE(scripted::asked[0].text.find("was being saved when BrenmoV2 ended"), std::string::npos)
        << scripted::asked[0].text;
    ASSERT_EQ(squares().size(), 2u);
    EXPECT_EQ(squares().back().color, 1);
    EXPECT_FALSE(dirty());
}

// A file named at start that cannot be read, or is damaged, is told of as
// File > Open tells it, after the read beside GTK's start.
TEST_F(ApplicationTest, AFileNamedAtStartThatCannotBeReadIsToldOf)
{
    folder.write("damaged.cs", "1 2 \n3 4 \n0\n5 6 \nseven 8 \n1\n");
    struct Case {
        const char* name;
        const char* told;
        size_t squares;
    } cases[] = {
        {"missing.cs", "Could not open \"missing.cs\":\nNo such file or directory.", 0},
        {"damaged.cs", "\"damaged.cs\" is damaged at line 5", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scripted::asked.clear();
        scripted::answers = {IDOK};
        startWith(c.name);
        ASSERT_EQ(scripted::asked.size(), 1u);
        EXPECT_EQ(scripted::asked[0].text.substr(0, std::string(c.told).size()), c.told) << scripted::asked[0].text;
        EXPECT_EQ(squares().size(), c.squares);
    }
}

// Where no thread can be had, a big drawing named at start is read all the
// same (not ahead, or not in two parts side by side), and its journal is
// written on the calling thread, whole and complete at once.
TEST_F(ApplicationTest, WithoutThreadsABigDrawingNamedAtStartOpensAndItsChangesAreKept)
{
    SquareList drawing; // over 4 MiB of text, over 100,000 squares
    for (int i = 0; i < 300000; i++) {
        float x = static_cast<float>(i % 509 - 254), y = static_cast<float>(i / 509 % 509 - 254);
        drawing.push_back(x, y, x + static_cast<float>(i % 7) + 1, y + static_cast<float>(i % 5) + 1, i % 3);
    }
    ASSERT_TRUE(writeDrawing(folder.file("big.cs"), drawing, folder.file("copies")).ok);
    ASSERT_GE(std::filesystem::file_size(folder.file("big.cs")), std::uintmax_t(4) << 20);
    static const char* failing;
    static int refused;
    // nullptr: every thread starts; "": none does.
    for (const char* place : {static_cast<const char*>(nullptr), "read ahead", "read in two", "journal", ""}) {
        SCOPED_TRACE(place ? (*place ? place : "no thread anywhere") : "threads");
        failing = place;
        refused = 0;
        threadMayStart = [](const char* at) {
            bool fail = failing && (!*failing || std::strcmp(at, failing) == 0);
            refused += fail;
            return !fail;
        };
        testing::internal::CaptureStdout();
        app = std::make_unique<Application>();
        testing::internal::GetCapturedStdout();
        EXPECT_FALSE(startWith("big.cs"));
        EXPECT_EQ(squares().size(), drawing.size());
        EXPECT_TRUE(formatDrawing(squares()) == formatDrawing(drawing));
        drawSquare(100, 100, 200, 200); // the journal starts
        // Complete once it has its name and holds the drawing and the square.
        SquareList journaled;
        std::string journals = folder.file("state/brenmo");
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        auto complete = [&] {
            syncJournal();
            for (const auto& entry : std::filesystem::directory_iterator(journals)) {
                std::string name = entry.path().string();
                if (name.size() < journalSuffix.size() || name.compare(name.size() - journalSuffix.size(), std::string::npos, journalSuffix) != 0)
                    continue;
                journaled.clear();
                std::ifstream in(name, std::ios::binary);
                std::string text(std::istreambuf_iterator<char>(in), {});
                return replayJournal(text, journaled).ok && journaled.size() == drawing.size() + 1;
            }
            return false;
        };
        while (!complete() && std::chrono::steady_clock::now() < deadline)
            usleep(1000);
        EXPECT_EQ(journaled.size(), drawing.size() + 1);
        EXPECT_TRUE(formatDrawing(journaled) == formatDrawing(squares()));
        if (place) {
            EXPECT_GE(refused, 1) << "no thread was asked for there";
        }
        app.reset(); // the journal goes with its program
        threadMayStart = [](const char*) { return true; };
    }
}

} // namespace
