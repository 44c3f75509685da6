#include "app/keyTable.h"

namespace {

// One key of the pair `both` (KMOD_CTRL, KMOD_SHIFT) is held, not both.
bool oneOf(int held, int both)
{
    int of = held & both;
    return of != 0 && of != both;
}

} // namespace

const std::vector<KeyBinding>& keyTable()
{
    static const std::vector<KeyBinding> table = {
        {SDLK_n, Held::ctrl, ID_FILE_NEW},
        {SDLK_o, Held::ctrl, ID_FILE_OPEN},
        {SDLK_s, Held::ctrl, ID_FILE_SAVE},
        {SDLK_e, Held::ctrlShift, ID_FILE_EXPORT},
        {SDLK_F4, Held::leftAlt, ID_FILE_EXIT},
        // Undo is Backspace too, with whatever is held, as it always was.
        {SDLK_z, Held::ctrl, ID_EDIT_UNDO},
        {SDLK_BACKSPACE, Held::any, ID_EDIT_UNDO},
        {SDLK_z, Held::ctrlShift, ID_EDIT_REDO},
        {SDLK_y, Held::ctrl, ID_EDIT_REDO},
        {SDLK_c, Held::ctrl, ID_EDIT_COPY},
        {SDLK_ESCAPE, Held::any, KEY_STOP_DRAWING},
        {SDLK_LALT, Held::any, KEY_MENU_MODE},
        // The pointer and its buttons from the keyboard; the arrows take
        // Shift for long steps, which KeyboardPointer::step tells apart.
        {SDLK_SPACE, Held::none, KEY_LEFT_PRESS},
        {SDLK_MENU, Held::none, KEY_NEXT_COLOR},
        {SDLK_F10, Held::shift, KEY_NEXT_COLOR},
        {SDLK_LEFT, Held::any, KEY_STEP_POINTER},
        {SDLK_RIGHT, Held::any, KEY_STEP_POINTER},
        {SDLK_UP, Held::any, KEY_STEP_POINTER},
        {SDLK_DOWN, Held::any, KEY_STEP_POINTER},
    };
    return table;
}

bool heldAs(Held held, SDLMod mod)
{
    int m = mod & ~(KMOD_NUM | KMOD_CAPS);
    switch (held) {
    case Held::any: return true;
    case Held::none: return m == KMOD_NONE;
    case Held::ctrl: return m == KMOD_LCTRL || m == KMOD_RCTRL;
    case Held::shift: return m == KMOD_LSHIFT || m == KMOD_RSHIFT;
    case Held::ctrlShift:
        return (m & ~(KMOD_CTRL | KMOD_SHIFT)) == 0 && oneOf(m, KMOD_CTRL) && oneOf(m, KMOD_SHIFT);
    case Held::leftAlt: return m == KMOD_LALT;
    }
    return false;
}

int keyCommand(SDLKey key, SDLMod mod)
{
    for (const KeyBinding& row : keyTable())
        if (row.key == key && heldAs(row.held, mod))
            return row.command;
    return 0;
}
