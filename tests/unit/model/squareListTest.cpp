// The squares' list, shared between copies: each copy keeps the squares it
// was taken with, whatever the other does, also from another thread (run
// under ThreadSanitizer by scripts/sanitize).

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "../../squares.h"
#include "files/drawingFile.h"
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
