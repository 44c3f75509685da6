// The floor for the start-up benchmark: the least a program on SDL 1.2 can
// do to show a 512 x 512 OpenGL window, as the program does it, cleared to
// black. It then waits to be ended. Given a grey level (0 to 255), it clears
// to that instead, which costs the same: a frame that can be seen apart from
// a window not yet drawn, for timing the floor's own first frame.

#include <GL/gl.h>
#include <SDL.h>

#include <cstdlib>

int main(int argc, char** argv)
{
    float grey = argc > 1 ? static_cast<float>(std::atoi(argv[1])) / 255.0f : 0.0f;
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(512, 512, 0, SDL_OPENGL))
        return 1;
    glClearColor(grey, grey, grey, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapBuffers();
    SDL_Event event;
    while (SDL_WaitEvent(&event) && event.type != SDL_QUIT) {
    }
    SDL_Quit();
    return 0;
}
