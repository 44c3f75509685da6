#pragma once

#include "model/square.h"

// A square with the palette index it is drawn in. The index is kept as it
// came (from the active color or from a file), even when the palette is shorter.
class ColoredSquare {
public:
    Square square;
    int color = 0;
};
