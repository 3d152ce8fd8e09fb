#include "korvo/coldet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fuzz/coldet_reference.h"
#include "korvo/memory.h"

namespace {

using coldet_ref::Pair;

struct Collected {
    std::vector<Pair> pairs;
    std::vector<const CDObj*> objs;
};

void collect_pair(CDObj* a, CDObj* b, void* ctx) {
    static_cast<Collected*>(ctx)->pairs.push_back({a, b});
}
void collect_obj(CDObj* o, void* ctx) { static_cast<Collected*>(ctx)->objs.push_back(o); }

std::vector<Pair> process_pairs(CDWorld* w) {
    Collected c;
    coldet_process_ex(w, collect_pair, &c);
    return c.pairs;
}

// A random scene: mixed shapes and masks, every object smaller than a cell.
struct Scene {
    CDWorld world;
    std::vector<CDObj*> objs;
    std::mt19937 rng;
    float lo_x, hi_x, lo_y, hi_y;  // where objects are placed
    uint32_t next_id = 0;          // userdata of the next object
    bool circles_only = false;

    Scene(uint32_t seed, float cell, float width, float height, bool wx, bool wy) : rng(seed) {
        coldet_init_ex(&world, cell, width, height, wx, wy);
        // Unwrapped axes spread around the origin so negative cells are used.
        lo_x = wx ? 0.0f : -width / 2;
        hi_x = wx ? width : width / 2;
        lo_y = wy ? 0.0f : -height / 2;
        hi_y = wy ? height : height / 2;
    }
    ~Scene() { coldet_close(&world); }

    float uni(float a, float b) { return std::uniform_real_distribution<float>(a, b)(rng); }
    uint32_t pick(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng); }
    uint32_t mask() { return 1 + pick(3); }  // 1, 2 or 3

    void add() {
        const float cs = std::min(world.cell_size, world.cell_size_y);
        float x = uni(lo_x, hi_x), y = uni(lo_y, hi_y);
        CDObj* o;
        switch (circles_only ? 0 : pick(3)) {
            case 0:
                o = coldet_new_circle(&world, x, y, uni(1.0f, cs * 0.45f), mask(), next_id);
                break;
            case 1: {
                RectF r = {x, y, x + uni(1.0f, cs * 0.95f), y + uni(1.0f, cs * 0.95f)};
                o = coldet_new_aabb(&world, &r, mask(), next_id);
                break;
            }
            default: {
                RectF r = {x, y, x + uni(1.0f, cs * 0.65f), y + uni(1.0f, cs * 0.65f)};
                o = coldet_new_obb(&world, &r, uni(-3.2f, 3.2f), mask(), next_id);
                break;
            }
        }
        ++next_id;
        objs.push_back(o);
    }

    void remove_one() {
        uint32_t i = pick((uint32_t)objs.size());
        coldet_remove_obj(&world, objs[i]);
        objs.erase(objs.begin() + i);
    }

    // Moves by offsets (some across cells and world edges) and by dirty writes.
    void move_some() {
        const float cs = std::min(world.cell_size, world.cell_size_y);
        for (CDObj* o : objs) {
            uint32_t r = pick(10);
            if (r < 4) {
                o->offset = {uni(-cs, cs), uni(-cs, cs)};
            } else if (r == 4) {
                o->pos = {uni(lo_x, hi_x), uni(lo_y, hi_y)};
                if (o->type == CD_CIRCLE)
                    o->size.x = uni(1.0f, cs * 0.45f);
                else if (o->type == CD_AABB)
                    o->size = {uni(1.0f, cs * 0.95f), uni(1.0f, cs * 0.95f)};
                o->dirty = 1;
            }
        }
        // Unwrapped worlds: keep the scene from drifting away.
        for (CDObj* o : objs) {
            if (!world.wrap_x && (o->pos.x < 2 * lo_x || o->pos.x > 2 * hi_x))
                o->offset.x = -o->pos.x;
            if (!world.wrap_y && (o->pos.y < 2 * lo_y || o->pos.y > 2 * hi_y))
                o->offset.y = -o->pos.y;
        }
    }

    // A region point: for wrapped axes anywhere from half a world before to
    // half a world after it.
    Vector2 region_point() {
        float x =
            world.wrap_x ? uni(-world.width / 2, world.width * 1.5f) : uni(2 * lo_x, 2 * hi_x);
        float y =
            world.wrap_y ? uni(-world.height / 2, world.height * 1.5f) : uni(2 * lo_y, 2 * hi_y);
        return {x, y};
    }
};

std::string describe(const CDObj* o) {
    char buf[160];
    snprintf(buf, sizeof buf, "type %u pos (%g, %g) size (%g, %g) angle %g mask %u", o->type,
             o->pos.x, o->pos.y, o->size.x, o->size.y, o->angle, o->mask);
    return buf;
}

void check_frame(Scene& s, int frame) {
    std::vector<Pair> got = process_pairs(&s.world);
    ASSERT_STREQ(coldet_ref::check_table(&s.world), "") << "frame " << frame;
    for (const Pair& p : got) ASSERT_LT(p.first, p.second) << "lower address first";
    std::vector<Pair> sorted = got;
    std::sort(sorted.begin(), sorted.end());
    ASSERT_TRUE(std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end())
        << "a pair reported twice, frame " << frame;
    std::vector<Pair> want = coldet_ref::pairs(&s.world, s.objs);
    if (sorted != want) {
        std::vector<Pair> missing, extra;
        std::set_difference(want.begin(), want.end(), sorted.begin(), sorted.end(),
                            std::back_inserter(missing));
        std::set_difference(sorted.begin(), sorted.end(), want.begin(), want.end(),
                            std::back_inserter(extra));
        std::string msg;
        for (const Pair& p : missing)
            msg += "missing: " + describe(p.first) + " / " + describe(p.second) + "\n";
        for (const Pair& p : extra)
            msg += "extra: " + describe(p.first) + " / " + describe(p.second) + "\n";
        FAIL() << "frame " << frame << "\n" << msg;
    }
}

void check_queries(Scene& s, int frame) {
    // Regions stay small enough that no object overlaps two of their wrap
    // images (a region wider than the world may report an object twice).
    const CDWorld& w = s.world;
    const float cs = std::min(w.cell_size, w.cell_size_y);
    float max_r = cs * 4.5f, max_w = cs * 8, max_h = cs * 8;
    if (w.wrap_x) max_w = std::min(max_w, w.width - 1.1f * cs);
    if (w.wrap_y) max_h = std::min(max_h, w.height - 1.1f * cs);
    max_r = std::min(max_r, std::min(max_w, max_h) / 2);
    for (int q = 0; q < 3; ++q) {
        // Up to 4.5 cells: beyond 3 cells whole cells are taken untested.
        Vector2 c = s.region_point();
        float radius = s.uni(0.0f, max_r);
        uint32_t mask = s.mask();
        Collected got;
        uint32_t n = coldet_query_circle_ex(&s.world, c.x, c.y, radius, mask, collect_obj, &got);
        ASSERT_EQ(n, got.objs.size());
        std::sort(got.objs.begin(), got.objs.end());
        ASSERT_EQ(got.objs, coldet_ref::query_circle(&s.world, s.objs, c, radius, mask))
            << "circle (" << c.x << ", " << c.y << ") r " << radius << " frame " << frame;

        Vector2 a = s.region_point();
        RectF r = {a.x, a.y, a.x + s.uni(0.0f, max_w), a.y + s.uni(0.0f, max_h)};
        got.objs.clear();
        n = coldet_query_aabb_ex(&s.world, &r, mask, collect_obj, &got);
        ASSERT_EQ(n, got.objs.size());
        std::sort(got.objs.begin(), got.objs.end());
        ASSERT_EQ(got.objs, coldet_ref::query_rect(&s.world, s.objs, r, mask))
            << "rect " << r.left << "," << r.top << "," << r.right << "," << r.bottom;

        Vector2 p0 = s.region_point();
        Vector2 p1 = q == 0 ? Vector2{p0.x + s.uni(-cs, cs), p0.y}  // axis-parallel too
                            : p0 + Vector2{s.uni(-cs * 6, cs * 6), s.uni(-cs * 6, cs * 6)};
        Vector2 hit = {-12345.0f, -12345.0f};
        CDObj* o = coldet_cast_segment(&s.world, p0.x, p0.y, p1.x, p1.y, mask, &hit);
        coldet_ref::CastHit want = coldet_ref::cast(&s.world, s.objs, p0, p1, mask);
        // Objects met at the same distance (a start inside several) tie.
        if (o && want.obj && o != want.obj && vec2_length_sq(hit - p0) == want.dist_sq)
            want.obj = o;
        ASSERT_EQ(o, want.obj) << "cast (" << p0.x << ", " << p0.y << ") -> (" << p1.x << ", "
                               << p1.y << ") frame " << frame << "\ngot "
                               << (o ? describe(o) : "none") << " at " << hit.x << "," << hit.y
                               << "\nwant " << (want.obj ? describe(want.obj) : "none") << " at "
                               << want.point.x << "," << want.point.y;
        if (o) {
            ASSERT_EQ(hit.x, want.point.x);
            ASSERT_EQ(hit.y, want.point.y);
        } else {
            ASSERT_EQ(hit.x, -12345.0f);
        }
    }
}

}  // namespace

// Random worlds of each wrap kind over many frames: the reported pairs, the
// query results and the cast hits equal the brute-force answers every frame.
TEST(Coldet, AgreesWithBruteForce) {
    struct Case {
        bool wrap_x, wrap_y;
        float cell, width, height;
        int objects;
    } cases[] = {
        {false, false, 32, 640, 512, 300}, {true, false, 32, 640, 512, 300},
        {false, true, 32, 640, 512, 300},  {true, true, 32, 640, 512, 400},
        {true, true, 24, 300, 200, 150},   // cell size adjusted: 300 / 11 (quotient 12.5)
        {true, true, 127, 1136, 640, 60},  // cells 1136 / 7 by 320, as in the game's field
    };
    uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap_x << c.wrap_y << " cell " << c.cell);
        Scene s(seed++, c.cell, c.width, c.height, c.wrap_x, c.wrap_y);
        for (int i = 0; i < c.objects; ++i) s.add();
        ASSERT_STREQ(coldet_ref::check_table(&s.world), "");
        uint32_t pairs_seen = 0;
        for (int frame = 0; frame < 50; ++frame) {
            s.move_some();
            check_frame(s, frame);
            check_queries(s, frame);
            if (HasFatalFailure()) return;
            pairs_seen += (uint32_t)coldet_ref::pairs(&s.world, s.objs).size();
            for (int k = 0; k < 5; ++k) s.remove_one();
            for (int k = 0; k < 5; ++k) s.add();
        }
        EXPECT_GT(pairs_seen, 100u);  // the scenes are dense enough to matter
        EXPECT_GT(s.world.max_cell_objects, 1u);
    }
}

// Worlds wrapping in both axes look cells up in an index and test pairs on
// copies of the objects (worlds of circles ahead of the report); others hash.
// Both report the same pairs in the same order (the simulation's outcome
// depends on it), also when the callback grows the objects it is given or
// changes their masks, and answer queries in the same order.
TEST(Coldet, IndexedAndHashedWorldsReportAlike) {
    struct Case {
        float cell, width, height;
        int objects;
        bool circles;
    } cases[] = {
        {32, 640, 512, 400, false},
        {127, 1136, 640, 60, false},
        {24, 300, 200, 150, false},
        {32, 640, 512, 400, true},
        {24, 300, 200, 150, true},
        {32, 64, 64, 40, true},     // two cells a side: a neighbour left is one right
        {32, 128, 128, 400, true},  // more overlaps than are noted ahead
    };
    struct Frame {
        std::vector<std::pair<uint32_t, uint32_t>> pairs;
        float cs;
    };
    // Records each pair by userdata; every third one grows its first circle,
    // every fifth its second (as the game's reactions do) while they fit;
    // every seventh changes the second's mask.
    auto record = [](CDObj* a, CDObj* b, void* ctx) {
        Frame* f = static_cast<Frame*>(ctx);
        f->pairs.push_back({a->userdata, b->userdata});
        CDObj* grown = f->pairs.size() % 3 == 0 ? a : f->pairs.size() % 5 == 0 ? b : nullptr;
        if (grown && grown->type == CD_CIRCLE && grown->size.x < f->cs * 0.45f) {
            grown->size.x += 1.0f;
            grown->dirty = 1;
        }
        if (f->pairs.size() % 7 == 0) b->mask ^= 2;
    };
    uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "cell " << c.cell << " width " << c.width << " circles " << c.circles);
        Scene indexed(seed, c.cell, c.width, c.height, true, true);
        coldet_set_index_limit(0);
        Scene hashed(seed++, c.cell, c.width, c.height, true, true);
        coldet_set_index_limit(CD_MAX_INDEXED_CELLS);
        ASSERT_NE(indexed.world.cell_index, nullptr);
        ASSERT_EQ(hashed.world.cell_index, nullptr);
        for (Scene* s : {&indexed, &hashed}) {
            s->circles_only = c.circles;
            for (int i = 0; i < c.objects; ++i) s->add();
        }
        size_t reported = 0;
        for (int frame = 0; frame < 40; ++frame) {
            Frame got[2];
            Collected found[2];
            Scene* scenes[2] = {&indexed, &hashed};
            for (int k = 0; k < 2; ++k) {
                Scene& s = *scenes[k];
                s.move_some();
                got[k].cs = std::min(s.world.cell_size, s.world.cell_size_y);
                coldet_process_ex(&s.world, record, &got[k]);
                Vector2 p = s.region_point();
                coldet_query_circle_ex(&s.world, p.x, p.y, got[k].cs * 4, 3, collect_obj,
                                       &found[k]);
                ASSERT_STREQ(coldet_ref::check_table(&s.world), "");
                for (int i = 0; i < 3; ++i) s.remove_one();
                for (int i = 0; i < 3; ++i) s.add();
            }
            ASSERT_EQ(got[0].pairs, got[1].pairs) << "frame " << frame;
            ASSERT_EQ(found[0].objs.size(), found[1].objs.size());
            for (size_t i = 0; i < found[0].objs.size(); ++i)
                ASSERT_EQ(found[0].objs[i]->userdata, found[1].objs[i]->userdata);
            EXPECT_EQ(indexed.world.pair_tests, hashed.world.pair_tests);
            EXPECT_EQ(indexed.world.moved_count, hashed.world.moved_count);
            reported += got[0].pairs.size();
        }
        EXPECT_GT(reported, 200u);
    }
}

// Lock checks: a world of two touching circles walked one way (process, the
// two queries, for_each) whose callback makes one forbidden call.
namespace lock_case {
CDWorld world;
CDObj* first;
int op;
void forbidden() {
    RectF r = {0, 0, 4, 4};
    switch (op) {
        case 0: coldet_new_circle(&world, 1, 1, 2, 1, 0); break;
        case 1: coldet_new_aabb(&world, &r, 1, 0); break;
        case 2: coldet_new_obb(&world, &r, 0.5f, 1, 0); break;
        case 3: coldet_remove_obj(&world, first); break;
        case 4: coldet_close(&world); break;
        default: coldet_process(&world, nullptr); break;
    }
}
void on_pair(CDObj*, CDObj*, void*) { forbidden(); }
void on_obj(CDObj*, void*) { forbidden(); }
void run(int walk, int forbidden_op) {
    coldet_init_ex(&world, 32, 256, 256, true, true);
    first = coldet_new_circle(&world, 10, 10, 8, 1, 0);
    coldet_new_circle(&world, 14, 10, 8, 1, 1);
    op = forbidden_op;
    RectF q = {0, 0, 40, 40};
    switch (walk) {
        case 0: coldet_process_ex(&world, on_pair, nullptr); break;
        case 1: coldet_query_circle_ex(&world, 10, 10, 20, 1, on_obj, nullptr); break;
        case 2: coldet_query_aabb_ex(&world, &q, 1, on_obj, nullptr); break;
        default: coldet_for_each(&world, on_obj, nullptr); break;
    }
    exit(0);
}
}  // namespace lock_case

// While a world walks its objects it refuses to change: creating, removing,
// closing or processing from a callback is fatal; queries are allowed; a
// callback that throws leaves the world unlocked.
TEST(Coldet, CallbacksLockTheWorld) {
    const char* names[] = {"coldet_new_circle", "coldet_new_aabb", "coldet_new_obb",
                           "coldet_remove_obj", "coldet_close",    "coldet_process"};
    for (int walk = 0; walk < 4; ++walk) {
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "walk " << walk << ", " << names[k]);
            EXPECT_EXIT(lock_case::run(walk, k), testing::ExitedWithCode(1),
                        std::string(names[k]) + " called inside a collision world's callback");
        }
    }
    // Queries from inside a callback are answered; a callback that throws
    // leaves the world open to changes again.
    CDWorld w;
    coldet_init(&w, 32);
    coldet_new_circle(&w, 10, 10, 8, 1, 0);
    coldet_new_circle(&w, 14, 10, 8, 1, 1);
    static uint32_t inner = 0;
    coldet_process_ex(
        &w,
        [](CDObj* a, CDObj*, void* x) {
            inner +=
                coldet_query_circle(static_cast<CDWorld*>(x), a->pos.x, a->pos.y, 30, 1, nullptr);
        },
        &w);
    EXPECT_EQ(inner, 2u);
    EXPECT_THROW(coldet_process_ex(
                     &w, [](CDObj*, CDObj*, void*) { throw 7; }, nullptr),
                 int);
    EXPECT_THROW(coldet_query_circle_ex(
                     &w, 10, 10, 5, 1, [](CDObj*, void*) { throw 7; }, nullptr),
                 int);
    EXPECT_EQ(w.locked, 0u);
    coldet_remove_obj(&w, coldet_new_circle(&w, 50, 50, 4, 1, 2));
    coldet_close(&w);
}

TEST(Coldet, EdgeCases) {
    // A circle near the left edge of a world wrapping in x is filed in the
    // last column with its centre moved past the right edge.
    {
        CDWorld w;
        coldet_init_ex(&w, 64, 320, 0, true, false);
        CDObj* o = coldet_new_circle(&w, 5, 5, 16, 1, 7);
        EXPECT_FLOAT_EQ(o->pos.x, 325.0f);
        EXPECT_FLOAT_EQ(o->pos.y, 5.0f);
        EXPECT_EQ(o->userdata, 7u);
        const CDCell* c = LIST_RECORD(o->link.next, CDCell, objs);
        EXPECT_EQ(c->x, 4);
        EXPECT_EQ(c->y, -1);
        // Refiling after a move does not drift it.
        o->dirty = 1;
        coldet_process(&w, nullptr);
        EXPECT_FLOAT_EQ(o->pos.x, 325.0f);
        EXPECT_EQ(w.moved_count, 1u);
        // The query sees it from either side of the edge.
        EXPECT_EQ(coldet_query_circle(&w, 0, 5, 2, 1, nullptr), 1u);
        EXPECT_EQ(coldet_query_circle(&w, 320, 5, 2, 1, nullptr), 1u);
        coldet_close(&w);
    }
    // Two circles touching across the left/right edges make a pair, once,
    // lower address first; a null callback only processes.
    {
        CDWorld w;
        coldet_init_ex(&w, 64, 320, 320, true, true);
        CDObj* a = coldet_new_circle(&w, 2, 100, 10, 1, 0);
        CDObj* b = coldet_new_circle(&w, 312, 100, 10, 1, 0);
        std::vector<Pair> got = process_pairs(&w);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], Pair(std::min(a, b), std::max(a, b)));
        // Same across the top and bottom edges.
        a->pos = {100, 3};
        a->dirty = 1;
        b->pos = {100, 315};
        b->dirty = 1;
        got = process_pairs(&w);
        ASSERT_EQ(got.size(), 1u);
        coldet_close(&w);
    }
    // Two overlapping objects of one cell: reported once, lower address first.
    {
        CDWorld w;
        coldet_init(&w, 64);
        RectF r = {10, 10, 30, 30};
        CDObj* a = coldet_new_aabb(&w, &r, 3, 1);
        CDObj* b = coldet_new_circle(&w, 35, 20, 8, 2, 2);
        CDObj* c = coldet_new_circle(&w, 35, 20, 8, 4, 3);  // no mask shared with a or b
        std::vector<Pair> got = process_pairs(&w);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0], Pair(std::min(a, b), std::max(a, b)));
        EXPECT_EQ(w.pair_tests, 1u);  // masks that share no bit are not tested
        // A query with a null callback counts without calling anything.
        EXPECT_EQ(coldet_query_circle(&w, 20, 20, 50, 0xffffffff, nullptr), 3u);
        EXPECT_EQ(coldet_query_aabb(&w, &r, 2, nullptr), 2u);
        // A cast that misses leaves the point as it was.
        Vector2 p = {-1, -2};
        EXPECT_EQ(coldet_cast_segment(&w, 0, 100, 200, 100, 0xffffffff, &p), nullptr);
        EXPECT_EQ(p, (Vector2{-1, -2}));
        // A cast that hits finds the nearest object.
        EXPECT_EQ(coldet_cast_segment(&w, 0, 20, 200, 20, 1, &p), a);
        EXPECT_EQ(p, (Vector2{10, 20}));
        EXPECT_EQ(coldet_cast_segment(&w, 200, 20, 0, 20, 4, &p), c);
        EXPECT_FLOAT_EQ(p.x, 43.0f);
        coldet_close(&w);
    }
    // Claiming the 45th occupied cell of the 61-slot table grows it to 127.
    // The cells have distinct first slots, so no eviction or early growth.
    {
        CDWorld w;
        coldet_init(&w, 10);
        std::vector<int32_t> xs;
        std::set<uint32_t> firsts;
        for (int32_t x = 0; xs.size() < 45; ++x)
            if (firsts.insert(coldet_hash(x, 0, 0) % 61).second) xs.push_back(x);
        for (size_t i = 0; i < 44; ++i) {
            RectF r = {xs[i] * 10.0f + 1, 1, xs[i] * 10.0f + 2, 2};
            coldet_new_aabb(&w, &r, 1, 0);
        }
        EXPECT_EQ(w.n_slots, 61u);
        EXPECT_EQ(w.used_cells, 44u);
        RectF r = {xs[44] * 10.0f + 1, 1, xs[44] * 10.0f + 2, 2};
        coldet_new_aabb(&w, &r, 1, 0);
        EXPECT_EQ(w.n_slots, 127u);
        EXPECT_EQ(w.used_cells, 45u);
        EXPECT_STREQ(coldet_ref::check_table(&w), "");
        coldet_close(&w);
    }
    // Wrapped sizes that are not whole numbers of cells adjust the cell size,
    // the height with the size the width gave.
    {
        CDWorld w;
        coldet_init_ex(&w, 127, 1136, 640, true, true);
        EXPECT_FLOAT_EQ(w.cell_size, 1136.0f / 7.0f);
        EXPECT_FLOAT_EQ(w.cell_size_y, 320.0f);
        EXPECT_EQ(w.cells_x, 7);
        EXPECT_EQ(w.cells_y, 2);
        EXPECT_EQ(w.n_slots, 61u);
        coldet_close(&w);
        coldet_init_ex(&w, 127, 1136, 640, true, false);  // square cells
        EXPECT_FLOAT_EQ(w.cell_size_y, 1136.0f / 7.0f);
        coldet_close(&w);
        coldet_init_ex(&w, 127, 1136, 640, false, true);
        EXPECT_FLOAT_EQ(w.cell_size, 640.0f / 4.0f);
        EXPECT_FLOAT_EQ(w.cell_size_y, 640.0f / 4.0f);
        coldet_close(&w);
    }
}

TEST(Coldet, CellsOfPoints) {
    CDWorld w;
    coldet_init(&w, 64);
    struct Case {
        float p;
        int32_t cell;
    } cases[] = {{0, 0},    {63.9f, 0},   {64, 1},          {-0.5f * 64, -1},     {-1.0f, -1},
                 {-64, -2}, {-64.5f, -2}, {1e30f, 1 << 29}, {-1e30f, -(1 << 29)}, {NAN, 0}};
    for (const Case& c : cases) EXPECT_EQ(coldet_cell_of(&w, c.p), c.cell) << c.p;
    coldet_close(&w);
}

// Cells chosen so that their candidate slots collide in the small tables:
// insertion evicts, growth runs, and a growth that cannot place a cell grows
// again with the warning. The table stays consistent and every object stays
// findable.
TEST(Coldet, HashCollisionsEvictAndGrow) {
    // Three cells whose two candidates in a 127-slot table are the same two
    // slots: carrying them into that table must fail and grow again.
    std::vector<std::pair<int32_t, int32_t>> crowd;
    uint32_t a = coldet_hash(0, 0, 0) % 127, b = coldet_hash(0, 0, 1) % 127;
    crowd.push_back({0, 0});
    for (int32_t y = 0; y < 4000 && crowd.size() < 3; ++y)
        for (int32_t x = 1; x < 4000 && crowd.size() < 3; ++x) {
            uint32_t h0 = coldet_hash(x, y, 0) % 127, h1 = coldet_hash(x, y, 1) % 127;
            if ((h0 == a || h0 == b) && (h1 == a || h1 == b)) crowd.push_back({x, y});
        }
    ASSERT_EQ(crowd.size(), 3u);

    CDWorld w;
    coldet_init(&w, 1);
    std::vector<CDObj*> objs;
    auto add_cell = [&](int32_t x, int32_t y) {
        RectF r = {x + 0.25f, y + 0.25f, x + 0.5f, y + 0.5f};
        objs.push_back(coldet_new_aabb(&w, &r, 1, (uint32_t)objs.size()));
    };
    testing::internal::CaptureStderr();
    for (auto& c : crowd) add_cell(c.first, c.second);
    // Fill up to the 45th cell so the 61-slot table grows.
    for (int32_t i = 0; w.n_slots == 61; ++i) add_cell(-1000 - i, 5000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: _coldet_hashmap_insert_cell triggered table resize!"),
              std::string::npos);
    EXPECT_EQ(w.n_slots, 251u);
    EXPECT_STREQ(coldet_ref::check_table(&w), "");

    // Many more cells, checked all along, with removals in between.
    std::mt19937 rng(5);
    for (int i = 0; i < 6000; ++i) {
        add_cell((int32_t)(rng() % 200) - 100, (int32_t)(rng() % 200) - 100);
        if (i % 7 == 0) {
            size_t k = rng() % objs.size();
            coldet_remove_obj(&w, objs[k]);
            objs.erase(objs.begin() + (long)k);
        }
        if (i % 500 == 0) {
            ASSERT_STREQ(coldet_ref::check_table(&w), "") << i;
        }
    }
    ASSERT_STREQ(coldet_ref::check_table(&w), "");
    EXPECT_GT(w.n_slots, 8000u);
    for (CDObj* o : objs) {
        RectF q = {o->pos.x, o->pos.y, o->pos.x, o->pos.y};
        Collected got;
        coldet_query_aabb_ex(&w, &q, 1, collect_obj, &got);
        ASSERT_NE(std::find(got.objs.begin(), got.objs.end(), o), got.objs.end());
    }
    coldet_close(&w);
}

// Once the pool and the table have grown, a thousand frames of moves,
// queries, casts and processing allocate nothing; closing frees everything.
TEST(Coldet, SteadyFramesDoNotAllocate) {
    uint32_t blocks = mem_count();
    {
        Scene s(9, 32, 1024, 768, true, true);
        // Occupy every cell once so the table has its final size.
        std::vector<CDObj*> all;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 32; ++x)
                all.push_back(coldet_new_circle(&s.world, x * 32.0f + 16, y * 32.0f + 16, 4, 1, 0));
        for (CDObj* o : all) coldet_remove_obj(&s.world, o);
        for (int i = 0; i < 1000; ++i) s.add();
        MemStats before, after;
        mem_stats(&before);
        uint32_t found = 0;
        for (int frame = 0; frame < 1000; ++frame) {
            s.move_some();
            coldet_process_ex(
                &s.world, [](CDObj*, CDObj*, void*) {}, nullptr);
            Vector2 c = s.region_point();
            found += coldet_query_circle(&s.world, c.x, c.y, 150, 3, nullptr);
            RectF r = {c.x, c.y, c.x + 100, c.y + 80};
            found += coldet_query_aabb(&s.world, &r, 3, nullptr);
            Vector2 hit;
            coldet_cast_segment(&s.world, c.x, c.y, c.x + 300, c.y - 200, 3, &hit);
            s.remove_one();  // records go back to the pool and come out again
            s.add();
        }
        mem_stats(&after);
        EXPECT_EQ(after.n_allocations, before.n_allocations);
        EXPECT_GT(found, 0u);
        EXPECT_GT(s.world.moved_count, 0u);
    }
    EXPECT_EQ(mem_count(), blocks);
}

TEST(Coldet, LargeObjectsWarnOnce) {
    CDWorld w;
    coldet_init(&w, 16);
    testing::internal::CaptureStderr();
    CDObj* small = coldet_new_circle(&w, 0, 0, 8, 1, 0);
    EXPECT_TRUE(coldet_obj_fits(&w, small));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    testing::internal::CaptureStderr();
    RectF r = {0, 0, 40, 4};
    CDObj* big = coldet_new_aabb(&w, &r, 1, 0);
    small->size.x = 20;
    small->dirty = 1;
    coldet_process(&w, nullptr);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(coldet_obj_fits(&w, big));
    EXPECT_FALSE(coldet_obj_fits(&w, small));
    EXPECT_EQ(err, "WARNING: collision object larger than a cell: 40 x 4, cell 16 x 16\n");
    EXPECT_EQ(coldet_obj_count(&w), 2u);
    uint32_t visited = 0;
    coldet_for_each(
        &w, [](CDObj*, void* n) { ++*static_cast<uint32_t*>(n); }, &visited);
    EXPECT_EQ(visited, 2u);
    coldet_close(&w);
}

TEST(Coldet, BadWorldsAreFatal) {
    CDWorld w;
    EXPECT_EXIT(coldet_init(&w, 0), testing::ExitedWithCode(1),
                "collision world cell size 0 is not positive");
    EXPECT_EXIT(coldet_init(&w, NAN), testing::ExitedWithCode(1), "is not positive");
    // Fewer than two cells across a wrapped axis, with or without adjusting.
    EXPECT_EXIT(coldet_init_ex(&w, 200, 300, 0, true, false), testing::ExitedWithCode(1),
                "collision world width 300 is too small for cell size 200");
    EXPECT_EXIT(coldet_init_ex(&w, 120, 300, 0, true, false), testing::ExitedWithCode(1),
                "collision world width 300 is too small for cell size 120");
    EXPECT_EXIT(coldet_init_ex(&w, 300, 300, 0, true, false), testing::ExitedWithCode(1),
                "collision world width 300 is too small");
    EXPECT_EXIT(coldet_init_ex(&w, 10, 0, 5, true, true), testing::ExitedWithCode(1),
                "collision world width 0 is too small for cell size 10");
    EXPECT_EXIT(coldet_init_ex(&w, 10, 100, 15, true, true), testing::ExitedWithCode(1),
                "collision world height 15 is too small for cell size 10");
    // Two cells is enough; unwrapped axes are not checked.
    coldet_init_ex(&w, 150, 300, 1, true, false);
    EXPECT_EQ(w.cells_x, 2);
    coldet_close(&w);
}

// The collecting query hands over what the callback query visits, in its
// order, duplicates of a region wider than the world included; with too
// little room it keeps the first ones and still counts them all.
TEST(Coldet, CollectingQueryMatchesTheCallbacks) {
    struct Case {
        bool wrap_x, wrap_y, indexed;
        float cell, width, height;
        int objects;
    } cases[] = {
        {false, false, false, 32, 640, 512, 300},     {true, false, false, 32, 640, 512, 300},
        {true, true, true, 32, 640, 512, 400},        {true, true, false, 32, 640, 512, 400},
        {true, true, true, 53.333332f, 480, 320, 64},
    };
    uint32_t seed = 70, duplicated = 0, shortcut = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "wrap " << c.wrap_x << c.wrap_y << " indexed "
                                        << c.indexed << " cell " << c.cell);
        if (!c.indexed) coldet_set_index_limit(0);
        Scene s(seed++, c.cell, c.width, c.height, c.wrap_x, c.wrap_y);
        coldet_set_index_limit(CD_MAX_INDEXED_CELLS);
        for (int i = 0; i < c.objects; ++i) s.add();
        // One circle larger than a cell: cells taken whole may hold objects
        // that the test alone would leave out.
        s.objs.push_back(coldet_new_circle(&s.world, c.width / 3, c.height / 3,
                                           2.6f * s.world.cell_size, 1, s.next_id++));
        std::vector<CDObj*> out;
        for (int frame = 0; frame < 20; ++frame) {
            s.move_some();
            coldet_process(&s.world, nullptr);
            for (int q = 0; q < 8; ++q) {
                Vector2 p = s.region_point();
                // Up to 4 cells, beyond 3 (cells inside taken whole), and
                // beyond the world (objects met twice).
                float radius = q < 4 ? s.uni(0.0f, 4 * c.cell) : s.uni(3 * c.cell, c.width);
                uint32_t mask = s.mask();
                Collected want;
                uint32_t n =
                    coldet_query_circle_ex(&s.world, p.x, p.y, radius, mask, collect_obj, &want);
                out.assign(n + 4, nullptr);
                ASSERT_EQ(coldet_query_circle_collect(&s.world, p.x, p.y, radius, mask, out.data(),
                                                      (uint32_t)out.size()),
                          n);
                out.resize(n);
                ASSERT_EQ(std::vector<const CDObj*>(out.begin(), out.end()), want.objs)
                    << "circle (" << p.x << ", " << p.y << ") r " << radius << " frame " << frame;
                uint32_t cap = n / 2;
                out.assign(cap, nullptr);
                ASSERT_EQ(
                    coldet_query_circle_collect(&s.world, p.x, p.y, radius, mask, out.data(), cap),
                    n);
                ASSERT_TRUE(std::equal(out.begin(), out.end(), want.objs.begin()));
                std::set<const CDObj*> distinct(want.objs.begin(), want.objs.end());
                if (distinct.size() < want.objs.size()) ++duplicated;
                if (radius > 3 * c.cell && n > 0) ++shortcut;
            }
        }
        EXPECT_EQ(s.world.locked, 0u);
    }
    EXPECT_GT(duplicated, 10u);
    EXPECT_GT(shortcut, 100u);

    // A circle of 8 cells whose top-left cell lies inside the query's inner
    // circle: taken whole, though its centre is beyond reach of the test.
    CDWorld w;
    coldet_init(&w, 32);
    CDObj* big = coldet_new_circle(&w, 1000, 1000, 256, 1, 0);
    Collected want;
    ASSERT_EQ(coldet_query_circle_ex(&w, 736, 736, 100, 1, collect_obj, &want), 1u);
    CDObj* out[2] = {};
    EXPECT_EQ(coldet_query_circle_collect(&w, 736, 736, 100, 1, out, 2), 1u);
    EXPECT_EQ(out[0], big);
    EXPECT_EQ(coldet_query_circle_collect(&w, 736, 736, 100, 1, nullptr, 0), 1u);
    coldet_close(&w);
}
