// Script module: vec2 values, their metatable and the vector functions.
#include <cmath>
#include <cstdio>

#include "tamsa/values.h"

namespace {

constexpr const char* vec2_mt = "_vec2.mt";

double raw_number(lua_State* l, int idx, int i) {
    lua_rawgeti(l, idx, i);
    double v = lua_tonumber(l, -1);
    lua_pop(l, 1);
    return v;
}

// x and y of a table argument in double precision.
void read_xy(lua_State* l, int idx, double* x, double* y) {
    luaL_checktype(l, idx, LUA_TTABLE);
    *x = raw_number(l, idx, 1);
    *y = raw_number(l, idx, 2);
}

// Element of a field name: "x..." is 1, "y..." is 2, anything else 0.
int field_element(lua_State* l, int idx) {
    if (lua_type(l, idx) != LUA_TSTRING) return 0;
    const char* key = lua_tostring(l, idx);
    if (key[0] == 'x') return 1;
    if (key[0] == 'y') return 2;
    return 0;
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

int vec2_new(lua_State* l) {
    switch (lua_gettop(l)) {
        case 0: _new_vec2(l, 0, 0); return 1;
        case 1: {
            double x, y;
            read_xy(l, 1, &x, &y);
            _new_vec2(l, x, y);
            return 1;
        }
        case 2: _new_vec2(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2)); return 1;
        default: return luaL_error(l, "wrong number of arguments provided to vec2");
    }
}

int vec2_from_str(lua_State* l) {
    const char* text = luaL_checkstring(l, 1);
    double x = 0, y = 0;
    sscanf(text, "%lf,%lf", &x, &y);
    _new_vec2(l, x, y);
    return 1;
}

int vec2_dot(lua_State* l) {
    double ax, ay, bx, by;
    read_xy(l, 1, &ax, &ay);
    read_xy(l, 2, &bx, &by);
    lua_pushnumber(l, ax * bx + ay * by);
    return 1;
}

int vec2_length(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    lua_pushnumber(l, sqrt(x * x + y * y));
    return 1;
}

int vec2_length_sq(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    lua_pushnumber(l, x * x + y * y);
    return 1;
}

int vec2_normalize(lua_State* l) {
    double x, y;
    read_xy(l, 1, &x, &y);
    double len = sqrt(x * x + y * y);
    _new_vec2(l, x / len, y / len);
    return 1;
}

int vec2_rotate(lua_State* l) {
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
    {"vec2", vec2_new},
    {"vec2_from_str", vec2_from_str},
    {"dot", vec2_dot},
    {"length", vec2_length},
    {"length_sq", vec2_length_sq},
    {"normalize", vec2_normalize},
    {"rotate", vec2_rotate},
    {nullptr, nullptr},
};

}  // namespace

void _new_vec2(lua_State* l, double x, double y) {
    lua_createtable(l, 2, 0);
    lua_pushnumber(l, x);
    lua_rawseti(l, -2, 1);
    lua_pushnumber(l, y);
    lua_rawseti(l, -2, 2);
    luaL_getmetatable(l, vec2_mt);
    lua_setmetatable(l, -2);
}

Vector2 _read_vec2(lua_State* l, int idx) {
    double x, y;
    read_xy(l, idx, &x, &y);
    return {(float)x, (float)y};
}

bool _check_vec2(lua_State* l, int idx, Vector2* out) {
    if (!lua_istable(l, idx) || lua_objlen(l, idx) != 2) return false;
    *out = _read_vec2(l, idx);
    return true;
}

bool _get_dest(lua_State* l, int idx, RectF* out) {
    Vector2 p;
    if (_check_vec2(l, idx, &p)) {
        *out = {p.x, p.y, 0, 0};
        return true;
    }
    return _check_rect(l, idx, out);
}

int tamsa_open_vec2(lua_State* l) {
    luaL_newmetatable(l, vec2_mt);
    luaL_register(l, nullptr, metamethods);
    lua_pop(l, 1);
    for (const luaL_Reg* r = globals; r->name != nullptr; r++) {
        lua_pushcfunction(l, r->func);
        lua_setglobal(l, r->name);
    }
    return 0;
}
