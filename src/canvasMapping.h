#pragma once

// The one mapping between window pixels and world coordinates. The canvas
// fills the window; world coordinates run from -256 at its left and top edges
// to 256 short of one pixel at its right and bottom ones, whatever the
// window's size, so a drawing never depends on the screen. At 512 pixels a
// pixel is a world unit, as the program has always mapped it.

struct CanvasMapping {
    int width = 512, height = 512; // the window, in device pixels

    float worldX(int x) const { return toWorld(x, width); }
    float worldY(int y) const { return toWorld(y, height); }
    // Device pixels per world unit across and down.
    float scaleX() const { return static_cast<float>(width) / 512.0f; }
    float scaleY() const { return static_cast<float>(height) / 512.0f; }

private:
    // The product first, in integers: whole at every size that is a
    // multiple of 512 / gcd, and exact at 512.
    static float toWorld(int pixel, int extent)
    {
        return static_cast<float>(pixel * 512) / static_cast<float>(extent) - 256.0f;
    }
};
