// Collision world: circles, axis-aligned boxes and oriented boxes filed in a
// sparse spatial hash of cells (square unless both axes wrap, below), optionally wrapping around in
// x and/or y (a torus). Region queries, segment casts, and once per frame `coldet_process`, which
// applies pending moves and reports every overlapping pair once.
//
// Cells. The cell of a coordinate p is trunc(p / cell_size), one less when
// p < 0 (cell_size_y for y). An object lives in exactly one cell: the cell of the top-left corner
// of its bounding box. It may reach into the cells to its right and below but
// no further, so every search looks one cell further left and up than its
// region.
//
// LIMIT: objects must not be larger than one cell (bounding box width and
// height at most `cell_size` and `cell_size_y`). Larger objects may be missed by queries, casts
// and processing; the world logs one warning the first time it files one
// ("collision object larger than a cell: ...", beyond rounding).
// `coldet_obj_fits` tells.
//
// Wrapping. With `wrap_x`, the row has n = rint(width / cell_size) cells;
// cells outside 0..n-1 are reduced into that range and an object filed there
// has its `pos` moved by whole world widths so that stored positions stay
// inside the world (a circle of radius 16 centred at x = 5 in a world of
// width 320 is stored with its centre at x = 325). Likewise in y. A region
// wider than the world may report an object more than once.
//
// Moving objects. Either set `offset` (a pending displacement) or write `pos`
// / `size` and set `dirty`. Neither takes effect in the cell structure before
// the next `coldet_process`.
//
// Memory. The world allocates only when its slot table grows or its object
// pool needs a new chunk (and, wrapping in both axes, a cell index of 12 bytes
// per cell when it is made, and working copies of about 110 bytes per object
// as the pool grows); filing, queries, casts and processing allocate nothing.
//
// Order. `coldet_process` reports pairs in a fixed order: cells in slot table
// order, a cell's objects in the order they were filed, each against its own
// cell, then the neighbours (-1, -1), (0, -1), (-1, 0), (1, -1), (1, 0),
// (-1, 1), (0, 1), (1, 1) it may reach. Queries visit cells row by row. Worlds
// with and without a cell index report alike. The world record holds list heads: it must not be
// copied or moved in memory between `coldet_init` and `coldet_close`.
//
// Callbacks. While a world walks its objects (coldet_process and the
// queries, with their callbacks, and coldet_for_each) it is locked: creating
// or removing an object, closing the world or processing it from inside a
// callback is fatal. Queries and casts may be made from a callback. A callback
// that unwinds (a script error thrown through it) leaves the world unlocked.
//
// Fatal errors:
//   "%s called inside a collision world's callback"  (%s the operation:
//     coldet_new_circle, coldet_new_aabb, coldet_new_obb, coldet_remove_obj,
//     coldet_close or coldet_process)
//   "collision world cell size %g is not positive"
//   "collision world width %g is too small for cell size %g"   (wrap_x)
//   "collision world height %g is too small for cell size %g"  (wrap_y)
//     a wrapped axis must hold at least two cells after the cell size has
//     been adjusted (see coldet_init_ex)
//   "collision table too large"  (more than 1073741789 slots)
// Warning, when no slot is found while the table grows (it grows again):
//   "_coldet_hashmap_insert_cell triggered table resize!"
#pragma once

#include <cstdint>

#include "korvo/datastruct.h"
#include "korvo/geometry.h"
#include "korvo/mempool.h"

enum : uint32_t {
    CD_CIRCLE = 0,
    CD_AABB = 1,
    CD_OBB = 2,
};

// One object, allocated from its world's pool. The world owns it; the user
// holds the pointer until coldet_remove_obj or coldet_close.
struct CDObj {
    uint32_t type;           // CD_CIRCLE, CD_AABB or CD_OBB
    uint32_t mask;           // considered only by queries/casts/pairs sharing a bit
    Vector2 pos;             // circle: centre; boxes: top-left corner before rotation
    Vector2 size;            // circle: radius in x (y unused); boxes: width, height
    float angle;             // oriented box: radians, about the box centre; else 0
    Vector2 offset;          // pending displacement, applied by the next process
    uint8_t dirty;           // set after writing pos/size: refiled by the next process
    uint32_t userdata;       // the user's value
    List link;               // in its cell's object list, or in the world's `moved`
    int32_t cell_x, cell_y;  // internal: the cell of pos as last computed (before reduction)
};

// A slot of the hash table: a cell's key and the head of its object list.
// A slot is free when its list is empty; it keeps its last key then.
struct CDCell {
    int32_t x, y;
    List objs;
};

// Working copies for the pair tests of worlds with a cell index (internal):
// at each coldet_process the objects are copied cell by cell, row by row,
// into one array, so that the tests read compact records lying close to
// their neighbours' instead of following the cells' lists through the object
// pool.
struct CDPairRec {
    float x, y, r;  // pos; size.x (a circle's radius)
    uint32_t mask;
    uint32_t type;
    CDObj* obj;
};
// An overlap found ahead of its report (internal): the other record and the
// cell it was found in (0 the own cell, 1 to 8 the neighbours in order).
struct CDHit {
    uint32_t j, k;
};

struct CDWorld {
    float cell_size;      // side of a cell (its width when cells are not square)
    float cell_size_y;    // height of a cell; equals cell_size unless both axes wrap
                          // and their sizes asked for different cell sizes
    uint32_t used_cells;  // slots holding a non-empty cell
    uint32_t n_slots;     // a prime from the size table
    uint64_t slot_magic;  // reciprocal of n_slots for the slot modulo
    CDCell* slots;
    uint64_t* used_bits;  // one bit per slot: the slot holds a non-empty cell
    uint8_t wrap_x, wrap_y;
    float width, height;        // world size used for wrapping
    int32_t cells_x, cells_y;   // cells across a wrapped width / height (0 unwrapped)
    MemPool obj_pool;           // of CDObj
    List moved;                 // objects waiting to be refiled during coldet_process
    uint32_t pair_tests;        // narrow-phase tests of the last coldet_process
    uint32_t moved_count;       // objects refiled by the last coldet_process
    uint32_t max_cell_objects;  // most objects met in one cell by any process
    uint32_t n_objs;            // live objects
    uint8_t warned_large;       // the "larger than a cell" warning was given
    // Worlds wrapping in both axes (of at most CD_MAX_INDEXED_CELLS cells):
    // the slot of every cell in use, at y * cells_x + x, so that looking a
    // cell up needs no hashing; null otherwise. It mirrors the table.
    CDCell** cell_index;
    uint32_t* cell_start;  // per cell, as cell_index, and one more: its first copy
    CDPairRec* recs;       // the copies (indexed worlds), room for recs_cap
    CDPairRec* stage;      // the copies in table order, as the moves find them
    uint32_t* stage_cell;  // the cell of each of them
    uint32_t* hit_first;   // per copy, and one more: its first overlap in `hits`
    uint32_t* rec_tests;   // per copy: the tests made for it ahead
    uint32_t recs_cap;
    CDHit* hits;  // overlaps found ahead, room for hits_cap
    uint32_t hits_cap;
    uint32_t locked;  // walks in progress (process, queries, for_each)
};

// Callbacks. Plain ones as the engine's users hand them in; the _ex forms
// carry the caller's context pointer through.
using CDQueryFunc = void (*)(CDObj* obj);
using CDPairFunc = void (*)(CDObj* a, CDObj* b);
using CDQueryFuncEx = void (*)(CDObj* obj, void* ctx);
using CDPairFuncEx = void (*)(CDObj* a, CDObj* b, void* ctx);

// Slot table sizes: the primes just below 2^6 .. 2^30.
constexpr uint32_t CD_N_PRIMES = 25;
constexpr uint32_t CD_INITIAL_SLOTS = 61;
// Deepest eviction chain while filing (at most this many + 1 slots move).
constexpr uint32_t CD_MAX_EVICT_DEPTH = 10;
// The key of every slot of a new table.
constexpr int32_t CD_EMPTY_KEY = 2147483647;
// Largest wrapped world (in cells) given a cell index.
constexpr uint32_t CD_MAX_INDEXED_CELLS = 1u << 21;

// A world without wrapping (width and height 0).
void coldet_init(CDWorld* world, float cell_size);
// With wrap_x, when width / cell_size is not within 0.001 of a whole number,
// the cell size becomes width / (w - 1), w being the whole part of that
// quotient; then the same for wrap_y and height with the cell size as it now
// stands (width 1136, cell 127 -> 1136 / 7; height 640 then -> 320). The
// height's size becomes `cell_size_y` and the width keeps its own in
// `cell_size`, so that each wrapped axis stays a whole number of cells (when
// only one axis wraps, or both fit the same size, the cells are square).
// 61 slots, empty pool and lists, counters 0.
void coldet_init_ex(CDWorld* world, float cell_size, float width, float height, bool wrap_x,
                    bool wrap_y);
// Frees the slot table and the object pool; every CDObj pointer becomes
// invalid. The record may be initialised again.
void coldet_close(CDWorld* world);

// New objects are filed at once, with zero offset, dirty clear, angle 0
// (circles and axis-aligned boxes).
CDObj* coldet_new_circle(CDWorld* world, float x, float y, float radius, uint32_t mask,
                         uint32_t userdata);
// pos = (left, top), size = (right - left, bottom - top).
CDObj* coldet_new_aabb(CDWorld* world, const RectF* rect, uint32_t mask, uint32_t userdata);
// The rectangle turned by angle radians about its centre.
CDObj* coldet_new_obb(CDWorld* world, const RectF* rect, float angle, uint32_t mask,
                      uint32_t userdata);
// Takes the object out of its cell (or out of the pending list) and returns
// its record to the pool.
void coldet_remove_obj(CDWorld* world, CDObj* obj);

// Region queries: callback(obj) for every object overlapping the region whose
// mask shares a bit with `mask`; returns how many. A null callback only counts.
uint32_t coldet_query_circle(CDWorld* world, float x, float y, float radius, uint32_t mask,
                             CDQueryFunc callback);
uint32_t coldet_query_circle_ex(CDWorld* world, float x, float y, float radius, uint32_t mask,
                                CDQueryFuncEx callback, void* ctx);
uint32_t coldet_query_aabb(CDWorld* world, const RectF* rect, uint32_t mask, CDQueryFunc callback);
uint32_t coldet_query_aabb_ex(CDWorld* world, const RectF* rect, uint32_t mask,
                              CDQueryFuncEx callback, void* ctx);

// The object met first along the segment from (sx, sy) to (ex, ey), or null.
// On a hit the hit point (in the segment's coordinates) goes to *out_point;
// on a miss *out_point is left untouched. A hit exactly at the segment's end
// counts as a miss.
CDObj* coldet_cast_segment(CDWorld* world, float sx, float sy, float ex, float ey, uint32_t mask,
                           Vector2* out_point);

// Applies pending offsets and refiles dirty or moved objects, then calls
// callback(a, b) once for every overlapping pair with shared mask bits, the
// lower-addressed object first. The callback may change objects (offset,
// size, dirty, pos with dirty, mask) but must not create or remove objects
// (fatal, see above); its changes take effect in the cells at the next call.
// The size, position and mask of the two objects it is given are seen by the
// pair tests that follow in the same call; other objects' may be seen only in
// the next. The callback may be null.
void coldet_process(CDWorld* world, CDPairFunc callback);
void coldet_process_ex(CDWorld* world, CDPairFuncEx callback, void* ctx);

// Every object filed in the world, in table order (objects awaiting
// refiling inside a running coldet_process are not visited). The callback
// must not create or remove objects.
void coldet_for_each(CDWorld* world, CDQueryFuncEx callback, void* ctx);
// Worlds made from now on get a cell index only when they wrap in both axes
// and have at most this many cells (CD_MAX_INDEXED_CELLS until changed);
// 0 makes every world hash its cell lookups. For tests comparing the two ways,
// which report the same pairs in the same order.
void coldet_set_index_limit(uint32_t cells);
// Number of live objects.
uint32_t coldet_obj_count(const CDWorld* world);

// The object's bounding box in its stored coordinates.
RectF coldet_obj_bbox(const CDObj* obj);
// Whether the object's bounding box is no larger than one cell.
bool coldet_obj_fits(const CDWorld* world, const CDObj* obj);

// The cell of an x / y coordinate (clamped to +-2^29 cells; NaN gives 0).
int32_t coldet_cell_of(const CDWorld* world, float p);
int32_t coldet_cell_of_y(const CDWorld* world, float p);
// hash(x, y, k) of a cell with selector k (0 first slot, 1 second), before
// the modulo by the table size.
uint32_t coldet_hash(int32_t x, int32_t y, uint32_t k);

// The objects coldet_query_circle(world, x, y, radius, mask, cb) hands to cb,
// in the same order (twice where it meets one twice), written to out[0] ..
// out[min(n, cap) - 1]; returns n, their number. Entries from out[n] to
// out[cap - 1] may be written too. With n > cap, out holds the first cap of
// them: call again with room for n. It runs no callback and, like the
// queries, may be called from a callback of the same world.
uint32_t coldet_query_circle_collect(CDWorld* world, float x, float y, float radius, uint32_t mask,
                                     CDObj** out, uint32_t cap);
