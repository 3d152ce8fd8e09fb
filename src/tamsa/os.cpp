// Script module: additions to the standard table os (sharing services this
// platform does not have, and removing and moving files).
#include "korvo/files.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"

namespace {

int s_os_nothing(lua_State*) { return 0; }

int s_os_false(lua_State* l) {
    lua_pushboolean(l, 0);
    return 1;
}

int s_os_remove(lua_State* l) {
    file_remove(luaL_checkstring(l, 1));
    return 0;
}

int s_os_move(lua_State* l) {
    const char* from = luaL_checkstring(l, 1);
    const char* to = luaL_checkstring(l, 2);
    file_move(from, to);
    return 0;
}

const luaL_Reg functions[] = {
    {"open", s_os_nothing},       {"alert", s_os_nothing},
    {"tweet", s_os_nothing},      {"facebook_post", s_os_nothing},
    {"mail", s_os_nothing},       {"has_mail", s_os_false},
    {"has_facebook", s_os_false}, {"has_twitter", s_os_false},
    {"remove", s_os_remove},      {"move", s_os_move},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_os(lua_State* l) {
    tamsa_register_table(l, "os", functions);
    return 0;
}
