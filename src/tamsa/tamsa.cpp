/*
 * Hosts the single Lua interpreter state kept in S. tamsa_init_ex creates it, with the pooling
 * allocator when asked, then opens the standard libraries and every module; tamsa_close tears it
 * down after the state stack has forgotten it. tamsa_run_ex sets the module search path and the
 * global argv, then runs the main script in protected mode and only warns when it fails. Calls
 * from the engine into scripts go through tamsa_call_function, which runs them under
 * error_handler, so that script_failed can print the traceback the handler kept in the registry
 * before it ends the process. The command line in P outlives a host, while everything in S is
 * reset on close.
 */
#include "tamsa/tamsa.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mempool.h"
#include "korvo/sys_misc_sdl.h"
#include "tamsa/modules.h"
#include "tamsa/profiler.h"
#include "tamsa/states.h"

namespace {

// One host's state, reset as a whole when it closes.
struct State {
    lua_State* l = nullptr;
    bool pools_allocated = false;
    bool profiling = false;
    // Used only with use_pools. pool_for picks one of them by the exact block size Lua asks for.
    MemPool table_pool = {};
    MemPool vector_pool = {};
    MemPool rect_pool = {};
    int traceback_ref = LUA_NOREF;  // debug.traceback as the libraries opened it
};
State S;
// Registry key of the traceback kept by the engine's protected calls.
constexpr const char* kTracebackKey = "_tamsa_traceback";

// The command line given by tamsa_params; kept across hosts until changed.
struct Params {
    int argc = 0;
    char** argv = nullptr;
};
Params P;

// Only requests of exactly 32, 64 or 128 bytes are pooled. Any other size, such as 48, gets null
// and goes to malloc.
MemPool* pool_for(size_t size) {
    switch (size) {
        case 32: return &S.table_pool;
        case 64: return &S.vector_pool;
        case 128: return &S.rect_pool;
        default: return nullptr;
    }
}

// Text of the error value on top of the stack; errors need not be strings.
const char* error_text(lua_State* state) {
    const char* text = lua_tostring(state, -1);
    return text ? text : "(error object is not a string)";
}

// Message handler of the engine's protected calls: keeps the stack traceback
// in the registry and gives the error text.
int error_handler(lua_State* state) {
    // lua_isstring is also true for numbers, so a number error is kept as it is. Any other value,
    // such as a table or nil, is replaced by the placeholder text.
    if (!lua_isstring(state, 1)) {
        lua_settop(state, 0);
        lua_pushliteral(state, "(error object is not a string)");
    }
    // The traceback kept at init is used, not the global debug.traceback, which scripts may
    // replace. Level 2 skips this handler itself. The result is stored in the registry, so the
    // error text returned to lua_pcall stays unchanged.
    lua_rawgeti(state, LUA_REGISTRYINDEX, S.traceback_ref);
    if (lua_isfunction(state, -1)) {
        lua_pushliteral(state, "");  // gives "\nstack traceback:..."
        lua_pushinteger(state, 2);
        lua_call(state, 2, 1);
        lua_setfield(state, LUA_REGISTRYINDEX, kTracebackKey);
    } else {
        lua_pop(state, 1);
    }
    lua_settop(state, 1);
    return 1;
}

void log_error_line(const char* format, ...) __attribute__((format(printf, 1, 2)));
void log_error_line(const char* format, ...) {
    va_list args;
    va_start(args, format);
    log_send(0, format, args);
    va_end(args);
}

// Reports the error text on top of the stack (and the traceback kept by the
// handler, if any) and ends the process as a fatal error does.
[[noreturn]] void script_failed(lua_State* state) {
    const char* text = error_text(state);
    lua_getfield(state, LUA_REGISTRYINDEX, kTracebackKey);
    const char* traceback = lua_tostring(state, -1);
    // The traceback starts with a newline because the handler passed an empty message. That
    // newline is skipped, so the printed block starts at "stack traceback:".
    if (traceback && *traceback == '\n') ++traceback;
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", text);
    if (traceback) fprintf(stderr, "%s\n", traceback);
    fflush(stderr);
    if (log_has_file()) {
        log_error_line("PANIC: unprotected error in call to Lua API (%s)", text);
        // Each traceback line is cut at its newline and logged by its own call, so every line
        // becomes its own log entry.
        for (const char* line = traceback; line && *line;) {
            const char* end = strchr(line, '\n');
            int length = end ? (int)(end - line) : (int)strlen(line);
            log_error_line("%.*s", length, line);
            line = end ? end + 1 : nullptr;
        }
    }
    log_fatal_exit();
}

}  // namespace

void tamsa_call_function(lua_State* state, int nargs, int nresults) {
    // A function running on the stack means a script called the engine,
    // which calls back: the error belongs to that script.
    lua_Debug running;
    // lua_getstack at level 0 succeeds only while some function is active, that is, when a script
    // called into the engine. In that case lua_call lets the error unwind into that script, where
    // its pcall can catch it.
    if (lua_getstack(state, 0, &running)) {
        lua_call(state, nargs, nresults);
        return;
    }
    // Example: the stack [f, a, b] with nargs 2 gives base 1. Inserting the handler makes [h, f,
    // a, b], and pcall uses index 1 as its handler. That leaves [h, results...], and removing
    // index 1 leaves only the results, as lua_call would.
    int base = lua_gettop(state) - nargs;
    lua_pushcfunction(state, error_handler);
    lua_insert(state, base);
    int status = lua_pcall(state, nargs, nresults, base);
    if (status != 0) script_failed(state);
    lua_remove(state, base);
}

void* tamsa_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    (void)ud;
    if (ptr == nullptr || osize == 0) {
        if (nsize == 0) return nullptr;
        if (MemPool* pool = pool_for(nsize)) return mempool_alloc(pool);
        return malloc(nsize);
    }
    // The pool is chosen by the old size, and mempool_owner confirms the block came from it. A
    // 64-byte block may also be malloc memory that realloc resized to 64.
    MemPool* pool = pool_for(osize);
    bool pooled = pool != nullptr && mempool_owner(pool, ptr);
    if (nsize == 0) {
        if (pooled) {
            mempool_free(pool, ptr);
        } else {
            free(ptr);
        }
        return nullptr;
    }
    // A pooled block cannot change size in place, so it moves to malloc memory. For example, a
    // 32-byte block grown to 40 copies its 32 bytes and gives its slot back to the pool.
    if (pooled) {
        void* block = malloc(nsize);
        if (block == nullptr) return nullptr;  // the pooled block stays valid
        memcpy(block, ptr, osize < nsize ? osize : nsize);
        mempool_free(pool, ptr);
        return block;
    }
    return realloc(ptr, nsize);
}

bool tamsa_pool_owns(const void* ptr) {
    // In plain mode the pools were never initialised, so no block can belong to them.
    if (!S.pools_allocated) return false;
    return mempool_owner(&S.table_pool, ptr) || mempool_owner(&S.vector_pool, ptr) ||
           mempool_owner(&S.rect_pool, ptr);
}

// A panic comes from an error outside any protected call, so no handler kept a traceback for it.
// The key is cleared, and script_failed prints only the error text.
int tamsa_panic(lua_State* state) {
    lua_pushnil(state);
    lua_setfield(state, LUA_REGISTRYINDEX, kTracebackKey);
    script_failed(state);
}

lua_State* tamsa_newstate(void) {
    lua_State* state = lua_newstate(tamsa_alloc, nullptr);
    if (state != nullptr) lua_atpanic(state, tamsa_panic);
    return state;
}

namespace {
// Gives the file layer a way to turn a file error into a script error: the text is pushed and
// raised on the lua_State passed as context.
[[noreturn]] void raise_script_error(void* context, const char* text) {
    auto* state = static_cast<lua_State*>(context);
    lua_pushstring(state, text);
    lua_error(state);
    abort();  // lua_error does not return
}
}  // namespace

TamsaFileErrors::TamsaFileErrors(lua_State* state) : scope_(raise_script_error, state) {}

void tamsa_init(void) { tamsa_init_ex(false); }

void tamsa_init_ex(bool use_pools) {
    if (S.l != nullptr) LOG_ERROR("tamsa_init called twice");
    if (use_pools) {
        mempool_init_ex(&S.table_pool, 32, 131072);
        mempool_init_ex(&S.vector_pool, 64, 131072);
        mempool_init_ex(&S.rect_pool, 128, 262144);
        S.l = tamsa_newstate();
        S.pools_allocated = true;
    }
    // If the pooled state could not be created, S.l is still null here and the plain constructor
    // is tried. Both paths install the same panic handler.
    if (S.l == nullptr) {
        S.l = luaL_newstate();
        if (S.l != nullptr) lua_atpanic(S.l, tamsa_panic);
    }
    if (S.l == nullptr) LOG_ERROR("Unable to create the script state");

    // debug.traceback is fetched right after the standard libraries open, before any module or
    // script can replace it. luaL_ref pops the function, and lua_pop removes the debug table.
    luaL_openlibs(S.l);
    lua_getglobal(S.l, "debug");
    lua_getfield(S.l, -1, "traceback");
    S.traceback_ref = luaL_ref(S.l, LUA_REGISTRYINDEX);
    lua_pop(S.l, 1);
    tamsa_open_modules(S.l);
}

void tamsa_params(int argc, char** argv) {
    P.argc = argc;
    P.argv = argv;
}

int tamsa_register(lua_CFunction opener) {
    int top = lua_gettop(S.l);
    int result = opener(S.l);
    // Anything the opener leaves on the stack, such as the table it registered, is dropped.
    lua_settop(S.l, top);
    return result;
}

int tamsa_run_ex(const char* path) {
    char* chosen = path_change_ext(path, "lc");
    if (chosen == nullptr || !file_exists(chosen)) {
        if (chosen != nullptr) MEM_FREE(chosen);
        chosen = STRCLONE(path);
    }

    char* folder = path_get_folder(chosen);
    const char* module_path = folder ? folder : "./";
    LOG_INFO("module_path = %s", module_path);

    int top = lua_gettop(S.l);
    lua_getglobal(S.l, "package");
    // Module lookup is limited to the script's folder: a folder text of "game/" gives
    // "./game/?.lc;./game/?.lua".
    lua_pushfstring(S.l, "./%s?.lc;./%s?.lua", module_path, module_path);
    lua_setfield(S.l, -2, "path");
    lua_settop(S.l, top);
    if (folder != nullptr) MEM_FREE(folder);

    // argv mirrors the command line from index 1, and a null entry leaves a hole at its index. The
    // two flags are acted on while copying, so -profile is known before profiler_init below.
    if (P.argv != nullptr) {
        lua_createtable(S.l, P.argc, 0);
        for (int i = 0; i < P.argc; i++) {
            const char* arg = P.argv[i];
            if (arg == nullptr) continue;
            if (strcmp(arg, "-fsdev") == 0) fs_set_devmode(true);
            if (strcmp(arg, "-profile") == 0) S.profiling = true;
            lua_pushstring(S.l, arg);
            lua_rawseti(S.l, -2, i + 1);
        }
    } else {
        lua_pushnil(S.l);
    }
    lua_setglobal(S.l, "argv");

    if (S.profiling) profiler_init(S.l);

    // This chunk runs without error_handler, so a failure here is only reported and the host goes
    // on, unlike the engine's calls into scripts.
    bool failed = luaL_loadfile(S.l, chosen) != 0 || lua_pcall(S.l, 0, LUA_MULTRET, 0) != 0;
    if (failed) {
        const char* text = error_text(S.l);
        LOG_WARNING("error in lua script:\n%s\n", text);
        fprintf(stderr, "An error occured:\n%s\n", text);
        fflush(stderr);
    }
    lua_settop(S.l, top);
    MEM_FREE(chosen);
    return failed ? 1 : 0;
}

int tamsa_run(const char* path) {
    tamsa_init();
    // The script's status is dropped; tamsa_run always returns 0.
    tamsa_run_ex(path);
    tamsa_close();
    return 0;
}

namespace {
void call_global_if_function(const char* name) {
    lua_getglobal(S.l, name);
    if (lua_isfunction(S.l, -1)) {
        tamsa_call_function(S.l, 0, 0);
    } else {
        lua_pop(S.l, 1);
    }
}
}  // namespace

bool tamsa_states_init(const char* path) {
    bool ran = tamsa_run_ex(path) == 0;
    tamsa_states_postinit();
    return ran;
}

void tamsa_states_postinit(void) { call_global_if_function("game_init"); }

void tamsa_states_close(void) { call_global_if_function("game_close"); }

void tamsa_states_run(const char* path) {
    tamsa_states_init(path);
    tamsa_states_start();
    // Each step runs one frame. Once a step returns false, the stack is ended before game_close
    // runs.
    while (tamsa_states_step()) {
    }
    tamsa_states_end();
    tamsa_states_close();
}

double tamsa_call(const char* name, const char* fmt, ...) {
    lua_getglobal(S.l, name);
    if (!lua_isfunction(S.l, -1)) {
        lua_pop(S.l, 1);
        LOG_ERROR("Unable to call %s - no such function", name);
    }
    va_list args;
    va_start(args, fmt);
    int count = 0;
    // count tracks the arguments pushed so far, so an unknown letter can pop them together with
    // the function before the fatal error.
    for (const char* c = fmt; *c != '\0'; c++, count++) {
        switch (*c) {
            case 'd': lua_pushinteger(S.l, va_arg(args, int)); break;
            case 'u': lua_pushinteger(S.l, va_arg(args, int)); break;
            case 'f': lua_pushnumber(S.l, va_arg(args, double)); break;
            case 's': lua_pushstring(S.l, va_arg(args, const char*)); break;
            default:
                va_end(args);
                lua_pop(S.l, count + 1);
                LOG_ERROR("Unknown tamsa_call fmt type %c", *c);
        }
    }
    va_end(args);
    tamsa_call_function(S.l, count, 1);
    // lua_tonumber gives 0 for a result that is neither a number nor a numeric string.
    double result = lua_tonumber(S.l, -1);
    lua_pop(S.l, 1);
    return result;
}

void tamsa_gc(unsigned ms) {
    uint32_t deadline = time_ms_current() + ms;
    for (;;) {
        // Heap size in bytes: LUA_GCCOUNT gives whole kilobytes and LUA_GCCOUNTB the remainder, so
        // 3 KB and 200 bytes give 3272.
        int before = lua_gc(S.l, LUA_GCCOUNT, 0) * 1024 + lua_gc(S.l, LUA_GCCOUNTB, 0);
        lua_gc(S.l, LUA_GCSTEP, 0);
        int after = lua_gc(S.l, LUA_GCCOUNT, 0) * 1024 + lua_gc(S.l, LUA_GCCOUNTB, 0);
        if (after >= before) break;
        // The signed difference stays correct across the 32-bit wrap. For example, with the clock
        // at 4294967290 and a deadline of 5, the difference is -11, so the loop continues.
        if ((int32_t)(time_ms_current() - deadline) >= 0) break;
    }
}

void tamsa_full_gc(void) { lua_gc(S.l, LUA_GCCOLLECT, 0); }

lua_State* tamsa_lua_state(void) { return S.l; }

void tamsa_close(void) {
    if (S.l == nullptr) return;
    // The state stack forgets this host while the Lua state still exists. The pools are drained
    // only after lua_close has returned every block to them.
    _tamsa_states_close();
    if (S.profiling) profiler_close(S.l);
    lua_close(S.l);
    if (S.pools_allocated) {
        mempool_drain(&S.rect_pool);
        mempool_drain(&S.vector_pool);
        mempool_drain(&S.table_pool);
    }
    // Resetting S leaves P alone, so the next host sees the same command line.
    S = {};
}
