/*
 * Changes the squares first, then calls each client's matching callback where one is set.
 */
#include "model/drawing.h"

void Drawing::add(const ColoredSquare& square)
{
    squares.push_back(square);
    for (const Client& c : clients) {
        if (c.added)
            c.added(square);
    }
}

void Drawing::removeLast()
{
    if (squares.empty())
        return;
    squares.pop_back();
    for (const Client& c : clients) {
        if (c.removedLast)
            c.removedLast();
    }
}

void Drawing::replace(SquareList&& replacement)
{
    squares = std::move(replacement);
    // Moving a SquareList leaves its old count behind; clear() makes it properly empty.
    replacement.clear();
    for (const Client& c : clients) {
        if (c.replaced)
            c.replaced(squares);
    }
}
