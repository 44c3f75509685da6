#pragma once

// The canvas with the stored squares painted on it, kept in a texture so
// that a frame costs the same whatever the size of the drawing: a frame
// copies the texture to the screen, and only squares added since the last
// frame are painted, onto it. After the drawing lost or changed squares,
// everything is painted again, in bulk (one draw call per 1,024 squares,
// with their colors in an array beside their corners). The pixels are those of painting every square in order, one
// quad each, over black.

#include <cstddef>
#include <list>

#include "colorBank.h"
#include "coloredSquare.h"

class PaintedCanvas {
public:
    // `width` and `height` are the viewport's, in pixels.
    PaintedCanvas(int width, int height) : width(width), height(height) {}

    // Leaves the painted canvas in the back buffer, at the current
    // projection for the squares. Needs the GL context.
    void draw(const std::list<ColoredSquare>& squares, const ColorBank& colors);
    // Squares were removed or replaced: paint them all again next time.
    void invalidate() { valid = false; }

private:
    void copyToScreen() const;
    void keepScreen();

    int width, height;
    unsigned texture = 0;
    bool valid = false;
    std::size_t painted = 0; // squares in the texture, from the front
};

// Paints the squares from `first` to `last` in bulk over what is there.
void paintSquares(std::list<ColoredSquare>::const_iterator first,
                  std::list<ColoredSquare>::const_iterator last, const ColorBank& colors);
