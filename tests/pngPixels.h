#pragma once

// A PNG's pixels, as RGB bytes from the top row, through libpng: what any
// viewer would show of the file.

#include <png.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

struct PngPixels {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb; // empty when the bytes are no PNG
};

inline PngPixels decodePng(const std::string& bytes)
{
    PngPixels result;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return result;
    image.format = PNG_FORMAT_RGB; // an alpha channel is composed over black
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    png_color black = {0, 0, 0};
    if (!png_image_finish_read(&image, &black, rgb.data(), 0, nullptr)) {
        png_image_free(&image);
        return result;
    }
    result.width = static_cast<int>(image.width);
    result.height = static_cast<int>(image.height);
    result.rgb = std::move(rgb);
    return result;
}
