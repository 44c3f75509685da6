/*
 * Plays the window system for the tests without a window or real dialogs: the test fills the
 * variables in scripted, and the windowSystem functions answer from them or record there what the
 * program asked. A message box or file dialog first passes through dialogOpen, which runs the
 * program's registered work and can hold the dialog open until a condition comes true. It then
 * takes the next scripted answer, and a dialog nobody scripted fails the test and counts as
 * cancelled. All of this state is global, so reset has to run between tests that must not see each
 * other's leftovers.
 */
#include "scriptedWindowSystem.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <chrono>
#include <iostream>
#include <thread>

#include "window/windowSystem.h"

namespace scripted {

std::deque<int> answers;
// Taken from the front, one for each file dialog of whatever kind; an entry without a value is a
// dialog the user cancelled.
std::deque<std::optional<std::string>> fileNames;
std::vector<Asked> asked;
std::vector<std::string> dialogs;
int chosenFilter = 0;
bool confined = false;
int keyboardModeEntries = 0;
int pointerX = 0, pointerY = 0;
int pointerMoves = 0;
std::map<int, bool> menuEnabled;
bool echo = false;
// When set, it decides every message box and the answers queue is left untouched.
std::function<int(const Asked& box)> answerer;
std::vector<std::string> replaceQuestions;
std::function<void(const std::string& path)> afterReplaceQuestion;
windowSystem::DroppedFile dropped;
std::vector<bool> dropsFinished;
std::vector<windowSystem::ClipboardOffer> copied;
std::vector<std::string> recent;
std::vector<std::string> recentShown;
int recentFirstCommand = 0;
std::function<bool()> holdOpenUntil;
bool busy = false;
int busySpells = 0;
// How many progress reports pass before a stop is asked for; negative means no stop.
int escAfterProgress = -1;
int progressTold = 0;
std::function<int()> dialogWork;

void reset()
{
    answers.clear();
    fileNames.clear();
    asked.clear();
    dialogs.clear();
    chosenFilter = 0;
    confined = false;
    echo = false;
    answerer = nullptr;
    keyboardModeEntries = 0;
    pointerX = pointerY = 0;
    replaceQuestions.clear();
    afterReplaceQuestion = nullptr;
    dropped = {};
    dropsFinished.clear();
    copied.clear();
    recent.clear();
    recentShown.clear();
    recentFirstCommand = 0;
    holdOpenUntil = nullptr;
    busy = false;
    busySpells = 0;
    escAfterProgress = -1;
    progressTold = 0;
    pointerMoves = 0;
    menuEnabled.clear();
}

namespace {

// A dialog opens: the program's work runs on its timer until the test lets
// the dialog have its answer.
void dialogOpen()
{
    // The work runs once even for a dialog that is not held open. It returns the milliseconds
    // until it wants to run again, or a negative number when it needs no timer.
    int next = dialogWork ? dialogWork() : -1;
    if (!holdOpenUntil)
        return;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!holdOpenUntil()) {
        // Without a timer no further work would run here to change the condition, so a negative
        // wait fails at once instead of lasting the ten seconds.
        if (next < 0 || std::chrono::steady_clock::now() > deadline) {
            ADD_FAILURE() << "a dialog was held open, and what it waited for did not come";
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(next)); // the timer the work asked for
        next = dialogWork ? dialogWork() : -1;
    }
    // Holds one dialog only: left set, it would hold the next one too.
    holdOpenUntil = nullptr;
}

bool nextFile(const char* kind, std::string& path)
{
    dialogOpen();
    dialogs.push_back(kind);
    if (echo)
        std::cerr << "dialog: " << kind << "\n";
    if (fileNames.empty()) {
        ADD_FAILURE() << "unexpected " << kind << " dialog";
        return false;
    }
    // Copied out, since pop_front destroys the element. On a cancel the caller's path stays as it
    // was.
    std::optional<std::string> name = fileNames.front();
    fileNames.pop_front();
    if (name)
        path = *name;
    return name.has_value();
}

} // namespace
} // namespace scripted

namespace windowSystem {

std::string videoDriverProblem() { return ""; }
std::string startVideo() { return ""; }
void watchSession() {}
void nameWindowClass() {}
void setWindowIcon() {}
void setTitle(const std::string&) {}
void findMenuFont(const std::vector<Menu>&) {}
void attachMenu(const std::vector<Menu>&) {}
void startGtk() {}
int windowSide() { return 512; }
std::string openGlWindow(int) { return ""; }
const CanvasMapping& canvasMapping()
{
    static const CanvasMapping window;
    return window;
}
const CanvasMapping& askServerForWindowSize()
{
    return canvasMapping();
}
int menuHeight() { return 20; }
void enableMenuItem(int command, bool enabled)
{
    scripted::menuEnabled[command] = enabled;
}
bool routeEvent(SDL_Event&) { return true; }
bool wantsFrame() { return false; }
bool waitEvent(SDL_Event&, int) { return false; }
void wakeUp() {}
void showFrame() {}
void whenUncovered(std::function<void()>) {}
void forgetCloseRequests() {}
void acceptDrops() {}

DroppedFile droppedFile()
{
    return scripted::dropped;
}

void finishDrop(bool done)
{
    scripted::dropsFinished.push_back(done);
}

void copyToClipboard(std::function<std::vector<ClipboardOffer>()> make)
{
    // The offers are made at once, so the test sees the data as it was at the moment of copying.
    scripted::copied = make();
}

void keepClipboard() {}

void rememberRecent(const std::string& path)
{
    scripted::recent.push_back(path);
}

void listRecentIn(int, int firstCommand, int)
{
    scripted::recentFirstCommand = firstCommand;
}

std::string recentDrawing(int command)
{
    // With a first command of 100, command 102 is entry 2 and needs three drawings in the list. A
    // command below the first wraps to a huge index, which the first comparison below keeps from
    // being used.
    size_t at = static_cast<size_t>(command - scripted::recentFirstCommand);
    return command >= scripted::recentFirstCommand && at < scripted::recentShown.size() ? scripted::recentShown[at] : "";
}

void busy(bool on)
{
    scripted::busy = on;
    // Adds one for true and nothing for false, so it counts the calls that switch busy on.
    scripted::busySpells += on;
    if (on)
        scripted::progressTold = 0;
}
void busyProgress(double done)
{
    EXPECT_TRUE(scripted::busy) << "progress told while not busy";
    EXPECT_GE(done, 0.0);
    EXPECT_LE(done, 1.0);
    scripted::progressTold++;
}
void busyPointer(bool) {}
void busyWait(int)
{
    EXPECT_TRUE(scripted::busy) << "a wait for work beside the window while not busy";
    std::this_thread::yield();
}

bool stopAsked()
{
    EXPECT_TRUE(scripted::busy) << "a stop asked about while not busy";
    // With escAfterProgress at 2, two reports still give false and the third gives true; at 0 the
    // first report is enough. busy(true) starts the count again.
    return scripted::escAfterProgress >= 0 && scripted::progressTold > scripted::escAfterProgress;
}
void whileDialogsOpen(std::function<int()> work)
{
    scripted::dialogWork = std::move(work);
}

void enterMenuKeyboardMode()
{
    scripted::keyboardModeEntries++;
}

void confinePointer(bool on)
{
    scripted::confined = on;
}

void pointerPosition(int& x, int& y)
{
    x = scripted::pointerX;
    // The stored position is relative to the canvas, under a bar as high as menuHeight says: a
    // stored 30 is reported as 50, and movePointer turns 50 back into 30.
    y = scripted::pointerY + 20; // below the bar
}

void movePointer(int x, int y)
{
    scripted::pointerX = x;
    scripted::pointerY = y - 20;
    scripted::pointerMoves++;
}

int messageBox(const std::string& text, const std::string& caption, unsigned style, const std::string& detail)
{
    scripted::dialogOpen();
    // Recorded only after the hold is over, so holdOpenUntil can't wait for this box to show up in
    // asked.
    scripted::asked.push_back({text, caption, style, detail});
    if (scripted::echo)
        std::cerr << "asked: " << caption << ": " << text << "\n";
    if (scripted::answerer)
        return scripted::answerer(scripted::asked.back());
    if (scripted::answers.empty()) {
        ADD_FAILURE() << "unexpected message box: " << caption << ": " << text;
        return IDCANCEL;
    }
    int answer = scripted::answers.front();
    scripted::answers.pop_front();
    return answer;
}

bool openFileDialog(const std::vector<FileFilter>&, std::string& path)
{
    return scripted::nextFile("open", path);
}

// Save asks for a drawing; Export, which wants the filter chosen, for an image.
bool saveFileDialog(const std::vector<FileFilter>& filters, const std::string& defaultExtension,
                    std::string& path, int* chosenFilter, const ReplaceQuestion& replaceQuestion)
{
    // The parameter hides scripted::chosenFilter, hence the qualified name below. The filter is
    // written before the name is taken, so the caller gets it even from a cancelled dialog.
    if (chosenFilter) {
        EXPECT_EQ(defaultExtension, "");
        EXPECT_EQ(filters.size(), 2u);
        EXPECT_EQ(filters[0].name + " " + filters[1].name, "PNG Image (*.png) SVG Image (*.svg)");
        *chosenFilter = scripted::chosenFilter;
        return scripted::nextFile("export", path);
    }
    EXPECT_EQ(defaultExtension, "cs");
    EXPECT_EQ(filters.size(), 2u);
    if (!scripted::nextFile("save", path))
        return false;
    // The name is confirmed, and an existing file's replacement with it.
    if (std::filesystem::exists(path)) {
        // Only the question's text is kept, empty if no question was given; replacing is taken as
        // agreed. afterReplaceQuestion then runs before the caller gets its answer, so a test can
        // change the file between the question and the save.
        scripted::replaceQuestions.push_back(replaceQuestion ? replaceQuestion(path) : "");
        if (scripted::afterReplaceQuestion)
            scripted::afterReplaceQuestion(path);
    }
    return true;
}

} // namespace windowSystem
