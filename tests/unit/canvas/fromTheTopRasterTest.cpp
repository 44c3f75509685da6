// Many squares painted from the last back give the very pixels of painting
// them in order: where the top squares decide every pixel they reach, where
// some pixel is left to the squares below (which then go forward), and over
// a canvas already painted.

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <vector>

#include "../../squares.h"
#include "canvas/canvasRaster.h"

namespace {

TEST(FromTheTopRaster, PaintsThePixelsOfOneAfterTheOther)
{
    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
    // Past the most a paint takes from the top twice over.
    const int many = (1 << 22) + 4099;
    // Somewhere from `low` on, over `span` units, as at random, square i.
    auto at = [](int i, int salt, int low, int span) {
        std::uint32_t h = static_cast<std::uint32_t>(i) * 2654435761u + static_cast<std::uint32_t>(salt) * 40503u;
        h ^= h >> 15;
        h *= 2246822519u;
        h ^= h >> 13;
        return static_cast<float>(low + static_cast<int>(h % static_cast<std::uint32_t>(span)));
    };
    struct Case {
        const char* name;
        int width, height;
        std::size_t from;                  // the first square painted
        std::function<void(SquareList&, int)> make; // square i of `count`
        bool decidedFromTheTop;            // no square below had to go forward
        int count = many;
    } cases[] = {
        // Squares all over, and past the edges: the top ones decide every pixel.
        {"small squares all over", 512, 512, 0,
         [&](SquareList& s, int i) {
             float x = at(i, 1, -270, 526), y = at(i, 2, -270, 526);
             s.push_back(x, y, x + 16, y + 16, i % 5);
         },
         true},
        {"from the middle of the list, on another canvas", 640, 480, 123457,
         [&](SquareList& s, int i) {
             float x = at(i, 3, -270, 526), y = at(i, 4, -270, 526);
             s.push_back(x, y, x + 6.5f, y + 3, i % 7);
         },
         true},
        {"a square over the whole canvas near the top", 512, 512, 0,
         [](SquareList& s, int i) {
             if (i == 4990)
                 s.push_back(-300, -300, 300, 300, 2);
             else
                 s.push_back(static_cast<float>(i % 500 - 250), 0, static_cast<float>(i % 500 - 246), 4, i % 4);
         },
         true, 5000},
        // A pixel no square of the last million reaches (the middle of the
        // canvas), which the first squares paint: the rest goes forward.
        {"a pixel only the first squares reach", 512, 512, 0,
         [](SquareList& s, int i) {
             if (i < 1000) {
                 s.push_back(-10, -10, 10, 10, 1 + i % 3);
                 return;
             }
             float x = static_cast<float>(i * 7 % 500 - 256), y = static_cast<float>(i * 13 % 500 - 256);
             if (x > -20 && x < 20 && y > -20 && y < 20)
                 x += 40;
             s.push_back(x, y, x + 4, y + 4, i % 5);
         },
         false},
        // Fewer and larger: the top few decide most pixels, the first ones
        // the corners (the last of these a few thousand squares back).
        {"a few thousand large squares", 512, 512, 0,
         [](SquareList& s, int i) {
             if (i < 3) {
                 s.push_back(-256, -256, -250 + static_cast<float>(i), 255, i);
                 return;
             }
             float x = static_cast<float>(i * 37 % 300 - 250), y = static_cast<float>(i * 53 % 300 - 250);
             s.push_back(x, y, x + 200, y + 200, i % 6);
         },
         false, 5000},
        {"a few thousand squares, some pixels left", 512, 512, 1000,
         [](SquareList& s, int i) {
             float x = static_cast<float>(i % 100 * 5 - 250), y = static_cast<float>(i / 100 % 100 * 5 - 250);
             s.push_back(x, y, x + 4, y + 4, i % 4);
         },
         false, 9000},
        // Squares of every form among them, off the canvas too.
        {"fractions and far corners", 1021, 1021, 0,
         [](SquareList& s, int i) {
             float x = static_cast<float>(i * 7 % 520 - 260) + 0.25f * static_cast<float>(i % 4);
             float y = static_cast<float>(i * 13 % 520 - 260);
             if (i % 1000 == 0)
                 s.push_back(x, y, x + 30000, y + 2, 40000);
             else
                 s.push_back(x, y, x + 5, y + 5, i % 9);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SquareList squares;
        for (int i = 0; i < c.count; i++)
            c.make(squares, i);
        std::size_t size = static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height) * 3;
        // Over a canvas already painted, as a copy of it is painted on.
        std::vector<std::uint8_t> start(size);
        for (std::size_t i = 0; i < size; i++)
            start[i] = static_cast<std::uint8_t>(i * 7);
        std::vector<std::uint8_t> inOrder = start, fromTheTop = start;
        auto first = squares.begin() + static_cast<std::ptrdiff_t>(c.from);
        rasterSquares(first, squares.end(), colors, c.width, c.height, inOrder.data());
        EXPECT_EQ(rasterSquaresFromTheTop(first, squares.end(), colors, c.width, c.height, fromTheTop.data()),
                  c.decidedFromTheTop);
        EXPECT_TRUE(inOrder == fromTheTop);
        EXPECT_TRUE(inOrder != start) << "squares that paint nothing tell nothing";
    }
}

} // namespace
