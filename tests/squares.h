#pragma once

// Squares for tests: one from its corners and palette index, or many at random.

#include <cmath>
#include <list>
#include <random>

#include "model/coloredSquare.h"
#include "model/squareList.h"

inline ColoredSquare square(float x1, float y1, float x2, float y2, int color)
{
    ColoredSquare s;
    s.square.topLeft = VertexVector(x1, y1);
    s.square.bottomRight = VertexVector(x2, y2);
    s.color = color;
    return s;
}

// `count` squares around the canvas and past its edges, of every size up to
// a quarter of it, corners in any order, indexes in and beyond a palette of
// eight; `fractions`: corners anywhere, not only on whole units.
inline SquareList randomSquares(int count, unsigned seed, bool fractions)
{
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> place(-300, 300);
    std::uniform_int_distribution<int> color(-2, 10);
    SquareList squares;
    for (int i = 0; i < count; i++) {
        float x = place(random), y = place(random), w = place(random) / 4, h = place(random) / 4;
        if (!fractions) {
            // Whole units as drawn: + 0 turns a rounded -0.3's -0 into 0.
            x = std::round(x) + 0.0f, y = std::round(y) + 0.0f, w = std::round(w) + 0.0f, h = std::round(h) + 0.0f;
        }
        squares.push_back(square(x, y, x + w, y + h, color(random)));
    }
    return squares;
}

// `count` squares as a person draws them: corners on whole or half units
// within the canvas, palette indexes of the usual eight.
inline SquareList drawnSquares(int count, unsigned seed)
{
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> place(-512, 511), color(0, 7);
    SquareList squares;
    for (int i = 0; i < count; i++)
        squares.push_back(square(place(random) * 0.5f, place(random) * 0.5f, place(random) * 0.5f,
                                 place(random) * 0.5f, color(random)));
    return squares;
}
