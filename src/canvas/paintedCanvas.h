#pragma once

// The canvas with the stored squares painted on it, kept in a texture so
// that a frame costs the same whatever the size of the drawing: a frame
// copies the texture to the screen. The canvas itself is painted on the CPU
// (canvasRaster, the same pixels GL paints); only the rows that changed go
// up to the texture.
//
// Taking squares away costs the same at any depth: copies of the canvas are
// kept at square counts that are multiples of 1,024, more sparsely towards
// the start (for each power of two p, the two multiples of 1,024·p at or
// just below the end), and the canvas is painted again only from the
// nearest copy at or below the new end. As the end moves down, other counts
// become worth a copy; those are painted a slice of at most 1,024 squares
// each time the canvas is brought up to date, in a canvas of their own, so
// that each is ready before the end comes down to it: however far squares
// are taken away, no update paints more than about 2,048 squares.
//
// A paint of many squares (a drawing opened or dropped, the window's new
// size) runs beside the window when the canvas is given a way to wake it:
// frames go on meanwhile, showing the squares drawn since the paint began
// over black, and the canvas shows whole again once the paint is done.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "files/colorBank.h"
#include "model/coloredSquare.h"
#include "model/squareList.h"

class PaintedCanvas {
public:
    // `width` and `height` are the viewport's, in pixels. With `ready`, a
    // paint of many squares runs on a thread of its own, which calls `ready`
    // when the paint is done, for the next frame to show it.
    PaintedCanvas(int width, int height, std::function<void()> ready = {})
        : w(width), h(height), ready(std::move(ready))
    {
    }
    ~PaintedCanvas();
    PaintedCanvas(const PaintedCanvas&) = delete;
    PaintedCanvas& operator=(const PaintedCanvas&) = delete;

    // Leaves the painted canvas in the back buffer, at the current
    // projection for the squares. Needs the GL context.
    void draw(const SquareList& squares, const ColorBank& colors);
    // The viewport has another size: paint everything again at that size.
    void resize(int width, int height);
    int width() const { return w; }
    int height() const { return h; }
    // The squares were replaced: paint them all again next time.
    void invalidate();
    // The last square was taken away; `remaining` are left as they were.
    void removedLast(std::size_t remaining);
    // A paint runs beside the window: the frames do not show the whole
    // drawing yet.
    bool painting() const { return beside != nullptr; }

    // Makes the canvas's pixels those of exactly `squares`, on the CPU;
    // draw() does this first. Returns early, the canvas unfinished, once
    // `stop` is set.
    void bringTo(const SquareList& squares, const ColorBank& colors, const std::atomic<bool>* stop = nullptr);

    // For tests and measurements: the square counts of the copies kept, the
    // squares the last bringTo painted, and the canvas's pixels (three bytes
    // a pixel, the top row first).
    std::vector<std::size_t> checkpoints() const;
    std::size_t lastPainted() const { return paintedLastTime; }
    const std::vector<std::uint8_t>& canvasPixels() const { return pixels; }

private:
    using Pixels = std::vector<std::uint8_t>;
    struct Beside;
    std::size_t squaresToPaint(std::size_t end) const;
    bool paintBeside(const SquareList& squares, const ColorBank& colors);
    void showWhilePainting(const SquareList& squares, const ColorBank& colors);
    void takePainted(PaintedCanvas& painted);
    void abandonPaint();
    void makeMissingCopies(const SquareList& squares, const ColorBank& colors, std::size_t end);
    std::size_t highestMissingCopy(std::size_t end) const;
    void keepOnly(std::size_t end);
    void changedRows(int top, int bottom);
    void copyToScreen() const;

    int w, h;
    Pixels pixels;                           // the first `painted` squares, top row first
    std::size_t painted = 0;
    std::size_t unchanged = 0;               // squares still as they were painted
    bool valid = false;
    std::map<std::size_t, Pixels> copies;    // square count -> the canvas with that many
    Pixels next;                             // a copy being made: the first `nextAt` squares
    std::size_t nextAt = 0, nextFor = 0;     // ...of the `nextFor` it will have; 0: none
    std::size_t paintedLastTime = 0;
    int dirtyTop = 0, dirtyBottom = 0;       // rows not yet in the texture
    unsigned texture = 0;
    std::function<void()> ready;
    std::shared_ptr<Beside> beside;          // the paint under way on its own thread
    std::size_t keptBeside = 0;              // squares of its drawing still there since
};

// Paints the squares from `first` to `last` in bulk over what is there.
void paintSquares(SquareList::const_iterator first,
                  SquareList::const_iterator last, const ColorBank& colors);
