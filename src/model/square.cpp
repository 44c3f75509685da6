/*
 * Sends the corners in order round the edge, so no sides cross.
 */
#include "model/square.h"

#include <GL/gl.h>

void Square::render() const
{
    glBegin(GL_QUADS);
    glVertex2f(left(), top());
    glVertex2f(left(), bottom());
    glVertex2f(right(), bottom());
    glVertex2f(right(), top());
    glEnd();
}
