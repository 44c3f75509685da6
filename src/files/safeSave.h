#pragma once

// Saving a whole file without ever losing the one it replaces.

#include <string>

#include "files/textFile.h"

// Replaces the file's contents (text or any bytes) and never what the file is: only a regular
// file (or a new one) is written, a symbolic link is written through, and
// the owner, group, mode, links and attributes stay. Where a rename keeps
// all of that, the new text goes to a temporary file beside the old one, is
// flushed to disk and renamed over it; temporary files that earlier saves
// which were cut short left in that folder go. Where a rename would not keep
// the file as it is (several hard links, an owner the new file cannot be
// given, extended attributes, a folder the user cannot write in), the file
// is rewritten in place, with a safety copy of its old bytes in
// `safetyFolder` while that lasts (see safetyCopy.h); when no copy can be
// kept there, the save goes on and its note says so. On any failure the old
// file is left as it was.
FileResult saveWholeFile(const std::string& fileName, const std::string& bytes, const std::string& safetyFolder);
