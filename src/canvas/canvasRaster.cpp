#include "canvas/canvasRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <thread>
#include <vector>

#include "canvas/canvasMapping.h"
#include "text/threadStart.h"

// This unit is built with -ffp-contract=off: the arithmetic below must round
// after every operation, as llvmpipe's does, or an edge lying within a
// rounding error of a pixel's centre could land on the other side of it.

namespace {

// llvmpipe snaps vertices to 1/256 of a pixel.
const float subpixels = 256.0f;

// The world-to-window mapping of the canvas's projection (CanvasMapping) and
// the viewport, computed in floats in the order GL computes it: the projection
// (as Mesa builds it, in float) applied to the corner, then the viewport.
struct Axis {
    float scale, offset; // projection: ndc = world * scale + offset
    float half;          // viewport: window = ndc * half + half

    // Where a pixel edge at `world` lands, in 1/256 of a pixel from the
    // centre of the first pixel, as llvmpipe rounds it.
    long fixed(float world) const
    {
        float ndc = withinReach(world) * scale;
        ndc = ndc + offset;
        float window = ndc * half;
        window = window + half;
        window = window - 0.5f; // pixel centres lie at .5
        return std::lrint(window * subpixels);
    }

    // The pixels [begin, end) whose centres lie between the edges at `a` and
    // `b`, in either order. A centre exactly on an edge (after the snapping)
    // is inside on the edge of lower coordinates when `lowerEdgeIn`, else on
    // the other: GL's top-left rule, in its bottom-up window.
    void span(float a, float b, int size, bool lowerEdgeIn, int& begin, int& end) const
    {
        long lo = fixed(a), hi = fixed(b);
        if (lo > hi)
            std::swap(lo, hi);
        const long shift = lowerEdgeIn ? 255 : 256;
        begin = static_cast<int>(std::clamp<long>((lo + shift) >> 8, 0, size));
        end = static_cast<int>(std::clamp<long>((hi + shift) >> 8, 0, size));
    }
};

Axis axisX(int width)
{
    const float left = CanvasMapping::left, right = CanvasMapping::right;
    return {2.0f / (right - left), -(right + left) / (right - left), static_cast<float>(width) * 0.5f};
}

// Rows count from the top, so the projection's y is turned over as GL turns
// over the window for its bottom-up rows.
Axis axisY(int height)
{
    const float bottom = CanvasMapping::bottom, top = CanvasMapping::top;
    return {-(2.0f / (top - bottom)), (top + bottom) / (top - bottom), static_cast<float>(height) * 0.5f};
}

} // namespace

std::uint8_t colorByte(float component)
{
    if (!(component > 0.0f)) // NaN too
        return 0;
    if (component >= 1.0f)
        return 255;
    return static_cast<std::uint8_t>(std::lrint(component * 255.0f));
}

namespace {

PixelBox boxOn(const Axis& x, const Axis& y, const Square& s, int width, int height)
{
    PixelBox box;
    x.span(s.left(), s.right(), width, true, box.left, box.right);
    y.span(s.top(), s.bottom(), height, false, box.top, box.bottom);
    if (box.left >= box.right || box.top >= box.bottom)
        box.right = box.left, box.bottom = box.top;
    return box;
}

} // namespace

PixelBox pixelBox(const Square& s, int width, int height)
{
    return boxOn(axisX(width), axisY(height), s, width, height);
}

namespace {

// Squares at most this many pixels wide are painted pixel by pixel.
const int narrowSquare = 8;

// The pixels of `box` marked in `written` (one byte a pixel, 1 for painted).
void mark(std::uint8_t* written, int width, const PixelBox& box)
{
    const int n = box.right - box.left;
    for (int j = box.top; j < box.bottom; j++) {
        std::uint8_t* at = written + static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + box.left;
        if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__ && n <= 8 && box.left + 8 <= width) {
            // Eight bytes at once, those past the box kept.
            std::uint64_t word;
            std::memcpy(&word, at, 8);
            word |= 0x0101010101010101ull >> (64 - 8 * n);
            std::memcpy(at, &word, 8);
        } else {
            std::memset(at, 1, static_cast<std::size_t>(n));
        }
    }
}

// The squares painted in order; with `written`, each pixel painted is marked
// there (one byte a pixel).
void paint(SquareList::const_iterator first, SquareList::const_iterator last, const ColorBank& colors, int width,
           int height, std::uint8_t* rgb, std::uint8_t* written)
{
    const std::size_t stride = static_cast<std::size_t>(width) * 3;
    int lastColor = 0;
    std::uint8_t pixel[3];
    bool known = false; // `pixel` is lastColor's
    const Axis x = axisX(width), y = axisY(height);
    for (; first != last; ++first) {
        const ColoredSquare square = *first;
        PixelBox box = boxOn(x, y, square.square, width, height);
        const int x0 = box.left, x1 = box.right, y0 = box.top, y1 = box.bottom;
        if (x0 == x1)
            continue;
        if (!known || square.color != lastColor) {
            const float* c = colors.colorFor(square.color).getfv();
            pixel[0] = colorByte(c[0]), pixel[1] = colorByte(c[1]), pixel[2] = colorByte(c[2]);
            lastColor = square.color;
            known = true;
        }
        if (x1 - x0 <= narrowSquare) {
            // A few pixels a row (most squares): written one by one, which
            // costs less than a call to copy each row.
            for (int j = y0; j < y1; j++) {
                std::uint8_t* row = rgb + static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(x0) * 3;
                for (int i = 0; i < x1 - x0; i++)
                    std::memcpy(row + i * 3, pixel, 3);
            }
        } else {
            // One row is filled, and copied to the rows below it.
            std::uint8_t* row = rgb + static_cast<std::size_t>(y0) * stride + static_cast<std::size_t>(x0) * 3;
            for (int i = x0; i < x1; i++)
                std::memcpy(row + (i - x0) * 3, pixel, 3);
            const std::size_t bytes = static_cast<std::size_t>(x1 - x0) * 3;
            for (int j = y0 + 1; j < y1; j++)
                std::memcpy(rgb + static_cast<std::size_t>(j) * stride + static_cast<std::size_t>(x0) * 3, row, bytes);
        }
        if (written)
            mark(written, width, box);
    }
}

// Below this many squares a second thread is not worth its start.
const std::ptrdiff_t twoCoresFrom = 32768;

} // namespace

void rasterSquares(SquareList::const_iterator first, SquareList::const_iterator last,
                   const ColorBank& colors, int width, int height, std::uint8_t* rgb)
{
    paint(first, last, colors, width, height, rgb, nullptr);
}

void rasterSquaresOnTwoCores(SquareList::const_iterator first, SquareList::const_iterator last,
                             const ColorBank& colors, int width, int height, std::uint8_t* rgb)
{
    if (last - first < twoCoresFrom) {
        paint(first, last, colors, width, height, rgb, nullptr);
        return;
    }
    // The later half goes on a canvas of its own, each pixel it paints
    // marked, and then over the earlier half's.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    SquareList::const_iterator middle = first + (last - first) / 2;
    std::vector<std::uint8_t> later(pixels * 3), written(pixels, 0);
    std::thread other;
    if (!startThread(other, [&] { paint(middle, last, colors, width, height, later.data(), written.data()); },
                     "raster")) { // no thread to be had: one after the other
        paint(first, last, colors, width, height, rgb, nullptr);
        return;
    }
    paint(first, middle, colors, width, height, rgb, nullptr);
    other.join();
    for (std::size_t i = 0; i < pixels; i++)
        if (written[i])
            std::memcpy(rgb + i * 3, later.data() + i * 3, 3);
}
