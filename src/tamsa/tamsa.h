// The script host: the process's one Lua 5.1 interpreter state, its module
// openers, the main script and calls from the engine into scripts.
//
// Everything here runs on the main thread. Calls from the engine into scripts
// after the main script's first run are unprotected: a script error in them
// ends the process through the panic handler with exit status 1.
#pragma once

#include <cstddef>
#include <lua.hpp>

// Creates the state with the plain allocator and opens every script module.
void tamsa_init(void);
// The same; with use_pools the state allocates its blocks of exactly 32, 64
// and 128 bytes from three pools.
void tamsa_init_ex(bool use_pools);
// Stores the command line for tamsa_run_ex (argv, "-fsdev", "-profile"). The
// vector must stay valid until the host closes.
void tamsa_params(int argc, char** argv);
// Calls an application's module opener with the state at once and returns its
// result; the stack is left as it was.
int tamsa_register(lua_CFunction opener);
// Runs a script file in protected mode: a precompiled chunk with the
// extension "lc" beside it is preferred. Failures are reported and the host
// carries on. Always 0.
int tamsa_run_ex(const char* path);
// tamsa_init, tamsa_run_ex(path), tamsa_close.
int tamsa_run(const char* path);

// tamsa_run_ex(path), then tamsa_states_postinit.
void tamsa_states_init(const char* path);
// Calls the global game_init when it is a function.
void tamsa_states_postinit(void);
// Calls the global game_close when it is a function.
void tamsa_states_close(void);
// tamsa_states_init(path), the state stack run to its end, tamsa_states_close.
void tamsa_states_run(const char* path);

// Calls the global function `name` with one argument per letter of fmt
// (d: int, u: unsigned, f: double, s: string) and returns its one result as a
// number (0 when it is not one). A missing function or an unknown letter is
// fatal.
double tamsa_call(const char* name, const char* fmt, ...);

// Runs incremental collection steps until one frees nothing or the budget in
// milliseconds is spent; at least one step runs.
void tamsa_gc(unsigned ms);
void tamsa_full_gc(void);
lua_State* tamsa_lua_state(void);
void tamsa_close(void);

// Internal pieces, visible for tests: the pooling allocator (lua_Alloc
// contract), the panic handler and the pooled state constructor.
void* tamsa_alloc(void* ud, void* ptr, size_t osize, size_t nsize);
int tamsa_panic(lua_State* l);
lua_State* tamsa_newstate(void);
// Whether the pooled allocator's pools own the block (false in plain mode).
bool tamsa_pool_owns(const void* ptr);
