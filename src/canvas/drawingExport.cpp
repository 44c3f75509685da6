#include "canvas/drawingExport.h"

#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <strings.h>
#include <vector>

#include "canvas/canvasRaster.h"
#include "files/safeSave.h"
#include "text/translation.h"

namespace {

const int imageSize = 512; // one pixel per world unit, as the window at scale 1

bool endsWith(const std::string& name, const char* extension)
{
    std::size_t n = std::strlen(extension);
    std::size_t slash = name.rfind('/');
    std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    return name.size() > base + n && strcasecmp(name.c_str() + name.size() - n, extension) == 0;
}

std::string hexColor(const VertexVector& color)
{
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", colorByte(color[0]), colorByte(color[1]), colorByte(color[2]));
    return text;
}

} // namespace

ImageKind imageKindOf(const std::string& fileName)
{
    if (endsWith(fileName, ".png"))
        return ImageKind::png;
    if (endsWith(fileName, ".svg"))
        return ImageKind::svg;
    return ImageKind::none;
}

bool pngImage(const SquareList& squares, const ColorBank& colors, std::string& bytes,
              std::string& reason)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(imageSize) * imageSize * 3, 0);
    rasterSquares(squares.begin(), squares.end(), colors, imageSize, imageSize, pixels.data());
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = imageSize;
    image.height = imageSize;
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t size = 0; // first asked, then written
    if (png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) {
        bytes.resize(size);
        if (png_image_write_to_memory(&image, bytes.data(), &size, 0, pixels.data(), 0, nullptr)) {
            bytes.resize(size);
            return true;
        }
    }
    reason = translation::fill(_("cannot make the PNG image: %s"), {image.message});
    png_image_free(&image);
    return false;
}

// Each square is a rectangle on whole pixels, exactly those the canvas
// paints, so that a renderer has no edge to round: with crispEdges,
// rsvg-convert gives the PNG's pixels. Handed to `write` in pieces of about
// 64 KiB, as they are made.
bool writeSvgImage(const SquareList& squares, const ColorBank& colors, const PieceWriter& write)
{
    const std::size_t pieceSize = 1 << 16;
    const std::string size = std::to_string(imageSize);
    std::string svg = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + size + "\" height=\"" + size +
                      "\" viewBox=\"0 0 " + size + " " + size + "\" shape-rendering=\"crispEdges\">\n"
                      "<rect width=\"" + size + "\" height=\"" + size + "\" fill=\"#000000\"/>\n";
    svg.reserve(pieceSize + 256);
    for (const ColoredSquare& s : squares) {
        PixelBox box = pixelBox(s.square, imageSize, imageSize);
        svg += "<rect x=\"" + std::to_string(box.left) + "\" y=\"" + std::to_string(box.top) + "\" width=\"" +
               std::to_string(box.right - box.left) + "\" height=\"" + std::to_string(box.bottom - box.top) +
               "\" fill=\"" + hexColor(colors.colorFor(s.color)) + "\"/>\n";
        if (svg.size() >= pieceSize) {
            if (!write(svg))
                return false;
            svg.clear();
        }
    }
    return write(svg + "</svg>\n");
}

std::string svgImage(const SquareList& squares, const ColorBank& colors)
{
    std::string svg;
    writeSvgImage(squares, colors, [&svg](std::string_view piece) {
        svg.append(piece);
        return true;
    });
    return svg;
}

// Either image takes memory that does not grow with the drawing: the SVG
// goes to the file as it is made, the PNG is at most about as large as its
// pixels.
FileResult exportDrawing(const std::string& fileName, ImageKind kind, const SquareList& squares,
                         const ColorBank& colors, const std::string& safetyFolder)
{
    if (kind == ImageKind::svg)
        return saveWholeFile(
            fileName,
            [&](const PieceWriter& write, std::string&) { return writeSvgImage(squares, colors, write); },
            safetyFolder);
    if (kind != ImageKind::png)
        return failure(_("Is neither a .png nor a .svg file"));
    std::string bytes, reason;
    if (!pngImage(squares, colors, bytes, reason))
        return failure(reason);
    return saveWholeFile(fileName, bytes, safetyFolder);
}
