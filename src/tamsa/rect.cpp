// Script module: rect values, their metatable and the geometry functions.
#include <cstdio>

#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Registry name of the metatable that every value made by _new_rect carries.
constexpr const char* rect_mt = "_rect.mt";

void read_ltrb(lua_State* l, int idx, double out[4]) { tamsa_read_numbers(l, idx, out, 4); }

// Fields are named by the letters of "ltrb", in the order of the four array slots that _new_rect
// fills: left, top, right, bottom.
int mt_index(lua_State* l) { return tamsa_letter_index(l, "ltrb"); }

int mt_newindex(lua_State* l) { return tamsa_letter_newindex(l, "ltrb"); }

int mt_tostring(lua_State* l) {
    double r[4];
    read_ltrb(l, 1, r);
    lua_pushfstring(l, "rect(%f, %f, %f, %f)", r[0], r[1], r[2], r[3]);
    return 1;
}

int s_rect(lua_State* l) {
    // Zero arguments give an all-zero rect, and one copies any value read_ltrb accepts. Two set
    // left and top with right and bottom at 0, and four set all. tamsa_check_nargs rejects other
    // counts, so default is reached only with four.
    switch (tamsa_check_nargs(l, "rect", {0, 1, 2, 4})) {
        case 0: _new_rect(l, 0, 0, 0, 0); return 1;
        case 1: {
            double r[4];
            read_ltrb(l, 1, r);
            _new_rect(l, r[0], r[1], r[2], r[3]);
            return 1;
        }
        case 2: _new_rect(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), 0, 0); return 1;
        default:
            _new_rect(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), luaL_checknumber(l, 3),
                      luaL_checknumber(l, 4));
            return 1;
    }
}

int s_rect_from_str(lua_State* l) {
    int n = tamsa_check_nargs(l, "rect_from_str", {1, 2});
    const char* text = luaL_checkstring(l, 1);
    double scale = n == 2 ? luaL_checknumber(l, 2) : 1.0;
    double r[4] = {0, 0, 0, 0};
    // Fields that sscanf cannot read stay 0, so "1,2" gives rect(1, 2, 0, 0). The scale applies to
    // all four, so "1,2,3,4" with scale 2 gives rect(2, 4, 6, 8).
    sscanf(text, "%lf,%lf,%lf,%lf", &r[0], &r[1], &r[2], &r[3]);
    _new_rect(l, r[0] * scale, r[1] * scale, r[2] * scale, r[3] * scale);
    return 1;
}

int s_width(lua_State* l) {
    double r[4];
    read_ltrb(l, 1, r);
    // No ordering of left and right is enforced, so a reversed rect gives a negative width.
    lua_pushnumber(l, r[2] - r[0]);
    return 1;
}

int s_height(lua_State* l) {
    double r[4];
    read_ltrb(l, 1, r);
    lua_pushnumber(l, r[3] - r[1]);
    return 1;
}

int s_rect_rect_collision(lua_State* l) {
    RectF a = _read_rect(l, 1), b = _read_rect(l, 2);
    lua_pushboolean(l, rectf_rectf_collision(&a, &b));
    return 1;
}

int s_rect_point_collision(lua_State* l) {
    RectF r = _read_rect(l, 1);
    Vector2 p = _read_vec2(l, 2);
    lua_pushboolean(l, rectf_contains_point(&r, &p));
    return 1;
}

int s_rect_circle_collision(lua_State* l) {
    RectF r = _read_rect(l, 1);
    Vector2 c = _read_vec2(l, 2);
    float radius = (float)luaL_checknumber(l, 3);
    lua_pushboolean(l, rectf_circle_collision(&r, &c, radius));
    return 1;
}

int s_rect_tri_collision(lua_State* l) {
    RectF r = _read_rect(l, 1);
    Triangle t = {_read_vec2(l, 2), _read_vec2(l, 3), _read_vec2(l, 4)};
    lua_pushboolean(l, tri_rectf_collision(&t, &r));
    return 1;
}

int s_rect_raycast(lua_State* l) {
    RectF r = _read_rect(l, 1);
    Vector2 start = _read_vec2(l, 2), end = _read_vec2(l, 3);
    Vector2 hit = rectf_raycast(&r, &start, &end);
    _new_vec2(l, hit.x, hit.y);
    return 1;
}

int s_rect_rect_sweep(lua_State* l) {
    RectF obstacle = _read_rect(l, 1), moving = _read_rect(l, 2);
    Vector2 offset = _read_vec2(l, 3);
    Vector2 v = rectf_sweep(&obstacle, &moving, &offset);
    _new_vec2(l, v.x, v.y);
    return 1;
}

int s_segment_intersect(lua_State* l) {
    Segment a = {_read_vec2(l, 1), _read_vec2(l, 2)};
    Segment b = {_read_vec2(l, 3), _read_vec2(l, 4)};
    Vector2 p;
    // When the segments do not intersect, the result is nil rather than a point.
    if (!segment_intersect(&a, &b, &p)) {
        lua_pushnil(l);
    } else {
        _new_vec2(l, p.x, p.y);
    }
    return 1;
}

int s_segment_to_point(lua_State* l) {
    Segment s = {_read_vec2(l, 1), _read_vec2(l, 2)};
    Vector2 p = _read_vec2(l, 3);
    lua_pushnumber(l, segment_point_dist(&s, &p));
    return 1;
}

// Reading and writing fields by letter and printing go through this table; no arithmetic
// metamethods are set.
const luaL_Reg metamethods[] = {
    {"__tostring", mt_tostring},
    {"__index", mt_index},
    {"__newindex", mt_newindex},
    {nullptr, nullptr},
};

const luaL_Reg globals[] = {
    {"rect", s_rect},
    {"rect_from_str", s_rect_from_str},
    {"width", s_width},
    {"height", s_height},
    {"rect_rect_collision", s_rect_rect_collision},
    {"rect_point_collision", s_rect_point_collision},
    {"rect_circle_collision", s_rect_circle_collision},
    {"rect_tri_collision", s_rect_tri_collision},
    {"rect_raycast", s_rect_raycast},
    {"rect_rect_sweep", s_rect_rect_sweep},
    {"segment_intersect", s_segment_intersect},
    {"segment_to_point", s_segment_to_point},
    {nullptr, nullptr},
};

}  // namespace

void _new_rect(lua_State* l, double left, double top, double right, double bottom) {
    // The array part is sized for exactly the four slots filled below; rawseti writes bypass any
    // metamethod.
    lua_createtable(l, 4, 0);
    double v[4] = {left, top, right, bottom};
    for (int i = 0; i < 4; i++) {
        lua_pushnumber(l, v[i]);
        lua_rawseti(l, -2, i + 1);
    }
    // Needs tamsa_open_rect to have registered rect_mt first; otherwise luaL_getmetatable pushes
    // nil and the table is left without a metatable.
    luaL_getmetatable(l, rect_mt);
    lua_setmetatable(l, -2);
}

RectF _read_rect(lua_State* l, int idx) {
    double r[4];
    read_ltrb(l, idx, r);
    // Values are narrowed from double to float, so large or finely spaced coordinates lose
    // precision.
    return {(float)r[0], (float)r[1], (float)r[2], (float)r[3]};
}

bool _check_rect(lua_State* l, int idx, RectF* out) {
    // Only a table whose length is exactly 4 is accepted. A table holding only the lettered fields
    // has length 0 and is refused, as is one with more array items.
    if (!lua_istable(l, idx) || lua_objlen(l, idx) != 4) return false;
    *out = _read_rect(l, idx);
    return true;
}

int tamsa_open_rect(lua_State* l) {
    // The metatable is registered before the globals, so rect() and the functions that build rects
    // find it.
    tamsa_new_metatable(l, rect_mt, metamethods);
    tamsa_register_globals(l, globals);
    return 0;
}
