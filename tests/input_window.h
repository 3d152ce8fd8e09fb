// Opens the window the input tests and the input probe program read events
// from: window_w x window_h pixels over a virtual space of virtual_w x
// virtual_h. Closed with close_input_window.
#pragma once

#include <SDL/SDL.h>

#include "korvo/deps_pending.h"

inline void open_input_window(int window_w, int window_h, int virtual_w, int virtual_h) {
#ifdef KORVO_RENDERER_PENDING
    SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER);
    SDL_WM_SetCaption("input", nullptr);
    SDL_SetVideoMode(window_w, window_h, 0, SDL_SWSURFACE);
    x_size_factor = (float)virtual_w / (float)window_w;
    y_size_factor = (float)virtual_h / (float)window_h;
#else
    video_init_ex(window_w, window_h, virtual_w, virtual_h, "input", false);
#endif
}

inline void close_input_window() {
#ifdef KORVO_RENDERER_PENDING
    SDL_Quit();
#else
    video_close();
#endif
}
