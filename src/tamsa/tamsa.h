// The script host: the process's one Lua 5.1 interpreter state, its module
// openers, the main script and calls from the engine into scripts.
//
// Everything here runs on the main thread. A script error in a call from the
// engine into scripts (state functions, game_init, game_close, tamsa_call, the
// pre-render callback) ends the process with exit status 1: standard error
// gets "PANIC: unprotected error in call to Lua API (%s)" with the error text,
// then the stack traceback; the log gets the same lines at error level; the
// log's fatal hooks run (so the progress store is written). Such a call made
// while a script runs (from a script binding) lets the error reach the
// script, where pcall can catch it.
#pragma once

#include <cstddef>
#include <lua.hpp>

#include "korvo/files.h"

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
// extension "lc" beside it is preferred. A failure (a missing file, a syntax
// or run-time error) is logged as a warning and printed on standard error as
// "An error occured:\n%s\n"; the host carries on. 0 when the script ran, 1
// when it failed.
int tamsa_run_ex(const char* path);
// tamsa_init, tamsa_run_ex(path), tamsa_close.
int tamsa_run(const char* path);

// tamsa_run_ex(path), then tamsa_states_postinit. False when the main script
// failed (game_init is still called when it exists).
bool tamsa_states_init(const char* path);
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

// Calls the function below the nargs arguments on top of the stack, as
// lua_call does, with the failure handling described at the top.
void tamsa_call_function(lua_State* l, int nargs, int nresults);

// Runs incremental collection steps until one frees nothing or the budget in
// milliseconds is spent; at least one step runs.
void tamsa_gc(unsigned ms);
void tamsa_full_gc(void);
lua_State* tamsa_lua_state(void);
void tamsa_close(void);

// Held by a script binding while it does file work: a file error then raises a
// script error on l with the file layer's text (which pcall can catch) instead
// of ending the program.
class TamsaFileErrors {
public:
    explicit TamsaFileErrors(lua_State* l);

private:
    FileErrorScope scope_;
};

// Internal pieces, visible for tests: the pooling allocator (lua_Alloc
// contract), the panic handler and the pooled state constructor.
void* tamsa_alloc(void* ud, void* ptr, size_t osize, size_t nsize);
int tamsa_panic(lua_State* l);
lua_State* tamsa_newstate(void);
// Whether the pooled allocator's pools own the block (false in plain mode).
bool tamsa_pool_owns(const void* ptr);
