// The floor of the start-up benchmark (bench/startup.sh): the least a game on
// SDL 1.2 and OpenGL does before its first frame. It opens a 1024x768 window
// with an OpenGL context, clears it, presents that one frame and prints
// "FIRST_FRAME <ms of CLOCK_MONOTONIC>"; then it idles as a menu would (events
// read, the cleared frame presented about 60 times a second) until it is asked
// to quit. Built by bench/startup.sh with SDL's and OpenGL's flags only.
#include <GL/gl.h>
#include <SDL.h>

#include <cstdio>
#include <ctime>

int main(int, char**) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    if (!SDL_SetVideoMode(1024, 768, 0, SDL_OPENGL)) {
        fprintf(stderr, "SDL_SetVideoMode: %s\n", SDL_GetError());
        return 1;
    }
    SDL_WM_SetCaption("startup floor", nullptr);
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    SDL_GL_SwapBuffers();
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    printf("FIRST_FRAME %.3f\n", (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6);
    fflush(stdout);
    for (;;) {
        SDL_Event e;
        while (SDL_PollEvent(&e))
            if (e.type == SDL_QUIT) {
                SDL_Quit();
                return 0;
            }
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapBuffers();
        SDL_Delay(16);
    }
}
