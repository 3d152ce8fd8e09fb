// Script module: the table sprsheet (the sprite sheet's entries, their
// textures and drawing them).
//
// A sprite argument is a name (a string, or a number taken as its string) or
// a SprHandle value from sprsheet.get_handle. A SprHandle remembers the sheet
// it came from: once the script's sheet is closed or replaced it is a script
// error to use it. The textures sprsheet.get and sprsheet.get_anim give are
// lent: a script cannot free them, and they die when the script's sheet
// closes.
//
// The sheet of the game's start-up belongs to the engine: sprsheet.init and
// sprsheet.close are refused while it is open.
#include "korvo/sprsheet.h"

#include <cmath>
#include <cstdlib>

#include "tamsa/auxlib.h"
#include "tamsa/handles.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

constexpr const char* kSprMt = "_SprHandle.mt";
// Registry key of the weak table of lent texture values still alive.
constexpr const char* kLentKey = "_sprsheet.lent";
constexpr lua_Number kLayers = 16;
constexpr Color kWhite = 0xFFFFFFFF;

struct SprValue {
    SprHandle handle;
    uint32_t sheet;  // the sheet it belongs to (State::sheet when made)
};

struct State {
    bool initialized = false;  // the open sheet was opened by sprsheet.init
    uint32_t sheet = 1;        // changes whenever the script opens or closes a sheet
};
State S;

// A sprite argument: a name or a handle.
struct Sprite {
    const char* name;  // null for a handle
    SprHandle handle;
};

// Every function of the table is a closure over the keys of a colour's
// fields and the SprHandle metatable, so the per-sprite argument checks need
// no string hashing or registry lookup.
constexpr int kUpMeta = 5;  // upvalues 1..4: "r", "g", "b", "a"

bool to_sprite(lua_State* l, int idx, Sprite* out) {
    const int t = lua_type(l, idx);
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        *out = {lua_tostring(l, idx), 0};
        return true;
    }
    if (t != LUA_TUSERDATA || !lua_getmetatable(l, idx)) return false;
    const bool same = lua_rawequal(l, -1, lua_upvalueindex(kUpMeta));
    lua_pop(l, 1);
    if (!same) return false;
    const SprValue* v = static_cast<const SprValue*>(lua_touserdata(l, idx));
    if (v->sheet != S.sheet || v->handle >= sprsheet_count())
        luaL_error(l, "sprite handle used after its sheet was closed");
    *out = {nullptr, v->handle};
    return true;
}

bool to_layer(lua_State* l, int idx, uint32_t* out) {
    if (lua_type(l, idx) != LUA_TNUMBER) return false;
    const lua_Number v = lua_tonumber(l, idx);
    if (!(v >= 0 && v < kLayers)) return false;
    *out = (uint32_t)v;
    return true;
}

bool to_frame(lua_State* l, int idx, uint32_t* out) {
    if (lua_type(l, idx) != LUA_TNUMBER) return false;
    const lua_Number v = lua_tonumber(l, idx);
    if (!(v >= 0 && v < 4294967296.0)) return false;
    *out = (uint32_t)v;
    return true;
}

void check_open(lua_State* l) {
    if (!sprsheet_is_open()) luaL_error(l, "sprsheet not initialized");
}

[[noreturn]] void bad_args(lua_State* l, const char* fn) {
    luaL_error(l, "bad arguments to %s", fn);
    std::abort();  // not reached: luaL_error does not return
}

Sprite check_sprite(lua_State* l, int idx, const char* fn) {
    Sprite s;
    if (!to_sprite(l, idx, &s)) bad_args(l, fn);
    return s;
}

// A colour argument (as _check_color reads it): the four fields are read raw
// by the interned keys, all at once; anything unusual takes the general path.
bool to_color(lua_State* l, int idx, Color* out) {
    if (!lua_istable(l, idx)) return false;
    for (int i = 0; i < 4; i++) {
        lua_pushvalue(l, lua_upvalueindex(i + 1));
        lua_rawget(l, idx);
    }
    Color c = 0;
    for (int i = 0; i < 4; i++) {
        if (lua_type(l, i - 4) != LUA_TNUMBER) {
            lua_pop(l, 4);
            return _check_color(l, idx, out);
        }
        const float v = (float)lua_tonumber(l, i - 4) * 255.0f;
        const long long byte = std::isfinite(v) ? llrintf(v) : 0;
        c |= (Color)(byte & 0xFF) << (8 * i);
    }
    lua_pop(l, 4);
    *out = c;
    return true;
}

// A position argument (as _check_vec2 reads it): a table of two elements,
// both read in one go.
bool to_vec2(lua_State* l, int idx, Vector2* out) {
    if (!lua_istable(l, idx) || lua_objlen(l, idx) != 2) return false;
    lua_rawgeti(l, idx, 1);
    lua_rawgeti(l, idx, 2);
    *out = {(float)lua_tonumber(l, -2), (float)lua_tonumber(l, -1)};
    lua_pop(l, 2);
    return true;
}

// The optional tail of a centred draw from argument `first` to `n`.
void centred_tail(lua_State* l, int first, int n, const char* fn, float* rotation, float* scale,
                  Color* tint) {
    *rotation = 0.0f;
    *scale = 1.0f;
    *tint = kWhite;
    const int extra = n - first + 1;
    if (extra == 1) {
        if (lua_type(l, first) == LUA_TNUMBER)
            *rotation = (float)lua_tonumber(l, first);
        else if (!to_color(l, first, tint))
            bad_args(l, fn);
    } else if (extra == 2) {
        *rotation = (float)lua_tonumber(l, first);
        if (lua_type(l, first + 1) == LUA_TNUMBER)
            *scale = (float)lua_tonumber(l, first + 1);
        else if (!to_color(l, first + 1, tint))
            bad_args(l, fn);
    } else if (extra == 3) {
        *rotation = (float)lua_tonumber(l, first);
        *scale = (float)lua_tonumber(l, first + 1);
        if (!to_color(l, first + 2, tint)) bad_args(l, fn);
    }
}

void push_lent_texture(lua_State* l, TexHandle tex) {
    tamsa_push_handle(l, TAMSA_TEX_MT, tex, false);
    lua_getfield(l, LUA_REGISTRYINDEX, kLentKey);
    lua_pushvalue(l, -2);
    lua_pushboolean(l, 1);
    lua_rawset(l, -3);
    lua_pop(l, 1);
}

// Marks every lent texture value dead.
void kill_lent(lua_State* l) {
    lua_getfield(l, LUA_REGISTRYINDEX, kLentKey);
    for (lua_pushnil(l); lua_next(l, -2); lua_pop(l, 1))
        static_cast<ScriptHandle*>(lua_touserdata(l, -2))->live = false;
    lua_pop(l, 1);
}

int s_sprsheet_init(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    if (S.initialized) return luaL_error(l, "sprsheet already initialized");
    if (sprsheet_is_open()) return luaL_error(l, "sprsheet is owned by the engine");
    sprsheet_init(path);
    S.initialized = true;
    S.sheet++;
    return 0;
}

int s_sprsheet_close(lua_State* l) {
    if (!S.initialized) {
        if (sprsheet_is_open()) return luaL_error(l, "sprsheet is owned by the engine");
        return luaL_error(l, "sprsheet not initialized");
    }
    kill_lent(l);
    sprsheet_close();
    S.initialized = false;
    S.sheet++;
    return 0;
}

int s_sprsheet_get_handle(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    check_open(l);
    tamsa_new_handle(l, kSprMt, SprValue{sprsheet_get_handle(name), S.sheet});
    return 1;
}

int s_sprsheet_get(lua_State* l) {
    const Sprite s = check_sprite(l, 1, "sprsheet.get");
    check_open(l);
    TexHandle tex;
    RectF src;
    if (s.name)
        sprsheet_get(s.name, &tex, &src);
    else
        sprsheet_get_h(s.handle, &tex, &src);
    push_lent_texture(l, tex);
    _new_rect(l, src.left, src.top, src.right, src.bottom);
    return 2;
}

int s_sprsheet_get_anim(lua_State* l) {
    const Sprite s = check_sprite(l, 1, "sprsheet.get_anim");
    uint32_t frame;
    if (!to_frame(l, 2, &frame)) bad_args(l, "sprsheet.get_anim");
    check_open(l);
    TexHandle tex;
    RectF src;
    if (s.name)
        sprsheet_get_anim(s.name, frame, &tex, &src);
    else
        sprsheet_get_anim_h(s.handle, frame, &tex, &src);
    push_lent_texture(l, tex);
    _new_rect(l, src.left, src.top, src.right, src.bottom);
    return 2;
}

int s_sprsheet_anim_frames(lua_State* l) {
    const Sprite s = check_sprite(l, 1, "sprsheet.anim_frames");
    check_open(l);
    lua_pushinteger(
        l, s.name ? sprsheet_get_anim_frames(s.name) : sprsheet_get_anim_frames_h(s.handle));
    return 1;
}

int s_sprsheet_draw(lua_State* l) {
    constexpr const char* fn = "sprsheet.draw";
    const int n = lua_gettop(l);
    Sprite s;
    uint32_t layer;
    RectF dest;
    Color tint = kWhite;
    if (n < 3 || n > 4 || !to_sprite(l, 1, &s) || !to_layer(l, 2, &layer) ||
        !_get_dest(l, 3, &dest) || (n == 4 && !to_color(l, 4, &tint)))
        bad_args(l, fn);
    check_open(l);
    if (s.name)
        spr_draw(s.name, layer, &dest, tint);
    else
        spr_draw_h(s.handle, layer, &dest, tint);
    return 0;
}

int s_sprsheet_draw_anim(lua_State* l) {
    constexpr const char* fn = "sprsheet.draw_anim";
    const int n = lua_gettop(l);
    Sprite s;
    uint32_t frame, layer;
    RectF dest;
    Color tint = kWhite;
    if (n < 4 || n > 5 || !to_sprite(l, 1, &s) || !to_frame(l, 2, &frame) ||
        !to_layer(l, 3, &layer) || !_get_dest(l, 4, &dest) || (n == 5 && !to_color(l, 5, &tint)))
        bad_args(l, fn);
    check_open(l);
    if (s.name)
        spr_draw_anim(s.name, frame, layer, &dest, tint);
    else
        spr_draw_anim_h(s.handle, frame, layer, &dest, tint);
    return 0;
}

int s_sprsheet_draw_centered(lua_State* l) {
    constexpr const char* fn = "sprsheet.draw_centered";
    const int n = lua_gettop(l);
    Sprite s;
    uint32_t layer;
    Vector2 pos;
    if (n < 3 || n > 6 || !to_sprite(l, 1, &s) || !to_layer(l, 2, &layer) || !to_vec2(l, 3, &pos))
        bad_args(l, fn);
    float rotation, scale;
    Color tint;
    centred_tail(l, 4, n, fn, &rotation, &scale, &tint);
    check_open(l);
    if (s.name)
        spr_draw_cntr(s.name, layer, &pos, rotation, scale, tint);
    else
        spr_draw_cntr_h(s.handle, layer, &pos, rotation, scale, tint);
    return 0;
}

int s_sprsheet_draw_anim_centered(lua_State* l) {
    constexpr const char* fn = "sprsheet.draw_anim_centered";
    const int n = lua_gettop(l);
    Sprite s;
    uint32_t frame, layer;
    Vector2 pos;
    if (n < 4 || n > 7 || !to_sprite(l, 1, &s) || !to_frame(l, 2, &frame) ||
        !to_layer(l, 3, &layer) || !to_vec2(l, 4, &pos))
        bad_args(l, fn);
    float rotation, scale;
    Color tint;
    centred_tail(l, 5, n, fn, &rotation, &scale, &tint);
    check_open(l);
    if (s.name)
        spr_draw_anim_cntr(s.name, frame, layer, &pos, rotation, scale, tint);
    else
        spr_draw_anim_cntr_h(s.handle, frame, layer, &pos, rotation, scale, tint);
    return 0;
}

const luaL_Reg functions[] = {
    {"init", s_sprsheet_init},
    {"close", s_sprsheet_close},
    {"get_handle", s_sprsheet_get_handle},
    {"get", s_sprsheet_get},
    {"get_anim", s_sprsheet_get_anim},
    {"anim_frames", s_sprsheet_anim_frames},
    {"draw", s_sprsheet_draw},
    {"draw_anim", s_sprsheet_draw_anim},
    {"draw_centered", s_sprsheet_draw_centered},
    {"draw_anim_centered", s_sprsheet_draw_anim_centered},
    {nullptr, nullptr},
};

const luaL_Reg no_metamethods[] = {{nullptr, nullptr}};

}  // namespace

int tamsa_open_sprsheet(lua_State* l) {
    S = {};
    tamsa_new_metatable(l, kSprMt, no_metamethods);
    // Lent textures are kept weakly: a value the script dropped is collected.
    lua_newtable(l);
    lua_createtable(l, 0, 1);
    lua_pushliteral(l, "k");
    lua_setfield(l, -2, "__mode");
    lua_setmetatable(l, -2);
    lua_setfield(l, LUA_REGISTRYINDEX, kLentKey);
    lua_newtable(l);
    for (const luaL_Reg* f = functions; f->name; f++) {
        for (const char* key : {"r", "g", "b", "a"}) lua_pushstring(l, key);
        luaL_getmetatable(l, kSprMt);
        lua_pushcclosure(l, f->func, kUpMeta);
        lua_setfield(l, -2, f->name);
    }
    lua_setglobal(l, "sprsheet");
    return 0;
}
