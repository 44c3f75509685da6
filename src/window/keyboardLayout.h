#pragma once

// Keys on layouts whose letters are not Latin: Ctrl+N and the Latin access
// keys work by the key that types "n" where the keyboard has a Latin layout
// too, as they do in other programs.

#include <SDL.h>
#include <X11/Xlib.h>

#include <array>

namespace keyboardLayout {

// The Latin letter or digit (SDLK_a ... SDLK_z, SDLK_0 ... SDLK_9) the key
// `keycode` (an X key code, which SDL gives as the scancode) types in the
// first of the keyboard's layouts that has one there; where none has, and
// the key types a letter of another script, the one it has on a US
// keyboard. SDLK_UNKNOWN when neither.
SDLKey latinKey(Display* display, unsigned keycode);

// The same choice made from what the key types at its first level in each
// of the keyboard's four groups (NoSymbol where a group has none): any
// client may set the keyboard's map to anything.
using GroupSymbols = std::array<KeySym, 4>;
SDLKey latinKeyOf(unsigned keycode, const GroupSymbols& symbols);

// The SDL key of an X key that SDL leaves unnamed (SDLK_UNKNOWN, scancode
// 0), such as the Menu key in sdl12-compat before 1.2.62; SDLK_UNKNOWN for
// any other key.
SDLKey unnamedKey(Display* display, unsigned keycode);

} // namespace keyboardLayout
