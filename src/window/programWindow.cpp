// The program's window: its class and icon, its size at the desktop's scale
// and as the window manager sets it, and the pointer in it, past the size
// SDL made it and confined below the menu bar.

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/cursorfont.h>
#include <poll.h>
#include <unistd.h>
#include <png.h>
#include <GL/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "window/desktopScale.h"
#include "window/desktopState.h"
#include "window/embeddedFile.h"
#include "window/fileDrop.h"
#include "window/windowSystem.h"
#include "text/translation.h"

namespace windowSystem {
namespace {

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
    desktopState().mapping = {attributes.width, attributes.height};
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
    const CanvasMapping& mapping = desktopState().mapping;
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

} // namespace

bool x11Info(SDL_SysWMinfo& info)
{
    SDL_VERSION(&info.version);
    return SDL_GetWMInfo(&info) == 1 && info.subsystem == SDL_SYSWM_X11;
}

void pastSdlSize(SDL_Event& event)
{
    SDL_Surface* video = SDL_GetVideoSurface();
    if (!video)
        return;
    DesktopState& state = desktopState();
    if (event.type == SDL_MOUSEMOTION) {
        SDL_MouseMotionEvent& m = event.motion;
        int x = followPast(m.x, m.xrel, video->w, state.pointerX);
        int y = followPast(m.y, m.yrel, video->h, state.pointerY);
        m.x = withinWindow(x, state.mapping.width);
        m.y = withinWindow(y, state.mapping.height);
    } else {
        state.pointerX = event.button.x;
        state.pointerY = event.button.y;
        event.button.x = withinWindow(state.pointerX, state.mapping.width);
        event.button.y = withinWindow(state.pointerY, state.mapping.height);
    }
}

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
    const CanvasMapping& mapping = desktopState().mapping;
    x = withinWindow(windowX, mapping.width);
    y = withinWindow(windowY, mapping.height);
}

void nameWindowClass()
{
    setenv("SDL_VIDEO_X11_WMCLASS", "brenmo", 1);
    // The program draws into the window itself, at the window's size, so
    // that a window the window manager resized is still drawn natively;
    // sdl12-compat would otherwise draw into a picture of the size first
    // asked for and stretch that over the window.
    setenv("SDL12COMPAT_OPENGL_SCALING", "0", 1);
    // The click that activates the window counts, on the canvas and on the
    // menu bar, as in other drawing programs: SDL would drop a click that
    // comes within moments of the window getting the focus, which is the
    // click that gave it the focus under a click-to-focus window manager.
    setenv("SDL_MOUSE_FOCUS_CLICKTHROUGH", "1", 1);
    // GDK takes the launcher's startup id out of the environment when GTK
    // starts, which is after the program's threads have started, and they
    // read the environment (gettext reads LANGUAGE): it is taken out here,
    // while there is one thread, and handed to GDK when GTK starts.
    if (const char* id = std::getenv("DESKTOP_STARTUP_ID")) {
        desktopState().startupId = id;
        unsetenv("DESKTOP_STARTUP_ID");
    }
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

void setTitle(const std::string& title)
{
    // SDL writes WM_NAME typed as the locale's encoding ("UTF-8",
    // "KOI8-R"), which the ICCCM does not know: it is written again here.
    SDL_WM_SetCaption(title.c_str(), "BrenmoV2");
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    info.info.x11.lock_func();
    Display* display = info.info.x11.display;
    Window top = info.info.x11.wmwindow ? info.info.x11.wmwindow : info.info.x11.window;
    // STRING where it fits Latin-1, else COMPOUND_TEXT. Xlib converts
    // through the locale: in some (KOI8-R) it drops what the locale's
    // character set lacks, so what does not read back whole gives way to
    // the program's name, and the whole title is in _NET_WM_NAME.
    auto asIccText = [display](const std::string& utf8, XTextProperty& property) {
        char* text = const_cast<char*>(utf8.c_str());
        if (Xutf8TextListToTextProperty(display, &text, 1, XStdICCTextStyle, &property) != Success)
            return false;
        char** back = nullptr;
        int count = 0;
        bool whole = Xutf8TextPropertyToTextList(display, &property, &back, &count) == Success && count == 1 &&
                     utf8 == back[0];
        if (back)
            XFreeStringList(back);
        if (!whole)
            XFree(property.value);
        return whole;
    };
    XTextProperty property{};
    if (asIccText(title, property) || asIccText("BrenmoV2", property)) {
        XSetWMName(display, top, &property);
        XFree(property.value);
    }
    XChangeProperty(display, top, XInternAtom(display, "_NET_WM_NAME", False),
                    XInternAtom(display, "UTF8_STRING", False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    XFlush(display);
    info.info.x11.unlock_func();
}

int windowSide()
{
    DesktopState& state = desktopState();
    desktopScale::Placement placement;
    if (Display* display = XOpenDisplay(nullptr)) {
        state.scale = desktopScale::forDisplay(display, &placement);
        XCloseDisplay(display);
    }
    int side = static_cast<int>(std::lround(512 * state.scale));
    // SDL centres the window without its frame; one made to fit goes where
    // its frame fits too (unless the user chose the place).
    if (placement.fitted && !std::getenv("SDL_VIDEO_WINDOW_POS") && !std::getenv("SDL_VIDEO_CENTERED"))
        setenv("SDL_VIDEO_WINDOW_POS", (std::to_string(placement.x) + "," + std::to_string(placement.y)).c_str(), 1);
    state.mapping = {side, side};
    return side;
}

std::string openGlWindow(int side)
{
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(side, side, 0, SDL_OPENGL | SDL_ANYFORMAT))
        return translation::fill(_("cannot open the OpenGL window: %s"), {SDL_GetError()});
    glClearColor(0, 0, 0, 0);
    return "";
}

const CanvasMapping& canvasMapping()
{
    return desktopState().mapping;
}

const CanvasMapping& askServerForWindowSize()
{
    followWindowSize();
    return desktopState().mapping;
}

void confinePointer(bool on)
{
    desktopState().confined = on;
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

namespace {

// Takes the clicks and keys given so far off SDL's queue into
// inputWhileBusy. The X events behind them (SDL_SYSWMEVENT, for keys SDL
// leaves unnamed) go; they are of no use once their keys are held.
void holdInput()
{
    const Uint32 input = SDL_KEYDOWNMASK | SDL_KEYUPMASK | SDL_MOUSEMOTIONMASK | SDL_MOUSEBUTTONDOWNMASK |
                         SDL_MOUSEBUTTONUPMASK;
    DesktopState& state = desktopState();
    std::vector<SDL_Event>& held = state.inputWhileBusy;
    SDL_Event taken[32];
    for (int n; (n = SDL_PeepEvents(taken, 32, SDL_GETEVENT, input)) > 0;) {
        held.insert(held.end(), taken, taken + n);
        for (int i = 0; i < n; i++)
            if (taken[i].type == SDL_KEYDOWN && taken[i].key.keysym.sym == SDLK_ESCAPE)
                state.stopAsked = true;
    }
    while (SDL_PeepEvents(taken, 32, SDL_GETEVENT, SDL_SYSWMEVENTMASK) > 0) {
    }
}

} // namespace

namespace {

// The busy pointer over the window, or the window's own again.
void showBusy(bool on)
{
    DesktopState& state = desktopState();
    SDL_SysWMinfo info;
    if (!x11Info(info))
        return;
    Display* display = info.info.x11.display;
    info.info.x11.lock_func();
    if (on) {
        if (!state.busyCursor)
            state.busyCursor = XCreateFontCursor(display, XC_watch);
        XDefineCursor(display, info.info.x11.window, state.busyCursor);
    } else {
        XUndefineCursor(display, info.info.x11.window);
    }
    XFlush(display);
    info.info.x11.unlock_func();
}

} // namespace

// While on, the pointer is set again each time: SDL sets its own when the
// pointer comes into the window.
void busyPointer(bool on)
{
    DesktopState& state = desktopState();
    if (!on && !state.busyBeside)
        return;
    state.busyBeside = on;
    showBusy(on);
    if (!on)
        SDL_SetCursor(SDL_GetCursor()); // SDL's own pointer again
}

void busy(bool on)
{
    DesktopState& state = desktopState();
    showBusy(on || state.busyBeside);
    Uint32 was = state.busySince;
    state.busySince = SDL_GetTicks();
    if (on) {
        state.inputWhileBusy.clear();
        state.stopAsked = false;
        fileDrop::refuse(true);
        return;
    }
    fileDrop::refuse(false);
    // After work the user had to wait for, or stopped, what was given
    // meanwhile goes; a moment's work keeps it, in the order it came.
    bool stopped = state.stopAsked;
    state.stopAsked = false;
    if (stopped || state.busySince - was >= 500) {
        // Where the pointer went while the work held its motions comes
        // through too: one of them goes back for dropInputMeanwhile to see.
        auto motion = std::find_if(state.inputWhileBusy.rbegin(), state.inputWhileBusy.rend(),
                                   [](const SDL_Event& event) { return event.type == SDL_MOUSEMOTION; });
        if (motion != state.inputWhileBusy.rend())
            SDL_PushEvent(&*motion);
        dropInputMeanwhile();
    } else {
        holdInput();
        for (SDL_Event& event : state.inputWhileBusy)
            SDL_PushEvent(&event);
    }
    state.inputWhileBusy.clear();
    if (!state.busyBeside)
        SDL_SetCursor(SDL_GetCursor()); // SDL's own pointer again
    if (state.busyPercentShown >= 0)
        setTitle("BrenmoV2");
    state.busyPercentShown = -1;
}

namespace {

// What the window does now and then while busy.
void answerWhileBusy()
{
    DesktopState& state = desktopState();
    SDL_PumpEvents(); // answers the window manager's pings
    fileDrop::serveWhileBusy();
    // Input waits aside, off SDL's queue of 128 events, which would
    // otherwise fill and lose what comes after: a focus change, the
    // window's close button.
    holdInput();
    // SDL sets its own pointer again when the pointer comes into the window.
    SDL_SysWMinfo info;
    if (state.busyCursor && x11Info(info)) {
        info.info.x11.lock_func();
        XDefineCursor(info.info.x11.display, info.info.x11.window, state.busyCursor);
        XFlush(info.info.x11.display);
        info.info.x11.unlock_func();
    }
}

} // namespace

void busyWait(int timeoutMs)
{
    pollfd woken{wakeFd(), POLLIN, 0};
    std::uint64_t count;
    if (woken.fd < 0 || poll(&woken, 1, timeoutMs) < 0)
        SDL_Delay(static_cast<Uint32>(timeoutMs));
    else if (woken.revents & POLLIN && read(woken.fd, &count, sizeof count) < 0) {
        // Read by another wait first: woken all the same.
    }
    answerWhileBusy();
}

void busyProgress(double done)
{
    DesktopState& state = desktopState();
    answerWhileBusy();
    int percent = static_cast<int>(done * 100);
    if (SDL_GetTicks() - state.busySince < 1000 || percent == state.busyPercentShown)
        return;
    state.busyPercentShown = percent;
    std::string title = translation::fill(_("BrenmoV2: %s%% read"), {std::to_string(percent)});
    setTitle(title);
}

bool stopAsked()
{
    return desktopState().stopAsked;
}

void movePointer(int x, int y)
{
    const CanvasMapping& mapping = desktopState().mapping;
    SDL_WarpMouse(withinWindow(x, mapping.width), withinWindow(y, mapping.height));
}

} // namespace windowSystem
