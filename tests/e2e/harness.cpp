#include "harness.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <stdexcept>
#include <thread>

namespace e2e {

const Color black = {0, 0, 0};
const char* const Program::defaultColors = "1 0 0\n0 1 0\n0.2 0.4 1\n";
const Color paletteColors[3] = {{255, 0, 0}, {0, 255, 0}, {51, 102, 255}};

bool Color::near(const Color& o, int tolerance) const
{
    return std::abs(r - o.r) <= tolerance && std::abs(g - o.g) <= tolerance &&
           std::abs(b - o.b) <= tolerance;
}

std::ostream& operator<<(std::ostream& out, const Color& c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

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
// gone fails quietly and the wait goes on.
int ignoreErrors(::Display*, XErrorEvent*)
{
    return 0;
}

} // namespace

Screen::Screen()
{
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe");
    server = fork();
    if (server == 0) {
        ::close(fds[0]);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        std::string fd = std::to_string(fds[1]);
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24",
               "-nolisten", "tcp", "-noreset", static_cast<char*>(nullptr));
        _exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    ::close(fds[0]);
    if (number.empty())
        throw std::runtime_error("Xvfb did not start");
    displayName = ":" + number;
    XSetErrorHandler(ignoreErrors);
    dpy = XOpenDisplay(displayName.c_str());
    if (!dpy)
        throw std::runtime_error("cannot open " + displayName);
}

Screen::~Screen()
{
    if (dpy)
        XCloseDisplay(dpy);
    if (server > 0) {
        kill(server, SIGTERM);
        waitpid(server, nullptr, 0);
    }
}

std::string Screen::title(Window w) const
{
    Atom netName = XInternAtom(dpy, "_NET_WM_NAME", False);
    Atom utf8 = XInternAtom(dpy, "UTF8_STRING", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    std::string name;
    if (XGetWindowProperty(dpy, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after,
                           &data) == Success && data) {
        name.assign(reinterpret_cast<char*>(data), count);
        XFree(data);
        return name;
    }
    char* plain = nullptr;
    if (XFetchName(dpy, w, &plain) && plain) {
        name = plain;
        XFree(plain);
    }
    return name;
}

bool Screen::viewable(Window w) const
{
    XWindowAttributes a = {};
    return XGetWindowAttributes(dpy, w, &a) && a.map_state == IsViewable;
}

std::vector<Window> Screen::windows(const std::string& wanted) const
{
    std::vector<Window> found;
    Window root, parent, *children = nullptr;
    unsigned int count = 0;
    XSync(dpy, False);
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; i++) {
        if (viewable(children[i]) && title(children[i]) == wanted)
            found.push_back(children[i]);
    }
    if (children)
        XFree(children);
    return found;
}

Window Screen::focusedTopLevel() const
{
    Window focus;
    int revert;
    XGetInputFocus(dpy, &focus, &revert);
    Window root = DefaultRootWindow(dpy);
    while (focus != None && focus != PointerRoot && focus != root) {
        Window r, parent, *children = nullptr;
        unsigned int count;
        if (!XQueryTree(dpy, focus, &r, &parent, &children, &count))
            return None;
        if (children)
            XFree(children);
        if (parent == root)
            return focus;
        focus = parent;
    }
    return None;
}

void Screen::origin(Window w, int& x, int& y) const
{
    Window child;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), 0, 0, &x, &y, &child);
}

void Screen::size(Window w, int& width, int& height) const
{
    XWindowAttributes a;
    XGetWindowAttributes(dpy, w, &a);
    width = a.width;
    height = a.height;
}

void Screen::moveTo(Window w, int x, int y)
{
    int ox, oy;
    origin(w, ox, oy);
    XTestFakeMotionEvent(dpy, -1, ox + x, oy + y, CurrentTime);
    XSync(dpy, False);
}

void Screen::pointer(Window w, int& x, int& y) const
{
    Window root, child;
    int rootX, rootY;
    unsigned int mask;
    XQueryPointer(dpy, w, &root, &child, &rootX, &rootY, &x, &y, &mask);
}

void Screen::click(int button)
{
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(dpy, static_cast<unsigned>(button), False, CurrentTime);
    XSync(dpy, False);
}

namespace {

KeyCode code(::Display* dpy, const char* keysym)
{
    KeySym sym = XStringToKeysym(keysym);
    if (sym == NoSymbol)
        throw std::runtime_error(std::string("no keysym ") + keysym);
    return XKeysymToKeycode(dpy, sym);
}

} // namespace

// A person's keystrokes are milliseconds apart. The X server holds each
// press back this long, so no two keys share a timestamp (SDL takes a release
// and a press of the same key at the same time for autorepeat).
const unsigned long keystrokeGap = 10;

void Screen::key(const char* keysym)
{
    KeyCode k = code(dpy, keysym);
    XTestFakeKeyEvent(dpy, k, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    XSync(dpy, False);
}

void Screen::chord(const char* modifier, const char* keysym)
{
    KeyCode m = code(dpy, modifier), k = code(dpy, keysym);
    XTestFakeKeyEvent(dpy, m, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, k, True, keystrokeGap);
    XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    XTestFakeKeyEvent(dpy, m, False, CurrentTime);
    XSync(dpy, False);
}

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

Color Screen::pixel(Window w, int x, int y) const
{
    XImage* image = XGetImage(dpy, w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image)
        return Color{-1, -1, -1};
    unsigned long p = XGetPixel(image, 0, 0);
    XDestroyImage(image);
    return Color{static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF),
                 static_cast<int>(p & 0xFF)};
}

void Screen::close(Window w)
{
    XEvent e = {};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
}

std::vector<unsigned long> Screen::capture(Window w) const
{
    int width, height;
    size(w, width, height);
    std::vector<unsigned long> pixels;
    XImage* image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height),
                              AllPlanes, ZPixmap);
    if (!image)
        return pixels;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++)
            pixels.push_back(XGetPixel(image, x, y) & 0xFFFFFF);
    XDestroyImage(image);
    return pixels;
}

void Screen::screenshot(const std::string& path) const
{
    std::string command = "import -display " + displayName + " -window root '" + path +
                          "' >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        std::remove(path.c_str());
}

// ---------------------------------------------------------------- Program

Program::Program(Screen& screen, const std::string& colorBank, bool unprivileged) : screen(screen)
{
    folder.write("colorBank.txt", colorBank);
    std::string binary = BRENMO_BINARY;
    if (unprivileged) {
        chmod(folder.path.c_str(), 0777);
        chmod(folder.file("colorBank.txt").c_str(), 0666);
        // The build folder may be out of an unprivileged user's reach (under /root).
        binary = folder.file("brenmo");
        std::filesystem::copy_file(BRENMO_BINARY, binary);
        chmod(binary.c_str(), 0755);
    }
    pid = fork();
    if (pid == 0) {
        if (chdir(folder.path.c_str()) != 0)
            _exit(126);
        int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0666);
        int in = open("/dev/null", O_RDONLY);
        dup2(in, 0);
        dup2(out, 1);
        dup2(err, 2);
        if (unprivileged && geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            _exit(125);
        setenv("DISPLAY", screen.name().c_str(), 1);
        setenv("HOME", folder.path.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", folder.path.c_str(), 1);
        setenv("GTK_USE_PORTAL", "0", 1);
        setenv("NO_AT_BRIDGE", "1", 1);
        setenv("GSETTINGS_BACKEND", "memory", 1);
        unsetenv("WAYLAND_DISPLAY");
        execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    waitFor([&] {
        std::vector<Window> found = screen.windows("BrenmoV2");
        if (!found.empty())
            window = found.front();
        return window != 0 || !running();
    }, 20);
    if (window) {
        // The first frame is drawn once the menu bar is on screen.
        waitFor([&] { return !screen.pixel(window, 300, 5).near(black, 4); }, 10);
    }
}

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
    if (status != -1)
        return false;
    int s;
    pid_t r = waitpid(pid, &s, WNOHANG);
    if (r == pid) {
        status = s;
        return false;
    }
    return true;
}

int Program::exitStatus(double seconds)
{
    waitFor([&] { return !running(); }, seconds);
    if (running())
        return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---------------------------------------------------------------- Canvas

void Canvas::click(int x, int y, int button)
{
    moveTo(x, y);
    screen.click(button);
}

void Canvas::drawSquare(int x1, int y1, int x2, int y2, int rightClicks)
{
    click(x1, y1);
    moveTo(x2, y2);
    for (int i = 0; i < rightClicks; i++)
        click(x2, y2, 3);
    click(x2, y2);
}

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

bool Canvas::waitGone(Window dialog, double seconds)
{
    return waitFor([&] {
        XSync(screen.display(), False);
        return !screen.viewable(dialog);
    }, seconds);
}

bool Canvas::pressReturnIn(Window dialog)
{
    for (int attempt = 0; attempt < 20; attempt++) {
        if (!waitFor([&] { return screen.focusedTopLevel() == dialog; }, 5))
            return false;
        screen.key("Return");
        // Long enough for any answer to the Return to show: a second Return
        // would go on to whatever the first one opened.
        if (waitFor([&] { return !screen.viewable(dialog) || screen.focusedTopLevel() != dialog; }, 2))
            return true;
    }
    return false;
}

std::vector<int> Canvas::menuTitles() const
{
    // Text on the bar is light; a gap of more than a few dark columns ends a word.
    XImage* image = XGetImage(screen.display(), program.window, 0, 0, 512, 19, AllPlanes, ZPixmap);
    std::vector<int> starts;
    int lastLit = -100;
    for (int x = 0; x < 512 && image; x++) {
        bool lit = false;
        for (int y = 2; y < 17 && !lit; y++)
            lit = (XGetPixel(image, x, y) & 0xFF) > 160;
        if (lit) {
            if (x - lastLit > 6)
                starts.push_back(x);
            lastLit = x;
        }
    }
    if (image)
        XDestroyImage(image);
    return starts;
}

} // namespace e2e
