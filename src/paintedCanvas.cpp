#include "paintedCanvas.h"

#include <GL/gl.h>

#include <iterator>
#include <utility>
#include <vector>

#include "canvasRaster.h"

namespace {

// Squares handed to GL in one call at most. Each call is drawn before the
// next (glFlush), so this bounds what the renderer holds: with llvmpipe,
// 16,384 took 280 MB more for a million squares than 1,024, for no speed.
const std::size_t batch = 1024;

} // namespace

void paintSquares(std::list<ColoredSquare>::const_iterator first,
                  std::list<ColoredSquare>::const_iterator last, const ColorBank& colors)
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
            const Square& s = first->square;
            float left = withinReach(s.left()), top = withinReach(s.top());
            float right = withinReach(s.right()), bottom = withinReach(s.bottom());
            corners.insert(corners.end(), {left, top, left, bottom, right, bottom, right, top});
            const float* c = colors.colorFor(first->color).getfv();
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

void PaintedCanvas::draw(const std::list<ColoredSquare>& squares, const ColorBank& colors)
{
    if (!current) {
        current = newTexture(w, h);
        previous = newTexture(w, h);
    }
    if (!valid || painted > squares.size()) {
        glClear(GL_COLOR_BUFFER_BIT);
        paintOnto(squares.begin(), squares, colors);
        valid = true;
        return;
    }
    copyToScreen();
    if (painted < squares.size())
        paintOnto(std::prev(squares.end(), static_cast<long>(squares.size() - painted)), squares, colors);
}

void PaintedCanvas::removedLast()
{
    if (valid && previousValid && painted > 0) {
        std::swap(current, previous);
        previousValid = false;
        painted--;
    } else {
        valid = false;
    }
}

// Paints the squares from `first` to the end over the back buffer, keeping
// the canvas before the last of them in `previous` and after it in `current`.
void PaintedCanvas::paintOnto(std::list<ColoredSquare>::const_iterator first,
                              const std::list<ColoredSquare>& squares, const ColorBank& colors)
{
    painted = squares.size();
    if (first == squares.end()) {
        keepScreen(current);
        previousValid = false;
        return;
    }
    auto last = std::prev(squares.end());
    paintSquares(first, last, colors);
    keepScreen(previous);
    paintSquares(last, squares.end(), colors);
    keepScreen(current);
    previousValid = true;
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
    glBindTexture(GL_TEXTURE_2D, current);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2i(0, 0);
    glTexCoord2f(1, 0);
    glVertex2i(w, 0);
    glTexCoord2f(1, 1);
    glVertex2i(w, h);
    glTexCoord2f(0, 1);
    glVertex2i(0, h);
    glEnd();
    glDisable(GL_TEXTURE_2D);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
}

void PaintedCanvas::keepScreen(unsigned texture)
{
    glBindTexture(GL_TEXTURE_2D, texture);
    glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, w, h);
}

void PaintedCanvas::resize(int width, int height)
{
    if (width == w && height == h)
        return;
    if (current) {
        glDeleteTextures(1, &current);
        glDeleteTextures(1, &previous);
        current = previous = 0;
    }
    w = width;
    h = height;
    valid = false;
    previousValid = false;
}
