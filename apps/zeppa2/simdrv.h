// Headless driver of the bubble simulation: no window, no script host, no
// sound. The driver owns the game clock, the pointer and the buttons, the
// scheduler of the simulation's delayed calls (next level, restart), and it
// records what the simulation reports (effects, achievements, state pushes,
// solved levels) as events. Used by the tests, the replay tool and automated
// players.
//
// Typical use:
//   SimDrvConfig c = simdrv_default_config();   // 480 x 320 field, seed 1
//   c.levels_path = "zeppa2_assets/levels.mml"; // or null and simdrv_start_level
//   simdrv_open(&c);
//   simdrv_start("l1");
//   while (!simdrv_outcome().decided) simdrv_step({pointer, SIMDRV_LEFT});
//   simdrv_close();
//
// Time: each `simdrv_step` is one frame. While the simulation is active it
// runs one `sim_update` at the game clock and advances the game clock by
// exactly 1/60 s (kept as a frame count, so no rounding drift). Inactive (the
// game's menu on top), the game state does not run: no update, and the game
// clock stands still. Either way the frame then runs the delayed calls that
// became due, counted in frames (real time), as the game's system update does.
//
// Determinism: with the same config, level and inputs, two runs give
// bit-identical balls (the simulation draws its randomness from its own
// generator, seeded from `seed`).
//
// Everything the driver allocates is tracked and released by simdrv_close.
#pragma once

#include <cstdint>

#include "korvo/geometry.h"
#include "zeppa2/levels.h"
#include "zeppa2/sim.h"
#include "zeppa2/simreplay.h"

constexpr uint8_t SIMDRV_LEFT = SIMREPLAY_LEFT;    // pull
constexpr uint8_t SIMDRV_RIGHT = SIMREPLAY_RIGHT;  // push
constexpr uint32_t SIMDRV_MAX_PENDING = 32;        // delayed calls waiting at once
constexpr uint32_t SIMDRV_EVENT_NAME = 24;

struct SimDrvConfig {
    uint32_t field_w, field_h;    // the field
    uint32_t screen_w, screen_h;  // the virtual screen (pointer coordinates)
    uint32_t seed;
    int scr_size;
    // Level list to load (levels_reset) or null. Without one, levels are given
    // as records to simdrv_start_level and there is no next level.
    const char* levels_path;
    // With a level list the progress store is opened (the list reads it);
    // null means a scratch store in the temp folder, removed at close. The
    // driver writes no progress: solved levels are events only.
    const char* progress_path;
    bool record_events;  // keep SimDrvEvent records
    bool record_replay;  // keep the inputs of the current attempt as a replay
    // Look the sprites up for sim_render (a sprite sheet must be loaded and
    // a window open); off by default.
    bool sprites;
};

struct SimDrvInput {
    Vector2 pointer;  // virtual screen coordinates
    uint8_t buttons;  // SIMDRV_LEFT | SIMDRV_RIGHT
};

enum SimDrvEventKind : uint32_t {
    SIMDRV_EFFECT = 0,       // name, pos (screen), value = direction
    SIMDRV_AMBIENT = 1,      // name, value = level
    SIMDRV_ACHIEVEMENT = 2,  // name, value = progress
    SIMDRV_STATE_PUSH = 3,   // name
    SIMDRV_SOLVE = 4,        // name = level, reactions, seconds
};

struct SimDrvEvent {
    uint32_t kind;
    char name[SIMDRV_EVENT_NAME];
    Vector2 pos;
    float value;
    uint32_t reactions, seconds;
    uint32_t step;  // steps since simdrv_open when it happened
};

struct SimDrvOutcome {
    bool decided;  // the attempt started last has been won or lost
    bool won, lost;
    float time;          // seconds from the attempt's start to the decision
    uint32_t reactions;  // reactions of the attempt at the decision
    uint32_t score;      // level score of a win (0 otherwise)
    uint32_t steps;      // steps of the attempt up to the decision
};

// 480 x 320 field and screen, seed 1, small screen, no level file, events on.
SimDrvConfig simdrv_default_config(void);

// Creates the simulation headless (no tweak file, no sprites). Loads the
// level list when a path is given (its fatal messages apply).
void simdrv_open(const SimDrvConfig* config);
void simdrv_close(void);

// Starts an attempt at the named level of the list (sim_reset) and enters
// the simulation. Returns false when the name is not in the list.
bool simdrv_start(const char* level_name);
// Starts an attempt at a level record (its name is kept for the outcome).
void simdrv_start_level(const LevelDef* level);
// One step with this input.
void simdrv_step(const SimDrvInput* input);
// Steps without input until `steps` have run or the attempt is decided.
void simdrv_run(uint32_t steps);
// A frame that took `seconds` (a stall): the game clock moves on that far
// before the next step's update.
void simdrv_stall(float seconds);
// sim_enter / sim_leave (inactive: the game's menu on top).
void simdrv_set_active(bool active);

float simdrv_time(void);      // the game clock: seconds
uint32_t simdrv_steps(void);  // frames since simdrv_open
SimDrvOutcome simdrv_outcome(void);

const SimDrvEvent* simdrv_events(uint32_t* count);
void simdrv_clear_events(void);
// How many recorded events of a kind carry the name.
uint32_t simdrv_count(uint32_t kind, const char* name);

// The inputs of the current attempt (record_replay), with the config's seed,
// the level name and sizes. Valid until the next start or close.
const SimReplay* simdrv_replay(void);
// Plays a replay's steps on a fresh attempt of its level (the driver must be
// open with the replay's sizes and seed and a level list holding the level).
// Stops at the decision when `stop_at_outcome`. False when the level is not
// in the list.
bool simdrv_play(const SimReplay* replay, bool stop_at_outcome);
