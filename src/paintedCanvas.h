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
    PaintedCanvas(int width, int height) : w(width), h(height) {}

    // Leaves the painted canvas in the back buffer, at the current
    // projection for the squares. Needs the GL context.
    void draw(const std::list<ColoredSquare>& squares, const ColorBank& colors);
    // The viewport has another size: paint everything again at that size.
    void resize(int width, int height);
    int width() const { return w; }
    int height() const { return h; }
    // Squares were removed or replaced: paint them all again next time.
    void invalidate() { valid = false; }
    // The last square was taken away.
    void removedLast();

private:
    void paintOnto(std::list<ColoredSquare>::const_iterator first, const std::list<ColoredSquare>& squares,
                   const ColorBank& colors);
    void copyToScreen() const;
    void keepScreen(unsigned texture);

    int w, h;
    unsigned current = 0;  // the canvas as the squares painted so far make it
    unsigned previous = 0; // the same without the last of them, when previousValid
    bool valid = false;
    bool previousValid = false;
    std::size_t painted = 0; // squares in `current`, from the front
};

// Paints the squares from `first` to `last` in bulk over what is there.
void paintSquares(std::list<ColoredSquare>::const_iterator first,
                  std::list<ColoredSquare>::const_iterator last, const ColorBank& colors);
