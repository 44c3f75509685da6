// The window-system layer on X11: the menu bar (Dear ImGui, drawn in the GL
// window), GTK dialogs, and the pointer confinement that steps aside for them.

#include "windowSystem.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <poll.h>

#include <iostream>

#include "gtkDialogs.h"
#include "imguiInput.h"
#include "menuBar.h"

namespace windowSystem {
namespace {

const int windowWidth = 512;
const int windowHeight = 512;

bool confined = false;

int barHeight()
{
    return menuBar::attached() ? menuBar::height() : 0;
}

// While the pointer is confined, it stays on the canvas below the bar.
void keepOffBar(Uint16& x, Uint16& y)
{
    int top = barHeight();
    if (y < top) {
        y = static_cast<Uint16>(top);
        SDL_WarpMouse(x, y);
    }
}

// Mouse events over the bar, or anywhere while a menu is dropped down, are the menu's.
bool menuTakesMouse(int y)
{
    return !confined && (y < barHeight() || menuBar::menuOpen());
}

// The X display and window behind SDL's window, when there is one.
bool x11Info(SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11;
}

// Gives the keyboard back to the program window after a dialog.
void focusProgramWindow()
{
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    info.info.x11.lock_func();
    XSetInputFocus(info.info.x11.display, info.info.x11.window, RevertToParent, CurrentTime);
    XSync(info.info.x11.display, False);
    info.info.x11.unlock_func();
}

// Runs a dialog with the pointer free and the program window waiting; a
// confinement in force comes back afterwards.
template <typename Dialog>
auto modal(Dialog dialog)
{
    bool wasConfined = confined;
    if (wasConfined)
        SDL_WM_GrabInput(SDL_GRAB_OFF);
    menuBar::leaveKeyboardMode();
    auto result = dialog();
    if (wasConfined)
        SDL_WM_GrabInput(SDL_GRAB_ON);
    focusProgramWindow();
    if (menuBar::attached())
        imguiInput::lostFocus();
    return result;
}

} // namespace

void attachMenu(unsigned long, const std::vector<Menu>& menus)
{
    menuBar::attach(menus);
}

int menuHeight()
{
    return barHeight();
}

bool routeEvent(SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        return !menuBar::takeKey(event.key);
    case SDL_MOUSEMOTION:
        if (confined)
            keepOffBar(event.motion.x, event.motion.y);
        imguiInput::feed(event);
        if (menuTakesMouse(event.motion.y))
            return false;
        event.motion.y = static_cast<Uint16>(event.motion.y - barHeight());
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (confined)
            keepOffBar(event.button.x, event.button.y);
        imguiInput::feed(event);
        if (event.type == SDL_MOUSEBUTTONDOWN && menuBar::keyboardMode()) {
            menuBar::leaveKeyboardMode();
            if (event.button.y >= barHeight())
                return false;
        }
        if (menuTakesMouse(event.button.y))
            return false;
        event.button.y = static_cast<Uint16>(event.button.y - barHeight());
        return true;
    case SDL_ACTIVEEVENT:
        imguiInput::feed(event);
        if ((event.active.state & SDL_APPINPUTFOCUS) && !event.active.gain)
            menuBar::leaveKeyboardMode();
        return true;
    default:
        return true;
    }
}

bool wantsFrame()
{
    return menuBar::settling();
}

// SDL 1.2's own wait wakes up every few milliseconds to poll; this sleeps on
// the X connection until the server has something to say.
bool waitEvent(SDL_Event& event)
{
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return SDL_WaitEvent(&event) == 1;
    Display* display = info.info.x11.display;
    while (!SDL_PollEvent(&event)) {
        info.info.x11.lock_func();
        bool queued = XPending(display) > 0;
        info.info.x11.unlock_func();
        if (!queued) {
            pollfd x = {ConnectionNumber(display), POLLIN, 0};
            poll(&x, 1, 1000);
        }
    }
    return true;
}

void drawMenu()
{
    menuBar::draw(windowWidth, windowHeight);
}

void enterMenuKeyboardMode(unsigned long)
{
    menuBar::enterKeyboardMode();
}

void confinePointer(bool on)
{
    confined = on;
    SDL_WM_GrabInput(on ? SDL_GRAB_ON : SDL_GRAB_OFF);
    if (on) {
        int x, y;
        SDL_GetMouseState(&x, &y);
        if (y < barHeight())
            SDL_WarpMouse(static_cast<Uint16>(x), static_cast<Uint16>(barHeight()));
    }
}

void pointerPosition(int& x, int& y)
{
    SDL_GetMouseState(&x, &y);
    y -= barHeight();
}

int messageBox(const std::string& text, const std::string& caption, unsigned style)
{
    if (!gtkDialogs::available()) {
        std::cerr << "brenmo: cannot show a message box: " << caption << ": " << text << "\n";
        return (style & 0xF) == MB_YESNOCANCEL ? IDCANCEL : IDOK;
    }
    return modal([&] { return gtkDialogs::messageBox(text, caption, style); });
}

bool openFileDialog(const std::vector<FileFilter>& filters, std::string& path)
{
    if (!gtkDialogs::available())
        return false;
    return modal([&] { return gtkDialogs::fileDialog(false, filters, "", path); });
}

bool saveFileDialog(const std::vector<FileFilter>& filters, const std::string& defaultExtension,
                    std::string& path)
{
    if (!gtkDialogs::available())
        return false;
    return modal([&] { return gtkDialogs::fileDialog(true, filters, defaultExtension, path); });
}

} // namespace windowSystem
