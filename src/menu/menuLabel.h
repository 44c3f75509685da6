#pragma once

// A menu label as the menu table writes it, split into what is drawn.

#include <string>

// A label split into what is drawn: "E&xit\tAlt+F4" is text "Exit", access
// key 'x' in bytes 1 to 2, shortcut "Alt+F4". Labels are UTF-8: "&Файл" has
// access key 'ф' (lower case) in bytes 0 to 2.
struct MenuLabel {
    std::string text;
    std::string shortcut;
    char32_t access = 0; // 0: none
    size_t accessAt = 0, accessEnd = 0;
};
MenuLabel parseMenuLabel(const std::string& raw);
