// The GTK dialogs as modal ones: the pointer freed while one is open and
// confined again after it, input given to the program's window meanwhile
// dropped, the window repainted when uncovered, and the keyboard given back.

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <utility>

#include "window/clipboard.h"
#include "window/desktopState.h"
#include "window/gtkModule.h"
#include "menu/imguiInput.h"
#include "menu/menuBar.h"
#include "window/windowSystem.h"
#include "text/translation.h"

namespace windowSystem {
namespace {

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

int dialogsOpen = 0; // one opened from another counts too

// Runs a dialog, once dialogsAvailable(), with the pointer free and the
// program window waiting; a confinement in force comes back afterwards.
template <typename Dialog>
auto modal(Dialog dialog)
{
    bool wasConfined = desktopState().confined;
    if (wasConfined)
        SDL_WM_GrabInput(SDL_GRAB_OFF);
    menuBar::leaveKeyboardMode();
    // The window as it is now behind the first dialog: without the menu that
    // led here, which the frame that would have closed it never drew. (A
    // dialog opened from another has that one behind it.)
    if (const std::function<void()>& repaint = desktopState().repaint; repaint && dialogsOpen == 0)
        repaint();
    const gtkModule::Table& gtk = *gtkModule::loaded();
    gtk.dialogOpen(true);
    struct Count {
        Count() { dialogsOpen++; }
        ~Count() { dialogsOpen--; }
    };
    auto result = [&] {
        Count counted;
        return dialog(gtk);
    }();
    if (wasConfined)
        SDL_WM_GrabInput(SDL_GRAB_ON);
    focusProgramWindow();
    gtk.dialogOpen(false);
    if (menuBar::attached())
        imguiInput::lostFocus();
    return result;
}

// GTK starts with the first dialog, and GDK then puts in its own handlers
// for errors and a lost display (the latter exits through atexit too).
bool dialogsAvailable()
{
    const gtkModule::Table* gtk = gtkModule::load();
    if (!gtk)
        return false;
    bool available = gtk->available();
    handleXErrors();
    gtk->whenAnswered(dropInputMeanwhile);
    SDL_SysWMinfo info;
    if (available && x11Info(info))
        gtk->belongTo(info.info.x11.window, [] {
            const std::function<void()>& repaint = desktopState().repaint;
            if (repaint)
                repaint();
        });
    // The program's own timer goes on while a dialog waits; and a few times
    // a second, a SIGTERM whose close request waits in SDL's queue closes a
    // notice that is up, so that the request reaches the program (which
    // asks about unsaved changes first). A question or a file dialog waits
    // for the user: the request is answered with it.
    gtk->whileOpen([] {
        clipboard::serve(); // a paste into another program is answered meanwhile
        const std::function<int()>& work = desktopState().dialogWork;
        int next = work ? work() : -1;
        DesktopState& state = desktopState();
        if (state.terminationAsked) {
            SDL_PumpEvents();
            SDL_Event request;
            if (SDL_PeepEvents(&request, 1, SDL_PEEKEVENT, SDL_QUITMASK) > 0)
                gtkModule::loaded()->closeInnermostNotice();
            else
                state.terminationAsked = 0; // the program has taken it
        }
        const int terminationCheckMs = 200;
        return next < 0 ? terminationCheckMs : std::min(next, terminationCheckMs);
    });
    return available;
}

} // namespace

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
        DesktopState& state = desktopState();
        state.pointerX = motion.motion.x; // a motion of no length from here
        state.pointerY = motion.motion.y;
        SDL_PushEvent(&motion);
    }
}

void whenUncovered(std::function<void()> draw)
{
    desktopState().repaint = std::move(draw);
}

void whileDialogsOpen(std::function<int()> work)
{
    desktopState().dialogWork = std::move(work);
}

int messageBox(const std::string& text, const std::string& caption, unsigned style, const std::string& detail)
{
    if (!dialogsAvailable()) {
        translation::printError("brenmo: " + std::string(_("cannot show a message box:")) + " " + caption + ": " +
                                text + (detail.empty() ? "" : " ") + detail);
        return (style & 0xF) == MB_OK ? IDOK : IDCANCEL;
    }
    return modal([&](const gtkModule::Table& gtk) { return gtk.messageBox(text, caption, style, detail); });
}

bool openFileDialog(const std::vector<FileFilter>& filters, std::string& path)
{
    if (!dialogsAvailable())
        return false;
    return modal([&](const gtkModule::Table& gtk) { return gtk.fileDialog(false, filters, "", path, nullptr, {}); });
}

bool saveFileDialog(const std::vector<FileFilter>& filters, const std::string& defaultExtension,
                    std::string& path, int* chosenFilter, const ReplaceQuestion& replaceQuestion)
{
    if (!dialogsAvailable())
        return false;
    return modal([&](const gtkModule::Table& gtk) {
        return gtk.fileDialog(true, filters, defaultExtension, path, chosenFilter, replaceQuestion);
    });
}

} // namespace windowSystem
