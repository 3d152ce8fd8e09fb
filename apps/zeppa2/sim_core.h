// Shared by the three parts of the simulation: sim.cpp keeps the state (init,
// close, reset, the read-only views), sim_step.cpp the update with its forces
// and reactions, sim_render.cpp the drawing. Not for other modules: they use
// "zeppa2/sim.h".
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvo/coldet.h"
#include "korvo/darray.h"
#include "korvo/font.h"
#include "korvo/sprsheet.h"
#include "korvo/tweakables.h"
#include "korvo/utils.h"
#include "zeppa2/sim.h"

namespace sim_core {

constexpr float kStepRate = 60.0f;  // updates per second
constexpr float kPi = 3.14159265358979f;
constexpr uint32_t kCdMask = 1;
constexpr float kFarPast = -100.0f;  // seconds: a time long gone

// Everything the simulation keeps; defined in sim.cpp, reset whole by
// sim_init_ex and sim_close.
struct State {
    SimConfig cfg{};
    SimServices svc{};
    SimTuning tw{};
    float screen_w = 0, screen_h = 0, width = 0, height = 0;
    Vector2 screen_offset{};
    DArray balls{}, spawns{}, ghosts{};
    CDWorld cd{};
    bool cd_open = false;
    RndContext rng = nullptr;
    LevelDef level{};      // the attempt's level; its spawn list is consumed
    LevelDef level_def{};  // the level as the attempt started (for restarts)
    uint32_t reactions = 0, old_reactions = 0;
    // The level clock is game time minus start_t; last_t is the game time
    // of the last update (or of the reset).
    float start_t = 0, last_t = 0, last_spawn_t = kFarPast;
    bool is_solved = false, reset_level = false, did_not_next = false, did_not_reset = false;
    bool active = false;
    float win_t = kFarPast, reset_t = kFarPast;
    float reaction_start_t = 0, reaction_last_t = kFarPast;
    Vector2 ffield_pos{};
    bool ffield_push = false;
    uint32_t grav_ball = 0, time_ball = 0;
    float grav_volume = 0, time_volume = 0;
    SimBall new_ball{};
    uint32_t spawn_color = 0;
    bool show_tweaks = false;
    SimFfieldCircle ffield_circles[SIM_FFIELD_CIRCLES_MAX]{};
    uint32_t ffield_circle_count = 0;
    bool ac_turns_failed = false, ac_dynamics_failed = false;
    uint32_t ac_persistance_count = 0;
    char prev_level_name[LEVEL_NAME_MAX + 1]{};
    uint32_t attempt = 0;
    // A query whose circle spans more than the wrapped field meets the same
    // ball in two cells; each query acts on a ball once (stamp per slot).
    DArray stamps{};
    uint32_t query_id = 0;
    // The collision objects a field's query met, in its visiting order
    // (CDObj*; its reserve is the room, its size unused).
    DArray hits{};
    Tweaks* tweaks = nullptr;
    FontHandle tweaks_font{};
    bool has_font = false;
    // Sprites.
    bool sprites = false;
    SprHandle spr_background = 0, spr_vignette = 0, spr_grav_in = 0, spr_ffield = 0;
    SprHandle spr_balls[18]{};
    bool spr_ball_set[18]{};
};
extern State S;

// Small helpers.

inline SimBall* ball_at(DArray* a, uint32_t i) { return static_cast<SimBall*>(darray_get(a, i)); }

inline float game_time() { return S.svc.game_time ? S.svc.game_time() : 0.0f; }

inline void effect(const char* name, Vector2 field_pos, float dir) {
    if (S.svc.effect) S.svc.effect(name, field_pos + S.screen_offset, dir);
}

inline void achievement(const char* name) {
    if (S.svc.achievement) S.svc.achievement(name, 1.0f);
}

inline float rnd() { return rand_float_ex(S.rng); }
inline float rnd_range(float a, float b) { return rand_float_range_ex(S.rng, a, b); }

inline bool is_special(const SimBall* b) { return (b->flags & (BALL_GRAVITY | BALL_TIME)) != 0; }
inline bool is_double(const SimBall* b) { return (b->flags & BALL_DOUBLE) != 0; }
inline bool is_white(const SimBall* b) { return (b->flags & BALL_WHITE) != 0; }
inline float mass_of(const SimBall* b) { return 1.0f / b->inv_mass; }
inline Vector2 vel_of(const SimBall* b) { return b->pos - b->old_pos; }
inline float spin_of(const SimBall* b) { return b->angle - b->old_angle; }

// x into [0, w): adds w while negative, else takes the remainder.
inline float wrap_coord(float x, float w) {
    if (x < 0.0f) {
        x = std::fmod(x, w) + w;
        if (x >= w) x -= w;  // -0.00001 + w rounds to w
        if (x < 0.0f) x = 0.0f;
    } else if (x >= w) {
        x = std::fmod(x, w);
    }
    return x;
}

inline bool finite2(Vector2 v) { return std::isfinite(v.x) && std::isfinite(v.y); }

// Brings a ball moved by a contact back into the field (old_pos moves along).
inline void wrap_ball(SimBall* b) {
    float nx = wrap_coord(b->pos.x, S.width), ny = wrap_coord(b->pos.y, S.height);
    b->old_pos.x += nx - b->pos.x;
    b->old_pos.y += ny - b->pos.y;
    b->pos = {nx, ny};
}

// Starts a query: later first_visit calls are true once per ball slot.
inline void begin_query() {
    if (S.stamps.size < S.balls.size) darray_append_nulls(&S.stamps, S.balls.size - S.stamps.size);
    if (++S.query_id == 0) {  // wrapped: forget every stamp
        std::memset(S.stamps.data, 0, (size_t)S.stamps.size * sizeof(uint32_t));
        S.query_id = 1;
    }
}
inline bool first_visit(uint32_t index) {
    uint32_t* st = static_cast<uint32_t*>(darray_get(&S.stamps, index));
    if (*st == S.query_id) return false;
    *st = S.query_id;
    return true;
}

inline void remove_circle(SimBall* b) {
    if (b->cd_obj) {
        coldet_remove_obj(&S.cd, b->cd_obj);
        b->cd_obj = nullptr;
    }
}

// Squared toroidal distance from a to b; the shortest vector to `out` if given.
inline float distance_sq(Vector2 a, Vector2 b, Vector2* out) {
    const float w = S.width, h = S.height;
    const Vector2 offsets[9] = {{0, 0}, {w, 0},  {-w, 0}, {0, h},  {0, -h},
                                {w, h}, {-w, h}, {w, -h}, {-w, -h}};
    Vector2 d = b - a;
    Vector2 best = d;
    float best_sq = vec2_length_sq(d);
    for (uint32_t i = 1; i < 9; i++) {
        Vector2 c = d + offsets[i];
        float sq = vec2_length_sq(c);
        if (sq < best_sq) {
            best_sq = sq;
            best = c;
        }
    }
    if (out) *out = best;
    return best_sq;
}

inline uint32_t count_live() {
    uint32_t n = 0;
    for (uint32_t i = 0; i < S.balls.size; i++)
        if (!ball_at(&S.balls, i)->dead) n++;
    return n;
}

// sim_render.cpp: looks the sprites up (sim_init_ex with `sprites`).
void lookup_sprites();

}  // namespace sim_core
