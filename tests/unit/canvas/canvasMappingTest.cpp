// The one mapping between window pixels and world coordinates, at every
// scale the desktop may ask for.

#include <gtest/gtest.h>

#include <cmath>

#include "canvas/canvasMapping.h"

namespace {

TEST(CanvasMappingTest, EveryDevicePixelMapsToTheWholeUnitThatCoversIt)
{
    struct Case {
        int side, pixel;
        float world;
    } cases[] = {
        {512, 0, -256}, {512, 256, 0}, {512, 511, 255},     // a pixel a unit, as always
        {1024, 0, -256}, {1024, 1, -256}, {1024, 600, 44}, {1024, 601, 44}, {1024, 1023, 255}, // 2k and 2k+1
        {768, 0, -256}, {768, 1, -255}, {768, 2, -255}, {768, 450, 44}, {768, 767, 255},
        {480, 0, -256}, {480, 240, 0}, {480, 479, 255},     // a window fitted to a small screen
        {600, 599, 255}, {574, 573, 255}, {513, 512, 255},  // fitted and resized windows' last pixel
        {512, -3, -256}, {512, 700, 255},                   // outside the window: its edge
    };
    for (const Case& c : cases) {
        CanvasMapping mapping{c.side, c.side};
        EXPECT_EQ(mapping.worldX(c.pixel), c.world) << c.side << " " << c.pixel;
        EXPECT_EQ(mapping.worldY(c.pixel), c.world) << c.side << " " << c.pixel;
    }
    // A window the window manager made oblong: each axis on its own.
    CanvasMapping oblong{1024, 512};
    EXPECT_EQ(oblong.worldX(600), 44);
    EXPECT_EQ(oblong.worldY(300), 44);
    // Every unit is reached at scales of 1 and above, each by neighbouring pixels.
    for (int side : {512, 768, 1024, 700}) {
        CanvasMapping mapping{side, side};
        float last = -257;
        for (int pixel = 0; pixel < side; pixel++) {
            float unit = mapping.worldX(pixel);
            ASSERT_TRUE(unit == last || unit == last + 1) << side << " " << pixel;
            last = unit;
        }
        EXPECT_EQ(last, 255) << side;
    }
}

// The keyboard puts the pointer on a unit's pixel: the pointer then maps
// back to that unit, at every size of 512 pixels and more; on a smaller
// window the pixel is the nearest one there is.
TEST(CanvasMappingTest, ThePointersPixelForAUnitMapsBackToThatUnit)
{
    for (int side : {512, 513, 574, 700, 768, 1024, 1536}) {
        CanvasMapping mapping{side, 2 * side};
        for (int unit = -256; unit <= 255; unit++) {
            int x = mapping.pointerX(static_cast<float>(unit)), y = mapping.pointerY(static_cast<float>(unit));
            ASSERT_TRUE(x >= 0 && x < side && y >= 0 && y < 2 * side) << side << " " << unit;
            ASSERT_EQ(mapping.worldX(x), unit) << side << " " << x;
            ASSERT_EQ(mapping.worldY(y), unit) << side << " " << y;
        }
    }
    CanvasMapping small{480, 480};
    for (int unit = -256; unit <= 255; unit++)
        ASSERT_LE(std::abs(small.worldX(small.pointerX(static_cast<float>(unit))) - static_cast<float>(unit)), 1)
            << unit;
    EXPECT_EQ(CanvasMapping{}.pointerX(-300), 0); // beyond the world: its edge
    EXPECT_EQ(CanvasMapping{}.pointerY(300), 511);
}

} // namespace
