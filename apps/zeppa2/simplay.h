// Automated players of the bubble simulation, over the headless driver
// (simdrv.h): blind players that never look at the field, and a human-like
// player whose hand, eyes and aim have human limits. The level tests, the
// automated player (tools) and the level report use them.
//
// All of them play the attempt the driver has just started (simdrv_start)
// until it is decided or `max_steps` steps (1/60 s each) have run, and give
// back the outcome. Pointers are virtual-screen coordinates; the field lies
// centred on the screen.
//
// Blind players: a fixed pattern of pointer and buttons in time, the same on
// every level, e.g. the left button held at the centre of the field. Winning
// a level this way means the level does not ask the player to look.
//
// The human-like player (`simplay_human`):
//   - eyes: it sees the field as it was `reaction_s` ago (0.25 s) and
//     extrapolates each bubble along its seen velocity to now;
//   - mind: it re-plans every `replan_s` (0.2 s, five times a second). A plan
//     is a goal (two bubbles of one colour to merge, a double to burst on the
//     other colour, a double to feed to a gravity or time bubble) and a way to
//     reach it (pull at the pair's midpoint, pull at the target, push the
//     mover from behind). It chooses goals near the pointer and near each
//     other, and, being careful, only goals after which the bubbles it knows
//     (the field and the level's later spawns) can still all vanish by their
//     colour counts (`simplay_winnable`). It keeps a goal for a while before
//     it changes its mind;
//   - hand: the pointer moves at most `hand_speed` screen widths per second
//     towards the aimed point; the aim misses by a normal error of `aim_sd`
//     screen pixels; the button is lifted while the hand travels far.
// Random choices come from `seed`, apart from the simulation's generator.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "korvo/geometry.h"
#include "zeppa2/levels.h"
#include "zeppa2/simdrv.h"

// The players' own generator (xorshift), apart from the simulation's: a seed
// gives the same choices on every run. `s` must not be 0.
struct SimPlayRng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    // Uniform in [0, 1).
    float unit() { return (float)(next() & 0xFFFFFF) / 16777216.0f; }
    // Uniform in 0 .. n - 1 (n > 0).
    int below(int n) { return (int)(unit() * (float)n) % n; }
    // Standard normal (Box-Muller).
    float normal() {
        const float u = std::max(unit(), 1e-7f), v = unit();
        return std::sqrt(-2.0f * std::log(u)) * std::cos(6.2831853f * v);
    }
};

enum SimPlayBlind : uint32_t {
    BLIND_NONE = 0,          // no input at all
    BLIND_LEFT_CENTRE,       // left button held at the field's centre
    BLIND_RIGHT_CENTRE,      // right button held at the centre
    BLIND_LEFT_UPPER_LEFT,   // left held at a quarter of the way from the top left
    BLIND_LEFT_UPPER_RIGHT,  // ... and the other three quarter points
    BLIND_LEFT_LOWER_LEFT,
    BLIND_LEFT_LOWER_RIGHT,
    BLIND_RIGHT_UPPER_LEFT,  // right held at the upper left quarter point
    BLIND_TOGGLE_CENTRE,     // left at the centre, 0.5 s held, 0.5 s released
    BLIND_ALTERNATE_CENTRE,  // left 1 s, right 1 s, at the centre
    BLIND_CIRCLE,            // left held, circling the centre (radius h/4, 4 s a turn)
    BLIND_SWEEP,             // left held, sweeping the centre line edge to edge in 6 s
    SIMPLAY_BLIND_COUNT
};

struct SimPlayResult {
    bool won, lost;      // decided this way (neither: ran out of steps)
    float time;          // seconds of the attempt at the decision (or at the end)
    uint32_t reactions;  // at the decision or the end
    uint32_t steps;      // steps played
};

// A short name ("left-centre") of a blind policy.
const char* simplay_blind_name(uint32_t policy);
// The blind input at an attempt's step `step` on a screen of the given size
// with the field of `field` centred on it.
SimDrvInput simplay_blind_input(uint32_t policy, uint32_t step, Vector2 screen, Vector2 field);
// Plays the started attempt with a blind policy.
SimPlayResult simplay_blind(uint32_t policy, uint32_t max_steps);

struct SimHumanParams {
    float hand_speed = 1.0f;  // screen widths per second
    float reaction_s = 0.25f;
    float replan_s = 0.2f;
    float aim_sd = 6.0f;  // screen pixels
    uint64_t seed = 1;
};

// Plays the started attempt of `level` (its record: the later spawns it
// knows) as the human-like player.
SimPlayResult simplay_human(const SimHumanParams* params, const LevelDef* level,
                            uint32_t max_steps);

// The colour count check of a careful player. Counts of plain bubbles by
// colour (singles, doubles) and the gravity and time bubbles by colour and
// radius; `pending` tells that more spawns will come (no loss until then).
// True when some order of reactions clears everything: singles merge into
// doubles, a double and a single or two doubles of one colour vanish (two
// doubles leave a single), a double bursts on the other colour (one double
// and a single: two of each colour; two doubles: three of each), a double
// fed to a special grows it by 4 (past 24 it bursts into five singles of its
// colour) or, of the other colour, shrinks it by 4 (below 16 it leaves one
// single of its colour); at most two plain bubbles left (a double counting
// two) with nothing to come loses.
struct SimPlayCounts {
    uint32_t singles[2], doubles[2];  // [0] black, [1] white
    uint32_t n_specials;
    uint32_t special_white[4];
    float special_radius[4];
    bool pending;
};
bool simplay_winnable(const SimPlayCounts* counts);
// The counts of the current field plus the spawns of `level` not yet due at
// the level time `level_t`.
SimPlayCounts simplay_counts_now(const LevelDef* level, float level_t);
