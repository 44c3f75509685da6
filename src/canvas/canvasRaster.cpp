#include "canvas/canvasRaster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <optional>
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

// Where the corners of packed squares land: for every count of half units
// such a corner holds, the pixel its edge begins or ends at, as
// Axis::span() gives it. span() orders a square's two edges by where they
// land (fixed()) and maps both by the same non-decreasing step, so the
// least and the greatest of the two looked up are its begin and end,
// whichever way the axis runs (y runs down).
struct HalfUnitEdges {
    static const int most = SquareList::packedHalves; // -most to most - 1
    std::vector<int> x, y;

    HalfUnitEdges(const Axis& ax, const Axis& ay, int width, int height) : x(2 * most), y(2 * most)
    {
        for (int h = -most; h < most; h++) {
            const float world = static_cast<float>(h) * 0.5f;
            x[h + most] = static_cast<int>(std::clamp<long>((ax.fixed(world) + 255) >> 8, 0, width));
            y[h + most] = static_cast<int>(std::clamp<long>((ay.fixed(world) + 256) >> 8, 0, height));
        }
    }
};

// Below this many squares the table of edges costs more than it saves.
const std::size_t edgesFrom = 4096;

// Fills boxes in palette colors over `rgb`; with `written`, each pixel
// filled is marked there (one byte a pixel).
class Filler {
public:
    Filler(const ColorBank& colors, int width, std::uint8_t* rgb, std::uint8_t* written)
        : colors(colors), width(width), stride(static_cast<std::size_t>(width) * 3), rgb(rgb), written(written)
    {
    }

    void fill(const PixelBox& box, int color)
    {
        const int x0 = box.left, x1 = box.right, y0 = box.top, y1 = box.bottom;
        if (!known || color != lastColor) {
            const float* c = colors.colorFor(color).getfv();
            pixel[0] = colorByte(c[0]), pixel[1] = colorByte(c[1]), pixel[2] = colorByte(c[2]);
            lastColor = color;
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

private:
    const ColorBank& colors;
    const int width;
    const std::size_t stride;
    std::uint8_t* const rgb;
    std::uint8_t* const written;
    int lastColor = 0;
    std::uint8_t pixel[3] = {};
    bool known = false; // `pixel` is lastColor's
};

// The pixel boxes of squares, in order: those of the packed form looked up
// in a table of edges once there are enough of them to pay for it.
class Boxes {
public:
    Boxes(int width, int height, std::size_t squares)
        : width(width), height(height), x(axisX(width)), y(axisY(height))
    {
        if (squares >= edgesFrom)
            edges.emplace(x, y, width, height);
    }

    // Gives `box(PixelBox, color)` each square of [from, to) that covers a
    // pixel.
    template <typename Box>
    void each(const SquareList& list, std::size_t from, std::size_t to, Box box) const
    {
        auto other = [&](float x1, float y1, float x2, float y2, int color) {
            Square s;
            s.topLeft = VertexVector(x1, y1);
            s.bottomRight = VertexVector(x2, y2);
            const PixelBox b = boxOn(x, y, s, width, height);
            if (b.left != b.right)
                box(b, color);
        };
        if (!edges) {
            list.visit(from, to, [&](int x1, int y1, int x2, int y2, int color) {
                other(static_cast<float>(x1) * 0.5f, static_cast<float>(y1) * 0.5f, static_cast<float>(x2) * 0.5f,
                      static_cast<float>(y2) * 0.5f, color);
            }, other);
            return;
        }
        const HalfUnitEdges& e = *edges;
        const int most = HalfUnitEdges::most;
        list.visit(from, to, [&](int x1, int y1, int x2, int y2, int color) {
            const int l = e.x[x1 + most], r = e.x[x2 + most], t = e.y[y1 + most], u = e.y[y2 + most];
            const PixelBox b{std::min(l, r), std::min(t, u), std::max(l, r), std::max(t, u)};
            if (b.left < b.right && b.top < b.bottom)
                box(b, color);
        }, other);
    }

    // A box that holds the pixels of every square of [from, to).
    PixelBox reach(const SquareList& list, std::size_t from, std::size_t to) const
    {
        PixelBox all{width, height, 0, 0};
        const auto add = [&all](const PixelBox& b) {
            all.left = std::min(all.left, b.left);
            all.top = std::min(all.top, b.top);
            all.right = std::max(all.right, b.right);
            all.bottom = std::max(all.bottom, b.bottom);
        };
        if (!edges) {
            each(list, from, to, [&](const PixelBox& b, int) { add(b); });
            return all;
        }
        // Packed corners: the least and greatest of each axis, then their
        // edges, which grow with them.
        const int most = HalfUnitEdges::most;
        int left = most, top = most, right = -most, bottom = -most;
        list.visit(from, to, [&](int x1, int y1, int x2, int y2, int) {
            left = std::min(left, std::min(x1, x2));
            right = std::max(right, std::max(x1, x2));
            top = std::min(top, std::min(y1, y2));
            bottom = std::max(bottom, std::max(y1, y2));
        }, [&](float x1, float y1, float x2, float y2, int) {
            Square s;
            s.topLeft = VertexVector(x1, y1);
            s.bottomRight = VertexVector(x2, y2);
            const PixelBox b = boxOn(x, y, s, width, height);
            if (b.left != b.right)
                add(b);
        });
        if (left <= right)
            add({edges->x[left + most], edges->y[top + most], edges->x[right + most], edges->y[bottom + most]});
        return all;
    }

private:
    const int width, height;
    const Axis x, y;
    std::optional<HalfUnitEdges> edges;
};

// The squares painted in order; with `written`, each pixel painted is marked
// there (one byte a pixel).
void paint(SquareList::const_iterator first, SquareList::const_iterator last, const ColorBank& colors, int width,
           int height, std::uint8_t* rgb, std::uint8_t* written)
{
    if (first == last)
        return;
    const std::size_t from = first.position(), to = last.position();
    Filler filler(colors, width, rgb, written);
    Boxes(width, height, to - from).each(first.list(), from, to, [&](const PixelBox& box, int color) {
        filler.fill(box, color);
    });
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

namespace {

// Fills boxes in palette colors over `rgb`, only the pixels `state` (one
// byte a pixel) has as 0, marking them 1: painting from the last square
// back, each pixel takes the color of the topmost square over it. Rows
// with no such pixel left are passed over, and runs of eight decided
// pixels at once, so that large squares over a canvas mostly decided cost
// little.
class FillerUnder {
public:
    FillerUnder(const ColorBank& colors, int width, std::uint8_t* rgb, std::uint8_t* state,
                std::vector<int>& openInRow)
        : colors(colors), width(width), rgb(rgb), state(state), openInRow(openInRow)
    {
    }

    // How many pixels it filled.
    std::size_t fill(const PixelBox& box, int color)
    {
        if (!known || color != lastColor) {
            const float* c = colors.colorFor(color).getfv();
            pixel[0] = colorByte(c[0]), pixel[1] = colorByte(c[1]), pixel[2] = colorByte(c[2]);
            lastColor = color;
            known = true;
        }
        std::size_t filled = 0;
        for (int j = box.top; j < box.bottom; j++) {
            if (openInRow[static_cast<std::size_t>(j)] == 0)
                continue;
            const std::size_t row = static_cast<std::size_t>(j) * static_cast<std::size_t>(width);
            int filledHere = 0;
            for (int i = box.left; i < box.right;) {
                if (i + 8 <= box.right) {
                    std::uint64_t eight;
                    std::memcpy(&eight, state + row + i, 8);
                    // No byte of the eight is 0.
                    if (((eight - 0x0101010101010101ull) & ~eight & 0x8080808080808080ull) == 0) {
                        i += 8;
                        continue;
                    }
                }
                if (!state[row + i]) {
                    state[row + i] = 1;
                    std::memcpy(rgb + (row + i) * 3, pixel, 3);
                    filledHere++;
                }
                i++;
            }
            openInRow[static_cast<std::size_t>(j)] -= filledHere;
            filled += static_cast<std::size_t>(filledHere);
        }
        return filled;
    }

private:
    const ColorBank& colors;
    const int width;
    std::uint8_t* const rgb;
    std::uint8_t* const state;
    std::vector<int>& openInRow;
    int lastColor = 0;
    std::uint8_t pixel[3] = {};
    bool known = false;
};

// Fewer squares than this are painted forward: the pixels' state and
// the squares' reach cost more than they save.
const std::size_t fromTheTopFrom = 4096;
// Squares painted from the top at most, and at most half of them (or one
// slice); the rest go forward. Where the top squares leave some pixel
// undecided, most squares are painted once and a half at most.
const std::size_t mostFromTheTop = std::size_t(1) << 21;

// Boxes::reach(), the later half on a thread of its own.
PixelBox reachOnTwoCores(const Boxes& boxes, const SquareList& list, std::size_t from, std::size_t to)
{
    const std::size_t middle = from + (to - from) / 2;
    PixelBox later{};
    std::thread other;
    if (!startThread(other, [&] { later = boxes.reach(list, middle, to); }, "raster"))
        return boxes.reach(list, from, to);
    PixelBox all = boxes.reach(list, from, middle);
    other.join();
    if (later.left < later.right && later.top < later.bottom) {
        if (all.left < all.right && all.top < all.bottom)
            all = {std::min(all.left, later.left), std::min(all.top, later.top), std::max(all.right, later.right),
                   std::max(all.bottom, later.bottom)};
        else
            all = later;
    }
    return all;
}
// Squares taken at once from the top.
const std::size_t topSlice = 4096;

} // namespace

bool rasterSquaresFromTheTop(SquareList::const_iterator first, SquareList::const_iterator last,
                             const ColorBank& colors, int width, int height, std::uint8_t* rgb)
{
    const std::size_t from = first.position(), to = last.position();
    if (to - from < fromTheTopFrom) {
        rasterSquaresOnTwoCores(first, last, colors, width, height, rgb);
        return false;
    }
    const std::size_t most = std::min(mostFromTheTop, (to - from) / 2);
    const SquareList& list = first.list();
    const Boxes boxes(width, height, to - from);
    // The pixels any of the squares covers lie in this box; the others keep
    // their color.
    const PixelBox reach = reachOnTwoCores(boxes, list, from, to);
    if (reach.left >= reach.right || reach.top >= reach.bottom)
        return true;

    // Per pixel: 0 not painted yet, 1 painted from the top, 2 out of reach.
    const std::size_t pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    std::vector<std::uint8_t> state(pixels, 2), top(pixels * 3);
    for (int j = reach.top; j < reach.bottom; j++)
        std::memset(state.data() + static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + reach.left, 0,
                    static_cast<std::size_t>(reach.right - reach.left));
    std::size_t open = static_cast<std::size_t>(reach.right - reach.left) * static_cast<std::size_t>(reach.bottom - reach.top);
    std::vector<int> openInRow(static_cast<std::size_t>(height), 0);
    for (int j = reach.top; j < reach.bottom; j++)
        openInRow[static_cast<std::size_t>(j)] = reach.right - reach.left;

    FillerUnder filler(colors, width, top.data(), state.data(), openInRow);
    std::vector<std::pair<PixelBox, int>> slice;
    slice.reserve(topSlice);
    std::size_t down = to; // squares [down, to) are painted from the top
    while (open > 0 && down > from && to - down < most) {
        const std::size_t start = down - std::min(topSlice, down - from);
        slice.clear();
        boxes.each(list, start, down, [&](const PixelBox& b, int color) { slice.emplace_back(b, color); });
        for (auto s = slice.rbegin(); s != slice.rend() && open > 0; ++s)
            open -= filler.fill(s->first, s->second);
        down = start;
    }
    // Pixels still open: the squares below, forward, under those painted.
    const bool forward = open > 0 && down > from;
    if (forward)
        rasterSquaresOnTwoCores(first, first + static_cast<std::ptrdiff_t>(down - from), colors, width, height, rgb);
    for (int j = reach.top; j < reach.bottom; j++)
        for (int i = reach.left; i < reach.right; i++) {
            const std::size_t at = static_cast<std::size_t>(j) * static_cast<std::size_t>(width) + i;
            if (state[at] == 1)
                std::memcpy(rgb + at * 3, top.data() + at * 3, 3);
        }
    return !forward;
}
