// Script module and engine interface: the state stack.
#include "tamsa/states.h"

#include <sys/stat.h>

#include <cstring>

#include "korvo/darray.h"
#include "korvo/files.h"
#include "korvo/korvo.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/sys_gfx_sdl.h"
#include "korvo/sys_misc_sdl.h"
#include "tamsa/tamsa.h"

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

char state_names[TAMSA_MAX_STATES][TAMSA_STATE_NAME_SIZE];
int n_state_names = 0;
CState c_states[TAMSA_MAX_STATES];
int n_c_states = 0;
int state_stack[TAMSA_MAX_STACK];
int state_stack_size = 0;
float states_enter_t[TAMSA_MAX_STATES];
float states_acc_t[TAMSA_MAX_STATES];
int states_from = 0, states_to = 0;
float states_transition_t = 0;
const char* top_name = nullptr;
bool breakout = false;
void (*pre_render_cb)(void) = nullptr;
int cb_prerender_ref = -1;
lua_State* cb_l = nullptr;
int states_table_ref = LUA_NOREF;  // the table `states`, kept in the registry

bool sleeping(void) { return korvo_sleeping; }

constexpr uint32_t stack_file_magic = 0x30565354;  // "TSV0"

const StatesPlatform default_platform = {time_s, video_present, system_update};
StatesPlatform platform = default_platform;

float now(void) { return platform.time_s(); }

int find_slot(const char* name) {
    for (int i = 0; i < n_state_names; i++) {
        if (strcmp(state_names[i], name) == 0) return i;
    }
    return -1;
}

const CState* find_c_state(const char* name) {
    for (int i = 0; i < n_c_states; i++) {
        if (strcmp(c_states[i].name, name) == 0) return &c_states[i];
    }
    return nullptr;
}

int top_slot(void) { return state_stack[state_stack_size - 1]; }

void add_active_time(int slot) { states_acc_t[slot] += now() - states_enter_t[slot]; }

// Pushes the script state's storage table; false (nothing pushed) when the
// name has no table there.
bool push_storage_entry(lua_State* l, const char* name) {
    lua_rawgeti(l, LUA_REGISTRYINDEX, states_table_ref);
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
    const char* name = state_names[slot];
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

    lua_State* l = tamsa_lua_state();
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

// ---- Stack operations, shared by the script and the engine functions ---------

enum class Err { none, no_state, empty, too_much, full, too_many_names };

Err do_push(int slot) {
    if (state_stack_size >= TAMSA_MAX_STACK) return Err::full;
    if (state_stack_size == 0) {
        state_stack[state_stack_size++] = slot;
        call_state(slot, F_PREENTER);
        return Err::none;
    }
    int a = top_slot();
    call_state(a, F_LEAVE);
    add_active_time(a);
    // `leave` may have changed the stack.
    if (state_stack_size >= TAMSA_MAX_STACK) return Err::full;
    state_stack[state_stack_size++] = slot;
    call_state(slot, F_PREENTER);
    states_from = a;
    states_to = slot;
    states_transition_t = now();
    return Err::none;
}

Err do_push_multi(const int* slots, int count) {
    if (state_stack_size + count > TAMSA_MAX_STACK) return Err::full;
    bool was_empty = state_stack_size == 0;
    int a = 0;
    if (!was_empty) {
        a = top_slot();
        call_state(a, F_LEAVE);
        add_active_time(a);
        if (state_stack_size + count > TAMSA_MAX_STACK) return Err::full;
    }
    for (int i = 0; i < count; i++) state_stack[state_stack_size++] = slots[i];
    if (was_empty || state_stack_size == 0) return Err::none;
    states_from = a;
    states_to = top_slot();
    states_transition_t = now();
    call_state(states_to, F_PREENTER);
    return Err::none;
}

Err do_replace(int slot) {
    if (state_stack_size == 0) return Err::empty;
    int a = top_slot();
    call_state(a, F_LEAVE);
    call_state(slot, F_PREENTER);
    add_active_time(a);
    if (state_stack_size == 0) return Err::empty;
    state_stack[state_stack_size - 1] = slot;
    states_from = a;
    states_to = slot;
    states_transition_t = now();
    return Err::none;
}

Err do_pop(uint32_t n) {
    if (n > (uint32_t)state_stack_size) return Err::too_much;
    if (state_stack_size == 0) return Err::none;  // popping 0 of nothing
    int a = top_slot();
    call_state(a, F_LEAVE);
    add_active_time(a);
    // `leave` may have changed the stack; never remove more than is there.
    state_stack_size -= n <= (uint32_t)state_stack_size ? (int)n : state_stack_size;
    if (state_stack_size == 0) {
        LOG_WARNING("Stack was just emptied");
        return Err::none;
    }
    states_from = a;
    states_to = top_slot();
    states_transition_t = now();
    call_state(states_to, F_PREENTER);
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
    if (n_state_names >= TAMSA_MAX_STATES) return "Too many states registered!";
    if (strlen(name) >= (size_t)TAMSA_STATE_NAME_SIZE) return "State name too long!";
    strcpy(state_names[n_state_names++], name);
    *ok = true;
    return nullptr;
}

float transition_len(void) {
    lua_State* l = tamsa_lua_state();
    lua_rawgeti(l, LUA_REGISTRYINDEX, states_table_ref);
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
        if (state_stack_size == 0) return 0;
        int top = top_slot();
        // While a transition runs the top has not been entered yet: its entry
        // time is that of an earlier activation, so only the accumulated time
        // counts (the clock stays monotonic through transitions).
        if (states_from != states_to) return states_acc_t[top];
        return now() - states_enter_t[top] + states_acc_t[top];
    }
    if (slot < 0) return 0;
    float t = states_acc_t[slot];
    if (state_stack_size > 0 && top_slot() == slot && states_from == states_to) {
        t += now() - states_enter_t[slot];
    }
    return t;
}

void release_prerender_ref(void) {
    if (cb_prerender_ref != -1 && tamsa_lua_state() != nullptr) {
        luaL_unref(tamsa_lua_state(), LUA_REGISTRYINDEX, cb_prerender_ref);
    }
    cb_prerender_ref = -1;
    cb_l = nullptr;
}

void prerender_trampoline(void) {
    lua_rawgeti(cb_l, LUA_REGISTRYINDEX, cb_prerender_ref);
    tamsa_call_function(cb_l, 0, 0);
}

// ---- Script functions ---------------------------------------------------------

int slot_arg(lua_State* l, int idx) {
    const char* name = lua_tostring(l, idx);
    return name ? find_slot(name) : -1;
}

int s_register(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    luaL_checktype(l, 2, LUA_TTABLE);
    if (n_state_names >= TAMSA_MAX_STATES) return luaL_error(l, "Too many states registered!");
    if (strlen(name) >= (size_t)TAMSA_STATE_NAME_SIZE) {
        return luaL_error(l, "State name too long!");
    }
    lua_rawgeti(l, LUA_REGISTRYINDEX, states_table_ref);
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

int s_push(lua_State* l) {
    int slot = slot_arg(l, 1);
    if (slot < 0) return raise(l, Err::no_state);
    return raise(l, do_push(slot));
}

int s_push_multi(lua_State* l) {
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

int s_pop(lua_State* l) {
    if (state_stack_size == 0) return luaL_error(l, "States stack is already empty!");
    return raise(l, do_pop(1));
}

int s_pop_multi(lua_State* l) {
    lua_Integer n = luaL_checkinteger(l, 1);
    if ((uint64_t)n > (uint64_t)state_stack_size) return raise(l, Err::too_much);
    return raise(l, do_pop((uint32_t)n));
}

int s_replace(lua_State* l) {
    int slot = slot_arg(l, 1);
    if (slot < 0) return raise(l, Err::no_state);
    return raise(l, do_replace(slot));
}

int s_prerender_callback(lua_State* l) {
    release_prerender_ref();
    pre_render_cb = nullptr;
    if (lua_gettop(l) >= 1 && lua_isnil(l, 1)) return 0;
    if (!lua_isfunction(l, 1)) return luaL_error(l, "wrong callback type");
    lua_pushvalue(l, 1);
    cb_prerender_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    cb_l = tamsa_lua_state();
    pre_render_cb = prerender_trampoline;
    return 0;
}

int s_size(lua_State* l) {
    lua_pushinteger(l, state_stack_size);
    return 1;
}

int s_top(lua_State* l) {
    if (state_stack_size == 0) return 0;
    lua_pushstring(l, state_names[top_slot()]);
    return 1;
}

int s_at(lua_State* l) {
    lua_Integer i = luaL_checkinteger(l, 1);
    const char* name = (i >= 0 && i < state_stack_size) ? tamsa_states_at((uint32_t)i) : nullptr;
    if (name == nullptr) return 0;
    lua_pushstring(l, name);
    return 1;
}

int s_time(lua_State* l) {
    int n = lua_gettop(l);
    if (n > 1) return luaL_error(l, "bad args to states.time");
    if (n == 0 || lua_isnil(l, 1)) {
        lua_pushnumber(l, state_time(-1, false));
    } else {
        lua_pushnumber(l, state_time(find_slot(luaL_checkstring(l, 1)), true));
    }
    return 1;
}

int s_save(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    TamsaFileErrors errors(l);
    tamsa_states_save(path);
    return 0;
}

int s_load(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    bool loaded;
    {
        TamsaFileErrors errors(l);
        loaded = tamsa_states_load(path);
    }
    lua_pushboolean(l, loaded);
    return 1;
}

const luaL_Reg functions[] = {
    {"register", s_register},
    {"push", s_push},
    {"push_multi", s_push_multi},
    {"pop", s_pop},
    {"pop_multi", s_pop_multi},
    {"replace", s_replace},
    {"prerender_callback", s_prerender_callback},
    {"size", s_size},
    {"top", s_top},
    {"at", s_at},
    {"time", s_time},
    {"save", s_save},
    {"load", s_load},
    {nullptr, nullptr},
};

// ---- Stack file ---------------------------------------------------------------

struct FileGuard {
    FileHandle f;
    ~FileGuard() {
        if (f) file_close(f);
    }
};

struct BlockGuard {
    void* p = nullptr;
    ~BlockGuard() {
        if (p) MEM_FREE(p);
    }
};

struct LoadEntry {
    int slot;
    uint32_t data_offset;
    uint32_t data_length;
};

}  // namespace

// ---- Engine functions -------------------------------------------------------------

int tamsa_open_states(lua_State* l) {
    luaL_register(l, "states", functions);
    lua_pushnumber(l, 0);
    lua_setfield(l, -2, "transition_len");
    states_table_ref = luaL_ref(l, LUA_REGISTRYINDEX);
    return 0;
}

void tamsa_states_register(const char* name, const StateCallbacks* callbacks) {
    if (n_c_states >= TAMSA_MAX_STATES) LOG_ERROR("Too many states registered!");
    bool ok;
    const char* error = append_name(name, &ok);
    if (!ok) LOG_ERROR("%s (%s)", error, name);
    c_states[n_c_states].name = name;
    c_states[n_c_states].callbacks = *callbacks;
    n_c_states++;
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
    if (state_stack_size == 0) {
        LOG_WARNING("Trying to replace the top of empty stack!");
        return;
    }
    do_replace(slot);
}

void tamsa_states_pop(void) {
    if (state_stack_size > 0) do_pop(1);
}

void tamsa_states_pop_multi(uint32_t count) {
    if (state_stack_size == 0) return;
    do_pop(count < (uint32_t)state_stack_size ? count : (uint32_t)state_stack_size);
}

uint32_t tamsa_states_count(void) { return (uint32_t)state_stack_size; }

const char* tamsa_states_at(uint32_t i) {
    if (i >= (uint32_t)state_stack_size) return nullptr;
    return state_names[state_stack[state_stack_size - 1 - (int)i]];
}

void tamsa_states_set_transition_len(float seconds) {
    lua_State* l = tamsa_lua_state();
    lua_rawgeti(l, LUA_REGISTRYINDEX, states_table_ref);
    lua_pushnumber(l, seconds);
    lua_setfield(l, -2, "transition_len");
    lua_pop(l, 1);
}

float tamsa_states_transition_len(void) { return transition_len(); }

void tamsa_states_save(const char* path) {
    lua_State* l = tamsa_lua_state();
    // The whole image is gathered first: a state whose save raises an error
    // leaves the old file as it was, and the file is then replaced at once.
    struct Image {
        DArray bytes = darray_create(1, 0);
        ~Image() { darray_free(&bytes); }
        void u32(uint32_t v) {
            uint8_t b[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), (uint8_t)(v >> 24)};
            darray_append_multi(&bytes, b, 4);
        }
        void text(const char* p, uint32_t n) { darray_append_multi(&bytes, p, n); }
    } image;
    image.u32(stack_file_magic);
    image.u32((uint32_t)state_stack_size);
    int count = state_stack_size;
    int stack[TAMSA_MAX_STACK];
    memcpy(stack, state_stack, sizeof stack);
    for (int i = 0; i < count; i++) {
        const char* name = state_names[stack[i]];
        uint32_t name_length = (uint32_t)strlen(name);
        image.u32(name_length);
        image.text(name, name_length);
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
            image.u32(length);
            image.text(data, length);
            lua_pop(l, 1);
        } else {
            image.u32(0);
        }
    }
    file_write_replacing(path, image.bytes.data, image.bytes.size);
}

bool tamsa_states_load(const char* path) {
    if (!file_exists(path)) return false;
    FileGuard guard{file_open(path)};
    FileHandle f = guard.f;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        LOG_WARNING("Rejected state stack file %s: not a file", path);
        return false;
    }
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
    if (count > (uint32_t)(TAMSA_MAX_STACK - state_stack_size)) {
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

    BlockGuard data;
    data.p = MEM_ALLOC(data_bytes);
    char* text = (char*)data.p;
    for (uint32_t i = 0; i < count; i++) {
        file_seek(f, (long)entries[i].data_offset);
        file_read(f, text, entries[i].data_length);
        text[entries[i].data_length] = '\0';
        text += entries[i].data_length + 1;
    }
    file_close(f);
    guard.f = nullptr;

    text = (char*)data.p;
    for (uint32_t i = 0; i < count; i++) {
        if (state_stack_size >= TAMSA_MAX_STACK) {
            LOG_WARNING("State stack full while loading %s", path);
            break;
        }
        state_stack[state_stack_size++] = entries[i].slot;
        call_state(entries[i].slot, F_LOAD, 0, text);
        text += entries[i].data_length + 1;
    }
    return true;
}

void tamsa_states_start(void) {
    if (state_stack_size == 0) {
        LOG_WARNING("Entering main loop with empty state stack");
        return;
    }
    states_from = states_to = top_slot();
    for (int i = 0; i < n_state_names; i++) call_state(i, F_INIT);
    int s = states_from;
    top_name = state_names[s];
    states_enter_t[s] = now();
    call_state(s, F_PREENTER);
    call_state(s, F_ENTER);
    breakout = false;
}

bool tamsa_states_step(void) {
    if (!sleeping()) {
        if (states_from == states_to) {
            if (state_stack_size > 0) {
                int top = top_slot();
                top_name = state_names[top];
                if (!call_state(top, F_UPDATE)) {
                    breakout = true;
                } else if (state_stack_size > 0) {
                    if (!call_state(top, F_RENDER, 0)) breakout = true;
                    if (pre_render_cb) pre_render_cb();
                    platform.present();
                }
            }
        } else {
            float t_now = now();
            float len = transition_len();
            float t0 = states_transition_t;
            if (t0 + len > t_now + 1 || t0 > t_now || len <= 0 || t0 + len <= t_now) {
                int from = states_from, to = states_to;
                states_enter_t[to] = t_now;
                // The transition is over before the calls, so that a state
                // pushed from them starts a transition of its own.
                states_from = to;
                call_state(from, F_POSTLEAVE);
                call_state(to, F_ENTER);
            } else {
                float p = (t_now - t0) / len;
                if (p < 0.00001f) p = 0.00001f;
                if (p > 0.9999f) p = 0.9999f;
                call_state(states_from, F_RENDER, p);
                call_state(states_to, F_RENDER, p - 1);
                if (pre_render_cb) pre_render_cb();
                platform.present();
            }
        }
    }
    if (!platform.system_update()) {
        breakout = true;
        return false;
    }
    if (breakout) return false;
    return state_stack_size > 0 || states_from != states_to;
}

void tamsa_states_end(void) {
    if (state_stack_size > 0) {
        int top = top_slot();
        call_state(top, F_LEAVE);
        call_state(top, F_POSTLEAVE);
    }
    for (int i = 0; i < n_state_names; i++) call_state(i, F_CLOSE);
}

float tamsa_state_time(const char* name) {
    return name ? state_time(find_slot(name), true) : state_time(-1, false);
}

void tamsa_states_prerender_cb(void (*cb)(void)) { pre_render_cb = cb; }

void tamsa_states_app_suspend(void) {
    if (state_stack_size > 0) tamsa_states_save("states.db");
}

void _tamsa_states_reset(void) {
    n_state_names = 0;
    n_c_states = 0;
    state_stack_size = 0;
    for (int i = 0; i < TAMSA_MAX_STATES; i++) states_enter_t[i] = states_acc_t[i] = 0;
    cb_prerender_ref = -1;
    cb_l = nullptr;
    pre_render_cb = nullptr;
    top_name = nullptr;
}

void _tamsa_states_close(void) {
    if (state_stack_size > 0) LOG_WARNING("Closing states subsystem with non-empty stack.");
    release_prerender_ref();
    pre_render_cb = nullptr;
    states_table_ref = LUA_NOREF;
}

void tamsa_states_set_platform(const StatesPlatform* p) { platform = p ? *p : default_platform; }
