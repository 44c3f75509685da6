#pragma once

// What the program needs from the desktop around its SDL window: a menu bar,
// message boxes, file dialogs, and pointer confinement that steps aside for
// them. The program links one implementation; the tests link a scripted one.

#include <SDL.h>

#include <functional>
#include <string>
#include <vector>

#include "canvas/canvasMapping.h"
#include "window/windowTypes.h"

namespace windowSystem {

// The program works on an X11 display (on a Wayland desktop, XWayland's).
// Before SDL starts: "" unless SDL is told to use another video driver, in
// which case a plain reason.
std::string videoDriverProblem();
// Before SDL starts: the window's class (WM_CLASS) is "brenmo" whatever the
// program file is called, as the desktop entry's StartupWMClass says, so a
// desktop matches the window to the entry and its icon; SDL lets the
// program draw into the window at whatever size it has; and the click that
// activates the window is not dropped.
void nameWindowClass();
// Once the window is up: it shows the program's icon (_NET_WM_ICON, at
// several sizes), in task bars and window switchers.
void setWindowIcon();
// The window's title, given in UTF-8: _NET_WM_NAME in UTF-8 and WM_NAME as
// the ICCCM has it (STRING, or COMPOUND_TEXT past Latin-1) in every locale,
// so that older tools and window managers read it too.
void setTitle(const std::string& title);
// Starts SDL's video on the X11 display: "" when it is up, otherwise why
// not. A display that is resetting (its last client just went) is tried
// again for up to about 2 s.
std::string startVideo();
// Once the window is up: a hangup (SIGHUP) is a close request like SIGTERM,
// and losing the X server, or the window destroyed by another program, ends
// the program at once with status 1 and one line on standard error, rather
// than leaving it waiting on a dead connection or tripping over the window.
void watchSession();

// Once the window is up: files dragged onto it from another program (a file
// manager) can be dropped. A drop of a local ".cs" file, the first of those
// dropped, is taken and arrives as an SDL event of type dropEvent; anything
// else is refused while it is still being dragged, so that its source shows
// it was not taken. The program answers each drop taken with finishDrop.
void acceptDrops();
struct DroppedFile {
    std::string path; // the file to open
    int count = 0;    // how many files were dropped, this one first
};
// The drop the window took last.
DroppedFile droppedFile();
// Tells the program the files came from whether the drop was carried out.
void finishDrop(bool done);

// The desktop's clipboard (CLIPBOARD), for other programs to paste: `make`
// makes the forms of what is copied (a MIME type and its bytes each, the
// preferred first) beside the window, and the program then owns the
// clipboard with them and hands them to whoever asks, however large. A copy
// asked for while another is being made replaces it.
struct ClipboardOffer {
    std::string type;
    std::string bytes;
};
void copyToClipboard(std::function<std::vector<ClipboardOffer>()> make);
// Before the program ends: a copy still being made is finished, and a
// clipboard manager, where one runs, keeps what the program owns, so that it
// can still be pasted (it is given up to a second).
void keepClipboard();

// Once SDL has started, before the window opens: the side of the square
// window in device pixels, 512 at the desktop's scale (see desktopScale.h).
int windowSide();
// Once SDL has started: opens the window, `side` device pixels square, with
// a double-buffered GL context (5-6-5 colour, 16-bit depth) that clears to
// black; "" when it is open, otherwise why not.
std::string openGlWindow(int side);
// Window pixels and world coordinates, for the pointer, the canvas and the
// viewport; it follows the window's size as the window manager sets it.
const CanvasMapping& canvasMapping();
// The same, after asking the X server for the window's size: once a frame.
const CanvasMapping& askServerForWindowSize();

// Once the first frame is on screen and the menu attached: the GTK module
// is loaded and GTK started (now, rather than with the first dialog), so that
// the program shows on the accessibility bus, its menu bar mirrored there for
// screen readers.
void startGtk();
// The drawing at `path` was opened or saved: it goes on the desktop's list
// of recently used files, which file managers and file dialogs show (at
// once where GTK has started, else as soon as it starts).
void rememberRecent(const std::string& path);
// The submenu item of `command` lists the drawings on that list, the last
// used first, `most` of them, with commands from `firstCommand` on: read
// when a menu drops and whenever the list changes (empty, and so greyed,
// until GTK has started). A drawing whose file is gone is greyed.
void listRecentIn(int command, int firstCommand, int most);
// The drawing the item of `command` stood for as the menu last showed it;
// "" for none.
std::string recentDrawing(int command);

// Starts looking for the font of `menus` (fontconfig's search takes a few
// milliseconds), beside the starting of SDL and of the GL driver.
void findMenuFont(const std::vector<Menu>& menus);
// Attaches the menu bar to the window, at the desktop's scale, in the font
// found for it; it covers the top menuHeight() rows of the canvas, in
// device pixels.
void attachMenu(const std::vector<Menu>& menus);
int menuHeight();
// Greys the item of `command` (enabled false) or makes it choosable again;
// cheap when nothing changes, so it may be called every frame.
void enableMenuItem(int command, bool enabled);

// Shows an event to the menu. False: the menu took it. True: it is for the
// program, with mouse positions in window pixels.
bool routeEvent(SDL_Event& event);
// True while the menu still changes on screen without further input.
bool wantsFrame();
// Blocks until an event arrives, without using the processor meanwhile;
// false when `timeoutMs` (unless -1) passed first, or when wakeUp was
// called.
bool waitEvent(SDL_Event& event, int timeoutMs = -1);
// From any thread: work done beside the window is ready to show, and the
// program's wait ends for the next frame.
void wakeUp();
// `draw` paints the window again as the last frame showed it; it is called
// when part of the window is uncovered while a dialog waits for its answer.
void whenUncovered(std::function<void()> draw);
// `work` goes on while a dialog waits for its answer, as the main loop's
// timer would: it runs as the dialog opens, then again after the
// milliseconds it returns each time (-1: not again during this dialog).
// Nothing else of the program runs meanwhile. Empty: nothing runs.
void whileDialogsOpen(std::function<int()> work);
// Close requests (the window manager's, a signal's) that came while a
// question about closing was up: that question answered them.
void forgetCloseRequests();
// Draws the menu bar over the scene drawn in the back buffer and puts the
// frame on screen.
void showFrame();
// The left Alt key: the menu bar takes the keyboard (arrows, Enter, Esc, access keys).
void enterMenuKeyboardMode();

// Long work on the main thread (reading a big file): from busy(true) to
// busy(false) the pointer shows the program busy over its window; call
// busyProgress now and then, with the share done (0 to 1), so that the
// window manager's pings are answered and, once the work has taken a
// second, the window's title says how far it has come. When it took half a
// second or more, clicks and keys given to the window meanwhile are dropped
// when it ends, as after a dialog.
// Meanwhile drags over the window are answered at once, as not taken, and
// drops as not carried out: the window is in no state to open a file.
void busy(bool on);
void busyProgress(double done);
// While busy with work done beside the window: waits until wakeUp or
// `timeoutMs` have passed, then answers as busyProgress does, saying
// nothing of progress.
void busyWait(int timeoutMs);
// While busy: true once Esc was pressed in the window since busy(true), as
// busyProgress found it among the input it holds: the user asks for the
// work to stop. The input given during work that was stopped is dropped
// when it ends, however short it was.
bool stopAsked();
// Work the window does not wait for runs beside it (the canvas being
// painted): while `on`, the pointer over the window shows the program busy,
// and nothing else changes. Cheap when nothing changes.
void busyPointer(bool on);

// Confines the pointer to the canvas below the menu bar, or frees it.
void confinePointer(bool on);
// The pointer position in window pixels.
void pointerPosition(int& x, int& y);
// Sends the pointer to window pixel (x, y), as the keyboard moves it; its
// arrival is reported as a motion, as the mouse's are.
void movePointer(int x, int y);

// Each dialog below is modal: it blocks the program's window, and input given
// to that window meanwhile is dropped when it closes.
// Modal; returns IDOK, IDYES, IDNO or IDCANCEL (closing the box is Cancel,
// also for a Yes/No box).
// `detail`, when given, is shown under the text, smaller.
int messageBox(const std::string& text, const std::string& caption, unsigned style,
               const std::string& detail = "");
// Modal; true with the chosen path, false when cancelled. The save dialog
// appends defaultExtension to a name without one and asks before it replaces
// an existing file.
bool openFileDialog(const std::vector<FileFilter>& filters, std::string& path);
// With `chosenFilter`, the index of the filter in view when the name was
// confirmed is stored there, and an empty defaultExtension stands for that
// filter's: a name without the extension of one of the filters gets it.
// `replaceQuestion`, when given, is asked for the question before an
// existing file is replaced, when the name is confirmed: "" for the usual one.
using ReplaceQuestion = std::function<std::string(const std::string& path)>;
bool saveFileDialog(const std::vector<FileFilter>& filters, const std::string& defaultExtension,
                    std::string& path, int* chosenFilter = nullptr, const ReplaceQuestion& replaceQuestion = {});

} // namespace windowSystem
