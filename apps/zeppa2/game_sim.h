// The simulation as the game runs it: the wiring of its services to the
// engine (the "game" state's clock, the mouse, the state stack, the task
// scheduler, effects, particles, achievements, the level list), the replay
// clock, and the one builder of the game's SimConfig. The simulation itself
// (sim.h) knows none of these; everything game-side goes through here.
#pragma once

#include <cstdint>

#include "zeppa2/sim.h"

// Engine-wired services. While a replay is loaded (replay_input.h) the clock
// is the replay's (1/60 s per update), else the "game" state's time.
SimServices game_sim_services(void);

// The game's configuration for a virtual screen and a field (pixels): seed
// from the global generator, the screen class's layout and density, "-e" from
// the command line, sprites, the engine services, and the tuning file chosen
// by the screen class, kept in the player's data folder. A base given to
// game_sim_set_base replaces all but the four sizes (a base naming
// `SIM_TWEAKS_AUTO` still gets the data folder's file). The tuning path stays
// valid until the next call.
SimConfig game_sim_config(uint32_t screen_w, uint32_t screen_h, uint32_t sim_w, uint32_t sim_h);
// Tests and tools: the configuration game_sim_config starts from; null
// returns to the game's.
void game_sim_set_base(const SimConfig* base);

// sim_init_ex with game_sim_config.
void game_sim_init(uint32_t screen_w, uint32_t screen_h, uint32_t sim_w, uint32_t sim_h);
// One update: none while a replay's step still waits for its events to be
// read; afterwards the replay feeds its next step.
void game_sim_update(void);
// Starts the named level: logs "Level NAME started", restarts a loaded
// replay's clock (reseeding the simulation on the replay's level), resets.
void game_sim_reset(const char* name);
