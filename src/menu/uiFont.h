#pragma once

// The desktop's user-interface font as a file the menu can rasterise itself
// at any size.

#include <string>

namespace uiFont {

// The TrueType file fontconfig gives for the desktop's sans-serif face (what
// desktops configure as their interface font) with the characters of `text`
// (UTF-8), else DejaVu Sans; "" when neither is there.
std::string path(const std::string& text);

} // namespace uiFont
