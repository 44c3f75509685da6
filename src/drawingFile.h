#pragma once

#include <list>
#include <string>
#include <string_view>

#include "coloredSquare.h"

// The drawing file: three lines a square (first corner "x y ", other corner
// "x y ", palette index), no header, an empty drawing as an empty file.

// What a read or write came to: the system's reason, or for a damaged file
// the line and what is wrong there.
struct FileResult {
    bool ok = true;
    std::string reason;
    int line = 0; // > 0: the file opened, but this line is damaged
};

// The file's text, exactly as it is written.
std::string formatDrawing(const std::list<ColoredSquare>& squares);

// Replaces the file's contents in one step: the new text goes to a temporary
// file beside it, which is flushed to disk and renamed over the old one. On any
// failure the old file is left as it was. A symbolic link is written through.
FileResult writeDrawing(const std::string& fileName, const std::list<ColoredSquare>& squares);

// Appends the complete squares of the text to `squares`. Any whitespace
// separates the numbers. Stops at the first damage and says where it is.
FileResult parseDrawing(std::string_view text, std::list<ColoredSquare>& squares);

// Reads the file (read-only) and parses it as above.
FileResult readDrawing(const std::string& fileName, std::list<ColoredSquare>& squares);
