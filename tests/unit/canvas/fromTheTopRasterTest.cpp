// Very many squares painted from the last back give the very pixels of
// painting them in order: where the top squares decide every pixel they
// reach, where some pixel is left to the squares below, and over a canvas
// already painted.

#include <gtest/gtest.h>

#include <vector>

#include "../../squares.h"
#include "canvas/canvasRaster.h"

namespace {

TEST(FromTheTopRaster, PaintsThePixelsOfOneAfterTheOther)
{
    ColorBank colors{BRENMO_SOURCE_DIR "/colorBank.txt"};
    // Past the most a paint takes from the top twice over.
    const int many = (1 << 22) + 4099;
    struct Case {
        const char* name;
        int width, height;
        std::size_t from;                  // the first square painted
        void (*make)(SquareList&, int i); // square i of `count`
        int count = many;
    } cases[] = {
        {"small squares all over", 512, 512, 0,
         [](SquareList& s, int i) {
             float x = static_cast<float>(i * 7 % 508 - 256), y = static_cast<float>(i * 13 % 508 - 256);
             s.push_back(x, y, x + 4, y + 4, i % 5);
         }},
        {"from the middle of the list, on another canvas", 640, 480, 123457,
         [](SquareList& s, int i) {
             float x = static_cast<float>(i * 11 % 500 - 250), y = static_cast<float>(i * 17 % 500 - 250);
             s.push_back(x, y, x + 6.5f, y + 3, i % 7);
         }},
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
         }},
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
         5000},
        {"a few thousand squares, some pixels left", 512, 512, 1000,
         [](SquareList& s, int i) {
             float x = static_cast<float>(i % 100 * 5 - 250), y = static_cast<float>(i / 100 % 100 * 5 - 250);
             s.push_back(x, y, x + 4, y + 4, i % 4);
         },
         9000},
        // Squares of every form among them, off the canvas too.
        {"fractions and far corners", 1021, 1021, 0,
         [](SquareList& s, int i) {
             float x = static_cast<float>(i * 7 % 520 - 260) + 0.25f * static_cast<float>(i % 4);
             float y = static_cast<float>(i * 13 % 520 - 260);
             if (i % 1000 == 0)
                 s.push_back(x, y, x + 30000, y + 2, 40000);
             else
                 s.push_back(x, y, x + 5, y + 5, i % 9);
         }},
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
        rasterSquaresFromTheTop(first, squares.end(), colors, c.width, c.height, fromTheTop.data());
        EXPECT_TRUE(inOrder == fromTheTop);
        EXPECT_TRUE(inOrder != start) << "squares that paint nothing tell nothing";
    }
}

} // namespace
