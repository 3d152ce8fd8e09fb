// Effects: names bound to combinations of sounds and particle systems.
//
// One MML description declares sounds and effects. An effect is a list of
// sub-effects, each a sound or a particle system with an optional delay, a
// direction offset and a position offset; triggering it at a position and a
// direction starts every sub-effect now or once its delay has passed on the
// game clock. Particle sub-effects of mfx_trigger_follow move with the
// followed variables. Event sounds play once per call; ambient sounds loop,
// rise at their attack rate while they keep being triggered and fall at their
// decay rate once they are not (stopped below volume 0.01). The effects volume
// scales everything.
//
// Description: root "mfx", children read in document order:
//   (prefix "folder/")                  joined in front of every sound file name
//   (sounds (any FILE (type event|ambient) (volume v) (decay d) (attack a)
//                     (trigger seconds)) ...)
//   (effects (any NAME (sound FILE (delay s) (dir_offset degrees) (pos_offset "x,y"))
//                      (particles SYSTEM ...) ...) ...)
// A sound's name is its file name. Particles must be started (particles_init)
// before mfx_init: every sub-effect's sound and particle system is checked
// when the description is read.
//
// Fatal texts: "Unable to parse mfx desc %s", "Invalid mfx desc %s",
// "Unknow sound type", "Uknown sub effect type", "Effect %s uses undeclared
// sound %s", "Effect %s uses undeclared particle system %s". Unknown names
// given at run time are warned about once each ("Unknown effect %s",
// "Unknown sound %s") and ignored.
#pragma once

#include <cstdint>

#include "korvo/geometry.h"
#include "korvo/sys_snd_sdl.h"

constexpr float MFX_DEG_TO_RAD = 3.141592653f / 180.0f;
constexpr float MFX_MIN_VOLUME = 0.01f;  // quieter ambient sounds stop, or never start

// Reads and checks the description. The sound files are loaded when a sound
// is first played, or by mfx_preload, so that start-up does not wait for them.
void mfx_init(const char* path);
// Loads every declared sound not loaded yet (the game calls it once its first
// frame is shown). A file that cannot be loaded is fatal here or at first use.
void mfx_preload(void);
// Stops every ambient source, frees every sound and all memory. Particle
// systems already spawned stay with the particles module; those that followed
// a variable stop following it. Safe after a failed init (when a fatal
// handler returned control).
void mfx_close(void);
// Once per frame: moves followers, performs the due delayed sub-effects and
// fades the ambient sounds.
void mfx_update(void);

// The effect at (0, 0) with direction 0.
void mfx_trigger(const char* name);
// direction in radians.
void mfx_trigger_ex(const char* name, const Vector2* pos, float direction);
// The effect at (0, 0) with direction 0, its particle systems following *pos
// and *direction (either may be null); both must stay valid while they live.
void mfx_trigger_follow(const char* name, const Vector2* pos, const float* direction);

// An event sound plays once; an ambient sound starts, or renews its trigger time.
void mfx_snd_play(const char* name);
// Raises an ambient sound to at least level (0 to 1), from where it decays.
void mfx_snd_set_ambient(const char* name, float level);
void mfx_snd_set_volume(float volume);
float mfx_snd_volume(void);

// Whether effects are open (between mfx_init and mfx_close).
bool mfx_is_open(void);

// Read-only views for tests and tools: delayed sub-effects waiting, particle
// systems following a variable, and an ambient sound's level and source
// (false when it is not playing).
uint32_t mfx_pending_count(void);
uint32_t mfx_follower_count(void);
bool mfx_ambient_state(const char* name, float* level, SourceHandle* source);

// Seam for headless runs: the game clock in seconds (time_s by default; null
// restores it).
using MfxClock = float (*)(void);
void mfx_set_clock(MfxClock now_s);

// Seam for headless runs: how sound files are loaded and released
// (sound_load_sample and sound_free by default; null restores them).
using MfxSoundLoad = SoundHandle (*)(const char* path);
using MfxSoundFree = void (*)(SoundHandle sound);
void mfx_set_sound_funcs(MfxSoundLoad load, MfxSoundFree release);
