/*
 * Appends, reads and joins squares held in reference-counted blocks. Every block but the last is
 * full, so `count` alone tells where a square lies and where the next one goes. Before a write,
 * the last block is made this list's own; a square that does not fit its form then has the block
 * rebuilt in a wider one. append() moves whole blocks where it can and otherwise shifts or copies
 * squares to keep the blocks full.
 */
#include "model/squareList.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "model/blockPool.h"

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

SquareList::Block* SquareList::Block::make(Form form)
{
    return new (blockPool::take(bytes(form))) Block(form);
}

void SquareList::Block::destroy(Block* block)
{
    // Read before the destructor runs; give() needs the same size that make() passed to take().
    const std::size_t size = bytes(block->form);
    block->~Block();
    blockPool::give(block, size);
}

// `i` must be below size(): square 5000 is slot 904 of block 1.
ColoredSquare SquareList::operator[](std::size_t i) const
{
    Wide s = wideAt(*blocks[i / blockSize].get(), i % blockSize);
    ColoredSquare square;
    square.square.topLeft = VertexVector(s.x1, s.y1);
    square.square.bottomRight = VertexVector(s.x2, s.y2);
    square.color = s.color;
    return square;
}

SquareList::Wide SquareList::wideAt(const Block& block, std::size_t slot)
{
    switch (block.form) {
    case Form::packed:
        return unpacked(block.data() + slot * sizeof(Packed));
    case Form::narrow: {
        const Narrow& s = block.narrowSquares()[slot];
        return {s.x1 * 0.5f, s.y1 * 0.5f, s.x2 * 0.5f, s.y2 * 0.5f, s.color};
    }
    case Form::wide:
        break;
    }
    return block.wideSquares()[slot];
}

bool SquareList::store(Block& block, std::size_t slot, const Wide& s)
{
    switch (block.form) {
    case Form::packed: {
        std::uint64_t bits;
        if (!packed(s.x1, s.y1, s.x2, s.y2, s.color, bits))
            return false;
        storePacked(block.data() + slot * sizeof(Packed), bits);
        return true;
    }
    case Form::narrow:
        // A failed try may leave some of the slot's fields written. That does no harm, as the slot
        // is not counted yet and the caller then stores into a widened block.
        return narrowed(s, block.narrowSquares()[slot]);
    case Form::wide:
        break;
    }
    block.wideSquares()[slot] = s;
    return true;
}

SquareList::Form SquareList::formOf(const Wide& s)
{
    std::uint64_t bits;
    Narrow n;
    // Narrowest first: a corner at 600.5 is 1201 half units, too many for packed, so narrow; 0.25
    // is no whole count of them, so wide.
    return packed(s.x1, s.y1, s.x2, s.y2, s.color, bits) ? Form::packed
           : narrowed(s, n)                               ? Form::narrow
                                                          : Form::wide;
}

void SquareList::takeBlockFor(std::size_t slot, Form form)
{
    if (slot == 0) {
        blocks.emplace_back(Block::make(form));
        return;
    }
    // Shared with a copy: it keeps the old block, this list takes a new one.
    const Block& shared = *blocks.back().get();
    // Made before the old block is let go of: if memory runs out here, the list is unchanged.
    BlockRef own(Block::make(shared.form));
    std::memcpy(own.get()->data(), shared.data(), slot * Block::squareBytes(shared.form));
    blocks.back() = std::move(own);
}

SquareList::Block* SquareList::widened(const Block& from, std::size_t n, Form to)
{
    Block* wider = Block::make(to);
    // The result of store() can be ignored, since `to` is never narrower than the form of `from`.
    for (std::size_t i = 0; i < n; i++)
        store(*wider, i, wideAt(from, i));
    return wider;
}

void SquareList::storeWidening(std::size_t slot, const Wide& s)
{
    Block* block = blocks.back().get();
    if (store(*block, slot, s))
        return;
    // The form is chosen from the square itself, so a packed block that meets 0.25 goes straight
    // to wide. Only the squares before `slot` are carried over; counting the new one is left to
    // the caller.
    blocks.back() = BlockRef(widened(*block, slot, std::max(block->form, formOf(s))));
    store(*blocks.back().get(), slot, s);
}

void SquareList::push_back(const ColoredSquare& square)
{
    const Square& s = square.square;
    push_back(s.topLeft[0], s.topLeft[1], s.bottomRight[0], s.bottomRight[1], square.color);
}

void SquareList::copySquares(const Block& from, std::size_t first, std::size_t n)
{
    std::size_t size = Block::squareBytes(from.form);
    for (std::size_t done = 0; done < n;) {
        std::size_t slot = count % blockSize;
        if (slot == 0 || !blocks.back().alone())
            takeBlockFor(slot, from.form);
        Block& to = *blocks.back().get();
        // As many as the last block still has room for: with 4,000 squares here and 200 to copy,
        // the runs are 96 and 104.
        std::size_t run = std::min(n - done, blockSize - slot);
        std::size_t at = first + done;
        if (to.form == from.form) {
            std::memcpy(to.data() + slot * size, from.data() + at * size, run * size);
            count += run;
        } else {
            // Forms differ: square by square, the block widened if need be.
            for (std::size_t i = 0; i < run; i++) {
                Wide q = wideAt(from, at + i);
                // This counts the square itself, unlike the memcpy above, and may replace the
                // block that `to` refers to.
                push_back(q.x1, q.y1, q.x2, q.y2, q.color);
            }
        }
        done += run;
    }
}

void SquareList::append(SquareList&& other)
{
    if (&other == this || other.count == 0)
        return;
    std::size_t k = count % blockSize; // squares in this list's last block
    bool othersOwn = true;
    // The shifting below writes into the other list's blocks, which a copy sharing them would see.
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
        // topped up from the next: nothing is allocated (but for a block
        // that must widen), so no square is held twice, whichever thread
        // allocated the blocks.
        std::size_t m = blockSize - k;
        copySquares(*other.blocks[0].get(), 0, std::min(m, n));
        blocks.reserve(blocks.size() + other.blocks.size());
        // Each block's first m squares have already moved on, so the loop ends when a block has no
        // more than those. With k = 1000 and n = 5000, m is 3096: block 0 keeps 1000, takes 904
        // from block 1 and is moved over with 1904, and block 1 has nothing left.
        for (std::size_t j = 0, start = 0; start + m < n; j++, start += blockSize) {
            Block* b = other.blocks[j].get();
            std::size_t kept = std::min(blockSize, n - start) - m;
            std::size_t size = Block::squareBytes(b->form);
            std::memmove(b->data(), b->data() + m * size, kept * size);
            std::size_t topUp = 0;
            if (start + blockSize < n) {
                topUp = std::min(m, n - start - blockSize);
                const Block& next = *other.blocks[j + 1].get();
                if (next.form == b->form) {
                    std::memcpy(b->data() + kept * size, next.data(), topUp * size);
                } else {
                    for (std::size_t i = 0; i < topUp; i++) {
                        Wide s = wideAt(next, i);
                        if (!store(*b, kept + i, s)) {
                            // The assignment frees the old block, so `b` has to be fetched again.
                            other.blocks[j] = BlockRef(widened(*b, kept + i, std::max(b->form, formOf(s))));
                            b = other.blocks[j].get();
                            store(*b, kept + i, s);
                        }
                    }
                }
            }
            blocks.push_back(std::move(other.blocks[j]));
            count += kept + topUp;
        }
    } else {
        // Shared with a copy: copied a block at a time, each let go of once
        // copied.
        std::size_t left = n;
        for (BlockRef& block : other.blocks) {
            std::size_t taken = std::min(left, blockSize);
            copySquares(*block.get(), 0, taken);
            left -= taken;
            block = BlockRef(nullptr);
        }
    }
    other.blocks.clear();
    other.count = 0;
}

// Nothing is written, so a shared block needs no copy. Going from 4,097 squares to 4,096 drops the
// second block, which is then empty.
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

// A block counts in full however few squares it holds: one packed square already takes 24,576
// bytes and the header.
std::size_t SquareList::storedBytes() const
{
    std::size_t bytes = 0;
    for (const BlockRef& block : blocks)
        bytes += Block::bytes(block.get()->form);
    return bytes;
}
