#pragma once

// The stored squares painted on the CPU, pixel for pixel as the program's GL
// window paints them (Mesa's llvmpipe): the viewport covers the buffer, world
// x runs from -256 at the left edge to 255 at the right and y from -256 at
// the top to 255 at the bottom, whatever the buffer's size. Each square
// fills, row by row, the pixels whose centres GL counts inside it, in its
// palette color converted to 8 bits as GL converts it.

#include <cstdint>
#include <list>

#include "files/colorBank.h"
#include "model/coloredSquare.h"
#include "model/squareList.h"

// The pixels a square covers: columns [left, right), rows [top, bottom)
// from the top, within the buffer; empty when left == right or top == bottom.
struct PixelBox {
    int left, top, right, bottom;
};
PixelBox pixelBox(const Square& square, int width, int height);

// Paints the squares from `first` to `last`, in order, over `rgb`: width x
// height pixels of three bytes, the top row first.
void rasterSquares(SquareList::const_iterator first, SquareList::const_iterator last,
                   const ColorBank& colors, int width, int height, std::uint8_t* rgb);
// The same pixels, many squares painted in two halves side by side.
void rasterSquaresOnTwoCores(SquareList::const_iterator first, SquareList::const_iterator last,
                             const ColorBank& colors, int width, int height, std::uint8_t* rgb);

// The same pixels again, for many squares: painted from the last square
// back, each pixel once, the topmost square over it deciding its color, and
// done once every pixel the squares reach is decided, which over squares
// drawn all over the canvas comes within a few hundred thousand of the
// last, and over large squares within a few. Where it does not, the
// squares below go forward on two cores. Says whether none went forward.
bool rasterSquaresFromTheTop(SquareList::const_iterator first, SquareList::const_iterator last,
                             const ColorBank& colors, int width, int height, std::uint8_t* rgb);

// A corner coordinate as GL is given it: one far past the canvas is brought
// nearer. llvmpipe's clipping loses part of a square whose corners lie
// beyond about 1e9 units (half of one reaching 1e10 either way is not
// painted), so the window's canvas never hands it such corners; up to here,
// GL and rasterSquares agree to the pixel.
const float farthestCorner = 1e6f;
inline float withinReach(float world)
{
    return world < -farthestCorner ? -farthestCorner : world > farthestCorner ? farthestCorner : world;
}

// A color component (0..1, clamped when outside) as GL stores it in an
// 8-bit channel.
std::uint8_t colorByte(float component);
