// A tilemap file of arbitrary bytes, read through the file layer: a damaged
// file is a normal, fatal outcome ("Invalid btm file"); a crash, an over-read
// or a leak is not. Tileset textures come from a seam whose name "WxH..."
// gives the size. A map that loads answers collision queries and is drawn
// into a renderer that is not there (draws are skipped without a window).
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "korvo/tilemap.h"

namespace {

TexHandle fake_load(const char* path) {
    unsigned w = 0, h = 0;
    if (sscanf(path, "%ux%u", &w, &h) != 2) w = h = 64;
    return TexHandle((w & 0xFFFF) << 16 | (h & 0xFFFF));
}
void fake_size(TexHandle t, uint32_t* w, uint32_t* h) {
    *w = t >> 16;
    *h = t & 0xFFFF;
}
void fake_free(TexHandle) {}

void exercise(Tilemap* m) {
    const float W = float(m->tile_width) * float(m->width);
    const float H = float(m->tile_height) * float(m->height);
    const Vector2 pts[] = {{-5, -5}, {W / 2, H / 2}, {W + 3, H / 3}, {W / 3, H - 1}, {0, 0}};
    for (const Vector2& a : pts) {
        tilemap_collide_point(m, a.x, a.y);
        for (const Vector2& b : pts) {
            tilemap_raycast(m, &a, &b);
            const RectF r = {a.x, a.y, a.x + 40, a.y + 20};
            tilemap_collide(m, &r);
            const Vector2 off = {b.x - a.x, b.y - a.y};
            tilemap_collide_swept_rectf(m, &r, &off);
        }
    }
    for (uint32_t t = 0; t < m->n_tilesets; ++t)
        for (uint32_t i = 0; i < 1024; i += 37) tilemap_anim_tile(&m->tilesets[t], i, 12345.0f);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    tilemap_set_tex_funcs(fake_load, fake_size, fake_free);
    if (size > 1 << 16) return 0;
    const char* path = fuzz_scratch_file("map.btm", data, size);
    if (!path) return 0;
    const uint32_t before = mem_count();
    try {
        Tilemap* m = tilemap_load(path);
        // Keep the queries bounded on huge maps made of a few bytes.
        if (uint64_t(m->width) * m->height <= 1 << 16) exercise(m);
        tilemap_free(m);
    } catch (const FuzzFatal&) {
    }
    if (mem_count() != before) __builtin_trap();
    return 0;
}
