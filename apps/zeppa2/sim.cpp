// The bubble simulation's state: creation, closing, reset and the read-only
// views. See sim.h for the contract, sim_core.h for how it is split.
#include "zeppa2/sim.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvo/coldet.h"
#include "korvo/darray.h"
#include "korvo/font.h"
#include "korvo/tweakables.h"
#include "korvo/utils.h"
#include "zeppa2/sim_core.h"

namespace sim_core {
// The single state object the three parts share through the extern in sim_core.h. sim_init_ex and
// sim_close both overwrite it with a fresh State{}, so nothing carries over from one run to the
// next.
State S;
}  // namespace sim_core

using namespace sim_core;

namespace {

constexpr const char* kAssetDir = "zeppa2_assets/";
constexpr const char* kPanelFont = "zeppa2_assets/varela.bft";
constexpr const char* kTweaksLarge = "zeppa2_assets/tweaks.mml";
constexpr const char* kTweaksSmall = "zeppa2_assets/tweaks_small.mml";
// Objects a field's query may meet before its buffer grows (a gravity ball's
// reach holds about 50 of a packed field's balls; 64 balls on the smallest
// field, met up to four times each through the wrapping, make 256).
constexpr uint32_t kHitsReserve = 1024;

// Binds each SimTuning field to a name and range in group "sim". The panel gets the field's
// address, so its edits land directly in S.tw. It needs S.tweaks to exist, so it runs only after
// tweaks_init.
void register_tweaks() {
    Tweaks* t = S.tweaks;
    SimTuning& v = S.tw;
    tweaks_group(t, "sim");
    tweaks_float(t, "max_speed", &v.max_speed, 5, 50);
    tweaks_float(t, "ball_mass", &v.ball_mass, 0.5f, 10);
    tweaks_float(t, "grav_mass", &v.grav_mass, 0.5f, 10);
    tweaks_float(t, "linear_damp", &v.linear_damp, 0.99f, 0.999f);
    tweaks_float(t, "angular_damp", &v.angular_damp, 0.9f, 0.99f);
    tweaks_float(t, "mass_increase_factor", &v.mass_increase_factor, 1, 3);
    tweaks_float(t, "collission_trigger_sqr_d", &v.collission_trigger_sqr_d, 10, 100);
    tweaks_float(t, "overlap_resolve_factor", &v.overlap_resolve_factor, 0.5f, 4);
    tweaks_float(t, "ffield_strength", &v.ffield_strength, 500, 5000);
    tweaks_float(t, "ffield_radius", &v.ffield_radius, 50, 300);
    tweaks_float(t, "ffield_freq", &v.ffield_freq, 0.05f, 1);
    tweaks_float(t, "ffield_lifetime", &v.ffield_lifetime, 0.1f, 1);
    tweaks_float(t, "gravity_max_dist", &v.gravity_max_dist, 50, 300);
    tweaks_float(t, "gravity_strength", &v.gravity_strength, 100000, 500000);
    tweaks_float(t, "time_max_dist", &v.time_max_dist, 50, 300);
    tweaks_float(t, "time_strength", &v.time_strength, 1.1f, 3);
    tweaks_float(t, "time_pulse_speed", &v.time_pulse_speed, 1, 20);
    tweaks_float(t, "spawn_anim_len", &v.spawn_anim_len, 0.1f, 1);
    tweaks_float(t, "spawn_maxspeed", &v.spawn_maxspeed, 10, 100);
    tweaks_float(t, "spawn_maxrot", &v.spawn_maxrot, 0, 5);
    tweaks_float(t, "ghost_lifetime", &v.ghost_lifetime, 0.1f, 3);
    tweaks_float(t, "ghost_maxrot", &v.ghost_maxrot, 0, 10);
    tweaks_float(t, "vignette_delay", &v.vignette_delay, 0, 3);
    tweaks_float(t, "vignette_duration", &v.vignette_duration, 1, 10);
    tweaks_float(t, "touch_push_dist", &v.touch_push_dist, 50, 250);
}

}  // namespace

// Exposes distance_sq, which tries the nine shifted copies of b - a. On a 480-wide field, x = 10
// and x = 470 give d.x = 460; the -480 copy yields -20, so the squared distance is 400.
float sim_distance(Vector2 a, Vector2 b, Vector2* out) { return distance_sq(a, b, out); }

// ---- Lifecycle ----------------------------------------------------------------

void sim_init_ex(const SimConfig* config) {
    // Starts from a blank state: the attempt counter, the previous level name and every flag go
    // back to their defaults.
    S = State{};
    S.cfg = *config;
    S.svc = config->services;
    S.screen_w = (float)config->screen_w;
    S.screen_h = (float)config->screen_h;
    S.width = (float)config->sim_w;
    S.height = (float)config->sim_h;
    // Centres the field on the virtual screen. A 568 x 320 screen holding a 480 x 320 field gives
    // an offset of (44, 0).
    S.screen_offset = {(S.screen_w - S.width) / 2.0f, (S.screen_h - S.height) / 2.0f};
    S.balls = darray_create(sizeof(SimBall), 0);
    S.ghosts = darray_create(sizeof(SimBall), 0);
    S.spawns = darray_create(sizeof(SimBall), 0);
    S.stamps = darray_create(sizeof(uint32_t), 0);
    // Room for a busy field's queries from the start: a buffer that grew
    // during play would move where later blocks land, among them the
    // collision world's object chunks, and the order of their addresses
    // decides which ball of a pair the reactions are handed first.
    S.hits = darray_create(sizeof(CDObj*), kHitsReserve);
    // The collision grid's cell size is 53.33 for fields narrower than 1024 (a 480-wide field is 9
    // cells, a 960-wide one 18) and 51.2 otherwise (1024 wide is 20). A field exactly 1136 wide
    // uses 127 instead.
    float cell = S.width < 1024.0f ? 53.333332f : 51.2f;
    if (config->sim_w == 1136) cell = 127.0f;
    coldet_init_ex(&S.cd, cell, S.width, S.height, true, true);
    S.cd_open = true;
    RAND_INIT_EX(&S.rng, config->seed);
    if (config->sprites) lookup_sprites();
    // Far-past times keep both vignettes in sim_render_ex hidden at start. At game time 0, 0 -
    // (-100) = 100 s exceeds the vignette durations.
    S.reset_t = S.win_t = kFarPast;
    if (config->dev) {
        // The font names its texture without the folder.
        S.tweaks_font = font_load_exp(kPanelFont, 1.0f, kAssetDir);
        S.has_font = true;
    }
    const char* path = config->tweak_path;
    if (path == SIM_TWEAKS_AUTO)
        path = sim_auto_tweak_path(config->scr_size, config->screen_w, config->sim_w);
    if (path) {
        // S.tweaks_font stays empty unless the dev switch loaded it above.
        S.tweaks = tweaks_init(path, RectF{10, 40, 1000, 700}, 9, S.tweaks_font);
        S.tweaks->row_height = 90;
        S.tweaks->rows_per_page = 7;
        register_tweaks();
    }
}

// Picks the large file only for a large layout whose screen is no wider than the field. (1, 1024,
// 1024) picks tweaks.mml; (1, 1136, 1024) and any scr_size of 0 pick tweaks_small.mml.
const char* sim_auto_tweak_path(int scr_size, uint32_t screen_w, uint32_t sim_w) {
    return (scr_size != 0 && screen_w <= sim_w) ? kTweaksLarge : kTweaksSmall;
}

void sim_close(void) {
    // The panel is closed before the font it was given is freed. The cd_open and has_font flags
    // keep a never-opened world or a never-loaded font from being released.
    if (S.tweaks) tweaks_close(S.tweaks);
    if (S.cd_open) coldet_close(&S.cd);
    darray_free(&S.balls);
    darray_free(&S.ghosts);
    darray_free(&S.spawns);
    darray_free(&S.stamps);
    darray_free(&S.hits);
    if (S.has_font) font_free(S.tweaks_font);
    if (S.rng) rand_free_ex(S.rng);
    S = State{};
}

void sim_enter(void) { S.active = true; }
void sim_leave(void) {
    // Also hides the tweak panel, so it is not drawn when the simulation is entered again.
    S.active = false;
    S.show_tweaks = false;
}

void sim_reset_to(const LevelDef* level) {
    // Every reset counts as a new attempt, including restarts of the same level.
    S.attempt++;
    S.did_not_next = S.did_not_reset = S.reset_level = S.is_solved = false;
    S.reactions = S.old_reactions = 0;
    // Both times are set to now, so sim_level_time starts at 0. Putting last_spawn_t in the far
    // past places the previous spawn long ago.
    S.start_t = S.last_t = game_time();
    S.last_spawn_t = kFarPast;
    S.ghosts.size = 0;
    S.spawns.size = 0;
    // Each live circle leaves the collision world before the array is emptied. Dropping the slots
    // alone would leave their objects in the world.
    for (uint32_t i = 0; i < S.balls.size; i++) remove_circle(ball_at(&S.balls, i));
    S.balls.size = 0;
    S.level_def = *level;
    // Forces the copied name to end within LEVEL_NAME_MAX characters, so the strcmp and memcpy
    // below stay bounded. n_spawns is capped the same way.
    S.level_def.name[LEVEL_NAME_MAX] = '\0';
    if (S.level_def.n_spawns > LEVEL_MAX_SPAWNS) S.level_def.n_spawns = LEVEL_MAX_SPAWNS;
    S.level = S.level_def;
    S.ac_turns_failed = S.ac_dynamics_failed = false;
    // The persistence count survives only retries of the same level. A different name resets it to
    // 0 and becomes the new previous name.
    if (std::strcmp(S.level.name, S.prev_level_name) != 0) {
        S.ac_persistance_count = 0;
        std::memcpy(S.prev_level_name, S.level.name, sizeof S.prev_level_name);
    }
}

void sim_reset(const char* name) {
    // Begins from the current record, so without a level_get service the same level simply
    // restarts.
    LevelDef l = S.level_def;
    if (S.svc.level_get) S.svc.level_get(name, &l);
    sim_reset_to(&l);
}

const char* sim_level(void) { return S.level.name; }

// ---- Views --------------------------------------------------------------------

const SimBall* sim_balls(uint32_t* count) {
    *count = S.balls.size;
    return static_cast<const SimBall*>(S.balls.data);
}
const SimBall* sim_ghosts(uint32_t* count) {
    *count = S.ghosts.size;
    return static_cast<const SimBall*>(S.ghosts.data);
}
const SimBall* sim_spawns(uint32_t* count) {
    *count = S.spawns.size;
    return static_cast<const SimBall*>(S.spawns.data);
}
// Walks every slot on each call and skips the dead ones, since the array keeps dead slots.
uint32_t sim_live_count(void) { return count_live(); }
uint32_t sim_reactions(void) { return S.reactions; }
bool sim_is_solved(void) { return S.is_solved; }
bool sim_is_lost(void) { return S.reset_level; }
uint32_t sim_attempt(void) { return S.attempt; }
float sim_start_time(void) { return S.start_t; }
float sim_win_time(void) { return S.win_t; }
float sim_level_time(void) {
    // Frozen at the win, otherwise measured up to the last update. It is clamped so that a clock
    // reading earlier than start_t gives 0.
    const float t = (S.is_solved ? S.win_t : S.last_t) - S.start_t;
    return t > 0.0f ? t : 0.0f;
}
const SimFfieldCircle* sim_ffield_circles(uint32_t* count) {
    *count = S.ffield_circle_count;
    return S.ffield_circles;
}
Vector2 sim_screen_offset(void) { return S.screen_offset; }
Vector2 sim_field_size(void) { return {S.width, S.height}; }
Vector2 sim_screen_size(void) { return {S.screen_w, S.screen_h}; }

SimStatus sim_status(void) {
    SimStatus s{};
    const LevelDef& def = S.level_def;
    s.level = S.level.name;
    s.solved = S.is_solved;
    s.lost = S.reset_level;
    s.time = sim_level_time();
    s.reactions = S.reactions;
    s.par_time = def.par_time;
    s.par_reactions = def.par_reactions;
    // The cast truncates, so 12.9 s of level time scores as 12 seconds.
    s.score = level_compute_score(&def, s.reactions, (uint32_t)s.time);  // whole seconds, as shown
    const uint32_t max = level_max_score(&def);
    // Guarded against a zero maximum and then clamped: a score of 1200 against a maximum of 1000
    // gives 1.0.
    s.score_frac = max ? (double)s.score / (double)max : 0.0;
    if (s.score_frac > 1) s.score_frac = 1;
    s.balls = count_live();
    return s;
}

void sim_reseed(uint32_t seed) {
    // Frees the old generator and clears the handle before RAND_INIT_EX fills it again from the
    // new seed.
    if (S.rng) rand_free_ex(S.rng);
    S.rng = nullptr;
    RAND_INIT_EX(&S.rng, seed);
}
SimTuning* sim_tuning(void) { return &S.tw; }
