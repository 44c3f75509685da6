// GTK's module loaded and GTK started once the first frame is on screen
// (rather than at the first dialog): its main context served in the
// program's wait, and the menu bar mirrored on the accessibility bus for
// screen readers.

#include "window/desktopState.h"
#include "window/glibWait.h"
#include "window/gtkModule.h"
#include "window/windowSystem.h"

namespace windowSystem {

void startGtk()
{
    const gtkModule::Table* gtk = gtkModule::load();
    if (!gtk || !gtk->available())
        return;
    handleXErrors(); // GDK put in its own
    glibWait::serveGlib();
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    gtk->attachMenu(title ? title : "");
    DesktopState& state = desktopState();
    state.gtkStarted = true;
    for (const std::string& path : state.recentWaiting)
        gtk->rememberRecent(path);
    state.recentWaiting.clear();
    gtk->whenRecentChanged(recentListChanged);
    recentListChanged(); // read as it is now, at the next frame
}

void rememberRecent(const std::string& path)
{
    const gtkModule::Table* gtk = gtkModule::loaded();
    DesktopState& state = desktopState();
    if (gtk && state.gtkStarted)
        gtk->rememberRecent(path);
    else
        state.recentWaiting.push_back(path);
}

} // namespace windowSystem
