// File > Export in the running program: the image holds exactly the
// canvas's pixels (the stored squares, without the menu strip, the pointer's
// point or a square in progress), from the shortcut and from the menu, with
// the unsaved state left alone. Replacing a file is in replaceTest.cpp.

#include <gtest/gtest.h>

#include <filesystem>

#include "../canvasTables.h"
#include "../pngPixels.h"
#include "harness.h"

namespace e2e {
namespace {

const Color green = paletteColors[1];

// The menu strip's rows at scale 1: the window shows the canvas below them.
const int stripRows = 19;

// A drawing with squares under the strip, past the edges, beyond the
// palette and on fractional corners, as only a file can hold them.
const char startDrawing[] =
    "-256 -256 \n255 -245 \n2\n"  // under the strip, edge to edge
    "-300 -250 \n-200 -100 \n1\n" // past the left edge, up under the strip
    "200 200 \n400 300 \n7\n"     // past the right edge, beyond the palette
    "10.25 -30.5 \n60.75 20.5 \n-3\n"
    "120 120 \n100 100 \n2\n";

class ExportTest : public testing::TestWithParam<Session> {
protected:
    void start()
    {
        program = std::make_unique<Program>(screen, Program::defaultColors);
        canvas = std::make_unique<Canvas>(Canvas{screen, *program});
        ASSERT_NE(program->window, 0u) << program->err();
    }

    // The file, once it is there (exports are renamed into place whole).
    PngPixels exported(const std::string& name)
    {
        EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(program->folder.file(name)); }))
            << name << " was not written";
        return decodePng(program->folder.read(name));
    }

    // How many canvas pixels below the strip differ between the window and
    // the image, leaving out the parked pointer's point.
    size_t differencesBelowStrip(const PngPixels& png)
    {
        std::vector<unsigned long> window = screen.capture(program->window);
        if (window.size() != 512u * 512 || png.rgb.size() != 512u * 512 * 3)
            return SIZE_MAX;
        size_t count = 0;
        for (int y = stripRows; y < 512; y++)
            for (int x = 0; x < 512; x++) {
                if (x >= 496 && x < 505 && y >= 496 && y < 505)
                    continue;
                size_t i = static_cast<size_t>(y * 512 + x);
                unsigned long rgb = (png.rgb[i * 3] << 16) | (png.rgb[i * 3 + 1] << 8) | png.rgb[i * 3 + 2];
                count += window[i] != rgb;
            }
        return count;
    }

    Screen screen{GetParam()};
    std::unique_ptr<Program> program;
    std::unique_ptr<Canvas> canvas;
};

TEST_P(ExportTest, TheImageIsTheCanvasPixelForPixelAndTheDrawingStaysUnsaved)
{
    start();
    program->folder.write("start.cs", startDrawing);
    ASSERT_TRUE(canvas->openThroughDialog("start.cs"));
    canvas->moveTo(300, 300);
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(366, 366, paletteColors[2]); })) << "start.cs is not open";
    canvas->drawSquare(300, 60, 380, 160, 1);
    canvas->click(50, 400); // a square in progress, not part of the image
    ASSERT_TRUE(canvas->park());
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(340, 110, green) && canvas->pixelIs(100, 450, green); }))
        << canvas->pixel(340, 110) << " " << canvas->pixel(100, 450)  << program->running() << program->err();

    screen.chord("Control_L", "Shift_L", "e");
    ASSERT_TRUE(canvas->chooseName("picture")); // the PNG filter is chosen first: picture.png
    PngPixels png = exported("picture.png");
    ASSERT_EQ(png.width, 512);
    ASSERT_EQ(png.height, 512);
    // The window, once the square in progress is abandoned, shows what was exported.
    screen.key("Escape");
    ASSERT_TRUE(waitFor([&] { return canvas->pixelIs(100, 450, black, 0); }));
    EXPECT_EQ(differencesBelowStrip(png), 0u);
    // Under the strip, where the window shows the menu: the squares' colors.
    // The stored squares' pixels are written out in a table that tests/gl
    // proves against GL.
    std::string drawn = std::string(startDrawing) + "44 -196 \n124 -96 \n1\n";
    ASSERT_EQ(drawn, endToEndExport.drawing);
    ASSERT_STREQ(Program::defaultColors, endToEndExport.palette);
    std::vector<std::uint8_t> expected = tableImage(endToEndExport);
    EXPECT_TRUE(png.rgb == expected) << "the image is not the canvas of the stored squares";
    EXPECT_EQ(png.rgb[(5 * 512 + 100) * 3 + 2], 255) << "no blue square under the strip";
    // The command line makes the same image of the same drawing.
    program->folder.write("drawn.cs", drawn);
    ASSERT_EQ(runWithoutDisplay(program->folder, {"--export", "drawn.png", "drawn.cs"}).status, 0);
    EXPECT_EQ(program->folder.read("drawn.png"), program->folder.read("picture.png"));

    // The same from the menu, with the keyboard: Alt, File, Export.
    screen.key("Alt_L");
    screen.key("f");
    screen.key("e");
    ASSERT_TRUE(canvas->chooseName("again.png"));
    EXPECT_TRUE(exported("again.png").rgb == expected);
    // A name ending in .svg makes an SVG, the command line's.
    screen.chord("Control_L", "Shift_L", "e");
    ASSERT_TRUE(canvas->chooseName("picture.svg"));
    EXPECT_TRUE(waitFor([&] { return std::filesystem::exists(program->folder.file("picture.svg")); }));
    ASSERT_EQ(runWithoutDisplay(program->folder, {"--export", "drawn.svg", "drawn.cs"}).status, 0);
    EXPECT_EQ(program->folder.read("picture.svg"), program->folder.read("drawn.svg"));

    // Still unsaved: closing asks.
    screen.close(program->window);
    Window ask = canvas->waitForDialog("BrenmoV2");
    ASSERT_NE(ask, 0u) << "the export counted as a save";
    screen.key("Escape");
    ASSERT_TRUE(canvas->waitGone(ask));
    EXPECT_TRUE(program->running());
}

INSTANTIATE_TEST_SUITE_P(Sessions, ExportTest,
                         testing::Values(Session::bare, Session::wayland, Session::windowManager),
                         [](const testing::TestParamInfo<Session>& info) { return sessionName(info.param); });

} // namespace
} // namespace e2e
