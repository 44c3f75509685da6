/*
 * Turns keys and mouse calls into changes of a few indexes: the title, the dropped menu and its
 * lit item, the open submenu and its lit item. Keys enter through key, which moves the highlight
 * over the list that level returns, or goes on to drop, openSub or accessKey. A choice ends in
 * choose, which stores the command and closes everything; the command then waits until takeChosen
 * collects it or a later choice replaces it.
 */
#include "menu/menuNavigation.h"

#include <glib.h>

#include <cctype>

namespace {

// Num Lock and Caps Lock count as modifiers in SDL, so they are masked out; Shift, Ctrl or the
// right Alt held as well still makes this false.
bool onlyLeftAlt(SDLMod mod)
{
    return (mod & ~(KMOD_NUM | KMOD_CAPS)) == KMOD_LALT;
}

} // namespace

const std::vector<MenuNavigation::Entry>& MenuNavigation::level() const
{
    // Static, because the reference returned must outlive the call.
    static const std::vector<Entry> none;
    if (dropped < 0)
        return none;
    const std::vector<Entry>& items = titles[static_cast<size_t>(dropped)].items;
    return sub >= 0 ? items[static_cast<size_t>(sub)].children : items;
}

int MenuNavigation::choosableFrom(const std::vector<Entry>& items, int at, int step)
{
    int count = static_cast<int>(items.size());
    for (int i = 0; i < count; i++) {
        // The added count lifts C++'s negative remainder: with 4 items, at -1 and step -1 give 3,
        // then 2, 1, 0. An empty list never gets here, so there is no division by zero.
        int index = ((at + i * step) % count + count) % count;
        if (items[static_cast<size_t>(index)].enabled)
            return index;
    }
    return -1;
}

// With the first choosable item from `at` on highlighted (-1: the last);
// a menu of greyed items only drops with none.
void MenuNavigation::drop(int menu, int at)
{
    title = dropped = menu;
    droppedByMouse = false;
    // Must come before level() below, which would otherwise return a submenu's children instead of
    // the new menu's items.
    sub = subItem = -1;
    item = choosableFrom(level(), at, at < 0 ? -1 : 1);
}

// Opens the submenu of item `at` of the dropped menu, its first choosable
// item highlighted; false when it has none to offer.
bool MenuNavigation::openSub(int at)
{
    if (dropped < 0 || at < 0)
        return false;
    const Entry& parent = titles[static_cast<size_t>(dropped)].items[static_cast<size_t>(at)];
    if (!parent.submenu || !parent.enabled)
        return false;
    item = at; // lit, even when nothing in it can be chosen
    int first = choosableFrom(parent.children, 0, 1);
    if (first < 0)
        return false;
    sub = at;
    subItem = first;
    return true;
}

void MenuNavigation::closeSub()
{
    sub = subItem = -1;
}

void MenuNavigation::mouseSubmenu(int at)
{
    // A repeat for the submenu already open returns here, so an item lit in it by the keys stays
    // lit.
    if (dropped < 0 || at == sub)
        return;
    if (at < 0 || at >= static_cast<int>(titles[static_cast<size_t>(dropped)].items.size())) {
        closeSub();
        return;
    }
    sub = at;
    subItem = -1; // the mouse highlights for itself
}

void MenuNavigation::setChildren(int command, std::vector<Entry> children)
{
    for (Title& t : titles)
        for (size_t i = 0; i < t.items.size(); i++) {
            if (t.items[i].command != command || !t.items[i].submenu)
                continue;
            // Copied, not moved: the checks below still read `children`, and another item may
            // carry the same command.
            t.items[i].children = children;
            // Only the submenu now open needs its highlight mended; the title is recognised by its
            // address.
            if (dropped < 0 || &titles[static_cast<size_t>(dropped)] != &t || sub != static_cast<int>(i))
                continue;
            // Open on it: it stays open, lit where it was if that item can
            // still be chosen, else on the next that can; with none, it closes.
            if (choosableFrom(children, 0, 1) < 0)
                closeSub();
            else if (subItem >= static_cast<int>(children.size()))
                subItem = choosableFrom(children, 0, 1);
            else if (subItem >= 0 && !children[static_cast<size_t>(subItem)].enabled)
                subItem = choosableFrom(children, subItem, 1);
        }
}

bool MenuNavigation::enable(int command, bool enabled)
{
    // Stays false when the items already had the wanted state, and the highlights are then left
    // alone.
    bool changed = false;
    auto greyIn = [&](std::vector<Entry>& items) {
        for (Entry& e : items)
            if (e.command == command && e.enabled != enabled) {
                e.enabled = enabled;
                changed = true;
            }
    };
    for (Title& t : titles) {
        greyIn(t.items);
        for (Entry& e : t.items)
            greyIn(e.children);
    }
    if (!changed || dropped < 0)
        return changed;
    const std::vector<Entry>& items = titles[static_cast<size_t>(dropped)].items;
    // The submenu goes first when its own item is greyed, since level() below depends on `sub`.
    if (sub >= 0 && !items[static_cast<size_t>(sub)].enabled)
        closeSub();
    if (sub >= 0 && subItem >= 0 && !level()[static_cast<size_t>(subItem)].enabled)
        subItem = choosableFrom(level(), subItem, 1);
    // Moves on to the next choosable item, wrapping round, or to -1 when the whole menu is greyed.
    if (item >= 0 && !items[static_cast<size_t>(item)].enabled)
        item = choosableFrom(items, item, 1);
    return changed;
}

void MenuNavigation::choose(int command)
{
    // close() leaves `chosen` alone, so the command outlives the menu. A command of 0 would read
    // as none in takeChosen.
    chosen = command;
    close();
}

void MenuNavigation::close()
{
    // `title` and `droppedByMouse` keep their old values; whatever activates the bar again sets
    // those it needs.
    keyboard = false;
    dropped = -1;
    item = -1;
    closeSub();
}

int MenuNavigation::takeChosen()
{
    int command = chosen;
    chosen = 0;
    return command;
}

void MenuNavigation::altPressed()
{
    if (active()) {
        close();
        return;
    }
    keyboard = true;
    title = 0;
}

void MenuNavigation::mouseDropped(int menu)
{
    // The same menu again keeps its highlights and the way it was dropped. With nothing down, -1
    // also ends here, so keyboard mode stays on.
    if (menu == dropped)
        return;
    if (menu < 0) {
        close();
        return;
    }
    title = dropped = menu;
    droppedByMouse = true;
    item = -1;
    closeSub();
}

void MenuNavigation::open(int menu)
{
    if (menu < 0 || menu >= static_cast<int>(titles.size()))
        return;
    keyboard = true;
    drop(menu, 0);
}

void MenuNavigation::mouseChose(int command)
{
    choose(command);
}

// Drops the menu, or chooses the item, whose access key is `c`.
bool MenuNavigation::accessKey(char32_t c)
{
    if (dropped < 0) {
        for (size_t m = 0; m < titles.size(); m++) {
            if (titles[m].access == c) {
                drop(static_cast<int>(m), 0);
                return true;
            }
        }
        return false;
    }
    // Only the open level is searched, and the first match wins when two items share a key.
    const std::vector<Entry>& items = level();
    for (size_t i = 0; i < items.size(); i++) {
        const Entry& e = items[i];
        if (e.access != c)
            continue;
        // A greyed item's key does nothing, nor reaches anything else.
        if (e.enabled && e.submenu && sub < 0)
            openSub(static_cast<int>(i));
        else if (e.enabled && !e.submenu)
            choose(e.command);
        return true;
    }
    return false;
}

bool MenuNavigation::key(SDLKey sym, SDLMod mod, char32_t typed)
{
    if (!active())
        return false;
    // Comes before the switch, which would take the key: the menus close, and false lets it
    // through to the program.
    if (sym == SDLK_F4 && onlyLeftAlt(mod)) {
        close();
        return false;
    }
    int count = static_cast<int>(titles.size());
    switch (sym) {
    case SDLK_LALT:
    case SDLK_RALT:
        close();
        break;
    case SDLK_ESCAPE:
        // A submenu closes back to its item. A menu the keyboard dropped goes
        // back to its title; one the mouse dropped closes for good.
        if (sub >= 0) {
            closeSub();
        } else if (dropped >= 0 && !droppedByMouse) {
            dropped = -1;
            item = -1;
        } else {
            close();
        }
        break;
    case SDLK_LEFT:
    case SDLK_RIGHT:
        if (sub >= 0 && sym == SDLK_LEFT) {
            closeSub();
            break;
        }
        // False for a plain item, for no item, and for a submenu with nothing choosable; Right
        // then goes on to the next menu.
        if (sub < 0 && sym == SDLK_RIGHT && openSub(item))
            break;
        if (count == 0)
            break;
        // Adding count - 1 steps back without going negative: with 3 titles, Left from 0 gives (0
        // + 2) % 3 = 2.
        title = (title + (sym == SDLK_LEFT ? count - 1 : 1)) % count;
        if (dropped >= 0)
            drop(title, 0);
        break;
    case SDLK_DOWN:
    case SDLK_UP: {
        bool down = sym == SDLK_DOWN;
        if (dropped < 0) {
            if (count > 0)
                drop(title, down ? 0 : -1);
        } else if (int n = static_cast<int>(level().size()); n > 0) {
            // A reference, so that the same step moves the highlight of whichever level is open.
            int& at = sub >= 0 ? subItem : item;
            // With nothing lit, Down starts at the first item and Up at the last. Otherwise the
            // search starts at the neighbour and wraps: in 4 items, Down from 3 asks for 4, which
            // becomes 0.
            at = at < 0 ? choosableFrom(level(), down ? 0 : n - 1, down ? 1 : -1)
                        : choosableFrom(level(), at + (down ? 1 : -1), down ? 1 : -1);
        }
        break;
    }
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
        if (dropped < 0) {
            if (count > 0)
                drop(title, 0);
        } else if (int at = sub >= 0 ? subItem : item; at >= 0) {
            const Entry& e = level()[static_cast<size_t>(at)];
            if (sub < 0 && e.submenu)
                openSub(at);
            else if (e.enabled && !e.submenu)
                choose(e.command);
        }
        break;
    default:
        // Lowered to match the table's lower-case keys. When the typed character matches nothing,
        // the key's own symbol is tried next: a key typing 'ф' with symbol 'a' looks for 'ф', then
        // 'a'.
        if (typed >= 0x20 && g_unichar_isgraph(typed) && accessKey(g_unichar_tolower(typed)))
            break;
        // The range check comes first because isalnum is defined only for unsigned char values and
        // EOF.
        if (sym < 128 && std::isalnum(sym))
            accessKey(static_cast<char32_t>(std::tolower(sym)));
        break;
    }
    // Keys that did nothing are taken too, so none reaches the program while the bar is active.
    return true;
}
