#pragma once

// Squares in drawing order, stored as tightly as their data allows, in
// blocks of 4,096. A block holds two corners of x and y and a palette index
// in one of three forms, the narrowest that every square in it fits:
//  - packed, 6 bytes a square: the corners as 11-bit counts of half units
//    (-512 to 511.5: the canvas and a margin) and a palette index of 0 to
//    15: squares drawn on the canvas, whatever its scale, with a palette of
//    up to 16 colors;
//  - narrow, 10 bytes: 16-bit counts of half units (within +-16,383.5) and
//    a 16-bit index;
//  - wide, 20 bytes: floats and a 32-bit index.
// The first square that does not fit its block's form widens that block;
// every other block keeps its form. Whatever the form, a square comes out
// exactly as it went in, the sign of a zero included.
// A copy shares its blocks with the original until one of the two
// changes a block, which it then copies first: taking a copy of a drawing
// of millions of squares costs next to nothing. Copies may live on other
// threads (the recovery journal writes one out): a block is written only by
// its one owner, once every other owner has let go of it and finished
// reading it. Squares come out as
// ColoredSquare values; z and w of their corners are 0, as a file leaves them.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
            takeBlockFor(slot, Form::packed);
        Block* block = blocks.back().get();
        std::uint64_t bits;
        if (block->form == Form::packed && packed(x1, y1, x2, y2, color, bits))
            storePacked(block->data() + slot * sizeof(Packed), bits);
        else
            storeWidening(slot, {x1, y1, x2, y2, color});
        count++;
    }
    // The same from whole numbers, as a drawing's text mostly has them, when
    // the last block is packed and the square fits it (each corner within
    // -512 to 511, the index 0 to 15); false, nothing stored, otherwise.
    bool pushWhole(int x1, int y1, int x2, int y2, int color)
    {
        const auto in = [](int v) { return static_cast<unsigned>(v) + unsigned(packedHalves / 2) < unsigned(packedHalves); };
        if (!in(x1) || !in(y1) || !in(x2) || !in(y2) || static_cast<unsigned>(color) > 15)
            return false;
        std::size_t slot = count % blockSize;
        if (slot == 0 || !blocks.back().alone())
            takeBlockFor(slot, Form::packed);
        Block* block = blocks.back().get();
        if (block->form != Form::packed)
            return false;
        const auto field = [](int v, int i) { return static_cast<std::uint64_t>((2 * v) & 0x7ff) << (4 + 11 * i); };
        storePacked(block->data() + slot * sizeof(Packed),
                    static_cast<std::uint64_t>(color) | field(x1, 0) | field(y1, 1) | field(x2, 2) | field(y2, 3));
        count++;
        return true;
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

    // Packed corners are counts of half units from -packedHalves to
    // packedHalves - 1.
    static constexpr int packedHalves = 1024;
    // Walks squares [first, last) in order, a block at a time, which costs
    // less than a square at a time: those of the packed form are given to
    // `packedSquare(x1, y1, x2, y2, color)` as counts of half units, the
    // others to `square(x1, y1, x2, y2, color)` as floats.
    template <typename PackedSquare, typename OtherSquare>
    void visit(std::size_t first, std::size_t last, PackedSquare packedSquare, OtherSquare square) const
    {
        while (first < last) {
            const Block& block = *blocks[first / blockSize].get();
            const std::size_t slot = first % blockSize;
            const std::size_t end = slot + std::min(blockSize - slot, last - first);
            if (block.form == Form::packed) {
                const std::uint8_t* at = block.data() + slot * sizeof(Packed);
                for (std::size_t i = slot; i < end; i++, at += sizeof(Packed)) {
                    const std::uint64_t bits = loadPacked(at);
                    packedSquare(halvesAt(bits, 0), halvesAt(bits, 1), halvesAt(bits, 2), halvesAt(bits, 3),
                                 static_cast<int>(bits & 15));
                }
            } else {
                for (std::size_t i = slot; i < end; i++) {
                    const Wide s = wideAt(block, i);
                    square(s.x1, s.y1, s.x2, s.y2, s.color);
                }
            }
            first += end - slot;
        }
    }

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
    // Bits 0-3 the palette index, then x1, y1, x2 and y2 in 11 bits each
    // (two's complement, half units), least significant byte first.
    struct Packed {
        std::uint8_t bytes[6];
    };
    // Each form holds every square the one before it holds.
    enum class Form : std::uint8_t { packed, narrow, wide };
    static constexpr std::size_t blockSize = 4096;
    // A block's squares follow its header, in the block's one form.
    struct Block {
        std::atomic<long> owners{1};
        const Form form;

        explicit Block(Form form) : form(form) {}
        static Block* make(Form form);
        static void destroy(Block* block);
        static std::size_t squareBytes(Form form)
        {
            return form == Form::packed ? sizeof(Packed) : form == Form::narrow ? sizeof(Narrow) : sizeof(Wide);
        }
        static std::size_t bytes(Form form) { return sizeof(Block) + blockSize * squareBytes(form); }
        std::uint8_t* data() { return reinterpret_cast<std::uint8_t*>(this + 1); }
        const std::uint8_t* data() const { return reinterpret_cast<const std::uint8_t*>(this + 1); }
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
    static bool narrowed(const Wide& s, Narrow& n)
    {
        if (s.color < INT16_MIN || s.color > INT16_MAX)
            return false;
        n.color = static_cast<std::int16_t>(s.color);
        return halves(s.x1, n.x1) && halves(s.y1, n.y1) && halves(s.x2, n.x2) && halves(s.y2, n.y2);
    }
    static bool packed(float x1, float y1, float x2, float y2, std::int32_t color, std::uint64_t& bits)
    {
        std::int16_t h[4];
        if (color < 0 || color > 15 || !halves(x1, h[0]) || !halves(y1, h[1]) || !halves(x2, h[2]) ||
            !halves(y2, h[3]))
            return false;
        bits = static_cast<std::uint64_t>(color);
        for (int i = 0; i < 4; i++) {
            if (h[i] < -packedHalves || h[i] >= packedHalves)
                return false;
            bits |= static_cast<std::uint64_t>(h[i] & 0x7ff) << (4 + 11 * i);
        }
        return true;
    }
    static void storePacked(std::uint8_t* at, std::uint64_t bits)
    {
        if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            std::memcpy(at, &bits, 6);
            return;
        }
        for (int i = 0; i < 6; i++)
            at[i] = static_cast<std::uint8_t>(bits >> (8 * i));
    }
    // The bits storePacked() wrote at `at`.
    static std::uint64_t loadPacked(const std::uint8_t* at)
    {
        if (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
            // Four bytes and two, each read whole into a register.
            std::uint32_t low;
            std::uint16_t high;
            std::memcpy(&low, at, 4);
            std::memcpy(&high, at + 4, 2);
            return low | static_cast<std::uint64_t>(high) << 32;
        }
        std::uint64_t bits = 0;
        for (int i = 0; i < 6; i++)
            bits |= static_cast<std::uint64_t>(at[i]) << (8 * i);
        return bits;
    }
    // The `i`th corner number (x1, y1, x2, y2) of packed bits, in half units.
    static int halvesAt(std::uint64_t bits, int i)
    {
        int n = static_cast<int>((bits >> (4 + 11 * i)) & 0x7ff);
        return (n ^ 0x400) - 0x400;
    }
    static Wide unpacked(const std::uint8_t* at)
    {
        const std::uint64_t bits = loadPacked(at);
        auto corner = [bits](int i) { return static_cast<float>(halvesAt(bits, i)) * 0.5f; };
        return {corner(0), corner(1), corner(2), corner(3), static_cast<std::int32_t>(bits & 15)};
    }
    // Writes `s` in `block`'s form; false where it does not fit that form.
    static bool store(Block& block, std::size_t slot, const Wide& s);
    // The narrowest form that holds `s`.
    static Form formOf(const Wide& s);
    // Writes `s` in the last block, which is this list's alone, widening
    // the block first if it does not fit.
    void storeWidening(std::size_t slot, const Wide& s);
    // A block of its own to write square `slot` of the last block in: a new
    // one in `form`, or a copy of the shared one.
    void takeBlockFor(std::size_t slot, Form form);
    // A new block in form `to` with the first `n` squares of `from`.
    static Block* widened(const Block& from, std::size_t n, Form to);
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
    const_iterator(const SquareList* list, std::size_t at) : of(list), at(at) {}

    ColoredSquare operator*() const { return (*of)[at]; }
    pointer operator->() const { return {(*of)[at]}; }
    ColoredSquare operator[](difference_type n) const { return (*of)[at + static_cast<std::size_t>(n)]; }

    const_iterator& operator++() { ++at; return *this; }
    const_iterator operator++(int) { const_iterator was = *this; ++at; return was; }
    const_iterator& operator--() { --at; return *this; }
    const_iterator operator--(int) { const_iterator was = *this; --at; return was; }
    const_iterator& operator+=(difference_type n) { at += static_cast<std::size_t>(n); return *this; }
    const_iterator& operator-=(difference_type n) { at -= static_cast<std::size_t>(n); return *this; }
    const_iterator operator+(difference_type n) const { return {of, at + static_cast<std::size_t>(n)}; }
    const_iterator operator-(difference_type n) const { return {of, at - static_cast<std::size_t>(n)}; }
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
    const SquareList& list() const { return *of; }

private:
    const SquareList* of = nullptr;
    std::size_t at = 0;
};

inline SquareList::const_iterator SquareList::begin() const { return {this, 0}; }
inline SquareList::const_iterator SquareList::end() const { return {this, count}; }
