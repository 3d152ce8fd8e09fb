// The binding toolkit every script module is written with: argument counts,
// registering functions (as globals, as a table, as a metatable), typed
// handles in full userdata, and the array values that scripts index by field
// letter (vec2, rect).
//
// Naming rule for the C++ side of a script module (file src/tamsa/NAME.cpp,
// everything but the opener in an anonymous namespace):
//   - a script function is wrapped by `s_` followed by the name the script
//     calls it by, dots as underscores: `states.push` -> `s_states_push`,
//     the global `dot` -> `s_dot`, `rand.float` -> `s_rand_float`;
//   - a metamethod is `mt_` followed by the event without underscores:
//     `__add` -> `mt_add`, `__tostring` -> `mt_tostring` (a file with two
//     value types adds the type: `mt_rgba_add`);
//   - the registration lists are `const luaL_Reg` arrays named `functions`
//     (a table), `globals` and `metamethods`, ended by {nullptr, nullptr};
//   - the opener is `int tamsa_open_NAME(lua_State* l)`, declared in
//     "tamsa/modules.h" and listed in its table, returns 0 and leaves the
//     stack as it found it.
//
// A typical module:
//
//   namespace {
//   int s_log_info(lua_State* l) {
//       log_info("%s", luaL_checkstring(l, 1));
//       return 0;
//   }
//   const luaL_Reg functions[] = {{"info", s_log_info}, {nullptr, nullptr}};
//   }  // namespace
//
//   int tamsa_open_log(lua_State* l) {
//       tamsa_register_table(l, "log", functions);
//       return 0;
//   }
//
// A handle type (a tile map, say) that scripts must not mix up with other
// handles or with numbers; its metatable is named "_" + type + "Handle.mt"
// (src/tamsa/tilemap.cpp):
//
//   constexpr const char* kMapMt = "_TilemapHandle.mt";
//   int s_tilemap_free(lua_State* l) {
//       Tilemap** map = tamsa_check_handle<Tilemap*>(l, 1, kMapMt);
//       ...
//   }
//   int s_tilemap_load(lua_State* l) {
//       tamsa_new_handle<Tilemap*>(l, kMapMt, tilemap_load(luaL_checkstring(l, 1)));
//       return 1;
//   }
//   // in the opener:
//   tamsa_new_metatable(l, kMapMt, metamethods);  // e.g. {"__gc", mt_gc}
//
// Engine slot handles (textures, fonts, sounds) that can be freed or lent use
// "tamsa/handles.h" on top of this: tamsa_push_handle(l, TAMSA_TEX_MT, tex,
// owned) and tamsa_check_live(l, 1, TAMSA_TEX_MT, "texture").
//
// Every check raises an ordinary script error (luaL_error / luaL_argerror),
// which a protected call reports and an unprotected one makes fatal.
#pragma once

#include <initializer_list>
#include <lua.hpp>
#include <new>
#include <type_traits>

// Returns the number of arguments when it is one of `counts`; otherwise raises
// "wrong number of arguments provided to NAME" (NAME as the script writes it,
// e.g. "rand.float").
int tamsa_check_nargs(lua_State* l, const char* name, std::initializer_list<int> counts);

// Sets every function of the list as a global.
void tamsa_register_globals(lua_State* l, const luaL_Reg* functions);
// Adds the functions to the global table `name` (made when missing, e.g.
// "log"; an existing one such as "string" is extended). The stack is left as
// it was.
void tamsa_register_table(lua_State* l, const char* name, const luaL_Reg* functions);
// Makes the registry metatable `mt` (kept when it exists) and sets the
// metamethods in it. The stack is left as it was.
void tamsa_new_metatable(lua_State* l, const char* mt, const luaL_Reg* metamethods);

// Typed handles: a full userdata holding one T, with the registry metatable
// `mt`. T is copied in bytes and never destroyed (put a "__gc" metamethod in
// the metatable to release what it refers to).
template <class T>
T* tamsa_new_handle(lua_State* l, const char* mt, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>, "a handle is copied in bytes");
    T* p = new (lua_newuserdata(l, sizeof(T))) T(value);
    luaL_getmetatable(l, mt);
    lua_setmetatable(l, -2);
    return p;
}
// The handle at idx; raises "bad argument #idx to 'f' (MT expected, got X)"
// when the value is anything else, including a handle of another type.
template <class T>
T* tamsa_check_handle(lua_State* l, int idx, const char* mt) {
    return static_cast<T*>(luaL_checkudata(l, idx, mt));
}
// The same without raising: null when the value is not a handle of type mt.
void* tamsa_test_handle_raw(lua_State* l, int idx, const char* mt);
template <class T>
T* tamsa_test_handle(lua_State* l, int idx, const char* mt) {
    return static_cast<T*>(tamsa_test_handle_raw(l, idx, mt));
}

// Array values with lettered fields (a vec2 is {x, y}, a rect {l, t, r, b}).
// Element i (1-based) of the table at idx as a number; non-numbers read as 0.
double tamsa_raw_number(lua_State* l, int idx, int i);
// Elements 1..n of the table at idx; raises the standard table error when the
// value is not a table.
void tamsa_read_numbers(lua_State* l, int idx, double* out, int n);
// __index and __newindex for such values: a string key whose first character
// is the k-th letter of `letters` reads or writes element k; other keys read
// nil and writes to them are dropped.
int tamsa_letter_index(lua_State* l, const char* letters);
int tamsa_letter_newindex(lua_State* l, const char* letters);
