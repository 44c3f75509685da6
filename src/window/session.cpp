// The program's session on the X display: SDL's video started there (and
// again while the display resets), a hangup taken as a close request, and
// the end of the program when the X server or the window is gone.

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

#include "window/clipboard.h"
#include "window/desktopState.h"
#include "window/windowSystem.h"
#include "text/translation.h"

namespace windowSystem {
namespace {

// A hangup (the terminal the program was started from closed) is handled
// as SIGTERM is: SDL turns that into a close request, which asks about
// unsaved changes. Only async-signal-safe calls here.
void onHangup(int)
{
    raise(SIGTERM);
}

// SDL's handlers for SIGTERM and SIGINT, which make close requests of them.
struct sigaction sdlTermination = {}, sdlInterrupt = {};

// SIGTERM and SIGINT are also noted, so that a notice open when one comes is
// closed and the close request reaches the program. Only async-signal-safe
// calls here.
void onTermination(int number, siginfo_t* info, void* context)
{
    desktopState().terminationAsked = 1;
    const struct sigaction& sdl = number == SIGINT ? sdlInterrupt : sdlTermination;
    if (sdl.sa_flags & SA_SIGINFO)
        sdl.sa_sigaction(number, info, context);
    else if (sdl.sa_handler != SIG_DFL && sdl.sa_handler != SIG_IGN)
        sdl.sa_handler(number);
}

// Xlib's own handler exits through atexit, where SDL's shutdown waits for
// the dead server forever. Only async-signal-safe calls here as well: the
// connection and everything behind it are gone.
int onLostDisplay(Display*)
{
    const std::string& message = desktopState().lostDisplayMessage;
    ssize_t written = write(STDERR_FILENO, message.data(), message.size());
    (void)written;
    _exit(1);
}

// A request about the window after it was destroyed fails with BadWindow or
// BadDrawable: the program ends there as it does when the server goes,
// before GL or SDL trip over the window that is not there; an unsaved
// drawing stays in its journal. An error about a drag's source that went in
// the middle of the drag is nothing to act on. Other errors go to the
// handler that was there before (SDL's, or GDK's once GTK has started).
int onXError(Display* display, XErrorEvent* error)
{
    const DesktopState& state = desktopState();
    // The drop receiver's and the clipboard's connections talk to other
    // programs' windows, which may go at any moment.
    if (display == state.dropDisplay || display == clipboard::display())
        return 0;
    for (HeardXErrors* heard = state.heard; heard; heard = heard->outer) {
        if (heard->display == display && heard->resource == error->resourceid) {
            heard->errors++;
            return 0;
        }
    }
    if (display == state.programDisplay && state.programWindow && error->resourceid == state.programWindow &&
        (error->error_code == BadWindow || error->error_code == BadDrawable)) {
        ssize_t written = write(STDERR_FILENO, state.windowGoneMessage.data(), state.windowGoneMessage.size());
        (void)written;
        _exit(1);
    }
    return state.nextErrorHandler ? state.nextErrorHandler(display, error) : 0;
}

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

namespace {

void handleErrors()
{
    XErrorHandler before = XSetErrorHandler(onXError);
    if (before != onXError)
        desktopState().nextErrorHandler = before;
}

} // namespace

void handleXErrors()
{
    handleErrors();
    XSetIOErrorHandler(onLostDisplay);
}

HeardXErrors::HeardXErrors(Display* display, unsigned long resource)
    : display(display), resource(resource), outer(desktopState().heard)
{
    handleErrors(); // where the window has not come yet
    desktopState().heard = this;
}

HeardXErrors::~HeardXErrors()
{
    // The errors of requests made while it listened, which the server may
    // not have answered yet, are its own: not a later scope's, nor the
    // handler's after it.
    XSync(display, False);
    desktopState().heard = outer;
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
    DesktopState& state = desktopState();
    state.lostDisplayMessage =
        translation::forTerminal(std::string("brenmo: ") + _("lost the connection to the X server")) + "\n";
    state.windowGoneMessage =
        translation::forTerminal(std::string("brenmo: ") + _("the window was destroyed by another program")) + "\n";
    SDL_SysWMinfo info;
    if (x11Info(info)) {
        state.programDisplay = info.info.x11.display;
        state.programWindow = info.info.x11.window;
    }
    handleXErrors();
    // A write to a server that has gone (GL's picture sent as the server
    // closes) fails, and the connection's next use comes to the handler
    // above; SIGPIPE would end the program first, saying nothing.
    signal(SIGPIPE, SIG_IGN);
    for (auto [number, sdl] : {std::pair{SIGTERM, &sdlTermination}, std::pair{SIGINT, &sdlInterrupt}}) {
        if (sigaction(number, nullptr, sdl) == 0 && sdl->sa_handler != SIG_IGN) {
            struct sigaction noted = {};
            noted.sa_sigaction = onTermination;
            noted.sa_flags = SA_SIGINFO;
            sigemptyset(&noted.sa_mask);
            sigaction(number, &noted, nullptr);
        }
    }
    // A hangup that is ignored (nohup) stays ignored.
    struct sigaction current;
    if (sigaction(SIGHUP, nullptr, &current) == 0 && current.sa_handler != SIG_IGN) {
        struct sigaction hangup = {};
        hangup.sa_handler = onHangup;
        sigemptyset(&hangup.sa_mask);
        sigaction(SIGHUP, &hangup, nullptr);
    }
}

} // namespace windowSystem
