#pragma once

// Squares in drawing order, stored as tightly as their data allows: two
// corners of x and y and a palette index, 20 bytes a square, in blocks of
// 4,096. A copy shares its blocks with the original until one of the two
// changes a block, which it then copies first: taking a copy of a drawing
// of millions of squares costs next to nothing. Squares come out as
// ColoredSquare values; z and w of their corners are 0, as a file leaves them.

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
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
    using Block = std::array<Stored, blockSize>;

    std::vector<std::shared_ptr<Block>> blocks;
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
