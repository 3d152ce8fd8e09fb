// Sprite sheets: one MML description names every sprite and animation, the
// texture it lives in and where. Entries load their texture on first use (or
// at start-up when listed in "preload") and draw through the renderer, scaled
// by the sheet's global scale.
//
// Description: root "sprsheet" with children, in any order:
//   (prefix "folder/")          joined in front of every texture file name
//   (scale 2)                   the sheet scale
//   (img NAME (tex FILE) (src "l,t,r,b") (cntr "x,y"))
//   (anim NAME (tex FILE) (src "l,t,r,b") (frames N) (offset "x,y") (grid "cols,rows"))
//   (preload "name,name")       entries loaded at start-up
// A `SprHandle` is the entry's index in file order.
#pragma once

#include <cstdint>

#include "korvo/geometry.h"
#include "korvo/sys_gfx_sdl.h"

using SprHandle = uint32_t;

constexpr uint32_t SPRSHEET_MAX_PREFIX = 63;

struct SprDesc {
    const char* name;      // points into the parsed description
    const char* tex_name;  // likewise; without the prefix
    TexHandle tex;         // valid once loaded
    RectF src;             // image rectangle, or frame 0 of an animation
    Vector2 cntr_offset;   // image pivot offset, already scaled
    bool loaded;
    uint32_t frames;  // 1 for an image
    uint32_t grid_x, grid_y;
    float tex_width, tex_height;  // animations, filled at load
    Vector2 offset;               // animations: distance between frames
};

void sprsheet_init(const char* path);
void sprsheet_close(void);

// Whether a sheet is open (between sprsheet_init and sprsheet_close).
bool sprsheet_is_open(void);
// Number of entries of the open sheet (0 when none); handles are below it.
uint32_t sprsheet_count(void);

SprHandle sprsheet_get_handle(const char* name);

void sprsheet_get(const char* name, TexHandle* tex, RectF* src);
void sprsheet_get_h(SprHandle handle, TexHandle* tex, RectF* src);
void sprsheet_get_ex(const char* name, TexHandle* tex, RectF* src, Vector2* cntr_offset);
// `cntr_offset` may be null.
void sprsheet_get_ex_h(SprHandle handle, TexHandle* tex, RectF* src, Vector2* cntr_offset);

void sprsheet_get_anim(const char* name, uint32_t frame, TexHandle* tex, RectF* src);
void sprsheet_get_anim_h(SprHandle handle, uint32_t frame, TexHandle* tex, RectF* src);
uint32_t sprsheet_get_anim_frames(const char* name);
uint32_t sprsheet_get_anim_frames_h(SprHandle handle);

// Scale times the width and height of the source rectangle (frame 0 for an
// animation). Does not load the texture.
Vector2 sprsheet_get_size(const char* name);
Vector2 sprsheet_get_size_h(SprHandle handle);

// A `dest` whose right and bottom are both 0 takes the scaled source size.
void spr_draw(const char* name, uint32_t layer, const RectF* dest, Color tint);
void spr_draw_h(SprHandle handle, uint32_t layer, const RectF* dest, Color tint);
void spr_draw_anim(const char* name, uint32_t frame, uint32_t layer, const RectF* dest, Color tint);
void spr_draw_anim_h(SprHandle handle, uint32_t frame, uint32_t layer, const RectF* dest,
                     Color tint);

// Centred on `pos` (moved by the rotated pivot offset), rotated and scaled by
// `scale` times the sheet scale.
void spr_draw_cntr(const char* name, uint32_t layer, const Vector2* pos, float rotation,
                   float scale, Color tint);
void spr_draw_cntr_h(SprHandle handle, uint32_t layer, const Vector2* pos, float rotation,
                     float scale, Color tint);
void spr_draw_anim_cntr(const char* name, uint32_t frame, uint32_t layer, const Vector2* pos,
                        float rotation, float scale, Color tint);
void spr_draw_anim_cntr_h(SprHandle handle, uint32_t frame, uint32_t layer, const Vector2* pos,
                          float rotation, float scale, Color tint);
