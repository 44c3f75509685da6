// The window-system layer on X11: the menu bar (Dear ImGui, drawn in the GL
// window), GTK dialogs, and the pointer confinement that steps aside for them.

#include "desktop/windowSystem.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <png.h>

#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <thread>
#include <vector>

#include "desktop/desktopScale.h"
#include "desktop/embeddedFile.h"
#include "desktop/gtkDialogs.h"
#include "desktop/imguiInput.h"
#include "desktop/keyboardLayout.h"
#include "desktop/menuBar.h"
#include "desktop/uiFont.h"
#include "text/translation.h"

namespace windowSystem {
namespace {

bool confined = false;
double scale = 1;       // the desktop's, fitted to the screen: set by windowSide
CanvasMapping mapping;  // follows the window's size
std::function<void()> repaint; // the last frame again, while a dialog is up
// Where the last pointer event put the pointer, past the size SDL made the
// window too (see pastSdlSize); -1 while unknown.
int pointerX = -1, pointerY = -1;
Window programWindow = 0; // the X window behind SDL's, once it is up

void pointerNow(Uint16& x, Uint16& y);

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

// A key whose symbol in the current layout is no Latin letter or digit
// (SDL calls those world keys) is given its Latin one, so that Ctrl+N
// works on a Russian or Greek layout.
void latinLetters(SDL_keysym& key)
{
    if (key.sym != SDLK_UNKNOWN && (key.sym < SDLK_WORLD_0 || key.sym > SDLK_WORLD_95))
        return;
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    info.info.x11.lock_func();
    SDLKey latin = keyboardLayout::latinKey(info.info.x11.display, key.scancode);
    info.info.x11.unlock_func();
    if (latin != SDLK_UNKNOWN)
        key.sym = latin;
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

// Clicks and keys that reached the program window while a dialog was open
// (or were waiting when it opened) belong to no one: the dialog had the
// user's attention. Called once the dialog has its answer and before it
// leaves the screen, so nothing given after it is gone is lost. Window events
// such as exposes and close requests stay; where the pointer went meanwhile
// comes through as one motion.
void dropInputMeanwhile()
{
    SDL_SysWMinfo info;
    if (x11Info(info))
        XSync(info.info.x11.display, False); // everything the server has sent is in
    SDL_PumpEvents();
    const Uint32 input = SDL_KEYDOWNMASK | SDL_KEYUPMASK | SDL_MOUSEMOTIONMASK |
                         SDL_MOUSEBUTTONDOWNMASK | SDL_MOUSEBUTTONUPMASK;
    SDL_Event dropped[32];
    bool moved = false;
    for (int n; (n = SDL_PeepEvents(dropped, 32, SDL_GETEVENT, input)) > 0;) {
        for (int i = 0; i < n; i++)
            moved = moved || dropped[i].type == SDL_MOUSEMOTION;
    }
    if (moved) {
        SDL_Event motion = {};
        motion.type = SDL_MOUSEMOTION;
        int x, y;
        motion.motion.state = SDL_GetMouseState(&x, &y);
        motion.motion.x = static_cast<Uint16>(std::max(0, x));
        motion.motion.y = static_cast<Uint16>(std::max(0, y));
        pointerNow(motion.motion.x, motion.motion.y);
        pointerX = motion.motion.x; // a motion of no length from here
        pointerY = motion.motion.y;
        SDL_PushEvent(&motion);
    }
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

// A hangup (the terminal the program was started from closed) is handled
// as SIGTERM is: SDL turns that into a close request, which asks about
// unsaved changes. Only async-signal-safe calls here.
void onHangup(int)
{
    raise(SIGTERM);
}

// Said when the X server is gone; translated before it can be needed.
std::string lostDisplayMessage;

// Xlib's own handler exits through atexit, where SDL's shutdown waits for
// the dead server forever. Only async-signal-safe calls here as well: the
// connection and everything behind it are gone.
int onLostDisplay(Display*)
{
    ssize_t written = write(STDERR_FILENO, lostDisplayMessage.data(), lostDisplayMessage.size());
    (void)written;
    _exit(1);
}

// Said when another program destroyed the window (a kill-a-window tool, a
// session manager); translated before it can be needed.
std::string windowGoneMessage;
Display* programDisplay = nullptr;
XErrorHandler nextErrorHandler = nullptr;

// A request about the window after it was destroyed fails with BadWindow or
// BadDrawable: the program ends there as it does when the server goes,
// before GL or SDL trip over the window that is not there; an unsaved
// drawing stays in its journal. Other errors go to the handler that was
// there before (SDL's, or GDK's once GTK has started).
int onXError(Display* display, XErrorEvent* error)
{
    if (display == programDisplay && programWindow && error->resourceid == programWindow &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        ssize_t written = write(STDERR_FILENO, windowGoneMessage.data(), windowGoneMessage.size());
        (void)written;
        _exit(1);
    }
    return nextErrorHandler ? nextErrorHandler(display, error) : 0;
}

void handleXErrors()
{
    XErrorHandler before = XSetErrorHandler(onXError);
    if (before != onXError)
        nextErrorHandler = before;
    XSetIOErrorHandler(onLostDisplay);
}

// GTK starts with the first dialog, and GDK then puts in its own handlers
// for errors and a lost display (the latter exits through atexit too).
bool dialogsAvailable()
{
    bool available = gtkDialogs::available();
    handleXErrors();
    gtkDialogs::whenAnswered(dropInputMeanwhile);
    SDL_SysWMinfo info;
    if (available && x11Info(info))
        gtkDialogs::belongTo(info.info.x11.window, [] {
            if (repaint)
                repaint();
        });
    return available;
}

// The icon images as _NET_WM_ICON holds them: for each, its width, its
// height, then its pixels as 0xAARRGGBB, a long each as Xlib passes 32-bit
// properties.
std::vector<unsigned long> iconProperty()
{
    std::vector<unsigned long> property;
    for (std::size_t i = 0; i < windowIcons_COUNT; i++) {
        png_image image;
        std::memset(&image, 0, sizeof image);
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, windowIcons[i].data, windowIcons[i].size))
            continue;
        image.format = PNG_FORMAT_ARGB;
        std::vector<unsigned char> argb(PNG_IMAGE_SIZE(image));
        if (!png_image_finish_read(&image, nullptr, argb.data(), 0, nullptr)) {
            png_image_free(&image);
            continue;
        }
        property.push_back(image.width);
        property.push_back(image.height);
        for (std::size_t p = 0; p + 3 < argb.size(); p += 4)
            property.push_back((static_cast<unsigned long>(argb[p]) << 24) | (argb[p + 1] << 16) |
                               (argb[p + 2] << 8) | argb[p + 3]);
    }
    return property;
}

// A window manager may give the window another size than the one asked
// for (a tiling one does); the canvas then fills what the window has.
void followWindowSize()
{
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    info.info.x11.lock_func();
    XWindowAttributes attributes;
    bool known = XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) != 0;
    info.info.x11.unlock_func();
    if (!known || attributes.width <= 0 || attributes.height <= 0)
        return;
    mapping = {attributes.width, attributes.height};
}

// SDL 1.2 stops a motion's position at the edge of the size it made the
// window: in a window made larger from outside, the pointer seems to stand
// still there. Its relative motion is not stopped, and neither are the
// buttons' positions, so the pointer is followed past that edge from them,
// each event where it happened (telling SDL the new size instead would
// raise the window and take the focus at every resize).
bool largerThanSdl()
{
    SDL_Surface* video = SDL_GetVideoSurface();
    return video && (mapping.width > video->w || mapping.height > video->h);
}

Uint16 withinWindow(int at, int extent)
{
    return static_cast<Uint16>(std::clamp(at, 0, extent - 1));
}

// One axis of a motion: `at` is SDL's position, stopped at `sdlEdge`.
int followPast(int at, int moved, int sdlEdge, int& known)
{
    if (at < sdlEdge || known < 0)
        known = at;
    else
        known = std::max(sdlEdge, known + moved);
    return known;
}

void pastSdlSize(SDL_Event& event)
{
    SDL_Surface* video = SDL_GetVideoSurface();
    if (!video)
        return;
    if (event.type == SDL_MOUSEMOTION) {
        SDL_MouseMotionEvent& m = event.motion;
        int x = followPast(m.x, m.xrel, video->w, pointerX), y = followPast(m.y, m.yrel, video->h, pointerY);
        m.x = withinWindow(x, mapping.width);
        m.y = withinWindow(y, mapping.height);
    } else {
        pointerX = event.button.x;
        pointerY = event.button.y;
        event.button.x = withinWindow(pointerX, mapping.width);
        event.button.y = withinWindow(pointerY, mapping.height);
    }
}

// Where the pointer is now, asked of X where SDL cannot tell.
void pointerNow(Uint16& x, Uint16& y)
{
    if (!largerThanSdl())
        return;
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    info.info.x11.lock_func();
    Window root, child;
    int rootX, rootY, windowX, windowY;
    unsigned int buttons;
    bool known = XQueryPointer(info.info.x11.display, info.info.x11.window, &root, &child, &rootX, &rootY, &windowX,
                               &windowY, &buttons) != False;
    info.info.x11.unlock_func();
    if (!known)
        return;
    x = withinWindow(windowX, mapping.width);
    y = withinWindow(windowY, mapping.height);
}

} // namespace

void nameWindowClass()
{
    setenv("SDL_VIDEO_X11_WMCLASS", "brenmo", 1);
    // The program draws into the window itself, at the window's size, so
    // that a window the window manager resized is still drawn natively;
    // sdl12-compat would otherwise draw into a picture of the size first
    // asked for and stretch that over the window.
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 1);
}

void setWindowIcon()
{
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    std::vector<unsigned long> icon = iconProperty();
    info.info.x11.lock_func();
    Display* display = info.info.x11.display;
    // sdl12-compat leaves wmwindow 0: its one window is the top-level one.
    Window top = info.info.x11.wmwindow ? info.info.x11.wmwindow : info.info.x11.window;
    XChangeProperty(display, top, XInternAtom(display, "_NET_WM_ICON", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(icon.data()),
                    static_cast<int>(icon.size()));
    XFlush(display);
    info.info.x11.unlock_func();
}

std::string videoDriverProblem()
{
    const char* driver = std::getenv("SDL_VIDEODRIVER");
    if (driver && *driver && std::strcmp(driver, "x11") != 0)
        return translation::fill(_("BrenmoV2 needs an X11 display, but SDL_VIDEODRIVER is set to %s; on a Wayland "
                                   "desktop it runs on XWayland (leave SDL_VIDEODRIVER unset or set it to x11)"),
                                 {driver});
    return "";
}

namespace {

// Once SDL has started: "" when it is on an X11 display, otherwise why not.
std::string displayProblem()
{
    char driver[32] = "";
    SDL_VideoDriverName(driver, sizeof driver);
    if (std::strcmp(driver, "x11") == 0)
        return "";
    // SDL failed, or fell back to a driver of its own.
    const char* display = XDisplayName(nullptr);
    if (!*display)
        return _("cannot open the X display: DISPLAY is not set");
    Display* reached = XOpenDisplay(nullptr);
    if (!reached)
        return translation::fill(_("cannot open display %s"), {display});
    XCloseDisplay(reached);
    return translation::fill(_("SDL cannot use the X11 display %s: %s"), {display, SDL_GetError()});
}

// While an X server resets (its last client has just gone, as when the
// program before this one was killed), a new client may find a display
// without a usable screen, and SDL fails to start on it.
bool displayMayComeBack()
{
    const char* display = XDisplayName(nullptr);
    return display && *display;
}

} // namespace

std::string startVideo()
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        bool started = SDL_Init(SDL_INIT_VIDEO) == 0;
        std::string problem = displayProblem();
        if (started && problem.empty())
            return "";
        if (problem.empty())
            problem = SDL_GetError();
        SDL_Quit();
        if (!displayMayComeBack() || std::chrono::steady_clock::now() >= giveUp)
            return problem;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void watchSession()
{
    lostDisplayMessage =
        translation::forTerminal(std::string("brenmo: ") + _("lost the connection to the X server")) + "\n";
    windowGoneMessage =
        translation::forTerminal(std::string("brenmo: ") + _("the window was destroyed by another program")) + "\n";
    SDL_SysWMinfo info;
    if (x11Info(info)) {
        programDisplay = info.info.x11.display;
        programWindow = info.info.x11.window;
    }
    handleXErrors();
    // A write to a server that has gone (GL's picture sent as the server
    // closes) fails, and the connection's next use comes to the handler
    // above; SIGPIPE would end the program first, saying nothing.
    signal(SIGPIPE, SIG_IGN);
    // A hangup that is ignored (nohup) stays ignored.
    struct sigaction current;
    if (sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        struct sigaction hangup = {};
        hangup.sa_handler = onHangup;
        sigemptyset(&hangup.sa_mask);
        sigaction(SIGHUP, &hangup, nullptr);
    }
}

void attachMenu(const std::vector<Menu>& menus)
{
    menuBar::attach(menus, scale, uiFont::path(menuBar::text(menus)));
    SDL_EnableUNICODE(1); // access keys are the characters keys type
}

int windowSide()
{
    desktopScale::Placement placement;
    if (Display* display = XOpenDisplay(nullptr)) {
        scale = desktopScale::forDisplay(display, &placement);
        XCloseDisplay(display);
    }
    int side = static_cast<int>(std::lround(512 * scale));
    // SDL centres the window without its frame; one made to fit goes where
    // its frame fits too (unless the user chose the place).
    if (placement.fitted && !std::getenv("SDL_VIDEO_WINDOW_POS") && !std::getenv("SDL_VIDEO_CENTERED"))
        setenv("SDL_VIDEO_WINDOW_POS", (std::to_string(placement.x) + "," + std::to_string(placement.y)).c_str(), 1);
    mapping = {side, side};
    return side;
}

const CanvasMapping& canvasMapping()
{
    return mapping;
}

const CanvasMapping& measureWindow()
{
    followWindowSize();
    return mapping;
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
    return menuBar::settling() || (menuBar::attached() && imguiInput::pending());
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
    while (!SDL_PollEvent(&event)) {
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
        if (!queued) {
            pollfd x = {ConnectionNumber(display), POLLIN, 0};
            poll(&x, 1, wait);
        }
    }
    return true;
}

void whenUncovered(std::function<void()> draw)
{
    repaint = std::move(draw);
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

void drawMenu()
{
    menuBar::draw(mapping.width, mapping.height);
}

void enterMenuKeyboardMode()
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
    Uint16 atX = static_cast<Uint16>(std::max(0, x)), atY = static_cast<Uint16>(std::max(0, y));
    pointerNow(atX, atY);
    x = atX;
    y = atY;
}

int messageBox(const std::string& text, const std::string& caption, unsigned style, const std::string& detail)
{
    if (!dialogsAvailable()) {
        translation::printError("brenmo: " + std::string(_("cannot show a message box:")) + " " + caption + ": " +
                                text + (detail.empty() ? "" : " ") + detail);
        return (style & 0xF) == MB_OK ? IDOK : IDCANCEL;
    }
    return modal([&] { return gtkDialogs::messageBox(text, caption, style, detail); });
}

bool openFileDialog(const std::vector<FileFilter>& filters, std::string& path)
{
    if (!dialogsAvailable())
        return false;
    return modal([&] { return gtkDialogs::fileDialog(false, filters, "", path); });
}

bool saveFileDialog(const std::vector<FileFilter>& filters, const std::string& defaultExtension,
                    std::string& path, int* chosenFilter)
{
    if (!dialogsAvailable())
        return false;
    return modal([&] { return gtkDialogs::fileDialog(true, filters, defaultExtension, path, chosenFilter); });
}

} // namespace windowSystem
