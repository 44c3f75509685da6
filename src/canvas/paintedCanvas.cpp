#include "canvas/paintedCanvas.h"

#include <GL/gl.h>

#include <iterator>
#include <algorithm>
#include <utility>
#include <vector>

#include "canvas/canvasRaster.h"
#include "text/threadStart.h"

namespace {

// Squares handed to GL in one call at most. Each call is drawn before the
// next (glFlush), so this bounds what the renderer holds: with llvmpipe,
// 16,384 took 280 MB more for a million squares than 1,024, for no speed.
const std::size_t batch = 1024;

} // namespace

void paintSquares(SquareList::const_iterator first,
                  SquareList::const_iterator last, const ColorBank& colors)
{
    std::vector<float> corners, shades;
    corners.reserve(batch * 8);
    shades.reserve(batch * 12);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(2, GL_FLOAT, 0, corners.data());
    glColorPointer(3, GL_FLOAT, 0, shades.data());
    while (first != last) {
        // Each quad in the corner order that Square::render uses, its color
        // on each corner: one call for a whole batch, whatever its colors.
        corners.clear();
        shades.clear();
        for (; first != last && corners.size() < batch * 8; ++first) {
            const ColoredSquare square = *first;
            const Square& s = square.square;
            float left = withinReach(s.left()), top = withinReach(s.top());
            float right = withinReach(s.right()), bottom = withinReach(s.bottom());
            corners.insert(corners.end(), {left, top, left, bottom, right, bottom, right, top});
            const float* c = colors.colorFor(square.color).getfv();
            for (int corner = 0; corner < 4; corner++)
                shades.insert(shades.end(), c, c + 3);
        }
        glDrawArrays(GL_QUADS, 0, static_cast<GLsizei>(corners.size() / 2));
        glFlush();
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
}

namespace {

// Squares between two neighbouring copies of the canvas at the end.
const std::size_t copySpacing = 1024;

// Squares painted at once when many are: between two of these a paint
// beside the window looks whether it is still wanted. Each such slice paints
// from its top (rasterSquaresFromTheTop) until its pixels are decided,
// mostly in tens of milliseconds; squares that leave a pixel undecided
// take some tenths of a second a slice, more where they are large.
const std::size_t paintedAtOnce = std::size_t(1) << 24;

// More squares than this to paint, some ten milliseconds' work, and the
// paint goes beside the window.
const std::size_t besideFrom = std::size_t(1) << 16;

// Whether the canvas with `count` squares is worth a copy while the drawing
// ends at `end`: for each spacing 1,024·2^k, the last two multiples at or
// below the end.
bool worthACopy(std::size_t count, std::size_t end)
{
    for (std::size_t step = copySpacing; step <= end; step *= 2) {
        std::size_t last = end / step * step;
        if (count == last || count + step == last)
            return true;
    }
    return false;
}

unsigned newTexture(int width, int height)
{
    unsigned texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, width, height, 0, GL_RGB, GL_UNSIGNED_BYTE, nullptr);
    return texture;
}

} // namespace

// A paint beside the window: the canvas's own pixels and copies, moved
// there while it runs, and what it paints, copied as it was then.
struct PaintedCanvas::Beside {
    Beside(int width, int height, const SquareList& squares, const ColorBank& colors)
        : canvas(width, height), squares(squares), colors(colors)
    {
    }
    PaintedCanvas canvas;
    const SquareList squares;
    const ColorBank colors;
    std::atomic<bool> abandoned{false}, done{false}, failed{false};
};

PaintedCanvas::~PaintedCanvas()
{
    abandonPaint();
}

void PaintedCanvas::draw(const SquareList& squares, const ColorBank& colors)
{
    bool failedBeside = false;
    if (beside) {
        if (!beside->done) {
            showWhilePainting(squares, colors);
            return;
        }
        std::shared_ptr<Beside> finished = std::move(beside);
        if (finished->failed) { // out of memory there: painted here, as it would have been
            valid = false;
            failedBeside = true;
        } else {
            takePainted(finished->canvas);
            removedLast(keptBeside);
            changedRows(0, h);
        }
    }
    // Until the first square, the canvas is the black the frame was cleared
    // to: the first frame needs no canvas made and sent to GL.
    if (!texture && squares.empty())
        return;
    if (!texture) {
        texture = newTexture(w, h);
        valid = false;
    }
    if (ready && !failedBeside && squaresToPaint(squares.size()) > besideFrom && paintBeside(squares, colors)) {
        showWhilePainting(squares, colors);
        return;
    }
    bringTo(squares, colors);
    if (dirtyTop < dirtyBottom) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, dirtyTop, w, dirtyBottom - dirtyTop, GL_RGB, GL_UNSIGNED_BYTE,
                        pixels.data() + static_cast<std::size_t>(dirtyTop) * static_cast<std::size_t>(w) * 3);
        dirtyTop = dirtyBottom = 0;
    }
    copyToScreen();
}

void PaintedCanvas::invalidate()
{
    abandonPaint();
    valid = false;
}

void PaintedCanvas::removedLast(std::size_t remaining)
{
    if (beside) {
        keptBeside = std::min(keptBeside, remaining);
        return;
    }
    unchanged = std::min(unchanged, remaining);
    copies.erase(copies.upper_bound(remaining), copies.end()); // squares in them may come back different
    if (nextFor > remaining)
        nextFor = 0;
}

std::vector<std::size_t> PaintedCanvas::checkpoints() const
{
    std::vector<std::size_t> counts;
    for (const auto& copy : copies)
        counts.push_back(copy.first);
    return counts;
}

// How many squares bringTo would paint to make the canvas that of the
// first `end` squares.
std::size_t PaintedCanvas::squaresToPaint(std::size_t end) const
{
    if (!valid)
        return end;
    std::size_t from = painted;
    if (painted > unchanged || painted > end) {
        auto nearest = copies.upper_bound(std::min(unchanged, end));
        from = nearest == copies.begin() ? 0 : std::prev(nearest)->first;
    }
    return end > from ? end - from : 0;
}

// Starts bringing the canvas to `squares` on a thread of its own, the
// canvas's pixels and copies moved there; false when no thread could be
// had, the canvas left as it was.
bool PaintedCanvas::paintBeside(const SquareList& squares, const ColorBank& colors)
{
    auto paint = std::make_shared<Beside>(w, h, squares, colors);
    paint->canvas.takePainted(*this);
    std::function<void()> wake = ready;
    std::thread thread;
    if (!startThread(thread,
                     [paint, wake] {
                         try {
                             paint->canvas.bringTo(paint->squares, paint->colors, &paint->abandoned);
                         } catch (...) { // out of memory
                             paint->failed = true;
                         }
                         paint->done = true;
                         if (!paint->abandoned)
                             wake();
                     },
                     "paint")) {
        takePainted(paint->canvas);
        return false;
    }
    thread.detach();
    beside = std::move(paint);
    keptBeside = squares.size();
    return true;
}

// While a paint runs beside the window: the frame's black, and over it the
// squares drawn since the paint began, while those it paints are all there.
void PaintedCanvas::showWhilePainting(const SquareList& squares, const ColorBank& colors)
{
    if (keptBeside == beside->squares.size() && squares.size() > keptBeside)
        paintSquares(squares.begin() + static_cast<std::ptrdiff_t>(keptBeside), squares.end(), colors);
}

// The paint's pixels and copies become the canvas's.
void PaintedCanvas::takePainted(PaintedCanvas& from)
{
    pixels = std::move(from.pixels);
    painted = from.painted;
    unchanged = from.unchanged;
    valid = from.valid;
    copies = std::move(from.copies);
    next = std::move(from.next);
    nextAt = from.nextAt;
    nextFor = from.nextFor;
    from.valid = false;
    from.copies.clear();
    from.nextFor = 0;
}

// A paint under way is no longer wanted: it stops at its next slice, and
// what it holds goes with it.
void PaintedCanvas::abandonPaint()
{
    if (!beside)
        return;
    beside->abandoned = true;
    beside.reset();
    valid = false;
}

// Makes `pixels` the canvas of exactly `squares`.
void PaintedCanvas::bringTo(const SquareList& squares, const ColorBank& colors, const std::atomic<bool>* abandoned)
{
    std::size_t end = squares.size();
    paintedLastTime = 0;
    if (!valid) {
        copies.clear();
        nextFor = 0;
        pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 0);
        painted = 0;
        valid = true;
        changedRows(0, h);
    }
    if (painted > unchanged || painted > end) {
        auto nearest = copies.upper_bound(std::min(unchanged, end));
        if (nearest == copies.begin()) {
            std::fill(pixels.begin(), pixels.end(), 0);
            painted = 0;
        } else {
            --nearest;
            pixels = nearest->second;
            painted = nearest->first;
        }
        changedRows(0, h);
    }
    paintedLastTime = end > painted ? end - painted : 0;
    // Many squares (a drawing opened, a repaint from a copy) change rows
    // all over: all of them go up to the texture, and the squares are
    // painted in bulk.
    bool many = end - std::min(end, painted) > copySpacing;
    if (many)
        changedRows(0, h);
    while (painted < end) {
        if (abandoned && *abandoned)
            return;
        std::size_t stop = std::min(end, (painted / copySpacing + 1) * copySpacing);
        if (many) { // up to the next count worth a copy, from its top
            while (stop < end && !worthACopy(stop, end))
                stop = std::min(end, stop + copySpacing);
            stop = std::min(stop, painted + paintedAtOnce);
            rasterSquaresFromTheTop(squares.begin() + static_cast<std::ptrdiff_t>(painted),
                                    squares.begin() + static_cast<std::ptrdiff_t>(stop), colors, w, h, pixels.data());
            painted = stop;
        }
        for (auto s = squares.begin() + static_cast<std::ptrdiff_t>(painted); painted < stop; ++s, ++painted) {
            PixelBox box = pixelBox((*s).square, w, h);
            if (box.left < box.right && box.top < box.bottom) {
                rasterSquares(s, s + 1, colors, w, h, pixels.data());
                changedRows(box.top, box.bottom);
            }
        }
        if (painted % copySpacing == 0 && worthACopy(painted, end))
            copies[painted] = pixels;
    }
    unchanged = end;
    keepOnly(end);
    makeMissingCopies(squares, colors, end);
}

// Paints at most `copySpacing` squares towards the copies the drawing
// ending at `end` is worth and lacks, the highest first, each from the
// nearest copy below it. A copy at a multiple of 1,024·p goes missing only
// when the end comes down past the next multiple above it, at least 1,024·p
// squares before it is needed: this pace has it ready in time.
void PaintedCanvas::makeMissingCopies(const SquareList& squares, const ColorBank& colors, std::size_t end)
{
    std::size_t budget = copySpacing;
    while (budget > 0) {
        if (nextFor && (nextFor > end || !worthACopy(nextFor, end)))
            nextFor = 0; // the squares it was for are gone
        if (!nextFor) {
            nextFor = highestMissingCopy(end);
            if (!nextFor)
                break;
            auto below = copies.lower_bound(nextFor);
            if (below == copies.begin()) {
                next.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3, 0);
                nextAt = 0;
            } else {
                --below;
                next = below->second;
                nextAt = below->first;
            }
        }
        std::size_t stop = std::min(nextFor, nextAt + budget);
        rasterSquares(squares.begin() + static_cast<std::ptrdiff_t>(nextAt),
                      squares.begin() + static_cast<std::ptrdiff_t>(stop), colors, w, h, next.data());
        budget -= stop - nextAt;
        paintedLastTime += stop - nextAt;
        nextAt = stop;
        if (nextAt == nextFor) {
            copies[nextFor] = std::move(next);
            next.clear();
            nextFor = 0;
        }
    }
}

// The highest square count the drawing ending at `end` is worth a copy at
// and has none; 0 when there is none.
std::size_t PaintedCanvas::highestMissingCopy(std::size_t end) const
{
    std::size_t highest = 0;
    for (std::size_t step = copySpacing; step <= end; step *= 2) {
        std::size_t last = end / step * step;
        for (std::size_t count : {last, last - step})
            if (count > highest && !copies.count(count))
                highest = count;
    }
    return highest;
}

// Drops the copies the drawing ending at `end` no longer needs.
void PaintedCanvas::keepOnly(std::size_t end)
{
    for (auto copy = copies.begin(); copy != copies.end();) {
        if (copy->first > end || !worthACopy(copy->first, end))
            copy = copies.erase(copy);
        else
            ++copy;
    }
}

void PaintedCanvas::changedRows(int top, int bottom)
{
    if (dirtyTop >= dirtyBottom) {
        dirtyTop = top;
        dirtyBottom = bottom;
    } else {
        dirtyTop = std::min(dirtyTop, top);
        dirtyBottom = std::max(dirtyBottom, bottom);
    }
}

// The texture, texel for pixel, over the whole viewport.
void PaintedCanvas::copyToScreen() const
{
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, w, 0, h, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS); // the texture's first row is the canvas's top row
    glTexCoord2f(0, 1);
    glVertex2i(0, 0);
    glTexCoord2f(1, 1);
    glVertex2i(w, 0);
    glTexCoord2f(1, 0);
    glVertex2i(w, h);
    glTexCoord2f(0, 0);
    glVertex2i(0, h);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void PaintedCanvas::resize(int width, int height)
{
    if (width == w && height == h)
        return;
    abandonPaint();
    if (texture) {
        glDeleteTextures(1, &texture);
        texture = 0;
    }
    w = width;
    h = height;
    valid = false;
}
