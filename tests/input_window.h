// Opens the window the input tests and the input probe program read events
// from: window_w x window_h pixels over a virtual space of virtual_w x
// virtual_h. Closed with close_input_window.
#pragma once

#include <SDL.h>

#include "korvo/sys_gfx_sdl.h"

inline void open_input_window(int window_w, int window_h, int virtual_w, int virtual_h) {
    video_init_ex(window_w, window_h, virtual_w, virtual_h, "input", false);
}

inline void close_input_window() { video_close(); }
