// Script module: the table keyval (the persistent key-value store).
//
// Values keep their kind: a string is stored as it is ("007" stays "007"),
// a number as the shortest text that reads back to the same number (so
// integers up to 2^53 stay exact), a boolean as the store's "1" or "".
// keyval.get reads by the kind of its default.
//
// The store of the game's start-up belongs to the engine: keyval.init and
// keyval.close are refused while it is open.
#include "korvo/keyval.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "tamsa/auxlib.h"
#include "tamsa/modules.h"

namespace {

struct State {
    bool initialized = false;  // the store was opened by keyval.init
    char path[1024] = {};      // its path (the store keeps the pointer)
};
State S;

void check_open(lua_State* l) {
    if (!keyval_is_open()) luaL_error(l, "keyval not initialized");
}

int s_keyval_init(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    if (S.initialized) return luaL_error(l, "keyval already initialized");
    if (keyval_is_open()) return luaL_error(l, "keyval is owned by the engine");
    if (strlen(path) >= sizeof S.path) return luaL_error(l, "keyval path too long");
    strcpy(S.path, path);
    keyval_init(S.path);
    S.initialized = true;
    return 0;
}

int s_keyval_close(lua_State* l) {
    if (!S.initialized) {
        if (keyval_is_open()) return luaL_error(l, "keyval is owned by the engine");
        return luaL_error(l, "keyval not initialized");
    }
    keyval_close();
    S = {};
    return 0;
}

int s_keyval_get(lua_State* l) {
    const char* key = luaL_checkstring(l, 1);
    switch (lua_type(l, 2)) {
        case LUA_TNUMBER: {
            check_open(l);
            const char* text = keyval_get(key, nullptr);
            char* end = nullptr;
            const double v = text ? strtod(text, &end) : 0.0;
            if (text && end != text)
                lua_pushnumber(l, v);
            else
                lua_pushvalue(l, 2);
            return 1;
        }
        case LUA_TBOOLEAN:
            check_open(l);
            lua_pushboolean(l, keyval_get_bool(key, lua_toboolean(l, 2)));
            return 1;
        case LUA_TSTRING:
            check_open(l);
            lua_pushstring(l, keyval_get(key, lua_tostring(l, 2)));
            return 1;
        default: return luaL_error(l, "bad keyval.get default value type");
    }
}

int s_keyval_set(lua_State* l) {
    const char* key = luaL_checkstring(l, 1);
    switch (lua_type(l, 2)) {
        case LUA_TNUMBER: {
            check_open(l);
            // The shortest of 15 or 17 significant digits that reads back exactly.
            const double v = lua_tonumber(l, 2);
            char text[32];
            snprintf(text, sizeof text, "%.15g", v);
            if (strtod(text, nullptr) != v) snprintf(text, sizeof text, "%.17g", v);
            keyval_set(key, text);
            return 0;
        }
        case LUA_TBOOLEAN:
            check_open(l);
            keyval_set_bool(key, lua_toboolean(l, 2));
            return 0;
        case LUA_TSTRING:
            check_open(l);
            keyval_set(key, lua_tostring(l, 2));
            return 0;
        default: return luaL_error(l, "bad keyval.set value type");
    }
}

int s_keyval_flush(lua_State* l) {
    check_open(l);
    keyval_flush();
    return 0;
}

// The writes so far reach the disk before the next frame is shown.
int s_keyval_commit(lua_State* l) {
    check_open(l);
    keyval_commit();
    return 0;
}

int s_keyval_gc(lua_State* l) {
    check_open(l);
    keyval_gc();
    return 0;
}

int s_keyval_wipe(lua_State* l) {
    check_open(l);
    keyval_wipe();
    return 0;
}

const luaL_Reg functions[] = {
    {"init", s_keyval_init}, {"close", s_keyval_close}, {"get", s_keyval_get},
    {"set", s_keyval_set},   {"flush", s_keyval_flush}, {"commit", s_keyval_commit},
    {"gc", s_keyval_gc},     {"wipe", s_keyval_wipe},   {nullptr, nullptr},
};

}  // namespace

int tamsa_open_keyval(lua_State* l) {
    S = {};
    tamsa_register_table(l, "keyval", functions);
    return 0;
}
