// What the input and drawing modules take from the renderer and the image
// writer. While those modules are not in the tree yet this header declares the
// few names used here and src/deps_pending.cpp gives them stand-in
// definitions; as each module arrives its own header takes over. Remove both
// files once both are in.
#pragma once

#include <cstdint>

#include "korvo/async.h"
#include "korvo/geometry.h"

#if __has_include("korvo/sys_gfx_sdl.h")
#include "korvo/sys_gfx_sdl.h"
#else
#define KORVO_RENDERER_PENDING 1
using TexHandle = uint32_t;
// Virtual size divided by window size, set when the window opens.
extern float x_size_factor, y_size_factor;
void video_draw_line(uint32_t layer, const Vector2* start, const Vector2* end, Color color);
void video_draw_rect_rotated(TexHandle tex, uint32_t layer, const RectF* source, const RectF* dest,
                             float rotation, Color color);
void tex_size(TexHandle tex, uint32_t* width, uint32_t* height);
#endif

#if __has_include("korvo/image.h")
#include "korvo/image.h"
#else
#define KORVO_IMAGE_PENDING 1
void image_write_tga(const char* path, uint32_t width, uint32_t height, const void* pixels);
#endif
