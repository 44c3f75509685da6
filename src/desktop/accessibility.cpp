// The program on the accessibility bus: GTK started once the first frame is
// on screen (rather than at the first dialog), its main context served in
// the program's wait, and the menu bar mirrored for screen readers.

#include "desktop/accessibleMenu.h"
#include "desktop/desktopState.h"
#include "desktop/glibWait.h"
#include "desktop/gtkDialogs.h"
#include "desktop/windowSystem.h"

namespace windowSystem {

void startAccessibility()
{
    if (!gtkDialogs::available())
        return;
    handleXErrors(); // GDK put in its own
    glibWait::serveGlib();
    char* title = nullptr;
    SDL_WM_GetCaption(&title, nullptr);
    accessibleMenu::attach(title ? title : "");
}

} // namespace windowSystem
