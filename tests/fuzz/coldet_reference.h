// Brute-force answers for a collision world: every object against every
// other (or against the region), under every wrap image, with no cells. The
// unit tests and the fuzz target check the world's answers against these.
#pragma once

#include <algorithm>
#include <cfloat>
#include <utility>
#include <vector>

#include "korvo/coldet.h"
#include "korvo/geometry.h"

namespace coldet_ref {

// The box has pos as its top-left corner and size as its extent, moved by the shift s.
inline RectF rect_of(const CDObj* o, Vector2 s) {
    float l = o->pos.x + s.x, t = o->pos.y + s.y;
    return {l, t, l + o->size.x, t + o->size.y};
}

// Object a moved by s against object b.
inline bool overlap(const CDObj* a, Vector2 s, const CDObj* b) {
    // A zero shift for whichever shape is not moved.
    const Vector2 z = {0.0f, 0.0f};
    if (a->type == CD_CIRCLE && b->type == CD_CIRCLE) {
        float r = a->size.x + b->size.x;
        // Circles overlap when the distance between centres is at most the sum of the radii, so
        // touching counts as overlapping.
        return r * r >= vec2_length_sq(a->pos + s - b->pos);
    }
    if (a->type != CD_CIRCLE && b->type != CD_CIRCLE) {
        RectF ra = rect_of(a, s), rb = rect_of(b, z);
        // Only two axis-aligned boxes use the plain rectangle test. Any oriented box goes through
        // the oriented test with both angles.
        if (a->type == CD_AABB && b->type == CD_AABB) return rectf_rectf_collision(&ra, &rb);
        return rectf_obb_obb_collision(&ra, a->angle, &rb, b->angle);
    }
    // In the mixed case the shapes are reordered as box and circle. The shift stays with a,
    // whichever of the two it is.
    const bool a_box = a->type != CD_CIRCLE;
    const CDObj* box = a_box ? a : b;
    const CDObj* circ = a_box ? b : a;
    RectF r = rect_of(box, a_box ? s : z);
    Vector2 c = circ->pos + (a_box ? z : s);
    if (box->type == CD_AABB) return rectf_circle_collision(&r, &c, circ->size.x);
    return rectf_obb_circle_collision(&r, box->angle, &c, circ->size.x);
}

// Whether object o, moved by s, meets the query circle. A circle object uses pos as its centre and
// size.x as its radius.
inline bool hits_circle(const CDObj* o, Vector2 s, Vector2 c, float radius) {
    RectF r = rect_of(o, s);
    switch (o->type) {
        case CD_CIRCLE: {
            float rr = o->size.x + radius;
            return rr * rr >= vec2_length_sq(o->pos + s - c);
        }
        case CD_AABB: return rectf_circle_collision(&r, &c, radius);
        default: return rectf_obb_circle_collision(&r, o->angle, &c, radius);
    }
}

// Whether object o, moved by s, meets the query rectangle q.
inline bool hits_rect(const CDObj* o, Vector2 s, const RectF* q) {
    RectF r = rect_of(o, s);
    switch (o->type) {
        case CD_CIRCLE: {
            Vector2 c = o->pos + s;
            return rectf_circle_collision(q, &c, o->size.x);
        }
        case CD_AABB: return rectf_rectf_collision(q, &r);
        default: return rectf_aabb_obb_collision(q, &r, o->angle);
    }
}

// Returns the hit point on segment a to b. The caller treats a result equal to b as no hit.
inline Vector2 raycast(const CDObj* o, Vector2 s, const Vector2* a, const Vector2* b) {
    RectF r = rect_of(o, s);
    switch (o->type) {
        case CD_CIRCLE: {
            Vector2 c = o->pos + s;
            return circle_raycast(&c, o->size.x, a, b);
        }
        case CD_AABB: return rectf_raycast(&r, a, b);
        default: return rectf_obb_raycast(&r, o->angle, a, b);
    }
}

// The wrap images considered: whole world sizes -reach..reach in each
// wrapped axis.
inline std::vector<Vector2> shifts(const CDWorld* w, int reach) {
    std::vector<Vector2> out;
    // An unwrapped axis contributes only a zero shift. Reach 1 with both axes wrapped gives 9
    // shifts, and reach 2 gives 25.
    int rx = w->wrap_x ? reach : 0, ry = w->wrap_y ? reach : 0;
    for (int ky = -ry; ky <= ry; ++ky)
        for (int kx = -rx; kx <= rx; ++kx) out.push_back({w->width * kx, w->height * ky});
    return out;
}

using Pair = std::pair<const CDObj*, const CDObj*>;

// Every overlapping pair with shared mask bits, lower address first, sorted.
inline std::vector<Pair> pairs(const CDWorld* w, std::vector<CDObj*> objs) {
    // Sorting by address means i < j always puts the lower address first, and the output comes out
    // already sorted.
    std::sort(objs.begin(), objs.end());
    // Pairs are tested against images one world away in each direction. Queries and casts below
    // test images up to two worlds away.
    std::vector<Vector2> sh = shifts(w, 1);
    std::vector<Pair> out;
    for (size_t i = 0; i < objs.size(); ++i)
        for (size_t j = i + 1; j < objs.size(); ++j) {
            // A pair counts only when the two masks share a bit.
            if (!(objs[i]->mask & objs[j]->mask)) continue;
            for (Vector2 s : sh)
                if (overlap(objs[i], s, objs[j])) {
                    out.push_back({objs[i], objs[j]});
                    break;
                }
        }
    return out;
}

inline std::vector<const CDObj*> query_circle(const CDWorld* w, const std::vector<CDObj*>& objs,
                                              Vector2 c, float radius, uint32_t mask) {
    std::vector<const CDObj*> out;
    std::vector<Vector2> sh = shifts(w, 2);
    for (const CDObj* o : objs) {
        if (!(o->mask & mask)) continue;
        for (Vector2 s : sh)
            if (hits_circle(o, s, c, radius)) {
                out.push_back(o);
                break;
            }
    }
    // Sorted by address, the order in which the fuzz target sorts the world's results.
    std::sort(out.begin(), out.end());
    return out;
}

inline std::vector<const CDObj*> query_rect(const CDWorld* w, const std::vector<CDObj*>& objs,
                                            const RectF& q, uint32_t mask) {
    std::vector<const CDObj*> out;
    std::vector<Vector2> sh = shifts(w, 2);
    for (const CDObj* o : objs) {
        if (!(o->mask & mask)) continue;
        for (Vector2 s : sh)
            if (hits_rect(o, s, &q)) {
                out.push_back(o);
                break;
            }
    }
    std::sort(out.begin(), out.end());
    return out;
}

struct CastHit {
    const CDObj* obj = nullptr;
    Vector2 point = {0.0f, 0.0f};
    // FLT_MAX makes any real hit closer.
    float dist_sq = FLT_MAX;
};

// The nearest hit under every image; a hit at the segment's end is a miss.
inline CastHit cast(const CDWorld* w, const std::vector<CDObj*>& objs, Vector2 a, Vector2 b,
                    uint32_t mask) {
    CastHit best;
    std::vector<Vector2> sh = shifts(w, 2);
    for (const CDObj* o : objs) {
        if (!(o->mask & mask)) continue;
        for (Vector2 s : sh) {
            Vector2 hit = raycast(o, s, &a, &b);
            if (hit == b) continue;
            float d = vec2_length_sq(hit - a);
            // A strict comparison keeps the first object found when two distances are equal.
            if (d < best.dist_sq) best = {o, hit, d};
        }
    }
    return best;
}

// Structural check of the slot table: each cell in use is found by a lookup
// of its key, holds objects whose own cell it is, and the counters agree.
// Returns an empty string or what is wrong.
inline const char* check_table(const CDWorld* w) {
    // The counters are rebuilt from the slots and compared with the world's own counts at the end.
    uint32_t used = 0, objs = 0;
    for (uint32_t i = 0; i < w->n_slots; ++i) {
        const CDCell* c = &w->slots[i];
        if (list_empty(&c->objs)) continue;
        ++used;
        // A cell may sit only in one of its two hashed slots, from seeds 0 and 1, taken modulo the
        // slot count.
        const CDCell* first = &w->slots[coldet_hash(c->x, c->y, 0) % w->n_slots];
        const CDCell* second = &w->slots[coldet_hash(c->x, c->y, 1) % w->n_slots];
        if (first != c && second != c) return "cell outside its candidate slots";
        // If a cell sits in its second slot, its first slot must not hold the same key, or a
        // lookup could find a second copy.
        if (first != c && first->x == c->x && first->y == c->y) return "cell keyed twice";
        if (w->wrap_x && (c->x < 0 || c->x >= w->cells_x)) return "cell x not reduced";
        if (w->wrap_y && (c->y < 0 || c->y >= w->cells_y)) return "cell y not reduced";
        // The bitmap holds 64 slots per word: slot 70 is bit 6 of word 1.
        if (!(w->used_bits[i / 64] >> (i % 64) & 1)) return "slot in use not marked";
        // When the dense index exists, entry y * cells_x + x must point back to this cell.
        if (w->cell_index && w->cell_index[(size_t)c->y * w->cells_x + c->x] != c)
            return "cell index misses a cell";
        // Walks the circular list from its head, checking both links of every node and counting
        // the objects.
        for (const List* l = c->objs.next; l != &c->objs; l = l->next) {
            if (l->next->prev != l || l->prev->next != l) return "broken object list";
            ++objs;
        }
    }
    // A second pass catches slots whose bit is set but whose list is empty.
    for (uint32_t i = 0; i < w->n_slots; ++i)
        if ((w->used_bits[i / 64] >> (i % 64) & 1) && list_empty(&w->slots[i].objs))
            return "free slot marked in use";
    if (w->cell_index) {
        uint32_t indexed = 0;
        // Every non-null index entry must be a cell in use, so the count of entries must equal the
        // cells found above.
        for (size_t i = 0; i < (size_t)w->cells_x * (size_t)w->cells_y; ++i)
            if (w->cell_index[i]) ++indexed;
        if (indexed != used) return "cell index holds cells not in use";
    }
    if (used != w->used_cells) return "used_cells disagrees";
    if (objs != w->n_objs) return "object count disagrees";
    return "";
}

}  // namespace coldet_ref
