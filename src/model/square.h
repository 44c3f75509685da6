#pragma once

#include "model/vertexVector.h"

// A rectangle given by two opposite corners, in no particular order: topLeft
// is where the user started it, bottomRight the other corner.
class Square {
public:
    VertexVector topLeft;
    VertexVector bottomRight;

    float top() const { return topLeft[1]; }
    float left() const { return topLeft[0]; }
    float bottom() const { return bottomRight[1]; }
    float right() const { return bottomRight[0]; }

    // One filled quad in the current GL color, whichever corner is which.
    void render() const;
};
