#pragma once

// A file's path as a menu item's label: shown whole where it fits and
// safely whatever it holds. A file name is any bytes but "/" and NUL: "&"
// (the access key's mark), a tab (the shortcut's separator), newlines and
// other control characters, bytes that are no UTF-8, and any length.

#include <string>

namespace fileLabel {

// What such labels may show whatever the names: the mark of a shortened
// middle and the stand-in for what cannot be shown. The menu's font holds them.
extern const char marks[];

// The path as text: valid UTF-8, each byte that is not UTF-8 and each
// character that is not printable (controls, formatting) shown as U+FFFD.
std::string shown(const std::string& path);

// The label of item `number` (1 to 10) of a list of files: "&1. " to "&9. "
// then "1&0. ", the digit its access key as desktop programs have it, and
// the path shown, with the middle of one longer than `most` characters
// left out for "…". Nothing in the path becomes an access key or a shortcut.
std::string numbered(int number, const std::string& path, size_t most = 60);

} // namespace fileLabel
