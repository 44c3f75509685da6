#pragma once

// End-to-end harness: a private Xvfb, the real program started in a fresh
// folder, XTest to move, click and type as a person would, and XGetImage to
// read back what is on screen. Every wait is on a condition, with a deadline.

#include <X11/Xlib.h>
#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "../tempFolder.h"

namespace e2e {

struct Color {
    int r, g, b;
    // False when either side is `unread`: a colour that could not be read
    // is like no colour at all, black included.
    bool near(const Color& other, int tolerance = 8) const;
    bool read() const { return r >= 0; }
};
// What a read of the screen that failed gives.
extern const Color unread;
std::ostream& operator<<(std::ostream& out, const Color& c);

// Where in a test a call of the harness was made, for the failures it
// reports: the caller's file and line, filled in where it is called.
struct Where {
    const char* file;
    int line;
    Where(const char* file = __builtin_FILE(), int line = __builtin_LINE()) : file(file), line(line) {}
};

// Waits until `condition` holds or `seconds` pass; true when it held.
bool waitFor(const std::function<bool()>& condition, double seconds = 10);

// Where the program runs, as people run it: a bare X server; a Wayland
// session, whose X programs run on XWayland (WAYLAND_DISPLAY set, a headless
// weston behind it); or an X server with a real window manager (openbox).
enum class Session { bare, wayland, windowManager };
std::string sessionName(Session session);
void PrintTo(Session session, std::ostream* out);

class Screen {
public:
    // Starts Xvfb (and weston or openbox), with a screen of the size given.
    // `resets`: the server resets whenever its last client goes, as a bare
    // X server does (a desktop's window manager stays connected; so does
    // the harness, unless it lets go).
    explicit Screen(Session session = Session::bare, int width = 1280, int height = 1024, bool resets = false);
    ~Screen();                                        // and stops them
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;

    std::string name() const { return displayName; }
    ::Display* display() const { return dpy; }
    Session session() const { return kind; }
    // What a program started in this session finds in its environment.
    std::vector<std::pair<std::string, std::string>> environment(const TempFolder& home,
                                                                 bool unprivileged) const;
    // The X resources programs started from now on find (RESOURCE_MANAGER,
    // as `xrdb` sets it), e.g. "Xft.dpi: 144\n".
    void setResources(const std::string& resources);
    // The X server goes away under its programs, as at the end of a session.
    void killServer(int signal);
    // The harness's own connection closes, so that the programs are the
    // server's only clients; the next call that needs one connects again,
    // waiting while the server resets.
    void letGo();

    // Mapped top-level windows titled `title` (the clients, inside any frames
    // of the window manager), bottom of the stack first.
    std::vector<Window> windows(const std::string& title) const;
    // True when `upper` is stacked above `lower`.
    bool above(Window upper, Window lower) const;
    std::string title(Window w) const; // _NET_WM_NAME, or else WM_NAME
    // The text of an X selection ("PRIMARY": what was selected last), as
    // its owner gives it; "" when nobody owns it.
    std::string selectionText(const char* selection);
    // Waits until the client of `w` has read every input event given
    // before: it answers a _NET_WM_PING sent after them, as toolkits do
    // when they read it. False when no answer came.
    bool tookEarlierInput(Window w);
    // Where the lines of dark text on a light window are, top first.
    struct TextLine {
        int top, bottom, left, right; // inclusive
    };
    // Only columns `fromX` to `toX` (exclusive) when given.
    std::vector<TextLine> textLines(Window w, int fromX = 0, int toX = -1) const;
    std::string textProperty(Window w, const char* name) const;
    // The name of a property's type ("STRING", "UTF8_STRING"); "" when it is not set.
    std::string propertyType(Window w, const char* name) const;
    // A property of 32-bit items (CARDINAL and the like); empty when absent.
    std::vector<unsigned long> numbersProperty(Window w, const char* name) const;
    std::string windowClass(Window w) const; // the class half of WM_CLASS
    bool viewable(Window w) const;
    // The window that has the keyboard focus, as its top-level window.
    Window focusedTopLevel() const;
    // For a failure's message: the mapped top-level windows, bottom of the
    // stack first, with their titles, and which of them has the keyboard.
    std::string describeWindows() const;
    void origin(Window w, int& x, int& y) const;
    // The window's size; -1 × -1, and the running test failed with the
    // reason, when it cannot be read (the window is gone).
    void size(Window w, int& width, int& height, Where where = {}) const;
    struct Rectangle {
        int x, y, width, height;
        bool inside(const Rectangle& outer) const;
    };
    // The window with the window manager's frame around it, on the screen.
    Rectangle frame(Window w) const;
    // _NET_WORKAREA of the current desktop where a window manager sets it,
    // else the whole screen.
    Rectangle workArea() const;
    // The window's WM_TRANSIENT_FOR, or None.
    Window transientFor(Window w) const;
    // Asks for another size, as a tiling window manager or `xdotool
    // windowsize` would.
    void resize(Window w, int width, int height);
    // Asks for another size and waits for the answer (the window's new
    // size, or the window manager's word that it stays): the size it has
    // then. False when no answer came.
    bool resizeAndWait(Window w, int width, int height, int& gotWidth, int& gotHeight);
    // Asks for the window to be moved, its top-left corner to (x, y) of the screen.
    void move(Window w, int x, int y);

    // Input. Positions are relative to `w`.
    void moveTo(Window w, int x, int y);
    // Moves the pointer through `path` as fast as a hand flicks it: the
    // motions are spread evenly over `seconds`.
    void flick(Window w, const std::vector<std::pair<int, int>>& path, double seconds);
    void pointer(Window w, int& x, int& y) const;
    void click(int button = 1);
    void press(int button = 1); // and hold
    void release(int button = 1);
    void key(const char* keysym);                        // press and release
    void chord(const char* modifier, const char* keysym); // e.g. Control_L + s
    void chord(const char* modifier, const char* modifier2, const char* keysym); // Control_L + Shift_L + e
    void type(const std::string& text);

    // Switches the keyboard to XKB layouts such as "ru,us" (the first is the
    // one in use), as `setxkbmap` does; false when that cannot be done here.
    bool setKeyboardLayout(const std::string& layouts);

    // A window of another program, `width` × `height` at (x, y) of the
    // screen, titled `title`, shown and given the keyboard focus; gone with
    // the Screen.
    Window otherWindow(const std::string& title, int x, int y, int width, int height);
    // Gives `w` the keyboard focus, as a person turning to it does.
    void focus(Window w);

    // Asks the window to close, as its close button does.
    void close(Window w);
    // Asks the window manager to close the window, as `wmctrl -c` does.
    void closeThroughWindowManager(Window w);

    // Reads of what is on screen. One that cannot be made (the window is
    // gone or unmapped, the point lies outside it, or the server answers
    // with an error) fails the running test, with where and why, and gives
    // `unread` (or no pixels at all), which is near no colour.
    Color pixel(Window w, int x, int y, Where where = {}) const;
    // Every pixel of the window, row by row.
    std::vector<unsigned long> capture(Window w, Where where = {}) const;
    // The pixels of the rectangle, row by row.
    std::vector<unsigned long> capture(Window w, const Rectangle& r, Where where = {}) const;
    void screenshot(const std::string& path) const; // a PNG for people, via ImageMagick when present

    // Publishes Gdk/WindowScalingFactor as a settings daemon does (XSETTINGS,
    // owned by a window of the harness's own) for programs started from now
    // on; `type` is the property's type, _XSETTINGS_SETTINGS from a daemon.
    void setWindowScaling(int factor, const std::string& type = "_XSETTINGS_SETTINGS");
    // Sets a CARDINAL property of the root window, as a window manager sets
    // _NET_WORKAREA and _NET_CURRENT_DESKTOP (and as any client may).
    void setRootNumbers(const char* name, const std::vector<long>& values);
    // Watches the key presses delivered to `w` from now on, on a connection
    // of its own; keyPressesSeen tells how many came since.
    void watchKeyPresses(Window w);
    int keyPressesSeen();

private:
    Window frameOf(Window w) const; // its ancestor that is a child of the root
    Window clientIn(Window frame) const;

    Session kind;
    pid_t server = -1;
    pid_t companion = -1; // weston or openbox
    std::string displayName;
    mutable ::Display* dpy = nullptr;
    void connect() const;
    TempFolder runtime; // XDG_RUNTIME_DIR of the session
    std::string waylandSocket;
    Window settingsOwner = 0;
    ::Display* keyWatch = nullptr;
    Window keyWatched = 0;
    int keyPresses = 0;
};

// Another program dragging files onto a window, as a file manager does:
// the X drag-and-drop protocol (XDND 5), the files offered as
// text/uri-list through the XdndSelection, on a connection of its own. It
// talks to the window's XdndProxy when it names one, as GTK and Qt do.
class DragSource {
public:
    // How it hands the list over when asked: whole, in pieces of 64 KiB
    // (INCR, as GTK does past 256 KiB), or not until answerHeld().
    enum class Handing { whole, inPieces, held };
    // `uriList` as text/uri-list holds it; `type` is the one type offered.
    DragSource(Screen& screen, const std::string& uriList, const std::string& type = "text/uri-list",
               Handing handing = Handing::whole);
    ~DragSource();
    DragSource(const DragSource&) = delete;
    DragSource& operator=(const DragSource&) = delete;

    // Enters `target` and moves to (x, y) in it: the target's answer
    // (XdndStatus), true when it takes the drop; nothing when it gave none
    // or is not XDND-aware.
    std::optional<bool> dragOver(Window target, int x, int y);
    // Hands the list over for the request it held (Handing::held): the
    // answer carries that request's time.
    void answerHeld();
    // The target's answer to the drag (XdndStatus) once it comes; nothing
    // when it has not come within `seconds`.
    std::optional<bool> answered(double seconds = 10);
    // Drops on the target, even one that did not take it.
    void drop();
    // The target's word on the drop (XdndFinished): true when it was
    // carried out; nothing when it has not come within `seconds`.
    std::optional<bool> finished(double seconds = 10);

private:
    void send(const char* type, long first, long second, long third, long fourth);
    // Hands the files to whoever asks, and keeps the target's messages.
    void serve();

    void answer(const XSelectionRequestEvent& request);
    // The target's word, once it comes or `seconds` have passed.
    std::optional<bool> awaited(const std::optional<bool>& word, double seconds);
    void nextPiece();

    ::Display* dpy = nullptr;
    Window source = 0;
    Window target = 0;    // the window the drag is over
    Window recipient = 0; // where messages go: its proxy, or itself
    std::string list, offered;
    Handing handing;
    Time ownedAt = CurrentTime; // the server's time when it took the selection: the drag's time
    std::optional<XSelectionRequestEvent> held;
    Window piecesTo = 0; // a transfer in pieces under way: its requestor,
    Atom piecesIn = None; // property
    std::size_t piecesSent = 0; // and how much of the list went
    bool piecesEnded = false;
    std::optional<bool> status, done;
};

// The program, started in its own folder with a colorBank.txt.
class Program {
public:
    // `environment` adds to or replaces what the session gives; `arguments`
    // follow the program's name. No colorBank: the folder has none.
    // `program`: the program file to run, the one built unless told.
    Program(Screen& screen, const std::optional<std::string>& colorBank = std::string(defaultColors),
            bool unprivileged = false, const std::vector<std::pair<std::string, std::string>>& environment = {},
            const std::vector<std::string>& arguments = {}, const std::string& program = BRENMO_BINARY);
    ~Program(); // kills it if it still runs

    static const char* const defaultColors;
    // As the value of an entry of `environment`: the variable is taken out.
    static const char* const unset;

    bool running();
    pid_t id() const { return pid; }
    void signal(int number);
    // Processor time the program has used so far, user and system.
    double cpuSeconds() const;
    // Resident memory, in bytes, now and at its highest so far.
    long residentBytes() const;
    long peakResidentBytes() const;
    // Waits for the process to end; its exit status, or -1 when it did not end in time.
    int exitStatus(double seconds = 10);
    // Caps the program's address space (RLIMIT_AS) at what it has mapped
    // now and `moreBytes` more; false when that could not be done.
    bool limitMemory(long moreBytes);
    // The address space it has mapped now (VmSize), in bytes; -1 when unknown.
    long mappedBytes() const;
    std::string out() const { return folder.read("stdout.txt"); }
    std::string err() const { return folder.read("stderr.txt"); }

    TempFolder folder;
    Window window = 0; // the program's window, once it is up

private:
    pid_t pid = -1;
    int status = -1;
};

// A run of the program to its end, in `folder`, with DISPLAY,
// WAYLAND_DISPLAY and WAYLAND_SOCKET taken out of its environment: the
// command line's own work, which needs no display. A program still running
// after `seconds` is killed, and the running test fails.
struct Finished {
    int status; // -1 when it did not exit normally
    std::string out, err;
};
Finished runWithoutDisplay(const TempFolder& folder, const std::vector<std::string>& arguments,
                           double seconds = 60);
// The same with `environment` added to the test runner's, or taken out of
// it (the value Program::unset).
Finished runToTheEnd(const TempFolder& folder, const std::vector<std::string>& arguments,
                     const std::vector<std::pair<std::string, std::string>>& environment, double seconds = 60);

// Writes a drawing file of `count` squares of one unit at the centre, on
// half units ("0.5 0.5 \n1.5 1.5 \n0\n", 20 bytes each, 6 bytes a square in
// the program's memory) followed by `tail`: a big drawing that takes long to
// read, its fractions read a number at a time (100 million in some 4 s on
// two cores). Its size, or -1 when it could not be written whole.
long long writeTinySquares(const std::string& path, long long count, const std::string& tail = "");
// Writes `head`, `unit` `count` times, and `tail`, a megabyte or so at a
// time; its size, or -1 when it could not be written whole.
long long writeRepeated(const std::string& path, const std::string& head, const std::string& unit, long long count,
                        const std::string& tail = "");

// Helpers on the program window, in its own pixel coordinates.
struct Canvas {
    Screen& screen;
    Program& program;

    void moveTo(int x, int y) { screen.moveTo(program.window, x, y); }
    // Moves there once and clicks when the program has taken the motion:
    // the pointer stands there, the program has read the motion, and on
    // bare canvas its point shows. A motion not taken throws, unclicked,
    // and so fails the test.
    void click(int x, int y, int button = 1);
    // Left click, move, right clicks to step the color, left click.
    void drawSquare(int x1, int y1, int x2, int y2, int rightClicks = 0);
    // Moves the pointer to a corner, out of the way, and waits for its point there.
    bool park();
    // Waits until the pointer stands at (x, y); (atX, atY) is where it was last seen.
    bool pointerReaches(int x, int y, int& atX, int& atY);
    Color pixel(int x, int y, Where where = {}) const { return screen.pixel(program.window, x, y, where); }
    bool pixelIs(int x, int y, const Color& c, int tolerance = 8, Where where = {}) const
    {
        return pixel(x, y, where).near(c, tolerance);
    }
    // Waits for a dialog titled `title` other than the program window to be
    // up with the keyboard focus.
    Window waitForDialog(const std::string& title, double seconds = 15);
    // Help > About from the keyboard (Alt, H, A): the box, or 0 when none came.
    Window openAboutFromTheKeyboard();
    bool waitGone(Window dialog, double seconds = 10);
    // Selects the dialog's text lines `first` to `last` (of textLines, with
    // at least one line, the buttons', below) by dragging across them once,
    // as a person copying it would, when the text is drawn; what was
    // selected once it is `expected` or the wait is over.
    std::string selectLines(Window dialog, size_t first, size_t last, const std::string& expected);
    // Selects the whole text of the dialog's label that shows its text line
    // `line` with one triple click, as a person copying it would, once the
    // text is drawn; what was selected once it is `expected` or the wait is over.
    // Unlike a drag, it does not depend on where the first letter's ink
    // begins (a thin quotation mark may be too light to be seen as text).
    std::string selectLabel(Window dialog, size_t line, const std::string& expected);
    // Presses Return once in a file dialog, when it has taken the typed
    // keys and its name completion is done (GTK's completion loses a Return
    // that comes right after typing); true when the dialog then lets go of
    // the keyboard. What it waited for in vain goes to stderr.
    bool pressReturnIn(Window dialog);
    // Types `name` into the file dialog that has the keyboard and confirms
    // it; true once the dialog is gone. What went wrong goes to stderr.
    bool chooseFile(Window dialog, const std::string& name);
    // Types `name` into the Open dialog that has the keyboard, in the
    // place for a file's name. Typed straight into the file list, keys
    // start a search whose results come when the search is done, and a
    // Return before them opens nothing (or the file an earlier letter found).
    void typeIntoOpen(const std::string& name);
    // Types `name` into the Save dialog that has the keyboard, over what
    // its name field holds. A dialog that took the keyboard back after
    // another window had it may keep it elsewhere than in that field (its
    // file list), where a "/" is not text: "/tmp/x" came out "./tmp/x".
    void typeIntoSave(const std::string& name);
    // File > Open through Ctrl+O, `name` chosen in the dialog.
    bool openThroughDialog(const std::string& name);
    // Names the file in the Save As dialog that a save or an export opened.
    bool chooseName(const std::string& name);
    // Once the program has drawn since the pointer moved (to 400, 450,
    // where its point shows in any of the palette's colors), the pixel
    // (x, y) shows `c` or comes to within the wait.
    bool shows(int x, int y, const Color& c);
    // The window's pixels, row by row, with the point of a pointer parked
    // at (500, 500) left out: `around` pixels each way of it.
    std::vector<unsigned long> picture(int around) const;
    // The left edges of the words on the menu bar ("File", "Help").
    std::vector<int> menuTitles() const;
    // Help > About chosen with the mouse; the About box, or 0.
    Window openAbout();
};

// A session bus of its own (dbus-run-session), as a desktop session has,
// for the accessibility bus that at-spi2-core's launcher starts on demand.
// Everything it starts is in a process group of its own, ended with it, and
// its sockets are in a runtime folder of its own.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    std::string address; // DBUS_SESSION_BUS_ADDRESS; "" when it did not start

private:
    TempFolder runtime;
    pid_t group = -1;
};

// The program's environment for speaking `locale` (LANG): nothing else
// names a language.
std::vector<std::pair<std::string, std::string>> speaking(const std::string& locale);
// True when `locale` is generated on this machine.
bool localeGenerated(const char* locale);
std::ostream& operator<<(std::ostream& out, const Screen::Rectangle& r);

extern const Color black;
extern const Color paletteColors[3];

} // namespace e2e
