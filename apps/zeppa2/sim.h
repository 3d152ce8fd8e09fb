// The bubble simulation: the wrapping field, its balls, spawns and ghosts, the
// forces (gravity balls, time balls, the player's force field), the reactions
// between touching balls, win and loss, and the drawing of the field.
//
// Units: positions in field units (virtual-screen pixels, origin top left,
// y down); velocities handed in are units per second; one `sim_update` is one
// step of 1/60 s and a ball's velocity is its per-step displacement
// `pos - old_pos`. Times are seconds of the game clock read through the
// services (the "game" state's clock in the game).
//
// The simulation is cut by concern: sim.cpp holds the state, creation, reset
// and the views, sim_step.cpp the update, sim_render.cpp the drawing
// (sim_core.h is their shared state). The game's wiring of the services to the
// engine is game_sim.h.
//
// Everything the simulation needs from the outside (the clock, the pointer,
// effects, achievements, the level list, the progress store, the scheduler,
// the state stack) goes through `SimServices`, so the whole simulation runs
// headless and deterministically: with the same seed, level and inputs two
// runs give bit-identical balls. The headless driver (simdrv.h) builds on it.
//
// Invariants kept at every step: no ball, spawn or ghost ever holds a NaN or
// infinite coordinate, and every live ball's `pos` lies in
// [0, width) x [0, height).
#pragma once

#include <cstdint>

#include "korvo/geometry.h"
#include "korvo/sys_misc_sdl.h"
#include "zeppa2/levels.h"

// Ball kind bits (`SimBall::flags`).
constexpr uint32_t BALL_WHITE = 1;
constexpr uint32_t BALL_DOUBLE = 2;
constexpr uint32_t BALL_GRAVITY = 4;
constexpr uint32_t BALL_TIME = 8;
constexpr uint32_t BALL_TRIPLE = 16;  // ghosts only

constexpr float SIM_BALL_RADIUS = 16.0f;
constexpr float SIM_PAIR_DISPLACEMENT = 1.5f;
constexpr float SIM_WIN_VIGNETTE_DURATION = 1.0f;
constexpr uint32_t SIM_FFIELD_CIRCLES_MAX = 32;

struct CDObj;

// One ball, pending spawn or ghost.
struct SimBall {
    Vector2 pos;       // centre
    Vector2 old_pos;   // centre one step earlier
    Vector2 force;     // gathered for the next step, cleared after it
    float angle;       // radians
    float old_angle;   // one step earlier
    float radius;      // bounding radius
    float inv_mass;    // 1 / mass
    float t;           // level time of spawning; -1 from reactions; ghosts: game time of birth
    float time_scale;  // factor of this step's motion, 1 after every step
    uint32_t flags;    // kind bits above
    CDObj* cd_obj;     // circle in the collision world; null for spawns and ghosts
    uint8_t dead;      // vanished; the slot is free for reuse
};

// A visual force-field circle.
struct SimFfieldCircle {
    Vector2 pos;
    float radius;
    float t;          // game time of creation
    uint8_t attract;  // made by the pulling button
    Color color;
};

// The 25 tuning values (group "sim" of the tweakables), with their defaults.
// A step is one update, 1/60 s; masses are relative (a plain ball weighs
// `ball_mass`); forces are mass x field units / s^2.
struct SimTuning {
    float max_speed = 15;                 // field units per step, the fastest a ball moves
    float ball_mass = 2;                  // mass of a single ball
    float grav_mass = 6;                  // mass of a size-0 gravity ball
    float linear_damp = 0.997f;           // velocity kept per step
    float angular_damp = 0.99f;           // spin kept per step
    float mass_increase_factor = 1.3f;    // mass factor per size step of a special ball
    float collission_trigger_sqr_d = 50;  // squared field units: a contact this hard sounds
    float overlap_resolve_factor = 1.5f;  // share of an overlap (x inverse mass) undone per step
    float ffield_strength = 1500;         // force at the force field's centre
    float ffield_radius = 160;            // field units
    float ffield_freq = 0.2f;             // seconds between two circles drawn in one place
    float ffield_lifetime = 0.5f;         // seconds a force-field circle shows
    float gravity_max_dist = 200;         // field units a gravity ball reaches
    float gravity_strength = 200000;      // force x squared field units / squared mass
    float time_max_dist = 160;            // field units a time ball reaches
    float time_strength = 2;              // time factor at the centre, per mass over ball_mass
    float time_pulse_speed = 8;           // radians per second of a time ball's pulse
    float spawn_anim_len = 0.5f;          // seconds a new ball takes to grow in
    float spawn_maxspeed = 30;            // field units per second of a random spawn, at most
    float spawn_maxrot = 2;               // radians per second of a new ball's spin, at most
    float ghost_lifetime = 1;             // seconds a merged triple fades for
    float ghost_maxrot = 7;               // radians per second of a ghost's spin, at most
    float vignette_delay = 1;             // seconds from a loss to its vignette
    float vignette_duration = 5;          // seconds of the loss vignette
    float touch_push_dist = 130;          // field units: circles nearer than this are one place
};

using SimTaskFunc = void (*)(void* userdata);

// The outside world. A null entry is a no-op (or "nothing held", time 0,
// "no such level").
struct SimServices {
    float (*game_time)(void);                 // seconds
    bool (*button_held)(MouseButton button);  // MBTN_LEFT / MBTN_RIGHT
    Vector2 (*pointer)(void);                 // screen (virtual) coordinates
    uint32_t (*touch_count)(void);
    bool (*quit_released)(void);  // KEY_QUIT went up
    bool (*char_released)(char c);
    void (*states_push)(const char* name);
    void (*schedule)(SimTaskFunc func, uint32_t delay_ms, void* userdata);
    void (*effect)(const char* name, Vector2 screen_pos, float dir);
    void (*ambient)(const char* name, float level);
    void (*particles_update)(float t);
    void (*achievement)(const char* name, float progress);
    void (*level_solve)(const char* name, uint32_t reactions, uint32_t seconds);
    bool (*level_get)(const char* name, LevelDef* out);  // false: not in the list
    const LevelDef* (*level_next)(const char* name);     // null: none
};

struct SimConfig {
    uint32_t screen_w, screen_h;  // virtual screen
    uint32_t sim_w, sim_h;        // field
    uint32_t seed;                // the simulation's own random generator
    int scr_size;                 // 1 large-screen layouts, 0 small
    bool retina;                  // double-density assets
    bool dev;                     // the "-e" switch
    // Tweak file to load and save on close; null: built-in values, nothing
    // written. `SIM_TWEAKS_AUTO` chooses as the game does.
    const char* tweak_path;
    // Sprite sheet entries are looked up when true (needs a loaded sheet).
    bool sprites;
    SimServices services;
};

inline const char* const SIM_TWEAKS_AUTO = "?auto";
// The shipped tweak file `SIM_TWEAKS_AUTO` stands for with these sizes.
const char* sim_auto_tweak_path(int scr_size, uint32_t screen_w, uint32_t sim_w);

// Creates the simulation (the game's configuration: game_sim.h).
void sim_init_ex(const SimConfig* config);
// Saves the tweak file (when one is used), frees the world and the arrays.
void sim_close(void);
void sim_enter(void);
void sim_leave(void);
// Starts the named level from the beginning (a name not in the list keeps
// the previous level record).
void sim_reset(const char* name);
// Starts the given level record (tests, the driver, the fuzzer).
void sim_reset_to(const LevelDef* level);
const char* sim_level(void);
void sim_update(void);
void sim_render(void);
void sim_render_ex(bool no_vignettes);

// Squared toroidal distance from a to b; the shortest vector to `out` if given.
float sim_distance(Vector2 a, Vector2 b, Vector2* out);

// Queues a ball to join the field at the end of the next step, as the
// level's spawns do. `vel` in units per second.
void sim_spawn(Vector2 pos, Vector2 vel, uint32_t flags, float t, float size);
// Adds the queued spawns now (the update does so after its contacts), for
// direct placement.
void sim_flush_spawns(void);

// Read-only views. Pointers stay valid until the next update or reset.
const SimBall* sim_balls(uint32_t* count);  // includes dead slots
const SimBall* sim_ghosts(uint32_t* count);
const SimBall* sim_spawns(uint32_t* count);
uint32_t sim_live_count(void);
uint32_t sim_reactions(void);
bool sim_is_solved(void);
bool sim_is_lost(void);
uint32_t sim_attempt(void);  // increases at every reset
float sim_start_time(void);  // game time of the current attempt's start
float sim_win_time(void);    // game time of the win, -100 before
const SimFfieldCircle* sim_ffield_circles(uint32_t* count);
Vector2 sim_screen_offset(void);
Vector2 sim_field_size(void);   // the field's width and height
Vector2 sim_screen_size(void);  // the virtual screen's width and height
// The attempt as the HUD shows it.
struct SimStatus {
    const char* level;  // sim_level()
    // Seconds from the attempt's start to now (the services' clock), frozen
    // at the win; never negative.
    float time;
    uint32_t reactions;
    uint32_t par_time, par_reactions;  // of the attempt's level
    bool solved, lost;
    uint32_t score;     // level_compute_score with `time` rounded to whole seconds
    double score_frac;  // score over level_max_score, at most 1; 0 when that is 0
    uint32_t balls;     // live balls
};
SimStatus sim_status(void);
// Restarts the simulation's random generator from `seed` (as sim_init_ex
// seeds it): a replay's attempt draws what it drew when it was recorded.
void sim_reseed(uint32_t seed);
// The tuning values; changes take effect at the next step.
SimTuning* sim_tuning(void);
