#pragma once

// The drawing: its squares in drawing order, which is also the order they
// are painted and written in. Every change goes through here, and each
// client (the recovery journal, the painted canvas) is told of it, so no
// command can change the squares and leave one of their copies behind.

#include <functional>
#include <list>
#include <vector>

#include "model/coloredSquare.h"
#include "model/squareList.h"

class Drawing {
public:
    // What a copy of the drawing is told; a client leaves out what it
    // does not need.
    struct Client {
        std::function<void(const ColoredSquare&)> added;
        std::function<void()> removedLast;
        std::function<void(const SquareList&)> replaced;
    };
    void addClient(Client client) { clients.push_back(std::move(client)); }

    void add(const ColoredSquare& square);
    void removeLast(); // nothing to do on an empty drawing
    // The drawing becomes `squares`, which are moved, never copied.
    void replace(SquareList&& squares);
    void clear() { replace({}); }

    const SquareList& list() const { return squares; }
    SquareList::const_iterator begin() const { return squares.begin(); }
    SquareList::const_iterator end() const { return squares.end(); }
    std::size_t size() const { return squares.size(); }
    bool empty() const { return squares.empty(); }
    ColoredSquare back() const { return squares.back(); }

private:
    SquareList squares;
    std::vector<Client> clients;
};
