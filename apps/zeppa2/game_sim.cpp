// The simulation as the game runs it. See game_sim.h.
#include "zeppa2/game_sim.h"

#include <cstring>
#include <string>

#include "korvo/async.h"
#include "korvo/log.h"
#include "korvo/mfx.h"
#include "korvo/particles.h"
#include "korvo/sys_misc_sdl.h"
#include "korvo/utils.h"
#include "tamsa/states.h"
#include "zeppa2/achievements.h"
#include "zeppa2/cmdline.h"
#include "zeppa2/datadir.h"
#include "zeppa2/levels.h"
#include "zeppa2/replay_input.h"
#include "zeppa2/screen_class.h"

namespace {

// Holds the base set by game_sim_set_base and the storage behind the tuning path handed out in a
// SimConfig; has_base tells a set base from the zeroed default.
struct State {
    bool has_base = false;
    SimConfig base{};
    std::string tweak_path;  // the game's tuning file while the simulation lives
};
State S;

// A replay given on the command line runs the game on its own clock.
float eng_time() { return replay_input_loaded() ? replay_input_time() : tamsa_state_time("game"); }
bool eng_button(MouseButton b) { return mouse_pressed(b); }
Vector2 eng_pointer() { return mouse_vec(); }
uint32_t eng_touches() { return touches_count(); }
bool eng_quit() { return key_up(KEY_QUIT); }
bool eng_char(char c) { return char_up(c); }
void eng_schedule(SimTaskFunc f, uint32_t ms, void* ud) { async_schedule(f, ms, ud); }
void eng_effect(const char* name, Vector2 p, float dir) { mfx_trigger_ex(name, &p, dir); }
void eng_ambient(const char* name, float level) { mfx_snd_set_ambient(name, level); }
void eng_achievement(const char* name, float p) { achievements_progress(name, p); }
// Copies the record into the caller's LevelDef, so the copy does not go stale when levels_reset
// reloads the list; `out` is left untouched when the name is missing.
bool eng_level_get(const char* name, LevelDef* out) {
    const LevelDef* level = levels_find(name);
    if (level) *out = *level;
    return level != nullptr;
}

}  // namespace

SimServices game_sim_services(void) {
    SimServices s{};
    s.game_time = eng_time;
    s.button_held = eng_button;
    s.pointer = eng_pointer;
    s.touch_count = eng_touches;
    s.quit_released = eng_quit;
    s.char_released = eng_char;
    s.states_push = tamsa_states_push;
    s.schedule = eng_schedule;
    s.effect = eng_effect;
    s.ambient = eng_ambient;
    s.particles_update = particles_update;
    s.achievement = eng_achievement;
    s.level_solve = level_solve;
    s.level_get = eng_level_get;
    s.level_next = levels_next;
    return s;
}

SimConfig game_sim_config(uint32_t screen_w, uint32_t screen_h, uint32_t sim_w, uint32_t sim_h) {
    SimConfig c{};
    // A base is taken whole, seed and services included, and only the four sizes below override
    // it, so repeated calls with a base give the same seed.
    if (S.has_base) {
        c = S.base;
    } else {
        c.seed = rand_uint();
        c.scr_size = screen_class_current().scr_size;
        c.retina = screen_class_current().retina;
        c.dev = cmdline_current().dev;
        c.tweak_path = SIM_TWEAKS_AUTO;
        c.sprites = true;
        c.services = game_sim_services();
    }
    c.screen_w = screen_w;
    c.screen_h = screen_h;
    c.sim_w = sim_w;
    c.sim_h = sim_h;
    // c.tweak_path then points into S.tweak_path, whose text the next call to this function
    // replaces.
    if (c.tweak_path == SIM_TWEAKS_AUTO) {
        // Tuning changed on the panel is kept in the player's data folder.
        S.tweak_path =
            datadir_tuning_file(sim_auto_tweak_path(c.scr_size, c.screen_w, c.sim_w), c.dev);
        c.tweak_path = S.tweak_path.c_str();
    }
    return c;
}

void game_sim_set_base(const SimConfig* base) {
    S.has_base = base != nullptr;
    S.base = base ? *base : SimConfig{};
}

void game_sim_init(uint32_t screen_w, uint32_t screen_h, uint32_t sim_w, uint32_t sim_h) {
    const SimConfig c = game_sim_config(screen_w, screen_h, sim_w, sim_h);
    sim_init_ex(&c);
}

void game_sim_update(void) {
    // A replay's step waits for its events to be read.
    if (!replay_input_ready()) return;
    // Order matters: the update reads the step the replay queued, then replay_input_after_update
    // advances the replay clock and queues the following step.
    sim_update();
    replay_input_after_update();
}

void game_sim_reset(const char* name) {
    LOG_INFO("Level %s started", name);
    uint32_t seed = 0;
    // sim_reseed runs before sim_reset only when the replay matches this level and these sizes, so
    // the reset draws from the replay's seed; otherwise the generator carries on from where it
    // was.
    if (replay_input_before_reset(name, sim_field_size(), sim_screen_size(), &seed))
        sim_reseed(seed);
    sim_reset(name);
}
