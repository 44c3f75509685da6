// Before Xlib, whose macros (None, Bool) would break its templates.
#include <gtest/gtest.h>

#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace e2e {

// Canvas::click() and shows() compare against this to tell bare canvas from something drawn, often
// with tolerance 0.
const Color black = {0, 0, 0};
// pixel() returns this when capture() gives it no pixel. No pixel that was read can equal it,
// because pixel() masks each channel to 0..255.
const Color unread = {-1, -1, -1};
// A marker compared by its text, not by its address: where an environment entry has this value,
// the child calls unsetenv() instead of setenv(). An empty string could not serve, as speaking()
// passes empty values that must really be set. The hex escape ends at the bracket, which is no hex
// digit.
const char* const Program::unset = "\x7f(unset)";
const char* const Program::defaultColors = "1 0 0\n0 1 0\n0.2 0.4 1\n";
// The colours of defaultColors as 0..255 channels: 0.2 * 255 = 51 and 0.4 * 255 = 102. The two
// must change together, since tests start the program with the text and look for these values on
// the screen.
const Color paletteColors[3] = {{255, 0, 0}, {0, 255, 0}, {51, 102, 255}};

// Each channel is compared on its own and the limit is inclusive: with tolerance 4, a red of 55 is
// near 51 and 56 is not. An unread colour is near nothing, not even another unread one, so a
// failed read cannot pass for a match.
bool Color::near(const Color& o, int tolerance) const
{
    if (!read() || !o.read())
        return false;
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, const Color& c)
{
    if (!c.read())
        return out << "(unread)";
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// The condition runs before the clock is looked at, so it is tried at least once even with zero
// seconds, and once more after the last sleep. Callers rely on it being called repeatedly:
// conditions here reap processes, serve X events and send requests. The deadline does not
// interrupt a condition, so one that waits itself can make the whole take longer.
bool waitFor(const std::function<bool()>& condition, double seconds)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// ---------------------------------------------------------------- Screen

namespace {

// Windows come and go under the harness's feet; a request about one that is
// gone fails quietly and the wait goes on. Every error is kept, though, so
// that a read of the screen can tell that it was answered with one.
struct RecordedError {
    ::Display* dpy;
    // The number Xlib gave the failed request on its connection. ErrorWatch compares it with the
    // range of its own requests to tell whose error this was.
    unsigned long serial;
    unsigned char code, request;
};
// Shared by all connections, because Xlib has one error handler for the whole process. That is why
// each entry carries its display.
std::vector<RecordedError> recordedErrors;

// Screen's constructor installs this in place of Xlib's default handler, which would end the test
// process at the first error. It runs while Xlib is reading from the connection, where no X
// request may be made, so it just stores the error for ErrorWatch to look at later.
int recordError(::Display* dpy, XErrorEvent* e)
{
    // Keeps the list bounded over a long run: at 256 entries the oldest 128 go, so 129 remain
    // after the push. An ErrorWatch spans a handful of requests, far fewer than what is kept.
    if (recordedErrors.size() >= 256) // only the latest matter
        recordedErrors.erase(recordedErrors.begin(), recordedErrors.begin() + 128);
    recordedErrors.push_back({dpy, e->serial, e->error_code, e->request_code});
    return 0;
}

// The errors that requests made on `dpy` since it was made raise: a read
// that raised one failed, whatever it returned.
class ErrorWatch {
public:
    // NextRequest is the number the next request will get, so whatever was sent before the watch
    // was made falls below the range. Make the watch before the read it is to judge.
    explicit ErrorWatch(::Display* dpy) : dpy(dpy), first(NextRequest(dpy)) {}
    // "" when none; else the errors, as the server named them.
    std::string errors() const
    {
        // Errors arrive asynchronously, so the server must first have dealt with everything sent.
        // The end is taken after the sync: if the watch began at 41, the read was 41 and the sync
        // 42, then the end is 43 and errors 41 and 42 count.
        XSync(dpy, False);
        unsigned long end = NextRequest(dpy);
        std::string text;
        for (const RecordedError& e : recordedErrors) {
            if (e.dpy != dpy || e.serial < first || e.serial >= end)
                continue;
            char name[128] = "";
            XGetErrorText(dpy, e.code, name, sizeof name);
            text += (text.empty() ? "" : "; ") + std::string(name) + " (request " + std::to_string(e.request) + ")";
        }
        return text;
    }

private:
    ::Display* dpy;
    unsigned long first;
};

// A connection opened anew may have the address of one closed before:
// the errors of that one are not its own.
::Display* opened(::Display* dpy)
{
    // Request numbers start over on a new connection, so an old entry with the same address could
    // fall into the range of a new ErrorWatch and make a good read look failed.
    recordedErrors.erase(std::remove_if(recordedErrors.begin(), recordedErrors.end(),
                                        [&](const RecordedError& e) { return e.dpy == dpy; }),
                         recordedErrors.end());
    return dpy;
}

std::string hex(unsigned long n)
{
    std::ostringstream out;
    out << "0x" << std::hex << n;
    return out.str();
}

// Starts a program with its output thrown away; its pid.
pid_t spawn(const std::vector<std::string>& argv,
            const std::vector<std::pair<std::string, std::string>>& environment)
{
    // The return value says nothing about whether the program could be run: a failed exec shows up
    // as exit status 127 in the child. Callers therefore wait for a sign of life, such as a
    // display number, a socket or a property on the root window. The given variables are added to
    // the inherited environment.
    pid_t pid = fork();
    if (pid == 0) {
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (const auto& [name, value] : environment)
            setenv(name.c_str(), value.c_str(), 1);
        // The pointers refer to the strings in argv, which live until the exec replaces the
        // process. The list must end with a null pointer, as execvp finds its end by it.
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // _exit rather than exit: the child holds a copy of the test process's stdio buffers and
        // exit handlers, and exit would flush and run them a second time.
        _exit(127);
    }
    return pid;
}

// Ends a process the harness started; one that does not end within ten
// seconds of the signal is killed, so a stuck server never hangs a test.
void stop(pid_t& pid, int signal = SIGTERM)
{
    // The check matters beyond skipping work: kill() with -1 addresses every process the user may
    // signal, and with 0 the test's own group. A failed fork and an earlier stop() both leave -1
    // here.
    if (pid > 0) {
        kill(pid, signal);
        if (!waitFor([&] { return waitpid(pid, nullptr, WNOHANG) == pid; }, 10)) {
            // SIGKILL cannot be caught or ignored, so the wait after it may block. That wait also
            // reaps the child, which would otherwise stay behind as a zombie.
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    // Makes a second stop() do nothing. That happens in practice: killServer() stops both
    // processes and the destructor stops them again.
    pid = -1;
}

} // namespace

// These strings become part of the test names through the suite's name generator, and googletest
// accepts just letters, digits and underscores there. They also have to differ from each other.
// The return after the switch covers a value outside the enumeration.
std::string sessionName(Session session)
{
    switch (session) {
    case Session::bare: return "BareX";
    case Session::wayland: return "WaylandSession";
    case Session::windowManager: return "WindowManager";
    }
    return "";
}

// googletest finds this by argument-dependent lookup when it prints a parameter, so a failure
// names the session instead of showing the enumeration's raw value.
void PrintTo(Session session, std::ostream* out)
{
    *out << sessionName(session);
}

// The order is fixed: the server first, then the harness's own connection, then the companion,
// because openbox needs a display to manage. When the constructor returns, the window manager or
// the Wayland socket is ready, so a Program can be started straight away.
Screen::Screen(Session session, int width, int height, bool resets) : kind(session)
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    // With -displayfd the server picks a free display number itself and writes it to the pipe once
    // it takes connections. So several test processes can run side by side, and no separate wait
    // for the server is needed.
    std::vector<std::string> xvfb = {"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     std::to_string(width) + "x" + std::to_string(height) + "x24",
                                     "-nolisten", "tcp"};
    // Without -noreset an X server starts afresh when its last client leaves, losing what was
    // stored on the root window. The harness's open connection normally prevents that, so the
    // setting matters once letGo() has closed it.
    if (!resets)
        xvfb.push_back("-noreset");
    // The child finds the write end under the same number, which was passed on the command line.
    // The parent closes its own copy right after, so that the read below sees end of file if Xvfb
    // dies without writing. With the copy open it would block.
    server = spawn(xvfb, {}); // the pipe's end is inherited
    ::close(fds[1]);
    std::string number;
    char c;
    // Read byte by byte up to the newline: "99" and a newline give the display ":99". End of file
    // before any digit leaves the text empty, which is taken as a failed start.
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    displayName = ":" + number;
    // Installed before the first connection is opened, so that no request of the harness meets the
    // default handler. It applies to every later connection too, including those of DragSource.
    XSetErrorHandler(recordError);
    dpy = opened(XOpenDisplay(displayName.c_str()));
    if (!dpy)
        throw std::runtime_error("cannot open " + displayName);

    if (kind == Session::wayland) {
        waylandSocket = "wayland-brenmo";
        companion = spawn({"weston", "--backend=headless-backend.so", "--socket=" + waylandSocket,
                           "--no-config", "--idle-time=0"},
                          {{"XDG_RUNTIME_DIR", runtime.path}});
        // The socket's file appears when weston begins to listen, so its presence serves as the
        // sign that clients can connect.
        if (!waitFor([&] { return std::filesystem::exists(runtime.file(waylandSocket)); }, 20))
            throw std::runtime_error("weston did not start");
        // An unprivileged program reaches it by its full path.
        chmod(runtime.path.c_str(), 0755);
        // Connecting to a Unix socket takes write permission on its file, and reaching it takes
        // search permission on the folder. Both are needed by a program that runs as another user.
        chmod(runtime.file(waylandSocket).c_str(), 0777);
    } else if (kind == Session::windowManager) {
        companion = spawn({"openbox", "--sm-disable"}, {{"DISPLAY", displayName}});
        Atom check = XInternAtom(dpy, "_NET_SUPPORTING_WM_CHECK", False);
        bool up = waitFor([&] {
            Atom type;
            int format;
            unsigned long count, after;
            unsigned char* data = nullptr;
            bool found = XGetWindowProperty(dpy, DefaultRootWindow(dpy), check, 0, 1, False, XA_WINDOW,
                                            &type, &format, &count, &after, &data) == Success && count == 1;
            if (data)
                XFree(data);
            return found;
        }, 20);
        if (!up)
            throw std::runtime_error("openbox did not start");
        // Up is not yet running: the check window comes early in openbox's
        // start, its event loop last. A session's programs start once the
        // window manager answers, so the tests' do too: once it tells a
        // window's frame when asked (what the program asks at its start).
        Window probe = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 64, 64, 0, 0, 0);
        // Selected before the request goes out, so that the change of the property, which is the
        // window manager's answer, cannot slip by unheard. The probe is never mapped and no test
        // sees it.
        XSelectInput(dpy, probe, PropertyChangeMask);
        Atom extents = XInternAtom(dpy, "_NET_FRAME_EXTENTS", False);
        XEvent request = {};
        request.xclient.type = ClientMessage;
        request.xclient.window = probe;
        request.xclient.message_type = XInternAtom(dpy, "_NET_REQUEST_FRAME_EXTENTS", False);
        request.xclient.format = 32;
        // Asked again and again: openbox drops what came before it could
        // take it, as it starts.
        int polls = 0;
        bool answering = waitFor([&] {
            // waitFor() polls about every 20 ms, so the request is sent on the first poll and then
            // roughly every 200 ms. The counter lives outside the lambda because it has to survive
            // from one poll to the next.
            if (polls++ % 10 == 0) {
                XSendEvent(dpy, DefaultRootWindow(dpy), False, SubstructureRedirectMask | SubstructureNotifyMask,
                           &request);
                XFlush(dpy);
            }
            XEvent event;
            bool told = false;
            // The whole queue is drained on each poll. Changes of other properties on the probe
            // are passed over, and one change of the frame extents among them is enough.
            while (XCheckTypedWindowEvent(dpy, probe, PropertyNotify, &event))
                told = told || event.xproperty.atom == extents;
            return told;
        }, 20);
        // Destroyed before the result is judged, and synced, so the probe is gone before any
        // program starts and cannot turn up among the windows.
        XDestroyWindow(dpy, probe);
        XSync(dpy, False);
        if (!answering)
            throw std::runtime_error("openbox did not answer");
    }
}

// Connections are closed before the server is stopped, because Xlib ends the process when it finds
// a connection's server gone. The companion, a client or neighbour of that server, is stopped
// before it as well. The display may be null here after letGo() or killServer().
Screen::~Screen()
{
    if (keyWatch)
        XCloseDisplay(keyWatch);
    stop(companion);
    if (dpy)
        XCloseDisplay(dpy);
    stop(server);
}

std::vector<std::pair<std::string, std::string>> Screen::environment(const TempFolder& home,
                                                                     bool unprivileged) const
{
    // The program's own home, and no state or settings of whoever runs the tests.
    std::vector<std::pair<std::string, std::string>> env = {
        {"DISPLAY", displayName},
        {"HOME", home.path},
        {"XDG_RUNTIME_DIR", home.path},
        {"XDG_CONFIG_HOME", home.file(".config")},
        {"XDG_STATE_HOME", home.file(".local/state")},
        {"XDG_DATA_HOME", home.file(".local/share")},
    };
    // libwayland looks for a plain socket name in XDG_RUNTIME_DIR, so an ordinary program gets
    // weston's folder there. An unprivileged one keeps its own home as runtime folder and is given
    // the socket's absolute path, which needs no lookup.
    if (kind == Session::wayland) {
        if (unprivileged) {
            env.push_back({"WAYLAND_DISPLAY", runtime.file(waylandSocket)});
        } else {
            // Index 2 is the XDG_RUNTIME_DIR entry of the list above. Reordering that list without
            // changing this index would overwrite another variable.
            env[2].second = runtime.path;
            env.push_back({"WAYLAND_DISPLAY", waylandSocket});
        }
    }
    return env;
}

// Xlib clients get these resources as they were when they opened the display, so set them before
// starting the Program that is to see them. The new text replaces all earlier resources.
void Screen::setResources(const std::string& resources)
{
    XChangeProperty(dpy, DefaultRootWindow(dpy), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(resources.c_str()), static_cast<int>(resources.size()));
    XSync(dpy, False);
}

Window Screen::transientFor(Window w) const
{
    Window owner = None;
    return XGetTransientForHint(dpy, w, &owner) ? owner : None;
}

// Returns once the server has taken the request, which under a window manager is before the window
// has its new size. Use resizeAndWait() when the next step depends on the result.
void Screen::resize(Window w, int width, int height)
{
    XResizeWindow(dpy, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSync(dpy, False);
}

// Returns whether an answer came, and reports the size the window really has, which may differ
// from the one asked for when a window manager or the program sets limits. The size is read even
// when no answer came.
bool Screen::resizeAndWait(Window w, int width, int height, int& gotWidth, int& gotHeight)
{
    XSelectInput(dpy, w, StructureNotifyMask);
    XSync(dpy, False);
    XEvent event;
    // Throws away notices that were already queued, so that the one waited for below comes after
    // this resize and not from an earlier change.
    while (XCheckTypedWindowEvent(dpy, w, ConfigureNotify, &event)) {
    }
    XResizeWindow(dpy, w, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(dpy);
    // A window manager that changes nothing still says so, with a
    // ConfigureNotify of its own making.
    bool answered = waitFor([&] {
        XSync(dpy, False);
        return XCheckTypedWindowEvent(dpy, w, ConfigureNotify, &event) != 0;
    });
    // An event mask belongs to one connection, so this ends the harness's own interest and leaves
    // the program's selection alone. Otherwise later notices would pile up in the queue.
    XSelectInput(dpy, w, NoEventMask);
    size(w, gotWidth, gotHeight);
    return answered;
}

void Screen::move(Window w, int x, int y)
{
    XMoveWindow(dpy, w, x, y);
    XSync(dpy, False);
}

// The connection must be closed before the server dies, and the pointer cleared so that the
// destructor does not close it again. The given signal goes to the server; the companion gets the
// default one.
void Screen::killServer(int signal)
{
    stop(companion);
    XCloseDisplay(dpy); // the harness must not notice the loss itself
    dpy = nullptr;
    stop(server, signal);
}

// The length is counted in units of 4 bytes, so at most 4096 bytes are read and longer text is
// cut. The result is empty when the property is missing or does not hold 8-bit items, so an empty
// property and a missing one look alike.
std::string Screen::textProperty(Window w, const char* name) const
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1024, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success && data) {
        if (format == 8)
            text.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
    }
    return text;
}

// Asks for zero bytes of the value: the server still reports the type, so the size of the property
// does not matter. A missing property has type None and gives an empty string.
std::string Screen::propertyType(Window w, const char* name) const
{
    Atom type = None;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string text;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 0, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success && type != None) {
        if (char* atom = XGetAtomName(dpy, type)) {
            text = atom;
            XFree(atom);
        }
    }
    if (data)
        XFree(data);
    return text;
}

// Follows the usual selection exchange: a throwaway window asks the owner to convert its selection
// to UTF-8 and store it in a property, then waits for the notice. With no owner it returns at once
// instead of waiting out the 5 seconds. The text is read by textProperty() and shares its limit of
// 4096 bytes.
std::string Screen::selectionText(const char* selection)
{
    Atom which = XInternAtom(dpy, selection, False);
    if (XGetSelectionOwner(dpy, which) == None)
        return "";
    Window requestor = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    Atom property = XInternAtom(dpy, "BRENMO_TEST_SELECTION", False);
    XConvertSelection(dpy, which, XInternAtom(dpy, "UTF8_STRING", False), property, requestor, CurrentTime);
    XFlush(dpy);
    std::string text;
    waitFor([&] {
        XEvent event;
        if (!XCheckTypedWindowEvent(dpy, requestor, SelectionNotify, &event))
            return false;
        // A notice with property None is the owner's refusal. It ends the wait like a success
        // does, but leaves the text empty.
        if (event.xselection.property != None)
            text = textProperty(requestor, "BRENMO_TEST_SELECTION");
        return true;
    }, 5);
    XDestroyWindow(dpy, requestor);
    return text;
}

// Works because a client reads its events in the order the server queued them: when the ping is
// answered, whatever was queued for the window before it has been read. Input goes over another
// connection, so it must have been synced before this call, as moveTo(), key() and click() do.
// False means no answer within 15 seconds.
bool Screen::tookEarlierInput(Window w)
{
    // The answer comes to the root window; a connection of its own hears
    // it, so that no other wait of the harness sees its events.
    ::Display* listener = XOpenDisplay(displayName.c_str());
    if (!listener)
        return false;
    Window root = DefaultRootWindow(listener);
    // A program sends its answer to the root window with the substructure masks, so this selection
    // is what lets the listener hear it. It is synced before the ping leaves, or a quick answer
    // could come before anyone listens.
    XSelectInput(listener, root, SubstructureNotifyMask);
    XSync(listener, False);
    // The top bit of the 32 is clear, so the value comes back unchanged when Xlib widens the
    // message's items to a signed long. Two calls may use the same token because each has a new
    // listener.
    const long token = 0x42524e4d; // any time stamp; the answer carries it back
    Atom protocols = XInternAtom(listener, "WM_PROTOCOLS", False);
    Atom ping = XInternAtom(listener, "_NET_WM_PING", False);
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = protocols;
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(ping);
    e.xclient.data.l[1] = token;
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(listener, w, False, NoEventMask, &e);
    XSync(listener, False);
    bool answered = waitFor([&] {
        XEvent event;
        // Other client messages reach the root too, so the answer is accepted when protocol, token
        // and window all match. Those that do not match are taken off the queue and dropped.
        while (XCheckTypedWindowEvent(listener, root, ClientMessage, &event))
            if (event.xclient.message_type == protocols && static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                event.xclient.data.l[1] == token && static_cast<Window>(event.xclient.data.l[2]) == w)
                return true;
        return false;
    }, 15);
    XCloseDisplay(listener);
    return answered;
}

// Finds text without knowing the font: each unbroken run of pixel rows with something dark in it
// becomes one line, with the leftmost and rightmost dark column seen in the run. If rows 40 to 49
// hold dark pixels, row 50 none and row 51 some again, that makes two lines. The columns can be
// narrowed; a negative or too large end means the window's edge.
std::vector<Screen::TextLine> Screen::textLines(Window w, int fromX, int toX) const
{
    int width, height;
    size(w, width, height);
    if (toX < 0 || toX > width)
        toX = width;
    std::vector<unsigned long> pixels = capture(w);
    // Dark means that the three channels add up to less than 300: (90, 90, 90) with 270 counts,
    // (120, 120, 60) with exactly 300 does not. A strongly coloured pixel can therefore be light
    // even if one channel is zero.
    auto dark = [&](int x, int y) {
        unsigned long p = pixels[static_cast<size_t>(y * width + x)];
        return ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF) < 3 * 100;
    };
    std::vector<TextLine> lines;
    bool inLine = false;
    for (int y = 0; y < height && !pixels.empty(); y++) {
        // Starting values for a row with nothing dark: any dark pixel lowers the left and raises
        // the right, so a right still at -1 marks the gap that ends a line.
        int left = width, right = -1;
        for (int x = std::max(0, fromX); x < toX; x++) {
            if (dark(x, y)) {
                left = std::min(left, x);
                right = std::max(right, x);
            }
        }
        if (right < 0) {
            inLine = false;
        } else if (!inLine) {
            lines.push_back({y, y, left, right});
            inLine = true;
        } else {
            TextLine& line = lines.back();
            line.bottom = y;
            line.left = std::min(line.left, left);
            line.right = std::max(line.right, right);
        }
    }
    return lines;
}

// The UTF-8 name comes first, as toolkits set it and WM_NAME may hold the title in an older
// encoding. Windows made by otherWindow() set just the old one.
std::string Screen::title(Window w) const
{
    std::string name = textProperty(w, "_NET_WM_NAME");
    return name.empty() ? textProperty(w, "WM_NAME") : name;
}

// Empty when the property is missing or does not hold 32-bit items. Callers treat that as "not
// told": workArea() falls back to the screen and Program's constructor skips the window.
std::vector<unsigned long> Screen::numbersProperty(Window w, const char* name) const
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::vector<unsigned long> numbers;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1 << 20, False, AnyPropertyType, &type,
                           &format, &count, &after, &data) == Success && data) {
        if (format == 32) // Xlib hands 32-bit items over as longs
            numbers.assign(reinterpret_cast<unsigned long*>(data), reinterpret_cast<unsigned long*>(data) + count);
        XFree(data);
    }
    return numbers;
}

std::string Screen::windowClass(Window w) const
{
    XClassHint hint = {};
    std::string name;
    if (XGetClassHint(dpy, w, &hint)) {
        name = hint.res_class ? hint.res_class : "";
        XFree(hint.res_name);
        XFree(hint.res_class);
    }
    return name;
}

// IsViewable also requires every ancestor to be mapped, so a mapped client inside a hidden frame
// does not count. A window that no longer exists gives false, its error being merely recorded.
bool Screen::viewable(Window w) const
{
    XWindowAttributes a = {};
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

namespace {

// XQueryTree lists children from the bottom of the stack to the top, and above() and
// describeWindows() depend on that order being kept. A window that is gone gives an empty list.
std::vector<Window> childrenOf(::Display* dpy, Window w)
{
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    std::vector<Window> found;
    if (XQueryTree(dpy, w, &root, &parent, &children, &count) && children)
        found.assign(children, children + count);
    if (children)
        XFree(children);
    return found;
}

// The server hands over the list of children along with the parent, so it has to be freed although
// it is not wanted. None is the answer for a window that is gone, which ends the climb in
// frameOf().
Window parentOf(::Display* dpy, Window w)
{
    Window root, parent = None, *children = nullptr;
    unsigned int count;
    if (!XQueryTree(dpy, w, &root, &parent, &children, &count))
        return None;
    if (children)
        XFree(children);
    return parent;
}

bool hasProperty(::Display* dpy, Window w, const char* name)
{
    Atom type = None;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 0, False, AnyPropertyType, &type,
                       &format, &count, &after, &data);
    if (data)
        XFree(data);
    return type != None;
}

} // namespace

// A window manager puts each client in a frame of its own; without one the
// client is the child of the root.
Window Screen::clientIn(Window frame) const
{
    // A window manager puts WM_STATE on the clients it manages, while WM_NAME is set by the client
    // itself and is what finds it when no manager runs. The search goes depth first and stops at
    // the first window with either, so a client's inner windows are not reached.
    if (hasProperty(dpy, frame, "WM_STATE") || hasProperty(dpy, frame, "WM_NAME"))
        return frame;
    for (Window child : childrenOf(dpy, frame)) {
        Window client = clientIn(child);
        if (client != None)
            return client;
    }
    return None;
}

// Climbs from parent to parent up to the direct child of the root. Without a window manager that
// is the window itself. The root, and a window that vanishes during the climb, give None.
Window Screen::frameOf(Window w) const
{
    Window root = DefaultRootWindow(dpy);
    while (w != None && w != root) {
        Window parent = parentOf(dpy, w);
        if (parent == root)
            return w;
        w = parent;
    }
    return None;
}

// Makes the harness no client of the server until something needs it again. windows(),
// describeWindows(), otherWindow(), setRootNumbers() and setWindowScaling() reconnect by
// themselves; the other methods use the connection as it is, so call one of those first. Windows
// the harness made over the old connection are destroyed with it.
void Screen::letGo()
{
    if (dpy)
        XCloseDisplay(dpy);
    dpy = nullptr;
}

// Retries for up to 20 seconds, because a server may not take a connection at the very moment it
// is asked. Does nothing while a connection is open, so it is cheap to call first.
void Screen::connect() const
{
    if (!dpy)
        waitFor([&] { return (dpy = opened(XOpenDisplay(displayName.c_str()))) != nullptr; }, 20);
    if (!dpy)
        throw std::runtime_error("cannot open " + displayName + " again");
}

// Lists the clients on screen whose title is exactly the wanted one, bottom first. A window may
// vanish between the query and the look at it; it then fails the test for being viewable and is
// left out, so callers can poll this freely.
std::vector<Window> Screen::windows(const std::string& wanted) const
{
    connect();
    std::vector<Window> found;
    XSync(dpy, False);
    for (Window frame : childrenOf(dpy, DefaultRootWindow(dpy))) {
        Window client = viewable(frame) ? clientIn(frame) : None;
        if (client != None && viewable(client) && title(client) == wanted)
            found.push_back(client);
    }
    return found;
}

// A later place in the list means higher on the screen. Frames are compared, not clients, as the
// stacking order is that of the root's children. A window not in the list gets the place past the
// end, so both must exist when this is asked.
bool Screen::above(Window upper, Window lower) const
{
    std::vector<Window> stack = childrenOf(dpy, DefaultRootWindow(dpy));
    auto at = [&](Window w) { return std::find(stack.begin(), stack.end(), frameOf(w)) - stack.begin(); };
    return at(upper) > at(lower);
}

// The keyboard may belong to an inner window of a toolkit or to the manager's frame, so this
// climbs to the frame and searches down again for its client. That makes the result comparable
// with what windows() returns. None and PointerRoot are special values and not windows.
Window Screen::focusedTopLevel() const
{
    Window focus;
    int revert;
    XGetInputFocus(dpy, &focus, &revert);
    if (focus == None || focus == PointerRoot)
        return None;
    Window frame = frameOf(focus);
    return frame == None ? None : clientIn(frame);
}

std::string Screen::describeWindows() const
{
    connect();
    XSync(dpy, False);
    Window focus;
    int revert;
    XGetInputFocus(dpy, &focus, &revert);
    Window focused = focusedTopLevel();
    std::ostringstream out;
    out << "mapped windows, bottom first:";
    for (Window frame : childrenOf(dpy, DefaultRootWindow(dpy))) {
        if (!viewable(frame))
            continue;
        Window client = clientIn(frame);
        XWindowAttributes a = {};
        XGetWindowAttributes(dpy, frame, &a);
        out << "\n  " << hex(frame) << " " << a.width << "x" << a.height << "+" << a.x << "+" << a.y;
        if (a.override_redirect)
            out << " override-redirect";
        if (client != None)
            out << ", client " << hex(client) << " \"" << title(client) << "\"" << (client == focused ? " (keyboard)" : "");
    }
    out << "\n  the keyboard's window: " << hex(focus);
    return out.str();
}

// Gives root coordinates because the faked pointer motion is placed on the screen and not in a
// window. It is asked anew for each move, since a window manager may have moved the window in
// between.
void Screen::origin(Window w, int& x, int& y) const
{
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
}

// A failed read is reported as a test failure at the caller's place in the source, which is what
// the extra parameter carries. It then leaves -1 in both values; capture() looks for that and
// stops without a second report.
void Screen::size(Window w, int& width, int& height, Where where) const
{
    ErrorWatch watch(dpy);
    XWindowAttributes a = {};
    bool got = XGetWindowAttributes(dpy, w, &a) != 0;
    std::string errors = watch.errors();
    if (!got || !errors.empty()) {
        ADD_FAILURE_AT(where.file, where.line) << "the size of window " << hex(w) << " could not be read: "
                                               << (errors.empty() ? "XGetWindowAttributes failed" : errors);
        width = height = -1;
        return;
    }
    width = a.width;
    height = a.height;
}

// Shared edges count as inside: in a window of 512 x 512, a 12 x 12 rectangle at 500, 500 fits
// exactly and one at 501, 500 does not.
bool Screen::Rectangle::inside(const Rectangle& outer) const
{
    return x >= outer.x && y >= outer.y && x + width <= outer.x + outer.width &&
           y + height <= outer.y + outer.height;
}

std::ostream& operator<<(std::ostream& out, const Screen::Rectangle& r)
{
    return out << r.width << " x " << r.height << " at " << r.x << ", " << r.y;
}

// The frame's position is relative to its parent, the root, so it is a place on the screen. X does
// not count the border in the width, and it lies on both sides: 600 wide with a border of 1 takes
// up 602.
Screen::Rectangle Screen::frame(Window w) const
{
    Window framed = frameOf(w), root;
    int x = 0, y = 0;
    unsigned width = 0, height = 0, border = 0, depth = 0;
    XGetGeometry(dpy, framed == None ? w : framed, &root, &x, &y, &width, &height, &border, &depth);
    return {x, y, static_cast<int>(width + 2 * border), static_cast<int>(height + 2 * border)};
}

// The property holds four numbers per desktop: desktop 2 starts at index 8 and needs at least 12
// numbers to be there. If they are missing, as without a window manager, the whole screen is the
// answer.
Screen::Rectangle Screen::workArea() const
{
    Window root = DefaultRootWindow(dpy);
    std::vector<unsigned long> desktop = numbersProperty(root, "_NET_CURRENT_DESKTOP");
    std::vector<unsigned long> areas = numbersProperty(root, "_NET_WORKAREA");
    size_t first = desktop.empty() ? 0 : desktop[0] * 4;
    if (first + 4 <= areas.size())
        return {static_cast<int>(areas[first]), static_cast<int>(areas[first + 1]),
                static_cast<int>(areas[first + 2]), static_cast<int>(areas[first + 3])};
    return {0, 0, DisplayWidth(dpy, DefaultScreen(dpy)), DisplayHeight(dpy, DefaultScreen(dpy))};
}

// A person's keystrokes, clicks and moves are milliseconds apart. The X
// server holds each press and move back this long, so no two share a
// timestamp: SDL takes a release and a press of the same key at the same
// time for autorepeat, and under a window manager, whose click-to-focus grab
// holds the pointer for a moment, a press sent together with the next move
// reaches SDL at the position of that move.
const unsigned long keystrokeGap = 10;

// Takes window coordinates and turns them into screen ones; -1 means the screen the pointer is on.
// The server holds back the connection's requests for the gap, so the sync returns after the move
// has really happened.
void Screen::moveTo(Window w, int x, int y)
{
    int ox, oy;
    origin(w, ox, oy);
    XTestFakeMotionEvent(dpy, -1, ox + x, oy + y, keystrokeGap);
    XSync(dpy, False);
}

// Spreads the moves evenly over the given time: 50 points in 0.5 seconds are 10 ms apart. The pace
// is kept here by sleeping, with no delay asked of the server, so each move must be flushed by
// itself or they would all leave together at the end.
void Screen::flick(Window w, const std::vector<std::pair<int, int>>& path, double seconds)
{
    int ox, oy;
    origin(w, ox, oy);
    auto gap = std::chrono::duration<double>(seconds / static_cast<double>(path.size()));
    for (const auto& [x, y] : path) {
        XTestFakeMotionEvent(dpy, -1, ox + x, oy + y, CurrentTime);
        XFlush(dpy);
        std::this_thread::sleep_for(gap);
    }
    XSync(dpy, False);
}

// Coordinates are relative to the window and go negative or past its size when the pointer stands
// outside it. Canvas::pointerReaches() uses this to check where a move ended.
void Screen::pointer(Window w, int& x, int& y) const
{
    Window root, child;
    int rootX, rootY;
    unsigned int mask;
    XQueryPointer(dpy, w, &root, &child, &rootX, &rootY, &x, &y, &mask);
}

void Screen::press(int button)
{
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), True, keystrokeGap);
    XSync(dpy, False);
}

void Screen::release(int button)
{
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), False, keystrokeGap);
    XSync(dpy, False);
}

// One gap before the press is enough to separate it from whatever came earlier, so the release
// follows without one. Several clicks in a row stay close enough for a toolkit to count them as a
// double or triple click.
void Screen::click(int button)
{
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), True, keystrokeGap);
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), False, CurrentTime);
    XSync(dpy, False);
}

namespace {

// Looks the key up in this connection's own copy of the keyboard table, which setKeyboardLayout()
// renews. A name X does not know is a mistake in the test and throws, instead of silently pressing
// nothing.
KeyCode code(::Display* dpy, const char* keysym)
{
    KeySym sym = XStringToKeysym(keysym);
    if (sym == NoSymbol)
        throw std::runtime_error(std::string("no keysym ") + keysym);
    return XKeysymToKeycode(dpy, sym);
}

} // namespace



void Screen::key(const char* keysym)
{
    KeyCode k = code(dpy, keysym);
    XTestFakeKeyEvent(dpy, k, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    XSync(dpy, False);
}

// The modifier goes down first and comes up last, so it is held for the whole time the key is
// down. In the other order the program would see the bare key.
void Screen::chord(const char* modifier, const char* keysym)
{
    KeyCode m = code(dpy, modifier), k = code(dpy, keysym);
    XTestFakeKeyEvent(dpy, m, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, k, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    XTestFakeKeyEvent(dpy, m, False, CurrentTime);
    XSync(dpy, False);
}

void Screen::chord(const char* modifier, const char* modifier2, const char* keysym)
{
    KeyCode m = code(dpy, modifier), m2 = code(dpy, modifier2), k = code(dpy, keysym);
    XTestFakeKeyEvent(dpy, m, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, m2, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, k, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    XTestFakeKeyEvent(dpy, m2, False, CurrentTime);
    XTestFakeKeyEvent(dpy, m, False, CurrentTime);
    XSync(dpy, False);
}

// Letters and digits are their own X names; the listed characters need theirs spelled out, and any
// other character without a keysym of its own name makes code() throw. Capitals and the underscore
// are typed with Shift, which for the underscore assumes a layout that has it above the minus.
// "a_B" becomes a, Shift with underscore, Shift with B.
void Screen::type(const std::string& text)
{
    for (char c : text) {
        std::string name(1, c);
        if (c == '.')
            name = "period";
        else if (c == '/')
            name = "slash";
        else if (c == '-')
            name = "minus";
        else if (c == '_')
            name = "underscore";
        else if (c == ' ')
            name = "space";
        if (std::isupper(static_cast<unsigned char>(c)) || c == '_')
            chord("Shift_L", name.c_str());
        else
            key(name.c_str());
    }
}

// Splits one captured value into its channels: 0x3366FF gives (51, 102, 255). If the capture
// failed, it has already recorded the test failure, and the unread colour returned here matches
// nothing.
Color Screen::pixel(Window w, int x, int y, Where where) const
{
    std::vector<unsigned long> p = capture(w, {x, y, 1, 1}, where);
    if (p.size() != 1)
        return unread;
    return Color{static_cast<int>((p[0] >> 16) & 0xFF), static_cast<int>((p[0] >> 8) & 0xFF),
                 static_cast<int>(p[0] & 0xFF)};
}

namespace {

// A client message about `w` of `type`, sent to `to`.
void sendMessage(::Display* dpy, Window to, Window w, const char* type, long first, long second, long mask)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = first;
    e.xclient.data.l[1] = second;
    // The mask decides who gets the message. With NoEventMask it goes to the client that created
    // the window; with the substructure masks on the root it goes to the window manager, which
    // selected those.
    XSendEvent(dpy, to, False, mask, &e);
    XSync(dpy, False);
}

} // namespace

// Runs setxkbmap and waits for it, so the server has the new layout when this returns. False means
// the tool could not be started or refused; the harness's own table is then left as it was.
bool Screen::setKeyboardLayout(const std::string& layouts)
{
    pid_t child = fork();
    if (child == 0) {
        int devNull = open("/dev/null", O_WRONLY);
        dup2(devNull, STDOUT_FILENO);
        dup2(devNull, STDERR_FILENO);
        execlp("setxkbmap", "setxkbmap", "-display", displayName.c_str(), "-layout", layouts.c_str(),
               static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = -1;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    // This connection's own table of keys, as a MappingNotify would renew it.
    int first, last;
    // The made-up notice covers the full range of keys: for codes 8 to 255 that is a count of 248.
    // Without the refresh, code() would go on translating names with the old layout and press the
    // wrong keys.
    XDisplayKeycodes(dpy, &first, &last);
    XMappingEvent changed = {};
    changed.type = MappingNotify;
    changed.display = dpy;
    changed.request = MappingKeyboard;
    changed.first_keycode = first;
    changed.count = last - first + 1;
    XRefreshKeyboardMapping(&changed);
    return true;
}

// Makes a plain window of another "program", held by the harness's own connection. The hints come
// before the mapping because a window manager reads them when it first manages the window. It
// returns after asking for the focus.
Window Screen::otherWindow(const std::string& title, int x, int y, int width, int height)
{
    connect();
    Window w = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), x, y, static_cast<unsigned>(width),
                                   static_cast<unsigned>(height), 0, 0, 0xFFFFFF);
    XStoreName(dpy, w, title.c_str());
    // Where it was put, as a program that remembers its place asks.
    XSizeHints hints = {};
    // The US flags say that the user chose the place and size, which makes window managers honour
    // them instead of finding a place of their own.
    hints.flags = USPosition | USSize;
    hints.x = x;
    hints.y = y;
    hints.width = width;
    hints.height = height;
    XSetWMNormalHints(dpy, w, &hints);
    XWMHints wm = {};
    wm.flags = InputHint;
    wm.input = True;
    XSetWMHints(dpy, w, &wm);
    XSelectInput(dpy, w, KeyPressMask | ButtonPressMask);
    XMapRaised(dpy, w);
    XSync(dpy, False);
    // The server refuses the keyboard focus to a window that is not viewable, so the wait has to
    // come before focus().
    waitFor([&] { return viewable(w); });
    focus(w);
    return w;
}

// Asks again on every poll, because a window manager may still be giving the focus elsewhere.
// There is no return value: when the wait runs out, the caller is not told and must check
// focusedTopLevel() if it matters.
void Screen::focus(Window w)
{
    waitFor([&] {
        XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
        XSync(dpy, False);
        return focusedTopLevel() == w;
    });
}

// Goes to the root, so it takes a window manager to act on it; in a bare session nothing would
// happen. close() speaks to the window directly and works in every session.
void Screen::closeThroughWindowManager(Window w)
{
    // The source 2 says a pager or a tool asks, as wmctrl does.
    sendMessage(dpy, DefaultRootWindow(dpy), w, "_NET_CLOSE_WINDOW", CurrentTime, 2,
                SubstructureRedirectMask | SubstructureNotifyMask);
}

// Sends what a window manager sends when its close button is pressed. It is a request: the program
// may answer with a question and stay open, as the export test expects of an unsaved drawing.
void Screen::close(Window w)
{
    sendMessage(dpy, w, w, "WM_PROTOCOLS", static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False)),
                CurrentTime, NoEventMask);
}

std::vector<unsigned long> Screen::capture(Window w, Where where) const
{
    int width, height;
    size(w, width, height, where);
    if (width < 0)
        return {};
    return capture(w, {0, 0, width, height}, where);
}

// Returns the rectangle row by row, so pixel (x, y) of it is at index y * width + x. Every failure
// is reported at the caller's place and gives an empty list, so callers check the size before they
// index.
std::vector<unsigned long> Screen::capture(Window w, const Rectangle& r, Where where) const
{
    std::vector<unsigned long> pixels;
    auto fail = [&](const std::string& why) {
        ADD_FAILURE_AT(where.file, where.line) << "the pixels " << r << " of window " << hex(w)
                                               << " could not be read: " << why;
        return std::vector<unsigned long>();
    };
    ErrorWatch watch(dpy);
    XWindowAttributes a = {};
    if (!XGetWindowAttributes(dpy, w, &a))
        return fail("the window is gone (" + watch.errors() + ")");
    if (a.map_state != IsViewable)
        return fail("the window is not on screen");
    // Checked beforehand because the server answers a rectangle reaching outside the window with a
    // bare BadMatch. This way the report can name the window's size.
    if (r.width <= 0 || r.height <= 0 || !r.inside({0, 0, a.width, a.height})) {
        std::ostringstream why;
        why << "outside the window, of " << a.width << " x " << a.height;
        return fail(why.str());
    }
    XImage* image = XGetImage(dpy, w, r.x, r.y, static_cast<unsigned>(r.width), static_cast<unsigned>(r.height),
                              AllPlanes, ZPixmap);
    // Collected before the image is used: the window may have gone between the attributes and the
    // read. An image that came along with an error is destroyed and not used.
    std::string errors = watch.errors();
    if (!image || !errors.empty()) {
        if (image)
            XDestroyImage(image);
        return fail(errors.empty() ? "XGetImage failed" : errors);
    }
    pixels.reserve(static_cast<size_t>(r.width) * static_cast<size_t>(r.height));
    // The mask drops the byte above the 24 colour bits, whose content is not defined, so that
    // values can be compared with plain ==.
    for (int y = 0; y < r.height; y++)
        for (int x = 0; x < r.width; x++)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

void Screen::setRootNumbers(const char* name, const std::vector<long>& values)
{
    connect();
    // Xlib takes 32-bit items as longs.
    XChangeProperty(dpy, DefaultRootWindow(dpy), XInternAtom(dpy, name, False), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(values.data()), static_cast<int>(values.size()));
    XSync(dpy, False);
}

// Acts as a settings daemon would: it writes one setting to a window of its own and makes that
// window the owner of the screen's settings selection. The type is a parameter, so the property
// can also be written with a type other than the usual one.
void Screen::setWindowScaling(int factor, const std::string& type)
{
    connect();
    // The property as a daemon writes it, least significant byte first:
    // byte order, serial, one setting (an integer: type, name, its last
    // change's serial, the value).
    std::vector<unsigned char> bytes;
    // Writes a value in the given number of bytes, lowest first: 2 in 4 bytes gives 02 00 00 00.
    // The first byte of the block announces this order, so the two belong together.
    auto number = [&](unsigned long value, int size) {
        for (int i = 0; i < size; i++)
            bytes.push_back(static_cast<unsigned char>(value >> (8 * i)));
    };
    const std::string name = "Gdk/WindowScalingFactor";
    number(0, 4); // LSBFirst, and padding
    number(1, 4); // serial
    number(1, 4); // one setting
    number(0, 1); // an integer
    number(0, 1);
    number(name.size(), 2);
    bytes.insert(bytes.end(), name.begin(), name.end());
    // The name must be padded to a multiple of 4. Testing the whole length works because the name
    // starts at byte 16: its 23 bytes end at 39, one zero makes 40, and with the serial and the
    // value the block is 48 bytes long.
    while (bytes.size() % 4)
        bytes.push_back(0);
    number(0, 4);
    number(static_cast<unsigned long>(factor), 4);

    // Made once and kept, so a second call changes the setting on the window that clients already
    // know. It lies off the screen and is never mapped.
    if (!settingsOwner)
        settingsOwner = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), -10, -10, 1, 1, 0, 0, 0);
    Atom settings = XInternAtom(dpy, "_XSETTINGS_SETTINGS", False);
    // Written before the selection is taken, so that a client which reacts to the new owner finds
    // the setting in place.
    XChangeProperty(dpy, settingsOwner, settings, XInternAtom(dpy, type.c_str(), False), 8, PropModeReplace,
                    bytes.data(), static_cast<int>(bytes.size()));
    std::string selection = "_XSETTINGS_S" + std::to_string(DefaultScreen(dpy));
    XSetSelectionOwner(dpy, XInternAtom(dpy, selection.c_str(), False), settingsOwner, CurrentTime);
    XSync(dpy, False);
}

// Uses a connection of its own, so the key events do not mix with those other waits look for.
// Several clients may select key presses on one window, so the program still gets its own.
// Watching another window ends the earlier watch and starts the count at zero.
void Screen::watchKeyPresses(Window w)
{
    if (!keyWatch)
        keyWatch = XOpenDisplay(displayName.c_str());
    if (!keyWatch)
        throw std::runtime_error("cannot open " + displayName + " to watch keys");
    if (keyWatched)
        XSelectInput(keyWatch, keyWatched, NoEventMask);
    keyWatched = w;
    keyPresses = 0;
    XSelectInput(keyWatch, w, KeyPressMask);
    XSync(keyWatch, False);
}

// The sync brings in what the server has already sent, so keys pressed before this call are
// counted. The total runs since watchKeyPresses(); asking does not reset it.
int Screen::keyPressesSeen()
{
    if (!keyWatch)
        return 0;
    XSync(keyWatch, False);
    XEvent event;
    while (XCheckTypedWindowEvent(keyWatch, keyWatched, KeyPress, &event))
        keyPresses++;
    return keyPresses;
}

// Meant as a help when looking into a failure, so it reports nothing itself. If import fails,
// whatever it left is removed, so that a file at this path is a finished picture.
void Screen::screenshot(const std::string& path) const
{
    std::string command = "import -display " + displayName + " -window root '" + path +
                          "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::remove(path.c_str());
}

// ---------------------------------------------------------------- DragSource

namespace {

// None unless the property holds exactly one 32-bit item, so a missing or malformed one counts as
// no window.
Window windowProperty(::Display* dpy, Window w, const char* name)
{
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    Window found = None;
    if (XGetWindowProperty(dpy, w, XInternAtom(dpy, name, False), 0, 1, False, AnyPropertyType, &type, &format,
                           &count, &after, &data) == Success && data && format == 32 && count == 1)
        found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
    if (data)
        XFree(data);
    return found;
}

} // namespace

// Stands in for the program a drag starts from, with its own connection so that its events stay
// apart from the harness's. The constructor owns the drag's selection; after that the calls are
// dragOver(), drop() and finished(). Nothing is answered in between unless one of the methods runs
// serve().
DragSource::DragSource(Screen& screen, const std::string& uriList, const std::string& type, Handing handing)
    : list(uriList), offered(type), handing(handing)
{
    dpy = XOpenDisplay(screen.name().c_str());
    if (!dpy)
        throw std::runtime_error("cannot open " + screen.name());
    source = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 1, 1, 0, 0, 0);
    // A real time stamp, as sources use the time of the event that started
    // the drag: each drag has its own, later than the one before.
    // (The server counts milliseconds: two drags begun within one wait for the next.)
    static Time last = CurrentTime;
    XSelectInput(dpy, source, PropertyChangeMask);
    waitFor([&] {
        // Appending nothing changes no data but still causes a PropertyNotify, and that carries
        // the server's current time. The mask has to be selected first, as the next call blocks
        // until such an event comes.
        XChangeProperty(dpy, source, XInternAtom(dpy, "BRENMO_TEST_TIME", False), XA_STRING, 8, PropModeAppend,
                        nullptr, 0);
        XEvent stamped;
        XWindowEvent(dpy, source, PropertyChangeMask, &stamped);
        ownedAt = stamped.xproperty.time;
        return ownedAt != last;
    });
    last = ownedAt;
    // The server ignores a claim dated earlier than the selection's last change, which is why each
    // drag needs a later time than the one before.
    XSetSelectionOwner(dpy, XInternAtom(dpy, "XdndSelection", False), source, ownedAt);
    XSync(dpy, False);
}

// Closing the connection also destroys the source window and gives up the selection, so nothing of
// this drag is left for the next one.
DragSource::~DragSource()
{
    XCloseDisplay(dpy);
}

// Needs dragOver() to have set the target and the recipient. The two differ when the window names
// a proxy: the message is delivered to the proxy but speaks of the window. The first item is the
// source, so the other side knows whom to answer.
void DragSource::send(const char* type, long first, long second, long third, long fourth)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = target; // the window under the drag, also when a proxy is told
    e.xclient.message_type = XInternAtom(dpy, type, False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(source);
    e.xclient.data.l[1] = first;
    e.xclient.data.l[2] = second;
    e.xclient.data.l[3] = third;
    e.xclient.data.l[4] = fourth;
    XSendEvent(dpy, recipient, False, NoEventMask, &e);
    XSync(dpy, False);
}

void DragSource::answer(const XSelectionRequestEvent& request)
{
    XSelectionEvent answer = {};
    answer.type = SelectionNotify;
    answer.requestor = request.requestor;
    answer.selection = request.selection;
    answer.target = request.target;
    answer.time = request.time;
    // None is a refusal and stays in place when a type other than the offered one is asked for.
    // The notice is sent either way, as the requestor would otherwise wait for it.
    answer.property = None;
    if (request.target == XInternAtom(dpy, offered.c_str(), False)) {
        if (handing == Handing::inPieces) {
            // INCR: the size, then a piece each time the requestor deletes the property.
            long size = static_cast<long>(list.size());
            // Selected before the property is written: the requestor's deletion is the signal for
            // the first piece, and it could otherwise happen before anyone listens. serve() hears
            // the deletions and sends the rest.
            XSelectInput(dpy, request.requestor, PropertyChangeMask);
            XChangeProperty(dpy, request.requestor, request.property, XInternAtom(dpy, "INCR", False), 32,
                            PropModeReplace, reinterpret_cast<const unsigned char*>(&size), 1);
            piecesTo = request.requestor;
            piecesIn = request.property;
            piecesSent = 0;
            piecesEnded = false;
        } else {
            XChangeProperty(dpy, request.requestor, request.property, request.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
        }
        answer.property = request.property;
    }
    XSendEvent(dpy, request.requestor, False, NoEventMask, reinterpret_cast<XEvent*>(&answer));
    XSync(dpy, False); // before anything another source says after it
}

void DragSource::nextPiece()
{
    // Pieces of at most 64 KiB: a list of 150000 bytes goes out as 65536, 65536 and 18928 bytes,
    // and then an empty piece. The empty one is needed even when the last is short, since the
    // requestor takes nothing else as the end.
    std::size_t size = std::min<std::size_t>(64 << 10, list.size() - piecesSent);
    XChangeProperty(dpy, piecesTo, piecesIn, XInternAtom(dpy, offered.c_str(), False), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(list.data() + piecesSent), static_cast<int>(size));
    XFlush(dpy);
    piecesSent += size;
    piecesEnded = size == 0; // the empty piece ends it
}

// Handles what has arrived and returns without waiting, so the other methods call it from inside
// waitFor(). It is the one place where the status, the result and a held request are filled in.
void DragSource::serve()
{
    while (XPending(dpy) > 0) {
        XEvent event;
        XNextEvent(dpy, &event);
        if (event.type == SelectionRequest) {
            if (handing == Handing::held)
                held = event.xselectionrequest;
            else
                answer(event.xselectionrequest);
        } else if (event.type == PropertyNotify && event.xproperty.window == piecesTo &&
                   event.xproperty.atom == piecesIn && event.xproperty.state == PropertyDelete && !piecesEnded) {
            // Reached when the requestor deletes the property, that is, has taken the last piece.
            // Writing a piece causes a notice as well, but with the state for a new value, so it
            // does not trigger the next one.
            nextPiece();
        } else if (event.type == ClientMessage && static_cast<Window>(event.xclient.data.l[0]) == target) {
            // In both messages the lowest bit of the second item is the yes or no: whether a drop
            // would be taken, and whether it was. Messages naming another window than the target
            // have been filtered out above.
            if (event.xclient.message_type == XInternAtom(dpy, "XdndStatus", False))
                status = (event.xclient.data.l[1] & 1) != 0;
            else if (event.xclient.message_type == XInternAtom(dpy, "XdndFinished", False))
                done = (event.xclient.data.l[1] & 1) != 0;
        }
    }
}

// Gives the late answer to a request kept back by the held mode, waiting for the request if it has
// not come yet. Without one it changes nothing. Afterwards the mode is whole, so later requests
// are answered as they arrive.
void DragSource::answerHeld()
{
    waitFor([&] {
        serve();
        return held.has_value();
    });
    if (!held)
        return;
    handing = Handing::whole;
    answer(*held);
    held.reset();
}

// No value means that the window does not take drags or did not answer; false means that it
// answered no. Calling it again for another point sends a new enter and position.
std::optional<bool> DragSource::dragOver(Window w, int x, int y)
{
    target = w;
    // A proxy counts when it names itself as the proxy too (not one left over).
    recipient = windowProperty(dpy, w, "XdndProxy");
    if (recipient == None || windowProperty(dpy, recipient, "XdndProxy") != recipient)
        recipient = w;
    std::vector<unsigned long> aware;
    {
        Atom type;
        int format;
        unsigned long count, after;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(dpy, recipient, XInternAtom(dpy, "XdndAware", False), 0, 1, False, AnyPropertyType,
                               &type, &format, &count, &after, &data) == Success && data && count == 1)
            aware.push_back(*reinterpret_cast<unsigned long*>(data));
        if (data)
            XFree(data);
    }
    if (aware.empty())
        return std::nullopt;
    // The lower of both versions is spoken, at most 5. It travels in the top byte of the item, so
    // 5 becomes 0x05000000; the lowest bit stays clear, which says that the types are listed in
    // the message itself.
    long version = static_cast<long>(std::min(5ul, aware[0]));
    // Cleared before anything is sent, so that the answer waited for belongs to this position and
    // not to an earlier one.
    status.reset();
    send("XdndEnter", version << 24, static_cast<long>(XInternAtom(dpy, offered.c_str(), False)), 0, 0);
    int ox, oy;
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &ox, &oy, &child);
    // Screen coordinates packed into one item, x in the upper 16 bits: (300, 200) becomes
    // 0x012C00C8. This holds for places that are not negative.
    send("XdndPosition", 0, (static_cast<long>(ox) << 16) | oy, static_cast<long>(ownedAt),
         static_cast<long>(XInternAtom(dpy, "XdndActionCopy", False)));
    // A source that holds its answer hears none: it has the request.
    waitFor([&] {
        serve();
        return status.has_value() || (handing == Handing::held && held.has_value());
    });
    return status;
}

// Sends the drop and returns at once; finished() waits for the outcome. The old outcome is cleared
// first, so that a second drop is not judged by the first.
void DragSource::drop()
{
    serve(); // an answer that came meanwhile counts
    done.reset();
    send("XdndDrop", 0, static_cast<long>(ownedAt), 0, 0);
}

// The word is a reference to the member that serve() fills in. As a copy it would stay empty and
// the wait would run to its end.
std::optional<bool> DragSource::awaited(const std::optional<bool>& word, double seconds)
{
    waitFor([&] {
        serve();
        return word.has_value();
    }, seconds);
    return word;
}

std::optional<bool> DragSource::answered(double seconds)
{
    return awaited(status, seconds);
}

std::optional<bool> DragSource::finished(double seconds)
{
    return awaited(done, seconds);
}

// ---------------------------------------------------------------- Program

Finished runToTheEnd(const TempFolder& folder, const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment, double seconds)
{
    pid_t pid = fork();
    if (pid == 0) {
        // Comes before the files are opened, as their names and the arguments are relative to the
        // folder. The child uses statuses 126 and 127 for its own failures, so these in a result
        // mean that the program did not run.
        if (chdir(folder.path.c_str()) != 0)
            _exit(126);
        int in = open("/dev/null", O_RDONLY);
        int out = open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int err = open("err.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        for (const auto& [name, value] : environment) {
            if (value == Program::unset)
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
    std::vector<char*> argv = {const_cast<char*>(BRENMO_BINARY)};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(BRENMO_BINARY, argv.data());
        _exit(127);
    }
    int status = 0;
    bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }, seconds);
    if (!ended) { // a program that goes on must not hold up the whole run
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        ADD_FAILURE() << "the program did not end within " << seconds << " s";
    }
    // The status is -1 when the program was ended by a signal, its own or the kill above, so it
    // cannot be taken for an exit code. The two files are read first and then removed, so that a
    // test looking at the folder finds just what the program made.
    Finished finished{ended && WIFEXITED(status) ? WEXITSTATUS(status) : -1, folder.read("out.txt"),
                      folder.read("err.txt")};
    std::filesystem::remove(folder.file("out.txt"));
    std::filesystem::remove(folder.file("err.txt"));
    return finished;
}

Finished runWithoutDisplay(const TempFolder& folder, const std::vector<std::string>& arguments, double seconds)
{
    // No display to reach, of either kind, whatever the test runner has:
    // what is being tested.
    return runToTheEnd(folder, arguments,
                       {{"DISPLAY", Program::unset}, {"WAYLAND_DISPLAY", Program::unset},
                        {"WAYLAND_SOCKET", Program::unset}},
                       seconds);
}

// Starts the program in a fresh folder and waits for its window. It does not throw when none
// comes: the window stays 0, and the test checks that and can show the error output. Without a
// colour bank no such file is written.
Program::Program(Screen& screen, const std::optional<std::string>& colorBank, bool unprivileged,
                 const std::vector<std::pair<std::string, std::string>>& environment,
                 const std::vector<std::string>& arguments, const std::string& program)
{
    if (colorBank)
        folder.write("colorBank.txt", *colorBank);
    std::string binary = program;
    if (unprivileged) {
        chmod(folder.path.c_str(), 0777);
        chmod(folder.file("colorBank.txt").c_str(), 0666);
        // The build folder may be out of an unprivileged user's reach (under
        // /root): the program is copied, with the GTK module it loads from
        // beside it.
        binary = folder.file("brenmo");
        std::filesystem::copy_file(program, binary);
        chmod(binary.c_str(), 0755);
        // The folder part is kept up to and including the last slash: "/b/brenmo" gives
        // "/b/brenmo-gtk.so". Without a slash the search result plus one wraps to 0, and the name
        // is relative to the current folder.
        std::string module = program.substr(0, program.rfind('/') + 1) + "brenmo-gtk.so";
        if (std::filesystem::exists(module)) {
            std::filesystem::copy_file(module, folder.file("brenmo-gtk.so"));
            chmod(folder.file("brenmo-gtk.so").c_str(), 0755);
        }
    }
    auto env = screen.environment(folder, unprivileged);
    // Appended last on purpose: the child sets the entries in order, so the test's own value
    // replaces the session's when both name a variable.
    env.insert(env.end(), environment.begin(), environment.end());
    pid = fork();
    if (pid == 0) {
        // As from a terminal: the default dispositions for the signals that
        // end a program, whatever the test runner set for itself.
        for (int number : {SIGHUP, SIGINT, SIGTERM, SIGQUIT})
            ::signal(number, SIG_DFL);
        sigset_t none;
        sigemptyset(&none);
        // A blocked signal stays blocked across exec, just as an ignored one stays ignored.
        // Without this reset, a test that sends SIGTERM might wait for a program that cannot
        // receive it.
        sigprocmask(SIG_SETMASK, &none, nullptr);
        if (chdir(folder.path.c_str()) != 0)
            _exit(126);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        // The group has to be given up first, since a process that is no longer root may not
        // change it. When the tests do not run as root, the program keeps the user it has. The
        // output files are opened before this, while the rights are still there.
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        // These keep GTK to itself: its own file dialogs instead of a desktop portal's, no
        // accessibility bus, and settings held in memory. They are set before the list below, so a
        // test can still override them.
        setenv("GTK_USE_PORTAL", "0", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        for (const auto& [name, value] : env) {
            if (value == unset)
                unsetenv(name.c_str());
            else
                setenv(name.c_str(), value.c_str(), 1);
        }
        std::vector<char*> argv = {binary.data()};
        for (const std::string& a : arguments)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary.c_str(), argv.data());
        _exit(127);
    }
    // Its own window, by the process it belongs to, when other copies run too.
    waitFor([&] {
        // The title alone is not enough, as a second copy has the same one. The window's process
        // number is compared with the child's; a window that does not tell its process is passed
        // over.
        for (Window w : screen.windows("BrenmoV2")) {
            std::vector<unsigned long> owner = screen.numbersProperty(w, "_NET_WM_PID");
            if (owner.size() == 1 && owner[0] == static_cast<unsigned long>(pid))
                window = w;
        }
        // Gives up early when the process has ended, so a program that refuses to start does not
        // cost the full 20 seconds.
        return window != 0 || !running();
    }, 20);
    // The first frame is drawn once the menu bar is on screen; a window
    // that never shows one does not count as up.
    if (window && !waitFor([&] { return !screen.pixel(window, 300, 5).near(black, 4); }, 10))
        window = 0;
}

// Kills outright, so no question about unsaved work can hold up the end of a test. A program that
// has ended was already reaped by running() and must not be signalled again.
Program::~Program()
{
    if (running()) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
}

bool Program::running()
{
    if (pid <= 0)
        return false;
    // Once the process has been reaped its number may go to another one, so the stored status is
    // final and waitpid() is not called again. The value -1 stands for "not ended yet".
    if (status != -1)
        return false;
    int s;
    pid_t r = waitpid(pid, &s, WNOHANG);
    if (r == pid) {
        // This call is the one chance to learn how the program ended, as the system forgets the
        // status once it is fetched. exitStatus() reads it from here.
        status = s;
        return false;
    }
    return true;
}

double Program::cpuSeconds() const
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The fields after the command name, which may hold spaces itself.
    std::istringstream fields(stat.substr(stat.rfind(')') + 2));
    std::string field;
    unsigned long long user = 0, system = 0;
    // Counting starts at 3 because the number and the name were cut off above. Fields 14 and 15
    // are the time in the program and in the kernel, in clock ticks: 250 and 50 at 100 ticks a
    // second make 3 seconds.
    for (int i = 3; i <= 15 && fields >> field; i++) {
        if (i == 14)
            user = std::stoull(field);
        if (i == 15)
            system = std::stoull(field);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The second number is the resident part, in pages: 2000 pages of 4096 bytes are 8192000 bytes. It
// is a reading of the moment; peakResidentBytes() gives the highest so far.
long Program::residentBytes() const
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/statm");
    long pages = 0, resident = 0;
    in >> pages >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

long Program::peakResidentBytes() const
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        // The kernel gives the value in kB after some blanks; stol skips those and stops at the
        // unit. A figure of 5000 becomes 5120000 bytes.
        if (line.rfind("VmHWM:", 0) == 0)
            return std::stol(line.substr(6)) * 1024;
    }
    return 0;
}

// The whole address space, including what was reserved but never touched, so usually far above
// residentBytes(). It is the quantity that limitMemory() bounds. -1 means it could not be read,
// for instance because the process is gone.
long Program::mappedBytes() const
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::stol(line.substr(7)) * 1024;
    }
    return -1;
}

bool Program::limitMemory(long moreBytes)
{
    long mapped = mappedBytes();
    if (mapped < 0)
        return false;
    // The limit applies to the total, so the room to grow is added to what is mapped already.
    // Setting the hard limit too keeps an unprivileged program from raising it again. Existing
    // memory is not taken away; it is a later allocation past the limit that fails.
    rlimit limit = {static_cast<rlim_t>(mapped + moreBytes), static_cast<rlim_t>(mapped + moreBytes)};
    return prlimit(pid, RLIMIT_AS, &limit, nullptr) == 0;
}

// Builds large files without holding them in memory, and returns the size in bytes, or -1 if
// opening, writing or closing failed. The unit must not be empty, as its size is a divisor.
long long writeRepeated(const std::string& path, const std::string& head, const std::string& unit, long long count,
                        const std::string& tail)
{
    // As many units as fit in 1 MiB, and at least one if a unit is larger than that. The 20 bytes
    // of a tiny square give 52428 per block, so 100000 squares are written as 52428 and then
    // 47572.
    const long long perBlock = std::max(1LL, (1LL << 20) / static_cast<long long>(unit.size()));
    std::string block;
    for (long long i = 0; i < perBlock; i++)
        block += unit;
    FILE* out = std::fopen(path.c_str(), "wb");
    if (!out)
        return -1;
    bool whole = std::fwrite(head.data(), 1, head.size(), out) == head.size();
    for (long long left = count; left > 0 && whole; left -= perBlock) {
        size_t bytes = static_cast<size_t>(std::min(left, perBlock)) * unit.size();
        whole = std::fwrite(block.data(), 1, bytes, out) == bytes;
    }
    whole = whole && std::fwrite(tail.data(), 1, tail.size(), out) == tail.size();
    // The file is closed whatever happened before, which is why fclose comes first in the
    // condition. Its result counts, because buffered data may fail to reach a full disk only now.
    whole = std::fclose(out) == 0 && whole;
    return whole ? static_cast<long long>(head.size() + tail.size()) + count * static_cast<long long>(unit.size())
                 : -1;
}

long long writeTinySquares(const std::string& path, long long count, const std::string& tail)
{
    return writeRepeated(path, "", "0.5 0.5 \n1.5 1.5 \n0\n", count, tail);
}

// Checks first, as the number of a process that has been reaped may belong to another by now.
void Program::signal(int number)
{
    if (running())
        kill(pid, number);
}

// Follows the shell's convention: the exit code, or 128 plus the signal's number, so SIGTERM gives
// 143. -1 means that the program was still running when the time was up.
int Program::exitStatus(double seconds)
{
    waitFor([&] { return !running(); }, seconds);
    if (running())
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

PrivateSessionBus::PrivateSessionBus()
{
    group = fork();
    if (group == 0) {
        // The child joins a group of its own and the parent sets the same below. Whichever runs
        // first, the group exists before the destructor signals it.
        setpgid(0, 0);
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        unsetenv("DISPLAY"); // the launcher marks no display of anyone's as its bus's
        setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);
        setenv("HOME", runtime.path.c_str(), 1);
        // dbus-run-session ends its bus when its command ends, so the shell turns into a long
        // sleep to keep it alive. The address is written under another name and then renamed, so
        // the wait below finds either no file or a complete one.
        execlp("dbus-run-session", "dbus-run-session", "--", "sh", "-c",
               "echo \"$DBUS_SESSION_BUS_ADDRESS\" > \"$HOME/address.new\" && "
               "mv \"$HOME/address.new\" \"$HOME/address\" && exec sleep 100000",
               nullptr);
        _exit(127);
    }
    setpgid(group, group);
    // If no address comes within the time, the member stays empty and nothing is thrown.
    if (waitFor([&] { return !runtime.read("address").empty(); }, 20)) {
        address = runtime.read("address");
        address = address.substr(0, address.find('\n'));
    }
}

PrivateSessionBus::~PrivateSessionBus()
{
    if (group > 0) {
        // The negative number addresses the whole group, so the bus and the sleep get the signal
        // along with the launcher. Just the launcher is the harness's own child and can be waited
        // for.
        kill(-group, SIGTERM);
        if (!waitFor([&] { return waitpid(group, nullptr, WNOHANG) == group; }, 10)) {
            kill(-group, SIGKILL);
            waitpid(group, nullptr, 0);
        }
    }
}

// LC_ALL and LC_MESSAGES take precedence over LANG, and gettext puts LANGUAGE before them all.
// They are set to empty, which counts as unset, so that whatever the test runner has does not
// override the locale asked for.
std::vector<std::pair<std::string, std::string>> speaking(const std::string& locale)
{
    return {{"LANG", locale}, {"LC_ALL", ""}, {"LC_MESSAGES", ""}, {"LANGUAGE", ""}};
}

// A locale that is not installed makes newlocale fail, so a test can find out beforehand whether
// the system can speak the language. The test process's own locale is not changed.
bool localeGenerated(const char* locale)
{
    locale_t found = newlocale(LC_ALL_MASK, locale, nullptr);
    if (found)
        freelocale(found);
    return found != nullptr;
}

// ---------------------------------------------------------------- Canvas

void Canvas::click(int x, int y, int button)
{
    // A person clicks once the program has followed the pointer there: a
    // window manager may still be moving a new window, or the program may
    // still be busy with what came before. The pointer moves once, and the
    // click waits until the program has read the motion and acted on it,
    // the pointer still stands at (x, y) of the window, and, on bare
    // canvas, its point shows there. Over a square of the point's
    // own colour, or under the menu strip, which is drawn over the point,
    // no pixel could tell; the ping tells everywhere. A motion the program
    // did not take stops the run there, unclicked (a test fails with this
    // exception's text).
    bool bare = pixelIs(x, y, black, 0);
    // Whether the spot was black had to be read before this move, because the pointer's point
    // changes it. From here on, a pixel that is still black means that the program has not drawn
    // the point there yet.
    moveTo(x, y);
    auto where = "(" + std::to_string(x) + ", " + std::to_string(y) + ")";
    // Two pings: the first is answered once the program has read the
    // motion, the second once it has also acted on it (its next turn), so
    // that a pointer it moved away in answer is seen moved.
    if (!screen.tookEarlierInput(program.window) || !screen.tookEarlierInput(program.window))
        throw std::runtime_error("the program did not read the motion to " + where);
    int atX, atY;
    // The last position seen is kept in atX and atY even when the wait fails, so that the message
    // can say where the pointer really is.
    if (!pointerReaches(x, y, atX, atY))
        throw std::runtime_error("the pointer did not stay at " + where + " of the window; it is at (" +
                                 std::to_string(atX) + ", " + std::to_string(atY) + ")");
    if (bare && !waitFor([&] { return !pixelIs(x, y, black, 0); }, 15))
        throw std::runtime_error("the program's point did not follow the pointer to " + where);
    screen.click(button);
}

// Clicks one corner, moves to the other, right-clicks there as often as asked, and finishes with a
// left click. In the export test one right click gives a square stored with colour 1. Its window
// corner (300, 60) is stored as 44 -196, both less 256.
void Canvas::drawSquare(int x1, int y1, int x2, int y2, int rightClicks)
{
    click(x1, y1);
    moveTo(x2, y2);
    for (int i = 0; i < rightClicks; i++)
        click(x2, y2, 3);
    click(x2, y2);
}

// Puts the pointer where comparisons leave it out and waits until its point is drawn there.
// picture() blanks the surroundings of (500, 500) and the export test skips 496 to 504, so the
// place has to change in all of them. The canvas must be black there, or the wait proves nothing.
bool Canvas::park()
{
    moveTo(500, 500);
    return waitFor([&] { return !pixelIs(500, 500, black, 60); });
}

bool Canvas::pointerReaches(int x, int y, int& atX, int& atY)
{
    return waitFor([&] {
        screen.pointer(program.window, atX, atY);
        return atX == x && atY == y;
    }, 5);
}

// A dialog counts once it has the keyboard as well, since callers go on to type into it. The
// program's own window is ruled out because a question may carry the same title. When several
// match, the topmost one that qualifies is taken; 0 means none came.
Window Canvas::waitForDialog(const std::string& title, double seconds)
{
    Window dialog = 0;
    waitFor([&] {
        for (Window w : screen.windows(title)) {
            if (w != program.window && screen.focusedTopLevel() == w)
                dialog = w;
        }
        return dialog != 0;
    }, seconds);
    return dialog;
}

Window Canvas::openAboutFromTheKeyboard()
{
    screen.key("Alt_L");
    screen.key("h");
    screen.key("a");
    return waitForDialog("About");
}

// Drags from the start of one line to past the end of another and returns what X then holds as the
// primary selection. The expected text just ends the wait early: if something else was selected,
// that is returned, so that a failing test can show it. Empty if the text never settled.
std::string Canvas::selectLines(Window dialog, size_t first, size_t last, const std::string& expected)
{
    // Drawn and laid out, on a busy machine too: the buttons' labels come
    // below the text, and two looks in a row find the lines in one place.
    std::vector<Screen::TextLine> lines, before;
    auto same = [](const std::vector<Screen::TextLine>& a, const std::vector<Screen::TextLine>& b) {
        return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const auto& p, const auto& q) {
                   return p.top == q.top && p.bottom == q.bottom && p.left == q.left && p.right == q.right;
               });
    };
    waitFor([&] {
        before = lines;
        lines = screen.textLines(dialog);
        // Lines count from 0, so this asks for at least one line below the last wanted one. For
        // last = 2 there must be four or more.
        return lines.size() > last + 1 && same(lines, before);
    });
    if (lines.size() <= last + 1 || !same(lines, before))
        return "";
    const Screen::TextLine& from = lines[first];
    const Screen::TextLine& to = lines[last];
    screen.moveTo(dialog, from.left, (from.top + from.bottom) / 2);
    screen.press();
    screen.moveTo(dialog, (from.left + from.right) / 2, (from.top + from.bottom) / 2);
    screen.moveTo(dialog, to.right + 15, (to.top + to.bottom) / 2); // past its end
    screen.release();
    // The selection grows as the toolkit takes in the drag.
    std::string shown;
    waitFor([&] { return (shown = screen.selectionText("PRIMARY")) == expected; });
    return shown;
}

// Selects by a triple click in the middle of the line, and like selectLines() returns what was
// really selected. The three clicks come a few milliseconds apart, close enough for a toolkit to
// take them together.
std::string Canvas::selectLabel(Window dialog, size_t line, const std::string& expected)
{
    // Drawn, on a busy machine too: the buttons' labels come below the
    // text, and two looks in a row agree.
    std::vector<Screen::TextLine> lines, before;
    waitFor([&] {
        before = lines;
        lines = screen.textLines(dialog);
        return lines.size() > line + 1 && lines.size() == before.size() && lines[line].left == before[line].left &&
               lines[line].right == before[line].right;
    });
    if (lines.size() <= line + 1)
        return "";
    const Screen::TextLine& at = lines[line];
    screen.moveTo(dialog, (at.left + at.right) / 2, (at.top + at.bottom) / 2);
    for (int click = 0; click < 3; click++)
        screen.click();
    std::string shown;
    waitFor([&] { return (shown = screen.selectionText("PRIMARY")) == expected; }, 5);
    return shown;
}

// Both a hidden and a destroyed window count as gone, since neither is viewable.
bool Canvas::waitGone(Window dialog, double seconds)
{
    return waitFor([&] {
        XSync(screen.display(), False);
        return !screen.viewable(dialog);
    }, seconds);
}

bool Canvas::pressReturnIn(Window dialog)
{
    if (!waitFor([&] { return screen.focusedTopLevel() == dialog; }, 15)) {
        std::cerr << "pressReturnIn: the dialog does not have the keyboard; " << screen.describeWindows() << "\n";
        return false;
    }
    // GTK completes a typed name 300 ms after the last key it took (its
    // entry completion's delay), and a completion that lands while the
    // dialog answers a Return changes the name under it and the Return is
    // lost. So the Return waits until the dialog has taken the typed keys
    // (it answers a ping sent after them) and then has run its loop past
    // that delay (it answers a second ping sent once the delay is over).
    if (!screen.tookEarlierInput(dialog)) {
        std::cerr << "pressReturnIn: the dialog did not answer a ping\n";
        return false;
    }
    // Taken after the first ping was answered, so the delay is counted from a moment when the
    // typed keys had already been read. Taken earlier, it could run out before the last key's
    // completion is due.
    const auto completionDue = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    waitFor([&] { return std::chrono::steady_clock::now() > completionDue; });
    if (!screen.tookEarlierInput(dialog) || screen.focusedTopLevel() != dialog) {
        std::cerr << "pressReturnIn: the dialog did not answer a ping, or lost the keyboard; "
                  << screen.describeWindows() << "\n";
        return false;
    }
    screen.key("Return");
    // The dialog lets go of the keyboard: it closed, or what it opened
    // (a question, a refusal) has the focus.
    if (waitFor([&] { return !screen.viewable(dialog) || screen.focusedTopLevel() != dialog; }, 15))
        return true;
    std::cerr << "pressReturnIn: the dialog kept the keyboard after Return; " << screen.describeWindows() << "\n";
    return false;
}

// Two things must happen: the dialog lets go of the keyboard, and then it disappears. If it opens
// a question of its own instead, such as one about replacing a file, the first holds and the
// second does not, and this returns false.
bool Canvas::chooseFile(Window dialog, const std::string& name)
{
    screen.type(name);
    if (!pressReturnIn(dialog))
        return false;
    if (waitGone(dialog))
        return true;
    std::cerr << "chooseFile: the file dialog stayed open\n";
    return false;
}

// In a GTK file dialog Ctrl+L leads to the name field. Ctrl+A selects what stands there, so that
// the typed name replaces a proposed one instead of being added to it.
void Canvas::typeIntoSave(const std::string& name)
{
    screen.chord("Control_L", "l");
    screen.chord("Control_L", "a");
    screen.type(name);
}

void Canvas::typeIntoOpen(const std::string& name)
{
    screen.chord("Control_L", "l");
    screen.type(name);
}

bool Canvas::openThroughDialog(const std::string& name)
{
    screen.chord("Control_L", "o");
    Window open = waitForDialog("Open");
    if (!open) {
        std::cerr << "openThroughDialog: no Open dialog\n";
        return false;
    }
    typeIntoOpen(name);
    if (!pressReturnIn(open))
        return false;
    if (waitGone(open))
        return true;
    std::cerr << "openThroughDialog: the Open dialog stayed open\n";
    return false;
}

// Unlike openThroughDialog(), this does not open the dialog: the caller has to send the shortcut
// or go through the menu first. The name is typed over what the dialog has selected at its start.
bool Canvas::chooseName(const std::string& name)
{
    Window save = waitForDialog("Save As");
    if (!save) {
        std::cerr << "chooseName: no Save As dialog\n";
        return false;
    }
    return chooseFile(save, name);
}

bool Canvas::shows(int x, int y, const Color& c)
{
    // A window manager may take the frame of a closed dialog off the
    // screen only after the program drew, and the uncovered part is
    // repainted then: the pixel is waited for too.
    moveTo(400, 450);
    // The point in one of the palette's colours at the new place proves that the program has drawn
    // since the pointer moved, so the other pixel is not judged by an old frame. This asks for a
    // canvas without a palette colour at (400, 450).
    auto point = [&] {
        Color at = pixel(400, 450);
        return std::any_of(std::begin(paletteColors), std::end(paletteColors),
                           [&](const Color& p) { return at.near(p, 60); });
    };
    return waitFor(point) && waitFor([&] { return pixelIs(x, y, c); });
}

// For comparing two states of the whole window with ==. The pointer's surroundings are set to 0,
// so the point's shape and colour do not matter: around = 4 blanks columns and rows 496 to 504.
// The loops are clipped to the window, and a failed capture gives an empty list.
std::vector<unsigned long> Canvas::picture(int around) const
{
    std::vector<unsigned long> pixels = screen.capture(program.window);
    int width, height;
    screen.size(program.window, width, height);
    if (pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        return {};
    for (int y = std::max(0, 500 - around); y <= std::min(height - 1, 500 + around); y++)
        for (int x = std::max(0, 500 - around); x <= std::min(width - 1, 500 + around); x++)
            pixels[static_cast<size_t>(y * width + x)] = 0;
    return pixels;
}

Window Canvas::openAbout()
{
    std::vector<int> titles = menuTitles();
    if (titles.size() != 3) // File, Edit, Help
        return 0;
    // A little to the right of where the title's first letter starts, and halfway down the strip.
    // The title is found by looking at the pixels, so the font's width does not matter, but the
    // row of the menu item below is a fixed 33.
    click(titles[2] + 8, 9);
    // The Help menu drops down with its one item under the title.
    if (!waitFor([&] { return !pixelIs(titles[2] + 8, 33, black, 10); }))
        return 0;
    click(titles[2] + 12, 33);
    return waitForDialog("About");
}

// Returns the column where each word on the menu strip starts. The strip's top and bottom rows are
// skipped, and the lowest byte of a pixel, its blue, stands for its brightness. The result is
// empty if the strip could not be read.
std::vector<int> Canvas::menuTitles() const
{
    // Text on the bar is light; a gap of more than a few dark columns ends a word.
    const int width = 512, height = 19;
    std::vector<unsigned long> bar = screen.capture(program.window, {0, 0, width, height});
    std::vector<int> starts;
    // Far enough to the left that the first lit column starts a word, even at column 0.
    int lastLit = -100;
    for (int x = 0; x < width && !bar.empty(); x++) {
        bool lit = false;
        for (int y = 2; y < 17 && !lit; y++)
            lit = (bar[static_cast<size_t>(y * width + x)] & 0xFF) > 160;
        if (lit) {
            // Six or more dark columns between two lit ones begin a new word: after column 20, a
            // lit column 27 starts one and a lit column 26 still belongs to the same. Gaps between
            // letters must stay below that.
            if (x - lastLit > 6)
                starts.push_back(x);
            lastLit = x;
        }
    }
    return starts;
}

} // namespace e2e
