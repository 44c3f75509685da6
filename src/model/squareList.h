#pragma once

// Squares in drawing order, stored as tightly as their data allows: two
// corners of x and y and a palette index, 20 bytes a square, in blocks of
// 4,096. A copy shares its blocks with the original until one of the two
// changes a block, which it then copies first: taking a copy of a drawing
// of millions of squares costs next to nothing. Copies may live on other
// threads (the recovery journal writes one out): a block is written only by
// its one owner, once every other owner has let go of it and finished
// reading it. Squares come out as
// ColoredSquare values; z and w of their corners are 0, as a file leaves them.

#include <array>
#include <atomic>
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
            takeBlockFor(slot);
        blocks.back().squares()[slot] = {x1, y1, x2, y2, color};
        count++;
    }
    // Moves every square of `other` to the end of this list, in order,
    // letting go of each of its blocks once it is copied: the two lists
    // together never take more than a block beyond their squares. `other`
    // is left empty.
    void append(SquareList&& other);
    void pop_back();
    void clear();

    const_iterator begin() const;
    const_iterator end() const;

private:
    struct Stored {
        float x1, y1, x2, y2;
        std::int32_t color;
    };
    static constexpr std::size_t blockSize = 4096;
    struct Block {
        std::atomic<long> owners{1};
        std::array<Stored, blockSize> squares;
    };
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
                delete block;
        }
        // No other owner holds it, nor reads it any more.
        bool alone() const { return block->owners.load(std::memory_order_acquire) == 1; }
        Stored* squares() const { return block->squares.data(); }

    private:
        Block* block;
    };

    // A block of its own to write square `slot` of the last block in.
    void takeBlockFor(std::size_t slot);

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
