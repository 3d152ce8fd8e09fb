// Tilemaps: the btm loader, collision queries, camera conversions and drawing.
#include "korvo/tilemap.h"

#include <cmath>
#include <cstring>

#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

namespace {

constexpr uint32_t kMagic = 0x304D5442;  // "BTM0"
constexpr uint64_t kMaxLzRatio = 18;     // LZ output is at most ~17 bytes per input byte
constexpr const char* kInvalid = "Invalid btm file";

// Fallback restored by tilemap_set_tex_funcs when it is given a null load function.
TexHandle default_load(const char* path) { return tex_load(path); }

// Texture seam; outlives any map.
struct TexFuncs {
    TilemapTexLoad load = default_load;
    TilemapTexSize size = tex_size;
    TilemapTexFree release = tex_free;
};
// One global set of texture functions serves every map, so textures loaded under one set are
// released through whatever set is installed when the map is freed or a tileset is replaced.
TexFuncs tex_funcs;

// Bounds-checked little-endian reader over a whole file in memory.
struct Reader {
    const uint8_t* p;
    size_t left;
    // Every read below calls this before advancing. It relies on LOG_ERROR not returning, because
    // `left` is unsigned and would wrap if a short read went on.
    void need(size_t n) const {
        if (n > left) LOG_ERROR("%s", kInvalid);
    }
    // Bytes are assembled least significant first. For example, 01 02 00 00 gives 0x201 = 513.
    uint32_t u32() {
        need(4);
        const uint32_t v =
            uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        p += 4;
        left -= 4;
        return v;
    }
    uint16_t u16() {
        need(2);
        const uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        left -= 2;
        return v;
    }
    // Returns a pointer into the in-memory file rather than a copy, so it is valid only while the
    // caller's file buffer lives.
    const uint8_t* bytes(size_t n) {
        need(n);
        const uint8_t* b = p;
        p += n;
        left -= n;
        return b;
    }
    // A count of records of at least `min_bytes` each that must fit in the rest.
    uint32_t count(size_t min_bytes) {
        // `left` is checked after the count itself has been consumed. The product is widened to 64
        // bits so a huge count cannot overflow. For example, count(12) with 100 bytes left accepts
        // at most 8.
        const uint32_t n = u32();
        if (uint64_t(n) * min_bytes > left) LOG_ERROR("%s", kInvalid);
        return n;
    }
};

// A zero-size request still allocates one byte, so zero-count arrays get a real pointer. The
// memory is zeroed, so every pointer and count of a fresh Tilemap starts null or zero, which
// free_map depends on.
void* zalloc(size_t n) {
    void* p = MEM_ALLOC(n ? n : 1);
    memset(p, 0, n ? n : 1);
    return p;
}

// Frees a map and the tileset textures it owns.
void free_map(Tilemap* map) {
    if (!map) return;
    if (map->tilesets) {
        for (uint32_t i = 0; i < map->n_tilesets; ++i) {
            if (map->tilesets[i].owned) tex_funcs.release(map->tilesets[i].texture);
            if (map->tilesets[i].anims) MEM_FREE(map->tilesets[i].anims);
        }
        MEM_FREE(map->tilesets);
    }
    if (map->objects) MEM_FREE(map->objects);
    if (map->layers) {
        for (uint32_t i = 0; i < map->n_layers; ++i) {
            if (map->layers[i].name) MEM_FREE(map->layers[i].name);
            if (map->layers[i].tiles) MEM_FREE(map->layers[i].tiles);
        }
        MEM_FREE(map->layers);
    }
    if (map->collision) MEM_FREE(map->collision);
    MEM_FREE(map);
}

// Owns a map being loaded until it is handed out; frees it when a fatal
// error unwinds.
struct MapGuard {
    Tilemap* map = nullptr;
    ~MapGuard() { free_map(map); }
};

// Decompresses one LZ block that must expand to exactly `expect` bytes.
uint8_t* read_lz(Reader* r, uint64_t expect) {
    // A block is a u32 compressed size followed by that many bytes. The first four of those bytes
    // hold the uncompressed length, little-endian.
    const uint32_t size = r->u32();
    const uint8_t* data = r->bytes(size);
    // The size must hold the length header, the output must fit 32 bits, and the output must
    // respect the expansion bound. For example, a 100-byte block may declare at most 100*18+64 =
    // 1864 bytes.
    if (size < 4 || expect > 0xFFFFFFFFull || expect > uint64_t(size) * kMaxLzRatio + 64)
        LOG_ERROR("%s", kInvalid);
    const uint32_t declared = uint32_t(data[0]) | uint32_t(data[1]) << 8 | uint32_t(data[2]) << 16 |
                              uint32_t(data[3]) << 24;
    if (declared != expect) LOG_ERROR("%s", kInvalid);
    uint32_t got = 0;
    // The output sits in a BlockOwner so that a length mismatch below frees it while the failure
    // unwinds. release() hands ownership to the caller.
    BlockOwner<uint8_t> out{LZ_DECOMPRESS(data, size, &got)};
    if (got != expect) LOG_ERROR("%s", kInvalid);
    return out.release();
}

void center_camera(Tilemap* map) {
    // Puts the camera at the centre of the map in pixels. For example, 16x16 tiles on a 40x30 map
    // give (320, 240).
    map->camera_pos = {float(map->tile_width) * float(map->width) / 2.0f,
                       float(map->tile_height) * float(map->height) / 2.0f};
    map->camera_zoom = 1.0f;
    map->camera_rot = 0.0f;
}

// ceil(w / tile) sample steps, at least one, so a thin rectangle never divides by zero.
float sample_steps(float w, uint32_t tile) {
    // For example, w = 33 with 16-pixel tiles gives ceil(2.06) = 3 steps.
    const float n = ceilf(w / float(tile));
    return n >= 1.0f ? n : 1.0f;
}

// Tiles across and down from the texture size.
void measure_tileset(Tilemap* map, uint32_t i) {
    // Needs nonzero tile sizes. A 256x128 texture with 16x16 tiles gives 16 tiles across and 8
    // down.
    Tileset* ts = &map->tilesets[i];
    uint32_t tw = 0, th = 0;
    tex_funcs.size(ts->texture, &tw, &th);
    if (tw % map->tile_width || th % map->tile_height)
        LOG_ERROR("Tileset texture size should be divisable by tile size");
    ts->tiles_x = tw / map->tile_width;
    ts->tiles_y = th / map->tile_height;
    if (ts->tiles_x > TILEMAP_MAX_TILESET_TILES || ts->tiles_y > TILEMAP_MAX_TILESET_TILES)
        LOG_ERROR("Too many tiles in tileset %d", int(i));
}

}  // namespace

// Passing null for any function restores its default, so a caller can replace one function and
// keep the others.
void tilemap_set_tex_funcs(TilemapTexLoad load, TilemapTexSize size, TilemapTexFree release) {
    tex_funcs.load = load ? load : default_load;
    tex_funcs.size = size ? size : tex_size;
    tex_funcs.release = release ? release : tex_free;
}

// Reads the whole file into memory, then parses the header, tilesets, objects, layers and
// collision bits in that order. Textures are loaded only after every structural check has passed,
// so a malformed file fails before any texture load. Tile indices inside a tileset are checked
// last, because they need the texture sizes.
Tilemap* tilemap_load(const char* path) {
    LOG_INFO("Loading tilemap from file %s", path);
    BlockOwner<uint8_t> file;
    size_t file_len = 0;
    {
        FileOwner f{file_open(path)};
        const int len = file_size(f.get());
        // A negative or zero size is treated as an empty file, which the magic check then rejects.
        file_len = len > 0 ? size_t(len) : 0;
        file.reset(static_cast<uint8_t*>(MEM_ALLOC(file_len ? file_len : 1)));
        if (file_len) file_read(f.get(), file.get(), file_len);
    }
    Reader r{file.get(), file_len};
    if (file_len < 4 || r.u32() != kMagic) LOG_ERROR("%s", kInvalid);

    MapGuard g;
    // The map goes to the guard at once, so any LOG_ERROR from here on frees everything built so
    // far.
    Tilemap* map = g.map = static_cast<Tilemap*>(zalloc(sizeof(Tilemap)));
    map->tile_width = r.u16();
    map->tile_height = r.u16();
    map->width = r.u32();
    map->height = r.u32();
    // Zero sizes are refused because later code divides by the tile sizes and sizes arrays by the
    // cell count.
    if (!map->tile_width || !map->tile_height || !map->width || !map->height)
        LOG_ERROR("%s", kInvalid);
    // Widened to 64 bits, since width times height of two u32 values can exceed 32 bits.
    const uint64_t cells = uint64_t(map->width) * map->height;

    // Tilesets: names are kept until the textures load, after every check.
    const uint32_t n_ts = r.count(9);  // name length, one name byte, anim count
    map->tilesets = static_cast<Tileset*>(zalloc(sizeof(Tileset) * n_ts));
    map->n_tilesets = n_ts;
    // Each tileset name gets a zeroed slot of TILEMAP_MAX_NAME+1 bytes. Lengths are capped at
    // TILEMAP_MAX_NAME, so every stored name keeps a terminating zero.
    BlockOwner<char> names{static_cast<char*>(zalloc(size_t(n_ts) * (TILEMAP_MAX_NAME + 1)))};
    for (uint32_t i = 0; i < n_ts; ++i) {
        const uint32_t len = r.u32();
        if (len == 0 || len > TILEMAP_MAX_NAME) LOG_ERROR("%s", kInvalid);
        char* name = names.get() + size_t(i) * (TILEMAP_MAX_NAME + 1);
        memcpy(name, r.bytes(len), len);
        // An embedded zero byte is refused, because the name is later passed on as a C string.
        if (memchr(name, 0, len)) LOG_ERROR("%s", kInvalid);
        Tileset* ts = &map->tilesets[i];
        // Each animation record is three u32 values, 12 bytes in all.
        ts->n_anims = r.count(12);
        ts->anims = static_cast<TileAnim*>(zalloc(sizeof(TileAnim) * ts->n_anims));
        for (uint32_t a = 0; a < ts->n_anims; ++a) {
            const uint32_t duration = r.u32();
            ts->anims[a].first = r.u32();
            ts->anims[a].last = r.u32();
            // A zero duration is refused because tilemap_anim_tile divides the time by it.
            if (duration == 0 || ts->anims[a].first > ts->anims[a].last) LOG_ERROR("%s", kInvalid);
            ts->anims[a].duration = float(duration);
        }
    }

    map->n_objects = r.count(12);
    map->objects = static_cast<TilemapObject*>(zalloc(sizeof(TilemapObject) * map->n_objects));
    for (uint32_t i = 0; i < map->n_objects; ++i) {
        map->objects[i].id = r.u32();
        const uint32_t x = r.u32();
        const uint32_t y = r.u32();
        // Object coordinates are stored in tiles and kept in pixels. For example, (3, 2) with
        // 16x16 tiles becomes (48, 32).
        map->objects[i].pos = {float(x) * float(map->tile_width),
                               float(y) * float(map->tile_height)};
    }

    // A layer needs at least a name length, a block size and the 4-byte length header, which makes
    // 12 bytes.
    const uint32_t n_layers = r.count(12);
    if (n_layers > VIDEO_LAYERS) LOG_ERROR("%s", kInvalid);
    map->layers = static_cast<TilemapLayer*>(zalloc(sizeof(TilemapLayer) * n_layers));
    map->n_layers = n_layers;
    for (uint32_t i = 0; i < n_layers; ++i) {
        TilemapLayer* layer = &map->layers[i];
        layer->render_layer = i;
        const uint32_t len = r.u32();
        const uint8_t* name = r.bytes(len);
        // The extra zeroed byte terminates the name.
        layer->name = static_cast<char*>(zalloc(size_t(len) + 1));
        memcpy(layer->name, name, len);
        // Each cell holds a 16-bit tile value, 2 bytes, hence cells * 2.
        layer->tiles = reinterpret_cast<uint16_t*>(read_lz(&r, cells * 2));
        for (uint64_t c = 0; c < cells; ++c) {
            // The file is little-endian; so is every host this runs on, but say so.
            const uint8_t* b = reinterpret_cast<const uint8_t*>(&layer->tiles[c]);
            layer->tiles[c] = uint16_t(b[0] | b[1] << 8);
            const uint32_t t = layer->tiles[c];
            // Zero means an empty cell. Any other value selects tileset t / TILEMAP_TILES_PER_SET,
            // which must exist. The tile within that set is checked after the textures load.
            if (t && t / TILEMAP_TILES_PER_SET >= n_ts) LOG_ERROR("%s", kInvalid);
        }
    }
    // One collision bit per cell, rounded up to whole bytes. For example, 10 cells need 2 bytes.
    map->collision = read_lz(&r, (cells + 7) / 8);

    // Textures, once the file is known to be whole.
    for (uint32_t i = 0; i < n_ts; ++i) {
        Tileset* ts = &map->tilesets[i];
        ts->texture = tex_funcs.load(names.get() + size_t(i) * (TILEMAP_MAX_NAME + 1));
        // Marked owned right after loading, so a check failing below still releases this texture
        // through the guard.
        ts->owned = true;
        measure_tileset(map, i);
        for (uint32_t a = 0; a < ts->n_anims; ++a)
            if (ts->anims[a].last >= ts->tiles_x * ts->tiles_y) LOG_ERROR("%s", kInvalid);
    }
    // Second pass over all layers: each nonzero tile's index within its set must be below that
    // set's tile count.
    for (uint32_t i = 0; i < n_layers; ++i)
        for (uint64_t c = 0; c < cells; ++c) {
            const uint32_t t = map->layers[i].tiles[c];
            if (!t) continue;
            const Tileset* ts = &map->tilesets[t / TILEMAP_TILES_PER_SET];
            if (t % TILEMAP_TILES_PER_SET >= ts->tiles_x * ts->tiles_y) LOG_ERROR("%s", kInvalid);
        }

    center_camera(map);
    // Ownership passes to the caller, and the guard is disarmed.
    g.map = nullptr;
    return map;
}

// Builds an empty map without checking the sizes it is given. It has no tilesets, all tiles are
// zero (empty) and no cell is solid. Unlike loaded maps, its layers draw from render layer 1.
Tilemap* tilemap_new(uint32_t tile_width, uint32_t tile_height, uint32_t width, uint32_t height,
                     uint32_t n_layers) {
    MapGuard g;
    Tilemap* map = g.map = static_cast<Tilemap*>(zalloc(sizeof(Tilemap)));
    map->tile_width = tile_width;
    map->tile_height = tile_height;
    map->width = width;
    map->height = height;
    const uint64_t cells = uint64_t(width) * height;
    map->layers = static_cast<TilemapLayer*>(zalloc(sizeof(TilemapLayer) * n_layers));
    map->n_layers = n_layers;
    for (uint32_t i = 0; i < n_layers; ++i) {
        map->layers[i].tiles = static_cast<uint16_t*>(zalloc(size_t(cells) * 2));
        map->layers[i].render_layer = i + 1;
    }
    map->collision = static_cast<uint8_t*>(zalloc(size_t((cells + 7) / 8)));
    center_camera(map);
    g.map = nullptr;
    return map;
}

void tilemap_free(Tilemap* map) { free_map(map); }

// Grows the tileset array to index+1 when needed, zeroing the new entries. It then takes ownership
// of `tex` and measures it, which fails if the texture is not a whole number of tiles.
void tilemap_set_tileset(Tilemap* map, uint32_t index, TexHandle tex) {
    if (index >= TILEMAP_MAX_TILESETS) LOG_ERROR("Too many tiles in tileset %d", int(index));
    if (index >= map->n_tilesets) {
        auto* grown = static_cast<Tileset*>(zalloc(sizeof(Tileset) * (index + 1)));
        // The copy also moves each old entry's anims pointer and owned flag, so ownership moves
        // into the grown array.
        if (map->n_tilesets) memcpy(grown, map->tilesets, sizeof(Tileset) * map->n_tilesets);
        if (map->tilesets) MEM_FREE(map->tilesets);
        map->tilesets = grown;
        map->n_tilesets = index + 1;
    }
    Tileset* ts = &map->tilesets[index];
    // The same-handle check keeps the texture being installed from being released.
    if (ts->owned && ts->texture != tex) tex_funcs.release(ts->texture);
    ts->texture = tex;
    ts->owned = true;
    measure_tileset(map, index);
}

bool tilemap_is_solid(const Tilemap* map, int32_t x, int32_t y) {
    // Cells outside the map count as solid, so the map edge behaves as a wall.
    if (x < 0 || y < 0 || uint32_t(x) >= map->width || uint32_t(y) >= map->height) return true;
    const uint64_t i = uint64_t(x) + uint64_t(y) * map->width;
    // Cells are numbered row by row and packed most significant bit first. For example, cell 10 is
    // byte 1, mask 1 << 5 = 0x20.
    return (map->collision[i / 8] >> (7 - i % 8)) & 1;
}

void tilemap_set_solid(Tilemap* map, uint32_t x, uint32_t y, bool solid) {
    // Out-of-range cells are ignored without any error.
    if (x >= map->width || y >= map->height) return;
    const uint64_t i = uint64_t(x) + uint64_t(y) * map->width;
    const uint8_t bit = uint8_t(1u << (7 - i % 8));
    if (solid)
        map->collision[i / 8] |= bit;
    else
        map->collision[i / 8] &= uint8_t(~bit);
}

bool tilemap_collide_point(const Tilemap* map, float x, float y) {
    // The pixel position becomes a cell by dividing by the tile size and truncating toward zero.
    const float cx = truncf(x / float(map->tile_width));
    const float cy = truncf(y / float(map->tile_height));
    // Far outside (or not a number): solid, like every cell beyond the map.
    if (!(cx > -1e9f && cx < 1e9f && cy > -1e9f && cy < 1e9f)) return true;
    return tilemap_is_solid(map, int32_t(cx), int32_t(cy));
}

bool tilemap_collide(const Tilemap* map, const RectF* rect) {
    // The 1 subtracted makes the right and bottom edges exclusive. Sample points are spaced at
    // most one tile apart and include both ends. For example, left 0, right 40 with 16-pixel tiles
    // gives w = 39, nx = 3 and x samples 0, 13, 26, 39.
    const float w = fmaxf(rect->right - rect->left - 1.0f, 0.0f);
    const float h = fmaxf(rect->bottom - rect->top - 1.0f, 0.0f);
    const float nx = sample_steps(w, map->tile_width), ny = sample_steps(h, map->tile_height);
    const float sx = w / nx, sy = h / ny;
    // The <= runs nx+1 columns and ny+1 rows, covering the far edges.
    for (uint32_t i = 0; float(i) <= ny; ++i)
        for (uint32_t j = 0; float(j) <= nx; ++j)
            if (tilemap_collide_point(map, rect->left + float(j) * sx, rect->top + float(i) * sy))
                return true;
    return false;
}

// Walks the grid cell by cell along the segment. It returns start if start is already solid. It
// returns end if the walk passes end before reaching a solid cell. Otherwise it returns the point
// where the ray crosses into the first solid cell or leaves the map.
Vector2 tilemap_raycast(const Tilemap* map, const Vector2* start, const Vector2* end) {
    const float tw = float(map->tile_width), th = float(map->tile_height);
    Vector2 p = *start;
    if (tilemap_collide_point(map, p.x, p.y)) return p;
    const Vector2 delta = {end->x - start->x, end->y - start->y};
    // For a zero-length segment, end equals start, which was just found open.
    if (delta.x == 0.0f && delta.y == 0.0f) return *end;
    const Vector2 d = vec2_normalize(delta);
    int64_t col = int64_t(truncf(start->x / tw)), row = int64_t(truncf(start->y / th));
    // An axis with a zero component gets step -1, but its crossing distance stays infinite, so it
    // is never stepped.
    const int64_t sx = d.x > 0.0f ? 1 : -1, sy = d.y > 0.0f ? 1 : -1;
    // Distances along the ray between grid lines; infinite for an axis the ray
    // does not move along.
    const float inf = INFINITY;
    // With d normalized, this equals tile size / |component|. For example, d = (0.6, 0.8) and tw =
    // 16 give 26.67 = 16/0.6 along the ray between vertical grid lines.
    const float dcol = d.x != 0.0f ? tw * sqrtf(1.0f + d.y * d.y / (d.x * d.x)) : inf;
    const float drow = d.y != 0.0f ? th * sqrtf(d.x * d.x / (d.y * d.y) + 1.0f) : inf;
    float tx = inf, ty = inf;
    if (d.x != 0.0f)
        tx = dcol / tw * (sx > 0 ? float(col + 1) * tw - start->x : start->x - float(col) * tw);
    if (d.y != 0.0f)
        ty = drow / th * (sy > 0 ? float(row + 1) * th - start->y : start->y - float(row) * th);
    for (;;) {
        // The nearer grid line is crossed first, and ties step the row. p is moved along the line
        // onto that boundary.
        if (ty <= tx) {
            const float boundary = sy > 0 ? float(row + 1) * th : float(row) * th;
            const float dy = boundary - p.y;
            p.x += dy * d.x / d.y;
            p.y = boundary;
            ty += drow;
            row += sy;
        } else {
            const float boundary = sx > 0 ? float(col + 1) * tw : float(col) * tw;
            const float dx = boundary - p.x;
            p.y += dx * d.y / d.x;
            p.x = boundary;
            tx += dcol;
            col += sx;
        }
        // Passing end on either axis means the segment ends inside open cells.
        if ((sx > 0 ? p.x > end->x : p.x < end->x) || (sy > 0 ? p.y > end->y : p.y < end->y))
            return *end;
        // Leaving the map is checked first, so the int32_t casts below only see in-range cells.
        const bool outside =
            col < 0 || row < 0 || col >= int64_t(map->width) || row >= int64_t(map->height);
        if (outside || tilemap_is_solid(map, int32_t(col), int32_t(row))) return p;
    }
}

// Casts one ray per sample point along the leading edges of the rectangle, and returns the
// shortest movement any ray allows. If no ray hits, the result is offset unchanged.
Vector2 tilemap_collide_swept_rectf(const Tilemap* map, const RectF* rect, const Vector2* offset) {
    const float w = fmaxf(rect->right - rect->left - 1.0f, 0.0f);
    const float h = fmaxf(rect->bottom - rect->top - 1.0f, 0.0f);
    const float nx = sample_steps(w, map->tile_width), ny = sample_steps(h, map->tile_height);
    float best = vec2_length_sq(*offset);
    Vector2 result = *offset;
    // Each hit gives the allowed displacement from its own start point. Comparing squared lengths
    // picks the most restrictive one.
    auto cast = [&](Vector2 from) {
        const Vector2 to = {from.x + offset->x, from.y + offset->y};
        const Vector2 hit = tilemap_raycast(map, &from, &to);
        const Vector2 c = {hit.x - from.x, hit.y - from.y};
        if (vec2_length_sq(c) < best) {
            best = vec2_length_sq(c);
            result = c;
        }
    };
    if (offset->x != 0.0f) {
        const float x = offset->x > 0.0f ? rect->right : rect->left;
        for (uint32_t i = 0; float(i) <= ny; ++i) cast({x, rect->top + float(i) * h / ny});
    }
    if (offset->y != 0.0f) {
        const float y = offset->y > 0.0f ? rect->bottom : rect->top;
        uint32_t j0 = 0;
        float j1 = nx;
        // When also moving sideways, the top or bottom edge skips its first sample (moving right)
        // or its last sample (moving left).
        if (offset->x > 0.0f)
            j0 = 1;
        else if (offset->x < 0.0f)
            j1 = nx - 1.0f;
        for (uint32_t j = j0; float(j) <= j1; ++j) cast({rect->left + float(j) * w / nx, y});
    }
    return result;
}

// Moves into camera space, rotates by camera_rot and scales by zoom. Only the viewport's size is
// used: the camera lands at its half width and height. For example, camera (320, 240), zoom 2,
// rotation 0 and viewport 640x480 map world (330, 240) to (340, 240).
Vector2 tilemap_world2screen_point(const Tilemap* map, const RectF* viewport, const Vector2* p) {
    const float hw = (viewport->right - viewport->left) / 2.0f;
    const float hh = (viewport->bottom - viewport->top) / 2.0f;
    const float dx = p->x - map->camera_pos.x, dy = p->y - map->camera_pos.y;
    const float c = cosf(map->camera_rot), s = sinf(map->camera_rot);
    return {map->camera_zoom * (dx * c - dy * s) + hw, map->camera_zoom * (dx * s + dy * c) + hh};
}

// Inverse of tilemap_world2screen_point: subtracts the viewport centre, divides by zoom, rotates
// by -camera_rot and adds the camera position.
Vector2 tilemap_screen2world_point(const Tilemap* map, const RectF* viewport, const Vector2* p) {
    const float hw = (viewport->right - viewport->left) / 2.0f;
    const float hh = (viewport->bottom - viewport->top) / 2.0f;
    const float dx = (p->x - hw) / map->camera_zoom, dy = (p->y - hh) / map->camera_zoom;
    const float c = cosf(-map->camera_rot), s = sinf(-map->camera_rot);
    return {dx * c - dy * s + map->camera_pos.x, dx * s + dy * c + map->camera_pos.y};
}

// Only the centre is rotated. The half extents are scaled by zoom, so the result stays
// axis-aligned.
RectF tilemap_world2screen(const Tilemap* map, const RectF* viewport, const RectF* rect) {
    const Vector2 c = rectf_center(rect);
    const Vector2 sc = tilemap_world2screen_point(map, viewport, &c);
    const float ex = (rect->right - rect->left) / 2.0f * map->camera_zoom;
    const float ey = (rect->bottom - rect->top) / 2.0f * map->camera_zoom;
    return {sc.x - ex, sc.y - ey, sc.x + ex, sc.y + ey};
}

// Same centre-and-extents approach, using the inverse point transform and dividing the extents by
// zoom.
RectF tilemap_screen2world(const Tilemap* map, const RectF* viewport, const RectF* rect) {
    const Vector2 c = rectf_center(rect);
    const Vector2 wc = tilemap_screen2world_point(map, viewport, &c);
    const float ex = (rect->right - rect->left) / 2.0f / map->camera_zoom;
    const float ey = (rect->bottom - rect->top) / 2.0f / map->camera_zoom;
    return {wc.x - ex, wc.y - ey, wc.x + ex, wc.y + ey};
}

// The first animation whose range holds i advances i by the number of whole durations elapsed,
// wrapping within the range. For example, first 4, last 7, duration 100, time 250, i = 5 gives n =
// 4, k = 2 and tile 4 + (1 + 2) % 4 = 7.
uint32_t tilemap_anim_tile(const Tileset* ts, uint32_t i, float time) {
    for (uint32_t a = 0; a < ts->n_anims; ++a) {
        const TileAnim* an = &ts->anims[a];
        if (i < an->first || i > an->last) continue;
        const uint64_t n = uint64_t(an->last) - an->first + 1;
        const float k = truncf(time / an->duration);
        // Negative, non-finite or out-of-range quotients give 0, which leaves the tile at its own
        // frame.
        const uint64_t kk = k > 0.0f && k < 1e18f ? uint64_t(k) : 0;
        return uint32_t(an->first + (i - an->first + kk % n) % n);
    }
    return i;
}

void tilemap_render(const Tilemap* map, const RectF* viewport, float time) {
    // The negated test also returns for a NaN zoom.
    if (!(map->camera_zoom > 0.0f)) return;
    const float tw = float(map->tile_width), th = float(map->tile_height);
    // Half the viewport in world units.
    const float hw = (viewport->right - viewport->left) / 2.0f / map->camera_zoom;
    const float hh = (viewport->bottom - viewport->top) / 2.0f / map->camera_zoom;
    Vector2 corners[4] = {{-hw, -hh}, {hw, -hh}, {hw, hh}, {-hw, hh}};
    gfx_transform(corners, 4, &map->camera_pos, map->camera_rot, 1.0f);
    // The bounding box of the four rotated corners covers the whole rotated view.
    float minx = corners[0].x, maxx = minx, miny = corners[0].y, maxy = miny;
    for (const Vector2& c : corners) {
        minx = fminf(minx, c.x);
        maxx = fmaxf(maxx, c.x);
        miny = fminf(miny, c.y);
        maxy = fmaxf(maxy, c.y);
    }
    const float mw = tw * float(map->width), mh = th * float(map->height);
    // The end cells can equal width or height, which the loop conditions below exclude.
    const uint32_t x0 = uint32_t(clamp(0.0f, mw, minx)) / map->tile_width;
    const uint32_t x1 = uint32_t(clamp(0.0f, mw, maxx)) / map->tile_width;
    const uint32_t y0 = uint32_t(clamp(0.0f, mh, miny)) / map->tile_height;
    const uint32_t y1 = uint32_t(clamp(0.0f, mh, maxy)) / map->tile_height;
    const float ex = map->camera_zoom * tw / 2.0f, ey = map->camera_zoom * th / 2.0f;
    // The source rectangle is recomputed only when the tile value changes, so runs of equal tiles
    // reuse it. Within one call, time is fixed, so the cached animation frame stays valid.
    uint32_t prev = 0;
    const Tileset* ts = nullptr;
    RectF src = {};
    for (uint32_t y = y0; y <= y1 && y < map->height; ++y) {
        for (uint32_t x = x0; x <= x1 && x < map->width; ++x) {
            const size_t cell = size_t(x) + size_t(y) * map->width;
            bool any = false;
            // Cells empty on every layer are skipped before the screen transform is computed.
            for (uint32_t l = 0; l < map->n_layers && !any; ++l) any = map->layers[l].tiles[cell];
            if (!any) continue;
            const Vector2 centre = {(float(x) + 0.5f) * tw, (float(y) + 0.5f) * th};
            const Vector2 sc = tilemap_world2screen_point(map, viewport, &centre);
            const RectF dest = {sc.x - ex, sc.y - ey, sc.x + ex, sc.y + ey};
            for (uint32_t l = 0; l < map->n_layers; ++l) {
                const uint32_t t = map->layers[l].tiles[cell];
                if (!t) continue;
                // Tiles set by scripts may name a tileset that is not there.
                if (t / TILEMAP_TILES_PER_SET >= map->n_tilesets ||
                    !map->tilesets[t / TILEMAP_TILES_PER_SET].owned)
                    continue;
                if (t != prev || !ts) {
                    ts = &map->tilesets[t / TILEMAP_TILES_PER_SET];
                    // Guards against a modulo by zero for a tileset that measured zero tiles
                    // across.
                    const uint32_t across = ts->tiles_x ? ts->tiles_x : 1;
                    const uint32_t i = tilemap_anim_tile(ts, t % TILEMAP_TILES_PER_SET, time);
                    // Frame index to texture pixels. For example, i = 18 with 16 tiles across and
                    // 16-pixel tiles gives source (32, 16) to (48, 32).
                    src = {float(i % across) * tw, float(i / across) * th, 0, 0};
                    src.right = src.left + tw;
                    src.bottom = src.top + th;
                    prev = t;
                }
                // Each layer draws to its own render layer, with rotation following the camera.
                video_draw_rect_rotated(ts->texture, map->layers[l].render_layer, &src, &dest,
                                        map->camera_rot, 0xFFFFFFFFu);
            }
        }
    }
}
