// The scale GTK draws the dialogs at, lowered where they would not fit.

#include <gtest/gtest.h>

#include <algorithm>

#include "gtk/toolkitScale.h"

namespace {

// Dialogs too large for the screen are drawn smaller: the text scale goes
// down by the factor, the window scale with it to a whole number no larger.
TEST(ToolkitScaleTest, AToolkitScaleIsLoweredByItsTextInWholeWindowScalesAndDpi)
{
    struct Case {
        toolkitScale::Scale from;
        double factor;
        int window;
        double dpi;
    } cases[] = {
        {{1, 96}, 1.0, 1, 96},     // fits: as it was
        {{1, 96}, 1.5, 1, 96},     // never larger
        {{1, 192}, 0.5, 1, 96},    // Xft.dpi 192 alone, on a screen half as large
        {{1, 144}, 0.8, 1, 115.2}, // Xft.dpi 144
        {{2, 96}, 0.6, 1, 115.2},  // GDK_SCALE=2: whole scale 1, the rest in the dpi
        {{2, 96}, 0.9, 1, 172.8},
        {{3, 96}, 0.7, 2, 100.8},
        {{1, 96}, 0.75, 1, 72},    // below 1 only through the dpi
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from.window << " x " << c.from.dpi << " dpi by " << c.factor);
        toolkitScale::Scale got = toolkitScale::lowered(c.from, c.factor);
        EXPECT_EQ(got.window, c.window);
        EXPECT_NEAR(got.dpi, c.dpi, 1e-9);
        EXPECT_NEAR(got.text(), c.from.text() * std::min(1.0, c.factor), 1e-9);
    }
}

} // namespace
