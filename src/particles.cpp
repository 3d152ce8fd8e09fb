// Particle systems: descriptions, emission, the per-particle simulation and drawing.
#include "korvo/particles.h"

#include <cmath>
#include <cstring>

#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memlin.h"
#include "korvo/memory.h"
#include "korvo/mempool.h"
#include "korvo/mml.h"
#include "korvo/utils.h"

namespace {

constexpr float kRadToDeg = 180.0f / 3.141592653f;

struct State {
    bool ready;  // pool, arena and list set up
    uint32_t layer;
    char* prefix;  // tracked copy, "" when none
    char* path;    // file being read, released once read
    PSystemDesc descs[PARTICLES_MAX_DESCS];
    uint32_t desc_count;
    uint32_t textures_loaded;  // descs[0 .. textures_loaded - 1] hold a texture
    bool doc_live;
    MMLObject doc;
    MemPool pool;
    MemLin arena;
    List live;
    float last_time;
    float second_start;
    ParticleStats stats;
};
State S;

// Seams: set before init, kept across it.
struct Seams {
    ParticlesTexLoad tex_load;
    ParticlesTexFree tex_free;
};
Seams seams;

// Uses the installed loader when one is set and falls back to tex_load otherwise; a null seam
// restores the default.
TexHandle load_texture(const char* path) {
    return seams.tex_load ? seams.tex_load(path) : tex_load(path);
}
void free_texture(TexHandle tex) {
    if (seams.tex_free)
        seams.tex_free(tex);
    else
        tex_free(tex);
}

// S.path is held in shared state between allocation and release, so particles_close can free a
// path that is still held.
void release_path() {
    if (S.path) MEM_FREE(S.path);
    S.path = nullptr;
}

// Returns a fresh allocation holding prefix followed by name; the second memcpy copies b + 1 bytes
// to bring name's terminator along. The caller frees it with MEM_FREE.
char* join(const char* prefix, const char* name) {
    const size_t a = strlen(prefix), b = strlen(name);
    char* out = static_cast<char*>(MEM_ALLOC(a + b + 1));
    memcpy(out, prefix, a);
    memcpy(out + a, name, b + 1);
    return out;
}

// Walks a system's properties in their fixed order: each is looked for among
// the nodes after the previous one found.
struct PropReader {
    MMLObject* doc;
    NodeIdx at;

    // Searches only the siblings after the current node, so the properties must appear in the file
    // in the order read_desc asks for them.
    NodeIdx next(const char* name) {
        const NodeIdx n = mml_get_sibling(doc, at, name);
        if (!n) LOG_ERROR("Missing prop %s", name);
        at = n;
        return n;
    }
    float f(const char* name) { return mml_getval_float(doc, next(name)); }
    // Degrees in the file become radians in the description, which is the unit create_particle and
    // the drawing code work in.
    float deg(const char* name) { return f(name) * PARTICLES_DEG_TO_RAD; }
    uint32_t u(const char* name) { return mml_getval_uint(doc, next(name)); }
    Color color(const char* name) { return mml_getval_color(doc, next(name)); }
};

// Reads one "psystem" node into d; its texture name goes to *tex_name.
void read_desc(NodeIdx node, PSystemDesc* d, const char** tex_name) {
    MMLObject* doc = &S.doc;
    const char* name = mml_getval_str(doc, node);
    if (strlen(name) > PARTICLES_MAX_NAME) LOG_ERROR("Particle system name %s is too long", name);
    *d = PSystemDesc{};
    strcpy(d->name, name);

    // The texture node anchors the property walk, so every other property must come after it.
    const NodeIdx tex = mml_get_child(doc, node, "texture");
    if (!tex) LOG_ERROR("Property texture is missing or in wrong place");
    *tex_name = mml_getval_str(doc, tex);

    // Each call below advances p.at, so the order of these lines must match the file's property
    // order.
    PropReader p{doc, tex};
    d->tex_source = mml_getval_rectf(doc, p.next("tex_source"));
    d->max_particles = p.u("max_particles");
    d->duration = p.f("duration");
    d->direction = p.f("direction");
    d->emission_rate = p.f("emission_rate");
    d->min_lifetime = p.f("min_lifetime");
    d->max_lifetime = p.f("max_lifetime");
    d->min_start_dir = p.deg("min_start_dir");
    d->max_start_dir = p.deg("max_start_dir");
    d->min_start_speed = p.f("min_start_speed");
    d->max_start_speed = p.f("max_start_speed");
    d->min_end_dir = p.deg("min_end_dir");
    d->max_end_dir = p.deg("max_end_dir");
    d->min_end_speed = p.f("min_end_speed");
    d->max_end_speed = p.f("max_end_speed");
    d->min_start_size = p.f("min_start_size");
    d->max_start_size = p.f("max_start_size");
    d->min_end_size = p.f("min_end_size");
    d->max_end_size = p.f("max_end_size");
    d->min_start_angle = p.deg("min_start_angle");
    d->max_start_angle = p.deg("max_start_angle");
    d->min_end_angle = p.deg("min_end_angle");
    d->max_end_angle = p.deg("max_end_angle");
    d->min_start_color = p.color("min_start_color");
    d->max_start_color = p.color("max_start_color");
    d->min_end_color = p.color("min_end_color");
    d->max_end_color = p.color("max_end_color");
    // particles_layer is optional: the init layer is the default, and the search starts after the
    // last required property.
    d->layer = S.layer;
    if (const NodeIdx l = mml_get_sibling(doc, p.at, "particles_layer")) {
        d->layer = mml_getval_uint(doc, l);
        if (d->layer >= VIDEO_LAYERS)
            LOG_ERROR("Particle system %s: layer %u is out of range", d->name, d->layer);
    }
    if (d->max_particles > PARTICLES_MAX_PER_SYSTEM)
        LOG_ERROR("Particle system %s: max_particles %u is too large (at most %u)", d->name,
                  d->max_particles, PARTICLES_MAX_PER_SYSTEM);
}

// An end range whose bounds are both below PARTICLES_FOLLOW_START means the particle keeps its
// start value instead of drawing a separate end value.
bool follows(float min, float max) {
    return min < PARTICLES_FOLLOW_START && max < PARTICLES_FOLLOW_START;
}
// Angle bounds are stored in radians, so they are converted back to degrees before the comparison
// with PARTICLES_FOLLOW_START.
bool follows_deg(float min, float max) { return follows(min * kRadToDeg, max * kRadToDeg); }

// f of a particle at the system's age; a particle with no lifetime counts as at its start.
float life_fraction(const Particle* p, float age) {
    const float span = p->death - p->birth;
    return span > 0.0f ? (age - p->birth) / span : 0.0f;
}

void create_particle(PSystem* s) {
    const PSystemDesc* d = s->desc;
    // Appends at index count; emit calls this only while count < max_particles, so it stays inside
    // the arena array.
    Particle* p = &s->particles[s->count++];
    p->birth = s->age;
    // Relative systems keep particle positions around the origin and add s->pos when drawing;
    // other systems start particles at the spawn point in world space.
    p->pos = s->relative ? Vector2{0.0f, 0.0f} : s->pos;
    p->death = p->birth + lerp(d->min_lifetime, d->max_lifetime, rand_float());
    // s->direction already combines the spawn direction with the description's direction; it
    // rotates both the start and the end direction.
    p->start_dir = lerp(d->min_start_dir, d->max_start_dir, rand_float()) + s->direction;
    p->start_speed = lerp(d->min_start_speed, d->max_start_speed, rand_float());
    p->start_color = color_lerp(d->min_start_color, d->max_start_color, rand_float());
    p->start_size = lerp(d->min_start_size, d->max_start_size, rand_float());
    p->start_angle = lerp(d->min_start_angle, d->max_start_angle, rand_float());
    p->end_dir = follows_deg(d->min_end_dir, d->max_end_dir)
                     ? p->start_dir
                     : lerp(d->min_end_dir, d->max_end_dir, rand_float()) + s->direction;
    p->end_speed = follows(d->min_end_speed, d->max_end_speed)
                       ? p->start_speed
                       : lerp(d->min_end_speed, d->max_end_speed, rand_float());
    // Both end colours equal to 0 means the colour stays at the start colour for the particle's
    // whole life.
    p->end_color = (d->min_end_color == 0 && d->max_end_color == 0)
                       ? p->start_color
                       : color_lerp(d->min_end_color, d->max_end_color, rand_float());
    p->end_size = follows(d->min_end_size, d->max_end_size)
                      ? p->start_size
                      : lerp(d->min_end_size, d->max_end_size, rand_float());
    p->end_angle = follows_deg(d->min_end_angle, d->max_end_angle)
                       ? p->start_angle
                       : lerp(d->min_end_angle, d->max_end_angle, rand_float());
}

// The same size is used to allocate the array in particles_spawn_ex and to free it in
// release_system, so the arena gets back exactly what it handed out.
uint32_t array_bytes(const PSystemDesc* d) { return d->max_particles * (uint32_t)sizeof(Particle); }

void release_system(PSystem* s) {
    memlin_free(&S.arena, s->particles, array_bytes(s->desc));
    list_remove(&s->link);
    mempool_free(&S.pool, s);
}

void emit(PSystem* s) {
    const PSystemDesc* d = s->desc;
    // A rate of zero, a negative rate or NaN fails this test, so such systems never emit.
    if (!(d->emission_rate > 0.0f)) return;
    const float interval = 1.0f / d->emission_rate;
    // While there is room, one particle per interval spent.
    while (s->count < d->max_particles) {
        const float h = s->accumulator - interval;
        // Example: rate 10 gives interval 0.1; an accumulator of 0.35 yields three particles and
        // keeps 0.05. The test is strict, so a remainder exactly equal to the interval waits for
        // the next update.
        if (!(h > 0.0f)) return;
        s->accumulator = h;
        ++S.stats.emitted_current;
        create_particle(s);
    }
    // Full: the remaining intervals are spent without particles, counted at once
    // (a very high rate must not turn into a long or endless loop).
    const double a = s->accumulator, iv = interval;
    // With the same numbers on a full system, ceil(3.5) − 1 = 3 intervals are dropped and 0.05 is
    // kept, which matches what the loop would have left.
    const double n = ceil(a / iv) - 1.0;
    if (!(n >= 1.0)) return;
    s->accumulator = (float)(a - n * iv);
    // The emitted counter saturates at UINT32_MAX instead of wrapping around.
    const double room = (double)(UINT32_MAX - S.stats.emitted_current);
    S.stats.emitted_current = n >= room ? UINT32_MAX : S.stats.emitted_current + (uint32_t)n;
}

void update_system(PSystem* s, float dt) {
    const PSystemDesc* d = s->desc;
    s->age += dt;
    // Emission time only accumulates while the system is younger than its duration; after that,
    // the particles already alive simply run out.
    if (s->age < d->duration) s->accumulator += dt;

    for (uint32_t i = 0; i < s->count;) {
        Particle* p = &s->particles[i];
        // Dead particles are replaced by the last one. The index is not advanced, so the moved
        // particle is checked in the same pass, and particle order is not preserved.
        if (s->age >= p->death) {
            *p = s->particles[--s->count];
            ++S.stats.died_current;
            continue;
        }
        const float f = life_fraction(p, s->age);
        const float dir = lerp(p->start_dir, p->end_dir, f);
        const float speed = lerp(p->start_speed, p->end_speed, f);
        // Direction and speed are interpolated over the particle's life, and the position is
        // integrated with the current step.
        p->pos.x += dt * speed * cosf(dir);
        p->pos.y += dt * speed * sinf(dir);
        ++i;
    }
    // Counted after deaths and before this update's emission.
    S.stats.particles_live += s->count;

    emit(s);

    // on_finish runs before the system is returned to the pool; afterwards any pointer to s is
    // dangling.
    if (s->age > d->duration && s->count == 0) {
        if (s->on_finish) s->on_finish(s);
        release_system(s);
    }
}

}  // namespace

uint32_t particles_init(const char* prefix, uint32_t layer) {
    return particles_init_ex(prefix, "particles.mml", layer);
}

uint32_t particles_init_ex(const char* prefix, const char* file, uint32_t layer) {
    // Wipes every field, including a previous prefix or live system, so any earlier session should
    // be closed with particles_close before this call.
    S = {};
    S.layer = layer;
    S.prefix = STRCLONE(prefix ? prefix : "");
    // ready is set before the file is read, so particles_close drains the pool and arena even when
    // loading stops partway.
    mempool_init_ex(&S.pool, sizeof(PSystem), PARTICLES_POOL_BLOCK * sizeof(PSystem));
    memlin_init(&S.arena, (int32_t)PARTICLES_ARENA_BLOCK);
    list_init(&S.live);
    S.ready = true;

    S.path = join(S.prefix, file);
    char* text = txtfile_read(S.path);
    release_path();
    S.doc_live = mml_deserialize(&S.doc, text);
    MEM_FREE(text);
    if (!S.doc_live) LOG_ERROR("Failed to deserialize particle description file");
    const NodeIdx root = mml_root(&S.doc);
    if (strcmp(mml_get_name(&S.doc, root), "particles") != 0)
        LOG_ERROR("Invalid particle description file");

    // Check every description before loading any texture.
    const char* tex_names[PARTICLES_MAX_DESCS];
    uint32_t count = 0;
    // Starting from PARTICLES_ARENA_BLOCK keeps the chunk size from ever shrinking below the
    // initial block.
    uint32_t largest = PARTICLES_ARENA_BLOCK;
    for (NodeIdx n = mml_get_first_child(&S.doc, root); n; n = mml_get_next(&S.doc, n)) {
        if (strcmp(mml_get_name(&S.doc, n), "psystem") != 0)
            LOG_ERROR("Bad particle system description");
        if (count == PARTICLES_MAX_DESCS)
            LOG_ERROR("Too many particle systems in particle description file (at most %u)",
                      PARTICLES_MAX_DESCS);
        read_desc(n, &S.descs[count], &tex_names[count]);
        if (array_bytes(&S.descs[count]) > largest) largest = array_bytes(&S.descs[count]);
        ++count;
    }
    // An arena chunk holds at least the largest particle array.
    S.arena.chunk_size = (int32_t)largest;

    for (uint32_t i = 0; i < count; ++i) {
        S.path = join(S.prefix, tex_names[i]);
        S.descs[i].texture = load_texture(S.path);
        release_path();
        // Updated after each load so particles_close frees exactly the textures that were loaded.
        S.textures_loaded = i + 1;
    }

    // The document is no longer needed once descriptions and textures are copied out; description
    // names are copied into d->name.
    mml_free(&S.doc);
    S.doc_live = false;
    S.desc_count = count;
    S.stats = ParticleStats{};
    S.stats.descs = count;
    return count;
}

bool particles_is_open(void) { return S.ready; }

void particles_close(void) {
    // Frees textures before clearing S, because the descriptions hold the only handles.
    for (uint32_t i = 0; i < S.textures_loaded; ++i) free_texture(S.descs[i].texture);
    if (S.doc_live) mml_free(&S.doc);
    // The pool and arena are initialised only on the path that sets ready, so they are drained
    // only then.
    if (S.ready) {
        memlin_drain(&S.arena);
        mempool_drain(&S.pool);
    }
    if (S.prefix) MEM_FREE(S.prefix);
    release_path();
    S = {};
}

// Creates a non-relative system with no finish callback.
PSystem* particles_spawn(const char* name, const Vector2* pos, float direction) {
    return particles_spawn_ex(name, pos, direction, false, nullptr);
}

PSystem* particles_spawn_ex(const char* name, const Vector2* pos, float direction, bool relative,
                            PSystemCallback on_finish) {
    const PSystemDesc* d = particles_find_desc(name);
    if (!d) LOG_ERROR("Trying to spawn psystem with non-existing description");
    // The system comes from the pool and its particle array from the arena, sized by the
    // description's max_particles; both are returned by release_system.
    PSystem* s = static_cast<PSystem*>(mempool_alloc(&S.pool));
    *s = PSystem{};
    s->desc = d;
    s->pos = *pos;
    // The description's direction is added once here, and create_particle adds the result to every
    // particle.
    s->direction = direction + d->direction;
    s->particles = static_cast<Particle*>(memlin_alloc(&S.arena, array_bytes(d)));
    s->on_finish = on_finish;
    s->relative = relative;
    list_push_back(&S.live, &s->link);
    return s;
}

void particles_update(float time) {
    if (!S.ready) return;
    // A last_time of zero marks the first call: it only records the clock, so a time of exactly 0
    // is treated as not yet started.
    if (S.last_time == 0.0f) {
        S.last_time = time;
        return;
    }
    S.stats.systems_updated = 0;
    S.stats.particles_live = 0;
    // Once more than a second has passed, the current emitted and died counts move to the previous
    // slots and start again from zero.
    if (time - S.second_start > 1.0f) {
        S.stats.emitted_previous = S.stats.emitted_current;
        S.stats.died_previous = S.stats.died_current;
        S.stats.emitted_current = 0;
        S.stats.died_current = 0;
        S.second_start = time;
    }
    // A clock that stands still or goes backwards updates nothing, but the per-frame counters
    // above have already been reset.
    if (!(time > S.last_time)) return;
    const float dt = time - S.last_time;
    S.last_time = time;
    for (List* l = S.live.next; l != &S.live;) {
        // next is read first because update_system may remove and free the current system.
        List* next = l->next;
        ++S.stats.systems_updated;
        update_system(LIST_RECORD(l, PSystem, link), dt);
        l = next;
    }
}

void particles_draw(void) {
    if (!S.ready) return;
    for (List* l = S.live.next; l != &S.live; l = l->next) {
        const PSystem* s = LIST_RECORD(l, PSystem, link);
        const PSystemDesc* d = s->desc;
        const float src_w = d->tex_source.right - d->tex_source.left;
        const float src_h = d->tex_source.bottom - d->tex_source.top;
        const Vector2 offset = s->relative ? s->pos : Vector2{0.0f, 0.0f};
        for (uint32_t i = 0; i < s->count; ++i) {
            const Particle* p = &s->particles[i];
            const float f = life_fraction(p, s->age);
            const float size = lerp(p->start_size, p->end_size, f);
            const Color color = color_lerp(p->start_color, p->end_color, f);
            const float angle = lerp(p->start_angle, p->end_angle, f);
            // size scales the texture source rectangle; for example, a 32×16 source at size 0.5
            // draws 16×8 centred on the particle.
            const float hw = size * src_w * 0.5f, hh = size * src_h * 0.5f;
            const float cx = p->pos.x + offset.x, cy = p->pos.y + offset.y;
            const RectF dest{cx - hw, cy - hh, cx + hw, cy + hh};
            video_draw_rect_rotated(d->texture, d->layer, &d->tex_source, &dest, angle, color);
        }
    }
}

const ParticleStats* particle_stats(void) { return &S.stats; }

// Linear search by exact name; the first match wins if names repeat.
const PSystemDesc* particles_find_desc(const char* name) {
    for (uint32_t i = 0; i < S.desc_count; ++i)
        if (strcmp(S.descs[i].name, name) == 0) return &S.descs[i];
    return nullptr;
}

const PSystemDesc* particles_get_desc(uint32_t index) {
    return index < S.desc_count ? &S.descs[index] : nullptr;
}

uint32_t particles_live_systems(void) {
    uint32_t n = 0;
    if (!S.ready) return 0;
    // Walks the whole list, so the cost grows with the number of live systems.
    for (const List* l = S.live.next; l != &S.live; l = l->next) ++n;
    return n;
}

const PSystem* particles_live_system(uint32_t index) {
    if (!S.ready) return nullptr;
    // Index order is spawn order, because spawning appends to the list and removal keeps the order
    // of the others.
    for (const List* l = S.live.next; l != &S.live; l = l->next)
        if (index-- == 0) return LIST_RECORD(const_cast<List*>(l), PSystem, link);
    return nullptr;
}

// Either argument may be null to use the default loader or releaser; set these before
// particles_init so textures load through them.
void particles_set_tex_funcs(ParticlesTexLoad load, ParticlesTexFree release) {
    seams.tex_load = load;
    seams.tex_free = release;
}
