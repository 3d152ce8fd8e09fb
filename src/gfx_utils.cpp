/*
 * Drawing helpers built on the video layer, plus CPU routines for pixel buffers. The outline
 * helpers reduce rectangles, polygons, triangles, points and circles to video_draw_line calls
 * through closed_outline, and gfx_draw_textured_rect derives a destination rectangle from a source
 * rectangle and a scale. The pixel routines work on row-major arrays of 32-bit Color, width pixels
 * per row: a separable 7-tap blur, alpha blending, a 2x box downscale, wrapped tiling blits, a
 * rectangle fill and a TGA save. gfx_blur frees its MEM_ALLOC buffers, while gfx_downscale returns
 * its buffer to the caller.
 */
#include "korvo/gfx_utils.h"

#include <algorithm>
#include <cmath>

#include "korvo/image.h"
#include "korvo/memory.h"

// ---- Outlines ---------------------------------------------------------------

namespace {

void line(uint32_t layer, Vector2 a, Vector2 b, Color color) {
    video_draw_line(layer, &a, &b, color);
}

void closed_outline(uint32_t layer, const Vector2* points, uint32_t count, Color color) {
    // Joins each point to the next, then closes the loop back to the first. count must be at least
    // 1, and a single point draws a zero-length line.
    for (uint32_t i = 0; i + 1 < count; ++i) line(layer, points[i], points[i + 1], color);
    line(layer, points[count - 1], points[0], color);
}

}  // namespace

void gfx_draw_point(uint32_t layer, const Vector2* pos, Color color) {
    float x = pos->x, y = pos->y;
    // An X 10 units across, centred on pos.
    line(layer, {x - 5.0f, y - 5.0f}, {x + 5.0f, y + 5.0f}, color);
    line(layer, {x + 5.0f, y - 5.0f}, {x - 5.0f, y + 5.0f}, color);
}

void gfx_draw_rect(uint32_t layer, const RectF* r, Color color) {
    const Vector2 corners[4] = {
        {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
    closed_outline(layer, corners, 4, color);
}

// Same corner order as gfx_draw_rect. Each corner is turned about the rectangle's centre and
// scaled from it; rotation 0 and scale 1 return the plain corners.
void gfx_rect_rotscale_corners(const RectF* r, float rotation, float scale, Vector2 out[4]) {
    const Vector2 c = {(r->left + r->right) / 2.0f, (r->top + r->bottom) / 2.0f};
    const Vector2 corners[4] = {
        {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
    const float cs = cosf(rotation), sn = sinf(rotation);
    for (int i = 0; i < 4; ++i) {
        const float dx = corners[i].x - c.x, dy = corners[i].y - c.y;
        out[i] = {c.x + scale * (dx * cs - dy * sn), c.y + scale * (dx * sn + dy * cs)};
    }
}

void gfx_draw_rect_rotscale(uint32_t layer, const RectF* rect, float rotation, float scale,
                            Color color) {
    Vector2 corners[4];
    gfx_rect_rotscale_corners(rect, rotation, scale, corners);
    closed_outline(layer, corners, 4, color);
}

void gfx_draw_poly(uint32_t layer, const Vector2* points, uint32_t count, Color color) {
    // Guards closed_outline, which needs at least one point.
    if (count == 0) return;
    closed_outline(layer, points, count, color);
}

void gfx_draw_tri(uint32_t layer, const Triangle* t, Color color) {
    const Vector2 points[3] = {t->p1, t->p2, t->p3};
    closed_outline(layer, points, 3, color);
}

namespace {

Segment circle_line(const Vector2* c, float radius, uint32_t segments, uint32_t i) {
    // Chord i spans the fraction i/segments to (i+1)/segments of a full turn, so segments chords
    // close the circle.
    const float step = 6.283185306f / (float)segments;
    const float a = ((float)i / (float)segments) * 3.141592653f * 2.0f;
    return {{c->x + radius * cosf(a), c->y + radius * sinf(a)},
            {c->x + radius * cosf(a + step), c->y + radius * sinf(a + step)}};
}

}  // namespace

void gfx_circle_lines(const Vector2* centre, float radius, uint32_t segments, Segment* out) {
    // out must hold segments entries.
    for (uint32_t i = 0; i < segments; ++i) out[i] = circle_line(centre, radius, segments, i);
}

void gfx_draw_circle_ex(uint32_t layer, const Vector2* centre, float radius, Color color,
                        uint32_t segments) {
    for (uint32_t i = 0; i < segments; ++i) {
        const Segment s = circle_line(centre, radius, segments, i);
        video_draw_line(layer, &s.p1, &s.p2, color);
    }
}

void gfx_draw_circle(uint32_t layer, const Vector2* centre, float radius, Color color) {
    // 13 chords by default.
    gfx_draw_circle_ex(layer, centre, radius, color, 13);
}

void gfx_draw_textured_rect(TexHandle tex, uint32_t layer, const RectF* source,
                            const Vector2* centre, float rotation, float scale, Color color) {
    RectF src;
    // A null source, or one with right and bottom both 0, means the whole texture, whose size is
    // read with tex_size.
    if (!source || (source->right == 0.0f && source->bottom == 0.0f)) {
        uint32_t w = 0, h = 0;
        tex_size(tex, &w, &h);
        src = {0.0f, 0.0f, (float)w, (float)h};
    } else {
        src = *source;
    }
    // The destination is the source size times scale, centred on centre. Example: a 32x16 source
    // at scale 2 on (100,100) gives 68..132 by 84..116.
    const float hw = scale * (src.right - src.left) / 2.0f;
    const float hh = scale * (src.bottom - src.top) / 2.0f;
    const RectF dest = {centre->x - hw, centre->y - hh, centre->x + hw, centre->y + hh};
    video_draw_rect_rotated(tex, layer, &src, &dest, rotation, color);
}

// ---- Pixel buffers ----------------------------------------------------------

const int32_t gaussian_width = 7;
// The weights sum to 42, matching gaussian_div; gfx_blur writes these weights and the divisor out
// inline.
const int32_t gaussian_kernel[7] = {2, 4, 8, 14, 8, 4, 2};
// Row offsets of the seven taps, used by the vertical pass of gfx_blur.
const int32_t gaussian_shifts[7] = {-3, -2, -1, 0, 1, 2, 3};
const int32_t gaussian_div = 42;

namespace {

// A pixel spread over four 16-bit lanes (red lowest), so one 64-bit multiply-add
// weighs all four channels at once. Lane sums stay below 42 * 255 < 65536.
inline uint64_t spread(Color c) {
    const uint64_t v = c;
    // Example: 0x11223344 becomes 0x0011002200330044.
    return (v & 0xFF) | ((v & 0xFF00) << 8) | ((v & 0xFF0000) << 16) | ((v & 0xFF000000) << 24);
}

inline uint64_t lanes_div42(uint64_t s) {
    // Each lane is divided on its own; dividing the whole word would carry the remainders of high
    // lanes into the lanes below.
    const uint64_t r = (s & 0xFFFF) / 42, g = ((s >> 16) & 0xFFFF) / 42;
    const uint64_t b = ((s >> 32) & 0xFFFF) / 42, a = (s >> 48) / 42;
    return r | (g << 16) | (b << 32) | (a << 48);
}

inline Color pack(uint64_t v) {
    // Inverse of spread. Lanes must be at most 255, which holds after a weighted sum of bytes is
    // divided by the sum of its weights.
    return (Color)((v & 0xFF) | ((v >> 8) & 0xFF00) | ((v >> 16) & 0xFF0000) |
                   ((v >> 24) & 0xFF000000));
}

}  // namespace

Color gfx_sample_img(const Color* pixels, uint32_t width, uint32_t height, int32_t x, int32_t y) {
    // Coordinates are clamped to the edges, so any x and y read the nearest border pixel; width
    // and height must be nonzero.
    const int64_t cx = std::clamp<int64_t>(x, 0, (int64_t)width - 1);
    const int64_t cy = std::clamp<int64_t>(y, 0, (int64_t)height - 1);
    return pixels[cy * (int64_t)width + cx];
}

void gfx_blur(Color* pixels, uint32_t width, uint32_t height) {
    // An empty image is left untouched.
    if (width == 0 || height == 0) return;
    const size_t n = (size_t)width * height;
    // The horizontal result, already divided, kept spread for the vertical pass;
    // the row buffer holds one spread source row with 3 repeated pixels each side.
    auto* tmp = static_cast<uint64_t*>(MEM_ALLOC(n * sizeof(uint64_t)));
    auto* row = static_cast<uint64_t*>(MEM_ALLOC((width + 6) * sizeof(uint64_t)));
    for (uint32_t y = 0; y < height; ++y) {
        const Color* src = pixels + (size_t)y * width;
        // Source row goes into the middle of the padded buffer.
        for (uint32_t x = 0; x < width; ++x) row[x + 3] = spread(src[x]);
        // The first and last pixels are repeated three times each, so edge taps read the border
        // pixel, just as clamping would.
        for (int k = 0; k < 3; ++k) {
            row[k] = row[3];
            row[width + 3 + k] = row[width + 2];
        }
        uint64_t* out = tmp + (size_t)y * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t* p = row + x;
            // p[3] is the centre pixel, and the weights mirror gaussian_kernel. Dividing in this
            // pass keeps every lane of tmp at most 255, so the vertical sums also stay below 42 *
            // 255.
            const uint64_t s =
                2 * (p[0] + p[6]) + 4 * (p[1] + p[5]) + 8 * (p[2] + p[4]) + 14 * p[3];
            out[x] = lanes_div42(s);
        }
    }
    // The vertical pass combines seven tmp rows per output row, clamped at the top and bottom. It
    // reads only tmp, so writing over pixels row by row does not change its input.
    const int64_t last = (int64_t)height - 1;
    for (uint32_t y = 0; y < height; ++y) {
        const uint64_t* r[7];
        for (int k = 0; k < 7; ++k) {
            const int64_t yy = std::clamp<int64_t>((int64_t)y + gaussian_shifts[k], 0, last);
            r[k] = tmp + (size_t)yy * width;
        }
        Color* out = pixels + (size_t)y * width;
        for (uint32_t x = 0; x < width; ++x) {
            const uint64_t s = 2 * (r[0][x] + r[6][x]) + 4 * (r[1][x] + r[5][x]) +
                               8 * (r[2][x] + r[4][x]) + 14 * r[3][x];
            out[x] = pack(lanes_div42(s));
        }
    }
    MEM_FREE(row);
    MEM_FREE(tmp);
}

Color gfx_blend(Color dst, Color src) {
    // Source-over blend of the three color bytes by source alpha, rounded down. The destination's
    // alpha byte is kept unchanged. Example: alpha 128 with s=255 and d=0 gives 128.
    const uint32_t a = src >> 24;
    Color out = dst & 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
        const uint32_t s = (src >> shift) & 0xFF, d = (dst >> shift) & 0xFF;
        out |= ((s * a + d * (255 - a)) / 255) << shift;
    }
    return out;
}

Color* gfx_downscale(const Color* pixels, uint32_t width, uint32_t height) {
    // Each dimension is halved, rounding down, by averaging 2x2 blocks, so an odd last row or
    // column is dropped. The w*h result comes from MEM_ALLOC and belongs to the caller.
    const uint32_t w = width / 2, h = height / 2;
    auto* out = static_cast<Color*>(MEM_ALLOC((size_t)w * h * sizeof(Color)));
    for (uint32_t y = 0; y < h; ++y) {
        const Color* r0 = pixels + (size_t)(2 * y) * width;
        const Color* r1 = r0 + width;
        Color* o = out + (size_t)y * w;
        for (uint32_t x = 0; x < w; ++x) {
            const Color a = r0[2 * x], b = r0[2 * x + 1], c = r1[2 * x], d = r1[2 * x + 1];
            // Red and blue, then green and alpha, in 16-bit lanes: sums of four
            // bytes fit in 10 bits.
            const uint32_t even =
                (a & 0x00FF00FF) + (b & 0x00FF00FF) + (c & 0x00FF00FF) + (d & 0x00FF00FF);
            const uint32_t odd = ((a >> 8) & 0x00FF00FF) + ((b >> 8) & 0x00FF00FF) +
                                 ((c >> 8) & 0x00FF00FF) + ((d >> 8) & 0x00FF00FF);
            // Shifting right by 2 divides each lane by 4, rounding down, and the mask drops bits
            // shifted in from the lane above. Example: red bytes 10, 20, 30 and 41 sum to 101 and
            // give 25.
            o[x] = ((even >> 2) & 0x00FF00FF) | (((odd >> 2) & 0x00FF00FF) << 8);
        }
    }
    return out;
}

void gfx_blit_ex(Color* dst, uint32_t dst_width, uint32_t dst_height, const Color* src,
                 uint32_t src_width, uint32_t src_height, int32_t x, int32_t y, int32_t offset_x,
                 int32_t offset_y) {
    // Alpha-blends src onto dst with its top-left at (x,y), clipped to dst. The source is tiled by
    // wrapping, with offset_x and offset_y shifting which source pixel lands at (x,y). Negative x
    // or y skip that many leading source columns or rows.
    if (src_width == 0 || src_height == 0) return;
    const int64_t skip_x = x < 0 ? -(int64_t)x : 0, skip_y = y < 0 ? -(int64_t)y : 0;
    const int64_t x0 = x < 0 ? 0 : x, y0 = y < 0 ? 0 : y;
    const int64_t w = std::min<int64_t>((int64_t)src_width - skip_x, (int64_t)dst_width - x0);
    const int64_t h = std::min<int64_t>((int64_t)src_height - skip_y, (int64_t)dst_height - y0);
    // The source lies wholly outside dst.
    if (w <= 0 || h <= 0) return;
    // Where the tile starts, reduced into the source (offsets of any size or
    // sign stay inside it).
    auto wrap = [](int64_t v, int64_t m) { return ((v % m) + m) % m; };
    // wrap brings negatives into 0..m-1 because C++ % keeps the dividend's sign, e.g. wrap(-5, 4)
    // = 3. Example: width 4, offset_x 1 and x = -2 give skip 2 and start column (4-1+2) mod 4 = 1.
    const int64_t sx0 = wrap((int64_t)src_width - offset_x + skip_x, src_width);
    const int64_t sy0 = wrap((int64_t)src_height - offset_y + skip_y, src_height);
    for (int64_t i = 0; i < h; ++i) {
        // Source rows wrap the same way columns do.
        const Color* srow = src + (size_t)((sy0 + i) % src_height) * src_width;
        Color* drow = dst + (size_t)(y0 + i) * dst_width + x0;
        int64_t sx = sx0;
        for (int64_t j = 0; j < w; ++j) {
            drow[j] = gfx_blend(drow[j], srow[sx]);
            // When a row runs past the source's width, it continues from the first source column.
            if (++sx == (int64_t)src_width) sx = 0;
        }
    }
}

void gfx_blit(Color* dst, uint32_t dst_width, uint32_t dst_height, const Color* src,
              uint32_t src_width, uint32_t src_height, int32_t x, int32_t y) {
    gfx_blit_ex(dst, dst_width, dst_height, src, src_width, src_height, x, y, 0, 0);
}

void gfx_fill(Color* pixels, uint32_t width, uint32_t height, Color color, uint32_t x0, uint32_t y0,
              uint32_t x1, uint32_t y1) {
    // Fills the half-open box [x0,x1) by [y0,y1), with x1 and y1 cut to the image. A start at or
    // beyond the end fills nothing.
    x1 = std::min(x1, width);
    y1 = std::min(y1, height);
    for (uint32_t y = y0; y < y1; ++y)
        for (uint32_t x = x0; x < x1; ++x) pixels[(size_t)y * width + x] = color;
}

void gfx_save_tga(const char* path, const Color* pixels, uint32_t width, uint32_t height) {
    // Passes the arguments through to image_write_tga, with width and height placed ahead of the
    // pixels.
    image_write_tga(path, width, height, pixels);
}
