#include "model/squareList.h"

#include <algorithm>

SquareList::SquareList(std::initializer_list<ColoredSquare> squares)
{
    for (const ColoredSquare& s : squares)
        push_back(s);
}

SquareList::SquareList(std::size_t n, const ColoredSquare& square)
{
    for (std::size_t i = 0; i < n; i++)
        push_back(square);
}

ColoredSquare SquareList::operator[](std::size_t i) const
{
    const Stored& s = blocks[i / blockSize].squares()[i % blockSize];
    ColoredSquare square;
    square.square.topLeft = VertexVector(s.x1, s.y1);
    square.square.bottomRight = VertexVector(s.x2, s.y2);
    square.color = s.color;
    return square;
}

void SquareList::push_back(const ColoredSquare& square)
{
    std::size_t slot = count % blockSize;
    if (slot == 0) {
        blocks.emplace_back(new Block);
    } else if (!blocks.back().alone()) {
        // Shared with a copy: it keeps the old block, this list takes a new one.
        BlockRef own(new Block);
        std::copy(blocks.back().squares(), blocks.back().squares() + slot, own.squares());
        blocks.back() = std::move(own);
    }
    const Square& s = square.square;
    blocks.back().squares()[slot] = {s.topLeft[0], s.topLeft[1], s.bottomRight[0], s.bottomRight[1], square.color};
    count++;
}

void SquareList::pop_back()
{
    if (count == 0)
        return;
    count--;
    if (count % blockSize == 0)
        blocks.pop_back();
}

void SquareList::clear()
{
    blocks.clear();
    count = 0;
}
