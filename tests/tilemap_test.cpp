// Tilemaps: btm loading (whole and damaged files, through a texture seam),
// collision, rays and sweeps against brute force on random maps, camera
// conversions and tile animation.
#include "korvo/tilemap.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "content_window.h"
#include "korvo/memory.h"
#include "korvo/utils.h"
#include "test_util.h"

namespace {

// Fake tileset textures: the name "WxH.png" gives the size.
TexHandle fake_load(const char* path) {
    unsigned w = 0, h = 0;
    sscanf(path, "%ux%u", &w, &h);
    return TexHandle(w << 16 | h);
}
void fake_size(TexHandle t, uint32_t* w, uint32_t* h) {
    *w = t >> 16;
    *h = t & 0xFFFF;
}
int g_freed = 0;
void fake_free(TexHandle) { ++g_freed; }

struct Btm {
    std::string b;
    void u16(uint16_t v) { b.append(reinterpret_cast<const char*>(&v), 2); }
    void u32(uint32_t v) { b.append(reinterpret_cast<const char*>(&v), 4); }
    void str(const std::string& s) {
        u32(uint32_t(s.size()));
        b += s;
    }
    void lz(const void* data, uint32_t n) {
        uint32_t size = 0;
        uint8_t* c = LZ_COMPRESS(data, n, &size);
        u32(size);
        b.append(reinterpret_cast<const char*>(c), size);
        MEM_FREE(c);
    }
};

// A 4 x 3 map of 32 x 16 tiles, one tileset with an animation, two layers.
std::string sample(uint32_t layer_bytes_fix = 0, uint32_t tile = 1025) {
    Btm f;
    f.b = "BTM0";
    f.u16(32);
    f.u16(16);
    f.u32(4);
    f.u32(3);
    f.u32(2);
    f.str("256x64.png");
    f.u32(1);
    f.u32(100);
    f.u32(4);
    f.u32(7);
    f.str("64x64.png");
    f.u32(0);
    f.u32(1);
    f.u32(9);
    f.u32(2);
    f.u32(1);
    f.u32(2);
    std::vector<uint16_t> tiles(12, 0);
    tiles[5] = 3;
    f.str("ground");
    std::vector<uint8_t> ground(24 + layer_bytes_fix, 0);  // extra bytes stay zero
    memcpy(ground.data(), tiles.data(), 24);
    f.lz(ground.data(), uint32_t(ground.size()));
    tiles[5] = uint16_t(tile);
    f.str("");
    f.lz(tiles.data(), 24);
    uint8_t bits[2] = {0x80, 0x10};  // cells 0 and 11
    f.lz(bits, 2);
    return f.b;
}

class Tilemaps : public testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        tilemap_set_tex_funcs(fake_load, fake_size, fake_free);
    }
    void TearDown() override {
        tilemap_set_tex_funcs(nullptr, nullptr, nullptr);
        EXPECT_EQ(mem_count(), mem_before_);
    }
    std::string file(const std::string& bytes) {
        const std::string path = dir_.file("map.btm");
        testutil::write_file(path, bytes);
        return path;
    }
    testutil::TempDir dir_;
    uint32_t mem_before_ = 0;
};

// Brute force: solid when any cell under [left, right - 1] x [top, bottom - 1] is.
bool brute_collide(const Tilemap* m, const RectF& r) {
    const int x0 = int(floorf(r.left / m->tile_width)),
              x1 = int(floorf((r.right - 1) / m->tile_width));
    const int y0 = int(floorf(r.top / m->tile_height)),
              y1 = int(floorf((r.bottom - 1) / m->tile_height));
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
            if (tilemap_is_solid(m, x, y)) return true;
    return false;
}

// Brute force: the smallest segment parameter at which it enters a solid cell
// or leaves the map.
float brute_ray(const Tilemap* m, Vector2 s, Vector2 e) {
    const float tw = float(m->tile_width), th = float(m->tile_height);
    float best = 2.0f;
    auto enter = [&](float l, float t, float r, float b) {
        float t0 = 0, t1 = 1;
        const float d[2] = {e.x - s.x, e.y - s.y}, o[2] = {s.x, s.y}, lo[2] = {l, t},
                    hi[2] = {r, b};
        for (int k = 0; k < 2; ++k) {
            if (d[k] == 0) {
                if (o[k] < lo[k] || o[k] > hi[k]) return;
                continue;
            }
            float a = (lo[k] - o[k]) / d[k], c = (hi[k] - o[k]) / d[k];
            if (a > c) std::swap(a, c);
            t0 = std::max(t0, a);
            t1 = std::min(t1, c);
        }
        if (t0 <= t1) best = std::min(best, t0);
    };
    for (uint32_t y = 0; y < m->height; ++y)
        for (uint32_t x = 0; x < m->width; ++x)
            if (tilemap_is_solid(m, int(x), int(y)))
                enter(x * tw, y * th, (x + 1) * tw, (y + 1) * th);
    // leaving the map
    const float W = tw * m->width, H = th * m->height;
    for (float t : {(0 - s.x) / (e.x - s.x), (W - s.x) / (e.x - s.x), (0 - s.y) / (e.y - s.y),
                    (H - s.y) / (e.y - s.y)})
        if (t > 0 && t <= 1) best = std::min(best, t);
    return best;
}

Tilemap* random_map(std::mt19937& rng, float density) {
    Tilemap* m =
        tilemap_new(8 + rng() % 3 * 8, 8 + rng() % 2 * 8, 5 + rng() % 20, 5 + rng() % 20, 1);
    std::uniform_real_distribution<float> u(0, 1);
    for (uint32_t y = 0; y < m->height; ++y)
        for (uint32_t x = 0; x < m->width; ++x) tilemap_set_solid(m, x, y, u(rng) < density);
    return m;
}

}  // namespace

TEST_F(Tilemaps, LoadsAWholeFile) {
    Tilemap* m = tilemap_load(file(sample()).c_str());
    EXPECT_EQ(m->tile_width, 32u);
    EXPECT_EQ(m->tile_height, 16u);
    EXPECT_EQ(m->width, 4u);
    EXPECT_EQ(m->height, 3u);
    ASSERT_EQ(m->n_tilesets, 2u);
    EXPECT_EQ(m->tilesets[0].tiles_x, 8u);
    EXPECT_EQ(m->tilesets[0].tiles_y, 4u);
    ASSERT_EQ(m->tilesets[0].n_anims, 1u);
    EXPECT_EQ(m->tilesets[0].anims[0].first, 4u);
    EXPECT_FLOAT_EQ(m->tilesets[0].anims[0].duration, 100.0f);
    ASSERT_EQ(m->n_objects, 1u);
    EXPECT_EQ(m->objects[0].id, 9u);
    EXPECT_FLOAT_EQ(m->objects[0].pos.x, 64.0f);
    EXPECT_FLOAT_EQ(m->objects[0].pos.y, 16.0f);
    ASSERT_EQ(m->n_layers, 2u);
    EXPECT_STREQ(m->layers[0].name, "ground");
    EXPECT_EQ(m->layers[0].tiles[5], 3u);
    EXPECT_EQ(m->layers[1].tiles[5], 1025u);
    EXPECT_EQ(m->layers[1].render_layer, 1u);
    EXPECT_TRUE(tilemap_is_solid(m, 0, 0));
    EXPECT_TRUE(tilemap_is_solid(m, 3, 2));
    EXPECT_FALSE(tilemap_is_solid(m, 1, 0));
    EXPECT_FLOAT_EQ(m->camera_pos.x, 64.0f);
    EXPECT_FLOAT_EQ(m->camera_pos.y, 24.0f);
    EXPECT_FLOAT_EQ(m->camera_zoom, 1.0f);
    tilemap_free(m);
}

TEST_F(Tilemaps, DamagedFilesAreRejected) {
    const std::string good = sample();
    std::vector<std::string> bad = {
        "",
        "BTM1" + good.substr(4),
        good.substr(0, 20),
        good.substr(0, good.size() - 1),
        sample(2),                 // layer expands to the wrong size
        sample(0, 2049),           // tileset 2 is not there
        sample(0, 1024 + 4 * 16),  // tile index beyond the 64x64 tileset (4 x 4 tiles)
    };
    auto patch = [&](size_t at, uint32_t v) {
        std::string s = good;
        memcpy(&s[at], &v, 4);
        return s;
    };
    bad.push_back(patch(4, 0));            // tile width 0
    bad.push_back(patch(12, 0x7FFFFFFF));  // height: too many cells for the data
    bad.push_back(patch(16, 0xFFFFFFFF));  // tileset count
    bad.push_back(patch(20, 76));          // name too long
    bad.push_back(patch(38, 0));           // frame duration 0
    bad.push_back(patch(42, 8));           // first > last
    bad.push_back(patch(46, 40));          // last beyond the tileset
    for (size_t i = 0; i < bad.size(); ++i) {
        const std::string path = file(bad[i]);
        EXPECT_EXIT(tilemap_load(path.c_str()), testing::ExitedWithCode(1), "Invalid btm file")
            << "case " << i;
    }
    std::string odd = good;
    odd.replace(24, 3, "250");  // 250x64: not a multiple of 32
    EXPECT_EXIT(tilemap_load(file(odd).c_str()), testing::ExitedWithCode(1),
                "Tileset texture size should be divisable by tile size");
    Btm f;
    f.u32(uint32_t(11));
    std::string wide = good.substr(0, 20) + f.b + "1056x64.png" + good.substr(34);
    EXPECT_EXIT(tilemap_load(file(wide).c_str()), testing::ExitedWithCode(1),
                "Too many tiles in tileset 0");
}

TEST_F(Tilemaps, NewMapAndPoints) {
    Tilemap* m = tilemap_new(32, 32, 4, 4, 2);
    EXPECT_EQ(m->layers[0].render_layer, 1u);
    EXPECT_EQ(m->layers[1].render_layer, 2u);
    EXPECT_FLOAT_EQ(m->camera_zoom, 1.0f);
    EXPECT_FLOAT_EQ(m->camera_pos.x, 64.0f);
    EXPECT_TRUE(tilemap_is_solid(m, -1, 0));
    EXPECT_TRUE(tilemap_is_solid(m, 0, 4));
    EXPECT_FALSE(tilemap_is_solid(m, 0, 0));
    EXPECT_FALSE(tilemap_collide_point(m, -5, 3));  // truncation: column 0
    EXPECT_TRUE(tilemap_collide_point(m, -40, 3));
    tilemap_set_solid(m, 0, 0, true);
    EXPECT_TRUE(tilemap_collide_point(m, -5, 3));
    EXPECT_EQ(m->collision[0], 0x80);
    // thin rectangles do not divide by zero
    RectF thin = {40, 40, 40, 40};
    EXPECT_FALSE(tilemap_collide(m, &thin));
    // a ray of no length
    Vector2 a = {40, 40};
    Vector2 r = tilemap_raycast(m, &a, &a);
    EXPECT_FLOAT_EQ(r.x, 40.0f);
    EXPECT_FLOAT_EQ(r.y, 40.0f);
    // a vertical ray on a grid line
    tilemap_set_solid(m, 1, 3, true);
    Vector2 s = {32, 10}, e = {32, 120};
    r = tilemap_raycast(m, &s, &e);
    EXPECT_FLOAT_EQ(r.x, 32.0f);
    EXPECT_FLOAT_EQ(r.y, 96.0f);
    // horizontal ray towards a wall three cells away, and without one
    tilemap_set_solid(m, 3, 1, true);
    s = {10, 40};
    e = {120, 40};
    r = tilemap_raycast(m, &s, &e);
    EXPECT_FLOAT_EQ(r.x, 96.0f);
    EXPECT_FLOAT_EQ(r.y, 40.0f);
    s = {10, 80};
    e = {60, 80};
    r = tilemap_raycast(m, &s, &e);
    EXPECT_FLOAT_EQ(r.x, 60.0f);
    // sweep: right edge at 124 - 32 * ... towards solid column 3 at x = 96
    RectF box = {60, 33, 92, 63};
    Vector2 off = {10, 0};
    Vector2 got = tilemap_collide_swept_rectf(m, &box, &off);
    EXPECT_FLOAT_EQ(got.x, 4.0f);
    EXPECT_FLOAT_EQ(got.y, 0.0f);
    tilemap_free(m);
}

TEST_F(Tilemaps, CollideRaysAndSweepsMatchBruteForce) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0, 1);
    for (int round = 0; round < 40; ++round) {
        Tilemap* m = random_map(rng, 0.2f);
        const float W = float(m->tile_width * m->width), H = float(m->tile_height * m->height);
        for (int k = 0; k < 200; ++k) {
            RectF r;
            r.left = u(rng) * W;
            r.top = u(rng) * H;
            r.right = r.left + 1 + u(rng) * 50;
            r.bottom = r.top + 1 + u(rng) * 50;
            ASSERT_EQ(tilemap_collide(m, &r), brute_collide(m, r));
            Vector2 s = {u(rng) * W, u(rng) * H},
                    e = {u(rng) * W * 1.4f - W * 0.2f, u(rng) * H * 1.4f - H * 0.2f};
            const Vector2 got = tilemap_raycast(m, &s, &e);
            const float t = tilemap_is_solid(m, int(s.x / m->tile_width), int(s.y / m->tile_height))
                                ? 0.0f
                                : std::min(brute_ray(m, s, e), 1.0f);
            ASSERT_NEAR(got.x, s.x + t * (e.x - s.x), 0.02f);
            ASSERT_NEAR(got.y, s.y + t * (e.y - s.y), 0.02f);
            // sweeps along one axis from a free rectangle
            if (brute_collide(m, r)) continue;
            const float len = (u(rng) - 0.5f) * 200;
            const bool horiz = k % 2;
            Vector2 off = horiz ? Vector2{len, 0} : Vector2{0, len};
            const Vector2 allowed = tilemap_collide_swept_rectf(m, &r, &off);
            // Brute force: the one-pixel strip just beyond the leading edge
            // after moving d touches a solid cell.
            const float dir = len < 0 ? -1.0f : 1.0f;
            auto blocked = [&](float d) {
                RectF edge = r;
                if (horiz) {
                    edge.left = (dir > 0 ? r.right : r.left) + dir * d;
                    edge.right = edge.left + 1;
                } else {
                    edge.top = (dir > 0 ? r.bottom : r.top) + dir * d;
                    edge.bottom = edge.top + 1;
                }
                return brute_collide(m, edge);
            };
            const float moved = horiz ? allowed.x : allowed.y;
            EXPECT_EQ(horiz ? allowed.y : allowed.x, 0.0f);
            ASSERT_LE(fabsf(moved), fabsf(len) + 1e-3f);
            // just short of the allowed distance the leading edge is free
            if (fabsf(moved) > 0.05f) {
                ASSERT_FALSE(blocked(fabsf(moved) - 0.05f)) << round << " " << k;
            }
            // when it stopped short, just past it the leading edge is blocked
            if (fabsf(moved) < fabsf(len) - 0.05f) {
                ASSERT_TRUE(blocked(fabsf(moved) + 0.05f)) << round << " " << k;
            }
        }
        tilemap_free(m);
    }
}

// Tilesets set after creation: gaps stay empty (not drawn, not released), a
// replaced texture is released, the rest go with the map.
TEST_F(Tilemaps, SetTileset) {
    g_freed = 0;
    Tilemap* m = tilemap_new(16, 16, 4, 4, 1);
    tilemap_set_tileset(m, 2, fake_load("64x32"));
    ASSERT_EQ(m->n_tilesets, 3u);
    EXPECT_FALSE(m->tilesets[0].owned);
    EXPECT_EQ(m->tilesets[2].tiles_x, 4u);
    EXPECT_EQ(m->tilesets[2].tiles_y, 2u);
    tilemap_set_tileset(m, 2, fake_load("32x32"));
    EXPECT_EQ(g_freed, 1);
    tilemap_set_tileset(m, 0, fake_load("16x16"));
    m->layers[0].tiles[0] = 1024 + 1;  // tileset 1 is a gap: skipped when drawn
    tilemap_free(m);
    EXPECT_EQ(g_freed, 3);
}

TEST_F(Tilemaps, CameraConversions) {
    Tilemap* m = tilemap_new(32, 32, 10, 10, 1);
    m->camera_pos = {100, 50};
    m->camera_zoom = 2;
    const RectF vp = {7, 9, 7 + 640, 9 + 480};
    Vector2 p = tilemap_world2screen_point(m, &vp, &m->camera_pos);
    EXPECT_FLOAT_EQ(p.x, 320);
    EXPECT_FLOAT_EQ(p.y, 240);
    Vector2 s = {340, 240};
    p = tilemap_screen2world_point(m, &vp, &s);
    EXPECT_FLOAT_EQ(p.x, 110);
    EXPECT_FLOAT_EQ(p.y, 50);
    m->camera_rot = 0.7f;
    Vector2 w = {130, 20};
    Vector2 sp = tilemap_world2screen_point(m, &vp, &w);
    Vector2 back = tilemap_screen2world_point(m, &vp, &sp);
    EXPECT_NEAR(back.x, 130, 1e-3);
    EXPECT_NEAR(back.y, 20, 1e-3);
    RectF r = {90, 40, 110, 60};
    RectF sr = tilemap_world2screen(m, &vp, &r);
    EXPECT_NEAR(sr.right - sr.left, 40, 1e-4);
    RectF wr = tilemap_screen2world(m, &vp, &sr);
    EXPECT_NEAR(wr.left, 90, 1e-3);
    EXPECT_NEAR(wr.bottom, 60, 1e-3);
    tilemap_free(m);
}

TEST_F(Tilemaps, AnimatedTiles) {
    TileAnim an = {4, 7, 100};
    Tileset ts = {0, 8, 4, 1, &an, false};
    const uint32_t want[] = {5, 6, 7, 4, 5};
    for (uint32_t k = 0; k < 5; ++k)
        EXPECT_EQ(tilemap_anim_tile(&ts, 5, float(k) * 100.0f), want[k]);
    EXPECT_EQ(tilemap_anim_tile(&ts, 3, 300.0f), 3u);
    EXPECT_EQ(tilemap_anim_tile(&ts, 7, 150.0f), 4u);
}

namespace {

std::string g_tex_dir;
TexHandle dir_load(const char* name) { return tex_load((g_tex_dir + "/" + name).c_str()); }

}  // namespace

// A map written by btm_maker, drawn into a real window: tiles land on their
// cells, each layer in its render layer, animated tiles swap with time, and
// the tiles follow the camera's zoom.
TEST(TilemapRender, DrawsTheVisibleCells) {
    using namespace content;
    const uint32_t before = mem_count();
    testutil::TempDir dir;
    [[maybe_unused]] WindowLeakScope leak_scope;
    write_png(dir.file("tiles.png"), 128, 32, [](uint32_t x, uint32_t) {
        return x < 32 ? red : x < 64 ? green : x < 96 ? blue : white;
    });
    run_tool("btm_maker",
             {std::string(KORVO_SOURCE_DIR) + "/tests/data/tilemap/sample.txt", "map.btm"},
             dir.path());
    g_tex_dir = dir.path();
    tilemap_set_tex_funcs(dir_load, nullptr, nullptr);
    open_window();
    Tilemap* m = tilemap_load(dir.file("map.btm").c_str());
    EXPECT_EQ(m->n_objects, 1u);
    EXPECT_TRUE(tilemap_is_solid(m, 3, 1));
    const RectF vp = {0, 0, float(win), float(win)};

    tilemap_render(m, &vp, 0.0f);
    video_present();
    EXPECT_EQ(rects_in_layer(0), 2u);
    EXPECT_EQ(rects_in_layer(1), 1u);
    expect_box(0, 0, 32, 32, green);
    expect_box(32, 0, 64, 32, blue);
    expect_box(64, 32, 96, 64, green);
    EXPECT_EQ(pixel(100, 100), grey);

    tilemap_render(m, &vp, 150.0f);  // one step on: 1 -> 2, 2 -> 1
    video_present();
    expect_box(0, 0, 32, 32, blue);
    expect_box(32, 0, 64, 32, green);

    m->camera_pos = {32, 16};
    m->camera_zoom = 2.0f;
    tilemap_render(m, &vp, 0.0f);
    video_present();
    expect_box(0, 32, 64, 96, green);
    expect_box(64, 32, 128, 96, blue);

    tilemap_free(m);
    tilemap_set_tex_funcs(nullptr, nullptr, nullptr);
    video_close();
    EXPECT_EQ(mem_count(), before);
}

// The tool's fuzz seeds are whole maps, so the fuzz target reaches the queries.
TEST_F(Tilemaps, FuzzSeedsLoad) {
    for (const char* name : {"layers", "plain"}) {
        const std::string path =
            std::string(KORVO_SOURCE_DIR) + "/tests/fuzz/corpus/tilemap/" + name + ".btm";
        Tilemap* m = tilemap_load(path.c_str());
        EXPECT_GT(m->width, 0u) << name;
        tilemap_free(m);
    }
}
