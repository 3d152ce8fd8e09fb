// Script module: the table `states` over the state stack.
#include <cstring>

#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/states.h"
#include "tamsa/states_core.h"
#include "tamsa/tamsa.h"

namespace {

using namespace states_core;

// Err::none returns no results; any other error is raised as a script error with its text.
int raise(lua_State* l, Err e) {
    if (e == Err::none) return 0;
    return luaL_error(l, "%s", err_text(e));
}

// lua_tostring also accepts numbers, so states.push(3) looks up the name "3". Any other type gives
// -1.
int slot_arg(lua_State* l, int idx) {
    const char* name = lua_tostring(l, idx);
    return name ? find_slot(name) : -1;
}

int s_states_register(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    luaL_checktype(l, 2, LUA_TTABLE);
    if (n_names() >= TAMSA_MAX_STATES) return luaL_error(l, "Too many states registered!");
    // A name needs room for its terminating zero, so 15 bytes is the longest allowed.
    if (strlen(name) >= (size_t)TAMSA_STATE_NAME_SIZE) {
        return luaL_error(l, "State name too long!");
    }
    // The table is stored under its name in the `storage` table of the module table, which is
    // created on the first registration.
    lua_rawgeti(l, LUA_REGISTRYINDEX, table_ref());
    lua_getfield(l, -1, "storage");
    bool created = !lua_istable(l, -1);
    if (created) {
        lua_pop(l, 1);
        lua_newtable(l);
        lua_pushvalue(l, -1);
        lua_setfield(l, -3, "storage");
    }
    lua_pushvalue(l, 2);
    lua_setfield(l, -2, name);
    bool ok;
    append_name(name, &ok);
    lua_pushvalue(l, created ? 2 : 1);
    return 1;
}

int s_states_push(lua_State* l) {
    int slot = slot_arg(l, 1);
    if (slot < 0) return raise(l, Err::no_state);
    return raise(l, push(slot));
}

int s_states_push_multi(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    size_t n = lua_objlen(l, 1);
    // Both the number of names and their total bytes are limited, each name counting its length
    // plus one. Eight 15-byte names use 128 of the 256 bytes.
    if (n > (size_t)TAMSA_MAX_PUSH_MULTI) return raise(l, Err::too_many_names);
    int slots[TAMSA_MAX_PUSH_MULTI];
    size_t bytes = 0;
    for (size_t i = 0; i < n; i++) {
        lua_rawgeti(l, 1, (int)i + 1);
        const char* name = lua_tostring(l, -1);
        int slot = name ? find_slot(name) : -1;
        if (name) bytes += strlen(name) + 1;
        lua_pop(l, 1);
        // Every name is resolved before anything is pushed, so an unknown name leaves the stack
        // untouched.
        if (slot < 0) return raise(l, Err::no_state);
        slots[i] = slot;
    }
    if (bytes > (size_t)TAMSA_PUSH_MULTI_BYTES) return raise(l, Err::too_many_names);
    return raise(l, push_multi(slots, (int)n));
}

int s_states_pop(lua_State* l) {
    if (size() == 0) return luaL_error(l, "States stack is already empty!");
    return raise(l, pop(1));
}

int s_states_pop_multi(lua_State* l) {
    lua_Integer n = luaL_checkinteger(l, 1);
    // A negative count wraps in the unsigned cast, so -1 is rejected as too many, just like a
    // count above the stack size.
    if ((uint64_t)n > (uint64_t)size()) return raise(l, Err::too_much);
    return raise(l, pop((uint32_t)n));
}

int s_states_replace(lua_State* l) {
    int slot = slot_arg(l, 1);
    if (slot < 0) return raise(l, Err::no_state);
    return raise(l, replace(slot));
}

int s_states_prerender_callback(lua_State* l) {
    // The old callback is dropped first, so a nil or wrongly typed argument leaves no callback
    // set.
    set_script_prerender(LUA_NOREF);
    if (lua_gettop(l) >= 1 && lua_isnil(l, 1)) return 0;
    if (!lua_isfunction(l, 1)) return luaL_error(l, "wrong callback type");
    lua_pushvalue(l, 1);
    set_script_prerender(luaL_ref(l, LUA_REGISTRYINDEX));
    return 0;
}

int s_states_size(lua_State* l) {
    lua_pushinteger(l, size());
    return 1;
}

int s_states_top(lua_State* l) {
    if (size() == 0) return 0;
    lua_pushstring(l, slot_name(top_slot()));
    return 1;
}

int s_states_at(lua_State* l) {
    lua_Integer i = luaL_checkinteger(l, 1);
    // The range is checked here. An index outside the stack returns no value at all, not nil.
    const char* name = (i >= 0 && i < size()) ? tamsa_states_at((uint32_t)i) : nullptr;
    if (name == nullptr) return 0;
    lua_pushstring(l, name);
    return 1;
}

int s_states_time(lua_State* l) {
    int n = lua_gettop(l);
    if (n > 1) return luaL_error(l, "bad args to states.time");
    // With no argument or a nil argument, the top state's time is given.
    if (n == 0 || lua_isnil(l, 1)) {
        lua_pushnumber(l, states_core::time(-1, false));
    } else {
        lua_pushnumber(l, states_core::time(find_slot(luaL_checkstring(l, 1)), true));
    }
    return 1;
}

// File errors of the stack file are script errors here.
int s_states_save(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    TamsaFileErrors errors(l);
    tamsa_states_save(path);
    return 0;
}

int s_states_load(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    bool loaded;
    {
        // The scope ends before the result is pushed, so only the load itself turns file errors
        // into script errors.
        TamsaFileErrors errors(l);
        loaded = tamsa_states_load(path);
    }
    lua_pushboolean(l, loaded);
    return 1;
}

const luaL_Reg functions[] = {
    {"register", s_states_register},
    {"push", s_states_push},
    {"push_multi", s_states_push_multi},
    {"pop", s_states_pop},
    {"pop_multi", s_states_pop_multi},
    {"replace", s_states_replace},
    {"prerender_callback", s_states_prerender_callback},
    {"size", s_states_size},
    {"top", s_states_top},
    {"at", s_states_at},
    {"time", s_states_time},
    {"save", s_states_save},
    {"load", s_states_load},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_states(lua_State* l) {
    // luaL_register leaves the table on the stack. After transition_len is set, luaL_ref pops the
    // table into the registry, and attach keeps that reference for the engine.
    luaL_register(l, "states", functions);
    lua_pushnumber(l, 0);
    lua_setfield(l, -2, "transition_len");
    attach(l, luaL_ref(l, LUA_REGISTRYINDEX));
    return 0;
}
