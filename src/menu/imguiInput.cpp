#include "menu/imguiInput.h"

#include <imgui.h>

#include <cfloat>
#include <deque>

namespace imguiInput {
namespace {

// Pointer events wait here for the frame that takes them: ImGui 1.86 reads
// the buttons once a frame, so a press and its release given between two
// frames must reach it in two frames, or the click is lost.
std::deque<SDL_Event> pointerEvents;

void apply(const SDL_Event& event)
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
        case SDL_BUTTON_WHEELUP: if (down) io.MouseWheel += 1; break;
        case SDL_BUTTON_WHEELDOWN: if (down) io.MouseWheel -= 1; break;
        default: break;
        }
        break;
    }
    default:
        break;
    }
}

} // namespace

void feed(const SDL_Event& event)
{
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_MOUSEMOTION:
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        pointerEvents.push_back(event);
        break;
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
    io.DeltaTime = lastTicks > 0 && now > lastTicks ? (now - lastTicks) / 1000.0f : 1.0f / 60.0f;
    lastTicks = now;
    // Everything up to and including the next button press or release.
    while (!pointerEvents.empty()) {
        SDL_Event event = pointerEvents.front();
        pointerEvents.pop_front();
        apply(event);
        if (event.type != SDL_MOUSEMOTION)
            break;
    }
}

bool pending()
{
    return !pointerEvents.empty();
}

void lostFocus()
{
    pointerEvents.clear();
    ImGuiIO& io = ImGui::GetIO();
    io.AddFocusEvent(false);
    for (bool& down : io.MouseDown)
        down = false;
    io.MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
}

} // namespace imguiInput
