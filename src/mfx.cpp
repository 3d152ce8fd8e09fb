// Effects: the description of sounds and effects, triggering, followers and ambient fading.
#include "korvo/mfx.h"

#include <cmath>
#include <cstring>

#include "korvo/darray.h"
#include "korvo/datastruct.h"
#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"
#include "korvo/particles.h"
#include "korvo/sys_misc_sdl.h"

namespace {

// Sound definition types. Ambient sounds get a live source whose level mfx_update fades. Event
// sounds are played directly at the volume set on their sample.
constexpr uint32_t kSndAmbient = 0;
constexpr uint32_t kSndEvent = 1;
// Sub-effect types: a sound played by name, or a particle system spawned by name.
constexpr uint32_t kSubSound = 0;
constexpr uint32_t kSubParticles = 1;
// The last_trigger given to entries made by mfx_snd_set_ambient. It lies far enough in the past
// that such entries start out decaying.
constexpr float kAmbientSetTriggerTime = -100.0f;

// One entry of a sounds list. The sample is loaded on first use, and loaded tells mfx_close
// whether sound holds a sample to release.
struct SndDef {
    uint32_t type;
    SoundHandle sound;
    bool loaded;
    float volume;
    float decay;         // level per second
    float attack;        // level per second
    // The level keeps rising for this many seconds after the last trigger, then decays.
    float trigger;       // seconds
    const char* file;    // into the description
    const char* prefix;  // the prefix in force where it was declared
};

// A named effect: its parts are sub_effects[first, first + count), in declaration order.
struct MetaEffect {
    uint32_t first;
    uint32_t count;
    const char* name;  // into the description
};

struct SubEffect {
    uint32_t type;
    const char* name;  // into the description
    float delay;       // seconds
    float dir_offset;  // radians
    Vector2 pos_offset;
};

// An effect part, either waiting in the heap for its delay or, once spawned, a following particle
// system. followed_dir and followed_pos point at values owned by the caller, and they are null
// when nothing is followed.
struct LiveSubEffect {
    bool done;
    float direction;
    Vector2 position;
    const float* followed_dir;
    const Vector2* followed_pos;
    PSystem* system;
    uint32_t sub_effect;
};

// A playing ambient source. level, in 0..1, is multiplied by the definition volume and the master
// volume.
struct SndLive {
    SourceHandle source;
    float level;
    float last_trigger;  // seconds of game time
    uint32_t def;
};

// mfx_init and mfx_close reset all of this state, and every public call checks ready first.
struct State {
    bool ready;
    bool doc_live;
    MMLObject doc;
    const char* desc_path;  // for messages while reading
    char* path;             // scratch: a sound file being loaded
    float volume;
    DArray snd_defs;          // SndDef
    Dict snd_dict;            // file name -> index + 1
    DArray meta_effects;      // MetaEffect
    Dict meta_effect_dict;    // name -> index + 1
    DArray sub_effects;       // SubEffect
    DArray live_sub_effects;  // LiveSubEffect waiting for their delay
    Heap pq;                  // (due ms, index into live_sub_effects)
    DArray followers;         // LiveSubEffect with a particle system that follows
    DArray snd_live;          // SndLive
    Dict warned;              // unknown names already reported
    DArray warned_keys;       // char*, the copies the dictionary points to
};
State S;

// Seams: set before init, kept across it.
struct Seams {
    MfxSoundLoad load;
    MfxSoundFree release;
    MfxClock clock;
};
Seams seams;

// When the clock seam is set, it replaces time_s.
float now_s() { return seams.clock ? seams.clock() : time_s(); }

// Seconds to whole milliseconds, rounded, held inside the heap's key range.
int32_t to_ms(double seconds) {
    // 2.5004 s becomes 2500 ms. A NaN fails the first comparison and maps to INT32_MIN, so it is
    // due on the next update.
    const double ms = std::round(seconds * 1000.0);
    if (!(ms > -2147483648.0)) return INT32_MIN;
    if (ms > 2147483647.0) return INT32_MAX;
    return (int32_t)ms;
}

SndDef* snd_def(uint32_t i) { return static_cast<SndDef*>(darray_get(&S.snd_defs, i)); }
SubEffect* sub_effect(uint32_t i) { return static_cast<SubEffect*>(darray_get(&S.sub_effects, i)); }
SndLive* snd_live(uint32_t i) { return static_cast<SndLive*>(darray_get(&S.snd_live, i)); }
LiveSubEffect* follower(uint32_t i) {
    return static_cast<LiveSubEffect*>(darray_get(&S.followers, i));
}
LiveSubEffect* pending(uint32_t i) {
    return static_cast<LiveSubEffect*>(darray_get(&S.live_sub_effects, i));
}

// Index + 1 of a name in a dictionary, 0 when absent.
uint32_t lookup(const Dict* dict, const char* name) {
    // The dictionaries store index + 1 as the pointer value, so a null result reads as 0.
    return (uint32_t)(uintptr_t)dict_get(dict, name);
}

// Warns once for each kind and name (the dictionary key is "kind name").
void warn_unknown(const char* what, const char* name) {
    const size_t a = strlen(what), b = strlen(name);
    // The extra two bytes are for the space and the terminator.
    char* key = static_cast<char*>(MEM_ALLOC(a + b + 2));
    memcpy(key, what, a);
    key[a] = ' ';
    memcpy(key + a + 1, name, b + 1);
    if (dict_get(&S.warned, key)) {
        MEM_FREE(key);
        return;
    }
    // The key is kept in warned_keys so that mfx_close can free it, because the dictionary only
    // points at it.
    darray_append(&S.warned_keys, &key);
    dict_insert(&S.warned, key, (void*)1);
    LOG_WARNING("Unknown %s %s", what, name);
}

void release_path() {
    if (S.path) MEM_FREE(S.path);
    S.path = nullptr;
}

// The sound's path, prefix and file name, into S.path (release_path frees it).
void make_path(const SndDef* d) {
    const size_t a = strlen(d->prefix), b = strlen(d->file);
    S.path = static_cast<char*>(MEM_ALLOC(a + b + 1));
    memcpy(S.path, d->prefix, a);
    memcpy(S.path + a, d->file, b + 1);
}

void load_sound(SndDef* d) {
    make_path(d);
    // When the load seam is set, it replaces sound_load_sample.
    d->sound = seams.load ? seams.load(S.path) : sound_load_sample(S.path);
    d->loaded = true;
    release_path();
    // Event sounds carry their volume on the sample itself. Ambient ones get theirs per source in
    // mfx_update.
    if (d->type == kSndEvent) sound_set_volume(d->sound, S.volume * d->volume);
}

// A sound definition whose file is loaded (on its first use).
const SndDef* loaded_def(uint32_t i) {
    SndDef* d = snd_def(i);
    if (!d->loaded) load_sound(d);
    return d;
}

float child_float(NodeIdx node, const char* name, float fallback) {
    const NodeIdx n = mml_get_child(&S.doc, node, name);
    return n ? mml_getval_float(&S.doc, n) : fallback;
}

void read_sounds(NodeIdx list, const char* prefix) {
    for (NodeIdx n = mml_get_first_child(&S.doc, list); n; n = mml_get_next(&S.doc, n)) {
        SndDef d{};
        // The type defaults to event. Missing fields fall back to volume 1, and to 0 for decay,
        // attack and trigger.
        d.type = kSndEvent;
        if (const NodeIdx t = mml_get_child(&S.doc, n, "type")) {
            const char* type = mml_getval_str(&S.doc, t);
            if (strcmp(type, "ambient") == 0)
                d.type = kSndAmbient;
            else if (strcmp(type, "event") != 0)
                LOG_ERROR("Unknow sound type");
        }
        d.volume = child_float(n, "volume", 1.0f);
        d.decay = child_float(n, "decay", 0.0f);
        d.attack = child_float(n, "attack", 0.0f);
        d.trigger = child_float(n, "trigger", 0.0f);
        // The file name is the node's own value, and it doubles as the dictionary key.
        d.file = mml_getval_str(&S.doc, n);
        d.prefix = prefix;
        darray_append(&S.snd_defs, &d);
        // After the append, size equals the new index + 1, which is the value that lookup expects.
        dict_insert(&S.snd_dict, d.file, (void*)(uintptr_t)S.snd_defs.size);
    }
}

void read_effects(NodeIdx list) {
    for (NodeIdx e = mml_get_first_child(&S.doc, list); e; e = mml_get_next(&S.doc, e)) {
        // first is the current number of sub-effects, so this effect owns exactly the parts
        // appended below.
        MetaEffect m{S.sub_effects.size, 0, mml_getval_str(&S.doc, e)};
        for (NodeIdx n = mml_get_first_child(&S.doc, e); n; n = mml_get_next(&S.doc, n)) {
            const char* kind = mml_get_name(&S.doc, n);
            SubEffect sub{};
            if (strcmp(kind, "sound") == 0)
                sub.type = kSubSound;
            else if (strcmp(kind, "particles") == 0)
                sub.type = kSubParticles;
            else
                LOG_ERROR("Uknown sub effect type");
            sub.name = mml_getval_str(&S.doc, n);
            sub.delay = child_float(n, "delay", 0.0f);
            // The file gives degrees, and MFX_DEG_TO_RAD turns them into the radians kept here.
            sub.dir_offset = child_float(n, "dir_offset", 0.0f) * MFX_DEG_TO_RAD;
            if (const NodeIdx p = mml_get_child(&S.doc, n, "pos_offset"))
                sub.pos_offset = mml_getval_vec2(&S.doc, p);
            darray_append(&S.sub_effects, &sub);
            ++m.count;
        }
        darray_append(&S.meta_effects, &m);
        // Uses the same index + 1 encoding as the sounds dictionary.
        dict_insert(&S.meta_effect_dict, m.name, (void*)(uintptr_t)S.meta_effects.size);
    }
}

// Every sub-effect names a declared sound or a particle system.
void check_names() {
    // This runs after every list is read, so an effect may name a sound declared later in the
    // file.
    for (uint32_t i = 0; i < S.meta_effects.size; ++i) {
        const MetaEffect* m = static_cast<const MetaEffect*>(darray_get(&S.meta_effects, i));
        for (uint32_t j = m->first; j < m->first + m->count; ++j) {
            const SubEffect* sub = sub_effect(j);
            if (sub->type == kSubSound && !lookup(&S.snd_dict, sub->name))
                LOG_ERROR("Effect %s uses undeclared sound %s", m->name, sub->name);
            if (sub->type == kSubParticles && !particles_find_desc(sub->name))
                LOG_ERROR("Effect %s uses undeclared particle system %s", m->name, sub->name);
        }
    }
}

// Called when a following particle system finishes. It drops the matching record from followers,
// so mfx_update stops moving a system that has ended.
void on_follower_finish(PSystem* system) {
    for (uint32_t i = 0; i < S.followers.size; ++i) {
        if (follower(i)->system == system) {
            darray_remove_fast(&S.followers, i);
            return;
        }
    }
}

// A sound part plays by name. A particle part spawns at the record's position and direction plus
// the part's offsets. A following record instead reads the followed values at this moment (0 when
// one is null), spawns with a finish callback, and is copied into followers so that mfx_update
// keeps moving it.
void perform(LiveSubEffect* rec) {
    const SubEffect* sub = sub_effect(rec->sub_effect);
    if (sub->type == kSubSound) {
        mfx_snd_play(sub->name);
        return;
    }
    if (!rec->followed_pos && !rec->followed_dir) {
        const Vector2 pos = sub->pos_offset + rec->position;
        particles_spawn(sub->name, &pos, sub->dir_offset + rec->direction);
        return;
    }
    rec->direction = rec->followed_dir ? *rec->followed_dir : 0.0f;
    rec->position = rec->followed_pos ? *rec->followed_pos : Vector2{0.0f, 0.0f};
    const Vector2 pos = sub->pos_offset + rec->position;
    rec->system = particles_spawn_ex(sub->name, &pos, sub->dir_offset + rec->direction, true,
                                     on_follower_finish);
    darray_append(&S.followers, rec);
}

void trigger(const char* name, const Vector2* pos, float direction, const Vector2* followed_pos,
             const float* followed_dir) {
    // Before mfx_init, and after mfx_close, triggering does nothing.
    if (!S.ready) return;
    const uint32_t index = lookup(&S.meta_effect_dict, name);
    if (!index) {
        warn_unknown("effect", name);
        return;
    }
    const MetaEffect m = *static_cast<const MetaEffect*>(darray_get(&S.meta_effects, index - 1));
    for (uint32_t i = m.first; i < m.first + m.count; ++i) {
        LiveSubEffect rec{false, direction, *pos, followed_dir, followed_pos, nullptr, i};
        const float delay = sub_effect(i)->delay;
        // A zero delay performs the part at once, without touching the heap.
        if (delay == 0.0f) {
            perform(&rec);
            continue;
        }
        // Reuses the first slot marked done, and appends only when there is none. The heap stores
        // the slot index rather than a pointer, so pending records survive the array growing.
        uint32_t slot = 0;
        while (slot < S.live_sub_effects.size && !pending(slot)->done) ++slot;
        if (slot == S.live_sub_effects.size)
            darray_append(&S.live_sub_effects, &rec);
        else
            *pending(slot) = rec;
        // The due time is in ms: at 2.5 s with a delay of 0.3 s, the key is 2800.
        heap_push(&S.pq, to_ms((double)now_s() + delay), slot);
    }
}

// The ambient entry of a sound definition, or null.
SndLive* ambient_entry(uint32_t def) {
    // Linear scan. mfx_snd_play and mfx_snd_set_ambient both look for an existing entry before
    // adding one, so each definition has at most one entry.
    for (uint32_t i = 0; i < S.snd_live.size; ++i)
        if (snd_live(i)->def == def) return snd_live(i);
    return nullptr;
}

// The definition index of a sound name (warning once when unknown), or -1.
int32_t find_sound(const char* name) {
    const uint32_t index = lookup(&S.snd_dict, name);
    if (!index) {
        warn_unknown("sound", name);
        return -1;
    }
    SndDef* d = snd_def(index - 1);
    // Loads on first lookup, so the callers always get a loaded sample.
    if (!d->loaded) load_sound(d);
    return (int32_t)index - 1;
}

}  // namespace

void mfx_init(const char* path) {
    // Clears everything except the seams. A master volume set earlier is lost, and it starts again
    // at 1.
    S = {};
    S.volume = 1.0f;
    dict_init(&S.snd_dict);
    dict_init(&S.meta_effect_dict);
    dict_init(&S.warned);
    heap_init(&S.pq);
    S.snd_defs = darray_create(sizeof(SndDef), 0);
    S.meta_effects = darray_create(sizeof(MetaEffect), 16);
    S.sub_effects = darray_create(sizeof(SubEffect), 0);
    S.live_sub_effects = darray_create(sizeof(LiveSubEffect), 8);
    S.followers = darray_create(sizeof(LiveSubEffect), 8);
    S.snd_live = darray_create(sizeof(SndLive), 8);
    S.warned_keys = darray_create(sizeof(char*), 0);
    S.ready = true;

    char* text = txtfile_read(path);
    // doc_live records whether a parsed document exists for mfx_close to free.
    S.doc_live = mml_deserialize(&S.doc, text);
    MEM_FREE(text);
    if (!S.doc_live) LOG_ERROR("Unable to parse mfx desc %s", path);
    const NodeIdx root = mml_root(&S.doc);
    if (strcmp(mml_get_name(&S.doc, root), "mfx") != 0) LOG_ERROR("Invalid mfx desc %s", path);

    // A prefix applies to the sounds lists after it, until the next prefix node. Sounds before any
    // prefix get the empty prefix.
    const char* prefix = "";
    for (NodeIdx n = mml_get_first_child(&S.doc, root); n; n = mml_get_next(&S.doc, n)) {
        const char* kind = mml_get_name(&S.doc, n);
        if (strcmp(kind, "prefix") == 0)
            prefix = mml_getval_str(&S.doc, n);
        else if (strcmp(kind, "sounds") == 0)
            read_sounds(n, prefix);
        else if (strcmp(kind, "effects") == 0)
            read_effects(n);
    }
    // Every sound and particle name used by an effect is checked before the module is used.
    check_names();
    // The files are read later (first use, mfx_preload); one that cannot be
    // opened still ends the program here.
    if (!seams.load)
        for (uint32_t i = 0; i < S.snd_defs.size; ++i) {
            make_path(snd_def(i));
            FileOwner f{file_open(S.path)};
            release_path();
        }
}

// Loads every declared sample now, instead of on first use.
void mfx_preload(void) {
    if (!S.ready) return;
    for (uint32_t i = 0; i < S.snd_defs.size; ++i) loaded_def(i);
}

void mfx_close(void) {
    if (!S.ready) return;
    // Systems that outlive the effects keep running, without a callback into
    // this module and no longer following anything.
    for (uint32_t i = 0; i < S.followers.size; ++i) follower(i)->system->on_finish = nullptr;
    // Sources are stopped here, before their samples are released just below.
    for (uint32_t i = 0; i < S.snd_live.size; ++i) sound_stop_ex(snd_live(i)->source);
    for (uint32_t i = 0; i < S.snd_defs.size; ++i) {
        const SndDef* d = snd_def(i);
        if (!d->loaded) continue;
        if (seams.release)
            seams.release(d->sound);
        else
            sound_free(d->sound);
    }
    for (uint32_t i = 0; i < S.warned_keys.size; ++i)
        MEM_FREE(*static_cast<char**>(darray_get(&S.warned_keys, i)));
    release_path();
    // The names and files held in the definitions point into the document, so the document is
    // freed only after its last reader above.
    if (S.doc_live) mml_free(&S.doc);
    dict_free(&S.snd_dict);
    dict_free(&S.meta_effect_dict);
    dict_free(&S.warned);
    heap_free(&S.pq);
    darray_free(&S.snd_defs);
    darray_free(&S.meta_effects);
    darray_free(&S.sub_effects);
    darray_free(&S.live_sub_effects);
    darray_free(&S.followers);
    darray_free(&S.snd_live);
    darray_free(&S.warned_keys);
    // Leaves ready false, so the public calls do nothing until the next mfx_init.
    S = {};
}

void mfx_update(void) {
    if (!S.ready) return;
    // Each follower is moved to the followed values plus the part's offsets. The direction also
    // adds the particle description's own direction.
    for (uint32_t i = 0; i < S.followers.size; ++i) {
        const LiveSubEffect* rec = follower(i);
        const SubEffect* sub = sub_effect(rec->sub_effect);
        if (rec->followed_pos) rec->system->pos = sub->pos_offset + *rec->followed_pos;
        if (rec->followed_dir)
            rec->system->direction =
                sub->dir_offset + *rec->followed_dir + rec->system->desc->direction;
    }

    const int32_t now = to_ms(now_s());
    // Pops entries for as long as the heap's top key is not later than now.
    while (heap_size(&S.pq) && heap_peek(&S.pq, nullptr) <= now) {
        uint32_t slot = 0;
        heap_pop(&S.pq, &slot);
        // The record is copied out and its slot marked done before perform runs, so the slot is
        // free for trigger to reuse.
        LiveSubEffect rec = *pending(slot);
        pending(slot)->done = true;
        perform(&rec);
    }

    // time_delta is divided by 1000 to match attack and decay, which are in level per second.
    const float dt = time_delta() / 1000.0f, t = now_s();
    for (uint32_t i = 0; i < S.snd_live.size;) {
        SndLive* e = snd_live(i);
        const SndDef* d = snd_def(e->def);
        // The level rises while fewer than trigger seconds have passed since the last trigger, and
        // falls after that. With an attack of 2 and dt 0.016, each update adds 0.032.
        if (d->trigger > t - e->last_trigger)
            e->level += dt * d->attack;
        else
            e->level -= dt * d->decay;
        e->level = clamp(0.0f, 1.0f, e->level);
        // Level 0.5, definition volume 0.8 and master 1 give a volume of 0.4.
        const float volume = e->level * d->volume * S.volume;
        // Below MFX_MIN_VOLUME the source stops and the entry is removed. i is not advanced, so
        // that whatever now occupies index i is looked at next.
        if (volume < MFX_MIN_VOLUME) {
            sound_stop_ex(e->source);
            darray_remove_fast(&S.snd_live, i);
            continue;
        }
        sound_set_volume_ex(e->source, volume);
        ++i;
    }
}

// Triggers at the origin with direction 0, following nothing.
void mfx_trigger(const char* name) {
    const Vector2 origin{0.0f, 0.0f};
    trigger(name, &origin, 0.0f, nullptr, nullptr);
}

void mfx_trigger_ex(const char* name, const Vector2* pos, float direction) {
    trigger(name, pos, direction, nullptr, nullptr);
}

// Following parts read pos and direction when they are performed and on every update, so both must
// stay valid while any part is pending or following.
void mfx_trigger_follow(const char* name, const Vector2* pos, const float* direction) {
    const Vector2 origin{0.0f, 0.0f};
    trigger(name, &origin, 0.0f, pos, direction);
}

// Event sounds play at once. An ambient sound that is already live only has its trigger time
// refreshed, which keeps it rising. Otherwise a new source starts silent at level 0, and
// mfx_update fades it in.
void mfx_snd_play(const char* name) {
    if (!S.ready) return;
    const int32_t def = find_sound(name);
    if (def < 0) return;
    const SndDef* d = loaded_def((uint32_t)def);
    if (d->type == kSndEvent) {
        sound_play(d->sound);
        return;
    }
    if (SndLive* e = ambient_entry((uint32_t)def)) {
        e->last_trigger = now_s();
        return;
    }
    // The negated test also stops on a NaN master volume.
    if (!(S.volume > MFX_MIN_VOLUME)) return;
    const SourceHandle source = sound_play_ex(d->sound, true);
    if (!source) return;
    sound_set_volume_ex(source, 0.0f);
    const SndLive e{source, 0.0f, now_s(), (uint32_t)def};
    darray_append(&S.snd_live, &e);
}

// An entry that is already live only has its level raised, never lowered. A new one starts at
// level right away, with volume level × master.
void mfx_snd_set_ambient(const char* name, float level) {
    if (!S.ready) return;
    const int32_t def = find_sound(name);
    if (def < 0) return;
    if (SndLive* e = ambient_entry((uint32_t)def)) {
        if (level > e->level) e->level = level;
        return;
    }
    // Level 0.5 with master 0.1 gives 0.05, and the source starts only if that is above
    // MFX_MIN_VOLUME.
    if (!(S.volume > MFX_MIN_VOLUME) || !(level * S.volume > MFX_MIN_VOLUME)) return;
    const SourceHandle source = sound_play_ex(loaded_def((uint32_t)def)->sound, true);
    if (!source) return;
    sound_set_volume_ex(source, level * S.volume);
    // At clock time t the gap since this trigger time is t + 100 s. Any trigger shorter than that
    // makes the entry decay from level instead of rising.
    const SndLive e{source, level, kAmbientSetTriggerTime, (uint32_t)def};
    darray_append(&S.snd_live, &e);
}

void mfx_snd_set_volume(float volume) {
    // Only loaded event samples are updated here. Ambient sources take the new volume on the next
    // mfx_update, and samples loaded later get it in load_sound.
    S.volume = volume;
    if (!S.ready) return;
    for (uint32_t i = 0; i < S.snd_defs.size; ++i) {
        const SndDef* d = snd_def(i);
        if (d->loaded && d->type == kSndEvent) sound_set_volume(d->sound, volume * d->volume);
    }
}

float mfx_snd_volume(void) { return S.volume; }

bool mfx_is_open(void) { return S.ready; }

// Counts the heap entries, that is, the parts still waiting for their delay.
uint32_t mfx_pending_count(void) { return S.ready ? heap_size(&S.pq) : 0; }

uint32_t mfx_follower_count(void) { return S.ready ? S.followers.size : 0; }

bool mfx_ambient_state(const char* name, float* level, SourceHandle* source) {
    if (!S.ready) return false;
    // Uses lookup directly, so an unknown name neither warns nor loads a sample. Either output
    // pointer may be null.
    const uint32_t index = lookup(&S.snd_dict, name);
    if (!index) return false;
    const SndLive* e = ambient_entry(index - 1);
    if (!e) return false;
    if (level) *level = e->level;
    if (source) *source = e->source;
    return true;
}

// The seams survive mfx_init and mfx_close, so set them before mfx_init to skip its file check.
void mfx_set_sound_funcs(MfxSoundLoad load, MfxSoundFree release) {
    seams.load = load;
    seams.release = release;
}

// A null clock brings back time_s.
void mfx_set_clock(MfxClock now_s) { seams.clock = now_s; }
