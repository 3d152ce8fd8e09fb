// Every script module's opener, and the list the host opens them from (after
// Lua's standard libraries, in this order). A new module declares its opener
// here and adds one line to the list in modules.cpp.
#pragma once

#include <lua.hpp>

// LuaBitOp's opener (its header declares it without C linkage).
extern "C" int luaopen_bit(lua_State* l);

int tamsa_open_utf8(lua_State* l);
int tamsa_open_vec2(lua_State* l);
int tamsa_open_rect(lua_State* l);
int tamsa_open_colors(lua_State* l);
int tamsa_open_misc(lua_State* l);
int tamsa_open_rand(lua_State* l);
int tamsa_open_log(lua_State* l);
int tamsa_open_file(lua_State* l);
int tamsa_open_mml(lua_State* l);
int tamsa_open_states(lua_State* l);
int tamsa_open_video(lua_State* l);
int tamsa_open_input(lua_State* l);
int tamsa_open_sound(lua_State* l);
int tamsa_open_particles(lua_State* l);
int tamsa_open_gui(lua_State* l);
int tamsa_open_tilemap(lua_State* l);
int tamsa_open_anim(lua_State* l);
int tamsa_open_sprsheet(lua_State* l);
int tamsa_open_mfx(lua_State* l);
int tamsa_open_coldet(lua_State* l);
int tamsa_open_keyval(lua_State* l);
int tamsa_open_gamecenter(lua_State* l);
int tamsa_open_os(lua_State* l);
int tamsa_open_localization(lua_State* l);

// The list, ended by {nullptr, nullptr}; each opener is called through the
// interpreter with its name as the one argument.
extern const luaL_Reg tamsa_modules[];

// Opens every module of the list.
void tamsa_open_modules(lua_State* l);
