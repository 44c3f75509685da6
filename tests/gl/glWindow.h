#pragma once

// A GL window as the program opens it (visual, projection), on a private
// Xvfb, for tests that compare what GL paints with something else.

#include <gtest/gtest.h>

#include <GL/gl.h>
#include <GL/glu.h>
#include <SDL.h>

#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "harness.h"

namespace glWindow {

const int size = 512;
using Pixels = std::vector<unsigned char>;

inline e2e::Screen*& screen()
{
    static e2e::Screen* held = nullptr;
    return held;
}

// Opens the window for a test suite (one per test program) and leaves it
// current.
inline void open()
{
    e2e::Screen*& screen = glWindow::screen();
    if (screen)
        return;
    screen = new e2e::Screen;
    setenv("DISPLAY", screen->name().c_str(), 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 6);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 5);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 16);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    ASSERT_NE(SDL_SetVideoMode(size, size, 0, SDL_OPENGL | SDL_ANYFORMAT), nullptr) << SDL_GetError();
    glClearColor(0, 0, 0, 0);
    glViewport(0, 0, size, size);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    gluOrtho2D(-256.0, 255.0, 255.0, -256.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// Ends GL and SDL's display, then the X server, at the end of the suite.
// In that order: a GL driver whose server went away first is left with
// threads and a connection to nothing while the process ends, which is when
// the leak checker stops every thread to look at memory (its tracer once
// crashed there). The driver's libraries stay loaded, so that what they keep
// to the end is still put down to them.
inline void close()
{
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            std::string name = info->dlpi_name ? info->dlpi_name : "";
            if (name.find("/dri/") != std::string::npos || name.find("libGLX_mesa") != std::string::npos ||
                name.find("libSDL2") != std::string::npos)
                dlopen(name.c_str(), RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
    SDL_Quit();
    delete screen();
    screen() = nullptr;
}

// The back buffer, RGB, the bottom row first (as GL counts rows).
inline Pixels backBuffer()
{
    Pixels pixels(size * size * 3);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, size, size, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

} // namespace glWindow
