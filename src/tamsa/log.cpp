// Script module: the table log. A script's text is always an argument of the
// log's format, never the format itself.
#include "korvo/log.h"

#include "tamsa/auxlib.h"
#include "tamsa/modules.h"

namespace {

int s_log_info(lua_State* l) {
    log_info("%s", luaL_checkstring(l, 1));
    return 0;
}

int s_log_warning(lua_State* l) {
    log_warning("%s", luaL_checkstring(l, 1));
    return 0;
}

int s_log_error(lua_State* l) { log_error("%s", luaL_checkstring(l, 1)); }

const luaL_Reg functions[] = {
    {"info", s_log_info},
    {"warning", s_log_warning},
    {"error", s_log_error},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_log(lua_State* l) {
    tamsa_register_table(l, "log", functions);
    return 0;
}
