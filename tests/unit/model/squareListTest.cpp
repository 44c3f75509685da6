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
