#include "window/keyboardLayout.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <string>

namespace keyboardLayout {
namespace {

SDLKey asciiKey(KeySym sym)
{
    if ((sym >= XK_a && sym <= XK_z) || (sym >= XK_0 && sym <= XK_9))
        return static_cast<SDLKey>(sym);
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<SDLKey>(sym - XK_A + XK_a);
    return SDLK_UNKNOWN;
}

// Latin-1 to Latin-4, the euro set's Latin letters, and Unicode keysyms
// below the IPA block.
bool latinScript(KeySym sym)
{
    return sym < 0x400 || (sym >= 0x13bc && sym <= 0x13be) || (sym >= 0x1000000 && sym < 0x1000250);
}

// What a key of another script types: a keysym of the sets past Latin-4,
// or a Unicode one. Not the keyboard's own keys (Return, dead keys,
// VoidSymbol, 0xFE00 and up), a vendor's (0x10000000 and up), or a number
// no keysym has.
bool typesACharacter(KeySym sym)
{
    return (sym != NoSymbol && sym < 0xFE00) || (sym >= 0x1000000 && sym <= 0x110FFFF);
}

// The letters and digits of a US keyboard by their evdev key codes.
SDLKey usKey(unsigned keycode)
{
    const struct {
        unsigned first;
        const char* keys;
    } rows[] = {{10, "1234567890"}, {24, "qwertyuiop"}, {38, "asdfghjkl"}, {52, "zxcvbnm"}};
    for (const auto& row : rows) {
        unsigned length = static_cast<unsigned>(std::char_traits<char>::length(row.keys));
        if (keycode >= row.first && keycode < row.first + length)
            return static_cast<SDLKey>(row.keys[keycode - row.first]);
    }
    return SDLK_UNKNOWN;
}

static_assert(std::tuple_size<GroupSymbols>::value == XkbNumKbdGroups);

} // namespace

SDLKey latinKeyOf(unsigned keycode, const GroupSymbols& symbols)
{
    if (keycode < 8 || keycode > 255)
        return SDLK_UNKNOWN;
    for (KeySym sym : symbols) {
        if (SDLKey key = asciiKey(sym))
            return key;
    }
    KeySym typed = symbols[0];
    return typesACharacter(typed) && !latinScript(typed) ? usKey(keycode) : SDLK_UNKNOWN;
}

SDLKey latinKey(Display* display, unsigned keycode)
{
    if (keycode < 8 || keycode > 255)
        return SDLK_UNKNOWN;
    GroupSymbols symbols;
    for (int group = 0; group < XkbNumKbdGroups; group++)
        symbols[static_cast<std::size_t>(group)] = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), group, 0);
    return latinKeyOf(keycode, symbols);
}

SDLKey unnamedKey(Display* display, unsigned keycode)
{
    if (keycode < 8 || keycode > 255)
        return SDLK_UNKNOWN;
    KeySym sym = XkbKeycodeToKeysym(display, static_cast<KeyCode>(keycode), 0, 0);
    return sym == XK_Menu ? SDLK_MENU : SDLK_UNKNOWN;
}

} // namespace keyboardLayout
