// Bitmap fonts: ".bft" files that place every glyph of a font in one texture.
//
// Up to FONT_POOL_SIZE fonts are loaded at once; a `FontHandle` is the slot
// index. Text is UTF-8; characters the font lacks are skipped without moving
// the pen. Drawing queues one textured rectangle per glyph (spaces queue none).
//
// File layout (little-endian): "FONT", line height (u16), length L of the
// texture file name (u16, at most 63), the name (L bytes, no terminator),
// glyph count N (u16), then N records of eight signed 16-bit fields: code, x,
// y, width, height, x offset, y offset, advance.
#pragma once

#include <cstdint>

#include "korvo/files.h"
#include "korvo/geometry.h"
#include "korvo/sys_gfx_sdl.h"

using FontHandle = uint32_t;

constexpr uint32_t FONT_POOL_SIZE = 4;
constexpr uint32_t FONT_MAX_TEX_NAME = 63;

struct FontChar {
    uint32_t code;  // sign-extended from the file's 16 bits
    RectF src;      // glyph rectangle in the texture
    float xoff, yoff;
    float advance;
};

struct Font {
    TexHandle tex;
    float height;  // line height in texture pixels
    uint32_t count;
    FontChar* chars;  // sorted by code, ascending
    bool used;
    float scale;
};

FontHandle font_load(const char* path);
FontHandle font_load_ex(const char* path, float scale);
// `tex_prefix`, when not null, is joined in front of the texture file name.
FontHandle font_load_exp(const char* path, float scale, const char* tex_prefix);
void font_free(FontHandle font);

// The loader's glyph table step: reads the glyph count and records that follow
// the texture file name in an open font file, adds a space when there is none
// (a space without advance borrows that of 'a') and sorts by code. Returns a
// tracked array of *count glyphs for the caller to release.
FontChar* font_read_chars(FileHandle file, uint32_t* count);

// Sum of the advances of the known characters times the font's scale; 0 for a
// handle that is not a loaded font.
float font_width(FontHandle font, const char* text);
// Line height times the font's scale; 0 for a handle that is not a loaded font.
float font_height(FontHandle font);

// Left-aligned text with its top-left corner at `topleft`.
void font_draw(FontHandle font, const char* text, uint32_t layer, const Vector2* topleft,
               Color tint);
// Text centred on `centre`, placement floored to whole units.
void font_draw_ex(FontHandle font, const char* text, uint32_t layer, const Vector2* centre,
                  float scale, Color tint);
// The rectangle that centred text of that scale occupies (not floored).
RectF font_rect_ex(FontHandle font, const char* text, const Vector2* centre, float scale);
// Text centred on `centre`, turned by `rotation` radians about it.
void font_draw_rot(FontHandle font, const char* text, uint32_t layer, const Vector2* centre,
                   float scale, float rotation, Color tint);
