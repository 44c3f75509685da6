#pragma once

// The program's menu bar: its commands and its labels, in the user's
// language.

#include <vector>

#include "window/windowTypes.h"

// Menu command identifiers.
enum {
    ID_FILE_EXIT = 101,
    ID_FILE_NEW = 102,
    ID_FILE_OPEN = 103,
    ID_FILE_SAVE = 104,
    ID_FILE_EXPORT = 105,
    ID_FILE_RECENT = 106,       // the submenu
    ID_FILE_RECENT_FIRST = 110, // its items, up to recentCount of them

    ID_EDIT_UNDO = 151,
    ID_EDIT_REDO = 152,
    ID_EDIT_COPY = 153,
    ID_HELP_ABOUT = 201,
};

// How many drawings File > Open Recent lists.
const int recentCount = 10;

// The labels as gettext gives them now: call it after the locale is set.
std::vector<windowSystem::Menu> mainMenu();
