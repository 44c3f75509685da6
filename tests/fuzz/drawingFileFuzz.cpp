// The drawing-file reader on arbitrary bytes: whatever it reads back must
// write and read again to the same squares.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "files/drawingFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SquareList squares;
    FileResult result = parseDrawing(std::string_view(reinterpret_cast<const char*>(data), size), squares);
    if (!result.ok && result.line < 1)
        std::abort(); // damage always names its line
    std::string text = formatDrawing(squares);
    SquareList again;
    if (!parseDrawing(text, again).ok || again.size() != squares.size() || formatDrawing(again) != text)
        std::abort();
    return 0;
}
