#pragma once

// The menu bar's mirror on the accessibility bus. The bar is drawn by Dear
// ImGui and screen readers cannot see it; this hangs an ATK subtree in
// beside GTK's windows (a frame named after the program's window, the menu
// bar with its menus and items, and the canvas) that follows what menuBar
// shows: names, key bindings, states and the events a screen reader speaks
// from. An item's action only asks for its command, which the event loop
// carries out later: a modal dialog never runs inside a screen reader's call.

#include <string>

namespace accessibleMenu {

// Once GTK has started and the menu bar is attached. `title`: the window's.
void attach(const std::string& title);
// The program's window has the keyboard focus, or lost it.
void windowActive(bool active);
// A dialog of the program's is about to run (the window loses the focus to
// it, and the menu takes no actions), or has closed.
void dialogOpen(bool open);

} // namespace accessibleMenu
