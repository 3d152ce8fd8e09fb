// Script module: the global functions lerp, smoothstep, clamp and hash.
#include <cstdint>

#include "korvo/utils.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Whether both arguments 1 and 2 are tables whose named fields are all
// present (read through their metatables).
bool has_fields(lua_State* l, const char* const* fields, int count) {
    if (!lua_istable(l, 1) || !lua_istable(l, 2)) return false;
    for (int arg = 1; arg <= 2; arg++) {
        for (int i = 0; i < count; i++) {
            lua_getfield(l, arg, fields[i]);
            // A field set to false counts as present; only nil fails.
            bool present = !lua_isnil(l, -1);
            lua_pop(l, 1);
            if (!present) return false;
        }
    }
    return true;
}

void mix_fields(lua_State* l, const char* const* fields, int count, double t, double* out) {
    for (int i = 0; i < count; i++) {
        lua_getfield(l, 1, fields[i]);
        // A field that is not a number reads as 0, because has_fields only proves that the field
        // is there.
        double a = lua_tonumber(l, -1);
        lua_getfield(l, 2, fields[i]);
        double b = lua_tonumber(l, -1);
        lua_pop(l, 2);
        out[i] = a + t * (b - a);
    }
}

int interpolate(lua_State* l, double t) {
    static const char* const xy[2] = {"x", "y"};
    static const char* const rgba[4] = {"r", "g", "b", "a"};
    static const char* const hsva[4] = {"h", "s", "v", "a"};
    double v[4];
    // Kinds are tried in this order: numbers, then x/y, then r/g/b/a, then h/s/v/a, so a table
    // with both x/y and r/g/b/a fields becomes a vec2. For example, lerp(2, 10, 0.25) gives 2 +
    // 0.25 * 8 = 4.
    if (lua_isnumber(l, 1) && lua_isnumber(l, 2)) {
        double a = lua_tonumber(l, 1), b = lua_tonumber(l, 2);
        lua_pushnumber(l, a + t * (b - a));
    } else if (has_fields(l, xy, 2)) {
        mix_fields(l, xy, 2, t, v);
        _new_vec2(l, v[0], v[1]);
    } else if (has_fields(l, rgba, 4)) {
        mix_fields(l, rgba, 4, t, v);
        _new_rgba(l, v[0], v[1], v[2], v[3]);
    } else if (has_fields(l, hsva, 4)) {
        mix_fields(l, hsva, 4, t, v);
        _new_hsva(l, v[0], v[1], v[2], v[3]);
    } else {
        return luaL_error(l, "bad arguments provided for lerp/smoothstep");
    }
    return 1;
}

// t is not clamped, so values outside 0..1 extrapolate: lerp(0, 10, 2) gives 20.
int s_lerp(lua_State* l) { return interpolate(l, luaL_checknumber(l, 3)); }

int s_smoothstep(lua_State* l) {
    double t = luaL_checknumber(l, 3);
    if (!(t > 0)) t = 0;  // not-a-number counts as 0
    if (t > 1) t = 1;
    // Eases the clamped t with 3t^2 - 2t^3: t = 0.25 gives 0.0625 * 2.5 = 0.15625, and t = 0.5
    // stays 0.5.
    return interpolate(l, t * t * (3 - 2 * t));
}

int s_clamp(lua_State* l) {
    double lo = luaL_checknumber(l, 1), hi = luaL_checknumber(l, 2), x = luaL_checknumber(l, 3);
    // Arguments come in the order lo, hi, x; an empty range such as clamp(1, 1, x) raises an error
    // rather than returning 1.
    if (lo >= hi) return luaL_error(l, "bad range provided for clamp");
    lua_pushnumber(l, x < lo ? lo : (x < hi ? x : hi));
    return 1;
}

int s_hash(lua_State* l) {
    int n = tamsa_check_nargs(l, "hash", {1, 2});
    size_t length;
    const char* text = luaL_checklstring(l, 1, &length);
    uint32_t seed = n == 2 ? (uint32_t)luaL_checkinteger(l, 2) : 0;
    // The 32-bit hash is pushed as a signed value, so results with the top bit set come out
    // negative; without a second argument the seed is 0.
    lua_pushinteger(l, (int32_t)hash_murmur(text, length, seed));
    return 1;
}

const luaL_Reg globals[] = {
    {"lerp", s_lerp}, {"smoothstep", s_smoothstep}, {"clamp", s_clamp},
    {"hash", s_hash}, {nullptr, nullptr},
};

}  // namespace

int tamsa_open_misc(lua_State* l) {
    tamsa_register_globals(l, globals);
    return 0;
}
