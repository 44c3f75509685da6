#pragma once

// Folders as the program keeps its own files in them: made for this user
// alone, their entries flushed to disk, and a file checked to be still the
// one its name gives.

#include <string>

// The folder of a path ("." for a bare name).
std::string directoryOf(const std::string& path);
// Flushes the folder's entries (a rename, a removal) to disk; false with
// errno when it could not, and then they may not survive a crash.
bool syncDirectory(const std::string& folder);
// Creates the folder and the missing ones above it (mode 0700); the folder
// itself must be a real folder of this user, not a link to somewhere else.
// False with errno.
bool makePrivateFolder(const std::string& folder);
// Whether the open file `fd` is still the one named `path`: another
// program may have taken it for a leftover and removed it.
bool stillNamed(int fd, const std::string& path);
