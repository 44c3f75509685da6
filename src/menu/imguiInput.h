#pragma once

// SDL 1.2 input for Dear ImGui: pointer, buttons, wheel and focus. The menu
// bar needs no ImGui keyboard input; its keyboard mode is driven by menuBar.

#include <SDL.h>

namespace imguiInput {

void feed(const SDL_Event& event); // window coordinates
// Hands ImGui the pointer events fed since the last frame, up to and
// including one button change; the rest wait for the next frames.
void newFrame(int width, int height);
bool pending(); // pointer events wait for a frame
// After a modal dialog: nothing stays pressed, the pointer is unknown.
void lostFocus();

} // namespace imguiInput
