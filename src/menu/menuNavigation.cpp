#include "menu/menuNavigation.h"

#include <glib.h>

#include <cctype>

namespace {

bool onlyLeftAlt(SDLMod mod)
{
    return (mod & ~(KMOD_NUM | KMOD_CAPS)) == KMOD_LALT;
}

} // namespace

int MenuNavigation::itemCount() const
{
    return dropped >= 0 ? static_cast<int>(titles[dropped].items.size()) : 0;
}

int MenuNavigation::choosableFrom(int at, int step) const
{
    int count = itemCount();
    for (int i = 0; i < count; i++) {
        int index = ((at + i * step) % count + count) % count;
        if (titles[dropped].items[index].enabled)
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
    item = choosableFrom(at, at < 0 ? -1 : 1);
}

bool MenuNavigation::enable(int command, bool enabled)
{
    bool changed = false;
    for (Title& t : titles)
        for (Entry& e : t.items)
            if (e.command == command && e.enabled != enabled) {
                e.enabled = enabled;
                changed = true;
            }
    if (changed && dropped >= 0 && item >= 0 && !titles[dropped].items[item].enabled)
        item = choosableFrom(item, 1);
    return changed;
}

void MenuNavigation::choose(int command)
{
    chosen = command;
    close();
}

void MenuNavigation::close()
{
    keyboard = false;
    dropped = -1;
    item = -1;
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
    if (menu == dropped)
        return;
    if (menu < 0) {
        close();
        return;
    }
    title = dropped = menu;
    droppedByMouse = true;
    item = -1;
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
    for (const Entry& e : titles[dropped].items) {
        if (e.access == c) {
            if (e.enabled)
                choose(e.command);
            return true; // a greyed item's key does nothing, nor reaches anything else
        }
    }
    return false;
}

bool MenuNavigation::key(SDLKey sym, SDLMod mod, char32_t typed)
{
    if (!active())
        return false;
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
        // A menu the keyboard dropped goes back to its title; one the mouse
        // dropped closes for good.
        if (dropped >= 0 && !droppedByMouse) {
            dropped = -1;
            item = -1;
        } else {
            close();
        }
        break;
    case SDLK_LEFT:
    case SDLK_RIGHT:
        if (count == 0)
            break;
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
        } else if (int n = itemCount(); n > 0) {
            item = item < 0 ? choosableFrom(down ? 0 : n - 1, down ? 1 : -1)
                            : choosableFrom(item + (down ? 1 : -1), down ? 1 : -1);
        }
        break;
    }
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
    case SDLK_SPACE:
        if (dropped < 0) {
            if (count > 0)
                drop(title, 0);
        } else if (item >= 0 && titles[dropped].items[item].enabled) {
            choose(titles[dropped].items[item].command);
        }
        break;
    default:
        if (typed >= 0x20 && g_unichar_isgraph(typed) && accessKey(g_unichar_tolower(typed)))
            break;
        if (sym < 128 && std::isalnum(sym))
            accessKey(static_cast<char32_t>(std::tolower(sym)));
        break;
    }
    return true;
}
