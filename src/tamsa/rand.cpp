// Script module: the table rand over the engine's default generator.
#include <ctime>

#include "korvo/utils.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"

namespace {

int s_rand_seed(lua_State* l) {
    rand_init((uint32_t)luaL_checkinteger(l, 1));
    return 0;
}

// a <= result < b; an empty or reversed range gives a without drawing.
int s_rand_int(lua_State* l) {
    lua_Integer a = luaL_checkinteger(l, 1), b = luaL_checkinteger(l, 2);
    if (b <= a) {
        lua_pushinteger(l, a);
        return 1;
    }
    lua_pushinteger(l, rand_int((int32_t)a, (int32_t)b));
    return 1;
}

int s_rand_float(lua_State* l) {
    int n = tamsa_check_nargs(l, "rand.float", {0, 2});
    double lo = n == 2 ? luaL_checknumber(l, 1) : 0.0;
    double hi = n == 2 ? luaL_checknumber(l, 2) : 1.0;
    double u = rand_uint() * (1.0 / 4294967296.0);
    lua_pushnumber(l, lo + u * (hi - lo));
    return 1;
}

const luaL_Reg functions[] = {
    {"seed", s_rand_seed},
    {"int", s_rand_int},
    {"float", s_rand_float},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_rand(lua_State* l) {
    rand_init((uint32_t)time(nullptr));
    tamsa_register_table(l, "rand", functions);
    return 0;
}
