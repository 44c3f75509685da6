#pragma once

// The desktop's list of recently used files (recently-used.xbel, kept by
// GTK's recent manager): file managers and every GTK file dialog's "Recent"
// show what is on it.

#include <string>

namespace recentDrawings {

// The drawing at `path` was opened or saved: it goes to the top of the list
// with the drawings' MIME type and the program's name, and the list is
// written at once, so that a program that ends right after loses nothing.
void remember(const std::string& path);

} // namespace recentDrawings
