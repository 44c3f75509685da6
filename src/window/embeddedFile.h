#pragma once

// A file's bytes built into the program (cmake/embedFiles.cmake makes them).

#include <cstddef>

struct EmbeddedFile {
    const unsigned char* data;
    std::size_t size;
};

// The program's icon as PNG images, 16 to 128 pixels square, rendered from
// data/org.brenmo.BrenmoV2.svg when the program is built.
extern const EmbeddedFile windowIcons[];
extern const std::size_t windowIcons_COUNT;
