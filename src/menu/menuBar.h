#pragma once

// The menu bar, drawn with Dear ImGui across the top of the window from the
// state of a MenuNavigation, which the keys and the mouse (through ImGui)
// drive. A chosen item comes back as a command event on the SDL queue, once
// the menu is closed.

#include <SDL.h>

#include <string>
#include <vector>

#include "menu/menuTable.h"

namespace menuBar {

// `scale`: the desktop's; the text is rasterised at that size from the
// TrueType font `fontFile` (ImGui's own font when "" or unreadable).
void attach(const std::vector<menu::Menu>& menus, double scale, const std::string& fontFile);
// Every label's characters, as the font must hold them.
std::string text(const std::vector<menu::Menu>& menus);
bool attached();
int height();
// Greys the item of `command`, or makes it choosable again: drawn in the
// disabled text colour, passed over by the keys, not taken by a click; the
// table and the mirror follow.
void enable(int command, bool enabled);
// The submenu item of `command` gets `children` in place of what it held;
// greyed while it holds none. Open, it stays open with the new items.
void setSubmenu(int command, const std::vector<menu::MenuItem>& children);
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

// For the bar's mirror on the accessibility bus.
// The menus as attached.
const std::vector<menu::Menu>& table();
using Shown = menu::Shown;
Shown shown();
// `callback` runs after anything that may have changed what is shown.
void whenChanged(void (*callback)());
// Where title `menu`, or its item `item` unless -1, or that item's submenu
// item `child` unless -1, stood in the last frame drawn, in window pixels;
// false when it was not drawn.
bool placeOf(int menu, int item, int child, int& x, int& y, int& width, int& height);
// Drops `menu` as its access key does, or chooses the item of `command` as
// a click does: the command comes as an event once the menus are closed.
// Neither waits for anything; the program's wait wakes up for them.
void open(int menu);
void choose(int command);

} // namespace menuBar
