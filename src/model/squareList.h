#pragma once

// Squares in drawing order, stored as tightly as their data allows, in
// blocks of 4,096. A block holds two corners of x and y and a palette index,
// either as 16-bit numbers of half units, 10 bytes a square, while every
// square in it is a whole or half unit within +-16,383.5 with a palette
// index that fits (as drawn on the canvas, whatever its scale), or else as
// floats and a 32-bit index, 20 bytes a square. The first square that does
// not fit widens its block; every other block keeps its form. Either way a
// square comes out exactly as it went in, the sign of a zero included.
// A copy shares its blocks with the original until one of the two
// changes a block, which it then copies first: taking a copy of a drawing
// of millions of squares costs next to nothing. Copies may live on other
// threads (the recovery journal writes one out): a block is written only by
// its one owner, once every other owner has let go of it and finished
// reading it. Squares come out as
// ColoredSquare values; z and w of their corners are 0, as a file leaves them.

#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <utility>
#include <vector>

#include "model/coloredSquare.h"

class SquareList {
public:
    class const_iterator;

    SquareList() = default;
    SquareList(std::initializer_list<ColoredSquare> squares);
    SquareList(std::size_t count, const ColoredSquare& square);
    template <typename Iterator>
    SquareList(Iterator first, Iterator last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }

    std::size_t size() const { return count; }
    bool empty() const { return count == 0; }
    ColoredSquare operator[](std::size_t i) const;
    ColoredSquare front() const { return (*this)[0]; }
    ColoredSquare back() const { return (*this)[count - 1]; }

    void push_back(const ColoredSquare& square);
    // The same from a square's numbers: its corners' x and y, its palette index.
    void push_back(float x1, float y1, float x2, float y2, std::int32_t color)
    {
        std::size_t slot = count % blockSize;
        if (slot == 0 || !blocks.back().alone())
            takeBlockFor(slot, true);
        Block* block = blocks.back().get();
        if (block->narrow) {
            Narrow n;
            if (narrowed(x1, y1, x2, y2, color, n)) {
                block->narrowSquares()[slot] = n;
                count++;
                return;
            }
            block = widenLastBlock();
        }
        block->wideSquares()[slot] = {x1, y1, x2, y2, color};
        count++;
    }
    // Moves every square of `other` to the end of this list, in order,
    // letting go of each of its blocks once it is copied: the two lists
    // together never take more than a block beyond their squares. `other`
    // is left empty.
    void append(SquareList&& other);
    void pop_back();
    void clear();
    // The bytes its blocks take, with theirs shared with copies.
    std::size_t storedBytes() const;

    const_iterator begin() const;
    const_iterator end() const;

private:
    struct Wide {
        float x1, y1, x2, y2;
        std::int32_t color;
    };
    struct Narrow {
        std::int16_t x1, y1, x2, y2; // in half units
        std::int16_t color;
    };
    static constexpr std::size_t blockSize = 4096;
    // A block's squares follow its header, in the block's one form.
    struct Block {
        std::atomic<long> owners{1};
        const bool narrow;

        explicit Block(bool narrow) : narrow(narrow) {}
        static Block* make(bool narrow);
        static void destroy(Block* block);
        static std::size_t bytes(bool narrow) { return sizeof(Block) + blockSize * (narrow ? sizeof(Narrow) : sizeof(Wide)); }
        Narrow* narrowSquares() { return reinterpret_cast<Narrow*>(this + 1); }
        const Narrow* narrowSquares() const { return reinterpret_cast<const Narrow*>(this + 1); }
        Wide* wideSquares() { return reinterpret_cast<Wide*>(this + 1); }
        const Wide* wideSquares() const { return reinterpret_cast<const Wide*>(this + 1); }
    };
    static_assert(sizeof(Block) % alignof(Wide) == 0 && sizeof(Block) % alignof(Narrow) == 0,
                  "squares follow the header aligned");
    // One owner's hold on a block.
    class BlockRef {
    public:
        explicit BlockRef(Block* block) : block(block) {}
        BlockRef(const BlockRef& other) : block(other.block) { block->owners.fetch_add(1, std::memory_order_relaxed); }
        BlockRef(BlockRef&& other) noexcept : block(other.block) { other.block = nullptr; }
        BlockRef& operator=(BlockRef other) noexcept
        {
            std::swap(block, other.block);
            return *this;
        }
        ~BlockRef()
        {
            // The last owner to let go sees every other's reads done.
            if (block && block->owners.fetch_sub(1, std::memory_order_acq_rel) == 1)
                Block::destroy(block);
        }
        // No other owner holds it, nor reads it any more.
        bool alone() const { return block->owners.load(std::memory_order_acquire) == 1; }
        Block* get() const { return block; }

    private:
        Block* block;
    };

    // A number as a count of half units, when it is one that fits.
    static bool halves(float value, std::int16_t& n)
    {
        float twice = value * 2;
        if (!(twice >= -32768.0f && twice <= 32767.0f))
            return false; // also NaN
        n = static_cast<std::int16_t>(twice);
        return static_cast<float>(n) == twice && !(n == 0 && std::signbit(value));
    }
    static bool narrowed(float x1, float y1, float x2, float y2, std::int32_t color, Narrow& n)
    {
        if (color < INT16_MIN || color > INT16_MAX)
            return false;
        n.color = static_cast<std::int16_t>(color);
        return halves(x1, n.x1) && halves(y1, n.y1) && halves(x2, n.x2) && halves(y2, n.y2);
    }

    // A block of its own to write square `slot` of the last block in: a new
    // one in the narrow form if so asked, or a copy of the shared one.
    void takeBlockFor(std::size_t slot, bool narrow);
    // The last block, which is this list's alone, in the wide form.
    Block* widenLastBlock();
    // A new wide block with the first `n` squares of `narrow`.
    static Block* widened(const Block& narrow, std::size_t n);
    static Wide wideAt(const Block& block, std::size_t slot);
    // The `n` squares of `from` from `first` on, to the end.
    void copySquares(const Block& from, std::size_t first, std::size_t n);

    std::vector<BlockRef> blocks;
    std::size_t count = 0;
};

// Walks the squares by position; each step gives a ColoredSquare by value.
class SquareList::const_iterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using value_type = ColoredSquare;
    using difference_type = std::ptrdiff_t;
    using reference = ColoredSquare;
    struct pointer {
        ColoredSquare value;
        const ColoredSquare* operator->() const { return &value; }
    };

    const_iterator() = default;
    const_iterator(const SquareList* list, std::size_t at) : list(list), at(at) {}

    ColoredSquare operator*() const { return (*list)[at]; }
    pointer operator->() const { return {(*list)[at]}; }
    ColoredSquare operator[](difference_type n) const { return (*list)[at + static_cast<std::size_t>(n)]; }

    const_iterator& operator++() { ++at; return *this; }
    const_iterator operator++(int) { const_iterator was = *this; ++at; return was; }
    const_iterator& operator--() { --at; return *this; }
    const_iterator operator--(int) { const_iterator was = *this; --at; return was; }
    const_iterator& operator+=(difference_type n) { at += static_cast<std::size_t>(n); return *this; }
    const_iterator& operator-=(difference_type n) { at -= static_cast<std::size_t>(n); return *this; }
    const_iterator operator+(difference_type n) const { return {list, at + static_cast<std::size_t>(n)}; }
    const_iterator operator-(difference_type n) const { return {list, at - static_cast<std::size_t>(n)}; }
    difference_type operator-(const const_iterator& other) const
    {
        return static_cast<difference_type>(at) - static_cast<difference_type>(other.at);
    }

    bool operator==(const const_iterator& other) const { return at == other.at; }
    bool operator!=(const const_iterator& other) const { return at != other.at; }
    bool operator<(const const_iterator& other) const { return at < other.at; }
    bool operator>(const const_iterator& other) const { return at > other.at; }
    bool operator<=(const const_iterator& other) const { return at <= other.at; }
    bool operator>=(const const_iterator& other) const { return at >= other.at; }

    std::size_t position() const { return at; }

private:
    const SquareList* list = nullptr;
    std::size_t at = 0;
};

inline SquareList::const_iterator SquareList::begin() const { return {this, 0}; }
inline SquareList::const_iterator SquareList::end() const { return {this, count}; }
