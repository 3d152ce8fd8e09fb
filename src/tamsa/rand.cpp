// Script module: the table rand over the engine's default generator.
#include <ctime>

#include "korvo/utils.h"
#include "tamsa/values.h"

namespace {

int rand_seed_s(lua_State* l) {
    rand_init((uint32_t)luaL_checkinteger(l, 1));
    return 0;
}

// a <= result < b; an empty or reversed range gives a without drawing.
int rand_int_s(lua_State* l) {
    lua_Integer a = luaL_checkinteger(l, 1), b = luaL_checkinteger(l, 2);
    if (b <= a) {
        lua_pushinteger(l, a);
        return 1;
    }
    lua_pushinteger(l, rand_int((int32_t)a, (int32_t)b));
    return 1;
}

int rand_float_s(lua_State* l) {
    int n = lua_gettop(l);
    if (n != 0 && n != 2) return luaL_error(l, "wrong number of arguments provided to rand.float");
    double lo = n == 2 ? luaL_checknumber(l, 1) : 0.0;
    double hi = n == 2 ? luaL_checknumber(l, 2) : 1.0;
    double u = rand_uint() * (1.0 / 4294967296.0);
    lua_pushnumber(l, lo + u * (hi - lo));
    return 1;
}

const luaL_Reg functions[] = {
    {"seed", rand_seed_s},
    {"int", rand_int_s},
    {"float", rand_float_s},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_rand(lua_State* l) {
    rand_init((uint32_t)time(nullptr));
    luaL_register(l, "rand", functions);
    lua_pop(l, 1);
    return 0;
}
