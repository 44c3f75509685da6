#pragma once

// Small drawings and, written out by hand, the pixels the canvas shows of
// them: each square's box of pixels (columns [left, right), rows [top,
// bottom) from the top of the 512 x 512 canvas) and its color in bytes,
// painted in order over black. tests/gl proves every table against GL's own
// pixels; the exported images are checked against the same tables, so a
// fault in the CPU rasteriser fails them too.

#include <cstdint>
#include <vector>

struct PaintedBox {
    int left, top, right, bottom;
    std::uint8_t r, g, b;
};

struct CanvasTable {
    const char* name;
    const char* palette; // a colorBank.txt
    const char* drawing; // a .cs file
    std::vector<PaintedBox> boxes; // the squares that paint anything, in drawing order
};

// The palette of the end-to-end runs (the harness's default colors).
inline const char* const endToEndPalette = "1 0 0\n0 1 0\n0.2 0.4 1\n";

// The drawing the end-to-end export makes: a file with squares under the
// menu strip, past the edges, beyond the palette and on fractional corners,
// and one square drawn with the mouse.
inline const CanvasTable endToEndExport = {
    "the end-to-end export's drawing",
    endToEndPalette,
    "-256 -256 \n255 -245 \n2\n"  // under the strip, edge to edge
    "-300 -250 \n-200 -100 \n1\n" // past the left edge, up under the strip
    "200 200 \n400 300 \n7\n"     // past the right edge, beyond the palette
    "10.25 -30.5 \n60.75 20.5 \n-3\n"
    "120 120 \n100 100 \n2\n"     // corners the other way round
    "44 -196 \n124 -96 \n1\n",    // drawn with the mouse
    {
        {0, 0, 512, 11, 51, 102, 255},
        {0, 6, 56, 156, 0, 255, 0},
        {457, 457, 512, 512, 51, 102, 255},
        {267, 226, 317, 277, 255, 0, 0},
        {357, 357, 377, 377, 51, 102, 255},
        {301, 60, 381, 160, 0, 255, 0},
    },
};

inline const std::vector<CanvasTable> canvasTables = {
    {
        "overlaps, corners either way round, nothing and far away",
        "1 0 0\n0 0.5 1\n0.2 0.71 -3\n", // halves and values outside 0..1
        "-156 -156 \n-56 -56 \n0\n"
        "100.5 100 \n0 0 \n1\n"      // corners the other way round
        "-80 -80 \n30 20 \n2\n"      // over both
        "5 5 \n5 5 \n2\n"            // no area: nothing
        "-400 -400 \n-300 -300 \n9\n" // off the canvas: nothing
        "-1e30 250 \n1e30 1e9 \n-4\n", // far past three edges
        {
            {100, 100, 200, 200, 255, 0, 0},
            {256, 257, 357, 357, 0, 128, 255},
            {176, 176, 287, 277, 51, 181, 0},
            {0, 507, 512, 512, 255, 0, 0},
        },
    },
    {
        "fractional corners",
        "1 0 0\n0 0.5 1\n0.2 0.71 -3\n",
        "-100.3 -50.5 \n20.7 30.49 \n0\n"
        "0.5 0.5 \n1.5 1.5 \n1\n"          // one pixel, over the first
        "-255.75 254.25 \n-254.9 255 \n0\n" // the bottom-left pixel
        "12.5 -7.25 \n13 -7 \n2\n",         // covers no pixel's centre: nothing
        {
            {156, 206, 277, 287, 255, 0, 0},
            {257, 257, 258, 258, 0, 128, 255},
            {0, 511, 1, 512, 255, 0, 0},
        },
    },
    endToEndExport,
};

// The canvas a table shows: its boxes painted in order over black, RGB
// bytes from the top row.
inline std::vector<std::uint8_t> tableImage(const CanvasTable& table)
{
    const int size = 512;
    std::vector<std::uint8_t> rgb(size * size * 3, 0);
    for (const PaintedBox& box : table.boxes)
        for (int y = box.top; y < box.bottom; y++)
            for (int x = box.left; x < box.right; x++) {
                std::uint8_t* p = &rgb[(static_cast<size_t>(y) * size + static_cast<size_t>(x)) * 3];
                p[0] = box.r, p[1] = box.g, p[2] = box.b;
            }
    return rgb;
}
