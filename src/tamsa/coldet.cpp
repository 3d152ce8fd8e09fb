// Script module: the tables coldet (collision worlds) and cdobj (their
// objects).
//
// A world value holds the world itself, a live flag and one slot per object.
// An object's engine `userdata` is the index of its slot; the slot holds the
// object, a generation that changes when the object goes, and the registry
// reference of its script value. An object value names its world by id and
// its slot by index and generation, so a value of a removed object, of a
// closed world or of another world is recognised and refused.
//
// While a world walks its objects (coldet.process, or a query with a
// function) it is locked: creating or removing objects, closing it or
// processing it again from the callback is a script error. Objects larger
// than a cell are refused, and so is a cell size that is not positive.
// Removing an object or closing the world releases the script values.
// A world value that is collected without coldet.close is closed then.
#include "korvo/coldet.h"

#include <cmath>

#include "korvo/darray.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

constexpr const char* kWorldMt = "_CDWorld.mt";
constexpr const char* kObjMt = "_CDObj.mt";
constexpr uint32_t kNoSlot = UINT32_MAX;

struct Slot {
    CDObj* obj;     // null when free
    uint32_t gen;   // changes every time the slot is freed
    int ref;        // registry reference of the script value, LUA_NOREF when none
    uint32_t next;  // next free slot, when free
};

struct WorldValue {
    CDWorld world;
    uint32_t id;
    bool live;
    uint32_t locked;  // walks in progress
    DArray slots;     // Slot
    uint32_t free_slot;
};

struct ObjValue {
    uint32_t world_id;
    uint32_t slot;
    uint32_t gen;
};

struct State {
    uint32_t next_id = 1;
    DArray worlds = {};  // WorldValue* of the live worlds
};
State S;

// Keeps a world locked for the length of a scope (also when a callback
// raises an error and the stack unwinds).
class Lock {
public:
    explicit Lock(WorldValue* w) : w_(w) { w_->locked++; }
    ~Lock() { w_->locked--; }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    WorldValue* w_;
};

Slot* slot_at(WorldValue* w, uint32_t i) { return static_cast<Slot*>(darray_get(&w->slots, i)); }

WorldValue* find_world(uint32_t id) {
    for (uint32_t i = 0; i < S.worlds.size; i++) {
        WorldValue* w = *static_cast<WorldValue**>(darray_get(&S.worlds, i));
        if (w->id == id) return w;
    }
    return nullptr;
}

void forget_world(WorldValue* w) {
    for (uint32_t i = 0; i < S.worlds.size; i++) {
        if (*static_cast<WorldValue**>(darray_get(&S.worlds, i)) == w) {
            darray_remove_fast(&S.worlds, i);
            break;
        }
    }
    if (S.worlds.size == 0) darray_free(&S.worlds);
}

WorldValue* check_world(lua_State* l, int idx) {
    WorldValue* w = tamsa_check_handle<WorldValue>(l, idx, kWorldMt);
    if (!w->live) luaL_error(l, "collision world used after it was closed");
    return w;
}

void check_unlocked(lua_State* l, WorldValue* w) {
    if (w->locked) luaL_error(l, "collision world is locked while it reports objects");
}

// The object of the value at idx, with its world and slot.
CDObj* check_obj(lua_State* l, int idx, WorldValue** world = nullptr, Slot** slot = nullptr) {
    const ObjValue* v = tamsa_check_handle<ObjValue>(l, idx, kObjMt);
    WorldValue* w = find_world(v->world_id);
    Slot* s = w && v->slot < w->slots.size ? slot_at(w, v->slot) : nullptr;
    if (!s || !s->obj || s->gen != v->gen)
        luaL_error(l, "collision object used after it was removed");
    if (world) *world = w;
    if (slot) *slot = s;
    return s->obj;
}

void push_obj(lua_State* l, WorldValue* w, const CDObj* obj) {
    const Slot* s = slot_at(w, obj->userdata);
    tamsa_new_handle(l, kObjMt, ObjValue{w->id, obj->userdata, s->gen});
}

// A free slot for a new object (its obj still null).
uint32_t take_slot(WorldValue* w) {
    if (w->free_slot != kNoSlot) {
        const uint32_t i = w->free_slot;
        w->free_slot = slot_at(w, i)->next;
        return i;
    }
    const Slot s{nullptr, 0, LUA_NOREF, kNoSlot};
    darray_append(&w->slots, &s);
    return w->slots.size - 1;
}

void release_slot(lua_State* l, WorldValue* w, uint32_t i) {
    Slot* s = slot_at(w, i);
    luaL_unref(l, LUA_REGISTRYINDEX, s->ref);
    s->ref = LUA_NOREF;
    s->obj = nullptr;
    s->gen++;
    s->next = w->free_slot;
    w->free_slot = i;
}

// Files a new object in its slot, refuses one larger than a cell and keeps
// the value at value_idx (0: none). Pushes the object value.
void adopt(lua_State* l, WorldValue* w, uint32_t i, CDObj* obj, int value_idx, const char* fn) {
    Slot* s = slot_at(w, i);
    s->obj = obj;
    if (!coldet_obj_fits(&w->world, obj)) {
        coldet_remove_obj(&w->world, obj);
        release_slot(l, w, i);
        luaL_error(l, "collision object larger than a cell given to %s", fn);
    }
    if (value_idx && !lua_isnil(l, value_idx)) {
        lua_pushvalue(l, value_idx);
        s->ref = luaL_ref(l, LUA_REGISTRYINDEX);
    }
    push_obj(l, w, obj);
}

uint32_t to_mask(lua_State* l, int idx) { return (uint32_t)(int64_t)lua_tonumber(l, idx); }

void close_world(lua_State* l, WorldValue* w) {
    for (uint32_t i = 0; i < w->slots.size; i++)
        luaL_unref(l, LUA_REGISTRYINDEX, slot_at(w, i)->ref);
    darray_free(&w->slots);
    coldet_close(&w->world);
    w->live = false;
    forget_world(w);
}

// Calls into the script from the world's walks: the function sits at
// `fn` of the calling thread's stack.
struct Callback {
    lua_State* l;
    int fn;
    WorldValue* w;
};

void query_trampoline(CDObj* obj, void* ctx) {
    const Callback* c = static_cast<const Callback*>(ctx);
    lua_pushvalue(c->l, c->fn);
    push_obj(c->l, c->w, obj);
    lua_call(c->l, 1, 0);
}

void pair_trampoline(CDObj* a, CDObj* b, void* ctx) {
    const Callback* c = static_cast<const Callback*>(ctx);
    lua_pushvalue(c->l, c->fn);
    push_obj(c->l, c->w, a);
    push_obj(c->l, c->w, b);
    lua_call(c->l, 2, 0);
}

int s_coldet_init(lua_State* l) {
    const int n = lua_gettop(l);
    if (n != 1 && n != 3) return luaL_error(l, "bad args to coldet.init");
    for (int i = 1; i <= n; i++)
        if (lua_type(l, i) != LUA_TNUMBER) return luaL_error(l, "bad args to coldet.init");
    const float cell = (float)lua_tonumber(l, 1);
    const float width = n == 3 ? (float)lua_tonumber(l, 2) : 0.0f;
    const float height = n == 3 ? (float)lua_tonumber(l, 3) : 0.0f;
    if (!(cell > 0.0f) || !std::isfinite(cell) || !std::isfinite(width) || !std::isfinite(height) ||
        width < 0.0f || height < 0.0f)
        return luaL_error(l, "bad args to coldet.init");
    WorldValue* w = tamsa_new_handle(l, kWorldMt, WorldValue{});
    w->id = S.next_id++;
    w->slots = darray_create(sizeof(Slot), 0);
    w->free_slot = kNoSlot;
    if (n == 1)
        coldet_init(&w->world, cell);
    else
        coldet_init_ex(&w->world, cell, width, height, width != 0.0f, height != 0.0f);
    w->live = true;
    if (S.worlds.item_size == 0) S.worlds = darray_create(sizeof(WorldValue*), 4);
    darray_append(&S.worlds, &w);
    return 1;
}

int s_coldet_close(lua_State* l) {
    WorldValue* w = check_world(l, 1);
    check_unlocked(l, w);
    close_world(l, w);
    return 0;
}

int mt_world_gc(lua_State* l) {
    WorldValue* w = static_cast<WorldValue*>(lua_touserdata(l, 1));
    if (w->live) close_world(l, w);
    return 0;
}

int s_coldet_new_circle(lua_State* l) {
    constexpr const char* fn = "coldet.new_circle";
    const int n = lua_gettop(l);
    if (n < 3 || n > 5) return luaL_error(l, "bad args to %s", fn);
    WorldValue* w = check_world(l, 1);
    Vector2 c;
    if (!_check_vec2(l, 2, &c) || lua_type(l, 3) != LUA_TNUMBER)
        return luaL_error(l, "bad args to %s", fn);
    const float r = (float)lua_tonumber(l, 3);
    if (!(r >= 0.0f)) return luaL_error(l, "bad args to %s", fn);
    const uint32_t mask = (uint32_t)luaL_optinteger(l, 4, -1);
    check_unlocked(l, w);
    const uint32_t i = take_slot(w);
    adopt(l, w, i, coldet_new_circle(&w->world, c.x, c.y, r, mask, i), n >= 5 ? 5 : 0, fn);
    return 1;
}

int s_coldet_new_aabb(lua_State* l) {
    constexpr const char* fn = "coldet.new_aabb";
    const int n = lua_gettop(l);
    if (n < 2 || n > 4) return luaL_error(l, "bad args to %s", fn);
    WorldValue* w = check_world(l, 1);
    RectF r;
    if (!_check_rect(l, 2, &r) || !(r.right >= r.left) || !(r.bottom >= r.top))
        return luaL_error(l, "bad args to %s", fn);
    const uint32_t mask = (uint32_t)luaL_optinteger(l, 3, -1);
    check_unlocked(l, w);
    const uint32_t i = take_slot(w);
    adopt(l, w, i, coldet_new_aabb(&w->world, &r, mask, i), n >= 4 ? 4 : 0, fn);
    return 1;
}

int s_coldet_remove(lua_State* l) {
    WorldValue* w = check_world(l, 1);
    WorldValue* owner;
    Slot* s;
    CDObj* obj = check_obj(l, 2, &owner, &s);
    if (owner != w)
        return luaL_error(l, "collision object of another world given to coldet.remove");
    check_unlocked(l, w);
    coldet_remove_obj(&w->world, obj);
    release_slot(l, w, (uint32_t)(s - slot_at(w, 0)));
    return 0;
}

int s_coldet_query_circle(lua_State* l) {
    constexpr const char* fn = "coldet.query_circle";
    const int n = lua_gettop(l);
    if (n < 3 || n > 5) return luaL_error(l, "bad args to %s", fn);
    WorldValue* w = check_world(l, 1);
    Vector2 c;
    if (!_check_vec2(l, 2, &c) || lua_type(l, 3) != LUA_TNUMBER)
        return luaL_error(l, "bad args to %s", fn);
    const float r = (float)lua_tonumber(l, 3);
    const uint32_t mask = n >= 4 && lua_type(l, 4) == LUA_TNUMBER ? to_mask(l, 4) : UINT32_MAX;
    uint32_t found;
    if (lua_isfunction(l, n) && n >= 4) {
        Callback cb{l, n, w};
        Lock lock(w);
        found = coldet_query_circle_ex(&w->world, c.x, c.y, r, mask, query_trampoline, &cb);
    } else {
        found = coldet_query_circle(&w->world, c.x, c.y, r, mask, nullptr);
    }
    lua_pushinteger(l, found);
    return 1;
}

int s_coldet_query_aabb(lua_State* l) {
    constexpr const char* fn = "coldet.query_aabb";
    const int n = lua_gettop(l);
    if (n < 2 || n > 4) return luaL_error(l, "bad args to %s", fn);
    WorldValue* w = check_world(l, 1);
    RectF r;
    if (!_check_rect(l, 2, &r)) return luaL_error(l, "bad args to %s", fn);
    const uint32_t mask = n >= 3 && lua_type(l, 3) == LUA_TNUMBER ? to_mask(l, 3) : UINT32_MAX;
    uint32_t found;
    if (lua_isfunction(l, n) && n >= 3) {
        Callback cb{l, n, w};
        Lock lock(w);
        found = coldet_query_aabb_ex(&w->world, &r, mask, query_trampoline, &cb);
    } else {
        found = coldet_query_aabb(&w->world, &r, mask, nullptr);
    }
    lua_pushinteger(l, found);
    return 1;
}

int s_coldet_cast_segment(lua_State* l) {
    constexpr const char* fn = "coldet.cast_segment";
    const int n = lua_gettop(l);
    if (n < 3 || n > 4) return luaL_error(l, "bad args to %s", fn);
    WorldValue* w = check_world(l, 1);
    Vector2 a, b;
    if (!_check_vec2(l, 2, &a) || !_check_vec2(l, 3, &b))
        return luaL_error(l, "bad args to %s", fn);
    const uint32_t mask = n == 4 ? to_mask(l, 4) : UINT32_MAX;
    Vector2 hit{0.0f, 0.0f};
    const CDObj* obj = coldet_cast_segment(&w->world, a.x, a.y, b.x, b.y, mask, &hit);
    _new_vec2(l, hit.x, hit.y);
    if (!obj) return 1;
    push_obj(l, w, obj);
    return 2;
}

int s_coldet_process(lua_State* l) {
    const int n = lua_gettop(l);
    if (n < 1 || n > 2) return luaL_error(l, "bad args to coldet.process");
    WorldValue* w = check_world(l, 1);
    if (n == 2 && !lua_isfunction(l, 2)) return luaL_error(l, "bad args to coldet.process");
    check_unlocked(l, w);
    if (n == 1) {
        coldet_process(&w->world, nullptr);
        return 0;
    }
    Callback cb{l, 2, w};
    Lock lock(w);
    coldet_process_ex(&w->world, pair_trampoline, &cb);
    return 0;
}

int s_cdobj_is_circle(lua_State* l) {
    lua_pushboolean(l, check_obj(l, 1)->type == CD_CIRCLE);
    return 1;
}

int s_cdobj_is_aabb(lua_State* l) {
    lua_pushboolean(l, check_obj(l, 1)->type == CD_AABB);
    return 1;
}

int s_cdobj_pos(lua_State* l) {
    const CDObj* o = check_obj(l, 1);
    _new_vec2(l, o->pos.x, o->pos.y);
    return 1;
}

int s_cdobj_set_pos(lua_State* l) {
    CDObj* o = check_obj(l, 1);
    Vector2 p;
    if (!_check_vec2(l, 2, &p)) return luaL_error(l, "bad second arg to cdobj.set_pos");
    o->pos = p;
    o->dirty = 1;
    return 0;
}

int s_cdobj_move(lua_State* l) {
    CDObj* o = check_obj(l, 1);
    Vector2 p;
    if (!_check_vec2(l, 2, &p)) return luaL_error(l, "bad second arg to cdobj.move");
    o->offset = p;
    return 0;
}

int s_cdobj_size(lua_State* l) {
    const CDObj* o = check_obj(l, 1);
    lua_pushnumber(l, o->size.x);
    if (o->type == CD_CIRCLE) return 1;
    lua_pushnumber(l, o->size.y);
    return 2;
}

int s_cdobj_set_size(lua_State* l) {
    const int n = lua_gettop(l);
    WorldValue* w;
    CDObj* o = check_obj(l, 1, &w);
    if (n < 2 || n > 3 || lua_type(l, 2) != LUA_TNUMBER ||
        (n == 3 && lua_type(l, 3) != LUA_TNUMBER))
        return luaL_error(l, "bad args to cdobj.set_size");
    const Vector2 old = o->size;
    o->size.x = (float)lua_tonumber(l, 2);
    if (n == 3) o->size.y = (float)lua_tonumber(l, 3);
    if (!(o->size.x >= 0.0f) || !(o->size.y >= 0.0f) || !coldet_obj_fits(&w->world, o)) {
        o->size = old;
        return luaL_error(l, "bad args to cdobj.set_size");
    }
    o->dirty = 1;
    return 0;
}

int s_cdobj_rect(lua_State* l) {
    const CDObj* o = check_obj(l, 1);
    if (o->type == CD_CIRCLE) {
        const float r = o->size.x;
        _new_rect(l, o->pos.x - r, o->pos.y - r, o->pos.x + r, o->pos.y + r);
    } else {
        _new_rect(l, o->pos.x, o->pos.y, o->pos.x + o->size.x, o->pos.y + o->size.y);
    }
    return 1;
}

int s_cdobj_userdata(lua_State* l) {
    Slot* s;
    check_obj(l, 1, nullptr, &s);
    lua_rawgeti(l, LUA_REGISTRYINDEX, s->ref);  // LUA_NOREF reads nil
    return 1;
}

int s_cdobj_set_userdata(lua_State* l) {
    Slot* s;
    check_obj(l, 1, nullptr, &s);
    luaL_unref(l, LUA_REGISTRYINDEX, s->ref);
    s->ref = LUA_NOREF;
    if (!lua_isnoneornil(l, 2)) {
        lua_pushvalue(l, 2);
        s->ref = luaL_ref(l, LUA_REGISTRYINDEX);
    }
    return 0;
}

int s_cdobj_mask(lua_State* l) {
    lua_pushinteger(l, (int32_t)check_obj(l, 1)->mask);
    return 1;
}

int s_cdobj_set_mask(lua_State* l) {
    CDObj* o = check_obj(l, 1);
    o->mask = (uint32_t)luaL_checkinteger(l, 2);
    return 0;
}

const luaL_Reg coldet_functions[] = {
    {"init", s_coldet_init},
    {"close", s_coldet_close},
    {"new_circle", s_coldet_new_circle},
    {"new_aabb", s_coldet_new_aabb},
    {"remove", s_coldet_remove},
    {"query_circle", s_coldet_query_circle},
    {"query_aabb", s_coldet_query_aabb},
    {"cast_segment", s_coldet_cast_segment},
    {"process", s_coldet_process},
    {nullptr, nullptr},
};

const luaL_Reg cdobj_functions[] = {
    {"is_circle", s_cdobj_is_circle},
    {"is_aabb", s_cdobj_is_aabb},
    {"pos", s_cdobj_pos},
    {"set_pos", s_cdobj_set_pos},
    {"move", s_cdobj_move},
    {"size", s_cdobj_size},
    {"set_size", s_cdobj_set_size},
    {"rect", s_cdobj_rect},
    {"userdata", s_cdobj_userdata},
    {"set_userdata", s_cdobj_set_userdata},
    {"mask", s_cdobj_mask},
    {"set_mask", s_cdobj_set_mask},
    {nullptr, nullptr},
};

const luaL_Reg world_metamethods[] = {{"__gc", mt_world_gc}, {nullptr, nullptr}};
const luaL_Reg no_metamethods[] = {{nullptr, nullptr}};

}  // namespace

int tamsa_open_coldet(lua_State* l) {
    S = {};
    tamsa_new_metatable(l, kWorldMt, world_metamethods);
    tamsa_new_metatable(l, kObjMt, no_metamethods);
    tamsa_register_table(l, "coldet", coldet_functions);
    tamsa_register_table(l, "cdobj", cdobj_functions);
    return 0;
}
