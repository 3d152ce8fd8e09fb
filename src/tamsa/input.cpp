// Script module: the tables time, key, char, mouse and touch (the clock, keys
// by binding and by character, mouse buttons and the pointer, the emulated
// touch).
#include <cstring>

#include "korvo/sys_misc_sdl.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

constexpr uint32_t kKeys = 8;
constexpr uint32_t kMouseButtons = 5;

// time

int s_time_ms_current(lua_State* l) {
    lua_pushnumber(l, time_ms_current());
    return 1;
}

int s_time_ms(lua_State* l) {
    lua_pushnumber(l, time_ms());
    return 1;
}

int s_time_s(lua_State* l) {
    lua_pushnumber(l, time_ms() / 1000.0);
    return 1;
}

int s_time_dt(lua_State* l) {
    lua_pushnumber(l, time_delta());
    return 1;
}

int s_time_fps(lua_State* l) {
    lua_pushinteger(l, time_fps());
    return 1;
}

// key: an integer 0..7, compared unsigned.

Key check_key(lua_State* l) {
    const lua_Integer k = luaL_checkinteger(l, 1);
    if ((uint64_t)k >= kKeys) luaL_error(l, "bad key");
    return (Key)k;
}

int s_key_pressed(lua_State* l) {
    lua_pushboolean(l, key_pressed(check_key(l)));
    return 1;
}

int s_key_down(lua_State* l) {
    lua_pushboolean(l, key_down(check_key(l)));
    return 1;
}

int s_key_up(lua_State* l) {
    lua_pushboolean(l, key_up(check_key(l)));
    return 1;
}

// char: a number (its low 8 bits) or a string of at most one byte; a string
// that reads as a number counts as that number.
char check_char(lua_State* l) {
    if (lua_type(l, 1) == LUA_TNUMBER) return (char)(lua_tointeger(l, 1) & 0xFF);
    if (lua_type(l, 1) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(l, 1, &len);
        if (lua_isnumber(l, 1)) return (char)(lua_tointeger(l, 1) & 0xFF);
        if (len > 1) luaL_error(l, "bad char");
        return len ? s[0] : 0;
    }
    luaL_error(l, "bad argument");
    return 0;
}

int s_char_pressed(lua_State* l) {
    lua_pushboolean(l, char_pressed(check_char(l)));
    return 1;
}

int s_char_down(lua_State* l) {
    lua_pushboolean(l, char_down(check_char(l)));
    return 1;
}

int s_char_up(lua_State* l) {
    lua_pushboolean(l, char_up(check_char(l)));
    return 1;
}

// mouse: buttons 0..4.

MouseButton check_button(lua_State* l) {
    const lua_Integer b = luaL_checkinteger(l, 1);
    if ((uint64_t)b >= kMouseButtons) luaL_error(l, "bad mouse button");
    return (MouseButton)b;
}

int s_mouse_pressed(lua_State* l) {
    lua_pushboolean(l, mouse_pressed(check_button(l)));
    return 1;
}

int s_mouse_down(lua_State* l) {
    lua_pushboolean(l, mouse_down(check_button(l)));
    return 1;
}

int s_mouse_up(lua_State* l) {
    lua_pushboolean(l, mouse_up(check_button(l)));
    return 1;
}

int s_mouse_pos(lua_State* l) {
    uint32_t x = 0, y = 0;
    mouse_pos(&x, &y);
    _new_vec2(l, x, y);
    return 1;
}

// touch

int s_touch_count(lua_State* l) {
    lua_pushinteger(l, touches_count());
    return 1;
}

int s_touch_get(lua_State* l) {
    const lua_Integer i = luaL_checkinteger(l, 1);
    const uint32_t n = touches_count();
    if (i < 0 || (uint64_t)i >= n) return 0;
    const Touch* t = touches_get() + i;
    lua_createtable(l, 0, 3);
    _new_vec2(l, t->pos.x, t->pos.y);
    lua_setfield(l, -2, "pos");
    _new_vec2(l, t->hit_pos.x, t->hit_pos.y);
    lua_setfield(l, -2, "hit_pos");
    lua_pushnumber(l, t->hit_time);
    lua_setfield(l, -2, "hit_time");
    return 1;
}

const luaL_Reg time_functions[] = {
    {"ms_current", s_time_ms_current},
    {"ms", s_time_ms},
    {"s", s_time_s},
    {"dt", s_time_dt},
    {"fps", s_time_fps},
    {nullptr, nullptr},
};

const luaL_Reg key_functions[] = {
    {"pressed", s_key_pressed}, {"down", s_key_down}, {"up", s_key_up}, {nullptr, nullptr}};

const luaL_Reg char_functions[] = {
    {"pressed", s_char_pressed}, {"down", s_char_down}, {"up", s_char_up}, {nullptr, nullptr}};

const luaL_Reg mouse_functions[] = {
    {"pressed", s_mouse_pressed}, {"down", s_mouse_down}, {"up", s_mouse_up},
    {"pos", s_mouse_pos},         {nullptr, nullptr},
};

const luaL_Reg touch_functions[] = {
    {"count", s_touch_count}, {"get", s_touch_get}, {nullptr, nullptr}};

void set_constants(lua_State* l, const char* table, const char* const* names, int n) {
    lua_getglobal(l, table);
    for (int i = 0; i < n; i++) {
        lua_pushinteger(l, i);
        lua_setfield(l, -2, names[i]);
    }
    lua_pop(l, 1);
}

}  // namespace

int tamsa_open_input(lua_State* l) {
    tamsa_register_table(l, "time", time_functions);
    tamsa_register_table(l, "key", key_functions);
    tamsa_register_table(l, "char", char_functions);
    tamsa_register_table(l, "mouse", mouse_functions);
    tamsa_register_table(l, "touch", touch_functions);
    static const char* const keys[] = {"_up", "_down", "_left", "_right",
                                       "a",   "b",     "pause", "quit"};
    set_constants(l, "key", keys, 8);
    static const char* const buttons[] = {"primary", "secondary", "middle", "wheelup", "wheeldown"};
    set_constants(l, "mouse", buttons, 5);
    return 0;
}
