// The script table `bit` for the browser build: 32-bit operations on Lua
// numbers with the semantics of the desktop's LuaBitOp (whose source is not
// in Debian's source archive here; tests/web_bit_test.cpp compares the two
// on the desktop). Arguments become 32-bit integers by
// rounding to nearest and wrapping modulo 2^32; results are signed.
#include <cstdint>
#include <lua.hpp>

namespace {

uint32_t arg(lua_State* l, int i) {
    // Adding 2^52 + 2^51 puts the rounded integer in the low mantissa bits.
    union {
        double d;
        uint64_t bits;
    } u;
    u.d = luaL_checknumber(l, i) + 6755399441055744.0;
    return (uint32_t)u.bits;
}

int push(lua_State* l, uint32_t v) {
    lua_pushnumber(l, (lua_Number)(int32_t)v);
    return 1;
}

int s_tobit(lua_State* l) { return push(l, arg(l, 1)); }
int s_bnot(lua_State* l) { return push(l, ~arg(l, 1)); }

template <typename Op>
int fold(lua_State* l, Op op) {
    uint32_t v = arg(l, 1);
    for (int i = lua_gettop(l); i > 1; i--) v = op(v, arg(l, i));
    return push(l, v);
}
int s_band(lua_State* l) {
    return fold(l, [](uint32_t a, uint32_t b) { return a & b; });
}
int s_bor(lua_State* l) {
    return fold(l, [](uint32_t a, uint32_t b) { return a | b; });
}
int s_bxor(lua_State* l) {
    return fold(l, [](uint32_t a, uint32_t b) { return a ^ b; });
}

int s_lshift(lua_State* l) { return push(l, arg(l, 1) << (arg(l, 2) & 31)); }
int s_rshift(lua_State* l) { return push(l, arg(l, 1) >> (arg(l, 2) & 31)); }
int s_arshift(lua_State* l) { return push(l, (uint32_t)((int32_t)arg(l, 1) >> (arg(l, 2) & 31))); }
int s_rol(lua_State* l) {
    const uint32_t v = arg(l, 1), n = arg(l, 2) & 31;
    return push(l, n ? (v << n) | (v >> (32 - n)) : v);
}
int s_ror(lua_State* l) {
    const uint32_t v = arg(l, 1), n = arg(l, 2) & 31;
    return push(l, n ? (v >> n) | (v << (32 - n)) : v);
}
int s_bswap(lua_State* l) {
    const uint32_t v = arg(l, 1);
    return push(l, (v >> 24) | ((v >> 8) & 0xff00) | ((v & 0xff00) << 8) | (v << 24));
}

// Hex digits of the low |n| nibbles (default 8, at most 8); upper case when
// n is negative (n = -2^31 too, whose negation needs more than 32 bits).
int s_tohex(lua_State* l) {
    uint32_t v = arg(l, 1);
    int64_t n = lua_isnone(l, 2) ? 8 : (int32_t)arg(l, 2);
    const char* digits = "0123456789abcdef";
    if (n < 0) {
        n = -n;
        digits = "0123456789ABCDEF";
    }
    if (n > 8) n = 8;
    char buf[8];
    for (int64_t i = n - 1; i >= 0; i--, v >>= 4) buf[i] = digits[v & 15];
    lua_pushlstring(l, buf, (size_t)n);
    return 1;
}

const luaL_Reg functions[] = {
    {"tobit", s_tobit}, {"bnot", s_bnot},     {"band", s_band},     {"bor", s_bor},
    {"bxor", s_bxor},   {"lshift", s_lshift}, {"rshift", s_rshift}, {"arshift", s_arshift},
    {"rol", s_rol},     {"ror", s_ror},       {"bswap", s_bswap},   {"tohex", s_tohex},
    {nullptr, nullptr},
};

}  // namespace

extern "C" int luaopen_bit(lua_State* l) {
    luaL_register(l, "bit", functions);
    return 1;
}
