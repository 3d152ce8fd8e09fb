// Script module: the table loc (translated display strings).
//
// loc.init(path [, no_base]): string collection for the base file is on
// only when the second argument is given and false; loc.init(path) alone
// leaves it off.
#include "korvo/localization.h"

#include "tamsa/auxlib.h"
#include "tamsa/modules.h"

namespace {

int s_loc_init(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    const bool no_base = lua_isnoneornil(l, 2) || lua_toboolean(l, 2);
    loc_init(path, no_base);
    return 0;
}

int s_loc_select(lua_State* l) {
    loc_select(luaL_checkstring(l, 1));
    return 0;
}

int s_loc_str(lua_State* l) {
    lua_pushstring(l, loc_str(luaL_checkstring(l, 1)));
    return 1;
}

int s_loc_close(lua_State*) {
    loc_close();
    return 0;
}

const luaL_Reg functions[] = {
    {"init", s_loc_init},   {"select", s_loc_select}, {"str", s_loc_str},
    {"close", s_loc_close}, {nullptr, nullptr},
};

}  // namespace

int tamsa_open_localization(lua_State* l) {
    tamsa_register_table(l, "loc", functions);
    return 0;
}
