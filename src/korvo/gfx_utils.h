// Drawing utilities: outline shapes queued as renderer lines, a textured
// rectangle centred on a point, and operations on RGBA8888 pixel buffers.
//
// Pixel buffers are arrays of `Color` (red in the low byte), rows top to
// bottom, `width` pixels per row, no padding.
#pragma once

#include <cstdint>

#include "korvo/geometry.h"
#include "korvo/sys_gfx_sdl.h"

// ---- Outlines (all through video_draw_line) ---------------------------------

// A cross of two lines 10 units long through pos.
void gfx_draw_point(uint32_t layer, const Vector2* pos, Color color);
// Four lines: top, right, bottom, left edge.
void gfx_draw_rect(uint32_t layer, const RectF* rect, Color color);
// The outline turned by rotation (radians) and scaled about the rectangle's centre.
void gfx_draw_rect_rotscale(uint32_t layer, const RectF* rect, float rotation, float scale,
                            Color color);
// A line from each point to the next and from the last back to the first.
// Nothing is drawn for count 0.
void gfx_draw_poly(uint32_t layer, const Vector2* points, uint32_t count, Color color);
void gfx_draw_tri(uint32_t layer, const Triangle* tri, Color color);
// `segments` lines around the circle, starting at angle 0; 0 segments draw nothing.
void gfx_draw_circle_ex(uint32_t layer, const Vector2* centre, float radius, Color color,
                        uint32_t segments);
// 13 segments.
void gfx_draw_circle(uint32_t layer, const Vector2* centre, float radius, Color color);

// The corners the rotated and scaled outline passes through, in drawing order
// (left top, right top, right bottom, left bottom before turning).
void gfx_rect_rotscale_corners(const RectF* rect, float rotation, float scale, Vector2 out[4]);
// The lines of gfx_draw_circle_ex, written to out (room for `segments`).
void gfx_circle_lines(const Vector2* centre, float radius, uint32_t segments, Segment* out);

// Queues the texture's source rectangle (the whole texture when source is null
// or its right and bottom are both 0) centred on centre, rotated and scaled.
void gfx_draw_textured_rect(TexHandle tex, uint32_t layer, const RectF* source,
                            const Vector2* centre, float rotation, float scale, Color color);

// ---- Pixel buffers ----------------------------------------------------------

// The blur kernel: 7 taps at offsets -3..3, weights summing to gaussian_div.
extern const int32_t gaussian_width;
extern const int32_t gaussian_kernel[7];
extern const int32_t gaussian_shifts[7];
extern const int32_t gaussian_div;

// The pixel at (x, y) with both clamped into the image.
Color gfx_sample_img(const Color* pixels, uint32_t width, uint32_t height, int32_t x, int32_t y);
// Separable Gaussian blur in place: horizontal pass, then vertical, each
// channel (alpha too) divided by 42 after each pass; edges repeat.
void gfx_blur(Color* pixels, uint32_t width, uint32_t height);
// src over dst by src's alpha, integer arithmetic; the result keeps dst's alpha.
Color gfx_blend(Color dst, Color src);
// A new tracked buffer of (width / 2) x (height / 2): each pixel the average of
// a 2 x 2 block (channel sums shifted right by 2). The caller releases it.
Color* gfx_downscale(const Color* pixels, uint32_t width, uint32_t height);
// Blends src, repeated as a tile shifted right by offset_x and down by offset_y,
// into dst over the rectangle of src's size at (x, y), cut to dst. Negative x or
// y skip that many source columns or rows.
void gfx_blit_ex(Color* dst, uint32_t dst_width, uint32_t dst_height, const Color* src,
                 uint32_t src_width, uint32_t src_height, int32_t x, int32_t y, int32_t offset_x,
                 int32_t offset_y);
void gfx_blit(Color* dst, uint32_t dst_width, uint32_t dst_height, const Color* src,
              uint32_t src_width, uint32_t src_height, int32_t x, int32_t y);
// Sets every pixel with x0 <= x < x1 and y0 <= y < y1; the rectangle is cut to
// the buffer.
void gfx_fill(Color* pixels, uint32_t width, uint32_t height, Color color, uint32_t x0, uint32_t y0,
              uint32_t x1, uint32_t y1);
// Writes the buffer as a 32-bit TGA.
void gfx_save_tga(const char* path, const Color* pixels, uint32_t width, uint32_t height);
