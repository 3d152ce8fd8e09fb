// The state stack engine: registered states, the stack, transitions and the
// frame step. The stack file is in states_file.cpp, the script functions in
// states_script.cpp.
#include "tamsa/states.h"

#include <cstring>

#include "korvo/korvo.h"
#include "korvo/log.h"
#include "korvo/sys_gfx_sdl.h"
#include "korvo/sys_misc_sdl.h"
#include "tamsa/states_core.h"
#include "tamsa/tamsa.h"

namespace {

using namespace states_core;

const char* const func_names[] = {"init",      "close", "preenter", "enter",  "leave",
                                  "postleave", "save",  "load",     "update", "render"};

struct CState {
    const char* name;
    StateCallbacks callbacks;
};

// Everything one host's stack knows; made anew by the opener and reset as a
// whole when the host closes, so that a second host starts from nothing.
struct State {
    lua_State* l = nullptr;     // the host's state, as the opener got it
    int table_ref = LUA_NOREF;  // the table `states`, kept in the registry
    char names[TAMSA_MAX_STATES][TAMSA_STATE_NAME_SIZE] = {};
    int n_names = 0;
    CState c_states[TAMSA_MAX_STATES] = {};
    int n_c_states = 0;
    int stack[TAMSA_MAX_STACK] = {};
    int stack_size = 0;
    float enter_t[TAMSA_MAX_STATES] = {};
    float acc_t[TAMSA_MAX_STATES] = {};
    int from = 0, to = 0;  // slots of a running transition; equal when none runs
    float transition_t = 0;
    const char* top_name = nullptr;
    bool breakout = false;
    void (*pre_render_cb)(void) = nullptr;
    int prerender_ref = LUA_NOREF;  // the script's pre-render function
};
State S;

// The frame services; a seam set by tests and tools, kept across hosts.
const StatesPlatform default_platform = {time_s, video_present, system_update};
StatesPlatform platform = default_platform;

bool sleeping(void) { return korvo_is_sleeping(); }

float now(void) { return platform.time_s(); }

int find_name(const char* name) {
    for (int i = 0; i < S.n_names; i++) {
        if (strcmp(S.names[i], name) == 0) return i;
    }
    return -1;
}

const CState* find_c_state(const char* name) {
    for (int i = 0; i < S.n_c_states; i++) {
        if (strcmp(S.c_states[i].name, name) == 0) return &S.c_states[i];
    }
    return nullptr;
}

int top_of_stack(void) { return S.stack[S.stack_size - 1]; }

// Adds the time of the current activation to the state's account. A state
// that a running transition has not entered yet has no current activation:
// its entry time is that of an earlier one, which was counted when it ended.
void add_active_time(int slot) {
    if (S.from != S.to && slot == S.to) return;
    S.acc_t[slot] += now() - S.enter_t[slot];
}

// Pushes the script state's storage table; false (nothing pushed) when the
// name has no table there.
bool push_storage_entry(lua_State* l, const char* name) {
    lua_rawgeti(l, LUA_REGISTRYINDEX, S.table_ref);
    if (lua_istable(l, -1)) {
        lua_getfield(l, -1, "storage");
        if (lua_istable(l, -1)) {
            lua_getfield(l, -1, name);
            if (lua_istable(l, -1)) {
                lua_replace(l, -3);
                lua_pop(l, 1);
                return true;
            }
            lua_pop(l, 1);
        }
        lua_pop(l, 1);
    }
    lua_pop(l, 1);
    return false;
}

// Calls one callback of an engine state; a missing one counts as returning
// true.
bool call_engine_state(const StateCallbacks& cb, Func func, float t) {
    switch (func) {
        case F_UPDATE: return cb.update ? cb.update() : true;
        case F_RENDER: return cb.render ? cb.render(t) : true;
        case F_LOAD:
            if (cb.load) cb.load(nullptr);
            return true;
        case F_SAVE: LOG_WARNING("Skipped save"); return false;
        default: break;
    }
    // The callbacks without arguments or result, in the order of Func.
    static void (*StateCallbacks::*const plain[])(void) = {
        &StateCallbacks::init,  &StateCallbacks::close, &StateCallbacks::preenter,
        &StateCallbacks::enter, &StateCallbacks::leave, &StateCallbacks::postleave,
    };
    if (void (*f)(void) = cb.*plain[func]) f();
    return true;
}

// Calls one function of a script state's table; a missing function counts as
// returning true.
bool call_script_state(const char* name, Func func, float t, const char* data, bool* saved) {
    lua_State* l = S.l;
    if (!push_storage_entry(l, name)) {
        LOG_ERROR("Unable to call state func %s.%s! No such state.", name, func_names[func]);
    }
    lua_getfield(l, -1, func_names[func]);
    lua_remove(l, -2);
    if (!lua_isfunction(l, -1)) {
        lua_pop(l, 1);
        return true;
    }
    int nargs = 0;
    if (func == F_RENDER) {
        lua_pushnumber(l, t);
        nargs = 1;
    } else if (func == F_LOAD) {
        lua_pushstring(l, data ? data : "");
        nargs = 1;
    }
    tamsa_call_function(l, nargs, 1);
    bool result = lua_toboolean(l, -1);
    if (func == F_SAVE && saved && (lua_type(l, -1) == LUA_TSTRING || lua_isnumber(l, -1))) {
        *saved = true;
        return result;
    }
    lua_pop(l, 1);
    return result;
}

bool call_state(int slot, Func func, float t = 0, const char* data = nullptr,
                bool* saved = nullptr) {
    const char* name = S.names[slot];
    if (saved) *saved = false;
    if (const CState* c = find_c_state(name)) return call_engine_state(c->callbacks, func, t);
    return call_script_state(name, func, t, data, saved);
}

// ---- Stack operations, shared by the script and the engine functions ---------

Err do_push(int slot) {
    if (S.stack_size >= TAMSA_MAX_STACK) return Err::full;
    if (S.stack_size == 0) {
        S.stack[S.stack_size++] = slot;
        call_state(slot, F_PREENTER);
        return Err::none;
    }
    int a = top_of_stack();
    call_state(a, F_LEAVE);
    add_active_time(a);
    // `leave` may have changed the stack.
    if (S.stack_size >= TAMSA_MAX_STACK) return Err::full;
    S.stack[S.stack_size++] = slot;
    call_state(slot, F_PREENTER);
    S.from = a;
    S.to = slot;
    S.transition_t = now();
    return Err::none;
}

Err do_push_multi(const int* slots, int count) {
    if (S.stack_size + count > TAMSA_MAX_STACK) return Err::full;
    bool was_empty = S.stack_size == 0;
    int a = 0;
    if (!was_empty) {
        a = top_of_stack();
        call_state(a, F_LEAVE);
        add_active_time(a);
        if (S.stack_size + count > TAMSA_MAX_STACK) return Err::full;
    }
    for (int i = 0; i < count; i++) S.stack[S.stack_size++] = slots[i];
    if (was_empty || S.stack_size == 0) return Err::none;
    S.from = a;
    S.to = top_of_stack();
    S.transition_t = now();
    call_state(S.to, F_PREENTER);
    return Err::none;
}

Err do_replace(int slot) {
    if (S.stack_size == 0) return Err::empty;
    int a = top_of_stack();
    call_state(a, F_LEAVE);
    call_state(slot, F_PREENTER);
    add_active_time(a);
    if (S.stack_size == 0) return Err::empty;
    S.stack[S.stack_size - 1] = slot;
    S.from = a;
    S.to = slot;
    S.transition_t = now();
    return Err::none;
}

Err do_pop(uint32_t n) {
    if (n > (uint32_t)S.stack_size) return Err::too_much;
    if (S.stack_size == 0) return Err::none;  // popping 0 of nothing
    int a = top_of_stack();
    call_state(a, F_LEAVE);
    add_active_time(a);
    // `leave` may have changed the stack; never remove more than is there.
    S.stack_size -= n <= (uint32_t)S.stack_size ? (int)n : S.stack_size;
    if (S.stack_size == 0) {
        LOG_WARNING("Stack was just emptied");
        return Err::none;
    }
    S.from = a;
    S.to = top_of_stack();
    S.transition_t = now();
    call_state(S.to, F_PREENTER);
    return Err::none;
}

const char* stack_err_text(Err e) {
    switch (e) {
        case Err::no_state: return "No such state!";
        case Err::empty: return "Trying to replace the top of empty stack!";
        case Err::too_much: return "Can't pop that much!";
        case Err::full: return "States stack is full!";
        case Err::too_many_names: return "Too many states to push at once!";
        case Err::none: break;
    }
    return "";
}

void fatal(Err e, const char* what) {
    if (e != Err::none) LOG_ERROR("%s: %s", what, stack_err_text(e));
}

// Appends a name to the registry of names; false when the tables are full or
// the name too long.
const char* add_name(const char* name, bool* ok) {
    *ok = false;
    if (S.n_names >= TAMSA_MAX_STATES) return "Too many states registered!";
    if (strlen(name) >= (size_t)TAMSA_STATE_NAME_SIZE) return "State name too long!";
    strcpy(S.names[S.n_names++], name);
    *ok = true;
    return nullptr;
}

float transition_len(void) {
    lua_State* l = S.l;
    lua_rawgeti(l, LUA_REGISTRYINDEX, S.table_ref);
    float len = 0;
    if (lua_istable(l, -1)) {
        lua_getfield(l, -1, "transition_len");
        if (lua_type(l, -1) == LUA_TNUMBER) len = (float)lua_tonumber(l, -1);
        lua_pop(l, 1);
    }
    lua_pop(l, 1);
    return len;
}

float state_time(int slot, bool named) {
    if (!named) {
        if (S.stack_size == 0) return 0;
        int top = top_of_stack();
        // While a transition runs the top has not been entered yet: its entry
        // time is that of an earlier activation, so only the accumulated time
        // counts (the clock stays monotonic through transitions).
        if (S.from != S.to) return S.acc_t[top];
        return now() - S.enter_t[top] + S.acc_t[top];
    }
    if (slot < 0) return 0;
    float t = S.acc_t[slot];
    if (S.stack_size > 0 && top_of_stack() == slot && S.from == S.to) {
        t += now() - S.enter_t[slot];
    }
    return t;
}

void release_prerender_ref(void) {
    if (S.prerender_ref != LUA_NOREF && S.l != nullptr) {
        luaL_unref(S.l, LUA_REGISTRYINDEX, S.prerender_ref);
    }
    S.prerender_ref = LUA_NOREF;
}

void prerender_trampoline(void) {
    lua_rawgeti(S.l, LUA_REGISTRYINDEX, S.prerender_ref);
    tamsa_call_function(S.l, 0, 0);
}

// ---- Script functions ---------------------------------------------------------

}  // namespace

// ---- Engine functions -------------------------------------------------------------

void tamsa_states_register(const char* name, const StateCallbacks* callbacks) {
    if (S.n_c_states >= TAMSA_MAX_STATES) LOG_ERROR("Too many states registered!");
    bool ok;
    const char* error = add_name(name, &ok);
    if (!ok) LOG_ERROR("%s (%s)", error, name);
    S.c_states[S.n_c_states].name = name;
    S.c_states[S.n_c_states].callbacks = *callbacks;
    S.n_c_states++;
}

void tamsa_states_push(const char* name) {
    int slot = find_name(name);
    if (slot < 0) LOG_ERROR("No such state! (%s)", name);
    fatal(do_push(slot), "tamsa_states_push");
}

void tamsa_states_push_multi(const char** names, uint32_t count) {
    if (count > (uint32_t)TAMSA_MAX_PUSH_MULTI)
        fatal(Err::too_many_names, "tamsa_states_push_multi");
    int slots[TAMSA_MAX_PUSH_MULTI];
    for (uint32_t i = 0; i < count; i++) {
        slots[i] = find_name(names[i]);
        if (slots[i] < 0) LOG_ERROR("No such state! (%s)", names[i]);
    }
    fatal(do_push_multi(slots, (int)count), "tamsa_states_push_multi");
}

void tamsa_states_replace(const char* name) {
    int slot = find_name(name);
    if (slot < 0) LOG_ERROR("No such state! (%s)", name);
    if (S.stack_size == 0) {
        LOG_WARNING("Trying to replace the top of empty stack!");
        return;
    }
    do_replace(slot);
}

void tamsa_states_pop(void) {
    if (S.stack_size > 0) do_pop(1);
}

void tamsa_states_pop_multi(uint32_t count) {
    if (S.stack_size == 0) return;
    do_pop(count < (uint32_t)S.stack_size ? count : (uint32_t)S.stack_size);
}

uint32_t tamsa_states_count(void) { return (uint32_t)S.stack_size; }

const char* tamsa_states_at(uint32_t i) {
    if (i >= (uint32_t)S.stack_size) return nullptr;
    return S.names[S.stack[S.stack_size - 1 - (int)i]];
}

void tamsa_states_set_transition_len(float seconds) {
    lua_State* l = S.l;
    lua_rawgeti(l, LUA_REGISTRYINDEX, S.table_ref);
    lua_pushnumber(l, seconds);
    lua_setfield(l, -2, "transition_len");
    lua_pop(l, 1);
}

float tamsa_states_transition_len(void) { return transition_len(); }

void tamsa_states_start(void) {
    if (S.stack_size == 0) {
        LOG_WARNING("Entering main loop with empty state stack");
        return;
    }
    S.from = S.to = top_of_stack();
    for (int i = 0; i < S.n_names; i++) call_state(i, F_INIT);
    int s = S.from;
    S.top_name = S.names[s];
    S.enter_t[s] = now();
    call_state(s, F_PREENTER);
    call_state(s, F_ENTER);
    S.breakout = false;
    LOG_INFO("Entering main loop in state %s", S.names[s]);
}

bool tamsa_states_step(void) {
    if (!sleeping()) {
        if (S.from == S.to) {
            if (S.stack_size > 0) {
                int top = top_of_stack();
                S.top_name = S.names[top];
                if (!call_state(top, F_UPDATE)) {
                    S.breakout = true;
                } else if (S.stack_size > 0) {
                    if (!call_state(top, F_RENDER, 0)) S.breakout = true;
                    if (S.pre_render_cb) S.pre_render_cb();
                    platform.present();
                }
            }
        } else {
            float t_now = now();
            float len = transition_len();
            float t0 = S.transition_t;
            if (t0 + len > t_now + 1 || t0 > t_now || len <= 0 || t0 + len <= t_now) {
                int from = S.from, to = S.to;
                S.enter_t[to] = t_now;
                // The transition is over before the calls, so that a state
                // pushed from them starts a transition of its own.
                S.from = to;
                call_state(from, F_POSTLEAVE);
                call_state(to, F_ENTER);
            } else {
                float p = (t_now - t0) / len;
                if (p < 0.00001f) p = 0.00001f;
                if (p > 0.9999f) p = 0.9999f;
                call_state(S.from, F_RENDER, p);
                call_state(S.to, F_RENDER, p - 1);
                if (S.pre_render_cb) S.pre_render_cb();
                platform.present();
            }
        }
    }
    if (!platform.system_update()) {
        S.breakout = true;
        return false;
    }
    if (S.breakout) return false;
    return S.stack_size > 0 || S.from != S.to;
}

void tamsa_states_end(void) {
    if (S.stack_size > 0) {
        int top = top_of_stack();
        call_state(top, F_LEAVE);
        call_state(top, F_POSTLEAVE);
    }
    for (int i = 0; i < S.n_names; i++) call_state(i, F_CLOSE);
}

float tamsa_state_time(const char* name) {
    return name ? state_time(find_name(name), true) : state_time(-1, false);
}

void tamsa_states_prerender_cb(void (*cb)(void)) { S.pre_render_cb = cb; }

void tamsa_states_app_suspend(void) {
    if (S.stack_size > 0) tamsa_states_save("states.db");
}

void _tamsa_states_close(void) {
    if (S.stack_size > 0) LOG_WARNING("Closing states subsystem with non-empty stack.");
    release_prerender_ref();
    S = {};
}

void tamsa_states_set_platform(const StatesPlatform* p) { platform = p ? *p : default_platform; }

// ---- Shared with the stack file and the script functions -----------------------

namespace states_core {

const char* err_text(Err e) { return stack_err_text(e); }

void attach(lua_State* l, int table_ref) {
    S = {};
    S.l = l;
    S.table_ref = table_ref;
}

lua_State* lua(void) { return S.l; }
int table_ref(void) { return S.table_ref; }

int find_slot(const char* name) { return find_name(name); }
const char* slot_name(int slot) { return S.names[slot]; }
int n_names(void) { return S.n_names; }
const char* append_name(const char* name, bool* ok) { return add_name(name, ok); }

int size(void) { return S.stack_size; }
int slot_at(int i) { return S.stack[i]; }
int top_slot(void) { return top_of_stack(); }

bool call(int slot, Func func, float t, const char* data, bool* saved) {
    return call_state(slot, func, t, data, saved);
}

Err push(int slot) { return do_push(slot); }
Err push_multi(const int* slots, int count) { return do_push_multi(slots, count); }
Err replace(int slot) { return do_replace(slot); }
Err pop(uint32_t n) { return do_pop(n); }

bool push_loaded(int slot) {
    if (S.stack_size >= TAMSA_MAX_STACK) return false;
    S.stack[S.stack_size++] = slot;
    return true;
}

float time(int slot, bool named) { return state_time(slot, named); }

void set_script_prerender(int ref) {
    release_prerender_ref();
    S.pre_render_cb = nullptr;
    if (ref == LUA_NOREF) return;
    S.prerender_ref = ref;
    S.pre_render_cb = prerender_trampoline;
}

}  // namespace states_core
