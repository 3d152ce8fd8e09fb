// Script module: the table log. A script's text is always an argument of the
// log's format, never the format itself.
#include "korvo/log.h"

#include "tamsa/values.h"

namespace {

int log_info_s(lua_State* l) {
    log_info("%s", luaL_checkstring(l, 1));
    return 0;
}

int log_warning_s(lua_State* l) {
    log_warning("%s", luaL_checkstring(l, 1));
    return 0;
}

int log_error_s(lua_State* l) { log_error("%s", luaL_checkstring(l, 1)); }

const luaL_Reg functions[] = {
    {"info", log_info_s},
    {"warning", log_warning_s},
    {"error", log_error_s},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_log(lua_State* l) {
    luaL_register(l, "log", functions);
    lua_pop(l, 1);
    return 0;
}
