#pragma once

// What a menu is: the table the program writes, a label split into what is
// drawn, and what the strip shows now. Types only, so that the program
// (window/windowTypes.h) and the GTK module (window/gtkModule.h) can share
// them without taking in the strip itself.

#include <SDL.h>

#include <string>
#include <vector>

namespace menu {

// "&" marks the access key ("&&" is an "&" shown); a tab separates the
// shortcut text. A submenu
// item opens its children (one level deep) and is never chosen itself; its
// command still names it, to grey it or to fill it.
struct MenuItem {
    std::string label;
    int command;
    bool enabled = true; // greyed when false: shown, never chosen
    bool submenu = false;
    std::vector<MenuItem> children = {};
    std::string detail = {}; // the whole of what a shortened label stands for, "" when the label says it all
};
struct Menu {
    std::string label;
    std::vector<MenuItem> items;
};

// What the navigation shows now: -1 for none.
struct Shown {
    bool keyboard = false; // keyboard mode
    int title = -1;        // highlighted from the keyboard, no menu down
    int dropped = -1;      // the menu down, by either means
    int item = -1;         // highlighted in it
    int submenu = -1;      // the item whose submenu is open
    int subItem = -1;      // highlighted in that submenu
    bool operator==(const Shown& o) const
    {
        return keyboard == o.keyboard && title == o.title && dropped == o.dropped && item == o.item &&
               submenu == o.submenu && subItem == o.subItem;
    }
};

// A chosen item arrives as an SDL event of this type with the command in
// event.user.code.
const Uint8 commandEvent = SDL_USEREVENT;

} // namespace menu

// A label split into what is drawn: "E&xit\tAlt+F4" is text "Exit", access
// key 'x' in bytes 1 to 2, shortcut "Alt+F4". Labels are UTF-8: "&Файл" has
// access key 'ф' (lower case) in bytes 0 to 2.
struct MenuLabel {
    std::string text;
    std::string shortcut;
    char32_t access = 0; // 0: none
    size_t accessAt = 0, accessEnd = 0;
};
