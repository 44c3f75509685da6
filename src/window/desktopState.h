#pragma once

// Inside the window-system layer: the state its units share, in one place
// (as Dear ImGui's backends keep theirs in one BackendData), and the few
// helpers more than one of them calls. Not for the program: it includes
// windowSystem.h only.

#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <csignal>
#include <functional>
#include <string>
#include <vector>

#include "canvas/canvasMapping.h"

namespace windowSystem {

struct DesktopState {
    bool confined = false;         // the pointer is held to the canvas below the bar
    double scale = 1;              // the desktop's, fitted to the screen: set by windowSide
    CanvasMapping mapping;         // follows the window's size
    std::function<void()> repaint; // the last frame again, while a dialog is up
    std::function<int()> dialogWork; // the program's timer, while a dialog is up
    std::string startupId; // the launcher's, for GDK (DESKTOP_STARTUP_ID)
    bool gtkStarted = false; // startGtk has started it, with its main context served
    std::vector<std::string> recentWaiting; // drawings to list as recent once GTK starts
    // SIGTERM came, and the close request SDL makes of it may not be taken
    // yet: set by the signal's handler.
    volatile std::sig_atomic_t terminationAsked = 0;
    Cursor busyCursor = 0;  // made the first time the program is busy
    bool busyBeside = false; // work runs beside the window (busyPointer)
    Uint32 busySince = 0;   // SDL ticks when it last became busy
    int busyPercentShown = -1; // in the window's title, while busy; -1: not shown
    std::vector<SDL_Event> inputWhileBusy; // taken off SDL's queue, which holds only 128
    bool stopAsked = false; // Esc was among that input
    // Where the last pointer event put the pointer, past the size SDL made
    // the window too (see pastSdlSize); -1 while unknown.
    int pointerX = -1, pointerY = -1;
    Display* programDisplay = nullptr; // the X connection and window behind SDL's,
    Window programWindow = 0;          // once watchSession has seen them
    Display* dropDisplay = nullptr;    // the drop receiver's own connection (fileDrop.h)
    XErrorHandler nextErrorHandler = nullptr; // SDL's or GDK's, for errors that are not ours
    struct HeardXErrors* heard = nullptr;     // the one that hears errors now (below)
    // Written by the X error handlers, which may only write and _exit:
    // translated in watchSession, before they can be needed.
    std::string lostDisplayMessage;
    std::string windowGoneMessage;
    // The X key code of the last key pressed in the window, as X reported
    // it ahead of SDL: for the keys SDL has no name for.
    unsigned lastKeyPressed = 0;
};

// The one DesktopState. It only returns a reference to an object made at
// start-up (no allocation, no lock), so the X error handlers may call it.
DesktopState& desktopState();

// The X display and window behind SDL's window, when there is one.
bool x11Info(SDL_SysWMinfo& info);
// The menu bar's height in device pixels; 0 before it is attached.
int barHeight();
// A pointer event's position where it happened, past the size SDL made the
// window too, within the window's size.
void pastSdlSize(SDL_Event& event);
// Where the pointer is now, asked of X where SDL cannot tell (past SDL's size).
void pointerNow(Uint16& x, Uint16& y);
// Drops the clicks and keys given to the program's window while it did not
// take them (a dialog was open, a long work ran); where the pointer went
// comes through as one motion.
void dropInputMeanwhile();
// Readable once wakeUp was called; -1 where none could be made.
int wakeFd();
// The recent drawings' submenu (recentMenu.cpp): read again before the
// frame when the list changed or a menu was just dropped.
void recentListChanged();
void followRecentList();
// Puts the program's X error handlers in (again after GDK put in its own).
// The program has one X error handler for the whole process.
void handleXErrors();

// While one lives, the X errors about `resource` on `display` (a window of
// another program that may be gone, say) are heard here and go no further;
// every other error goes on as before. Read `errors` after an XSync; the
// errors of requests made while it lives are its own, even those that come
// in as it ends.
struct HeardXErrors {
    HeardXErrors(Display* display, unsigned long resource);
    ~HeardXErrors();
    HeardXErrors(const HeardXErrors&) = delete;
    HeardXErrors& operator=(const HeardXErrors&) = delete;
    Display* display;
    unsigned long resource;
    int errors = 0;
    HeardXErrors* outer; // the one that heard before this one
};

} // namespace windowSystem
