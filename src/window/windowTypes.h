#pragma once

// The types the window-system layer and the units behind it share: message
// box styles and answers, the menu table, file filters and the events that
// carry a chosen command and a drop.

#include <SDL.h>

#include <string>
#include <vector>

#include "menu/menuTable.h"

// Message box styles and answers, with their conventional values.
enum : unsigned {
    MB_OK = 0x0,
    MB_YESNOCANCEL = 0x3,
    MB_YESNO = 0x4,
    MB_ICONQUESTION = 0x20,
    MB_ICONEXCLAMATION = 0x30,
    MB_ICONWARNING = 0x30,
};
enum { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

namespace windowSystem {

using MenuItem = menu::MenuItem;
using Menu = menu::Menu;
struct FileFilter {
    std::string name;    // "Colored Square Files (*.cs)"
    std::string pattern; // "*.cs"; "*.*" means every file
};

// A chosen menu item arrives as an SDL event of this type with the command
// in event.user.code.
using menu::commandEvent;
// Files dropped on the window were taken (see windowSystem::acceptDrops).
const Uint8 dropEvent = SDL_USEREVENT + 1;

} // namespace windowSystem
