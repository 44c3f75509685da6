#pragma once

#include <list>
#include <string>
#include <string_view>

#include "files/textFile.h"
#include "model/coloredSquare.h"
#include "model/squareList.h"

// The drawing file: three lines a square (first corner "x y ", other corner
// "x y ", palette index), no header, an empty drawing as an empty file.

// No drawing comes near this size; a larger file is refused unread.
const std::size_t maxDrawingBytes = std::size_t(1) << 30;

// The file's text, exactly as it is written.
std::string formatDrawing(const SquareList& squares);

// Writes the drawing as saveWholeFile (safeSave.h) does.
FileResult writeDrawing(const std::string& fileName, const SquareList& squares,
                        const std::string& safetyFolder);

// Appends the complete squares of the text to `squares`. Any whitespace
// separates the numbers. Stops at the first damage and says where it is.
FileResult parseDrawing(std::string_view text, SquareList& squares);

// Reads the file (read-only, only a regular file of at most maxDrawingBytes)
// and parses it as above.
FileResult readDrawing(const std::string& fileName, SquareList& squares);
