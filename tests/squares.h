#pragma once

// A square for a test, from its corners and palette index.

#include "coloredSquare.h"

inline ColoredSquare square(float x1, float y1, float x2, float y2, int color)
{
    ColoredSquare s;
    s.square.topLeft = VertexVector(x1, y1);
    s.square.bottomRight = VertexVector(x2, y2);
    s.color = color;
    return s;
}
