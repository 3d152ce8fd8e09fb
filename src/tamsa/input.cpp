// Script module: the tables time, key, char, mouse, touch, orientation,
// txtinput, runstate and acceleration (the clock, keys by binding and by
// character, mouse buttons and the pointer, the emulated touch, and the
// platform's orientation and notifications).
#include <cstring>

#include "korvo/sys_misc_sdl.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Count of key codes check_key accepts. It matches the eight names tamsa_open_input stores as key
// constants 0 to 7.
constexpr uint32_t kKeys = 8;
// Likewise for mouse buttons: five names, values 0 to 4.
constexpr uint32_t kMouseButtons = 5;

// The script functions the platform layer calls back (registry references,
// LUA_NOREF when none) and the thread that set the latest of them.
struct State {
    // LUA_NOREF marks an empty slot. set_callback releases a stored reference before replacing it.
    int cb_foreground_ref = LUA_NOREF;
    int cb_background_ref = LUA_NOREF;
    int cb_shake_ref = LUA_NOREF;
    // Every callback runs on this thread, whichever slot was set last.
    lua_State* cb_l = nullptr;
};
State S;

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
    // Milliseconds to seconds: 1500 gives 1.5.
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
    // A negative integer cast to unsigned becomes 2^64 - 1 or near it, so -1 fails the same single
    // test as 8.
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
    // Only the low byte counts: 321 gives 65.
    if (lua_type(l, 1) == LUA_TNUMBER) return (char)(lua_tointeger(l, 1) & 0xFF);
    if (lua_type(l, 1) == LUA_TSTRING) {
        size_t len = 0;
        const char* s = lua_tolstring(l, 1, &len);
        // This is tested before the length, so "65" gives 65 rather than "bad char", and "7" means
        // 7, not the character 7.
        if (lua_isnumber(l, 1)) return (char)(lua_tointeger(l, 1) & 0xFF);
        if (len > 1) luaL_error(l, "bad char");
        // The empty string gives 0.
        return len ? s[0] : 0;
    }
    luaL_error(l, "bad argument");
    // Never reached: luaL_error does not return.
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
    // Negative indexes are refused before the unsigned compare. Any index at or past the count
    // returns nothing, which the script sees as nil.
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

// orientation

int s_orientation_current(lua_State* l) {
    lua_pushinteger(l, orientation_current());
    return 1;
}

// The platform reports no angles of its own here: a change gives the new
// orientation and two zeros.
int s_orientation_did_change(lua_State* l) {
    // No change returns nothing.
    if (!orientation_change()) return 0;
    lua_pushinteger(l, orientation_current());
    lua_pushnumber(l, 0);
    lua_pushnumber(l, 0);
    return 3;
}

struct OrientationInfo {
    int orientation;
    double angle;
    float x_axis[2], y_axis[2];
};
// The orientation values are the bits 1, 2, 4 and 8 that tamsa_open_input stores. For each angle a
// in radians, x_axis is (cos a, -sin a) and y_axis is (sin a, cos a): the value 8 has a = pi/2,
// which gives (0, -1) and (1, 0).
constexpr OrientationInfo kOrientations[] = {
    {1, 3.141592653, {-1, 0}, {0, -1}},
    {2, 0, {1, 0}, {0, 1}},
    {4, 4.7123889795, {0, 1}, {-1, 0}},
    {8, 1.5707963265, {0, -1}, {1, 0}},
};

const OrientationInfo& check_orientation(lua_State* l) {
    const lua_Integer o = luaL_checkinteger(l, 1);
    for (const OrientationInfo& info : kOrientations)
        if (info.orientation == o) return info;
    // Only the four single bits match; a combination such as 3 is an error. The return after it is
    // never reached.
    luaL_error(l, "unknown orientation");
    return kOrientations[0];
}

int s_orientation_angle(lua_State* l) {
    lua_pushnumber(l, check_orientation(l).angle);
    return 1;
}

int s_orientation_basis(lua_State* l) {
    const OrientationInfo& info = check_orientation(l);
    _new_vec2(l, info.x_axis[0], info.x_axis[1]);
    _new_vec2(l, info.y_axis[0], info.y_axis[1]);
    return 2;
}

// runstate and acceleration: platform callbacks

void call_ref(int ref) {
    // Runs the stored function with no arguments and drops its results. The platform hooks that
    // lead here are installed only after set_callback has stored a reference, so ref is never
    // LUA_NOREF here.
    lua_rawgeti(S.cb_l, LUA_REGISTRYINDEX, ref);
    lua_call(S.cb_l, 0, 0);
}

void on_foreground() { call_ref(S.cb_foreground_ref); }
void on_background() { call_ref(S.cb_background_ref); }
void on_shake() { call_ref(S.cb_shake_ref); }

// Replaces the function in `slot`; returns whether one is set now. Anything
// but a function or nil is "wrong callback type", and leaves none set.
bool set_callback(lua_State* l, int* slot) {
    // The old function is released first, so nil, a bad value or an error leaves the slot empty.
    if (*slot != LUA_NOREF) {
        luaL_unref(l, LUA_REGISTRYINDEX, *slot);
        *slot = LUA_NOREF;
    }
    // Only an explicit nil clears without error. A call with no argument has type none and falls
    // through to "wrong callback type".
    if (lua_gettop(l) >= 1 && lua_isnil(l, 1)) return false;
    if (lua_type(l, 1) != LUA_TFUNCTION) {
        luaL_error(l, "wrong callback type");
        return false;
    }
    // luaL_ref pops the value it stores, so a copy of argument 1 is pushed.
    lua_pushvalue(l, 1);
    *slot = luaL_ref(l, LUA_REGISTRYINDEX);
    S.cb_l = l;
    return true;
}

int s_runstate_background_callback(lua_State* l) {
    // The hook is cleared before the slot changes. While set_callback runs, or after it raises an
    // error, the platform cannot call into a released reference. The hook is reinstalled only on
    // success.
    runstate_background_cb(nullptr);
    if (set_callback(l, &S.cb_background_ref)) runstate_background_cb(on_background);
    return 0;
}

int s_runstate_foreground_callback(lua_State* l) {
    runstate_foreground_cb(nullptr);
    if (set_callback(l, &S.cb_foreground_ref)) runstate_foreground_cb(on_foreground);
    return 0;
}

int s_runstate_has_focus(lua_State* l) {
    // The list {0} gives the argument counts accepted, so any argument is an error.
    tamsa_check_nargs(l, "runstate.has_focus", {0});
    lua_pushboolean(l, app_has_focus());
    return 1;
}

int s_runstate_minimised(lua_State* l) {
    tamsa_check_nargs(l, "runstate.minimised", {0});
    lua_pushboolean(l, app_minimised());
    return 1;
}

int s_acceleration_shake_callback(lua_State* l) {
    acc_shake_cb(nullptr);
    if (set_callback(l, &S.cb_shake_ref)) acc_shake_cb(on_shake);
    return 0;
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

const luaL_Reg orientation_functions[] = {
    {"current", s_orientation_current},
    {"did_change", s_orientation_did_change},
    {"angle", s_orientation_angle},
    {"basis", s_orientation_basis},
    {nullptr, nullptr},
};

const luaL_Reg runstate_functions[] = {
    {"background_callback", s_runstate_background_callback},
    {"foreground_callback", s_runstate_foreground_callback},
    {"has_focus", s_runstate_has_focus},
    {"minimised", s_runstate_minimised},
    {nullptr, nullptr},
};

const luaL_Reg acceleration_functions[] = {
    {"shake_callback", s_acceleration_shake_callback},
    {nullptr, nullptr},
};

// Gives txtinput an empty table, so the global exists.
const luaL_Reg no_functions[] = {{nullptr, nullptr}};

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
    // Clearing the slots and the platform hooks drops any reference left from a previous state,
    // whose registry those references would not index.
    S = {};
    runstate_background_cb(nullptr);
    runstate_foreground_cb(nullptr);
    acc_shake_cb(nullptr);
    tamsa_register_table(l, "time", time_functions);
    tamsa_register_table(l, "key", key_functions);
    tamsa_register_table(l, "char", char_functions);
    tamsa_register_table(l, "mouse", mouse_functions);
    tamsa_register_table(l, "touch", touch_functions);
    static const char* const keys[] = {"_up", "_down", "_left", "_right",
                                       "a",   "b",     "pause", "quit"};
    // 8 must equal kKeys, and 5 below must equal kMouseButtons, for every constant to pass the
    // range checks.
    set_constants(l, "key", keys, 8);
    static const char* const buttons[] = {"primary", "secondary", "middle", "wheelup", "wheeldown"};
    set_constants(l, "mouse", buttons, 5);
    tamsa_register_table(l, "orientation", orientation_functions);
    tamsa_register_table(l, "txtinput", no_functions);
    tamsa_register_table(l, "runstate", runstate_functions);
    tamsa_register_table(l, "acceleration", acceleration_functions);
    lua_getglobal(l, "orientation");
    static const char* const orientations[] = {"landscape_left", "landscale_right", "portrait",
                                               "portrait_upside_down"};
    for (int i = 0; i < 4; i++) {
        // 1 << i gives 1, 2, 4 and 8, the values that kOrientations and orientation.angle expect.
        lua_pushinteger(l, 1 << i);
        lua_setfield(l, -2, orientations[i]);
    }
    lua_pop(l, 1);
    return 0;
}
