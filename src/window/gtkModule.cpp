#include "window/gtkModule.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <dlfcn.h>
#include <unistd.h>

#include "menu/menuBar.h"
#include "menu/menuLabel.h"
#include "text/translation.h"
#include "window/desktopState.h"

namespace gtkModule {
namespace {

using windowSystem::desktopState;
using windowSystem::DesktopState;

const Table* table = nullptr;

void windowSize(int& width, int& height, int& barHeight)
{
    const CanvasMapping& window = desktopState().mapping;
    width = window.width;
    height = window.height;
    barHeight = windowSystem::barHeight();
}

// Asked of the X server under SDL's lock, as the module runs on the main
// thread while SDL's own may use the connection.
template <typename Ask>
bool askX(Ask ask)
{
    SDL_SysWMinfo info;
    bool locked = windowSystem::x11Info(info);
    if (locked)
        info.info.x11.lock_func();
    bool answer = ask();
    if (locked)
        info.info.x11.unlock_func();
    return answer;
}

bool windowOrigin(int& x, int& y)
{
    const DesktopState& desktop = desktopState();
    if (!desktop.programDisplay || !desktop.programWindow)
        return false;
    return askX([&] {
        Window child;
        return XTranslateCoordinates(desktop.programDisplay, desktop.programWindow,
                                     DefaultRootWindow(desktop.programDisplay), 0, 0, &x, &y, &child) != False;
    });
}

// SDL knows when the window manager gave the window the focus; without a
// window manager the focus may follow the pointer (PointerRoot), which SDL
// does not count.
bool keysComeHere()
{
    if (SDL_GetAppState() & SDL_APPINPUTFOCUS)
        return true;
    const DesktopState& desktop = desktopState();
    if (!desktop.programDisplay)
        return false;
    Window focus = None;
    askX([&] {
        int revert;
        XGetInputFocus(desktop.programDisplay, &focus, &revert);
        return true;
    });
    return focus == PointerRoot || focus == desktop.programWindow;
}

const std::string& startupId()
{
    return desktopState().startupId;
}

const Program program = {
    menuBar::attached, menuBar::table,   menuBar::shown,  menuBar::whenChanged, menuBar::placeOf,
    parseMenuLabel,    menuBar::open,    menuBar::choose, windowSize,           windowOrigin,
    keysComeHere,      translation::fill, startupId,
};

} // namespace

std::vector<std::string> places(const std::string& programFolder)
{
    std::vector<std::string> found;
    if (!programFolder.empty()) {
        found.push_back(programFolder + "/" BRENMO_MODULE_FROM_PROGRAM "/" + fileName);
        found.push_back(programFolder + "/" + fileName);
    }
    found.push_back(std::string(BRENMO_MODULE_FOLDER "/") + fileName);
    return found;
}

const Table* load()
{
    static bool tried = false;
    if (tried)
        return table;
    tried = true;
    std::vector<std::string> candidates = places(translation::programFolder());
    std::string problem;
    for (const std::string& path : candidates) {
        if (access(path.c_str(), F_OK) != 0)
            continue;
        // Global, as GTK's own modules (the accessibility bridge, input
        // methods) expect of the GTK they are loaded into.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
        if (!module) {
            problem = dlerror();
            break;
        }
        auto start = reinterpret_cast<Entry>(dlsym(module, entry));
        if (!start) {
            problem = path + ": " + dlerror();
            break;
        }
        table = start(&program);
        return table;
    }
    if (problem.empty())
        problem = translation::fill(_("%s is not where the program was installed"), {fileName});
    translation::printError("brenmo: " + translation::fill(_("cannot load the dialogs: %s"), {problem}));
    return nullptr;
}

const Table* loaded()
{
    return table;
}

} // namespace gtkModule
