#pragma once

// The menu bar, drawn with Dear ImGui across the top of the window from the
// state of a MenuNavigation, which the keys and the mouse (through ImGui)
// drive. A chosen item comes back as a command event on the SDL queue, once
// the menu is closed.

#include <SDL.h>

#include <string>
#include <vector>

#include "desktop/windowTypes.h"

namespace menuBar {

// `scale`: the desktop's; the text is rasterised at that size from the
// TrueType font `fontFile` (ImGui's own font when "" or unreadable).
void attach(const std::vector<windowSystem::Menu>& menus, double scale, const std::string& fontFile);
// Every label's characters, as the font must hold them.
std::string text(const std::vector<windowSystem::Menu>& menus);
bool attached();
int height();
void draw(int displayWidth, int displayHeight);

bool menuOpen(); // a menu is dropped down
bool settling(); // the next frames still differ without input
void touched();  // the pointer did something on the menu: it may change

bool keyboardMode();
void enterKeyboardMode();
void leaveKeyboardMode();
// While the bar has the keyboard (keyboard mode, or a menu dropped down by
// either means) every key belongs to it: true when it took the key.
bool takeKey(const SDL_KeyboardEvent& key);

} // namespace menuBar
