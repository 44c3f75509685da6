/*
 * Starts a frame from black and, once the canvas is painted, marks the pointer.
 */
#include "canvas/frame.h"

#include <GL/gl.h>

#include <algorithm>
#include <cmath>

void clearFrame()
{
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glLoadIdentity();
}

void drawPointerPoint(const CanvasMapping& canvas, const VertexVector& at, const VertexVector& color)
{
    glColor3fv(color.getfv());
    // The smaller scale decides: 1024 x 768 gives 5 * 1.5 = 7.5, rounded to 8.
    glPointSize(std::max(1.0f, std::round(5.0f * std::min(canvas.scaleX(), canvas.scaleY()))));
    glBegin(GL_POINTS);
    glVertex2f(at[0], at[1]);
    glEnd();
}
