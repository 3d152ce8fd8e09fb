// Shared by the three parts of the state stack: the stack engine
// (states.cpp) keeps the stack and offers these to the stack file
// (states_file.cpp) and to the script functions (states_script.cpp). Not for
// other modules: they use "tamsa/states.h".
#pragma once

#include <cstdint>
#include <lua.hpp>

namespace states_core {

enum Func {
    F_INIT,
    F_CLOSE,
    F_PREENTER,
    F_ENTER,
    F_LEAVE,
    F_POSTLEAVE,
    F_SAVE,
    F_LOAD,
    F_UPDATE,
    F_RENDER
};

enum class Err { none, no_state, empty, too_much, full, too_many_names };
// The script error text of a stack error ("" for none).
const char* err_text(Err e);

// Called by the opener: forgets everything of an earlier host and keeps the
// host's state and the registry reference of the table `states`.
void attach(lua_State* l, int table_ref);
lua_State* lua(void);
int table_ref(void);

// Registered names by slot.
int find_slot(const char* name);  // -1 when unknown
const char* slot_name(int slot);
int n_names(void);
// Adds a name; null, or the error text with *ok false (tables full, name too
// long).
const char* append_name(const char* name, bool* ok);

// The stack, bottom first.
int size(void);
int slot_at(int i);
int top_slot(void);  // the stack is not empty

// Calls one function of a state. For F_RENDER `t` is the parameter, for
// F_LOAD `data` the saved string. For F_SAVE the state's data (a string or a
// number) is left on the Lua stack and *saved set to true; the caller pops it.
bool call(int slot, Func func, float t = 0, const char* data = nullptr, bool* saved = nullptr);

// Stack operations with their calls and transitions.
Err push(int slot);
Err push_multi(const int* slots, int count);
Err replace(int slot);
Err pop(uint32_t n);
// Puts a state on the stack as the stack file restores it: no calls, no
// transition. False when the stack is full.
bool push_loaded(int slot);

// Active time of the slot (named), or of the top.
float time(int slot, bool named);
// The script's pre-render function as a registry reference; LUA_NOREF clears
// it. An earlier reference is released.
void set_script_prerender(int ref);

}  // namespace states_core
