/*
 * Turns a drawing into a small PNG in one pass: each piece read is parsed into a shared square
 * list, rasterised over one RGB buffer already at the preview's size, and the list emptied.
 * Parser, list, buffer and cut-short flag belong together, so a restarted read resets them all.
 * The PNG is encoded in memory, and the output file is opened only after reading, parsing and
 * encoding have succeeded.
 */
#include "canvas/thumbnail.h"

#include <fcntl.h>
#include <png.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <vector>

#include "canvas/canvasRaster.h"
#include "files/drawingFile.h"
#include "files/textFile.h"
#include "text/translation.h"

namespace {

const int canvasSide = 512;

// Writes the bytes to a new file, removed again when that fails.
FileResult writeNew(const std::string& path, const std::string& bytes)
{
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY, 0644);
    if (fd < 0)
        return systemFailure();
    if (!writeAll(fd, bytes)) {
        // Captured before close and unlink, either of which may change errno.
        FileResult failed = systemFailure();
        close(fd);
        unlink(path.c_str());
        return failed;
    }
    // A delayed write error can surface only at close, so the file does not count as written
    // before that.
    if (close(fd) != 0) {
        FileResult failed = systemFailure();
        unlink(path.c_str());
        return failed;
    }
    return {};
}

} // namespace

int thumbnailSide(int size)
{
    // 0 becomes 1, and 1000 becomes 512.
    return std::clamp(size, 1, canvasSide);
}

FileResult writeThumbnail(const std::string& drawing, int size, const std::string& out, const ColorBank& colors,
                          double seconds)
{
    const int side = thumbnailSide(size);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side) * side * 3, 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    // The squares of one piece of the file at a time, painted in order and
    // let go: the canvas painted at the preview's size directly.
    SquareList squares;
    std::optional<SquareParser> parser;
    parser.emplace(squares, static_cast<std::size_t>(-1));
    bool cutShort = false;
    FileResult read = readTextFileInPieces(
        drawing, maxDrawingBytes, _("6.6 GiB, more than any drawing can be"),
        [&](std::string_view piece, bool) {
            bool goOn = parser->feed(piece);
            rasterSquares(squares.begin(), squares.end(), colors, side, side, pixels.data());
            squares.clear();
            // Checked after painting, so even zero seconds shows the first piece. When the parser
            // stops first, cutShort stays false and finish() gives the verdict.
            if (goOn && std::chrono::steady_clock::now() > deadline) {
                cutShort = true;
                return false;
            }
            return goOn;
        },
        [&] { // read afresh: what the changed file held goes
            // The deadline stays put: rereading uses up the same time.
            std::fill(pixels.begin(), pixels.end(), 0);
            squares.clear();
            parser.emplace(squares, static_cast<std::size_t>(-1));
            cutShort = false;
        });
    if (!read.ok)
        return read;
    // After a cut the parser has not seen the file's end, so it is not asked to finish.
    if (!cutShort) {
        FileResult parsed = parser->finish();
        if (!parsed.ok)
            return parsed;
    }
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(side);
    image.height = static_cast<png_uint_32>(side);
    image.format = PNG_FORMAT_RGB;
    png_alloc_size_t bytes = 0;
    std::string png;
    // The first call only computes the size, the second encodes into the string resized between
    // them.
    if (!png_image_write_get_memory_size(image, bytes, 0, pixels.data(), 0, nullptr) ||
        (png.resize(bytes), !png_image_write_to_memory(&image, png.data(), &bytes, 0, pixels.data(), 0, nullptr))) {
        FileResult failed = failure(translation::fill(_("cannot make the PNG image: %s"), {image.message}));
        png_image_free(&image);
        return failed;
    }
    png.resize(bytes);
    FileResult written = writeNew(out, png);
    if (written.ok && cutShort)
        written.note = _("the drawing was too large to read in time: the preview shows its first squares");
    return written;
}
