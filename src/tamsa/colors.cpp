// Script module: rgba and hsva colours, their metatables and conversions.
#include <cmath>
#include <cstdint>

#include "korvo/geometry.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Registry names of the two metatables. push_colour looks them up by name, so tamsa_open_colors
// must register them before any colour is made.
constexpr const char* rgba_mt = "_color_rgba.mt";
constexpr const char* hsva_mt = "_color_hsva.mt";

// Everything that differs between the two colour kinds: the field names in constructor argument
// order, the tostring format with one slot per field, and the constructor that gives results their
// metatable.
struct Model {
    const char* fields[4];
    const char* format;
    void (*make)(lua_State*, double, double, double, double);
};

const Model rgba_model = {{"r", "g", "b", "a"}, "rgba(%f, %f, %f, %f)", _new_rgba};
const Model hsva_model = {{"h", "s", "v", "a"}, "hsva(%f, %f, %f, %f)", _new_hsva};

// Leaves a new table on the stack, with v[i] under fields[i] and the metatable registered as mt.
// If that name is not registered, luaL_getmetatable pushes nil and the table gets no metatable.
void push_colour(lua_State* l, const char* mt, const char* const fields[4], const double v[4]) {
    lua_createtable(l, 0, 4);
    for (int i = 0; i < 4; i++) {
        lua_pushnumber(l, v[i]);
        lua_setfield(l, -2, fields[i]);
    }
    luaL_getmetatable(l, mt);
    lua_setmetatable(l, -2);
}

// The four fields of a table argument; non-numbers read as 0.
void read_fields(lua_State* l, int idx, const char* const fields[4], double out[4]) {
    luaL_checktype(l, idx, LUA_TTABLE);
    for (int i = 0; i < 4; i++) {
        lua_getfield(l, idx, fields[i]);
        out[i] = lua_tonumber(l, -1);
        lua_pop(l, 1);
    }
}

template <const Model& M>
int mt_add(lua_State* l) {
    double a[4], b[4];
    read_fields(l, 1, M.fields, a);
    read_fields(l, 2, M.fields, b);
    // The result always takes the model of the metamethod Lua chose. For rgba + hsva that is rgba:
    // it reads r, g, b and a from the hsva table, finds none, adds zeros and returns the rgba
    // values unchanged.
    M.make(l, a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]);
    return 1;
}

template <const Model& M>
int mt_sub(lua_State* l) {
    double a[4], b[4];
    read_fields(l, 1, M.fields, a);
    read_fields(l, 2, M.fields, b);
    M.make(l, a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]);
    return 1;
}

template <const Model& M>
int mt_mul(lua_State* l) {
    double a[4];
    read_fields(l, 1, M.fields, a);
    // Argument 1 must be a colour, so c * 2 and c * d work but 2 * c is an error: Lua passes the
    // operands in order, and read_fields rejects the number.
    if (lua_istable(l, 2)) {
        double b[4];
        read_fields(l, 2, M.fields, b);
        M.make(l, a[0] * b[0], a[1] * b[1], a[2] * b[2], a[3] * b[3]);
    } else {
        double s = luaL_checknumber(l, 2);
        M.make(l, a[0] * s, a[1] * s, a[2] * s, a[3] * s);
    }
    return 1;
}

template <const Model& M>
int mt_div(lua_State* l) {
    double a[4];
    read_fields(l, 1, M.fields, a);
    // Only a number divides, so c / d is an error. Division by zero follows doubles: 1 / 0 gives
    // infinity.
    double s = luaL_checknumber(l, 2);
    M.make(l, a[0] / s, a[1] / s, a[2] / s, a[3] / s);
    return 1;
}

template <const Model& M>
int mt_tostring(lua_State* l) {
    double a[4];
    read_fields(l, 1, M.fields, a);
    lua_pushfstring(l, M.format, a[0], a[1], a[2], a[3]);
    return 1;
}

template <const Model& M>
void register_metatable(lua_State* l, const char* name) {
    const luaL_Reg metamethods[] = {
        {"__add", mt_add<M>}, {"__sub", mt_sub<M>},           {"__mul", mt_mul<M>},
        {"__div", mt_div<M>}, {"__tostring", mt_tostring<M>}, {nullptr, nullptr},
    };
    tamsa_new_metatable(l, name, metamethods);
}

int make_colour(lua_State* l, const char* name,
                void (*make)(lua_State*, double, double, double, double)) {
    int n = tamsa_check_nargs(l, name, {3, 4});
    // rgba(1, 0, 0) gives r=1, g=0, b=0, a=1.
    double a = n == 4 ? luaL_checknumber(l, 4) : 1.0;
    make(l, luaL_checknumber(l, 1), luaL_checknumber(l, 2), luaL_checknumber(l, 3), a);
    return 1;
}

int s_rgba(lua_State* l) { return make_colour(l, "rgba", _new_rgba); }

int s_hsva(lua_State* l) { return make_colour(l, "hsva", _new_hsva); }

// Hues outside 0 to 7/6 (and not-a-number) fall to black.
int s_to_rgba(lua_State* l) {
    double c[4];
    read_fields(l, 1, hsva_model.fields, c);
    double rgb[3] = {0, 0, 0};
    hsv_to_rgb_components(c[0], c[1], c[2], rgb);
    _new_rgba(l, rgb[0], rgb[1], rgb[2], c[3]);
    return 1;
}

int s_to_hsva(lua_State* l) {
    double c[4];
    // An hsva table passed here has no r, g or b, so it converts as zeros. Alpha passes through
    // unchanged in both directions.
    read_fields(l, 1, rgba_model.fields, c);
    double hsv[3];
    rgb_to_hsv_components(c[0], c[1], c[2], hsv);
    _new_hsva(l, hsv[0], hsv[1], hsv[2], c[3]);
    return 1;
}

const luaL_Reg globals[] = {
    {"rgba", s_rgba},       {"hsva", s_hsva},   {"to_rgba", s_to_rgba},
    {"to_hsva", s_to_hsva}, {nullptr, nullptr},
};

}  // namespace

void _new_rgba(lua_State* l, double r, double g, double b, double a) {
    const double v[4] = {r, g, b, a};
    push_colour(l, rgba_mt, rgba_model.fields, v);
}

void _new_hsva(lua_State* l, double h, double s, double v, double a) {
    const double c[4] = {h, s, v, a};
    push_colour(l, hsva_mt, hsva_model.fields, c);
}

bool _check_color(lua_State* l, int idx, Color* out) {
    if (!lua_istable(l, idx)) return false;
    static const char* const fields[4] = {"r", "g", "b", "a"};
    // r fills the lowest byte and a the highest: r=1, g=0, b=0, a=1 packs to 0xFF0000FF.
    Color c = 0;
    for (int i = 0; i < 4; i++) {
        lua_getfield(l, idx, fields[i]);
        bool number = lua_type(l, -1) == LUA_TNUMBER;
        float v = (float)lua_tonumber(l, -1);
        lua_pop(l, 1);
        // A missing field or a numeric string fails here, unlike in read_fields. out is written
        // only after all four fields pass.
        if (!number) return false;
        // Nearest, halves to even; out-of-range values wrap to their low byte.
        long long byte = std::isfinite(v * 255.0f) ? llrintf(v * 255.0f) : 0;
        // Examples: 0.5 gives 127.5, rounded to 128; 2.0 gives 510, stored as 0xFE; -1/255 gives
        // -1, stored as 0xFF; infinity gives 0.
        c |= (Color)(byte & 0xFF) << (8 * i);
    }
    *out = c;
    return true;
}

int tamsa_open_colors(lua_State* l) {
    // Each model gets its own instantiation of the metamethods, bound to its field names and its
    // constructor.
    register_metatable<rgba_model>(l, rgba_mt);
    register_metatable<hsva_model>(l, hsva_mt);
    tamsa_register_globals(l, globals);
    return 0;
}
