#pragma once

// How the menu bar is worked, apart from how it is drawn: which title and
// which item are highlighted, which menu is dropped down, and what was
// chosen. Keys and clicks go in; a command, or nothing, comes out.
//
// A menu dropped down, by the mouse or the keyboard, takes every key until
// it closes: Esc closes it, the arrows move, Return chooses, the underlined
// letters choose. The left Alt key puts the bar in keyboard mode with the
// first title highlighted; Alt again, or a click, leaves it. The one key that
// passes through is F4 with the left Alt alone (Alt+F4 is the program's).
//
// An item with children opens them as a submenu: Right, Return, Space or
// its access key open it with its first choosable item highlighted; Left
// and Esc close it again, back to its item; Right in it goes on to the next
// menu, as in desktop menus. A submenu with no choosable item does not open.
//
// An access key is a character of any script: the one the key types in the
// keyboard's current layout chooses it, and so does a key's Latin symbol
// (SDL's key code) where the character chose nothing.

#include <SDL.h>

#include <string>
#include <vector>

class MenuNavigation {
public:
    struct Entry {
        char32_t access = 0; // lower case; 0 for none
        int command = 0;
        bool enabled = true; // a greyed item is passed over and never chosen
        std::vector<Entry> children = {}; // a submenu's: opened, never chosen itself
        bool submenu = false;             // opens `children`, even while there are none
    };
    struct Title {
        char32_t access = 0;
        std::vector<Entry> items;
    };

    explicit MenuNavigation(std::vector<Title> titles = {}) : titles(std::move(titles)) {}

    // Keys: true when the menu took the key (it then reaches nothing else).
    // `typed`: the character the key types, 0 for none.
    bool key(SDLKey sym, SDLMod mod, char32_t typed = 0);
    // The left Alt key pressed: enters keyboard mode, or leaves it.
    void altPressed();
    // The mouse dropped `menu` down, or closed what was dropped (-1).
    void mouseDropped(int menu);
    // An item was clicked.
    void mouseChose(int command);
    // The window lost the keyboard, or a dialog came up: everything closes.
    void close();
    // Drops `menu` as its access key would, in keyboard mode.
    void open(int menu);
    // Greys the item of `command`, or makes it choosable; false when nothing changed.
    bool enable(int command, bool enabled);
    // The mouse opened the submenu of item `item` of the dropped menu, or
    // closed the one open (-1).
    void mouseSubmenu(int item);
    // The submenu item of `command` gets `children`; open, it stays open
    // (its lit item kept where it can still be chosen), unless nothing in
    // it can be chosen any more.
    void setChildren(int command, std::vector<Entry> children);

    bool active() const { return keyboard || dropped >= 0; } // takes the keyboard
    bool keyboardMode() const { return keyboard; }
    int droppedMenu() const { return dropped; }          // -1: none
    int highlightedTitle() const { return keyboard && dropped < 0 ? title : -1; }
    int highlightedItem() const { return dropped >= 0 ? item : -1; } // -1: none
    int openSubmenu() const { return dropped >= 0 ? sub : -1; }       // its item; -1: none
    int highlightedSubItem() const { return openSubmenu() >= 0 ? subItem : -1; }
    // The command chosen since the last call, once; 0 when none.
    int takeChosen();

private:
    void drop(int menu, int at);
    void choose(int command);
    bool accessKey(char32_t c);
    bool openSub(int at);
    void closeSub();
    // The items the keys move among now: the open submenu's, else the
    // dropped menu's (none when nothing is down).
    const std::vector<Entry>& level() const;
    // The first choosable item of `items` from `at` on in steps of `step`
    // (1 or -1, wrapping round), -1 when it has none.
    static int choosableFrom(const std::vector<Entry>& items, int at, int step);

    std::vector<Title> titles;
    bool keyboard = false;
    int title = 0;
    int dropped = -1;
    bool droppedByMouse = false;
    int item = -1;
    int sub = -1;     // the item whose submenu is open
    int subItem = -1; // highlighted in it
    int chosen = 0;
};
