#pragma once

// What a menu is: the table the program writes, a label split into what is
// drawn, and what the strip shows now. Types only, so that the program
// (window/windowTypes.h) and the GTK module (window/gtkModule.h) can share
// them without taking in the strip itself.

#include <SDL.h>

#include <string>
#include <vector>

namespace menu {

// "&" marks the access key; a tab separates the shortcut text.
struct MenuItem {
    std::string label;
    int command;
    bool enabled = true; // greyed when false: shown, never chosen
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
    bool operator==(const Shown& o) const
    {
        return keyboard == o.keyboard && title == o.title && dropped == o.dropped && item == o.item;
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
