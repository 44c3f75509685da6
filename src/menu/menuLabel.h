#pragma once

// A menu label as the menu table writes it, split into what is drawn
// (MenuLabel, in menuTable.h).

#include <string>

#include "menu/menuTable.h"

MenuLabel parseMenuLabel(const std::string& raw);
