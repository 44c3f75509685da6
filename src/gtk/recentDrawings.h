#pragma once

// The desktop's list of recently used files (recently-used.xbel, kept by
// GTK's recent manager): file managers and every GTK file dialog's "Recent"
// show what is on it.

#include <string>
#include <vector>

namespace recentDrawings {

// The drawing at `path` was opened or saved: it goes to the top of the list
// with the drawings' MIME type and the program's name, and the list is
// written at once, so that a program that ends right after loses nothing.
void remember(const std::string& path);

// The drawings this program listed, as paths of local files, the last used
// first, `most` of them at most. Files that are gone are listed too.
std::vector<std::string> list(size_t most);
// `callback` runs on the main thread whenever the list may have changed,
// by this program or another (GTK watches the file).
void whenChanged(void (*callback)());

} // namespace recentDrawings
