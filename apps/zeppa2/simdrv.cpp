// Headless driver of the bubble simulation. See simdrv.h.
#include "zeppa2/simdrv.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>

#include "korvo/darray.h"
#include "korvo/keyval.h"
#include "korvo/log.h"

namespace {

struct Pending {
    // Measured in S.steps, the frame count that runs whether or not the game is active.
    uint64_t due_step;
    SimTaskFunc func;
    void* userdata;
};

struct State {
    SimDrvConfig cfg{};
    bool open = false;
    uint64_t steps = 0;       // frames since open (the scheduler's real time)
    uint64_t game_steps = 0;  // frames the game state ran: the game clock is this / 60
    bool active = false;
    SimDrvInput input{};
    Pending pending[SIMDRV_MAX_PENDING]{};
    uint32_t pending_count = 0;
    DArray events{};
    LevelDef level{};  // the attempt's level as started
    uint64_t attempt_start_step = 0;
    uint32_t attempt = 0;  // sim_attempt() of the attempt started last
    SimDrvOutcome outcome{};
    SimReplay replay{};
    bool has_replay = false;
    bool loaded_levels = false;
    char scratch_store[64] = "";  // the scratch progress store, when one is used
};
State S;

// The game clock is game_steps / 60, computed in double before narrowing.
float now() { return (float)((double)S.game_steps / 60.0); }

void add_event(uint32_t kind, const char* name, Vector2 pos, float value) {
    if (!S.cfg.record_events) return;
    SimDrvEvent e{};
    e.kind = kind;
    // e starts zeroed and at most SIMDRV_EVENT_NAME - 1 bytes are copied, so the name stays
    // terminated. A null name becomes empty.
    std::strncpy(e.name, name ? name : "", SIMDRV_EVENT_NAME - 1);
    e.pos = pos;
    e.value = value;
    // Events are stamped with the real frame count, not game frames.
    e.step = (uint32_t)S.steps;
    darray_append(&S.events, &e);
}

float svc_time() { return now(); }
bool svc_button(MouseButton b) {
    if (b == MBTN_LEFT) return (S.input.buttons & SIMDRV_LEFT) != 0;
    if (b == MBTN_RIGHT) return (S.input.buttons & SIMDRV_RIGHT) != 0;
    return false;
}
Vector2 svc_pointer() { return S.input.pointer; }
void svc_push(const char* name) { add_event(SIMDRV_STATE_PUSH, name, {0, 0}, 0); }
void svc_schedule(SimTaskFunc f, uint32_t delay_ms, void* ud) {
    // When the table is full, the new call is dropped with a warning.
    if (S.pending_count == SIMDRV_MAX_PENDING) {
        LOG_WARNING("simdrv: too many delayed calls; one is dropped");
        return;
    }
    // Due at the first frame end whose clock has reached the delay.
    uint64_t due = S.steps + ((uint64_t)delay_ms * 60 + 999) / 1000;
    S.pending[S.pending_count++] = {due, f, ud};
}
void svc_effect(const char* name, Vector2 p, float dir) { add_event(SIMDRV_EFFECT, name, p, dir); }
void svc_ambient(const char* name, float level) { add_event(SIMDRV_AMBIENT, name, {0, 0}, level); }
void svc_achievement(const char* name, float p) { add_event(SIMDRV_ACHIEVEMENT, name, {0, 0}, p); }
void svc_solve(const char* name, uint32_t reactions, uint32_t seconds) {
    // Reactions and seconds are attached to the event add_event has just appended, which is why
    // this returns early when events are not recorded.
    if (!S.cfg.record_events) return;
    add_event(SIMDRV_SOLVE, name, {0, 0}, 0);
    SimDrvEvent* e = static_cast<SimDrvEvent*>(darray_get(&S.events, S.events.size - 1));
    e->reactions = reactions;
    e->seconds = seconds;
}
bool svc_level_get(const char* name, LevelDef* out) {
    // The level is found by a linear search for its name; nothing is found before levels are
    // loaded.
    if (!S.loaded_levels) return false;
    for (uint32_t i = 0; i < levels_count(); i++)
        if (std::strcmp(levels_at(i)->name, name) == 0) {
            *out = *levels_at(i);
            return true;
        }
    return false;
}
const LevelDef* svc_level_next(const char* name) {
    return S.loaded_levels ? levels_next(name) : nullptr;
}

void run_due() {
    // Calls scheduled by a call run at the next frame end at the earliest.
    uint32_t n = S.pending_count;
    // Calls are removed in order and run in place. n counts only calls present on entry, so a call
    // scheduled by one of them waits for a later frame end even when already due.
    for (uint32_t i = 0; i < n && i < S.pending_count;) {
        if (S.pending[i].due_step <= S.steps) {
            Pending p = S.pending[i];
            for (uint32_t j = i + 1; j < S.pending_count; j++) S.pending[j - 1] = S.pending[j];
            S.pending_count--;
            n--;
            p.func(p.userdata);
        } else {
            i++;
        }
    }
}

// The attempt id and start frame are recorded, the outcome is cleared, and a new replay replaces
// any old one when recording is on.
void begin_attempt() {
    S.attempt = sim_attempt();
    S.attempt_start_step = S.game_steps;
    S.outcome = SimDrvOutcome{};
    if (S.has_replay) simreplay_free(&S.replay);
    S.has_replay = false;
    if (S.cfg.record_replay) {
        simreplay_create(&S.replay, S.cfg.seed, S.level.name, S.cfg.field_w, S.cfg.field_h,
                         S.cfg.screen_w, S.cfg.screen_h, S.cfg.scr_size);
        S.has_replay = true;
    }
    S.active = true;
    sim_enter();
}

void check_outcome() {
    // An outcome is fixed once per attempt. A win or loss seen after the simulation has moved to
    // another attempt is ignored.
    if (S.outcome.decided || sim_attempt() != S.attempt) return;
    bool won = sim_is_solved(), lost = sim_is_lost();
    if (!won && !lost) return;
    S.outcome.decided = true;
    S.outcome.won = won;
    S.outcome.lost = lost;
    // Steps are game frames since the attempt began.
    S.outcome.steps = (uint32_t)(S.game_steps - S.attempt_start_step);
    S.outcome.time = sim_level_time();
    S.outcome.reactions = sim_reactions();
    if (won) {
        S.outcome.score =
            level_compute_score(&S.level, S.outcome.reactions, (uint32_t)S.outcome.time);
    }
}

}  // namespace

SimDrvConfig simdrv_default_config(void) {
    SimDrvConfig c{};
    c.field_w = c.screen_w = 480;
    c.field_h = c.screen_h = 320;
    c.seed = 1;
    c.scr_size = 0;
    c.record_events = true;
    return c;
}

void simdrv_open(const SimDrvConfig* config) {
    S = State{};
    S.cfg = *config;
    S.open = true;
    S.events = darray_create(sizeof(SimDrvEvent), 0);
    if (config->levels_path) {
        const char* store = config->progress_path;
        // Without a progress path, a scratch store named after the process id is used. It is
        // removed before use and again on close.
        if (!store) {
            std::snprintf(S.scratch_store, sizeof S.scratch_store, "/tmp/zeppa_simdrv_%d.db",
                          (int)getpid());
            std::remove(S.scratch_store);
            store = S.scratch_store;
        }
        keyval_init(store);
        levels_reset(config->levels_path);
        S.loaded_levels = true;
    }
    SimConfig sc{};
    sc.screen_w = config->screen_w;
    sc.screen_h = config->screen_h;
    sc.sim_w = config->field_w;
    sc.sim_h = config->field_h;
    sc.seed = config->seed;
    sc.scr_size = config->scr_size;
    sc.tweak_path = nullptr;
    sc.sprites = config->sprites;
    SimServices& s = sc.services;
    s.game_time = svc_time;
    s.button_held = svc_button;
    s.pointer = svc_pointer;
    s.states_push = svc_push;
    s.schedule = svc_schedule;
    s.effect = svc_effect;
    s.ambient = svc_ambient;
    s.achievement = svc_achievement;
    s.level_solve = svc_solve;
    s.level_get = svc_level_get;
    s.level_next = svc_level_next;
    sim_init_ex(&sc);
}

void simdrv_close(void) {
    if (!S.open) return;
    sim_close();
    if (S.loaded_levels) {
        levels_close();
        keyval_close();
        if (S.scratch_store[0]) std::remove(S.scratch_store);
    }
    if (S.has_replay) simreplay_free(&S.replay);
    darray_free(&S.events);
    S = State{};
}

bool simdrv_start(const char* level_name) {
    LevelDef l{};
    if (!svc_level_get(level_name, &l)) return false;
    S.level = l;
    sim_reset(level_name);
    begin_attempt();
    return true;
}

void simdrv_start_level(const LevelDef* level) {
    S.level = *level;
    sim_reset_to(level);
    begin_attempt();
}

void simdrv_step(const SimDrvInput* input) {
    S.input = input ? *input : SimDrvInput{};
    // Input is recorded only while the attempt begun here is still running and undecided.
    if (S.has_replay && sim_attempt() == S.attempt && !S.outcome.decided) {
        SimReplayStep rs{S.input.buttons, S.input.pointer};
        simreplay_add_step(&S.replay, &rs);
    }
    // The simulation advances only while active. Real frames and due calls always advance, so a
    // delayed restart arriving while inactive is left for sim_update.
    if (S.active) {
        sim_update();
        check_outcome();
        S.game_steps++;
    }
    S.steps++;
    run_due();
}

void simdrv_run(uint32_t steps) {
    // Stops early once an outcome is decided.
    for (uint32_t i = 0; i < steps && !S.outcome.decided; i++) simdrv_step(nullptr);
}

void simdrv_stall(float seconds) {
    // Only the game clock jumps, without updating the simulation, so the next sim_update sees the
    // gap and caps it.
    if (seconds > 0.0f) S.game_steps += (uint64_t)std::lround(seconds * 60.0f);
}

void simdrv_set_active(bool active) {
    S.active = active;
    if (active)
        sim_enter();
    else
        sim_leave();
}

float simdrv_time(void) { return now(); }
uint32_t simdrv_steps(void) { return (uint32_t)S.steps; }
SimDrvOutcome simdrv_outcome(void) { return S.outcome; }

const SimDrvEvent* simdrv_events(uint32_t* count) {
    *count = S.events.size;
    return static_cast<const SimDrvEvent*>(S.events.data);
}
void simdrv_clear_events(void) { S.events.size = 0; }
uint32_t simdrv_count(uint32_t kind, const char* name) {
    uint32_t n = 0;
    for (uint32_t i = 0; i < S.events.size; i++) {
        const SimDrvEvent* e = static_cast<const SimDrvEvent*>(darray_get(&S.events, i));
        if (e->kind == kind && std::strcmp(e->name, name) == 0) n++;
    }
    return n;
}

const SimReplay* simdrv_replay(void) { return S.has_replay ? &S.replay : nullptr; }

bool simdrv_play(const SimReplay* replay, bool stop_at_outcome) {
    // The replay's level is started afresh, and its recorded inputs are fed one frame each.
    if (!simdrv_start(replay->level)) return false;
    for (uint32_t i = 0; i < replay->steps.size; i++) {
        const SimReplayStep* rs = static_cast<const SimReplayStep*>(darray_get(&replay->steps, i));
        SimDrvInput in{rs->pointer, rs->buttons};
        simdrv_step(&in);
        if (stop_at_outcome && S.outcome.decided) break;
    }
    return true;
}
