#pragma once

// The program's keys, as one table: each row a key, the modifiers it is
// taken with, and what it does, a menu command (mainMenu.h) or one of the
// key-only actions below. The menu shows the shortcuts of its items; the
// rows give them, and a few keys more.
//
// Modifiers match exactly: Ctrl+S is not Ctrl+Alt+S, nor Ctrl with both
// Ctrl keys down. Num Lock and Caps Lock never stand in the way.

#include <SDL.h>

#include <vector>

#include "app/mainMenu.h"

// What a key does that no menu item does.
enum {
    KEY_STOP_DRAWING = 301, // Esc: the square in progress is dropped
    KEY_LEFT_PRESS,         // Space: the left button
    KEY_NEXT_COLOR,         // Menu, Shift+F10: the right button
    KEY_MENU_MODE,          // the left Alt key: the menu bar takes the keyboard
    KEY_STEP_POINTER,       // an arrow: the pointer's point steps (KeyboardPointer::step)
};

// The modifiers a row takes, besides the locks.
enum class Held {
    any,       // whatever is held
    none,      // nothing
    ctrl,      // one Ctrl key, left or right
    shift,     // one Shift key
    ctrlShift, // one Ctrl key and one Shift key
    leftAlt,   // the left Alt key
};

struct KeyBinding {
    SDLKey key;
    Held held;
    int command; // a menu command or a KEY_ action
};

const std::vector<KeyBinding>& keyTable();
// True when `mod` is what `held` takes.
bool heldAs(Held held, SDLMod mod);
// The command or action of `key` with `mod` held; 0 when it has none.
int keyCommand(SDLKey key, SDLMod mod);
