// The video renderer: the SDL window with its OpenGL context, every texture,
// and the 16 drawing layers.
//
// Callers queue textured rectangles and coloured lines into layers during the
// frame; `video_present` draws them all at once, layer 0 first (at the back),
// grouping each layer's rectangles by texture, then swaps buffers and empties
// the queues. Drawing uses a virtual coordinate space (origin top left, y
// down) stretched over the whole window.
//
// Layers are 0..15 and texture handles must be live: neither is checked.
// video_close ends everything but the background colour and the
// nearest-neighbour filtering of video_init_exr, which last for the run.
//
// Fatal errors: "Unable to initialize SDL", "Unable to set video mode",
// "Texture dimensions must be power of 2", "Can't create texture so large!",
// "OpenGL error while loading texture, id N", and for a file "PATH: Unable to
// decode image", "PATH: Texture dimensions is not power of 2", "PATH: Only
// RGBA8888 pixel format is supported".
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvo/geometry.h"

// A texture slot index; slots are shared by path and reference-counted.
using TexHandle = uint32_t;

constexpr uint32_t VIDEO_LAYERS = 16;

// Layer blend modes. Other values are accepted and leave the previous OpenGL
// blend function in force.
enum BlendMode : uint32_t {
    BM_NORMAL = 0,    // source alpha, one minus source alpha
    BM_ADD = 1,       // source alpha, one
    BM_MULTIPLY = 2,  // destination colour, zero
};

// One queued rectangle.
struct TexturedRect {
    TexHandle tex;
    float u_left, v_top, u_right, v_bottom;  // texture coordinates of the edges
    float x0, y0, x1, y1;                    // destination before rotation
    Color color;                             // tint, multiplied with the texture
    float rotation;                          // radians, about the centre
};
static_assert(sizeof(TexturedRect) == 11 * 4);

// One queued line.
struct ColoredLine {
    float start_x, start_y, end_x, end_y;
    Color color;
};

// Filled by `video_present`.
struct VideoStats {
    uint32_t frame;          // number of the frame presented
    uint32_t texture_slots;  // used or free
    uint32_t sorted_layers;  // layers that held more than 2 rectangles
    uint32_t batches;        // quad batches ended, plus one line pass per layer
    uint32_t rects;          // rectangles drawn
    uint32_t lines;          // lines drawn
    uint32_t binds;          // texture binds
    uint32_t layers;         // 16
    uint32_t* layer_rects;   // 16 counts, before sorting
    uint32_t* layer_lines;   // 16 counts
};

// Virtual width / window width and virtual height / window height (for turning
// window positions into virtual coordinates).
float video_x_size_factor(void);
float video_y_size_factor(void);

// Starts SDL when needed and returns the desktop resolution.
void video_get_native_resolution(uint32_t* width, uint32_t* height);
void video_init(uint32_t width, uint32_t height, const char* caption);
// A window of width x height pixels showing a virtual_width x virtual_height space.
void video_init_ex(uint32_t width, uint32_t height, uint32_t virtual_width, uint32_t virtual_height,
                   const char* caption, bool fullscreen);
// As video_init_ex, with nearest-neighbour filtering for every texture.
void video_init_exr(uint32_t width, uint32_t height, uint32_t virtual_width,
                    uint32_t virtual_height, const char* caption, bool fullscreen);
void video_close(void);
// True from video_init* until video_close.
bool video_is_open(void);

// Before start-up, whether a window can be opened at all: chooses the "x11"
// driver when SDL_VIDEODRIVER is unset (SDL would otherwise try a
// text-terminal driver, fail, and leave the terminal in a bad state), refuses
// x11 without DISPLAY, then starts SDL's video and leaves it running for
// video_init* (video_close stops it; a process that ends before opening the
// window needs nothing more). For `cannot_open`, SDL's reason is copied into
// `error`.
enum class DisplayProbe { ok, no_display, cannot_open };
DisplayProbe video_probe_display(char* error, size_t error_size);

// Fullscreen on and off while the window is open. The window keeps its OpenGL
// context, so every texture stays loaded, and keeps its size in pixels, so the
// virtual space, the size factors and the pointer mapping stay as they were:
// the window is moved onto a black window covering the screen (taking the
// display mode nearest its size when the display offers modes; otherwise it
// shows centred) and back into its own frame. A platform that cannot switch
// in place (one that would have to make a new OpenGL context) is left in its
// mode with the warning "Unable to switch to fullscreen" or "Unable to leave
// fullscreen". Returns whether the window now shows the mode asked for (true
// when it already did); false with no window open, which changes nothing.
bool video_set_fullscreen(bool fullscreen);
// Whether the open window is fullscreen (opened so, or switched); false with
// no window.
bool video_is_fullscreen(void);
// Background colour; may be set before the window exists.
void video_clear_color(Color color);
void video_present(void);
uint32_t video_get_frame(void);
const VideoStats* video_stats(void);

void video_set_blendmode(uint32_t layer, BlendMode mode);
// Six floats m0..m5: x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5. Only the
// pointer is kept: the caller keeps the floats alive while it is set. Null
// removes the transform.
void video_set_transform(uint32_t layer, const float* matrix);

// `source` is in texture pixels (null: the whole texture). A `dest` whose right
// and bottom are both 0 takes the source's size at its left and top.
void video_draw_rect(TexHandle tex, uint32_t layer, const RectF* source, const RectF* dest,
                     Color color);
void video_draw_rect_rotated(TexHandle tex, uint32_t layer, const RectF* source, const RectF* dest,
                             float rotation, Color color);
void video_draw_line(uint32_t layer, const Vector2* start, const Vector2* end, Color color);

// Filter run on freshly decoded RGBA8888 pixels before upload.
using TexFilter = void (*)(Color* pixels, uint32_t width, uint32_t height);

// An empty RGBA texture; sizes must be powers of two.
TexHandle tex_create(uint32_t width, uint32_t height);
TexHandle tex_load(const char* path);
TexHandle tex_load_filter(const char* path, TexFilter filter);
// Replaces a sub-rectangle of the texture with RGBA8888 pixels.
void tex_blit(TexHandle tex, const Color* pixels, uint32_t x, uint32_t y, uint32_t width,
              uint32_t height);
void tex_size(TexHandle tex, uint32_t* width, uint32_t* height);
// Divisor applied to source coordinates (1 at creation).
void tex_scale(TexHandle tex, float scale);
void tex_free(TexHandle tex);
