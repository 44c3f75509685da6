// The Latin key of a key on a keyboard whose first layout is not Latin, from
// whatever the keyboard's map says it types: any client may set that map.

#include <gtest/gtest.h>

#include <X11/keysym.h>

#include <limits>

#include "window/keyboardLayout.h"

namespace {

// Passes a key code and the symbols of its four layout groups to keyboardLayout::latinKeyOf and
// checks the SDL key that comes back. A Latin symbol in one of the groups decides first; if there
// are only letters of another script, the key's place on a US keyboard does. Rows that give
// neither, or whose key code is out of range, expect SDLK_UNKNOWN.
TEST(KeyboardLayoutTest, TheLatinKeyIsChosenFromAnyMapSafely)
{
    const KeySym none = NoSymbol;
    // The top of the type's range, far above the keysyms X defines.
    const KeySym largest = std::numeric_limits<KeySym>::max();
    struct Row {
        const char* name;
        // X key codes run from 8 to 255, so 7 and 256 lie just outside and are refused even with
        // XK_n in the first group.
        unsigned keycode;
        // One symbol per group, with gaps allowed: XK_n is found in the fourth after two empty
        // ones. Unicode keysyms are 0x1000000 plus the code point, so 0x1110000 stands for
        // 0x110000, one past the last.
        keyboardLayout::GroupSymbols symbols;
        SDLKey key;
    } rows[] = {
        {"n on a US layout", 57, {XK_n, none, none, none}, SDLK_n},
        {"capital N only", 57, {XK_N, none, none, none}, SDLK_n},
        {"a digit", 10, {XK_1, none, none, none}, SDLK_1},
        {"Russian, US second", 57, {XK_Cyrillic_te, XK_n, none, none}, SDLK_n},
        {"Russian, US fourth", 57, {XK_Cyrillic_te, none, none, XK_n}, SDLK_n},
        {"Russian alone: as on a US keyboard", 57, {XK_Cyrillic_te, none, none, none}, SDLK_n},
        {"Greek alone", 38, {XK_Greek_alpha, none, none, none}, SDLK_a},
        {"Unicode Hebrew alone", 57, {0x10005de, none, none, none}, SDLK_n},
        {"a Latin letter that is no ASCII: none", 47, {XK_odiaeresis, none, none, none}, SDLK_UNKNOWN},
        {"Unicode Latin that is no ASCII: none", 47, {0x1000159, none, none, none}, SDLK_UNKNOWN},
        {"nothing in any group", 57, {none, none, none, none}, SDLK_UNKNOWN},
        {"a key past the US rows", 66, {XK_Cyrillic_te, none, none, none}, SDLK_UNKNOWN},
        {"a key code below X's", 7, {XK_n, none, none, none}, SDLK_UNKNOWN},
        {"a key code past X's", 256, {XK_n, none, none, none}, SDLK_UNKNOWN},
        {"the largest key code", std::numeric_limits<unsigned>::max(), {XK_n, none, none, none}, SDLK_UNKNOWN},
        // Keys that type no letter at all: no Latin key either.
        {"the largest keysym in every group", 57, {largest, largest, largest, largest}, SDLK_UNKNOWN},
        {"VoidSymbol", 57, {XK_VoidSymbol, none, none, none}, SDLK_UNKNOWN},
        {"Return", 57, {XK_Return, none, none, none}, SDLK_UNKNOWN},
        {"a dead key", 57, {XK_dead_tilde, none, none, none}, SDLK_UNKNOWN},
        {"a vendor's key", 57, {0x1008ff13, none, none, none}, SDLK_UNKNOWN}, // XF86AudioRaiseVolume
        {"past Unicode", 57, {0x1110000, none, none, none}, SDLK_UNKNOWN},
    };
    for (const Row& row : rows) {
        // The rows share one check, so the trace tells which failed.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(keyboardLayout::latinKeyOf(row.keycode, row.symbols), row.key);
    }
}

} // namespace
