// The state stack: named states (script tables or engine callback records),
// a stack of them with timed transitions, and the frame step that drives the
// game loop.
//
// Table limits: 32 registered names of at most 15 bytes, 32 callback states,
// 16 stacked states, push_multi of at most 8 names and 256 name bytes. Past a
// limit a script function raises a script error; the engine's register and
// push log a fatal error (also for an unknown name), its multiple pop stops at
// the bottom and its replace on an empty stack warns. Nothing is ever written
// outside the tables.
#pragma once

#include <cstdint>
#include <lua.hpp>

constexpr int TAMSA_MAX_STATES = 32;
constexpr int TAMSA_STATE_NAME_SIZE = 16;  // bytes, terminating zero included
constexpr int TAMSA_MAX_STACK = 16;
constexpr int TAMSA_MAX_PUSH_MULTI = 8;
constexpr int TAMSA_PUSH_MULTI_BYTES = 256;
// Longest state data a stack file may carry; longer entries reject the file.
constexpr uint32_t TAMSA_MAX_STATE_DATA = 1u << 20;

struct StateCallbacks {
    void (*init)(void);
    void (*close)(void);
    void (*preenter)(void);
    void (*enter)(void);
    void (*leave)(void);
    void (*postleave)(void);
    void (*save)(void);
    void (*load)(const char* data);
    bool (*update)(void);
    bool (*render)(float t);
};

void tamsa_states_register(const char* name, const StateCallbacks* callbacks);
void tamsa_states_push(const char* name);
void tamsa_states_push_multi(const char** names, uint32_t count);
void tamsa_states_replace(const char* name);
// Pops one state; nothing on an empty stack.
void tamsa_states_pop(void);
void tamsa_states_pop_multi(uint32_t count);
uint32_t tamsa_states_count(void);
// Name of the state i places below the top, or null outside the stack.
const char* tamsa_states_at(uint32_t i);
void tamsa_states_set_transition_len(float seconds);
float tamsa_states_transition_len(void);
void tamsa_states_save(const char* path);
bool tamsa_states_load(const char* path);
void tamsa_states_start(void);
bool tamsa_states_step(void);
void tamsa_states_end(void);
float tamsa_state_time(const char* name);
void tamsa_states_prerender_cb(void (*cb)(void));
void tamsa_states_app_suspend(void);

// Called by the host before it closes its state: warns about a non-empty
// stack and forgets everything (the opener of the next host starts afresh).
void _tamsa_states_close(void);

// The frame services the step uses: the frame clock in seconds, presenting
// the frame and the per-frame system update. They default to the platform
// layer; a test or a headless tool may put its own in (null restores the
// default).
struct StatesPlatform {
    float (*time_s)(void);
    void (*present)(void);
    bool (*system_update)(void);
};
void tamsa_states_set_platform(const StatesPlatform* platform);
