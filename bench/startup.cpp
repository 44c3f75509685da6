// Start-up, side by side in one X server (a private Xvfb, no window
// manager), with five starts of each program in turn:
//  - the floor: a bare SDL 1.2 program that shows a 512 x 512 GL window
//    cleared to black (bareGlWindow, built with this benchmark): from its
//    start until its window is mapped; and, in starts of their own where
//    it clears to a dark grey, until its first frame shows: the GL
//    driver's own time from a mapped window to a frame on it;
//  - BrenmoV2: from its start until its window is mapped, and until its
//    first frame shows (the menu strip drawn: the window's top rows are no
//    longer black);
//  - mtPaint, where it is installed, as a yardstick: from its start until
//    its main window is mapped.
// Windows are watched from this process's own connection (substructure
// events on the root, then the window's top rows read back): no process
// per poll. The goal: BrenmoV2's first frame within 1.1 times the floor's
// mapped window, medians against medians.
// BrenmoV2 starts both with GTK's accessibility bridge off (NO_AT_BRIDGE=1,
// as the tests run it) and on (a private session bus with at-spi2-core's
// launcher, as a desktop has): GTK starts after the first frame, which the
// bridge should not delay. Given OTHER, another build of the program, its
// first frames are timed alike, beside this build's.
// Usage: build/bench/brenmo_startup [starts] [OTHER]   (default 5)

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "harness.h"
#include "tempFolder.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

struct Timing {
    double mapped = -1, drawn = -1; // seconds from the start; -1: not seen
};

bool anythingDrawn(Display* display, Window window)
{
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return false;
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width), 8, AllPlanes, ZPixmap);
    if (!image)
        return false;
    bool drawn = false;
    for (int y = 0; y < 8 && !drawn; y++)
        for (int x = 0; x < attributes.width && !drawn; x++)
            drawn = (XGetPixel(image, x, y) & 0xFFFFFF) != 0;
    XDestroyImage(image);
    return drawn;
}

// Starts `argv` with `environment` added, and times it until its first
// top-level window is mapped and, when `untilDrawn`, shows something.
Timing timeStart(Display* display, const std::vector<std::string>& argv,
                 const std::vector<std::pair<std::string, std::string>>& environment, const std::string& folder,
                 bool untilDrawn)
{
    XSync(display, True); // nothing left from the last start
    // `environment` replaces what this process has; Program::unset takes a
    // variable out.
    std::vector<std::string> entries;
    for (char** e = environ; *e; e++) {
        std::string entry = *e;
        std::string name = entry.substr(0, entry.find('='));
        bool replaced = std::any_of(environment.begin(), environment.end(),
                                    [&](const auto& variable) { return variable.first == name; });
        if (!replaced)
            entries.push_back(entry);
    }
    for (const auto& [name, value] : environment)
        if (value != e2e::Program::unset)
            entries.push_back(name + "=" + value);
    std::vector<char*> envp, args;
    for (std::string& e : entries)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopies = argv;
    for (std::string& a : argCopies)
        args.push_back(a.data());
    args.push_back(nullptr);

    Timing timing;
    std::string here = get_current_dir_name();
    if (chdir(folder.c_str()) != 0)
        return timing;
    pid_t pid;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    Clock::time_point start = Clock::now();
    int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (chdir(here.c_str()) != 0 || spawned != 0)
        return timing;
    auto since = [&] { return std::chrono::duration<double>(Clock::now() - start).count(); };

    Window window = 0;
    while (since() < 20 && (timing.mapped < 0 || (untilDrawn && timing.drawn < 0))) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify && !window && !event.xmap.override_redirect) {
                window = event.xmap.window;
                timing.mapped = since();
            }
        }
        if (window && untilDrawn && anythingDrawn(display, window))
            timing.drawn = since();
        if (timing.mapped < 0 || (untilDrawn && timing.drawn < 0))
            std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    return timing;
}

double median(std::vector<double> values)
{
    values.erase(std::remove(values.begin(), values.end(), -1.0), values.end());
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

bool installed(const char* program)
{
    std::string command = std::string("command -v ") + program + " >/dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    int starts = argc > 1 ? std::atoi(argv[1]) : 5;
    std::string other = argc > 2 ? argv[2] : "";
    e2e::Screen screen;
    Display* display = XOpenDisplay(screen.name().c_str());
    if (!display) {
        std::fprintf(stderr, "cannot open %s\n", screen.name().c_str());
        return 1;
    }
    XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
    TempFolder home, folder;
    auto environment = screen.environment(home, false);
    environment.push_back({"NO_AT_BRIDGE", "1"});
    // As on a desktop: a session bus with the accessibility bus behind it,
    // and GTK's bridge on.
    e2e::PrivateSessionBus bus;
    if (bus.address.empty()) {
        std::fprintf(stderr, "no private session bus (dbus-run-session)\n");
        return 1;
    }
    auto bridged = screen.environment(home, false);
    bridged.push_back({"NO_AT_BRIDGE", e2e::Program::unset});
    bridged.push_back({"DBUS_SESSION_BUS_ADDRESS", bus.address});
    std::string here = std::string(BRENMO_BINARY_DIR);
    bool mtPaint = installed("mtpaint");

    // One start of each in turn, so that a busier moment of the machine
    // falls on all of them alike.
    std::vector<double> floorMapped, floorDrawn, mapped, drawn, drawnBridged, otherDrawn, otherBridged, mtPaintMapped;
    for (int i = 0; i < starts; i++) {
        floorMapped.push_back(
            timeStart(display, {here + "/bench/brenmo_bare_gl_window"}, environment, folder.path, false).mapped);
        floorDrawn.push_back(
            timeStart(display, {here + "/bench/brenmo_bare_gl_window", "16"}, environment, folder.path, true).drawn);
        Timing brenmo = timeStart(display, {here + "/brenmo"}, environment, folder.path, true);
        mapped.push_back(brenmo.mapped);
        drawn.push_back(brenmo.drawn);
        drawnBridged.push_back(timeStart(display, {here + "/brenmo"}, bridged, folder.path, true).drawn);
        if (!other.empty()) {
            otherDrawn.push_back(timeStart(display, {other}, environment, folder.path, true).drawn);
            otherBridged.push_back(timeStart(display, {other}, bridged, folder.path, true).drawn);
        }
        if (mtPaint)
            mtPaintMapped.push_back(timeStart(display, {"mtpaint"}, environment, folder.path, false).mapped);
    }
    double floor = median(floorMapped), first = median(drawn), firstBridged = median(drawnBridged);
    double floorFirst = median(floorDrawn);
    std::printf("medians of %d starts: floor (bare SDL 1.2 GL window) mapped %.3f s, its own first frame %.3f s; "
                "BrenmoV2 mapped %.3f s, first frame %.3f s = %.2f x the floor's mapped window (goal 1.10), "
                "%.2f x the floor's first frame",
                starts, floor, floorFirst, median(mapped), first, floor > 0 ? first / floor : 0.0,
                floorFirst > 0 ? first / floorFirst : 0.0);
    if (mtPaint)
        std::printf("; mtPaint mapped %.3f s\n", median(mtPaintMapped));
    else
        std::printf("; mtPaint not installed\n");
    std::printf("with the accessibility bridge on: first frame %.3f s = %.2f x with it off\n", firstBridged,
                first > 0 ? firstBridged / first : 0.0);
    if (!other.empty()) {
        double otherFirst = median(otherDrawn), otherFirstBridged = median(otherBridged);
        std::printf("%s: first frame %.3f s, with the bridge on %.3f s; this build's = %.2f x and %.2f x that\n",
                    other.c_str(), otherFirst, otherFirstBridged, otherFirst > 0 ? first / otherFirst : 0.0,
                    otherFirstBridged > 0 ? firstBridged / otherFirstBridged : 0.0);
    }
    XCloseDisplay(display);
    return 0;
}
