#include "app/keyboardPointer.h"

bool KeyboardPointer::step(SDLKey sym, SDLMod mod, int& dx, int& dy)
{
    int held = mod & ~(KMOD_NUM | KMOD_CAPS);
    if (held & ~KMOD_SHIFT)
        return false;
    int length = held ? longStep : shortStep;
    dx = dy = 0;
    switch (sym) {
    case SDLK_LEFT: dx = -length; return true;
    case SDLK_RIGHT: dx = length; return true;
    case SDLK_UP: dy = -length; return true; // world y grows downward
    case SDLK_DOWN: dy = length; return true;
    default: return false;
    }
}

bool KeyboardPointer::send(int x, int y, int nowX, int nowY)
{
    std::pair<int, int> target{x, y};
    std::pair<int, int> last = awaited.empty() ? std::pair<int, int>{nowX, nowY} : awaited.back();
    if (target == last)
        return false; // a pointer sent nowhere new moves not, and says nothing
    awaited.push_back(target);
    return true;
}

bool KeyboardPointer::echo(int x, int y)
{
    // An echo may be missing (a window manager moved the window meanwhile):
    // the ones before a match are not coming any more.
    for (auto at = awaited.begin(); at != awaited.end(); ++at) {
        if (*at == std::pair<int, int>{x, y}) {
            awaited.erase(awaited.begin(), at + 1);
            return true;
        }
    }
    awaited.clear();
    return false;
}
