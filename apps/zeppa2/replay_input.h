// Replay input: plays a recorded attempt (simreplay.h) in the running game
// through the player's own input path. The switch `--replay FILE` loads the
// file at start; when the game then starts the replay's level (the player
// picks it as usual), every step's buttons and pointer are queued through
// the platform layer's input seam (input_inject_*), read like a real mouse,
// one step per simulation update.
//
// What makes it reproducible: while a replay is loaded the simulation's clock
// is its update count / 60 s since its last reset (not the frame clock, whose
// frames are 16 ms), the replay's level starts at clock 0 with the generator
// seeded from the replay, and an update waits until the events of its step
// have been read; the real mouse is ignored meanwhile (the platform layer drops
// its events, so a late release of the click that started the level cannot
// cut into the replay). The attempt then matches a headless run of the same replay
// (simdrv_play) as long as the level is the first the run plays (the
// collision world's slot table carries over between levels); the platform
// layer hands the simulation an injected pointer with its fraction.
//
// The replay plays again whenever its level is started again (after the
// first time the attempt may differ, see above). Sizes that differ from the
// running game's (field and virtual screen) refuse it with a warning in the
// log.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvo/geometry.h"

// Loads the replay file. False with a one-line reason in `error` when it
// cannot be read or is damaged; nothing is kept then.
bool replay_input_open(const char* path, char* error, size_t error_size);
// Releases the replay (at shutdown); harmless when none is loaded.
void replay_input_close(void);
// A replay was loaded: the simulation runs on the replay clock.
bool replay_input_loaded(void);

// The simulation's clock while a replay is loaded: seconds.
float replay_input_time(void);
// Called before the simulation resets to `level` on a field and virtual
// screen of these sizes: the clock restarts at 0; a replay still being fed
// ends there. On the replay's level (and its sizes) feeding starts with the
// first step's events and the result is true with the replay's seed in
// `seed`: the simulation's generator must restart from it.
bool replay_input_before_reset(const char* level, Vector2 field, Vector2 screen, uint32_t* seed);
// Called once a frame after the frame's events were read.
void replay_input_frame(void);
// Whether the simulation may take its next update now.
bool replay_input_ready(void);
// Called after each simulation update: advances the clock and pushes the
// next step's events (or, after the last step, releases held buttons).
void replay_input_after_update(void);
