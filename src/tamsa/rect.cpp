// Script module: rect values, their metatable and the geometry functions.
#include <cstdio>

#include "tamsa/values.h"

namespace {

constexpr const char* rect_mt = "_rect.mt";

double raw_number(lua_State* l, int idx, int i) {
    lua_rawgeti(l, idx, i);
    double v = lua_tonumber(l, -1);
    lua_pop(l, 1);
    return v;
}

void read_ltrb(lua_State* l, int idx, double out[4]) {
    luaL_checktype(l, idx, LUA_TTABLE);
    for (int i = 0; i < 4; i++) out[i] = raw_number(l, idx, i + 1);
}

// Element of a field name by its first character: l, t, r, b; 0 for others.
int field_element(lua_State* l, int idx) {
    if (lua_type(l, idx) != LUA_TSTRING) return 0;
    switch (lua_tostring(l, idx)[0]) {
        case 'l': return 1;
        case 't': return 2;
        case 'r': return 3;
        case 'b': return 4;
        default: return 0;
    }
}

int mt_index(lua_State* l) {
    int element = field_element(l, 2);
    if (element == 0) return 0;
    lua_rawgeti(l, 1, element);
    return 1;
}

int mt_newindex(lua_State* l) {
    int element = field_element(l, 2);
    if (element == 0) return 0;
    lua_settop(l, 3);
    lua_rawseti(l, 1, element);
    return 0;
}

int mt_tostring(lua_State* l) {
    double r[4];
    read_ltrb(l, 1, r);
    lua_pushfstring(l, "rect(%f, %f, %f, %f)", r[0], r[1], r[2], r[3]);
    return 1;
}

int rect_new(lua_State* l) {
    switch (lua_gettop(l)) {
        case 0: _new_rect(l, 0, 0, 0, 0); return 1;
        case 1: {
            double r[4];
            read_ltrb(l, 1, r);
            _new_rect(l, r[0], r[1], r[2], r[3]);
            return 1;
        }
        case 2: _new_rect(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), 0, 0); return 1;
        case 4:
            _new_rect(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), luaL_checknumber(l, 3),
                      luaL_checknumber(l, 4));
            return 1;
        default: return luaL_error(l, "wrong number of arguments provided to rect");
    }
}

int rect_from_str(lua_State* l) {
    int n = lua_gettop(l);
    if (n != 1 && n != 2)
        return luaL_error(l, "wrong number of arguments provided to rect_from_str");
    const char* text = luaL_checkstring(l, 1);
    double scale = n == 2 ? luaL_checknumber(l, 2) : 1.0;
    double r[4] = {0, 0, 0, 0};
    sscanf(text, "%lf,%lf,%lf,%lf", &r[0], &r[1], &r[2], &r[3]);
    _new_rect(l, r[0] * scale, r[1] * scale, r[2] * scale, r[3] * scale);
    return 1;
}

int rect_width(lua_State* l) {
    double r[4];
    read_ltrb(l, 1, r);
    lua_pushnumber(l, r[2] - r[0]);
    return 1;
}

int rect_height(lua_State* l) {
    double r[4];
    read_ltrb(l, 1, r);
    lua_pushnumber(l, r[3] - r[1]);
    return 1;
}

int rect_rect_collision(lua_State* l) {
    RectF a = _read_rect(l, 1), b = _read_rect(l, 2);
    lua_pushboolean(l, rectf_rectf_collision(&a, &b));
    return 1;
}

int rect_point_collision(lua_State* l) {
    RectF r = _read_rect(l, 1);
    Vector2 p = _read_vec2(l, 2);
    lua_pushboolean(l, rectf_contains_point(&r, &p));
    return 1;
}

int rect_circle_collision(lua_State* l) {
    RectF r = _read_rect(l, 1);
    Vector2 c = _read_vec2(l, 2);
    float radius = (float)luaL_checknumber(l, 3);
    lua_pushboolean(l, rectf_circle_collision(&r, &c, radius));
    return 1;
}

int rect_tri_collision(lua_State* l) {
    RectF r = _read_rect(l, 1);
    Triangle t = {_read_vec2(l, 2), _read_vec2(l, 3), _read_vec2(l, 4)};
    lua_pushboolean(l, tri_rectf_collision(&t, &r));
    return 1;
}

int rect_raycast(lua_State* l) {
    RectF r = _read_rect(l, 1);
    Vector2 start = _read_vec2(l, 2), end = _read_vec2(l, 3);
    Vector2 hit = rectf_raycast(&r, &start, &end);
    _new_vec2(l, hit.x, hit.y);
    return 1;
}

int rect_rect_sweep(lua_State* l) {
    RectF obstacle = _read_rect(l, 1), moving = _read_rect(l, 2);
    Vector2 offset = _read_vec2(l, 3);
    Vector2 v = rectf_sweep(&obstacle, &moving, &offset);
    _new_vec2(l, v.x, v.y);
    return 1;
}

int seg_intersect(lua_State* l) {
    Segment a = {_read_vec2(l, 1), _read_vec2(l, 2)};
    Segment b = {_read_vec2(l, 3), _read_vec2(l, 4)};
    Vector2 p;
    if (!segment_intersect(&a, &b, &p)) {
        lua_pushnil(l);
    } else {
        _new_vec2(l, p.x, p.y);
    }
    return 1;
}

int seg_to_point(lua_State* l) {
    Segment s = {_read_vec2(l, 1), _read_vec2(l, 2)};
    Vector2 p = _read_vec2(l, 3);
    lua_pushnumber(l, segment_point_dist(&s, &p));
    return 1;
}

const luaL_Reg metamethods[] = {
    {"__tostring", mt_tostring},
    {"__index", mt_index},
    {"__newindex", mt_newindex},
    {nullptr, nullptr},
};

const luaL_Reg globals[] = {
    {"rect", rect_new},
    {"rect_from_str", rect_from_str},
    {"width", rect_width},
    {"height", rect_height},
    {"rect_rect_collision", rect_rect_collision},
    {"rect_point_collision", rect_point_collision},
    {"rect_circle_collision", rect_circle_collision},
    {"rect_tri_collision", rect_tri_collision},
    {"rect_raycast", rect_raycast},
    {"rect_rect_sweep", rect_rect_sweep},
    {"segment_intersect", seg_intersect},
    {"segment_to_point", seg_to_point},
    {nullptr, nullptr},
};

}  // namespace

void _new_rect(lua_State* l, double left, double top, double right, double bottom) {
    lua_createtable(l, 4, 0);
    double v[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; i++) {
        lua_pushnumber(l, v[i]);
        lua_rawseti(l, -2, i + 1);
    }
    luaL_getmetatable(l, rect_mt);
    lua_setmetatable(l, -2);
}

RectF _read_rect(lua_State* l, int idx) {
    double r[4];
    read_ltrb(l, idx, r);
    return {(float)r[0], (float)r[1], (float)r[2], (float)r[3]};
}

bool _check_rect(lua_State* l, int idx, RectF* out) {
    if (!lua_istable(l, idx) || lua_objlen(l, idx) != 4) return false;
    *out = _read_rect(l, idx);
    return true;
}

int tamsa_open_rect(lua_State* l) {
    luaL_newmetatable(l, rect_mt);
    luaL_register(l, nullptr, metamethods);
    lua_pop(l, 1);
    for (const luaL_Reg* r = globals; r->name != nullptr; r++) {
        lua_pushcfunction(l, r->func);
        lua_setglobal(l, r->name);
    }
    return 0;
}
