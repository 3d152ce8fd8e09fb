// The list of script modules the host opens.
#include "tamsa/modules.h"

// One opener a line, in opening order.
// clang-format off
const luaL_Reg tamsa_modules[] = {
    {"bit", luaopen_bit},
    {"utf8", tamsa_open_utf8},
    {"vec2", tamsa_open_vec2},
    {"rect", tamsa_open_rect},
    {"colors", tamsa_open_colors},
    {"misc", tamsa_open_misc},
    {"rand", tamsa_open_rand},
    {"log", tamsa_open_log},
    {"file", tamsa_open_file},
    {"mml", tamsa_open_mml},
    {"states", tamsa_open_states},
    {"video", tamsa_open_video},
    {"input", tamsa_open_input},
    {"sound", tamsa_open_sound},
    {"particles", tamsa_open_particles},
    {"gui", tamsa_open_gui},
    {"tilemap", tamsa_open_tilemap},
    {"anim", tamsa_open_anim},
    {"sprsheet", tamsa_open_sprsheet},
    {"mfx", tamsa_open_mfx},
    {"coldet", tamsa_open_coldet},
    {"keyval", tamsa_open_keyval},
    {"gamecenter", tamsa_open_gamecenter},
    {"os", tamsa_open_os},
    {"localization", tamsa_open_localization},
    {nullptr, nullptr},
};
// clang-format on

void tamsa_open_modules(lua_State* l) {
    // Walks the list until the {nullptr, nullptr} entry, opening modules in list order.
    for (const luaL_Reg* m = tamsa_modules; m->func != nullptr; m++) {
        // The function is pushed before its name, the layout lua_call expects for one argument.
        lua_pushcfunction(l, m->func);
        lua_pushstring(l, m->name);
        // Each opener runs as a called function with its name as its only argument, and no results
        // are kept; an error raised inside an opener is not caught here and propagates out of
        // tamsa_open_modules.
        lua_call(l, 1, 0);
    }
}
