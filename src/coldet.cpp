#include "korvo/coldet.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "korvo/log.h"
#include "korvo/memory.h"

namespace {

constexpr uint32_t kPrimes[CD_N_PRIMES] = {
    61,       127,      251,      509,       1021,      2039,      4093,      8191,    16381,
    32749,    65521,    131071,   262139,    524287,    1048573,   2097143,   4194301, 8388593,
    16777213, 33554393, 67108859, 134217689, 268435399, 536870909, 1073741789};

constexpr int32_t kCellLimit = 1 << 29;
// How many slots ahead the table walks fetch the objects they will meet.
constexpr uint32_t kPrefetchSlots = 8;
constexpr uint32_t kPoolChunkBytes = 32768;

// A cell requested by a search, reduced into the world, with the shift that
// maps the stored cell's coordinates onto the requested one's.
struct CellRef {
    int32_t x, y;
    Vector2 shift;
};

CDObj* obj_of(List* link) { return LIST_RECORD(link, CDObj, link); }

// Worlds of at most this many cells get a cell index (a seam for tests,
// which compare the indexed and the hashing paths; outlives worlds).
uint32_t g_index_limit = CD_MAX_INDEXED_CELLS;

int32_t cell_of(float p, float cs) {
    float q = p / cs;
    if (!(q == q)) return 0;
    if (q >= (float)kCellLimit) return kCellLimit;
    if (q <= -(float)kCellLimit) return -kCellLimit;
    int32_t c = (int32_t)q;  // truncates toward zero
    if (p < 0.0f) --c;
    // Never file an object to the right of where it lies.
    if (p < (float)c * cs) --c;
    return c;
}

// Keeps a world locked while it walks its objects, also when a callback
// unwinds.
class WalkLock {
public:
    explicit WalkLock(CDWorld* w) : w_(w) { ++w_->locked; }
    ~WalkLock() { --w_->locked; }
    WalkLock(const WalkLock&) = delete;
    WalkLock& operator=(const WalkLock&) = delete;

private:
    CDWorld* w_;
};

void check_unlocked(const CDWorld* w, const char* fn) {
    if (w->locked) LOG_ERROR("%s called inside a collision world's callback", fn);
}

uint32_t mix(uint32_t h) { return h ^ ((h >> 16) | (h << 17)); }

// The first two mixing rounds, shared by both selectors.
uint32_t hash_base(int32_t x, int32_t y) {
    uint32_t h = mix((uint32_t)x * 422378729u + 1178803047u);
    return mix(h + (uint32_t)y * 2002318489u);
}
uint32_t hash_final(uint32_t base, uint32_t k) { return mix(base + k * 615241643u); }

// h % n_slots through the table's precomputed reciprocal (exact for 32 bits).
uint32_t slot_of(const CDWorld* w, uint32_t h) {
    uint64_t low = w->slot_magic * h;
    return (uint32_t)(((__uint128_t)low * w->n_slots) >> 64);
}
uint64_t magic_for(uint32_t n) { return UINT64_C(0xFFFFFFFFFFFFFFFF) / n + 1; }

uint32_t slot_index(const CDWorld* w, int32_t x, int32_t y, uint32_t k) {
    return slot_of(w, hash_final(hash_base(x, y), k));
}

bool slot_free(const CDCell* c) { return list_empty(&c->objs); }
bool slot_is(const CDCell* c, int32_t x, int32_t y) { return c->x == x && c->y == y; }

// Reduces one axis for wrapping; returns the shift (stored + shift = requested).
float reduce_axis(int32_t* c, int32_t n, float size) {
    int32_t q = *c / n, r = *c % n;
    float shift = size * (float)q;
    if (r < 0) {
        r += n;
        shift -= size;
    }
    *c = r;
    return shift;
}

CellRef reduce(const CDWorld* w, int32_t x, int32_t y) {
    CellRef ref = {x, y, {0.0f, 0.0f}};
    if (w->wrap_x) ref.shift.x = reduce_axis(&ref.x, w->cells_x, w->width);
    if (w->wrap_y) ref.shift.y = reduce_axis(&ref.y, w->cells_y, w->height);
    return ref;
}

// The cell index's entry of a reduced cell (worlds with an index only).
CDCell** index_entry(const CDWorld* w, int32_t x, int32_t y) {
    return &w->cell_index[(size_t)y * (size_t)w->cells_x + (size_t)x];
}

// The reductions of a region's columns, worked out once per query instead of
// once per cell (regions of up to kMaxColumns columns; wider ones reduce
// each cell), and the row's.
constexpr int32_t kMaxColumns = 128;
struct Columns {
    int32_t first, n;
    int32_t x[kMaxColumns];
    float shift[kMaxColumns];
};

void columns_init(const CDWorld* w, Columns* c, int32_t x0, int32_t x1) {
    c->first = x0;
    c->n = x1 - x0 + 1 <= kMaxColumns ? x1 - x0 + 1 : 0;
    for (int32_t i = 0; i < c->n; ++i) {
        c->x[i] = x0 + i;
        c->shift[i] = w->wrap_x ? reduce_axis(&c->x[i], w->cells_x, w->width) : 0.0f;
    }
}

// reduce(w, cx, cy) with the row (ry, sy: cy reduced, its shift) reduced once.
CellRef reduce_in_row(const CDWorld* w, const Columns* c, int32_t cx, int32_t ry, float sy) {
    const int32_t i = cx - c->first;
    if (i < c->n) return {c->x[i], ry, {c->shift[i], sy}};
    CellRef ref = {cx, ry, {0.0f, sy}};
    if (w->wrap_x) ref.shift.x = reduce_axis(&ref.x, w->cells_x, w->width);
    return ref;
}

// The slot holding a non-empty cell (already reduced), or null.
CDCell* lookup_reduced(const CDWorld* w, int32_t x, int32_t y) {
    if (w->cell_index) return *index_entry(w, x, y);
    const uint32_t base = hash_base(x, y);
    CDCell* c = &w->slots[slot_of(w, hash_final(base, 0))];
    if (!slot_is(c, x, y)) {
        c = &w->slots[slot_of(w, hash_final(base, 1))];
        if (!slot_is(c, x, y)) return nullptr;
    }
    return slot_free(c) ? nullptr : c;
}

RectF obj_rect(const CDObj* o, Vector2 shift) {
    float l = o->pos.x + shift.x, t = o->pos.y + shift.y;
    return {l, t, l + o->size.x, t + o->size.y};
}

RectF bbox_shifted(const CDObj* o, Vector2 shift) {
    switch (o->type) {
        case CD_CIRCLE: {
            float r = o->size.x, x = o->pos.x + shift.x, y = o->pos.y + shift.y;
            return {x - r, y - r, x + r, y + r};
        }
        case CD_OBB: {
            RectF r = obj_rect(o, shift);
            return rectf_obb_bbox(&r, o->angle);
        }
        default: return obj_rect(o, shift);
    }
}

// Slot list heads move when a slot is copied: re-point the neighbours.
void move_list_head(List* from, List* to) {
    if (list_empty(from)) {
        list_init(to);
        return;
    }
    to->next = from->next;
    to->prev = from->prev;
    to->next->prev = to;
    to->prev->next = to;
    list_init(from);
}

uint64_t* new_bits(uint32_t n_slots) {
    const size_t words = (n_slots + 63) / 64;
    uint64_t* bits = static_cast<uint64_t*>(MEM_ALLOC(sizeof(uint64_t) * words));
    memset(bits, 0, sizeof(uint64_t) * words);
    return bits;
}
void set_used(CDWorld* w, const CDCell* c) {
    const size_t i = (size_t)(c - w->slots);
    w->used_bits[i / 64] |= UINT64_C(1) << (i % 64);
}
void clear_used(CDWorld* w, const CDCell* c) {
    const size_t i = (size_t)(c - w->slots);
    w->used_bits[i / 64] &= ~(UINT64_C(1) << (i % 64));
}
// The first slot in use at or after slot i, or n_slots.
uint32_t next_used(const CDWorld* w, uint32_t i) {
    if (i >= w->n_slots) return w->n_slots;
    size_t word = i / 64;
    uint64_t bits = w->used_bits[word] & (~UINT64_C(0) << (i % 64));
    const size_t words = (w->n_slots + 63) / 64;
    while (!bits) {
        if (++word == words) return w->n_slots;
        bits = w->used_bits[word];
    }
    return (uint32_t)(word * 64 + (size_t)__builtin_ctzll(bits));
}

// Moves an in-use slot's cell into a free slot of the current table; `from`
// lies in the current table too unless the table is being carried over.
void move_slot(CDWorld* w, CDCell* from, CDCell* to, bool from_current) {
    to->x = from->x;
    to->y = from->y;
    if (!slot_free(from)) {
        if (w->cell_index) *index_entry(w, to->x, to->y) = to;
        set_used(w, to);
    }
    if (from_current) clear_used(w, from);
    move_list_head(&from->objs, &to->objs);
}

// Moves the cell in slot s to its other candidate, never into slot avoid.
bool evict(CDWorld* w, CDCell* s, CDCell* avoid, uint32_t depth) {
    CDCell* target = &w->slots[slot_index(w, s->x, s->y, 0)];
    if (target == s) target = &w->slots[slot_index(w, s->x, s->y, 1)];
    if (target == s) return false;
    if (!slot_free(target)) {
        if (target == avoid || depth + 1 > CD_MAX_EVICT_DEPTH) return false;
        if (!evict(w, target, avoid, depth + 1)) return false;
    }
    move_slot(w, s, target, true);
    return true;
}

void grow(CDWorld* w);

// Places a cell carried over from an old table into the current one.
void carry_cell(CDWorld* w, CDCell* old) {
    for (;;) {
        CDCell* a = &w->slots[slot_index(w, old->x, old->y, 0)];
        CDCell* b = &w->slots[slot_index(w, old->x, old->y, 1)];
        CDCell* dest = nullptr;
        if (slot_free(a))
            dest = a;
        else if (slot_free(b))
            dest = b;
        else if (a != b && evict(w, a, b, 0))
            dest = a;
        if (dest) {
            move_slot(w, old, dest, false);
            return;
        }
        LOG_WARNING("_coldet_hashmap_insert_cell triggered table resize!");
        grow(w);
    }
}

void init_table(CDCell* slots, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        slots[i].x = slots[i].y = CD_EMPTY_KEY;
        list_init(&slots[i].objs);
    }
}

uint32_t prime_index(uint32_t n) {
    for (uint32_t i = 0; i < CD_N_PRIMES; ++i)
        if (kPrimes[i] == n) return i;
    return CD_N_PRIMES;
}

void grow(CDWorld* w) {
    uint32_t next = prime_index(w->n_slots) + 1;
    if (next >= CD_N_PRIMES) LOG_ERROR("collision table too large");
    CDCell* old = w->slots;
    uint32_t old_n = w->n_slots;
    w->n_slots = kPrimes[next];
    w->slot_magic = magic_for(w->n_slots);
    w->slots = static_cast<CDCell*>(MEM_ALLOC(sizeof(CDCell) * w->n_slots));
    init_table(w->slots, w->n_slots);
    uint64_t* old_bits = w->used_bits;
    w->used_bits = new_bits(w->n_slots);
    for (uint32_t i = 0; i < old_n; ++i)
        if (!slot_free(&old[i])) carry_cell(w, &old[i]);
    MEM_FREE(old);
    MEM_FREE(old_bits);
}

void warn_if_large(CDWorld* w, const CDObj* o) {
    if (w->warned_large) return;
    // Rounding of a circle exactly one cell across is not a large object.
    RectF b = coldet_obj_bbox(o);
    if (b.right - b.left <= w->cell_size * 1.0001f && b.bottom - b.top <= w->cell_size_y * 1.0001f)
        return;
    w->warned_large = 1;
    LOG_WARNING("collision object larger than a cell: %g x %g, cell %g x %g", b.right - b.left,
                b.bottom - b.top, w->cell_size, w->cell_size_y);
}

// Claims a free slot for a cell and adds the object.
void claim(CDWorld* w, CDCell* c, int32_t x, int32_t y, CDObj* o) {
    c->x = x;
    c->y = y;
    list_push_back(&c->objs, &o->link);
    if (w->cell_index) *index_entry(w, x, y) = c;
    set_used(w, c);
    ++w->used_cells;
    if (w->used_cells >= 3 * w->n_slots / 4) grow(w);
}

void add_to(CDWorld* w, CDCell* c, int32_t x, int32_t y, CDObj* o) {
    if (slot_free(c))
        claim(w, c, x, y, o);
    else
        list_push_back(&c->objs, &o->link);
}

// The object's cell before reduction.
void obj_cell(const CDWorld* w, const CDObj* o, int32_t* x, int32_t* y) {
    if (o->type == CD_CIRCLE) {
        const float r = o->size.x;
        *x = cell_of(o->pos.x - r, w->cell_size);
        *y = cell_of(o->pos.y - r, w->cell_size_y);
        return;
    }
    RectF b = bbox_shifted(o, {0.0f, 0.0f});
    *x = coldet_cell_of(w, b.left);
    *y = coldet_cell_of_y(w, b.top);
}

// Whether a circle's cell is surely still the one noted: the corner of its
// bounding box lies inside that cell by a margin (1/1024 of a cell) that no
// rounding of obj_cell's division can cross in cells 0 to 4095. Saves the
// division for most moves.
bool stays_in_cell(const CDWorld* w, const CDObj* o) {
    if (o->type != CD_CIRCLE) return false;
    const uint32_t cx = (uint32_t)o->cell_x, cy = (uint32_t)o->cell_y;
    if (cx >= 4096u || cy >= 4096u) return false;
    const float cw = w->cell_size, ch = w->cell_size_y;
    const float mx = cw * (1.0f / 1024.0f), my = ch * (1.0f / 1024.0f);
    const float l = o->pos.x - o->size.x, t = o->pos.y - o->size.x;
    return l >= (float)cx * cw + mx && l <= (float)(cx + 1) * cw - mx && t >= (float)cy * ch + my &&
           t <= (float)(cy + 1) * ch - my;
}

void file_obj(CDWorld* w, CDObj* o) {
    int32_t cx, cy;
    obj_cell(w, o, &cx, &cy);
    CellRef ref = reduce(w, cx, cy);
    o->pos.x -= ref.shift.x;
    o->pos.y -= ref.shift.y;
    if (ref.shift.x != 0.0f || ref.shift.y != 0.0f)
        obj_cell(w, o, &o->cell_x, &o->cell_y);
    else
        o->cell_x = cx, o->cell_y = cy;
    const int32_t x = ref.x, y = ref.y;
    for (;;) {
        CDCell* second = &w->slots[slot_index(w, x, y, 1)];
        if (slot_is(second, x, y)) {
            add_to(w, second, x, y, o);
            return;
        }
        CDCell* first = &w->slots[slot_index(w, x, y, 0)];
        if (slot_free(first)) {
            claim(w, first, x, y, o);
            return;
        }
        if (slot_is(first, x, y)) {
            list_push_back(&first->objs, &o->link);
            return;
        }
        if (slot_free(second)) {
            claim(w, second, x, y, o);
            return;
        }
        if (first != second && evict(w, second, first, 0)) {
            claim(w, second, x, y, o);
            return;
        }
        grow(w);
    }
}

// Takes the object out of its list; an object alone in a cell leaves the
// cell empty (its only neighbour is then the slot's list head).
void unlink_obj(CDWorld* w, CDObj* o) {
    bool alone = o->link.next == o->link.prev && o->link.next != &w->moved;
    if (alone) {
        const CDCell* c = LIST_RECORD(o->link.next, CDCell, objs);
        if (w->cell_index) *index_entry(w, c->x, c->y) = nullptr;
        clear_used(w, c);
    }
    list_remove(&o->link);
    if (alone) --w->used_cells;
}

// Most overlaps per object found ahead; more make the pair tests of that
// process be made as they come.
constexpr uint32_t kHitsPerObject = 4;

void free_copies(CDWorld* w) {
    if (!w->recs) return;
    MEM_FREE(w->recs);
    MEM_FREE(w->hit_first);
    MEM_FREE(w->rec_tests);
    MEM_FREE(w->hits);
    MEM_FREE(w->stage);
    MEM_FREE(w->stage_cell);
    w->stage = nullptr;
    w->stage_cell = nullptr;
    w->recs = nullptr;
    w->hit_first = w->rec_tests = nullptr;
    w->hits = nullptr;
    w->recs_cap = w->hits_cap = 0;
}

// The pool has grown by a chunk (indexed worlds): so do the copies.
void grow_copies(CDWorld* w) {
    uint32_t cap = w->recs_cap + kPoolChunkBytes / (uint32_t)sizeof(CDObj);
    if (cap < w->n_objs + 1) cap = w->n_objs + 1;
    free_copies(w);
    w->recs = static_cast<CDPairRec*>(MEM_ALLOC(sizeof(CDPairRec) * cap));
    w->hit_first = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * (cap + 1)));
    w->rec_tests = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * cap));
    w->stage = static_cast<CDPairRec*>(MEM_ALLOC(sizeof(CDPairRec) * cap));
    w->stage_cell = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * cap));
    w->hits_cap = kHitsPerObject * cap;
    w->hits = static_cast<CDHit*>(MEM_ALLOC(sizeof(CDHit) * w->hits_cap));
    w->recs_cap = cap;
}

CDObj* new_obj(CDWorld* w, uint32_t type, Vector2 pos, Vector2 size, float angle, uint32_t mask,
               uint32_t userdata) {
    CDObj* o = static_cast<CDObj*>(mempool_alloc(&w->obj_pool));
    memset(o, 0, sizeof *o);
    if (w->cell_index && w->n_objs + 1 > w->recs_cap) grow_copies(w);
    o->type = type;
    o->mask = mask;
    o->pos = pos;
    o->size = size;
    o->angle = angle;
    o->userdata = userdata;
    ++w->n_objs;
    warn_if_large(w, o);
    file_obj(w, o);
    return o;
}

// Overlap of object a (moved by shift) and object b.
bool overlap_objs(const CDObj* a, Vector2 shift, const CDObj* b) {
    if (a->type == CD_CIRCLE && b->type == CD_CIRCLE) {
        Vector2 d = a->pos + shift - b->pos;
        float r = a->size.x + b->size.x;
        return r * r >= vec2_length_sq(d);
    }
    if (a->type != CD_CIRCLE && b->type != CD_CIRCLE) {
        RectF ra = obj_rect(a, shift), rb = obj_rect(b, {0.0f, 0.0f});
        if (a->type == CD_AABB && b->type == CD_AABB) return rectf_rectf_collision(&ra, &rb);
        return rectf_obb_obb_collision(&ra, a->angle, &rb, b->angle);
    }
    // One circle, one box; the box keeps its own coordinates.
    const CDObj* box = a->type == CD_CIRCLE ? b : a;
    const CDObj* circ = a->type == CD_CIRCLE ? a : b;
    Vector2 box_shift = box == a ? shift : Vector2{0.0f, 0.0f};
    Vector2 centre = circ->pos + (circ == a ? shift : Vector2{0.0f, 0.0f});
    RectF r = obj_rect(box, box_shift);
    if (box->type == CD_AABB) return rectf_circle_collision(&r, &centre, circ->size.x);
    return rectf_obb_circle_collision(&r, box->angle, &centre, circ->size.x);
}

bool obj_hits_circle(const CDObj* o, Vector2 shift, Vector2 c, float radius) {
    switch (o->type) {
        case CD_CIRCLE: {
            float r = o->size.x + radius;
            return r * r >= vec2_length_sq(o->pos + shift - c);
        }
        case CD_AABB: {
            RectF r = obj_rect(o, shift);
            return rectf_circle_collision(&r, &c, radius);
        }
        default: {
            RectF r = obj_rect(o, shift);
            return rectf_obb_circle_collision(&r, o->angle, &c, radius);
        }
    }
}

bool obj_hits_rect(const CDObj* o, Vector2 shift, const RectF* q) {
    switch (o->type) {
        case CD_CIRCLE: {
            Vector2 c = o->pos + shift;
            return rectf_circle_collision(q, &c, o->size.x);
        }
        case CD_AABB: {
            RectF r = obj_rect(o, shift);
            return rectf_rectf_collision(q, &r);
        }
        default: {
            RectF r = obj_rect(o, shift);
            return rectf_aabb_obb_collision(q, &r, o->angle);
        }
    }
}

Vector2 obj_raycast(const CDObj* o, Vector2 shift, const Vector2* s, const Vector2* e) {
    switch (o->type) {
        case CD_CIRCLE: {
            Vector2 c = o->pos + shift;
            return circle_raycast(&c, o->size.x, s, e);
        }
        case CD_AABB: {
            RectF r = obj_rect(o, shift);
            return rectf_raycast(&r, s, e);
        }
        default: {
            RectF r = obj_rect(o, shift);
            return rectf_obb_raycast(&r, o->angle, s, e);
        }
    }
}

struct CastState {
    Vector2 start, end;
    uint32_t mask;
    CDObj* best;
    Vector2 best_point;
    float best_sq;
};

void cast_cell(CDWorld* w, CastState* st, int32_t x, int32_t y) {
    CellRef ref = reduce(w, x, y);
    CDCell* c = lookup_reduced(w, ref.x, ref.y);
    if (!c) return;
    for (List* l = c->objs.next; l != &c->objs; l = l->next) {
        CDObj* o = obj_of(l);
        if (!(o->mask & st->mask)) continue;
        Vector2 hit = obj_raycast(o, ref.shift, &st->start, &st->end);
        if (hit == st->end) continue;
        float d = vec2_length_sq(hit - st->start);
        if (d < st->best_sq) {
            st->best_sq = d;
            st->best = o;
            st->best_point = hit;
        }
    }
}

// Pair reach: the object's bounding box reaches the next cell right / down
// (left, top: the corner of its cell).
void reach(const CDWorld* w, const CDObj* o, float left, float top, bool* right, bool* down) {
    float r, b;
    if (o->type == CD_CIRCLE) {
        r = o->pos.x + o->size.x;
        b = o->pos.y + o->size.x;
    } else {
        RectF box = bbox_shifted(o, {0.0f, 0.0f});
        r = box.right;
        b = box.bottom;
    }
    *right = w->cell_size <= r - left;
    *down = w->cell_size_y <= b - top;
}

// A neighbour (x, y) of a cell in use, with its wrap shift.
// Brings a cell at most one row or column outside an indexed world back in;
// returns the shift that takes the cell's positions to where it was asked for.
Vector2 wrap_near(const CDWorld* w, int32_t* x, int32_t* y) {
    Vector2 s = {0.0f, 0.0f};
    if (*x < 0) {
        *x += w->cells_x;
        s.x = -w->width;
    } else if (*x >= w->cells_x) {
        *x -= w->cells_x;
        s.x = w->width;
    }
    if (*y < 0) {
        *y += w->cells_y;
        s.y = -w->height;
    } else if (*y >= w->cells_y) {
        *y -= w->cells_y;
        s.y = w->height;
    }
    return s;
}

void neighbour(const CDWorld* w, int32_t x, int32_t y, CDCell** out, Vector2* shift) {
    if (w->cell_index) {
        // Keys are reduced: a neighbour lies at most one row or column out.
        *shift = wrap_near(w, &x, &y);
        *out = *index_entry(w, x, y);
        return;
    }
    CellRef ref = reduce(w, x, y);
    *out = lookup_reduced(w, ref.x, ref.y);
    *shift = ref.shift;
}

void test_against(CDWorld* w, CDObj* o, Vector2 shift, CDCell* c, CDPairFuncEx cb, void* ctx) {
    const Vector2 back = {-shift.x, -shift.y};
    uint32_t tests = 0;
    // A callback may change o (its size, mask): every test reads it afresh.
    for (List* l = c->objs.next; l != &c->objs; l = l->next) {
        CDObj* other = obj_of(l);
        if (other <= o || !(other->mask & o->mask)) continue;
        ++tests;
        bool hit;
        if (o->type == CD_CIRCLE && other->type == CD_CIRCLE) {
            // Circle pairs, the common case, without the general dispatch.
            const float rs = o->size.x + other->size.x;
            hit = rs * rs >= vec2_length_sq(o->pos + back - other->pos);
        } else {
            hit = overlap_objs(o, back, other);
        }
        if (hit && cb) cb(o, other, ctx);
    }
    w->pair_tests += tests;
}

// The pair tests of worlds with a cell index, on the copies (see CDPairRec).
//
// The moves copy each object as they meet it (a moved one once it is filed
// again), and a counting sort lays the copies out cell by cell, row by row,
// so that a cell's neighbours lie close by. In worlds of circles every pair
// is then tested ahead, without branches, the overlaps noted object by object
// in the order of their tests. The report walks the cells in table order as
// the lists' walk does and calls back the overlaps noted. A callback that
// changes the copy of either object it is given (position, size, mask) ends
// the noted overlaps: every test after it is made as it comes, on the copies
// as they then are, as in worlds holding other shapes (and in frames with
// more overlaps than there is room to note).

// Walks the slots in use in table order, fetching the objects of the slot
// kPrefetchSlots slots in use ahead.
class UsedSlots {
public:
    explicit UsedSlots(const CDWorld* w) : w_(w) {
        cur_ = next_used(w, 0);
        ahead_ = cur_;
        for (uint32_t k = 0; k < kPrefetchSlots; ++k) ahead_ = next_used(w, ahead_ + 1);
    }
    bool done() const { return cur_ >= w_->n_slots; }
    CDCell* slot() const { return &w_->slots[cur_]; }
    void next() {
        if (ahead_ < w_->n_slots) {
            __builtin_prefetch(obj_of(w_->slots[ahead_].objs.next));
            ahead_ = next_used(w_, ahead_ + 1);
        }
        cur_ = next_used(w_, cur_ + 1);
    }

private:
    const CDWorld* w_;
    uint32_t cur_, ahead_;
};

void copy_rec(CDPairRec* r, CDObj* o) { *r = {o->pos.x, o->pos.y, o->size.x, o->mask, o->type, o}; }

uint32_t float_bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Bit for bit, so that a NaN equals itself.
bool same_rec(const CDPairRec& a, const CDPairRec& b) {
    return float_bits(a.x) == float_bits(b.x) && float_bits(a.y) == float_bits(b.y) &&
           float_bits(a.r) == float_bits(b.r) && a.mask == b.mask && a.type == b.type;
}

// Whether record b is tested against record a: each pair is tested from its
// lower-addressed object.
uint32_t candidate(const CDPairRec& a, const CDPairRec& b) {
    return (uint32_t)(b.obj > a.obj) & (uint32_t)((b.mask & a.mask) != 0);
}

// Lays the first n staged copies out cell by cell, row by row, noting where
// each cell's copies start (a stable counting sort: the copies of a cell keep
// the order of its list). Returns whether every object is a circle.
bool lay_out(CDWorld* w, uint32_t n) {
    const size_t cells = (size_t)w->cells_x * (size_t)w->cells_y;
    uint32_t* start = w->cell_start;
    const uint32_t* cell = w->stage_cell;
    memset(start, 0, sizeof(uint32_t) * (cells + 1));
    uint32_t others = 0;
    for (uint32_t t = 0; t < n; ++t) {
        ++start[cell[t]];
        others += w->stage[t].type != CD_CIRCLE;
    }
    uint32_t sum = 0;
    for (size_t c = 0; c < cells; ++c) {
        sum += start[c];
        start[c] = sum;
    }
    start[cells] = n;
    for (uint32_t t = n; t-- > 0;) w->recs[--start[cell[t]]] = w->stage[t];
    return others == 0;
}

// The copies of a cell (k 0) and of its neighbours (k 1 to 8: (-1, -1),
// (0, -1), (-1, 0), (1, -1), (1, 0), (-1, 1), (0, 1), (1, 1)), each with the
// shift that moves an object of the cell into the neighbour's coordinates
// (minus the neighbour's wrap shift). Keys are reduced, so a neighbour lies at
// most one row or column out.
struct Near {
    uint32_t first, end;
    Vector2 back;
};
void near_cells(const CDWorld* w, int32_t x, int32_t y, Near nb[9]) {
    static constexpr int32_t kOffsets[9][2] = {{0, 0}, {-1, -1}, {0, -1}, {-1, 0}, {1, -1},
                                               {1, 0}, {-1, 1},  {0, 1},  {1, 1}};
    const uint32_t* start = w->cell_start;
    const size_t row = (size_t)w->cells_x;
    if (x > 0 && y > 0 && x + 1 < w->cells_x && y + 1 < w->cells_y) {
        // Inside the world: no wrapping.
        const size_t c = (size_t)y * row + (size_t)x;
        for (int k = 0; k < 9; ++k) {
            const size_t n = c + (size_t)(ptrdiff_t)kOffsets[k][0] +
                             (size_t)((ptrdiff_t)kOffsets[k][1] * (ptrdiff_t)row);
            nb[k] = {start[n], start[n + 1], {-0.0f, -0.0f}};
        }
        return;
    }
    for (int k = 0; k < 9; ++k) {
        int32_t nx = x + kOffsets[k][0], ny = y + kOffsets[k][1];
        const Vector2 shift = wrap_near(w, &nx, &ny);
        const size_t c = (size_t)ny * row + (size_t)nx;
        nb[k] = {start[c], start[c + 1], {-shift.x, -shift.y}};
    }
}

// The cells a copy is tested against, one bit per k of near_cells: its own,
// (-1, -1), (0, -1), (-1, 0) always, (1, -1), (1, 0) when it reaches right,
// (-1, 1), (0, 1) when it reaches down, (1, 1) when both (left, top: the
// corner of its cell).
uint32_t near_used(const CDWorld* w, const CDPairRec& a, float left, float top) {
    bool right, down;
    if (a.type == CD_CIRCLE) {
        right = w->cell_size <= (a.x + a.r) - left;
        down = w->cell_size_y <= (a.y + a.r) - top;
    } else {
        reach(w, a.obj, left, top, &right, &down);
    }
    return 0xFu | (right ? 0x30u : 0u) | (down ? 0xC0u : 0u) | (right && down ? 0x100u : 0u);
}

// Copy a against copies [j0, j1) moved by `back`, noting each overlap at
// hits[n] with the cell it was found in: kl below j_m, km below j_r, else kr.
// Returns the tests made.
uint32_t test_ahead(const CDPairRec* recs, const CDPairRec& a, uint32_t j0, uint32_t j1,
                    Vector2 back, uint32_t j_m, uint32_t j_r, const uint32_t k3[3], CDHit* hits,
                    uint32_t* n) {
    const float ax = a.x + back.x, ay = a.y + back.y;
    uint32_t tests = 0, n_hits = *n;
    for (uint32_t j = j0; j < j1; ++j) {
        const CDPairRec& b = recs[j];
        const uint32_t cand = candidate(a, b);
        const float rs = a.r + b.r, dx = ax - b.x, dy = ay - b.y;
        hits[n_hits] = {j, j < j_m ? k3[0] : j < j_r ? k3[1] : k3[2]};
        n_hits += cand & (uint32_t)(rs * rs >= dx * dx + dy * dy);
        tests += cand;
    }
    *n = n_hits;
    return tests;
}

// Tests every pair of circles ahead on the copies as they are, noting each
// copy's overlaps (in the order of its tests) and tests; false when `hits`
// has no room for them.
bool find_ahead(CDWorld* w, uint32_t* tests_out) {
    // Cells of one row of neighbours, left to right, as near_cells numbers them.
    static constexpr uint32_t kRows[3][3] = {{1, 2, 4}, {3, 0, 5}, {6, 7, 8}};
    const CDPairRec* recs = w->recs;
    const uint32_t* start = w->cell_start;
    CDHit* hits = w->hits;
    const float cw = w->cell_size, ch = w->cell_size_y;
    const size_t row = (size_t)w->cells_x;
    uint32_t n_hits = 0, tests_all = 0;
    for (int32_t y = 0; y < w->cells_y; ++y) {
        for (int32_t x = 0; x < w->cells_x; ++x) {
            const size_t c = (size_t)y * row + (size_t)x;
            const uint32_t first = start[c], end = start[c + 1];
            if (first == end) continue;
            const float left = (float)x * cw, top = (float)y * ch;
            const bool inside = x > 0 && y > 0 && x + 1 < w->cells_x && y + 1 < w->cells_y;
            if (inside) {
                // No wrapping: each row of neighbours is one run of copies,
                // whose overlaps are then put in the order of the tests.
                const uint32_t* r[3] = {&start[c - row - 1], &start[c - 1], &start[c + row - 1]};
                for (uint32_t i = first; i < end; ++i) {
                    const CDPairRec a = recs[i];
                    const uint32_t use = near_used(w, a, left, top);
                    const bool right = use & 0x10u, down = use & 0x40u;
                    const uint32_t h0 = n_hits;
                    w->hit_first[i] = h0;
                    uint32_t tests = 0;
                    for (uint32_t dy = 0; dy < (down ? 3u : 2u); ++dy) {
                        const uint32_t j0 = r[dy][0], j1 = right ? r[dy][3] : r[dy][2];
                        if (j1 - j0 > w->hits_cap - n_hits) return false;
                        tests += test_ahead(recs, a, j0, j1, {-0.0f, -0.0f}, r[dy][1], r[dy][2],
                                            kRows[dy], hits, &n_hits);
                    }
                    for (uint32_t m = h0 + 1; m < n_hits; ++m) {
                        const CDHit h = hits[m];
                        uint32_t q = m;
                        for (; q > h0 && hits[q - 1].k > h.k; --q) hits[q] = hits[q - 1];
                        hits[q] = h;
                    }
                    w->rec_tests[i] = tests;
                    tests_all += tests;
                }
                continue;
            }
            Near nb[9];
            near_cells(w, x, y, nb);
            for (uint32_t i = first; i < end; ++i) {
                const CDPairRec a = recs[i];
                const uint32_t use = near_used(w, a, left, top);
                w->hit_first[i] = n_hits;
                uint32_t tests = 0;
                for (uint32_t k = 0; k < 9; ++k) {
                    if (!(use >> k & 1u)) continue;
                    const uint32_t j0 = nb[k].first, j1 = nb[k].end;
                    if (j1 - j0 > w->hits_cap - n_hits) return false;
                    const uint32_t kk[3] = {k, k, k};
                    tests += test_ahead(recs, a, j0, j1, nb[k].back, j1, j1, kk, hits, &n_hits);
                }
                w->rec_tests[i] = tests;
                tests_all += tests;
            }
        }
    }
    w->hit_first[start[(size_t)w->cells_x * (size_t)w->cells_y]] = n_hits;
    *tests_out = tests_all;
    return true;
}

struct PairWalk {
    CDWorld* w;
    CDPairFuncEx cb;
    void* ctx;
    uint32_t tests;
};

// Copy i against copies [j, e) of one cell, moved by `back`, testing as it
// comes, as test_against does with lists. After a callback both objects are
// copied again: a callback may change the objects it is given (their size,
// mask), and the next tests see it.
void test_run(PairWalk& p, uint32_t i, uint32_t j, uint32_t e, Vector2 back) {
    CDPairRec* recs = p.w->recs;
    CDPairRec a = recs[i];
    for (; j < e; ++j) {
        const CDPairRec& b = recs[j];
        if (b.obj <= a.obj || !(b.mask & a.mask)) continue;
        ++p.tests;
        bool hit;
        if (a.type == CD_CIRCLE && b.type == CD_CIRCLE) {
            const float rs = a.r + b.r;
            hit = rs * rs >= vec2_length_sq(Vector2{a.x, a.y} + back - Vector2{b.x, b.y});
        } else {
            hit = overlap_objs(a.obj, back, b.obj);
        }
        if (hit && p.cb) {
            p.cb(a.obj, b.obj, p.ctx);
            copy_rec(&recs[j], recs[j].obj);
            copy_rec(&recs[i], a.obj);
            a = recs[i];
        }
    }
}

// Copy i's tests from cell k0's copy j0 on, as they come.
void walk_from(PairWalk& p, uint32_t i, const Near nb[9], uint32_t use, uint32_t k0, uint32_t j0) {
    for (uint32_t k = k0; k < 9; ++k)
        if (use >> k & 1u) test_run(p, i, k == k0 ? j0 : nb[k].first, nb[k].end, nb[k].back);
}

// How many of copy a's tests found ahead come after cell k0's copy j0 - 1,
// copy j0 - 1 counting as `b_old` (as it was found ahead).
uint32_t tests_from(const CDWorld* w, const CDPairRec& a, const Near nb[9], uint32_t use,
                    uint32_t k0, uint32_t j0, const CDPairRec& b_old) {
    uint32_t n = 0;
    for (uint32_t k = k0; k < 9; ++k) {
        if (!(use >> k & 1u)) continue;
        for (uint32_t j = k == k0 ? j0 : nb[k].first; j < nb[k].end; ++j)
            n += candidate(a, j == j0 - 1 ? b_old : w->recs[j]);
    }
    return n;
}

// n: the copies staged by the moves.
void pairs_indexed(CDWorld* w, uint32_t n, CDPairFuncEx cb, void* ctx) {
    if (n == 0) return;
    const bool circles = lay_out(w, n);
    PairWalk p = {w, cb, ctx, 0};
    const bool ahead = circles && find_ahead(w, &p.tests);
    if (ahead && !cb) {
        w->pair_tests += p.tests;
        return;
    }
    CDPairRec* recs = w->recs;
    const float cw = w->cell_size, ch = w->cell_size_y;
    bool as_they_come = !ahead;
    for (uint32_t s = next_used(w, 0); s < w->n_slots; s = next_used(w, s + 1)) {
        const CDCell* cell = &w->slots[s];
        const size_t c = (size_t)cell->y * (size_t)w->cells_x + (size_t)cell->x;
        const uint32_t first = w->cell_start[c], end = w->cell_start[c + 1];
        if (!as_they_come && w->hit_first[first] == w->hit_first[end]) continue;
        // The neighbours are needed only for tests made as they come.
        Near nb[9];
        bool near_known = false;
        const float left = (float)cell->x * cw, top = (float)cell->y * ch;
        for (uint32_t i = first; i < end; ++i) {
            if (as_they_come) {
                if (!near_known) near_cells(w, cell->x, cell->y, nb);
                near_known = true;
                const uint32_t use = near_used(w, recs[i], left, top);
                if (ahead) p.tests -= w->rec_tests[i];
                walk_from(p, i, nb, use, 0, nb[0].first);
                continue;
            }
            for (uint32_t h = w->hit_first[i], he = w->hit_first[i + 1]; h < he; ++h) {
                const CDHit hit = w->hits[h];
                const CDPairRec a = recs[i], b = recs[hit.j];
                cb(a.obj, b.obj, ctx);
                copy_rec(&recs[hit.j], b.obj);
                copy_rec(&recs[i], a.obj);
                if (same_rec(a, recs[i]) && same_rec(b, recs[hit.j])) continue;
                // The tests after this one were made ahead with the old copies
                // (a as it was when its tests began).
                as_they_come = true;
                near_cells(w, cell->x, cell->y, nb);
                near_known = true;
                const uint32_t use = near_used(w, a, left, top);
                p.tests -= tests_from(w, a, nb, use, hit.k, hit.j + 1, b);
                walk_from(p, i, nb, use, hit.k, hit.j + 1);
                break;
            }
        }
    }
    w->pair_tests += p.tests;
}

void call_query(CDObj* obj, void* ctx) { (*static_cast<CDQueryFunc*>(ctx))(obj); }
void call_pair(CDObj* a, CDObj* b, void* ctx) { (*static_cast<CDPairFunc*>(ctx))(a, b); }

}  // namespace

uint32_t coldet_hash(int32_t x, int32_t y, uint32_t k) { return hash_final(hash_base(x, y), k); }

int32_t coldet_cell_of(const CDWorld* world, float p) { return cell_of(p, world->cell_size); }
int32_t coldet_cell_of_y(const CDWorld* world, float p) { return cell_of(p, world->cell_size_y); }

void coldet_init(CDWorld* world, float cell_size) {
    coldet_init_ex(world, cell_size, 0.0f, 0.0f, false, false);
}

namespace {
float fit_cell(float cell, float size, const char* what) {
    float whole;
    float frac = modff(size / cell, &whole);
    if (fabsf(frac) > 0.001f) {
        if (!(whole >= 3.0f))
            LOG_ERROR("collision world %s %g is too small for cell size %g", what, (double)size,
                      (double)cell);
        cell = size / (whole - 1.0f);
    } else if (!(rintf(size / cell) >= 2.0f)) {
        LOG_ERROR("collision world %s %g is too small for cell size %g", what, (double)size,
                  (double)cell);
    }
    return cell;
}
}  // namespace

void coldet_init_ex(CDWorld* world, float cell_size, float width, float height, bool wrap_x,
                    bool wrap_y) {
    if (!(cell_size > 0.0f) || std::isinf(cell_size))
        LOG_ERROR("collision world cell size %g is not positive", (double)cell_size);
    // The height is fitted with the cell size the width gave; when both axes
    // wrap and need different sizes the cells are not square.
    float cell_x = wrap_x ? fit_cell(cell_size, width, "width") : cell_size;
    float cell_y = wrap_y ? fit_cell(cell_x, height, "height") : cell_x;
    if (!wrap_x) cell_x = cell_y;
    world->cell_size = cell_x;
    world->cell_size_y = cell_y;
    world->wrap_x = wrap_x;
    world->wrap_y = wrap_y;
    world->width = width;
    world->height = height;
    world->cells_x = wrap_x ? (int32_t)rintf(width / cell_x) : 0;
    world->cells_y = wrap_y ? (int32_t)rintf(height / cell_y) : 0;
    mempool_init_ex(&world->obj_pool, sizeof(CDObj), kPoolChunkBytes);
    list_init(&world->moved);
    world->pair_tests = world->moved_count = world->max_cell_objects = 0;
    world->n_objs = 0;
    world->warned_large = 0;
    world->used_cells = 0;
    world->n_slots = CD_INITIAL_SLOTS;
    world->slot_magic = magic_for(world->n_slots);
    world->slots = static_cast<CDCell*>(MEM_ALLOC(sizeof(CDCell) * world->n_slots));
    init_table(world->slots, world->n_slots);
    world->used_bits = new_bits(world->n_slots);
    world->locked = 0;
    world->cell_index = nullptr;
    world->cell_start = nullptr;
    world->recs = nullptr;
    world->hit_first = world->rec_tests = nullptr;
    world->stage = nullptr;
    world->stage_cell = nullptr;
    world->hits = nullptr;
    world->recs_cap = world->hits_cap = 0;
    const uint64_t cells = (uint64_t)world->cells_x * (uint64_t)world->cells_y;
    if (wrap_x && wrap_y && cells <= g_index_limit) {
        world->cell_index = static_cast<CDCell**>(MEM_ALLOC(sizeof(CDCell*) * cells));
        world->cell_start = static_cast<uint32_t*>(MEM_ALLOC(sizeof(uint32_t) * (cells + 1)));
        for (uint64_t i = 0; i < cells; ++i) world->cell_index[i] = nullptr;
        for (uint64_t i = 0; i <= cells; ++i) world->cell_start[i] = 0;
    }
}

void coldet_set_index_limit(uint32_t cells) { g_index_limit = cells; }

void coldet_close(CDWorld* world) {
    check_unlocked(world, "coldet_close");
    if (world->cell_index) {
        MEM_FREE(world->cell_index);
        MEM_FREE(world->cell_start);
        free_copies(world);
    }
    world->cell_index = nullptr;
    world->cell_start = nullptr;
    MEM_FREE(world->slots);
    MEM_FREE(world->used_bits);
    world->slots = nullptr;
    world->used_bits = nullptr;
    world->n_slots = 0;
    world->used_cells = 0;
    world->n_objs = 0;
    mempool_drain(&world->obj_pool);
    list_init(&world->moved);
}

CDObj* coldet_new_circle(CDWorld* world, float x, float y, float radius, uint32_t mask,
                         uint32_t userdata) {
    check_unlocked(world, "coldet_new_circle");
    return new_obj(world, CD_CIRCLE, {x, y}, {radius, 0.0f}, 0.0f, mask, userdata);
}

CDObj* coldet_new_aabb(CDWorld* world, const RectF* rect, uint32_t mask, uint32_t userdata) {
    check_unlocked(world, "coldet_new_aabb");
    return new_obj(world, CD_AABB, {rect->left, rect->top},
                   {rect->right - rect->left, rect->bottom - rect->top}, 0.0f, mask, userdata);
}

CDObj* coldet_new_obb(CDWorld* world, const RectF* rect, float angle, uint32_t mask,
                      uint32_t userdata) {
    check_unlocked(world, "coldet_new_obb");
    return new_obj(world, CD_OBB, {rect->left, rect->top},
                   {rect->right - rect->left, rect->bottom - rect->top}, angle, mask, userdata);
}

void coldet_remove_obj(CDWorld* world, CDObj* obj) {
    check_unlocked(world, "coldet_remove_obj");
    unlink_obj(world, obj);
    --world->n_objs;
    mempool_free(&world->obj_pool, obj);
}

uint32_t coldet_query_circle(CDWorld* world, float x, float y, float radius, uint32_t mask,
                             CDQueryFunc callback) {
    if (!callback) return coldet_query_circle_ex(world, x, y, radius, mask, nullptr, nullptr);
    return coldet_query_circle_ex(world, x, y, radius, mask, call_query, &callback);
}

uint32_t coldet_query_circle_ex(CDWorld* world, float x, float y, float radius, uint32_t mask,
                                CDQueryFuncEx callback, void* ctx) {
    const float cw = world->cell_size, ch = world->cell_size_y, cs = cw > ch ? cw : ch;
    const int32_t x0 = coldet_cell_of(world, x - radius) - 1,
                  y0 = coldet_cell_of_y(world, y - radius) - 1;
    const int32_t x1 = coldet_cell_of(world, x + radius), y1 = coldet_cell_of_y(world, y + radius);
    const Vector2 c = {x, y};
    const bool shortcut = radius - cs > 2.0f * cs;
    WalkLock lock(world);
    Columns cols;
    columns_init(world, &cols, x0, x1);
    uint32_t count = 0;
    for (int32_t cy = y0; cy <= y1; ++cy) {
        int32_t ry = cy;
        const float sy = world->wrap_y ? reduce_axis(&ry, world->cells_y, world->height) : 0.0f;
        for (int32_t cx = x0; cx <= x1; ++cx) {
            CellRef ref = reduce_in_row(world, &cols, cx, ry, sy);
            CDCell* cell = lookup_reduced(world, ref.x, ref.y);
            if (!cell) continue;
            bool whole = false;
            if (shortcut) {
                RectF r = {(float)cx * cw, (float)cy * ch, (float)(cx + 1) * cw,
                           (float)(cy + 1) * ch};
                whole = rectf_inside_circle(&r, &c, radius - cs);
            }
            for (List* l = cell->objs.next; l != &cell->objs; l = l->next) {
                CDObj* o = obj_of(l);
                if (!(o->mask & mask)) continue;
                if (!whole && !obj_hits_circle(o, ref.shift, c, radius)) continue;
                ++count;
                if (callback) callback(o, ctx);
            }
        }
    }
    return count;
}

uint32_t coldet_query_aabb(CDWorld* world, const RectF* rect, uint32_t mask, CDQueryFunc callback) {
    if (!callback) return coldet_query_aabb_ex(world, rect, mask, nullptr, nullptr);
    return coldet_query_aabb_ex(world, rect, mask, call_query, &callback);
}

uint32_t coldet_query_aabb_ex(CDWorld* world, const RectF* rect, uint32_t mask,
                              CDQueryFuncEx callback, void* ctx) {
    const int32_t lx = coldet_cell_of(world, rect->left), ty = coldet_cell_of_y(world, rect->top);
    const int32_t rx = coldet_cell_of(world, rect->right),
                  by = coldet_cell_of_y(world, rect->bottom);
    WalkLock lock(world);
    Columns cols;
    columns_init(world, &cols, lx - 1, rx);
    uint32_t count = 0;
    for (int32_t cy = ty - 1; cy <= by; ++cy) {
        int32_t ry = cy;
        const float sy = world->wrap_y ? reduce_axis(&ry, world->cells_y, world->height) : 0.0f;
        for (int32_t cx = lx - 1; cx <= rx; ++cx) {
            CellRef ref = reduce_in_row(world, &cols, cx, ry, sy);
            CDCell* cell = lookup_reduced(world, ref.x, ref.y);
            if (!cell) continue;
            // A cell lying wholly inside the rectangle holds only objects
            // whose top-left corner is inside it.
            bool whole = cx > lx && cx < rx && cy > ty && cy < by;
            for (List* l = cell->objs.next; l != &cell->objs; l = l->next) {
                CDObj* o = obj_of(l);
                if (!(o->mask & mask)) continue;
                if (!whole && !obj_hits_rect(o, ref.shift, rect)) continue;
                ++count;
                if (callback) callback(o, ctx);
            }
        }
    }
    return count;
}

CDObj* coldet_cast_segment(CDWorld* world, float sx, float sy, float ex, float ey, uint32_t mask,
                           Vector2* out_point) {
    const float cw = world->cell_size, ch = world->cell_size_y;
    if (!std::isfinite(sx) || !std::isfinite(sy) || !std::isfinite(ex) || !std::isfinite(ey))
        return nullptr;
    CastState st = {{sx, sy}, {ex, ey}, mask, nullptr, {0.0f, 0.0f}, FLT_MAX};
    int32_t cx = coldet_cell_of(world, sx), cy = coldet_cell_of_y(world, sy);
    const float dx = ex - sx, dy = ey - sy;
    // Walk parameters along the segment (0 at the start, 1 at the end).
    const int32_t step_x = dx > 0.0f ? 1 : -1, step_y = dy > 0.0f ? 1 : -1;
    float t_x = FLT_MAX, t_y = FLT_MAX, dt_x = FLT_MAX, dt_y = FLT_MAX;
    if (dx != 0.0f) {
        float bound = (float)(dx > 0.0f ? cx + 1 : cx) * cw;
        t_x = (bound - sx) / dx;
        dt_x = cw / fabsf(dx);
    }
    if (dy != 0.0f) {
        float bound = (float)(dy > 0.0f ? cy + 1 : cy) * ch;
        t_y = (bound - sy) / dy;
        dt_y = ch / fabsf(dy);
    }
    const float len_sq = dx * dx + dy * dy;
    // An object filed in cell (x, y) lies within cells x..x+1, y..y+1, so a
    // point in cell (x, y) meets only objects of cells x-1..x, y-1..y.
    cast_cell(world, &st, cx, cy);
    cast_cell(world, &st, cx - 1, cy);
    cast_cell(world, &st, cx, cy - 1);
    cast_cell(world, &st, cx - 1, cy - 1);
    // The walk crosses at most this many boundaries (guards against a step
    // too small to advance the crossing parameters of a huge segment).
    double steps = fabs((double)dx) / cw + fabs((double)dy) / ch + 4.0;
    uint64_t max_steps = steps < 4294967296.0 ? (uint64_t)steps : 4294967296u;
    for (uint64_t n = 0; n < max_steps; ++n) {
        // No object of a cell yet to come can be met before the next crossing.
        float t = t_y > t_x ? t_x : t_y;
        if (!(t <= 1.0f)) break;
        if (st.best && st.best_sq <= t * t * len_sq) break;
        if (t_y > t_x) {
            cx += step_x;
            t_x += dt_x;
            int32_t col = step_x > 0 ? cx : cx - 1;
            cast_cell(world, &st, col, cy);
            cast_cell(world, &st, col, cy - 1);
        } else {
            cy += step_y;
            t_y += dt_y;
            int32_t row = step_y > 0 ? cy : cy - 1;
            cast_cell(world, &st, cx, row);
            cast_cell(world, &st, cx - 1, row);
        }
    }
    if (st.best && out_point) *out_point = st.best_point;
    return st.best;
}

void coldet_process(CDWorld* world, CDPairFunc callback) {
    if (!callback) return coldet_process_ex(world, nullptr, nullptr);
    coldet_process_ex(world, call_pair, &callback);
}

void coldet_process_ex(CDWorld* world, CDPairFuncEx callback, void* ctx) {
    CDWorld* w = world;
    check_unlocked(w, "coldet_process");
    WalkLock lock(w);
    w->pair_tests = 0;
    w->moved_count = 0;

    // Moves.
    // An object's cell before its move is the one noted when it was filed or
    // last moved (pos and size change only with `dirty`, which refiles).
    // Worlds with a cell index copy each object for the pair tests as they
    // meet it (and the moved ones once filed again), with its cell.
    uint32_t most = w->max_cell_objects;
    const bool stage = w->cell_index != nullptr;
    uint32_t staged = 0;
    for (UsedSlots it(w); !it.done(); it.next()) {
        CDCell* c = it.slot();
        const uint32_t cell = stage ? (uint32_t)c->y * (uint32_t)w->cells_x + (uint32_t)c->x : 0;
        uint32_t running = 0;
        List* l = c->objs.next;
        while (l != &c->objs) {
            List* next = l->next;
            CDObj* o = obj_of(l);
            ++running;
            if (o->dirty || o->offset.x != 0.0f || o->offset.y != 0.0f) {
                const int32_t x0 = o->cell_x, y0 = o->cell_y;
                o->pos = o->pos + o->offset;
                if (o->dirty || !stays_in_cell(w, o)) obj_cell(w, o, &o->cell_x, &o->cell_y);
                o->offset = {0.0f, 0.0f};
                if (o->dirty || x0 != o->cell_x || y0 != o->cell_y) {
                    if (o->dirty) warn_if_large(w, o);
                    o->dirty = 0;
                    unlink_obj(w, o);
                    list_push_back(&w->moved, &o->link);
                    ++w->moved_count;
                    l = next;
                    continue;
                }
            }
            if (stage) {
                copy_rec(&w->stage[staged], o);
                w->stage_cell[staged++] = cell;
            }
            l = next;
        }
        if (running > most) most = running;
    }
    w->max_cell_objects = most;
    while (!list_empty(&w->moved)) {
        CDObj* o = obj_of(list_pop_front(&w->moved));
        file_obj(w, o);
        if (stage) {
            // Filed last in its cell: its next link is the cell's list head.
            const CDCell* c = LIST_RECORD(o->link.next, CDCell, objs);
            copy_rec(&w->stage[staged], o);
            w->stage_cell[staged++] = (uint32_t)c->y * (uint32_t)w->cells_x + (uint32_t)c->x;
        }
    }

    // Pairs.
    if (stage) {
        pairs_indexed(w, staged, callback, ctx);
        return;
    }
    static constexpr int32_t kNeighbours[8][2] = {{-1, -1}, {0, -1}, {-1, 0}, {1, -1},
                                                  {1, 0},   {-1, 1}, {0, 1},  {1, 1}};
    const float cw = w->cell_size, ch = w->cell_size_y;
    for (uint32_t i = 0; i < w->n_slots; ++i) {
        CDCell* c = &w->slots[i];
        if (slot_free(c)) continue;
        // Neighbours are looked up the first time an object needs them.
        CDCell* nb[8];
        Vector2 shift[8];
        uint32_t looked = 0;
        const float left = (float)c->x * cw, top = (float)c->y * ch;
        for (List* l = c->objs.next; l != &c->objs; l = l->next) {
            CDObj* o = obj_of(l);
            bool right, down;
            reach(w, o, left, top, &right, &down);
            test_against(w, o, {0.0f, 0.0f}, c, callback, ctx);
            for (int k = 0; k < 8; ++k) {
                if ((k == 3 || k == 4) && !right) continue;
                if ((k == 5 || k == 6) && !down) continue;
                if (k == 7 && !(right && down)) continue;
                if (!(looked & (1u << k))) {
                    looked |= 1u << k;
                    neighbour(w, c->x + kNeighbours[k][0], c->y + kNeighbours[k][1], &nb[k],
                              &shift[k]);
                }
                if (nb[k]) test_against(w, o, shift[k], nb[k], callback, ctx);
            }
        }
    }
}

void coldet_for_each(CDWorld* world, CDQueryFuncEx callback, void* ctx) {
    WalkLock lock(world);
    for (uint32_t i = 0; i < world->n_slots; ++i) {
        CDCell* c = &world->slots[i];
        for (List* l = c->objs.next; l != &c->objs;) {
            List* next = l->next;
            callback(obj_of(l), ctx);
            l = next;
        }
    }
}

uint32_t coldet_obj_count(const CDWorld* world) { return world->n_objs; }

RectF coldet_obj_bbox(const CDObj* obj) { return bbox_shifted(obj, {0.0f, 0.0f}); }

bool coldet_obj_fits(const CDWorld* world, const CDObj* obj) {
    RectF b = coldet_obj_bbox(obj);
    return b.right - b.left <= world->cell_size && b.bottom - b.top <= world->cell_size_y;
}

namespace {

// rectf_inside_circle with the squared radius given and the corners' offsets
// from the centre worked out by the caller (the same operations, so the same
// answers): every corner strictly inside.
bool corners_inside(float dl, float dr, float dt, float db, float r2) {
    const float l2 = dl * dl, r2x = dr * dr, t2 = dt * dt, b2 = db * db;
    return l2 + t2 < r2 && r2x + t2 < r2 && r2x + b2 < r2 && l2 + b2 < r2;
}

}  // namespace

uint32_t coldet_query_circle_collect(CDWorld* world, float x, float y, float radius, uint32_t mask,
                                     CDObj** out, uint32_t cap) {
    // The walk of coldet_query_circle_ex, cell for cell and object for object;
    // only the hand-over differs.
    const float cw = world->cell_size, ch = world->cell_size_y, cs = cw > ch ? cw : ch;
    const int32_t x0 = coldet_cell_of(world, x - radius) - 1,
                  y0 = coldet_cell_of_y(world, y - radius) - 1;
    const int32_t x1 = coldet_cell_of(world, x + radius), y1 = coldet_cell_of_y(world, y + radius);
    const Vector2 c = {x, y};
    const bool shortcut = radius - cs > 2.0f * cs;
    const float inner = radius - cs, inner2 = inner * inner;
    WalkLock lock(world);
    Columns cols;
    columns_init(world, &cols, x0, x1);
    uint32_t n = 0;
    for (int32_t cy = y0; cy <= y1; ++cy) {
        int32_t ry = cy;
        const float sy = world->wrap_y ? reduce_axis(&ry, world->cells_y, world->height) : 0.0f;
        const float dt = (float)cy * ch - c.y, db = (float)(cy + 1) * ch - c.y;
        for (int32_t cx = x0; cx <= x1; ++cx) {
            CellRef ref = reduce_in_row(world, &cols, cx, ry, sy);
            CDCell* cell = lookup_reduced(world, ref.x, ref.y);
            if (!cell) continue;
            const bool whole =
                shortcut &&
                corners_inside((float)cx * cw - c.x, (float)(cx + 1) * cw - c.x, dt, db, inner2);
            for (List* l = cell->objs.next; l != &cell->objs; l = l->next) {
                CDObj* o = obj_of(l);
                if (!(o->mask & mask)) continue;
                bool hit;
                if (o->type == CD_CIRCLE) {
                    // obj_hits_circle's test, without the branch on its answer
                    const float r = o->size.x + radius;
                    hit = whole | (r * r >= vec2_length_sq(o->pos + ref.shift - c));
                } else {
                    hit = whole || obj_hits_circle(o, ref.shift, c, radius);
                }
                if (n < cap) out[n] = o;
                n += hit ? 1u : 0u;
            }
        }
    }
    return n;
}
