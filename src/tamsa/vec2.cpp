// Script module: vec2 values, their metatable and the vector functions.
#include <cmath>
#include <cstdio>

#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Registry name of the metatable that _new_vec2 attaches to every vec2 table.
constexpr const char* vec2_mt = "_vec2.mt";

// x and y of a table argument in double precision.
void read_xy(lua_State* l, int idx, double* x, double* y) {
    double v[2];
    tamsa_read_numbers(l, idx, v, 2);
    *x = v[0];
    *y = v[1];
}

int mt_index(lua_State* l) { return tamsa_letter_index(l, "xy"); }

int mt_newindex(lua_State* l) { return tamsa_letter_newindex(l, "xy"); }

// Componentwise sum into a fresh vec2; neither operand is changed.
int mt_add(lua_State* l) {
    double ax, ay, bx, by;
    read_xy(l, 1, &ax, &ay);
    read_xy(l, 2, &bx, &by);
    _new_vec2(l, ax + bx, ay + by);
    return 1;
}

int mt_sub(lua_State* l) {
    double ax, ay, bx, by;
    read_xy(l, 1, &ax, &ay);
    read_xy(l, 2, &bx, &by);
    _new_vec2(l, ax - bx, ay - by);
    return 1;
}

// Only vector times number works here: the scalar is read from the second operand with
// luaL_checknumber, so it must be on the right.
int mt_mul(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    double s = luaL_checknumber(l, 2);
    _new_vec2(l, x * s, y * s);
    return 1;
}

int mt_div(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    double s = luaL_checknumber(l, 2);
    _new_vec2(l, x / s, y / s);
    return 1;
}

int mt_unm(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    _new_vec2(l, -x, -y);
    return 1;
}

int mt_tostring(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    lua_pushfstring(l, "vec2(%f, %f)", x, y);
    return 1;
}

// vec2() is (0, 0), vec2(t) copies the components of table t, and vec2(x, y) takes two numbers.
int s_vec2(lua_State* l) {
    switch (tamsa_check_nargs(l, "vec2", {0, 1, 2})) {
        case 0: _new_vec2(l, 0, 0); return 1;
        case 1: {
            double x, y;
            read_xy(l, 1, &x, &y);
            _new_vec2(l, x, y);
            return 1;
        }
        default: _new_vec2(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2)); return 1;
    }
}

// Parses "x,y". A field sscanf cannot read keeps 0, so "3" gives (3, 0) and "abc" gives (0, 0).
int s_vec2_from_str(lua_State* l) {
    const char* text = luaL_checkstring(l, 1);
    double x = 0, y = 0;
    sscanf(text, "%lf,%lf", &x, &y);
    _new_vec2(l, x, y);
    return 1;
}

int s_dot(lua_State* l) {
    double ax, ay, bx, by;
    read_xy(l, 1, &ax, &ay);
    read_xy(l, 2, &bx, &by);
    lua_pushnumber(l, ax * bx + ay * by);
    return 1;
}

int s_length(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    lua_pushnumber(l, sqrt(x * x + y * y));
    return 1;
}

int s_length_sq(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    lua_pushnumber(l, x * x + y * y);
    return 1;
}

int s_normalize(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    double len = sqrt(x * x + y * y);
    _new_vec2(l, x / len, y / len);
    return 1;
}

// Rotates by angle in radians, counterclockwise when y points up. Example: (1, 0) rotated by pi/2
// gives (0, 1).
int s_rotate(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    double angle = luaL_checknumber(l, 2);
    double c = cos(angle), s = sin(angle);
    _new_vec2(l, x * c - y * s, x * s + y * c);
    return 1;
}

const luaL_Reg metamethods[] = {
    {"__add", mt_add},     {"__sub", mt_sub},           {"__mul", mt_mul},
    {"__div", mt_div},     {"__unm", mt_unm},           {"__tostring", mt_tostring},
    {"__index", mt_index}, {"__newindex", mt_newindex}, {nullptr, nullptr},
};

const luaL_Reg globals[] = {
    {"vec2", s_vec2},
    {"vec2_from_str", s_vec2_from_str},
    {"dot", s_dot},
    {"length", s_length},
    {"length_sq", s_length_sq},
    {"normalize", s_normalize},
    {"rotate", s_rotate},
    {nullptr, nullptr},
};

}  // namespace

// Components go into array slots 1 and 2 with raw sets, then the metatable is attached. The new
// table is left on top of the stack.
void _new_vec2(lua_State* l, double x, double y) {
    lua_createtable(l, 2, 0);
    lua_pushnumber(l, x);
    lua_rawseti(l, -2, 1);
    lua_pushnumber(l, y);
    lua_rawseti(l, -2, 2);
    luaL_getmetatable(l, vec2_mt);
    lua_setmetatable(l, -2);
}

// Narrows the double components to float for Vector2.
Vector2 _read_vec2(lua_State* l, int idx) {
    double x, y;
    read_xy(l, idx, &x, &y);
    return {(float)x, (float)y};
}

// Only a table of length exactly 2 counts as a point, so a length-4 rectangle is refused here.
bool _check_vec2(lua_State* l, int idx, Vector2* out) {
    if (!lua_istable(l, idx) || lua_objlen(l, idx) != 2) return false;
    *out = _read_vec2(l, idx);
    return true;
}

// The point test runs first, so a length-2 table never reaches _check_rect.
bool _get_dest(lua_State* l, int idx, RectF* out) {
    Vector2 p;
    if (_check_vec2(l, idx, &p)) {
        *out = {p.x, p.y, 0, 0};
        return true;
    }
    return _check_rect(l, idx, out);
}

// The metatable is created before the globals, so every vec2 a global builds finds it in the
// registry.
int tamsa_open_vec2(lua_State* l) {
    tamsa_new_metatable(l, vec2_mt, metamethods);
    tamsa_register_globals(l, globals);
    return 0;
}
