/*
 * Writes SDL events straight into ImGui's shared IO state as they arrive. newFrame adds the size
 * and elapsed time that ImGui::NewFrame reads, so it has to run before that call. lostFocus drops
 * held buttons and the pointer position.
 */
#include "imguiInput.h"

#include <imgui.h>

#include <cfloat>

namespace imguiInput {

void feed(const SDL_Event& event)
{
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_MOUSEMOTION:
        io.MousePos = ImVec2(event.motion.x, event.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
        bool down = event.type == SDL_MOUSEBUTTONDOWN;
        io.MousePos = ImVec2(event.button.x, event.button.y);
        switch (event.button.button) {
        case SDL_BUTTON_LEFT: io.MouseDown[0] = down; break;
        case SDL_BUTTON_RIGHT: io.MouseDown[1] = down; break;
        case SDL_BUTTON_MIDDLE: io.MouseDown[2] = down; break;
        // SDL 1.2 sends a wheel notch as press and release; counting both would scroll twice.
        case SDL_BUTTON_WHEELUP: if (down) io.MouseWheel += 1; break;
        case SDL_BUTTON_WHEELDOWN: if (down) io.MouseWheel -= 1; break;
        default: break;
        }
        break;
    }
    case SDL_ACTIVEEVENT:
        if ((event.active.state & SDL_APPMOUSEFOCUS) && !event.active.gain)
            io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        if (event.active.state & SDL_APPINPUTFOCUS)
            io.AddFocusEvent(event.active.gain != 0);
        break;
    default:
        break;
    }
}

void newFrame(int width, int height)
{
    static Uint32 lastTicks = 0;
    ImGuiIO& io = ImGui::GetIO();
    Uint32 now = SDL_GetTicks();
    io.DisplaySize = ImVec2(static_cast<float>(width), static_cast<float>(height));
    // ImGui needs a time step above zero, so the first frame, or a second one within the same
    // millisecond, takes 1/60 s.
    io.DeltaTime = lastTicks > 0 && now > lastTicks ? (now - lastTicks) / 1000.0f : 1.0f / 60.0f;
    lastTicks = now;
}

void lostFocus()
{
    ImGuiIO& io = ImGui::GetIO();
    io.AddFocusEvent(false);
    // A release delivered elsewhere never reaches feed, and the button would stay held.
    for (bool& down : io.MouseDown)
        down = false;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

} // namespace imguiInput
