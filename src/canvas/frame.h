#pragma once

// A frame's own GL calls around the painted canvas: the back buffer cleared
// before the canvas goes on, and the pointer's point drawn over it. Both
// need the GL context.

#include "canvas/canvasMapping.h"
#include "model/vertexVector.h"

// Clears the back buffer, colour and depth, and leaves the model-view
// matrix as the squares' projection expects it.
void clearFrame();
// The point the pointer stands on, at world `at` in `color`: 5 device
// pixels across at 512 pixels, growing with the window's scale, never
// less than one pixel.
void drawPointerPoint(const CanvasMapping& canvas, const VertexVector& at, const VertexVector& color);
