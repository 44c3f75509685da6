#pragma once

// Keys on layouts whose letters are not Latin: Ctrl+N and the Latin access
// keys work by the key that types "n" where the keyboard has a Latin layout
// too, as they do in other programs.

#include <SDL.h>
#include <X11/Xlib.h>

namespace keyboardLayout {

// The Latin letter or digit (SDLK_a ... SDLK_z, SDLK_0 ... SDLK_9) the key
// `keycode` (an X key code, which SDL gives as the scancode) types in the
// first of the keyboard's layouts that has one there; where none has, and
// the key types a letter of another script, the one it has on a US
// keyboard. SDLK_UNKNOWN when neither.
SDLKey latinKey(Display* display, unsigned keycode);

// The SDL key of an X key that SDL leaves unnamed (SDLK_UNKNOWN, scancode
// 0), such as the Menu key in sdl12-compat before 1.2.62; SDLK_UNKNOWN for
// any other key.
SDLKey unnamedKey(Display* display, unsigned keycode);

} // namespace keyboardLayout
