#include "scriptedWindowSystem.h"

#include <gtest/gtest.h>

#include <iostream>

#include "desktop/windowSystem.h"

namespace scripted {

std::deque<int> answers;
std::deque<std::optional<std::string>> fileNames;
std::vector<Asked> asked;
std::vector<std::string> dialogs;
int chosenFilter = 0;
bool confined = false;
int keyboardModeEntries = 0;
int pointerX = 0, pointerY = 0;
int pointerMoves = 0;
bool echo = false;

void reset()
{
    answers.clear();
    fileNames.clear();
    asked.clear();
    dialogs.clear();
    chosenFilter = 0;
    confined = false;
    echo = false;
    keyboardModeEntries = 0;
    pointerX = pointerY = 0;
    pointerMoves = 0;
}

namespace {

bool nextFile(const char* kind, std::string& path)
{
    dialogs.push_back(kind);
    if (echo)
        std::cerr << "dialog: " << kind << "\n";
    if (fileNames.empty()) {
        ADD_FAILURE() << "unexpected " << kind << " dialog";
        return false;
    }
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
void findMenuFont(const std::vector<Menu>&) {}
void attachMenu(const std::vector<Menu>&) {}
void startAccessibility() {}
int windowSide() { return 512; }
const CanvasMapping& canvasMapping()
{
    static const CanvasMapping window;
    return window;
}
const CanvasMapping& measureWindow()
{
    return canvasMapping();
}
int menuHeight() { return 20; }
bool routeEvent(SDL_Event&) { return true; }
bool wantsFrame() { return false; }
bool waitEvent(SDL_Event&, int) { return false; }
void drawMenu() {}
void whenUncovered(std::function<void()>) {}
void forgetCloseRequests() {}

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
    scripted::asked.push_back({text, caption, style, detail});
    if (scripted::echo)
        std::cerr << "asked: " << caption << ": " << text << "\n";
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
                    std::string& path, int* chosenFilter)
{
    if (chosenFilter) {
        EXPECT_EQ(defaultExtension, "");
        EXPECT_EQ(filters.size(), 2u);
        EXPECT_EQ(filters[0].name + " " + filters[1].name, "PNG Image (*.png) SVG Image (*.svg)");
        *chosenFilter = scripted::chosenFilter;
        return scripted::nextFile("export", path);
    }
    EXPECT_EQ(defaultExtension, "cs");
    EXPECT_EQ(filters.size(), 2u);
    return scripted::nextFile("save", path);
}

} // namespace windowSystem
