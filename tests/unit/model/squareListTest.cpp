// The squares' list, shared between copies: each copy keeps the squares it
// was taken with, whatever the other does, also from another thread (run
// under ThreadSanitizer by scripts/sanitize).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <random>
#include <thread>

#include "../../squares.h"
#include "files/drawingFile.h"
#include "model/blockPool.h"
#include "model/squareList.h"

namespace {

TEST(SquareList, ACopyKeepsItsSquaresWhileTheOriginalChanges)
{
    // Sizes around a block's edge: the last block shared, full, or new.
    for (int size : {0, 1, 4095, 4096, 4097, 10000}) {
        SCOPED_TRACE(size);
        SquareList original = randomSquares(size, 7, true);
        SquareList copy = original;
        std::string before = formatDrawing(copy);
        original.push_back(square(1, 2, 3, 4, 5));
        original.pop_back();
        original.pop_back();
        original.push_back(square(6, 7, 8, 9, 1));
        EXPECT_EQ(formatDrawing(copy), before);
        copy.push_back(square(-1, -2, -3, -4, 2));
        EXPECT_EQ(original.back().color, 1);
        EXPECT_EQ(original.size(), static_cast<size_t>(size == 0 ? 1 : size));
    }
}

TEST(SquareList, ACopyReadAndDroppedOnAnotherThreadLeavesTheOriginalItsOwn)
{
    for (int round = 0; round < 20; round++) {
        SquareList original = randomSquares(5000, static_cast<unsigned>(round), false);
        std::string expected = formatDrawing(original);
        std::string seen;
        // As the recovery journal does: the thread writes out a copy and
        // drops it. Every other round the original changes only once the
        // copy is gone (told without ordering anything, so that only the
        // list's own count of owners orders its reads before the writes).
        bool afterTheDrop = round % 2 == 1;
        std::atomic<bool> dropped{false};
        std::thread reader([copy = original, &seen, &dropped]() mutable {
            seen = formatDrawing(copy);
            copy = SquareList();
            dropped.store(true, std::memory_order_relaxed);
        });
        while (afterTheDrop && !dropped.load(std::memory_order_relaxed))
            std::this_thread::yield();
        // The last square again, written where the copy read it, then more.
        ColoredSquare last = original.back();
        original.pop_back();
        original.push_back(last);
        for (int i = 0; i < 3000; i++)
            original.push_back(square(static_cast<float>(i), 0, 1, 1, 0));
        reader.join();
        EXPECT_EQ(seen, expected);
        EXPECT_EQ(original.size(), 8000u);
        EXPECT_EQ(formatDrawing(original).substr(0, expected.size()), expected);
        EXPECT_EQ(original[7999].square.topLeft[0], 2999.0f);
    }
}

} // namespace

namespace {

// A whole list moved onto the end of another gives what pushing its squares
// one by one gives, wherever the first list's last block ends; the moved
// list is left empty, and a copy that shares the blocks of either keeps its
// squares.
TEST(SquareList, AppendingAListKeepsEverySquareInOrder)
{
    struct Case {
        int head, tail;
        bool tailShared, headShared;
    } cases[] = {
        {0, 0, false, false},     {0, 5000, false, false},    {4096, 5000, false, false},
        {1, 1, false, false},     {1, 4095, false, false},    {1, 4096, false, false},
        {4095, 1, false, false},  {4095, 2, false, false},    {100, 4000, false, false},
        {100, 12289, false, false}, {8191, 8193, false, false}, {3000, 20000, false, false},
        {3000, 20000, true, false}, {3000, 20000, false, true}, {5, 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.head) + " + " + std::to_string(c.tail) + (c.tailShared ? ", tail shared" : "") +
                     (c.headShared ? ", head shared" : ""));
        SquareList head = randomSquares(c.head, 3, false);
        SquareList tail = randomSquares(c.tail, 4, true);
        SquareList expected = head;
        for (const ColoredSquare& s : tail)
            expected.push_back(s);
        SquareList tailCopy, headCopy;
        if (c.tailShared)
            tailCopy = tail;
        if (c.headShared)
            headCopy = head;
        std::string tailBefore = formatDrawing(tail), headBefore = formatDrawing(head);
        head.append(std::move(tail));
        EXPECT_EQ(head.size(), expected.size());
        EXPECT_EQ(formatDrawing(head), formatDrawing(expected));
        EXPECT_TRUE(tail.empty());
        if (c.tailShared) {
            EXPECT_EQ(formatDrawing(tailCopy), tailBefore);
        }
        if (c.headShared) {
            EXPECT_EQ(formatDrawing(headCopy), headBefore);
        }
        // It goes on growing and shrinking as any list does.
        head.push_back(square(1, 2, 3, 4, 5));
        EXPECT_EQ(head.back().color, 5);
        head.pop_back();
        EXPECT_EQ(formatDrawing(head), formatDrawing(expected));
    }
}

} // namespace

namespace {

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The bytes a block of 4,096 squares takes in each form.
enum class Form { packed, narrow, wide };
std::size_t blockBytes(Form form)
{
    return 16 + 4096 * (form == Form::packed ? 6 : form == Form::narrow ? 10 : 20);
}

// A square that does not fit the packed form, in the middle of a block of
// drawn squares: it comes out exactly as it went in, and so do its
// neighbours, also when the block was shared with a copy or appended
// elsewhere, and the block takes the narrowest form that holds it.
TEST(SquareList, EveryNumberComesOutExactlyWhateverFormItsBlockTakes)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float x1, y1, x2, y2;
        std::int32_t color;
        Form form; // the narrowest form that holds it
    } cases[] = {
        {"whole units", -256, 255, 0, 1, 3, Form::packed},
        {"half units", -47.5f, 255.5f, 0.5f, -0.5f, 0, Form::packed},
        {"the widest packed half units", -512, 511.5f, -511.5f, 511, 15, Form::packed},
        {"just past packed, above", 512, 0, 1, 1, 1, Form::narrow},
        {"just past packed, below", 0, -512.5f, 1, 1, 1, Form::narrow},
        {"a palette index past 4 bits", 1, 2, 3, 4, 16, Form::narrow},
        {"a negative palette index", 1, 2, 3, 4, -1, Form::narrow},
        {"the widest half units", -16384, 16383.5f, -16383.5f, 16383, 1, Form::narrow},
        {"palette index limits", 1, 2, 3, 4, -32768, Form::narrow},
        {"palette index limits, high", 1, 2, 3, 4, 32767, Form::narrow},
        {"a quarter unit", 0.25f, 0, 1, 1, 1, Form::wide},
        {"an old mapping's fraction", 254.933f, 1, 2, 3, 1, Form::wide},
        {"negative zero", -0.0f, 0, 1, 1, 1, Form::wide},
        {"just past the half units", 16384, 0, 1, 1, 1, Form::wide},
        {"just past, below", -16384.5f, 0, 1, 1, 1, Form::wide},
        {"far away", 1e30f, -1e30f, 1, 1, 1, Form::wide},
        {"the least float", 1e-45f, 0, 1, 1, 1, Form::wide},
        {"not a number", nan, 0, 1, 1, 1, Form::wide},
        {"a palette index past 16 bits", 1, 2, 3, 4, 32768, Form::wide},
        {"a palette index below", 1, 2, 3, 4, -32769, Form::wide},
        {"the largest palette index", 1, 2, 3, 4, INT32_MAX, Form::wide},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (bool shared : {false, true}) {
            SquareList squares = drawnSquares(3000, 9);
            SquareList copy;
            if (shared)
                copy = squares;
            std::string copyBefore = formatDrawing(copy);
            squares.push_back(c.x1, c.y1, c.x2, c.y2, c.color);
            SquareList after = drawnSquares(2000, 10);
            for (const ColoredSquare& s : after)
                squares.push_back(s);
            ASSERT_EQ(squares.size(), 5001u);
            ColoredSquare odd = squares[3000];
            EXPECT_TRUE(sameBits(odd.square.topLeft[0], c.x1) && sameBits(odd.square.topLeft[1], c.y1) &&
                        sameBits(odd.square.bottomRight[0], c.x2) && sameBits(odd.square.bottomRight[1], c.y2))
                << odd.square.topLeft[0] << " " << odd.square.topLeft[1] << " " << odd.square.bottomRight[0] << " "
                << odd.square.bottomRight[1];
            EXPECT_EQ(odd.color, c.color);
            SquareList expectedHead = drawnSquares(3000, 9);
            for (std::size_t i : {0ul, 2999ul}) {
                EXPECT_EQ(squares[i].square.topLeft[0], expectedHead[i].square.topLeft[0]);
                EXPECT_EQ(squares[i].color, expectedHead[i].color);
            }
            EXPECT_EQ(squares[3001].square.bottomRight[1], after[0].square.bottomRight[1]);
            EXPECT_EQ(squares[5000].color, after[1999].color);
            EXPECT_EQ(formatDrawing(copy), copyBefore);
            // Two blocks: the first holds the odd square.
            EXPECT_EQ(squares.storedBytes(), blockBytes(c.form) + blockBytes(Form::packed));

            // Moved onto a list whose last block is part full, and off again.
            SquareList head = randomSquares(100, 11, true);
            head.append(std::move(squares));
            ColoredSquare moved = head[3100];
            EXPECT_TRUE(sameBits(moved.square.topLeft[0], c.x1) && sameBits(moved.square.bottomRight[1], c.y2));
            EXPECT_EQ(moved.color, c.color);
            EXPECT_EQ(head[5100].color, after[1999].color);
            for (int i = 0; i < 2000; i++)
                head.pop_back();
            EXPECT_TRUE(sameBits(head.back().square.topLeft[1], c.y1));
        }
    }
}

// Drawn squares take the packed form: ten million take 60 MB, not 200;
// squares from elsewhere of whole units the narrow one, others the wide one.
TEST(SquareList, EachSquareTakesTheNarrowestFormItsBlockAllows)
{
    SquareList drawn = drawnSquares(4096 * 5, 12);
    EXPECT_EQ(drawn.storedBytes(), 5 * blockBytes(Form::packed));
    SquareList squares = randomSquares(4096 * 5, 12, false);
    EXPECT_EQ(squares.storedBytes(), 5 * blockBytes(Form::narrow));
    SquareList fractions = randomSquares(4096 * 5, 12, true);
    EXPECT_EQ(fractions.storedBytes(), 5 * blockBytes(Form::wide));
}

} // namespace

namespace {

// Appending shifts the moved list's blocks down in place: a block topped up
// with a square that does not fit its form widens, to the narrowest form
// that holds it, wherever the square lands, and every square comes out as
// pushed one by one.
TEST(SquareList, AppendingWidensABlockToppedUpWithASquareThatDoesNotFit)
{
    struct Odd {
        const char* name;
        float x1, y1, x2, y2;
        std::int32_t color;
    } odds[] = {{"wide", 0.25f, -0.0f, 1e30f, 3, 70000}, {"narrow", 600, -0.5f, 2, 3, 20}};
    for (bool drawn : {true, false}) {
        for (const Odd& o : odds) {
            for (std::size_t head : {1ul, 100ul, 4095ul}) {
                for (std::size_t oddAt : {4096ul, 4096ul + 10, 4096ul + 4096 - head, 4096ul + 4096 - head - 1, 8191ul}) {
                    SCOPED_TRACE(std::string(drawn ? "drawn" : "narrow") + " squares, a " + o.name + " square: " +
                                 std::to_string(head) + " + odd square at " + std::to_string(oddAt));
                    SquareList first = drawn ? drawnSquares(static_cast<int>(head), 13)
                                             : randomSquares(static_cast<int>(head), 13, false);
                    SquareList whole = drawn ? drawnSquares(9000, 14) : randomSquares(9000, 14, false);
                    SquareList second;
                    for (std::size_t i = 0; i < whole.size(); i++) {
                        if (i == oddAt)
                            second.push_back(o.x1, o.y1, o.x2, o.y2, o.color);
                        else
                            second.push_back(whole[i]);
                    }
                    SquareList expected = first;
                    for (const ColoredSquare& s : second)
                        expected.push_back(s);
                    first.append(std::move(second));
                    ASSERT_EQ(first.size(), expected.size());
                    EXPECT_EQ(formatDrawing(first), formatDrawing(expected));
                    ColoredSquare odd = first[head + oddAt];
                    EXPECT_TRUE(sameBits(odd.square.topLeft[0], o.x1) && sameBits(odd.square.topLeft[1], o.y1) &&
                                sameBits(odd.square.bottomRight[0], o.x2));
                    EXPECT_EQ(odd.color, o.color);
                }
            }
        }
    }
}

} // namespace

namespace {

// Whole numbers stored directly give the square their floats give: where
// the packed form holds them, and refused (nothing stored) where it does not,
// or where the last block has widened; a copy keeps its squares.
TEST(SquareList, WholeNumbersGoWhereTheirFloatsWould)
{
    const int corners[] = {-513, -512, -511, -1, 0, 1, 255, 511, 512};
    const int colors[] = {-1, 0, 15, 16};
    auto fits = [](int v) { return v >= -512 && v <= 511; };
    for (bool widenedFirst : {false, true})
        for (bool shared : {false, true})
            for (int x : corners)
                for (int y : corners)
                    for (int color : colors) {
                        SCOPED_TRACE(std::string(widenedFirst ? "after a wide square" : "in a packed block") +
                                     (shared ? ", shared with a copy: " : ": ") + std::to_string(x) + " " +
                                     std::to_string(y) + " " + std::to_string(color));
                        SquareList direct = drawnSquares(10, 3), floats = drawnSquares(10, 3);
                        if (widenedFirst) {
                            direct.push_back(0.25f, 0, 1, 1, 1);
                            floats.push_back(0.25f, 0, 1, 1, 1);
                        }
                        SquareList copy;
                        if (shared)
                            copy = direct;
                        const std::string copyBefore = formatDrawing(copy);
                        const std::size_t before = direct.size();
                        const bool stored = direct.pushWhole(x, -y, y, x, color);
                        EXPECT_EQ(stored, fits(x) && fits(-y) && fits(y) && color >= 0 && color <= 15 && !widenedFirst);
                        EXPECT_EQ(direct.size(), before + (stored ? 1 : 0));
                        if (!stored)
                            direct.push_back(static_cast<float>(x), static_cast<float>(-y), static_cast<float>(y),
                                             static_cast<float>(x), color);
                        floats.push_back(static_cast<float>(x), static_cast<float>(-y), static_cast<float>(y),
                                         static_cast<float>(x), color);
                        ASSERT_EQ(direct.size(), floats.size());
                        for (std::size_t i = 0; i < direct.size(); i++) {
                            const ColoredSquare a = direct[i], b = floats[i];
                            ASSERT_TRUE(sameBits(a.square.topLeft[0], b.square.topLeft[0]) &&
                                        sameBits(a.square.topLeft[1], b.square.topLeft[1]) &&
                                        sameBits(a.square.bottomRight[0], b.square.bottomRight[0]) &&
                                        sameBits(a.square.bottomRight[1], b.square.bottomRight[1]) && a.color == b.color)
                                << "square " << i;
                        }
                        EXPECT_EQ(direct.storedBytes(), floats.storedBytes());
                        EXPECT_EQ(formatDrawing(copy), copyBefore);
                    }
}

// The blocks' memory: each block its own bytes, whatever else is taken, and
// every piece back to the system once its blocks are given back, in any
// order and from two threads at once.
TEST(BlockPool, EachBlockIsItsOwnAndEveryPieceGoesBack)
{
    const std::size_t held = blockPool::piecesHeld();
    const std::size_t sizes[] = {24592, 40976, 81936, 16, 1000, 1 << 20}; // the last from operator new
    auto fill = [](void* block, std::size_t bytes, unsigned mark) {
        std::memset(block, static_cast<int>(mark & 0xff), bytes);
    };
    auto intact = [](const void* block, std::size_t bytes, unsigned mark) {
        const auto* b = static_cast<const unsigned char*>(block);
        for (std::size_t i = 0; i < bytes; i++)
            if (b[i] != (mark & 0xff))
                return false;
        return true;
    };
    auto churn = [&](unsigned seed, int rounds, bool& ok) {
        std::mt19937 random(seed);
        struct Taken {
            void* block;
            std::size_t bytes;
            unsigned mark;
        };
        std::vector<Taken> taken;
        for (int round = 0; round < rounds; round++) {
            if (taken.empty() || random() % 3 != 0) {
                std::size_t bytes = sizes[random() % (sizeof sizes / sizeof *sizes)];
                unsigned mark = static_cast<unsigned>(random());
                void* block = blockPool::take(bytes);
                fill(block, bytes, mark);
                taken.push_back({block, bytes, mark});
            } else {
                std::size_t i = random() % taken.size();
                ok = ok && intact(taken[i].block, taken[i].bytes, taken[i].mark);
                blockPool::give(taken[i].block, taken[i].bytes);
                taken[i] = taken.back();
                taken.pop_back();
            }
        }
        std::shuffle(taken.begin(), taken.end(), random);
        for (const Taken& t : taken) {
            ok = ok && intact(t.block, t.bytes, t.mark);
            blockPool::give(t.block, t.bytes);
        }
    };
    bool firstOk = true, secondOk = true;
    std::thread other([&] { churn(2, 3000, secondOk); });
    churn(1, 3000, firstOk);
    other.join();
    EXPECT_TRUE(firstOk);
    EXPECT_TRUE(secondOk);
    EXPECT_EQ(blockPool::piecesHeld(), held);

    // Many pieces of one size, given back from the last: none is kept.
    std::vector<void*> blocks;
    for (int i = 0; i < 1000; i++)
        blocks.push_back(blockPool::take(24592));
    EXPECT_GE(blockPool::piecesHeld(), held + 1000 / (2 * 1024 * 1024 / 24592));
    for (auto b = blocks.rbegin(); b != blocks.rend(); ++b)
        blockPool::give(*b, 24592);
    EXPECT_EQ(blockPool::piecesHeld(), held);
}

} // namespace
