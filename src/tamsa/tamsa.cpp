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

lua_State* l = nullptr;
bool pools_allocated = false;
int stored_argc = 0;
char** stored_argv = nullptr;
bool profiling = false;

MemPool table_pool;
MemPool vector_pool;
MemPool rect_pool;

MemPool* pool_for(size_t size) {
    switch (size) {
        case 32: return &table_pool;
        case 64: return &vector_pool;
        case 128: return &rect_pool;
        default: return nullptr;
    }
}

// Text of the error value on top of the stack; errors need not be strings.
const char* error_text(lua_State* state) {
    const char* text = lua_tostring(state, -1);
    return text ? text : "(error object is not a string)";
}

}  // namespace

void* tamsa_alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
    (void)ud;
    if (ptr == nullptr || osize == 0) {
        if (nsize == 0) return nullptr;
        if (MemPool* pool = pool_for(nsize)) return mempool_alloc(pool);
        return malloc(nsize);
    }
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
    if (!pools_allocated) return false;
    return mempool_owner(&table_pool, ptr) || mempool_owner(&vector_pool, ptr) ||
           mempool_owner(&rect_pool, ptr);
}

int tamsa_panic(lua_State* state) {
    fprintf(stderr, "PANIC: unprotected error in call to Lua API (%s)\n", error_text(state));
    fflush(stderr);
    return 0;
}

lua_State* tamsa_newstate(void) {
    lua_State* state = lua_newstate(tamsa_alloc, nullptr);
    if (state != nullptr) lua_atpanic(state, tamsa_panic);
    return state;
}

void tamsa_init(void) { tamsa_init_ex(false); }

void tamsa_init_ex(bool use_pools) {
    if (l != nullptr) LOG_ERROR("tamsa_init called twice");
    if (use_pools) {
        mempool_init_ex(&table_pool, 32, 131072);
        mempool_init_ex(&vector_pool, 64, 131072);
        mempool_init_ex(&rect_pool, 128, 262144);
        l = tamsa_newstate();
        pools_allocated = true;
    }
    if (l == nullptr) {
        l = luaL_newstate();
        if (l != nullptr) lua_atpanic(l, tamsa_panic);
    }
    if (l == nullptr) LOG_ERROR("Unable to create the script state");

    luaL_openlibs(l);
    tamsa_open_modules(l);
}

void tamsa_params(int argc, char** argv) {
    stored_argc = argc;
    stored_argv = argv;
}

int tamsa_register(lua_CFunction opener) {
    int top = lua_gettop(l);
    int result = opener(l);
    lua_settop(l, top);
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

    int top = lua_gettop(l);
    lua_getglobal(l, "package");
    lua_pushfstring(l, "./%s?.lc;./%s?.lua", module_path, module_path);
    lua_setfield(l, -2, "path");
    lua_settop(l, top);
    if (folder != nullptr) MEM_FREE(folder);

    if (stored_argv != nullptr) {
        lua_createtable(l, stored_argc, 0);
        for (int i = 0; i < stored_argc; i++) {
            const char* arg = stored_argv[i];
            if (arg == nullptr) continue;
            if (strcmp(arg, "-fsdev") == 0) fs_devmode = true;
            if (strcmp(arg, "-profile") == 0) profiling = true;
            lua_pushstring(l, arg);
            lua_rawseti(l, -2, i + 1);
        }
    } else {
        lua_pushnil(l);
    }
    lua_setglobal(l, "argv");

    if (profiling) profiler_init(l);

    if (luaL_loadfile(l, chosen) != 0 || lua_pcall(l, 0, LUA_MULTRET, 0) != 0) {
        const char* text = error_text(l);
        LOG_WARNING("error in lua script:\n%s\n", text);
        printf("An error occured:\n%s\n", text);
        fflush(stdout);
    }
    lua_settop(l, top);
    MEM_FREE(chosen);
    return 0;
}

int tamsa_run(const char* path) {
    tamsa_init();
    tamsa_run_ex(path);
    tamsa_close();
    return 0;
}

namespace {
void call_global_if_function(const char* name) {
    lua_getglobal(l, name);
    if (lua_isfunction(l, -1)) {
        lua_call(l, 0, 0);
    } else {
        lua_pop(l, 1);
    }
}
}  // namespace

void tamsa_states_init(const char* path) {
    tamsa_run_ex(path);
    tamsa_states_postinit();
}

void tamsa_states_postinit(void) { call_global_if_function("game_init"); }

void tamsa_states_close(void) { call_global_if_function("game_close"); }

void tamsa_states_run(const char* path) {
    tamsa_states_init(path);
    tamsa_states_start();
    while (tamsa_states_step()) {
    }
    tamsa_states_end();
    tamsa_states_close();
}

double tamsa_call(const char* name, const char* fmt, ...) {
    lua_getglobal(l, name);
    if (!lua_isfunction(l, -1)) {
        lua_pop(l, 1);
        LOG_ERROR("Unable to call %s - no such function", name);
    }
    va_list args;
    va_start(args, fmt);
    int count = 0;
    for (const char* c = fmt; *c != '\0'; c++, count++) {
        switch (*c) {
            case 'd': lua_pushinteger(l, va_arg(args, int)); break;
            case 'u': lua_pushinteger(l, va_arg(args, int)); break;
            case 'f': lua_pushnumber(l, va_arg(args, double)); break;
            case 's': lua_pushstring(l, va_arg(args, const char*)); break;
            default:
                va_end(args);
                lua_pop(l, count + 1);
                LOG_ERROR("Unknown tamsa_call fmt type %c", *c);
        }
    }
    va_end(args);
    lua_call(l, count, 1);
    double result = lua_tonumber(l, -1);
    lua_pop(l, 1);
    return result;
}

void tamsa_gc(unsigned ms) {
    uint32_t deadline = time_ms_current() + ms;
    for (;;) {
        int before = lua_gc(l, LUA_GCCOUNT, 0) * 1024 + lua_gc(l, LUA_GCCOUNTB, 0);
        lua_gc(l, LUA_GCSTEP, 0);
        int after = lua_gc(l, LUA_GCCOUNT, 0) * 1024 + lua_gc(l, LUA_GCCOUNTB, 0);
        if (after >= before) break;
        if ((int32_t)(time_ms_current() - deadline) >= 0) break;
    }
}

void tamsa_full_gc(void) { lua_gc(l, LUA_GCCOLLECT, 0); }

lua_State* tamsa_lua_state(void) { return l; }

void tamsa_close(void) {
    if (l == nullptr) return;
    _tamsa_states_close();
    if (profiling) {
        profiler_close(l);
        profiling = false;
    }
    lua_close(l);
    l = nullptr;
    if (pools_allocated) {
        mempool_drain(&rect_pool);
        mempool_drain(&vector_pool);
        mempool_drain(&table_pool);
        pools_allocated = false;
    }
}
