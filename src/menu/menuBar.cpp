#include "menu/menuBar.h"

#include <backends/imgui_impl_opengl2.h>
#include <imgui.h>

#include <glib.h>

#include <cmath>
#include <string>

#include "menu/fileLabel.h"
#include "menu/imguiInput.h"
#include "menu/menuLabel.h"
#include "menu/menuNavigation.h"

namespace menuBar {
namespace {

// Frames drawn after anything that changes what the menu shows: ImGui lays
// a new popup out unseen in its first frame.
const int settleFrames = 3;


struct Item {
    MenuLabel label;
    int command = 0;
    bool enabled = true;
    bool submenu = false;
    std::vector<Item> children; // its submenu's
    ImVec2 min, max;            // where it stood in the last frame
};

struct Menu {
    MenuLabel title;
    std::vector<Item> items;
    ImVec2 titleMin, titleMax; // where the title stood in the last frame
};

// ImGui takes "##" in a label for the start of a hidden part: a word
// joiner (U+2060, drawn as nothing) goes between the two, so that a file
// named "a##b.cs" shows whole. The access key's bytes move with the text.
const char joiner[] = "\u2060";

MenuLabel drawable(MenuLabel label)
{
    std::string text;
    size_t before = 0; // joiners put in before the access key
    for (size_t i = 0; i < label.text.size(); i++) {
        if (i > 0 && label.text[i] == '#' && label.text[i - 1] == '#') {
            text += joiner;
            before += label.access && label.accessAt >= i;
        }
        text += label.text[i];
    }
    label.text = text;
    label.accessAt += before * (sizeof joiner - 1);
    label.accessEnd += before * (sizeof joiner - 1);
    return label;
}

Item itemOf(const menu::MenuItem& source)
{
    Item item{drawable(parseMenuLabel(source.label)), source.command, source.enabled, source.submenu, {}, {}, {}};
    for (const menu::MenuItem& child : source.children)
        item.children.push_back(itemOf(child));
    return item;
}

MenuNavigation::Entry entryOf(const Item& item)
{
    MenuNavigation::Entry entry{item.label.access, item.command, item.enabled, {}, item.submenu};
    for (const Item& child : item.children)
        entry.children.push_back(entryOf(child));
    return entry;
}

// Everything the menu bar keeps between frames.
struct State {
    bool ready = false;
    std::vector<Menu> menus;
    MenuNavigation navigation;
    int shown = -1;    // the menu ImGui showed in the last frame
    int shownSub = -1; // and the item whose submenu it showed
    int frameSub = -1; // the same, in the frame being drawn
    int framesToSettle = 0;
    int command = 0; // chosen, waiting for the menus to close
    ImVector<ImWchar> glyphs; // what the font holds; ImGui keeps a pointer to it
    std::string fontFile;     // as attached
    float fontSize = 13;
    std::string fontText;     // every character the font was made for
    std::vector<menu::Menu> table;
    void (*changed)() = nullptr;
};

State& state()
{
    static State s;
    return s;
}

void underline(ImDrawList* list, ImVec2 textPos, const MenuLabel& label, bool enabled = true)
{
    if (!label.access)
        return;
    const char* text = label.text.c_str();
    float x0 = textPos.x + ImGui::CalcTextSize(text, text + label.accessAt).x;
    float x1 = x0 + ImGui::CalcTextSize(text + label.accessAt, text + label.accessEnd).x;
    float y = textPos.y + ImGui::GetFontSize();
    list->AddLine(ImVec2(x0, y), ImVec2(x1, y), ImGui::GetColorU32(enabled ? ImGuiCol_Text : ImGuiCol_TextDisabled));
}

void highlight(ImDrawList* list, ImVec2 min, ImVec2 max)
{
    if (max.x > min.x)
        list->AddRectFilled(min, max, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
}

// An item that leads nowhere: chosen by a click.
void drawLeaf(Item& item, bool highlighted)
{
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    if (highlighted)
        highlight(list, item.min, item.max);
    const MenuLabel& label = item.label;
    if (ImGui::MenuItem(label.text.c_str(), label.shortcut.empty() ? nullptr : label.shortcut.c_str(), false,
                        item.enabled))
        state().navigation.mouseChose(item.command);
    item.min = ImGui::GetItemRectMin();
    item.max = ImGui::GetItemRectMax();
    underline(list, pos, label, item.enabled);
}

// An item with a submenu, which ImGui opens when the pointer rests on it and
// the navigation when the keys ask: as with the menus themselves, a
// difference from the last frame is the mouse's when ImGui changed, the
// keyboard's when only the navigation did. True when ImGui shows it.
bool drawSubmenu(Item& item, int at, bool wanted, bool highlighted)
{
    State& s = state();
    ImDrawList* list = ImGui::GetWindowDrawList();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    if (highlighted)
        highlight(list, item.min, item.max);
    const char* text = item.label.text.c_str();
    bool asked = wanted && s.shownSub != at && !ImGui::IsPopupOpen(text);
    if (asked)
        ImGui::OpenPopup(text);
    bool open = ImGui::BeginMenu(text, item.enabled);
    item.min = ImGui::GetItemRectMin();
    item.max = ImGui::GetItemRectMax();
    underline(list, pos, item.label, item.enabled);
    if (asked && !open) // ImGui closed it at once (the pointer rests on another item): the pointer has the say
        s.navigation.mouseSubmenu(-1);
    if (!open)
        return false;
    if (!wanted && s.shownSub == at) { // the keyboard closed it
        ImGui::CloseCurrentPopup();
        ImGui::EndMenu();
        return false;
    }
    int highlightedChild = wanted ? s.navigation.highlightedSubItem() : -1;
    for (size_t c = 0; c < item.children.size(); c++)
        drawLeaf(item.children[c], highlightedChild == static_cast<int>(c));
    ImGui::EndMenu();
    return true;
}

// The items of the menu ImGui shows; the item whose submenu it shows, -1 none.
int drawItems(Menu& menu, bool wanted)
{
    State& s = state();
    int highlighted = wanted ? s.navigation.highlightedItem() : -1;
    int wantedSub = wanted ? s.navigation.openSubmenu() : -1;
    int shownSub = -1;
    for (size_t i = 0; i < menu.items.size(); i++) {
        Item& item = menu.items[i];
        int at = static_cast<int>(i);
        if (!item.submenu)
            drawLeaf(item, highlighted == at);
        else if (drawSubmenu(item, at, wantedSub == at, highlighted == at && wantedSub != at))
            shownSub = at;
    }
    return shownSub;
}

// Draws title `m` and, when ImGui shows it, its menu. The navigation says
// which menu should be down; ImGui says which one the mouse put down. A
// difference from the last frame's is the mouse's doing when ImGui changed,
// and the keyboard's (to be carried out here) when only the navigation did.
// Returns true when ImGui shows this menu.
bool drawMenu(int m)
{
    State& s = state();
    Menu& menu = s.menus[m];
    const char* text = menu.title.text.c_str();
    ImDrawList* bar = ImGui::GetWindowDrawList();
    ImVec2 pos = ImGui::GetCursorScreenPos();
    pos.x += static_cast<float>(static_cast<int>(ImGui::GetStyle().ItemSpacing.x * 0.5f));
    ImVec2 size = ImGui::CalcTextSize(text);
    float barHeight = ImGui::GetFrameHeight();
    float margin = std::round(ImGui::GetStyle().ItemSpacing.x * 0.5f);
    ImVec2 textPos(pos.x, (barHeight - size.y) * 0.5f);

    int wanted = s.navigation.droppedMenu();
    menu.titleMin = ImVec2(pos.x - margin, 0);
    menu.titleMax = ImVec2(pos.x + size.x + margin, barHeight);
    if (s.navigation.highlightedTitle() == m)
        highlight(bar, menu.titleMin, menu.titleMax);
    if (wanted == m && s.shown != m && !ImGui::IsPopupOpen(text))
        ImGui::OpenPopup(text);
    bool open = ImGui::BeginMenu(text);
    underline(bar, textPos, menu.title);
    if (!open)
        return false;
    if (wanted != m && s.shown == m) { // the keyboard closed or left it
        ImGui::CloseCurrentPopup();
        ImGui::EndMenu();
        return false;
    }
    s.frameSub = drawItems(menu, wanted == m);
    ImGui::EndMenu();
    return true;
}

void pushCommand(int command)
{
    SDL_Event event = {};
    event.type = menu::commandEvent;
    event.user.code = command;
    SDL_PushEvent(&event);
}

void tellChanged()
{
    if (state().changed)
        state().changed();
}

// Something asked from outside the event loop: an event wakes the loop up,
// which then draws the frames the menu needs. The program takes an expose
// for nothing more than a frame.
void wakeUp()
{
    SDL_Event event = {};
    event.type = SDL_VIDEOEXPOSE;
    SDL_PushEvent(&event);
}

// The font, rasterised for Latin-1 and every character of fontText.
void makeFont()
{
    State& s = state();
    ImGuiIO& io = ImGui::GetIO();
    ImFontGlyphRangesBuilder glyphs;
    glyphs.AddRanges(io.Fonts->GetGlyphRangesDefault());
    glyphs.AddText(s.fontText.c_str());
    ImVector<ImWchar> ranges;
    glyphs.BuildRanges(&ranges);
    io.Fonts->Clear();
    s.glyphs.swap(ranges);
    if (s.fontFile.empty() || !io.Fonts->AddFontFromFileTTF(s.fontFile.c_str(), s.fontSize, nullptr, s.glyphs.Data))
        io.Fonts->AddFontDefault();
    io.Fonts->Build();
}

// Labels that came after the font was made (a file's name in any script):
// the font is made again with their characters where it lacks one, and
// its texture with it, at the next frame.
void holdCharacters(const std::vector<menu::MenuItem>& items)
{
    State& s = state();
    ImFont* font = ImGui::GetIO().Fonts->Fonts.empty() ? nullptr : ImGui::GetIO().Fonts->Fonts[0];
    if (!font)
        return;
    std::string added;
    for (const menu::MenuItem& item : items)
        added += item.label;
    bool lacking = false;
    for (const char* at = added.c_str(); *at && !lacking; at = g_utf8_next_char(at)) {
        gunichar c = g_utf8_get_char_validated(at, -1);
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2))
            break;
        // One the font file itself lacks was asked for before: no use asking again.
        lacking = c >= 0x20 && c <= 0xFFFF && !font->FindGlyphNoFallback(static_cast<ImWchar>(c)) &&
                  s.fontText.find(std::string(at, static_cast<size_t>(g_utf8_next_char(at) - at))) == std::string::npos;
    }
    if (!lacking)
        return;
    s.fontText += added;
    makeFont();
    ImGui_ImplOpenGL2_DestroyFontsTexture(); // made again by the next frame
}

} // namespace

std::string text(const std::vector<menu::Menu>& menus)
{
    std::string all;
    for (const menu::Menu& m : menus) {
        all += m.label;
        for (const menu::MenuItem& it : m.items) {
            all += it.label;
            for (const menu::MenuItem& child : it.children)
                all += child.label;
        }
    }
    return all;
}

void attach(const std::vector<menu::Menu>& source, double scale, const std::string& fontFile)
{
    State& s = state();
    s.menus.clear();
    s.table = source;
    std::vector<MenuNavigation::Title> titles;
    for (const menu::Menu& m : source) {
        Menu menu{drawable(parseMenuLabel(m.label)), {}, {}, {}};
        MenuNavigation::Title title{menu.title.access, {}};
        for (const menu::MenuItem& it : m.items) {
            menu.items.push_back(itemOf(it));
            title.items.push_back(entryOf(menu.items.back()));
        }
        s.menus.push_back(menu);
        titles.push_back(title);
    }
    s.navigation = MenuNavigation(titles);
    if (!s.ready) {
        IMGUI_CHECKVERSION();
        ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        io.LogFilename = nullptr;
        ImGui::StyleColorsDark();
        // The font at the size it is shown, 13 pixels (ImGui's own) at scale
        // 1: rasterised there, not magnified. It holds Latin-1 and every
        // character of the labels, in whatever script they are.
        s.fontSize = std::round(13.0f * static_cast<float>(scale));
        s.fontFile = fontFile;
        s.fontText = text(source) + fileLabel::marks + joiner;
        makeFont();
        ImGui::GetStyle().ScaleAllSizes(static_cast<float>(scale));
        ImGui_ImplOpenGL2_Init();
        s.ready = true;
    }
    s.framesToSettle = settleFrames;
}

void enable(int command, bool enabled)
{
    State& s = state();
    if (!s.navigation.enable(command, enabled))
        return; // as it was: nothing to draw or tell
    for (size_t m = 0; m < s.menus.size(); m++) {
        for (size_t i = 0; i < s.menus[m].items.size(); i++) {
            Item& item = s.menus[m].items[i];
            menu::MenuItem& row = s.table[m].items[i];
            if (item.command == command)
                item.enabled = row.enabled = enabled;
            for (size_t c = 0; c < item.children.size(); c++)
                if (item.children[c].command == command)
                    item.children[c].enabled = row.children[c].enabled = enabled;
        }
    }
    s.framesToSettle = settleFrames;
    tellChanged();
}

bool attached()
{
    return state().ready;
}

int height()
{
    // One line of the font between the frame padding, as BeginMainMenuBar
    // lays it out.
    const ImGuiStyle& style = ImGui::GetStyle();
    return static_cast<int>(ImGui::GetIO().Fonts->Fonts[0]->FontSize + style.FramePadding.y * 2);
}

void draw(int displayWidth, int displayHeight)
{
    State& s = state();
    if (!s.ready)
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
    int shown = -1;
    s.frameSub = -1;
    if (barOpen) {
        for (size_t m = 0; m < s.menus.size(); m++) {
            if (drawMenu(static_cast<int>(m)))
                shown = static_cast<int>(m);
        }
        ImGui::EndMainMenuBar();
    }
    ImGui::Render();
    ImGui_ImplOpenGL2_RenderDrawData(ImGui::GetDrawData());

    // What the mouse did: a menu put down, moved to, or closed by ImGui.
    if (shown != s.shown && shown != s.navigation.droppedMenu() &&
        !(shown < 0 && s.shown < 0))
        s.navigation.mouseDropped(shown);
    if (shown != s.shown)
        s.framesToSettle = settleFrames;
    s.shown = shown;
    int sub = shown >= 0 ? s.frameSub : -1;
    if (sub != s.shownSub && sub != s.navigation.openSubmenu() && shown == s.navigation.droppedMenu())
        s.navigation.mouseSubmenu(sub);
    if (sub != s.shownSub)
        s.framesToSettle = settleFrames;
    s.shownSub = sub;

    if (int command = s.navigation.takeChosen())
        s.command = command;
    if (s.command && shown < 0) { // the dialog it may open comes up over no menu
        pushCommand(s.command);
        s.command = 0;
    }
    if (s.framesToSettle > 0)
        s.framesToSettle--;
    tellChanged();
}

bool menuOpen()
{
    State& s = state();
    return s.ready && (s.navigation.droppedMenu() >= 0 || s.shown >= 0);
}

bool settling()
{
    const State& s = state();
    return s.framesToSettle > 0 || s.command != 0 || s.navigation.droppedMenu() != s.shown ||
           s.navigation.openSubmenu() != s.shownSub;
}

void touched()
{
    state().framesToSettle = settleFrames;
}

bool keyboardMode()
{
    return state().navigation.keyboardMode();
}

void enterKeyboardMode()
{
    State& s = state();
    if (!s.navigation.active())
        s.navigation.altPressed();
    s.framesToSettle = settleFrames;
    tellChanged();
}

void leaveKeyboardMode()
{
    State& s = state();
    if (!s.navigation.active())
        return;
    s.navigation.close();
    s.framesToSettle = settleFrames;
    tellChanged();
}

bool takeKey(const SDL_KeyboardEvent& key)
{
    State& s = state();
    if (!s.navigation.active())
        return false;
    s.framesToSettle = settleFrames;
    if (key.type != SDL_KEYDOWN)
        return true;
    bool took = s.navigation.key(key.keysym.sym, key.keysym.mod, key.keysym.unicode);
    tellChanged();
    return took;
}

const std::vector<menu::Menu>& table()
{
    return state().table;
}

Shown shown()
{
    const MenuNavigation& n = state().navigation;
    return {n.keyboardMode(), n.highlightedTitle(), n.droppedMenu(), n.highlightedItem(), n.openSubmenu(),
            n.highlightedSubItem()};
}

void whenChanged(void (*callback)())
{
    state().changed = callback;
}

bool placeOf(int menu, int item, int child, int& x, int& y, int& width, int& height)
{
    const State& s = state();
    if (!s.ready || menu < 0 || menu >= static_cast<int>(s.menus.size()))
        return false;
    const Menu& m = s.menus[static_cast<size_t>(menu)];
    ImVec2 min = m.titleMin, max = m.titleMax;
    if (item >= 0) {
        if (s.shown != menu || item >= static_cast<int>(m.items.size()))
            return false;
        const Item& it = m.items[static_cast<size_t>(item)];
        min = it.min;
        max = it.max;
        if (child >= 0) {
            if (s.shownSub != item || child >= static_cast<int>(it.children.size()))
                return false;
            min = it.children[static_cast<size_t>(child)].min;
            max = it.children[static_cast<size_t>(child)].max;
        }
    }
    if (max.x <= min.x)
        return false;
    x = static_cast<int>(min.x);
    y = static_cast<int>(min.y);
    width = static_cast<int>(max.x - min.x);
    height = static_cast<int>(max.y - min.y);
    return true;
}

void setSubmenu(int command, const std::vector<menu::MenuItem>& children)
{
    State& s = state();
    if (s.ready)
        holdCharacters(children);
    for (size_t m = 0; m < s.menus.size(); m++) {
        for (size_t i = 0; i < s.menus[m].items.size(); i++) {
            Item& item = s.menus[m].items[i];
            if (item.command != command || !item.submenu)
                continue;
            menu::MenuItem& row = s.table[m].items[i];
            row.children = children;
            row.enabled = !children.empty();
            item = itemOf(row);
            s.navigation.setChildren(command, entryOf(item).children);
            s.navigation.enable(command, row.enabled);
        }
    }
    s.framesToSettle = settleFrames;
    tellChanged();
    wakeUp();
}

void open(int menu)
{
    State& s = state();
    s.navigation.open(menu);
    s.framesToSettle = settleFrames;
    tellChanged();
    wakeUp();
}

void choose(int command)
{
    State& s = state();
    s.navigation.close();
    s.command = command;
    s.framesToSettle = settleFrames;
    tellChanged();
    wakeUp();
}

} // namespace menuBar
