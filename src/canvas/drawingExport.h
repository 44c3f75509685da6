#pragma once

// The drawing as an image for other programs: a 512 x 512 PNG of exactly the
// pixels the window's canvas shows (the stored squares over black, nothing
// else), or an SVG of one rectangle per square that renders to the same
// pixels. Neither can be read back as a drawing.

#include <list>
#include <string>

#include "files/colorBank.h"
#include "files/safeSave.h"
#include "files/textFile.h"
#include "model/coloredSquare.h"
#include "model/squareList.h"

enum class ImageKind { none, png, svg };

// By the name's extension, in any case: ".png", ".svg"; none for any other.
ImageKind imageKindOf(const std::string& fileName);

// The image's bytes; false with a reason when it cannot be made.
bool pngImage(const SquareList& squares, const ColorBank& colors, std::string& bytes,
              std::string& reason);
std::string svgImage(const SquareList& squares, const ColorBank& colors);
// The SVG image handed to `write` in pieces as it is made; false when
// `write` said false.
bool writeSvgImage(const SquareList& squares, const ColorBank& colors, const PieceWriter& write);

// Writes the image as saveWholeFile (safeSave.h) writes: the old file stays
// on failure.
FileResult exportDrawing(const std::string& fileName, ImageKind kind, const SquareList& squares,
                         const ColorBank& colors, const std::string& safetyFolder);
