// Decodes the input as a world (cell size, sizes, wrap flags) and a sequence
// of operations on it: add, move, rewrite, remove, query, cast and process.
// Every pair set, query result and cast hit must equal the brute-force
// answer; the slot table must stay consistent; nothing may be left allocated.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "coldet_reference.h"
#include "fuzz_support.h"
#include "korvo/coldet.h"
#include "korvo/memory.h"

namespace {

// Consumes input from the front. Once the input runs out it returns zeros, so every field still
// decodes and a short input simply ends in zero-valued choices.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    // 0..1 in steps of 1/65535.
    float unit() {
        // Two bytes, high byte first: 0xFF 0xFF gives 1.0, and 0x80 0x00 gives 32768 / 65535,
        // about 0.5.
        uint32_t v = byte();
        v = v << 8 | byte();
        return (float)v / 65535.0f;
    }
};

// Called for each reported pair and appends it to the vector passed through ctx.
void collect_pair(CDObj* a, CDObj* b, void* ctx) {
    static_cast<std::vector<coldet_ref::Pair>*>(ctx)->push_back({a, b});
}
// Called for each query result and appends it to the vector passed through ctx.
void collect_obj(CDObj* o, void* ctx) {
    static_cast<std::vector<const CDObj*>*>(ctx)->push_back(o);
}

void check(bool ok) {
    if (!ok) abort();
}

void run(Reader& in) {
    // Bit 0 wraps x and bit 1 wraps y. The cell side is 8 to 63.
    uint8_t flags = in.byte();
    bool wx = flags & 1, wy = flags & 2;
    float cell = 8.0f + (float)(in.byte() % 56);
    uint8_t bw = in.byte(), bh = in.byte();
    // The world spans 2 to 13 whole cells, plus 0, 0.37 or 0.74 of a cell, so its size need not be
    // a multiple of the cell. For example, bw = 30 gives 2 + 6 = 8 cells plus 2 * 0.37, so 8.74
    // cells.
    float width = cell * (float)(2 + bw % 12) + (float)(bw / 12 % 3) * cell * 0.37f;
    float height = cell * (float)(2 + bh % 12) + (float)(bh / 12 % 3) * cell * 0.37f;
    CDWorld w;
    try {
        coldet_init_ex(&w, cell, width, height, wx, wy);
    } catch (const FuzzFatal&) {
        return;  // too few cells across a wrapped axis
    }
    // All sizes below are bounded by the smaller of the two cell sides the world reports after
    // init.
    const float cs = std::min(w.cell_size, w.cell_size_y);
    // Where things are placed: wrapped axes from half a world before to half
    // after it, unwrapped ones around the origin.
    const float lo_x = wx ? -width / 2 : -6 * cell, span_x = wx ? 2 * width : 12 * cell;
    const float lo_y = wy ? -height / 2 : -6 * cell, span_y = wy ? 2 * height : 12 * cell;
    auto px = [&] { return lo_x + in.unit() * span_x; };
    auto py = [&] { return lo_y + in.unit() * span_y; };
    auto size = [&](float max) { return 0.5f + in.unit() * (max - 0.5f); };
    // Regions no object can overlap under two wrap images.
    float max_w = 8 * cs, max_h = 8 * cs;
    // On a wrapped axis a region stays more than a cell short of the world size. For example, cs =
    // 10 and width = 30 give max_w = min(80, 19) = 19.
    if (wx) max_w = std::min(max_w, width - 1.1f * cs);
    if (wy) max_h = std::min(max_h, height - 1.1f * cs);

    std::vector<CDObj*> objs;
    // Positions written directly reach the cells at the next process only;
    // until then queries and casts answer for the old cells.
    bool stale = false;
    int ops = 0;
    // Runs at most 400 operations and stops early when the input is used up.
    while (in.n > 0 && ops++ < 400) {
        uint8_t op = in.byte() % 9;
        // Masks are 1, 2 or 3, so some pairs share no bits (1 and 2) and are filtered by the mask.
        uint32_t mask = 1 + in.byte() % 3;
        // Once 200 objects exist, ops 0 to 2 match no branch and do nothing.
        if (op <= 2 && objs.size() < 200) {
            float x = px(), y = py();
            CDObj* o;
            if (op == 0) {
                // The radius stays below half a cell side.
                o = coldet_new_circle(&w, x, y, size(cs * 0.49f), mask, 0);
            } else {
                // Axis-aligned boxes stay under one cell side. Rotated boxes stay under 0.7, so
                // their diagonal, about 0.99 of a cell, also fits.
                float lim = op == 1 ? cs * 0.99f : cs * 0.7f;
                RectF r = {x, y, x + size(lim), y + size(lim)};
                o = op == 1 ? coldet_new_aabb(&w, &r, mask, 0)
                            : coldet_new_obb(&w, &r, in.unit() * 7.0f - 3.5f, mask, 0);
            }
            objs.push_back(o);
        } else if (op == 3 && !objs.empty()) {
            CDObj* o = objs[in.byte() % objs.size()];
            // The reference shapes use only pos and size, so writing offset leaves every
            // comparison valid and does not set stale.
            o->offset = {(in.unit() * 2 - 1) * cs, (in.unit() * 2 - 1) * cs};
        } else if (op == 4 && !objs.empty()) {
            CDObj* o = objs[in.byte() % objs.size()];
            o->pos = {px(), py()};
            if (o->type == CD_CIRCLE) o->size.x = size(cs * 0.49f);
            if (o->type == CD_AABB) o->size = {size(cs * 0.99f), size(cs * 0.99f)};
            // The object is marked dirty so the next process moves it to its new cells.
            o->dirty = 1;
            stale = true;
        } else if (op == 5 && !objs.empty()) {
            size_t k = in.byte() % objs.size();
            coldet_remove_obj(&w, objs[k]);
            // Removal takes effect in the world at once, so the mirror list drops the object at
            // the same index.
            objs.erase(objs.begin() + (long)k);
        } else if (op == 6) {
            std::vector<const CDObj*> got;
            if (in.byte() & 1) {
                Vector2 c = {px(), py()};
                float r = in.unit() * std::min(4.5f * cs, std::min(max_w, max_h) / 2);
                uint32_t n = coldet_query_circle_ex(&w, c.x, c.y, r, mask, collect_obj, &got);
                // The returned count must equal the number of callbacks.
                check(n == got.size());
                std::sort(got.begin(), got.end());
                // Results are sorted by address to match the reference order. While positions are
                // stale, only the count is checked.
                check(stale || got == coldet_ref::query_circle(&w, objs, c, r, mask));
            } else {
                float x = px(), y = py();
                RectF q = {x, y, x + in.unit() * max_w, y + in.unit() * max_h};
                uint32_t n = coldet_query_aabb_ex(&w, &q, mask, collect_obj, &got);
                check(n == got.size());
                std::sort(got.begin(), got.end());
                check(stale || got == coldet_ref::query_rect(&w, objs, q, mask));
            }
        } else if (op == 7) {
            Vector2 a = {px(), py()};
            Vector2 b = in.byte() & 1 ? Vector2{px(), a.y} : Vector2{px(), py()};
            // This sentinel shows whether the cast wrote a hit point.
            Vector2 hit = {-1e9f, -1e9f};
            CDObj* o = coldet_cast_segment(&w, a.x, a.y, b.x, b.y, mask, &hit);
            coldet_ref::CastHit want = coldet_ref::cast(&w, objs, a, b, mask);
            if (stale) {
                // With stale cells only one thing is checked: a miss must leave the sentinel
                // untouched.
                check(o || (hit.x == -1e9f && hit.y == -1e9f));
            } else if (!want.obj) {
                check(!o && hit.x == -1e9f && hit.y == -1e9f);
            } else {
                check(o != nullptr);
                // The squared distance to the hit must equal the reference nearest hit exactly.
                check(vec2_length_sq(hit - a) == want.dist_sq);
            }
        } else if (op == 8) {
            std::vector<coldet_ref::Pair> got;
            coldet_process_ex(&w, collect_pair, &got);
            // Processing moves dirty objects into their cells, so later answers must match the
            // reference again.
            stale = false;
            // Each pair comes lower address first and only once, which makes it comparable with
            // the reference list.
            for (const auto& p : got) check(p.first < p.second);
            std::sort(got.begin(), got.end());
            check(std::adjacent_find(got.begin(), got.end()) == got.end());
            check(got == coldet_ref::pairs(&w, objs));
            // The checker reports success with an empty string, so its first character must be the
            // terminator.
            check(coldet_ref::check_table(&w)[0] == 0);
        }
    }
    check(coldet_obj_count(&w) == objs.size());
    coldet_close(&w);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    // The block count taken here must match after the world is closed, so every allocation must
    // have been released.
    uint32_t blocks = mem_count();
    Reader in = {data, size};
    run(in);
    check(mem_count() == blocks);
    return 0;
}
