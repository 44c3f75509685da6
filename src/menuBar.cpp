/*
 * Turns a list of menus into an ImGui menu bar and hands a picked command back as an SDL event.
 * attach() comes first: it parses the labels and creates the ImGui context that height() and
 * draw() use. takeKey() draws nothing; it changes the shared keyboard state, and the next draw()
 * opens, closes and highlights menus to match. Mouse and keyboard both end in choose(), whose
 * command leaves from draw() once no popup is open.
 */
#include "menuBar.h"

#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <cctype>
#include <string>

#include "imguiInput.h"

namespace menuBar {
namespace {

// A label split into what is drawn: "E&xit\tAlt+F4" is text "Exit", access
// key 'x' at 1, shortcut "Alt+F4".
struct Label {
    std::string text;
    std::string shortcut;
    char access = 0;
    size_t accessAt = 0;
};

struct Item {
    Label label;
    int command;
};

struct Menu {
    Label label;
    std::vector<Item> items;
};

Label parseLabel(const std::string& raw)
{
    Label label;
    std::string::size_type tab = raw.find('\t');
    std::string text = raw.substr(0, tab);
    if (tab != std::string::npos)
        label.shortcut = raw.substr(tab + 1);
    for (size_t i = 0; i < text.size(); i++) {
        // The '&' is dropped and the next round adds the letter after it: in "E&xit" the text
        // holds one character by then, so accessAt is 1. A '&' at the very end stays as text.
        if (text[i] == '&' && i + 1 < text.size()) {
            label.accessAt = label.text.size();
            label.access = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i + 1])));
            continue;
        }
        label.text += text[i];
    }
    return label;
}

std::vector<Menu> menus;
bool ready = false;
// Frames still to draw without new input: a highlight uses the place recorded a frame earlier, so
// one frame after a change is not enough.
int framesToSettle = 0;

// Keyboard mode: the highlighted title, the dropped-down menu (-1: none) and
// its highlighted item.
bool keyboard = false;
int title = 0;
int dropped = -1;
int item = 0;
bool closeMenus = false; // close what the mouse opened, next frame
int chosen = 0;          // a command waiting for the menu to close

// Where the items stood in the last frame, to highlight one in keyboard mode.
std::vector<std::vector<ImVec2>> itemMin, itemMax;

// The command is only noted here, as its menu may still be open; draw() sends it later. Keyboard
// mode ends with the choice.
void choose(int command)
{
    chosen = command;
    keyboard = false;
    dropped = -1;
    closeMenus = true;
}

void pushChosen()
{
    SDL_Event event = {};
    event.type = windowSystem::commandEvent;
    event.user.code = chosen;
    SDL_PushEvent(&event);
    chosen = 0;
}

void underline(ImDrawList* list, ImVec2 textPos, const Label& label)
{
    if (!label.access)
        return;
    const char* text = label.text.c_str();
    // For "Exit" with accessAt 1 the line starts after the width of "E" and is as long as "x" is
    // wide.
    float x0 = textPos.x + ImGui::CalcTextSize(text, text + label.accessAt).x;
    float x1 = x0 + ImGui::CalcTextSize(text + label.accessAt, text + label.accessAt + 1).x;
    float y = textPos.y + ImGui::GetFontSize();
    list->AddLine(ImVec2(x0, y), ImVec2(x1, y), ImGui::GetColorU32(ImGuiCol_Text));
}

void highlight(ImDrawList* list, ImVec2 min, ImVec2 max)
{
    // An item not drawn before still has the empty rectangle resize() gave it.
    if (max.x > min.x)
        list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
}

void drawItems(int m)
{
    Menu& menu = menus[m];
    itemMin[m].resize(menu.items.size());
    itemMax[m].resize(menu.items.size());
    for (size_t i = 0; i < menu.items.size(); i++) {
        const Item& it = menu.items[i];
        ImDrawList* list = ImGui::GetWindowDrawList();
        ImVec2 pos = ImGui::GetCursorScreenPos();
        // Drawn before the item so that the item's text lands on top, which is why the rectangle
        // must be the last frame's.
        if (keyboard && dropped == m && item == static_cast<int>(i))
            highlight(list, itemMin[m][i], itemMax[m][i]);
        const char* shortcut = it.label.shortcut.empty() ? nullptr : it.label.shortcut.c_str();
        if (ImGui::MenuItem(it.label.text.c_str(), shortcut))
            choose(it.command);
        itemMin[m][i] = ImGui::GetItemRectMin();
        itemMax[m][i] = ImGui::GetItemRectMax();
        underline(list, pos, it.label);
    }
}

void drawMenu(int m)
{
    Menu& menu = menus[m];
    const char* text = menu.label.text.c_str();
    // Taken before BeginMenu(), which makes an open menu's popup the current window: the title's
    // underline still belongs on the bar.
    ImDrawList* bar = ImGui::GetWindowDrawList();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    // BeginMenu() sets a title in by half the item spacing; the same shift in whole pixels puts
    // the underline below its letter. A spacing of 8 gives 4.
    pos.x += static_cast<float>(static_cast<int>(ImGui::GetStyle().ItemSpacing.x * 0.5f));
    ImVec2 size = ImGui::CalcTextSize(text);
    float barHeight = ImGui::GetFrameHeight();
    ImVec2 textPos(pos.x, (barHeight - size.y) * 0.5f);

    if (keyboard && dropped < 0 && title == m)
        highlight(bar, ImVec2(pos.x - 4, 0), ImVec2(pos.x + size.x + 4, barHeight));
    // Opened just before BeginMenu(), a menu dropped by key shows as a clicked one would; the test
    // keeps it from being reopened every frame.
    if (keyboard && dropped == m && !ImGui::IsPopupOpen(text))
        ImGui::OpenPopup(text);
    bool open = ImGui::BeginMenu(text);
    underline(bar, textPos, menu.label);
    if (!open)
        return;
    // This acts on the current popup, so it has to stand between BeginMenu() and EndMenu(). The
    // second test closes a menu that the arrows or Escape have left.
    if (closeMenus || (keyboard && dropped != m))
        ImGui::CloseCurrentPopup();
    drawItems(m);
    ImGui::EndMenu();
}

// title follows along, so that closing the menu with Escape leaves its own title highlighted.
void drop(int m, int at)
{
    title = dropped = m;
    item = at;
}

bool chooseByAccess(char c)
{
    if (dropped < 0) {
        for (size_t m = 0; m < menus.size(); m++) {
            if (menus[m].label.access == c) {
                drop(static_cast<int>(m), 0);
                return true;
            }
        }
        return false;
    }
    for (const Item& it : menus[dropped].items) {
        if (it.label.access == c) {
            choose(it.command);
            return true;
        }
    }
    return false;
}

} // namespace

void attach(const std::vector<windowSystem::Menu>& source)
{
    menus.clear();
    for (const windowSystem::Menu& m : source) {
        Menu menu{parseLabel(m.label), {}};
        for (const windowSystem::MenuItem& it : m.items)
            menu.items.push_back(Item{parseLabel(it.label), it.command});
        menus.push_back(menu);
    }
    itemMin.assign(menus.size(), {});
    itemMax.assign(menus.size(), {});
    if (!ready) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsDark();
        io.Fonts->Build();
        ImGui_ImplOpenGL2_Init();
        ready = true;
    }
    framesToSettle = 3;
}

bool attached()
{
    return ready;
}

// Needs attach() to have run. A 13-pixel font with a padding of 3 gives 19.
int height()
{
    // One line of the default font between the frame padding, as
    // BeginMainMenuBar lays it out.
    const ImGuiStyle& style = ImGui::GetStyle();
    return static_cast<int>(ImGui::GetIO().Fonts->Fonts[0]->FontSize + style.FramePadding.y * 2);
}

void draw(int displayWidth, int displayHeight)
{
    if (!ready)
        return;
    ImGui_ImplOpenGL2_NewFrame();
    imguiInput::newFrame(displayWidth, displayHeight);
    ImGui::NewFrame();
    // The strip covers exactly the rows whose pointer events go to the menu.
    ImGui::GetBackgroundDrawList()->AddRectFilled(
        ImVec2(0, 0), ImVec2(static_cast<float>(displayWidth), static_cast<float>(height())),
        ImGui::GetColorU32(ImGuiCol_MenuBarBg));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    bool barOpen = ImGui::BeginMainMenuBar();
    ImGui::PopStyleVar();
    if (barOpen) {
        for (size_t m = 0; m < menus.size(); m++)
            drawMenu(static_cast<int>(m));
        ImGui::EndMainMenuBar();
    }
    bool anyOpen = ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());
    // A request to close lasts one frame; left set, it would shut each menu as soon as it opened.
    closeMenus = false;
    // The command waits for a frame that ends with no popup open. 0 stands for no command, so
    // items need other numbers.
    if (chosen && !anyOpen)
        pushChosen();
    if (framesToSettle > 0)
        framesToSettle--;
}

bool menuOpen()
{
    return ready && ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopup);
}

bool settling()
{
    return framesToSettle > 0 || chosen != 0;
}

bool keyboardMode()
{
    return keyboard;
}

void enterKeyboardMode()
{
    keyboard = true;
    title = 0;
    dropped = -1;
    item = 0;
    closeMenus = true;
    framesToSettle = 3;
}

void leaveKeyboardMode()
{
    // Without this, a call outside keyboard mode would close a menu the mouse opened.
    if (!keyboard)
        return;
    keyboard = false;
    dropped = -1;
    closeMenus = true;
    framesToSettle = 3;
}

bool takeKey(const SDL_KeyboardEvent& key)
{
    if (!keyboard)
        return false;
    framesToSettle = 3;
    if (key.type != SDL_KEYDOWN)
        return true;
    // Alt+F4 begins with the left Alt press that enters keyboard mode; the F4
    // that follows still goes to the program.
    if (key.keysym.sym == SDLK_F4 && (key.keysym.mod & ~(KMOD_NUM | KMOD_CAPS)) == KMOD_LALT) {
        leaveKeyboardMode();
        return false;
    }
    int count = static_cast<int>(menus.size());
    int items = dropped >= 0 ? static_cast<int>(menus[dropped].items.size()) : 0;
    switch (key.keysym.sym) {
    case SDLK_LALT:
    case SDLK_RALT:
        leaveKeyboardMode();
        break;
    case SDLK_ESCAPE:
        if (dropped >= 0)
            dropped = -1;
        else
            leaveKeyboardMode();
        break;
    case SDLK_LEFT:
    case SDLK_RIGHT:
        // Left adds count - 1, not -1, to keep the remainder from going negative: of three titles,
        // 0 goes to (0 + 2) % 3 = 2.
        title = (title + (key.keysym.sym == SDLK_LEFT ? count - 1 : 1)) % count;
        if (dropped >= 0)
            drop(title, 0);
        break;
    case SDLK_DOWN:
        if (dropped < 0)
            drop(title, 0);
        else
            item = (item + 1) % items;
        break;
    case SDLK_UP:
        if (dropped < 0)
            drop(title, static_cast<int>(menus[title].items.size()) - 1);
        else
            item = (item + items - 1) % items;
        break;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
        if (dropped < 0)
            drop(title, 0);
        else
            choose(menus[dropped].items[item].command);
        break;
    default:
        // SDL's codes for keys without a character lie far above 128, outside what isalnum()
        // accepts. A letter that matches nothing is still taken.
        if (key.keysym.sym < 128 && std::isalnum(key.keysym.sym))
            chooseByAccess(static_cast<char>(std::tolower(key.keysym.sym)));
        break;
    }
    return true;
}

} // namespace menuBar
