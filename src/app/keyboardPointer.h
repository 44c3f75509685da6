#pragma once

// The pointer worked from the keyboard, for drawing without a pointing
// device: the arrow keys step the pointer's point a world unit (16 with
// Shift), and the pointer is sent after it on screen.
//
// The window system reports the pointer's arrival as a motion like any
// other, and it may come after further keys have moved the point on: such
// a motion is the echo of a step, recognised here so that it never pulls
// the point back to where it was.

#include <SDL.h>

#include <deque>
#include <utility>

class KeyboardPointer {
public:
    static const int shortStep = 1, longStep = 16; // world units

    // The step an arrow key with modifiers `mod` takes, in world units;
    // false when the key is no arrow or other modifiers than Shift (and the
    // locks) are held.
    static bool step(SDLKey sym, SDLMod mod, int& dx, int& dy);

    // The point moved to window pixel (x, y), where the pointer is (nowX,
    // nowY) or on its way to an earlier step: true when the pointer is to
    // be sent there, whose echo is then awaited.
    bool send(int x, int y, int nowX, int nowY);
    // A motion to window pixel (x, y): true when it is the echo of a step
    // (the point is there already, or further on). A motion anywhere else
    // is the mouse's, and the echoes still awaited are forgotten.
    bool echo(int x, int y);

private:
    std::deque<std::pair<int, int>> awaited; // the steps' pixels, oldest first
};
