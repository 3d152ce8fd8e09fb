// Script module and engine interface: the state stack.
#include "tamsa/states.h"

#include <cstring>

#include "korvo/files.h"
#include "korvo/korvo.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/sys_gfx_sdl.h"
#include "korvo/sys_misc_sdl.h"
#include "tamsa/modules.h"

namespace {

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
const char* const func_names[] = {"init",      "close", "preenter", "enter",  "leave",
                                  "postleave", "save",  "load",     "update", "render"};

struct CState {
    const char* name;
    StateCallbacks callbacks;
};

constexpr uint32_t stack_file_magic = 0x30565354;  // "TSV0"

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

bool sleeping(void) { return korvo_sleeping; }

float now(void) { return platform.time_s(); }

int find_slot(const char* name) {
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

int top_slot(void) { return S.stack[S.stack_size - 1]; }

void add_active_time(int slot) { S.acc_t[slot] += now() - S.enter_t[slot]; }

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

// Calls one function of a state. For F_RENDER `t` is the parameter, for
// F_LOAD `data` the saved string. For F_SAVE the state's data (a string or a
// number) is left on the Lua stack and *saved set to true; the caller pops it.
bool call_state(int slot, Func func, float t = 0, const char* data = nullptr,
                bool* saved = nullptr) {
    const char* name = S.names[slot];
    if (saved) *saved = false;
    if (const CState* c = find_c_state(name)) {
        const StateCallbacks& cb = c->callbacks;
        switch (func) {
            case F_UPDATE: return cb.update ? cb.update() : true;
            case F_RENDER: return cb.render ? cb.render(t) : true;
            case F_LOAD:
                if (cb.load) cb.load(nullptr);
                return true;
            case F_SAVE: LOG_WARNING("Skipped save"); return false;
            case F_INIT:
                if (cb.init) cb.init();
                return true;
            case F_CLOSE:
                if (cb.close) cb.close();
                return true;
            case F_PREENTER:
                if (cb.preenter) cb.preenter();
                return true;
            case F_ENTER:
                if (cb.enter) cb.enter();
                return true;
            case F_LEAVE:
                if (cb.leave) cb.leave();
                return true;
            case F_POSTLEAVE:
                if (cb.postleave) cb.postleave();
                return true;
        }
        return true;
    }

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
    lua_call(l, nargs, 1);
    bool result = lua_toboolean(l, -1);
    if (func == F_SAVE && saved && (lua_type(l, -1) == LUA_TSTRING || lua_isnumber(l, -1))) {
        *saved = true;
        return result;
    }
    lua_pop(l, 1);
    return result;
}

// ---- Stack operations, shared by the script and the engine functions ---------

enum class Err { none, no_state, empty, too_much, full, too_many_names };

Err do_push(int slot) {
    if (S.stack_size >= TAMSA_MAX_STACK) return Err::full;
    if (S.stack_size == 0) {
        S.stack[S.stack_size++] = slot;
        call_state(slot, F_PREENTER);
        return Err::none;
    }
    int a = top_slot();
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
        a = top_slot();
        call_state(a, F_LEAVE);
        add_active_time(a);
        if (S.stack_size + count > TAMSA_MAX_STACK) return Err::full;
    }
    for (int i = 0; i < count; i++) S.stack[S.stack_size++] = slots[i];
    if (was_empty || S.stack_size == 0) return Err::none;
    S.from = a;
    S.to = top_slot();
    S.transition_t = now();
    call_state(S.to, F_PREENTER);
    return Err::none;
}

Err do_replace(int slot) {
    if (S.stack_size == 0) return Err::empty;
    int a = top_slot();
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
    int a = top_slot();
    call_state(a, F_LEAVE);
    add_active_time(a);
    // `leave` may have changed the stack; never remove more than is there.
    S.stack_size -= n <= (uint32_t)S.stack_size ? (int)n : S.stack_size;
    if (S.stack_size == 0) {
        LOG_WARNING("Stack was just emptied");
        return Err::none;
    }
    S.from = a;
    S.to = top_slot();
    S.transition_t = now();
    call_state(S.to, F_PREENTER);
    return Err::none;
}

const char* err_text(Err e) {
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

int raise(lua_State* l, Err e) {
    if (e == Err::none) return 0;
    return luaL_error(l, "%s", err_text(e));
}

void fatal(Err e, const char* what) {
    if (e != Err::none) LOG_ERROR("%s: %s", what, err_text(e));
}

// Appends a name to the registry of names; false when the tables are full or
// the name too long.
const char* append_name(const char* name, bool* ok) {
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
        int top = top_slot();
        // While a transition runs the top has not been entered yet: its entry
        // time is that of an earlier activation, so only the accumulated time
        // counts (the clock stays monotonic through transitions).
        if (S.from != S.to) return S.acc_t[top];
        return now() - S.enter_t[top] + S.acc_t[top];
    }
    if (slot < 0) return 0;
    float t = S.acc_t[slot];
    if (S.stack_size > 0 && top_slot() == slot && S.from == S.to) {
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
    lua_call(S.l, 0, 0);
}

// ---- Script functions ---------------------------------------------------------

int slot_arg(lua_State* l, int idx) {
    const char* name = lua_tostring(l, idx);
    return name ? find_slot(name) : -1;
}

int s_states_register(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    luaL_checktype(l, 2, LUA_TTABLE);
    if (S.n_names >= TAMSA_MAX_STATES) return luaL_error(l, "Too many states registered!");
    if (strlen(name) >= (size_t)TAMSA_STATE_NAME_SIZE) {
        return luaL_error(l, "State name too long!");
    }
    lua_rawgeti(l, LUA_REGISTRYINDEX, S.table_ref);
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
    return raise(l, do_push(slot));
}

int s_states_push_multi(lua_State* l) {
    luaL_checktype(l, 1, LUA_TTABLE);
    size_t n = lua_objlen(l, 1);
    if (n > (size_t)TAMSA_MAX_PUSH_MULTI) return raise(l, Err::too_many_names);
    int slots[TAMSA_MAX_PUSH_MULTI];
    size_t bytes = 0;
    for (size_t i = 0; i < n; i++) {
        lua_rawgeti(l, 1, (int)i + 1);
        const char* name = lua_tostring(l, -1);
        int slot = name ? find_slot(name) : -1;
        if (name) bytes += strlen(name) + 1;
        lua_pop(l, 1);
        if (slot < 0) return raise(l, Err::no_state);
        slots[i] = slot;
    }
    if (bytes > (size_t)TAMSA_PUSH_MULTI_BYTES) return raise(l, Err::too_many_names);
    return raise(l, do_push_multi(slots, (int)n));
}

int s_states_pop(lua_State* l) {
    if (S.stack_size == 0) return luaL_error(l, "States stack is already empty!");
    return raise(l, do_pop(1));
}

int s_states_pop_multi(lua_State* l) {
    lua_Integer n = luaL_checkinteger(l, 1);
    if ((uint64_t)n > (uint64_t)S.stack_size) return raise(l, Err::too_much);
    return raise(l, do_pop((uint32_t)n));
}

int s_states_replace(lua_State* l) {
    int slot = slot_arg(l, 1);
    if (slot < 0) return raise(l, Err::no_state);
    return raise(l, do_replace(slot));
}

int s_states_prerender_callback(lua_State* l) {
    release_prerender_ref();
    S.pre_render_cb = nullptr;
    if (lua_gettop(l) >= 1 && lua_isnil(l, 1)) return 0;
    if (!lua_isfunction(l, 1)) return luaL_error(l, "wrong callback type");
    lua_pushvalue(l, 1);
    S.prerender_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    S.pre_render_cb = prerender_trampoline;
    return 0;
}

int s_states_size(lua_State* l) {
    lua_pushinteger(l, S.stack_size);
    return 1;
}

int s_states_top(lua_State* l) {
    if (S.stack_size == 0) return 0;
    lua_pushstring(l, S.names[top_slot()]);
    return 1;
}

int s_states_at(lua_State* l) {
    lua_Integer i = luaL_checkinteger(l, 1);
    const char* name = (i >= 0 && i < S.stack_size) ? tamsa_states_at((uint32_t)i) : nullptr;
    if (name == nullptr) return 0;
    lua_pushstring(l, name);
    return 1;
}

int s_states_time(lua_State* l) {
    int n = lua_gettop(l);
    if (n > 1) return luaL_error(l, "bad args to states.time");
    if (n == 0 || lua_isnil(l, 1)) {
        lua_pushnumber(l, state_time(-1, false));
    } else {
        lua_pushnumber(l, state_time(find_slot(luaL_checkstring(l, 1)), true));
    }
    return 1;
}

int s_states_save(lua_State* l) {
    tamsa_states_save(luaL_checkstring(l, 1));
    return 0;
}

int s_states_load(lua_State* l) {
    lua_pushboolean(l, tamsa_states_load(luaL_checkstring(l, 1)));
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

// ---- Stack file ---------------------------------------------------------------

struct LoadEntry {
    int slot;
    uint32_t data_offset;
    uint32_t data_length;
};

}  // namespace

// ---- Engine functions -------------------------------------------------------------

int tamsa_open_states(lua_State* l) {
    S = {};
    S.l = l;
    luaL_register(l, "states", functions);
    lua_pushnumber(l, 0);
    lua_setfield(l, -2, "transition_len");
    S.table_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    return 0;
}

void tamsa_states_register(const char* name, const StateCallbacks* callbacks) {
    if (S.n_c_states >= TAMSA_MAX_STATES) LOG_ERROR("Too many states registered!");
    bool ok;
    const char* error = append_name(name, &ok);
    if (!ok) LOG_ERROR("%s (%s)", error, name);
    S.c_states[S.n_c_states].name = name;
    S.c_states[S.n_c_states].callbacks = *callbacks;
    S.n_c_states++;
}

void tamsa_states_push(const char* name) {
    int slot = find_slot(name);
    if (slot < 0) LOG_ERROR("No such state! (%s)", name);
    fatal(do_push(slot), "tamsa_states_push");
}

void tamsa_states_push_multi(const char** names, uint32_t count) {
    if (count > (uint32_t)TAMSA_MAX_PUSH_MULTI)
        fatal(Err::too_many_names, "tamsa_states_push_multi");
    int slots[TAMSA_MAX_PUSH_MULTI];
    for (uint32_t i = 0; i < count; i++) {
        slots[i] = find_slot(names[i]);
        if (slots[i] < 0) LOG_ERROR("No such state! (%s)", names[i]);
    }
    fatal(do_push_multi(slots, (int)count), "tamsa_states_push_multi");
}

void tamsa_states_replace(const char* name) {
    int slot = find_slot(name);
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

void tamsa_states_save(const char* path) {
    lua_State* l = S.l;
    FileOwner out{file_create(path)};
    file_write_uint32(out.get(), stack_file_magic);
    file_write_uint32(out.get(), (uint32_t)S.stack_size);
    int count = S.stack_size;
    int stack[TAMSA_MAX_STACK];
    memcpy(stack, S.stack, sizeof stack);
    for (int i = 0; i < count; i++) {
        const char* name = S.names[stack[i]];
        uint32_t name_length = (uint32_t)strlen(name);
        file_write_uint32(out.get(), name_length);
        file_write(out.get(), name, name_length);
        bool saved;
        call_state(stack[i], F_SAVE, 0, nullptr, &saved);
        if (saved) {
            const char* data = lua_tostring(l, -1);
            uint32_t length = (uint32_t)strlen(data);
            if (length > TAMSA_MAX_STATE_DATA) {
                LOG_WARNING("State %s saved more than %u bytes; its data is dropped", name,
                            TAMSA_MAX_STATE_DATA);
                length = 0;
            }
            file_write_uint32(out.get(), length);
            file_write(out.get(), data, length);
            lua_pop(l, 1);
        } else {
            file_write_uint32(out.get(), 0);
        }
    }
}

bool tamsa_states_load(const char* path) {
    if (!file_exists(path)) return false;
    FileOwner in{file_open(path)};
    FileHandle f = in.get();
    uint32_t size = (uint32_t)file_size(f);
    if (size < 8 || file_read_uint32(f) != stack_file_magic) return false;
    uint32_t count = file_read_uint32(f);
    if (count == 0) return false;

    // Check the whole file before anything is pushed: a damaged file leaves
    // the stack as it was.
    auto reject = [path](const char* why) {
        LOG_WARNING("Rejected state stack file %s: %s", path, why);
        return false;
    };
    if (count > (uint32_t)(TAMSA_MAX_STACK - S.stack_size)) {
        return reject("more states than the stack holds");
    }
    LoadEntry entries[TAMSA_MAX_STACK];
    uint32_t pos = 8;
    uint32_t data_bytes = 0;
    for (uint32_t i = 0; i < count; i++) {
        if (size - pos < 4) return reject("file ends early");
        uint32_t name_length = file_read_uint32(f);
        pos += 4;
        if (name_length == 0 || name_length >= (uint32_t)TAMSA_STATE_NAME_SIZE) {
            return reject("bad state name length");
        }
        if (size - pos < name_length) return reject("file ends early");
        char name[TAMSA_STATE_NAME_SIZE] = {};
        file_read(f, name, name_length);
        pos += name_length;
        int slot = find_slot(name);
        if (strlen(name) != name_length || slot < 0) return reject("unknown state");
        if (size - pos < 4) return reject("file ends early");
        uint32_t data_length = file_read_uint32(f);
        pos += 4;
        if (data_length > TAMSA_MAX_STATE_DATA) return reject("state data too long");
        if (size - pos < data_length) return reject("file ends early");
        entries[i] = {slot, pos, data_length};
        file_seek(f, (long)(pos + data_length));
        pos += data_length;
        data_bytes += data_length + 1;
    }

    BlockOwner<char> data{(char*)MEM_ALLOC(data_bytes)};
    char* text = data.get();
    for (uint32_t i = 0; i < count; i++) {
        file_seek(f, (long)entries[i].data_offset);
        file_read(f, text, entries[i].data_length);
        text[entries[i].data_length] = '\0';
        text += entries[i].data_length + 1;
    }
    in.reset();

    text = data.get();
    for (uint32_t i = 0; i < count; i++) {
        if (S.stack_size >= TAMSA_MAX_STACK) {
            LOG_WARNING("State stack full while loading %s", path);
            break;
        }
        S.stack[S.stack_size++] = entries[i].slot;
        call_state(entries[i].slot, F_LOAD, 0, text);
        text += entries[i].data_length + 1;
    }
    return true;
}

void tamsa_states_start(void) {
    if (S.stack_size == 0) {
        LOG_WARNING("Entering main loop with empty state stack");
        return;
    }
    S.from = S.to = top_slot();
    for (int i = 0; i < S.n_names; i++) call_state(i, F_INIT);
    int s = S.from;
    S.top_name = S.names[s];
    S.enter_t[s] = now();
    call_state(s, F_PREENTER);
    call_state(s, F_ENTER);
    S.breakout = false;
}

bool tamsa_states_step(void) {
    if (!sleeping()) {
        if (S.from == S.to) {
            if (S.stack_size > 0) {
                int top = top_slot();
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
        int top = top_slot();
        call_state(top, F_LEAVE);
        call_state(top, F_POSTLEAVE);
    }
    for (int i = 0; i < S.n_names; i++) call_state(i, F_CLOSE);
}

float tamsa_state_time(const char* name) {
    return name ? state_time(find_slot(name), true) : state_time(-1, false);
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
