#pragma once

// The menu bar, drawn with Dear ImGui across the top of the window: the mouse
// works it through ImGui, the keyboard through the keyboard mode here. A
// chosen item comes back as a command event on the SDL queue.

#include <SDL.h>

#include <vector>

#include "windowSystem.h"

namespace menuBar {

void attach(const std::vector<windowSystem::Menu>& menus);
bool attached();
int height();
void draw(int displayWidth, int displayHeight);

bool menuOpen(); // a menu is dropped down
bool settling(); // the next frames still differ without input

bool keyboardMode();
void enterKeyboardMode();
void leaveKeyboardMode();
// In keyboard mode every key belongs to the menu: true when it took the key.
bool takeKey(const SDL_KeyboardEvent& key);

} // namespace menuBar
