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

void SquareList::takeBlockFor(std::size_t slot)
{
    if (slot == 0) {
        blocks.emplace_back(new Block);
    } else {
        // Shared with a copy: it keeps the old block, this list takes a new one.
        BlockRef own(new Block);
        std::copy(blocks.back().squares(), blocks.back().squares() + slot, own.squares());
        blocks.back() = std::move(own);
    }
}

void SquareList::push_back(const ColoredSquare& square)
{
    const Square& s = square.square;
    push_back(s.topLeft[0], s.topLeft[1], s.bottomRight[0], s.bottomRight[1], square.color);
}

void SquareList::append(SquareList&& other)
{
    if (&other == this || other.count == 0)
        return;
    std::size_t k = count % blockSize; // squares in this list's last block
    bool othersOwn = true;
    for (const BlockRef& block : other.blocks)
        othersOwn = othersOwn && block.alone();
    std::size_t n = other.count;
    if (k == 0) { // whole blocks: they are taken as they are
        blocks.reserve(blocks.size() + other.blocks.size());
        for (BlockRef& block : other.blocks)
            blocks.push_back(std::move(block));
        count += n;
    } else if (othersOwn) {
        // The last block is filled from the other's first squares, and each
        // of the other's blocks then shifts its squares down by as many,
        // topped up from the next: no square is held twice.
        if (!blocks.back().alone())
            takeBlockFor(k);
        std::size_t m = blockSize - k;
        std::size_t first = std::min(m, n);
        std::copy(other.blocks[0].squares(), other.blocks[0].squares() + first, blocks.back().squares() + k);
        count += first;
        blocks.reserve(blocks.size() + other.blocks.size());
        for (std::size_t j = 0, start = 0; start + m < n; j++, start += blockSize) {
            Stored* b = other.blocks[j].squares();
            std::size_t kept = std::min(blockSize, n - start) - m;
            std::copy(b + m, b + m + kept, b);
            std::size_t topUp = 0;
            if (start + blockSize < n) {
                topUp = std::min(m, n - start - blockSize);
                const Stored* next = other.blocks[j + 1].squares();
                std::copy(next, next + topUp, b + kept);
            }
            blocks.push_back(std::move(other.blocks[j]));
            count += kept + topUp;
        }
    } else { // shared with a copy: copied a block at a time
        std::size_t left = n;
        for (BlockRef& block : other.blocks) {
            std::size_t taken = std::min(left, blockSize);
            const Stored* from = block.squares();
            for (std::size_t done = 0; done < taken;) {
                std::size_t slot = count % blockSize;
                if (slot == 0 || !blocks.back().alone())
                    takeBlockFor(slot);
                std::size_t run = std::min(taken - done, blockSize - slot);
                std::copy(from + done, from + done + run, blocks.back().squares() + slot);
                count += run;
                done += run;
            }
            left -= taken;
            block = BlockRef(nullptr); // let go of it now
        }
    }
    other.blocks.clear();
    other.count = 0;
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
