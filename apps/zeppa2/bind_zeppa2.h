// The game's own script modules, `csim` (the simulation) and `clevels` (the
// level list, progress and achievements), handed to the script host at
// start-up with tamsa_register. Every wrapper checks, makes one call into the
// game layer (game_sim.h, sim.h, levels.h, achievements.h) and pushes.
//
// csim:    init(screen_w, screen_h, field_w, field_h), close(), enter(),
//          leave(), update(), render([x]), reset(name), level() -> name,
//          status() -> table (sim_status), screen_info() -> virtual
//          width, height, class name, scr_size, retina, window mode forced
//          by the command line ("fullscreen", "windowed" or nil), the
//          development switch "-e"
// clevels: reset(path), close(), parse_ed(path), is_unlocked(name),
//          is_unlocked_n(n), first_unsolved() -> name, score_n(n) -> 0..1,
//          total_score() -> number, count() -> n, name_n(n) -> name,
//          is_solved(name), best(name) -> last time, best score,
//          level(name) -> table, achievements() -> array,
//          next_earned() -> name, title, description (or nil),
//          store_was_damaged() -> the progress file was kept aside at start,
//          user_path(name) -> name's file in the per-user data folder
//
// Every function checks its arguments with the host's standard checks
// (render takes 0 or 1 argument: "wrong number of arguments provided to
// csim.render"); a level number outside 1 .. count() is a script error
// ("level number out of range"), and so is an unknown level name given to
// level().
#pragma once

struct lua_State;

// csim.init builds the simulation with game_sim_init (game_sim.h; tests give
// their own base configuration with game_sim_set_base).
int bind_open_zeppa2(lua_State* l);
