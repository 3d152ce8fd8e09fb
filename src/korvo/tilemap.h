// Tilemaps: grids of tiles in several layers drawn from tileset textures (with
// animated tile ranges), a collision bit per cell, placed objects and a camera.
//
// World coordinates are pixels of the map: cell (x, y) covers
// [x * tile_width, (x + 1) * tile_width) x [y * tile_height, (y + 1) * tile_height).
// Cells outside the map are solid. Tile values: 0 is empty, otherwise
// tileset * 1024 + tile index (tiles counted row by row across the tileset).
// Collision bit of cell i = x + y * width: bit 7 - i % 8 of byte i / 8.
//
// File (btm, little-endian): "BTM0"; tile_width, tile_height (u16, above 0);
// width, height (u32); tileset count, then per tileset a name length (u32, at
// most 75), the texture file name, an animation count and per animation
// duration (u32 ms, above 0), first and last tile (u32); object count, then id,
// x, y (u32, cells); layer count (at most 16), then per layer a name length,
// the name, a compressed size and that many bytes of the engine's LZ format
// expanding to width * height u16 tiles; last a compressed size and the LZ
// collision bits, ceil(width * height / 8) bytes. Anything that does not add
// up (sizes, counts, tileset indices, tile ranges) is "Invalid btm file".
//
// Times for tile animations are milliseconds (time_ms).
//
// Fatal texts: "Invalid btm file",
// "Tileset texture size should be divisable by tile size",
// "Too many tiles in tileset %d".
#pragma once

#include <cstdint>

#include "korvo/geometry.h"
#include "korvo/sys_gfx_sdl.h"

constexpr uint32_t TILEMAP_MAX_TILESET_TILES = 32;  // across and down
constexpr uint32_t TILEMAP_MAX_NAME = 75;           // texture file name bytes
constexpr uint32_t TILEMAP_TILES_PER_SET = 1024;

struct TileAnim {
    uint32_t first, last;  // tile indices within the tileset, first <= last
    float duration;        // milliseconds per frame, above 0
};

struct Tileset {
    TexHandle texture;
    uint32_t tiles_x, tiles_y;  // at most 32 each
    uint32_t n_anims;
    TileAnim* anims;
    bool owned;  // the texture is released with the map
};

struct TilemapObject {
    uint32_t id;
    Vector2 pos;  // world pixels
};

struct TilemapLayer {
    char* name;       // owned, or null
    uint16_t* tiles;  // width * height, row by row
    uint32_t render_layer;
};

struct Tilemap {
    uint32_t tile_width, tile_height;
    uint32_t width, height;
    uint32_t n_tilesets;
    Tileset* tilesets;
    uint32_t n_objects;
    TilemapObject* objects;
    uint32_t n_layers;
    TilemapLayer* layers;
    uint8_t* collision;
    Vector2 camera_pos;
    float camera_zoom;  // screen pixels per world pixel
    float camera_rot;   // radians
};

using TilemapHandle = Tilemap*;

// Texture seam for headless runs: loading, size and release of tileset
// textures (tex_load, tex_size, tex_free by default; null restores them).
using TilemapTexLoad = TexHandle (*)(const char* path);
using TilemapTexSize = void (*)(TexHandle tex, uint32_t* width, uint32_t* height);
using TilemapTexFree = void (*)(TexHandle tex);
void tilemap_set_tex_funcs(TilemapTexLoad load, TilemapTexSize size, TilemapTexFree release);

// Logs "Loading tilemap from file %s". Layer i gets render layer i; the camera
// looks at the map's centre with zoom 1 and rotation 0.
Tilemap* tilemap_load(const char* path);
// Empty layers (render layers 1, 2, ...), no collision, camera at the centre
// with zoom 1. Sizes must be above 0 and n_layers at most VIDEO_LAYERS.
Tilemap* tilemap_new(uint32_t tile_width, uint32_t tile_height, uint32_t width, uint32_t height,
                     uint32_t n_layers);
void tilemap_free(Tilemap* map);
// Sets tileset `index` (below TILEMAP_MAX_TILESETS) to a texture the map takes
// over (released with the map or when replaced); a list too short is extended
// with empty tilesets. Its size gives tiles across and down (the fatal texts of
// loading apply).
constexpr uint32_t TILEMAP_MAX_TILESETS = 64;
void tilemap_set_tileset(Tilemap* map, uint32_t index, TexHandle tex);

// Cell coordinates; outside the map is solid.
bool tilemap_is_solid(const Tilemap* map, int32_t x, int32_t y);
void tilemap_set_solid(Tilemap* map, uint32_t x, uint32_t y, bool solid);
// World coordinates; the cell is found by truncation toward zero.
bool tilemap_collide_point(const Tilemap* map, float x, float y);
// Samples the rectangle no further apart than one tile.
bool tilemap_collide(const Tilemap* map, const RectF* rect);
// The first point of the segment on a solid cell's edge, or `end`.
Vector2 tilemap_raycast(const Tilemap* map, const Vector2* start, const Vector2* end);
// The part of `offset` the rectangle can move before touching a solid cell.
Vector2 tilemap_collide_swept_rectf(const Tilemap* map, const RectF* rect, const Vector2* offset);

// Only the viewport's width and height are used.
Vector2 tilemap_world2screen_point(const Tilemap* map, const RectF* viewport, const Vector2* p);
Vector2 tilemap_screen2world_point(const Tilemap* map, const RectF* viewport, const Vector2* p);
RectF tilemap_world2screen(const Tilemap* map, const RectF* viewport, const RectF* rect);
RectF tilemap_screen2world(const Tilemap* map, const RectF* viewport, const RectF* rect);

// Queues the visible tiles; `time` in milliseconds drives the tile animations.
void tilemap_render(const Tilemap* map, const RectF* viewport, float time);
// The tile index drawn for tile index `i` of tileset `ts` at `time` ms.
uint32_t tilemap_anim_tile(const Tileset* ts, uint32_t i, float time);
