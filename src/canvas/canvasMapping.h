#pragma once

// The one mapping between window pixels and world coordinates. The canvas
// fills the window; world coordinates run from -256 at its left and top edges
// to 255 at its right and bottom ones, whatever the window's size, so a
// drawing never depends on the screen.
//
// The pointer is in whole world units: a device pixel maps to the unit whose
// pixel at 512 pixels across covers the device pixel's centre. At scale 2
// device pixels 2k and 2k + 1 are both unit k - 256; at 512 pixels a pixel is
// a unit, as the program has always mapped it. So the same clicks save the
// same file at every scale, in a fitted window or a resized one.

struct CanvasMapping {
    int width = 512, height = 512; // the window, in device pixels

    // The world's bounds at the window's edges, the same at every size.
    // The left and top edges are -256, the right and bottom ones 255: 511
    // units across 512 pixels, not 512. That is how the program has always
    // projected its canvas, and drawings made with it are kept as they
    // looked: a square's edge at unit u lies at pixel (u + 256) * 512 / 511,
    // a little right of the pixel u + 256 the pointer stood on at 512 pixels.
    static constexpr float left = -256, right = 255, top = -256, bottom = 255;

    // Window pixels to world coordinates: the pointer.

    float worldX(int x) const { return unitAt(x, width); }
    float worldY(int y) const { return unitAt(y, height); }
    // World coordinates to window pixels, from the left and top edges, as
    // the projection places them.
    double pixelX(double world) const { return (world - left) * width / (right - left); }
    double pixelY(double world) const { return (world - top) * height / (bottom - top); }
    // World coordinates to the device pixel the pointer stands on for them:
    // the middle one of the unit's pixels, which maps back to the same unit
    // (on a window of 512 pixels or more, where every unit has a pixel).
    int pointerX(float world) const { return pixelOf(world, width); }
    int pointerY(float world) const { return pixelOf(world, height); }
    // Sets GL's viewport to the window and its projection to these bounds.
    void project() const;

    // Device pixels per world unit across and down.
    float scaleX() const { return static_cast<float>(width) / 512.0f; }
    float scaleY() const { return static_cast<float>(height) / 512.0f; }

private:
    // floor((pixel + 1/2) * 512 / extent), in integers, kept within the
    // window's 512 units: a pixel past the edge counts as the edge's.
    static float unitAt(int pixel, int extent)
    {
        if (extent <= 0)
            return 0;
        long long unit = pixel < 0 ? 0 : (2LL * pixel + 1) * 512 / (2LL * extent);
        if (unit > 511)
            unit = 511;
        return static_cast<float>(unit - 256);
    }
    // floor((unit + 1/2) * extent / 512), the unit kept within the window.
    static int pixelOf(float world, int extent)
    {
        long long unit = static_cast<long long>(world < left ? left : world > right ? right : world) + 256;
        return static_cast<int>((2 * unit + 1) * extent / 1024);
    }
};
