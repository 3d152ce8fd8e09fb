// The binding toolkit shared by the script modules.
#include "tamsa/auxlib.h"

#include <cstring>

namespace {

// Element of the string key at idx by its first character's place in
// `letters` (1-based), or 0.
int letter_element(lua_State* l, int idx, const char* letters) {
    // lua_type is exact, so a numeric key never matches, even one that could be converted to a
    // string.
    if (lua_type(l, idx) != LUA_TSTRING) return 0;
    char first = lua_tostring(l, idx)[0];
    // Without this test, strchr would match the terminator of letters: with "xy", an empty key
    // would give element 3.
    if (first == '\0') return 0;
    const char* at = strchr(letters, first);
    // With letters "xy", the key "y" sits at offset 1 and gives element 2. So does "yaw", since
    // only the first character counts.
    return at ? (int)(at - letters) + 1 : 0;
}

}  // namespace

int tamsa_check_nargs(lua_State* l, const char* name, std::initializer_list<int> counts) {
    int n = lua_gettop(l);
    for (int count : counts) {
        if (n == count) return n;
    }
    return luaL_error(l, "wrong number of arguments provided to %s", name);
}

void tamsa_register_globals(lua_State* l, const luaL_Reg* functions) {
    for (const luaL_Reg* r = functions; r->name != nullptr; r++) {
        lua_pushcfunction(l, r->func);
        lua_setglobal(l, r->name);
    }
}

void tamsa_register_table(lua_State* l, const char* name, const luaL_Reg* functions) {
    luaL_register(l, name, functions);
    lua_pop(l, 1);
}

void tamsa_new_metatable(lua_State* l, const char* mt, const luaL_Reg* metamethods) {
    luaL_newmetatable(l, mt);
    luaL_register(l, nullptr, metamethods);
    lua_pop(l, 1);
}

void* tamsa_test_handle_raw(lua_State* l, int idx, const char* mt) {
    void* p = lua_touserdata(l, idx);
    // Light userdata carry no per-value metatable, so they are refused. When lua_getmetatable
    // fails it pushes nothing, so the stack stays balanced on that early return.
    if (p == nullptr || lua_islightuserdata(l, idx) || !lua_getmetatable(l, idx)) return nullptr;
    luaL_getmetatable(l, mt);
    bool same = lua_rawequal(l, -1, -2);
    // Pops both the value's metatable and the registry one.
    lua_pop(l, 2);
    return same ? p : nullptr;
}

double tamsa_raw_number(lua_State* l, int idx, int i) {
    lua_rawgeti(l, idx, i);
    // Nil and other non-numbers read as 0, so missing elements come back as 0.
    double v = lua_tonumber(l, -1);
    lua_pop(l, 1);
    return v;
}

void tamsa_read_numbers(lua_State* l, int idx, double* out, int n) {
    luaL_checktype(l, idx, LUA_TTABLE);
    for (int i = 0; i < n; i++) out[i] = tamsa_raw_number(l, idx, i + 1);
}

int tamsa_letter_index(lua_State* l, const char* letters) {
    // This follows the __index calling convention, with the indexed value at 1 and the key at 2.
    // Returning 0 results yield nil.
    int element = letter_element(l, 2, letters);
    if (element == 0) return 0;
    // The raw access bypasses the metatable, so it cannot recurse into __index.
    lua_rawgeti(l, 1, element);
    return 1;
}

int tamsa_letter_newindex(lua_State* l, const char* letters) {
    int element = letter_element(l, 2, letters);
    if (element == 0) return 0;
    // Trimming to three leaves the assigned value on top, where lua_rawseti takes and pops it.
    lua_settop(l, 3);
    lua_rawseti(l, 1, element);
    return 0;
}
