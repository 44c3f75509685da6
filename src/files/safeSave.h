#pragma once

// Saving a whole file without ever losing the one it replaces.

#include <functional>
#include <string>
#include <string_view>

#include "files/saveSteps.h"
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
// file is left as it was, but one: a rename whose folder could not be synced
// to disk fails with its reason saying the file was replaced but may not
// survive a crash, and with the stamp of the file now there.
FileResult saveWholeFile(const std::string& fileName, const std::string& bytes, const std::string& safetyFolder);

// New contents made as they are written, so that they are never held whole:
// `make` hands them to `write` a piece at a time, and returns false when
// `write` did (the file could not take a piece) or when it could not make
// the rest (then with `reason`).
using PieceWriter = std::function<bool(std::string_view piece)>;
using ContentMaker = std::function<bool(const PieceWriter& write, std::string& reason)>;

// The same as above, with the contents made as they are written. Only where
// the file is rewritten in place are they gathered first, as that needs
// them whole (its old contents are held in memory there too).
FileResult saveWholeFile(const std::string& fileName, const ContentMaker& make, const std::string& safetyFolder);
