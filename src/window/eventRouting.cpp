// The events of the program's window: each shown to the menu bar (Dear
// ImGui, drawn in the GL window) first, which takes the mouse over the bar
// and the keyboard in its keyboard mode; the wait for them on the X
// connection, and for drops on the connection that receives them; the menu
// bar attached and drawn.

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include "window/desktopState.h"
#include "window/clipboard.h"
#include "window/fileDrop.h"
#include "window/glibWait.h"
#include "window/gtkModule.h"
#include "menu/imguiInput.h"
#include "window/keyboardLayout.h"
#include "menu/menuBar.h"
#include "menu/uiFont.h"
#include "window/windowSystem.h"
#include "text/threadStart.h"

namespace windowSystem {
namespace {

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
    return !desktopState().confined && (y < barHeight() || menuBar::menuOpen());
}

// A key whose symbol in the current layout is no Latin letter or digit
// (SDL calls those world keys) is given its Latin one, so that Ctrl+N
// works on a Russian or Greek layout.
// A key SDL has no name for (scancode 0 too) is named after the X key
// pressed last.
void latinLetters(SDL_keysym& key)
{
    if (key.sym != SDLK_UNKNOWN && (key.sym < SDLK_WORLD_0 || key.sym > SDLK_WORLD_95))
        return;
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    info.info.x11.lock_func();
    SDLKey latin = key.sym == SDLK_UNKNOWN && key.scancode == 0
                       ? keyboardLayout::unnamedKey(info.info.x11.display, desktopState().lastKeyPressed)
                       : keyboardLayout::latinKey(info.info.x11.display, key.scancode);
    info.info.x11.unlock_func();
    if (latin != SDLK_UNKNOWN)
        key.sym = latin;
}

// Answers drag sources; a drop taken becomes an event for the program.
bool receiveDrops()
{
    if (!fileDrop::serve())
        return false;
    SDL_Event dropped = {};
    dropped.type = dropEvent;
    if (SDL_PushEvent(&dropped) != 0) { // the queue is full: the source hears so at once
        fileDrop::finish(false);
        return false;
    }
    return true;
}

} // namespace

int barHeight()
{
    return menuBar::attached() ? menuBar::height() : 0;
}

namespace {
// The menu's font, looked for on a thread of its own while the window comes
// up; where no thread can be had, it is looked for when the menu is attached.
struct FontSearch {
    std::thread thread;
    std::string font;
    ~FontSearch()
    {
        if (thread.joinable())
            thread.join();
    }
} menuFont;
} // namespace

void findMenuFont(const std::vector<Menu>& menus)
{
    if (menuFont.thread.joinable())
        menuFont.thread.join();
    startThread(menuFont.thread, [text = menuBar::text(menus)] { menuFont.font = uiFont::path(text); }, "menu font");
}

void attachMenu(const std::vector<Menu>& menus)
{
    std::string font;
    if (menuFont.thread.joinable()) {
        menuFont.thread.join();
        font = menuFont.font;
    } else {
        font = uiFont::path(menuBar::text(menus));
    }
    menuBar::attach(menus, desktopState().scale, font);
    SDL_EnableUNICODE(1); // access keys are the characters keys type
    SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE); // the X key behind a key SDL cannot name
}

void enableMenuItem(int command, bool enabled)
{
    menuBar::enable(command, enabled);
}

int menuHeight()
{
    return barHeight();
}

bool routeEvent(SDL_Event& event)
{
    const bool confined = desktopState().confined;
    switch (event.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        latinLetters(event.key.keysym);
        return !menuBar::takeKey(event.key);
    case SDL_MOUSEMOTION:
        pastSdlSize(event);
        if (confined)
            keepOffBar(event.motion.x, event.motion.y);
        imguiInput::feed(event);
        if (menuTakesMouse(event.motion.y)) {
            menuBar::touched();
            return false;
        }
        return true;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        pastSdlSize(event);
        if (confined)
            keepOffBar(event.button.x, event.button.y);
        imguiInput::feed(event);
        if (event.type == SDL_MOUSEBUTTONDOWN && menuBar::keyboardMode()) {
            menuBar::leaveKeyboardMode();
            if (event.button.y >= barHeight())
                return false;
        }
        if (menuTakesMouse(event.button.y)) {
            menuBar::touched();
            return false;
        }
        return true;
    case SDL_SYSWMEVENT:
        if (event.syswm.msg && event.syswm.msg->event.xevent.type == KeyPress)
            desktopState().lastKeyPressed = event.syswm.msg->event.xevent.xkey.keycode;
        return false;
    case SDL_ACTIVEEVENT:
        imguiInput::feed(event);
        if ((event.active.state & SDL_APPINPUTFOCUS) && !event.active.gain)
            menuBar::leaveKeyboardMode();
        if (event.active.state & SDL_APPINPUTFOCUS)
            if (const gtkModule::Table* gtk = gtkModule::loaded())
                gtk->windowActive(event.active.gain != 0);
        return true;
    default:
        return true;
    }
}

bool wantsFrame()
{
    return menuBar::settling() || (menuBar::attached() && imguiInput::pending());
}

// Written by wakeUp from any thread, read by the waits; made once, on the
// first call, and kept for the program's life, so that a thread may still
// write to it as the program ends.
int wakeFd()
{
    static const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    return fd;
}

namespace {

// Whether wakeUp was called since the last time this was asked.
bool woken()
{
    std::uint64_t count;
    return wakeFd() >= 0 && read(wakeFd(), &count, sizeof count) == sizeof count;
}

} // namespace

void wakeUp()
{
    std::uint64_t one = 1;
    if (wakeFd() >= 0 && write(wakeFd(), &one, sizeof one) < 0) {
        // Full only after 2^64 - 2 calls unread: the wait is woken anyway.
    }
}

// SDL 1.2's own wait wakes up every few milliseconds to poll; this sleeps on
// the X connection until the server has something to say.
bool waitEvent(SDL_Event& event, int timeoutMs)
{
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return SDL_WaitEvent(&event) == 1;
    Display* display = info.info.x11.display;
    Uint32 until = SDL_GetTicks() + static_cast<Uint32>(timeoutMs);
    clipboard::serve();
    while (!SDL_PollEvent(&event)) {
        if (receiveDrops())
            continue;
        int wait = 1000;
        if (timeoutMs >= 0) {
            Sint32 left = static_cast<Sint32>(until - SDL_GetTicks());
            if (left <= 0)
                return false;
            wait = std::min(wait, static_cast<int>(left));
        }
        info.info.x11.lock_func();
        bool queued = XPending(display) > 0;
        info.info.x11.unlock_func();
        if (!queued)
            glibWait::wait({ConnectionNumber(display), fileDrop::connection(), fileDrop::checks(),
                            clipboard::connection(), clipboard::made(), wakeFd()},
                           wait);
        clipboard::serve();
        if (woken())
            return false;
    }
    return true;
}

namespace {

// The name of the program's X display, for the units that open a
// connection of their own to it.
std::string displayNameOf(const SDL_SysWMinfo& info)
{
    info.info.x11.lock_func();
    std::string name = DisplayString(info.info.x11.display);
    info.info.x11.unlock_func();
    return name;
}

} // namespace

void acceptDrops()
{
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    desktopState().dropDisplay = fileDrop::receiveFor(displayNameOf(info), info.info.x11.window);
}

DroppedFile droppedFile()
{
    const fileDrop::Choice& taken = fileDrop::taken();
    return {taken.path, taken.count};
}

void finishDrop(bool done)
{
    fileDrop::finish(done);
}

void copyToClipboard(std::function<std::vector<ClipboardOffer>()> make)
{
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    clipboard::copy(displayNameOf(info), std::move(make));
}

void keepClipboard()
{
    clipboard::handOver(1000);
}

void forgetCloseRequests()
{
    SDL_SysWMinfo info;
    if (x11Info(info))
        XSync(info.info.x11.display, False);
    SDL_PumpEvents();
    SDL_Event closes[8];
    while (SDL_PeepEvents(closes, 8, SDL_GETEVENT, SDL_QUITMASK) > 0) {
    }
}

void showFrame()
{
    const CanvasMapping& mapping = desktopState().mapping;
    followRecentList();
    menuBar::draw(mapping.width, mapping.height);
    SDL_GL_SwapBuffers();
}

void enterMenuKeyboardMode()
{
    menuBar::enterKeyboardMode();
}

} // namespace windowSystem
