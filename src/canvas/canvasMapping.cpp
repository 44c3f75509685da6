/*
 * Replaces GL's projection with one whose y runs down, leaving the modelview matrix selected.
 */
#include "canvas/canvasMapping.h"

#include <GL/gl.h>
#include <GL/glu.h>

void CanvasMapping::project() const
{
    glViewport(0, 0, width, height);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(left, right, bottom, top);
    glMatrixMode(GL_MODELVIEW);
}
