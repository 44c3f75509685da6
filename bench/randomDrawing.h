#pragma once

// Drawings for the benchmarks: `count` squares of 4 x 4 units at random
// places below the menu strip, in palette colors 1 to 3, written to `path`
// as the program saves them. Ends the benchmark when it cannot be written.

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include "files/drawingFile.h"

inline void writeRandomDrawing(const std::string& path, long count)
{
    std::mt19937 random(static_cast<unsigned>(count));
    std::uniform_int_distribution<int> x(0, 507), y(20, 507), color(1, 3);
    SquareList squares;
    for (long i = 0; i < count; i++) {
        ColoredSquare s;
        float wx = static_cast<float>(x(random) - 256), wy = static_cast<float>(y(random) - 256);
        s.square.topLeft = VertexVector(wx, wy);
        s.square.bottomRight = VertexVector(wx + 4, wy + 4);
        s.color = color(random);
        squares.push_back(s);
    }
    if (!writeDrawing(path, squares, "").ok) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}
