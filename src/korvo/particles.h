// Particle systems: named, data-driven emitters of textured quads.
//
// One MML description file defines up to PARTICLES_MAX_DESCS systems. A system
// spawned by name emits particles at its rate while its age is below its
// duration; every particle picks its lifetime and its start and end direction,
// speed, colour, size and angle at random between a minimum and a maximum and
// interpolates linearly between start and end over its life. A system ends by
// itself in the update in which its age exceeds its duration and no particle
// is left (its finish callback runs then, and its pointer is invalid after).
// A system whose duration is never exceeded lives until particles_close.
//
// Description: root "particles", children (psystem NAME ...) whose properties
// are looked for in this order, each only among the nodes after the one found
// before it ("texture" may stand anywhere):
//   texture FILE (joined to the prefix), tex_source "l,t,r,b",
//   max_particles, duration (s), direction (radians), emission_rate (1/s),
//   min_lifetime, max_lifetime (s),
//   min_start_dir, max_start_dir (degrees), min_start_speed, max_start_speed,
//   min_end_dir, max_end_dir (degrees), min_end_speed, max_end_speed,
//   min_start_size, max_start_size, min_end_size, max_end_size (multiples of
//   the tex_source size),
//   min_start_angle, max_start_angle, min_end_angle, max_end_angle (degrees),
//   min_start_color, max_start_color, min_end_color, max_end_color "r,g,b,a",
//   optionally particles_layer (else the default layer).
// An end direction, speed, size or angle whose minimum and maximum are both
// below -100 (degrees for directions and angles) follows the start value; end
// colours that are both 0 follow the start colour.
//
// Fatal texts: "Failed to deserialize particle description file",
// "Invalid particle description file", "Bad particle system description",
// "Particle system name %s is too long", "Property texture is missing or in
// wrong place", "Missing prop %s", "Too many particle systems in particle
// description file (at most 32)", "Particle system %s: max_particles %u is too
// large (at most 262144)", "Particle system %s: layer %u is out of range",
// "Trying to spawn psystem with non-existing
// description".
#pragma once

#include <cstdint>

#include "korvo/datastruct.h"
#include "korvo/geometry.h"
#include "korvo/sys_gfx_sdl.h"

constexpr uint32_t PARTICLES_MAX_DESCS = 32;
constexpr uint32_t PARTICLES_MAX_NAME = 32;  // characters of a system name
constexpr uint32_t PARTICLES_MAX_PER_SYSTEM = 262144;
constexpr uint32_t PARTICLES_POOL_BLOCK = 64;      // PSystem records per pool chunk
constexpr uint32_t PARTICLES_ARENA_BLOCK = 32768;  // bytes per arena chunk (at least)
constexpr float PARTICLES_DEG_TO_RAD = 3.141592653f / 180.0f;
constexpr float PARTICLES_FOLLOW_START = -100.0f;  // both end bounds below: follow start

// One "psystem" node. Directions and angles in radians.
struct PSystemDesc {
    char name[PARTICLES_MAX_NAME + 1];
    TexHandle texture;
    RectF tex_source;
    uint32_t max_particles;
    float duration;       // seconds of emission
    float direction;      // radians, added to the spawn direction
    float emission_rate;  // particles per second
    float min_lifetime, max_lifetime;
    float min_start_dir, max_start_dir;
    float min_start_speed, max_start_speed;  // units per second
    float min_end_dir, max_end_dir;
    float min_end_speed, max_end_speed;
    float min_start_size, max_start_size;
    float min_end_size, max_end_size;
    float min_start_angle, max_start_angle;
    float min_end_angle, max_end_angle;
    Color min_start_color, max_start_color, min_end_color, max_end_color;
    uint32_t layer;
};

struct Particle {
    float birth, death;  // system ages
    Vector2 pos;         // relative to the system's pos for a relative system
    float start_dir, start_speed, end_dir, end_speed;
    Color start_color, end_color;
    float start_size, end_size;
    float start_angle, end_angle;
};

struct PSystem;
// Runs in the update that ends the system, just before it is released.
using PSystemCallback = void (*)(PSystem* system);

// One live system. The caller may write pos and direction at any time.
struct PSystem {
    const PSystemDesc* desc;
    Vector2 pos;
    float direction;    // radians: spawn direction plus the description's
    float age;          // seconds since spawn
    float accumulator;  // seconds of emission not yet spent
    uint32_t count;     // live particles, dense at the front of `particles`
    Particle* particles;
    PSystemCallback on_finish;
    bool relative;  // particles move with pos
    List link;
};

// Filled by particles_update (the description count by init).
struct ParticleStats {
    uint32_t descs;
    uint32_t systems_updated;   // by the last update
    uint32_t particles_live;    // counted by the last update
    uint32_t emitted_current;   // in the current statistics second
    uint32_t emitted_previous;  // in the previous one
    uint32_t died_current;
    uint32_t died_previous;
};

// particles_init_ex(prefix, "particles.mml", layer).
uint32_t particles_init(const char* prefix, uint32_t layer);
// Reads prefix + file (prefix may be null) and loads every system's texture
// from prefix + texture name; the whole file is checked before any texture is
// loaded. `layer` is the default layer. Returns the number of descriptions.
uint32_t particles_init_ex(const char* prefix, const char* file, uint32_t layer);
// Releases the textures, the live systems (without their callbacks) and all
// memory. Safe after a failed init (when a fatal handler returned control).
void particles_close(void);
// True from particles_init* until particles_close.
bool particles_is_open(void);

// particles_spawn_ex(name, pos, direction, false, null).
PSystem* particles_spawn(const char* name, const Vector2* pos, float direction);
// A new live system at pos; direction in radians.
PSystem* particles_spawn_ex(const char* name, const Vector2* pos, float direction, bool relative,
                            PSystemCallback on_finish);

// time: seconds of a clock that only grows. The first call only starts the clock.
void particles_update(float time);
// Queues every live particle into its system's layer.
void particles_draw(void);
const ParticleStats* particle_stats(void);

// Read-only views: the description of that name (null when none), the
// description at an index below the count, the number of live systems and the
// live system at an index in spawn order (null past the end).
const PSystemDesc* particles_find_desc(const char* name);
const PSystemDesc* particles_get_desc(uint32_t index);
uint32_t particles_live_systems(void);
const PSystem* particles_live_system(uint32_t index);

// Seam for headless runs: how textures are loaded and released (tex_load and
// tex_free by default; null restores them). Set before init.
using ParticlesTexLoad = TexHandle (*)(const char* path);
using ParticlesTexFree = void (*)(TexHandle tex);
void particles_set_tex_funcs(ParticlesTexLoad load, ParticlesTexFree release);
