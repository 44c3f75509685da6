#pragma once

// A preview of a drawing for file managers (the freedesktop.org thumbnail
// services run `brenmo --thumbnail SIZE IN OUT`): a PNG at most SIZE pixels
// wide and high, painted as the canvas paints. It needs no display, holds
// only the pixels and a piece of the file at a time, and stops reading when
// its time is up, to show what it has painted by then.

#include <string>

#include "files/colorBank.h"
#include "files/textFile.h"

// The preview's side for a wish of `size` pixels: never larger than the
// canvas, never smaller than one pixel.
int thumbnailSide(int size);

// Writes the preview of `drawing` to `out`. A damaged file, or one that
// cannot be read, writes nothing; a read cut short after `seconds` gives the
// squares painted so far, and the result's note says so.
FileResult writeThumbnail(const std::string& drawing, int size, const std::string& out, const ColorBank& colors,
                          double seconds);
