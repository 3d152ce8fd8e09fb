// Sprite animation: the description loader, instances and frame timing.
#include "korvo/anim.h"

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "korvo/datastruct.h"
#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mempool.h"
#include "korvo/mml.h"
#include "korvo/sys_misc_sdl.h"

namespace {

constexpr uint32_t kPoolBlock = 64;  // instances per pool chunk
constexpr size_t kMaxKey = 512;      // longest "anim$seq" key looked up at run time

// One loaded description set: a single block holding, in order, the strings,
// the descriptions, the sequences and the frame bytes.
struct Set {
    void* block = nullptr;
    AnimDesc* descs = nullptr;
    AnimSeq* seqs = nullptr;
    uint8_t* frames = nullptr;
    uint32_t n_descs = 0, n_seqs = 0, n_frames = 0;
    Dict anims = {};     // name -> AnimDesc
    Dict seq_dict = {};  // "anim$seq" -> AnimSeq
    // True once both dictionaries were initialised; set_free, find_desc, lookup_seq and
    // anim_exists check it before touching them.
    bool dicts = false;
};

// The single loaded set plus the instance pool; pool records whether anim_pool was initialised,
// which anim_close and anim_valid test before using it.
struct State {
    Set set;
    MemPool anim_pool = {};
    bool pool = false;
};
State S;

// Releases only what was set up, then resets every field, so a second call on the same Set finds
// nothing to free; both LoadGuard and anim_close rely on this.
void set_free(Set* s) {
    if (s->dicts) {
        dict_free(&s->anims);
        dict_free(&s->seq_dict);
    }
    if (s->block) MEM_FREE(s->block);
    *s = {};
}

// Frees a half-built set and the parsed document when a fatal error unwinds.
struct LoadGuard {
    // At install the built set is copied out and this copy reset, so on success the destructor
    // frees only the document.
    Set set;
    MMLObject doc = {};
    // Set only after mml_deserialize succeeded, so a failed parse is never freed.
    bool doc_live = false;
    ~LoadGuard() {
        set_free(&set);
        if (doc_live) mml_free(&doc);
    }
};

// Number of whitespace-separated tokens.
uint32_t count_tokens(const char* s) {
    // Counts whitespace-to-text transitions: " 1  2 3" gives 3 and an empty or all-blank string
    // gives 0. The first pass sizes the frame bytes with this.
    uint32_t n = 0;
    bool in = false;
    for (; *s; ++s) {
        const bool ws = isspace((unsigned char)*s);
        if (!ws && !in) ++n;
        in = !ws;
    }
    return n;
}

// Parses the frame list into `out` (room for count_tokens(s) bytes).
uint32_t parse_frames(const char* s, uint8_t* out, const char* key) {
    // Splits tokens exactly as count_tokens does, so it writes one byte per counted token and
    // never more than the room reserved.
    uint32_t n = 0;
    while (*s) {
        while (*s && isspace((unsigned char)*s)) ++s;
        if (!*s) break;
        const char* tok = s;
        uint32_t v = 0;
        bool ok = true;
        while (*s && !isspace((unsigned char)*s)) {
            // Accumulation stops once v passes 255, so long digit runs cannot overflow: "2560"
            // goes 2, 25, 256 and then only marks the token bad.
            if (*s < '0' || *s > '9' || v > 255)
                ok = false;
            else
                v = v * 10 + uint32_t(*s - '0');
            ++s;
        }
        if (!ok || v > 255) {
            char bad[32];
            // The offending token is cut to 31 characters so it fits bad with its terminator.
            snprintf(bad, sizeof(bad), "%.*s", int(s - tok > 31 ? 31 : s - tok), tok);
            LOG_ERROR("Invalid frame %s in seq %s", bad, key);
        }
        out[n++] = uint8_t(v);
    }
    return n;
}

const AnimDesc* find_desc(const char* name) {
    // Both a missing set and an unknown name are reported rather than returning null.
    if (!S.set.dicts) LOG_ERROR("No such anim %s", name);
    const auto* d = static_cast<const AnimDesc*>(dict_get(&S.set.anims, name));
    if (!d) LOG_ERROR("No such anim %s", name);
    return d;
}

// Unlike find_desc this reports nothing: no set, an unknown key or a key too long for kMaxKey all
// give null.
const AnimSeq* lookup_seq(const char* anim, const char* seq) {
    if (!S.set.dicts) return nullptr;
    char key[kMaxKey];
    const int n = snprintf(key, sizeof(key), "%s$%s", anim, seq);
    if (n < 0 || size_t(n) >= sizeof(key)) return nullptr;
    return static_cast<const AnimSeq*>(dict_get(&S.set.seq_dict, key));
}

}  // namespace

// Builds the new set in two passes over the document, one sizing a single block and one filling
// it, so both passes must walk children in the same order. The previously loaded set stays in
// place until the new one is complete.
void anim_init(const char* path) {
    LoadGuard g;
    {
        // The file text lives only for the parse.
        BlockOwner<char> text{txtfile_read(path)};
        if (!mml_deserialize(&g.doc, text.get())) LOG_ERROR("Unable to parse anim desc %s", path);
    }
    g.doc_live = true;
    MMLObject* doc = &g.doc;
    const NodeIdx root = mml_root(doc);
    // The root element must be named "anims".
    if (strcmp(mml_get_name(doc, root), "anims") != 0) LOG_ERROR("Invalid anim desc %s", path);

    // First pass: counts and string space.
    uint32_t n_descs = 0, n_seqs = 0, n_frames = 0;
    size_t strings = 0;
    // Every child of the root counts as a description. Strings reserve the name plus a NUL, and
    // each seq key "anim$seq" adds the separator and its own NUL, hence +2.
    for (NodeIdx a = mml_get_first_child(doc, root); a; a = mml_get_next(doc, a)) {
        const size_t alen = strlen(mml_getval_str(doc, a));
        ++n_descs;
        strings += alen + 1;
        for (NodeIdx c = mml_get_first_child(doc, a); c; c = mml_get_next(doc, c)) {
            if (strcmp(mml_get_name(doc, c), "seq") != 0) continue;
            ++n_seqs;
            strings += alen + strlen(mml_getval_str(doc, c)) + 2;
            // Every frames list is counted, including repeats the second pass skips.
            for (NodeIdx f = mml_get_first_child(doc, c); f; f = mml_get_next(doc, f))
                if (strcmp(mml_get_name(doc, f), "frames") == 0)
                    n_frames += count_tokens(mml_getval_str(doc, f));
        }
    }
    // Rounded up past the last string to a multiple of 8, so the records
    // that follow are aligned.
    strings = (strings & ~size_t(7)) + 8;

    // One block: strings, descriptions, sequences, frames.
    const size_t bytes = strings + n_descs * sizeof(AnimDesc) + n_seqs * sizeof(AnimSeq) + n_frames;
    Set& s = g.set;
    // strings was rounded down to a multiple of 8 and then 8 added, so 13 becomes 16 and 16
    // becomes 24; this keeps the descriptions aligned and leaves strings nonzero.
    s.block = MEM_ALLOC(bytes ? bytes : 1);
    // Zeroing gives every record zero counts, null next pointers and a zero fps until filled.
    memset(s.block, 0, bytes ? bytes : 1);
    char* str = static_cast<char*>(s.block);
    s.descs = reinterpret_cast<AnimDesc*>(str + strings);
    s.seqs = reinterpret_cast<AnimSeq*>(s.descs + n_descs);
    // Frames are single bytes, so they go last and need no alignment.
    s.frames = reinterpret_cast<uint8_t*>(s.seqs + n_seqs);
    dict_init(&s.anims);
    dict_init(&s.seq_dict);
    s.dicts = true;

    // Second pass: fill in.
    for (NodeIdx a = mml_get_first_child(doc, root); a; a = mml_get_next(doc, a)) {
        const char* aname = mml_getval_str(doc, a);
        AnimDesc* d = &s.descs[s.n_descs++];
        // This description's sequences are contiguous from here because sequences are appended in
        // document order.
        AnimSeq* first = &s.seqs[s.n_seqs];
        d->seqs = first;
        // The name is copied into the block, so the dictionary key and Anim::name live as long as
        // the set.
        char* name = str;
        strcpy(name, aname);
        str += strlen(name) + 1;
        if (!dict_insert(&s.anims, name, d)) LOG_ERROR("Anim %s already exists.", name);
        const char* start_seq = nullptr;
        bool has_fps = false;
        // Targets of "play." per sequence, in order (offsets into the document).
        for (NodeIdx c = mml_get_first_child(doc, a); c; c = mml_get_next(doc, c)) {
            const char* cname = mml_get_name(doc, c);
            if (strcmp(cname, "seq") == 0) {
                AnimSeq* q = &s.seqs[s.n_seqs];
                // Frame bytes for this sequence start at the running total of frames parsed so
                // far.
                q->frames = s.frames + s.n_frames;
                char* key = str;
                // The first pass reserved room for this key, so it fits.
                sprintf(key, "%s$%s", name, mml_getval_str(doc, c));
                str += strlen(key) + 1;
                bool has_frames = false, has_finish = false;
                for (NodeIdx f = mml_get_first_child(doc, c); f; f = mml_get_next(doc, f)) {
                    const char* fname = mml_get_name(doc, f);
                    const char* val = mml_getval_str(doc, f);
                    if (strcmp(fname, "frames") == 0) {
                        // Only the first list counts; later ones were counted
                        // too, so the block has room for them.
                        if (has_frames) continue;
                        has_frames = true;
                        q->count = parse_frames(val, s.frames + s.n_frames, key);
                    } else if (strcmp(fname, "on_finish") == 0) {
                        // A later on_finish overrides an earlier one; a "play." target is resolved
                        // only after all sequences exist, since it may name one defined later.
                        has_finish = true;
                        if (strcmp(val, "stop") == 0)
                            q->on_finish = ANIM_STOP;
                        else if (strcmp(val, "loop") == 0)
                            q->on_finish = ANIM_LOOP;
                        else if (strncmp(val, "play.", 5) == 0)
                            q->on_finish = ANIM_PLAY;
                        else
                            LOG_ERROR("Invalid on_finish %s in seq %s", val, key);
                    }
                }
                if (!has_frames || q->count == 0) LOG_ERROR("Seq %s has no frames", key);
                if (!has_finish) LOG_ERROR("Invalid on_finish %s in seq %s", "(none)", key);
                if (!dict_insert(&s.seq_dict, key, q)) LOG_ERROR("Seq %s already exists.", key);
                // Only the first list's frames advance the total; room reserved for skipped lists
                // stays unused at the block's end.
                s.n_frames += q->count;
                ++s.n_seqs;
                ++d->seq_count;
            } else if (strcmp(cname, "start_seq") == 0) {
                start_seq = mml_getval_str(doc, c);
            } else if (strcmp(cname, "fps") == 0) {
                d->fps = mml_getval_uint(doc, c);
                has_fps = true;
            }
        }
        // A zero fps is rejected here; anim_frame_ex divides by fps.
        if (!has_fps || d->fps == 0) LOG_ERROR("Anim %s has no fps", name);
        if (!start_seq) LOG_ERROR("Anim %s has no start_seq", name);
        {
            char key[kMaxKey];
            snprintf(key, sizeof(key), "%s$%s", name, start_seq);
            // Looked up after all of this anim's sequences are inserted, so start_seq may name any
            // of them.
            d->start = static_cast<const AnimSeq*>(dict_get(&s.seq_dict, key));
            if (!d->start) LOG_ERROR("No such seq %s to start in", key);
        }
        // Resolve "play." targets: walk the sequences again in the same order.
        uint32_t k = 0;
        for (NodeIdx c = mml_get_first_child(doc, a); c; c = mml_get_next(doc, c)) {
            if (strcmp(mml_get_name(doc, c), "seq") != 0) continue;
            // k indexes from first because this anim's sequences were stored contiguously in this
            // same order.
            AnimSeq* q = &first[k++];
            if (q->on_finish != ANIM_PLAY) continue;
            const char* target = nullptr;
            for (NodeIdx f = mml_get_first_child(doc, c); f; f = mml_get_next(doc, f))
                if (strcmp(mml_get_name(doc, f), "on_finish") == 0) target = mml_getval_str(doc, f);
            // The last "on_finish" decided the kind; take its target.
            char key[kMaxKey];
            // target + 5 skips "play.", so "play.idle" in anim "hero" looks up "hero$idle";
            // targets always resolve within the same anim.
            snprintf(key, sizeof(key), "%s$%s", name, target + 5);
            q->next = static_cast<const AnimSeq*>(dict_get(&s.seq_dict, key));
            if (!q->next) LOG_ERROR("No such seq %s to play", key);
        }
    }

    // Install.
    anim_close();
    S.set = g.set;
    // Reset so the guard's destructor does not free the block now owned by S.
    g.set = {};
    mempool_init_ex(&S.anim_pool, sizeof(Anim), kPoolBlock * sizeof(Anim));
    S.pool = true;
}

// With nothing loaded this only resets S; clearing S also clears the pool flag.
void anim_close(void) {
    set_free(&S.set);
    if (S.pool) mempool_drain(&S.anim_pool);
    S = {};
}

Anim* anim_new(const char* name) { return anim_new_ex(name, time_s()); }

Anim* anim_new_ex(const char* name, float time) {
    const AnimDesc* d = find_desc(name);
    auto* a = static_cast<Anim*>(mempool_alloc(&S.anim_pool));
    // The name points at the key stored in the set, not at the caller's string.
    a->name = dict_entry(&S.set.anims, name)->key;
    a->desc = d;
    a->seq = d->start;
    a->start = time;
    return a;
}

void anim_del(Anim* anim) {
    anim->desc = nullptr;  // marks the slot free for anim_valid
    mempool_free(&S.anim_pool, anim);
}

bool anim_valid(const Anim* anim) {
    if (!S.pool || !anim || !mempool_owner(&S.anim_pool, anim)) return false;
    // A freed slot has a null desc and any desc from an earlier set lies outside the current
    // array, so both fail this range test.
    return anim->desc >= S.set.descs && anim->desc < S.set.descs + S.set.n_descs;
}

void anim_play(Anim* anim, const char* seq_name) { anim_play_ex(anim, seq_name, time_s()); }

void anim_play_ex(Anim* anim, const char* seq_name, float time) {
    const AnimSeq* q = lookup_seq(anim->name, seq_name);
    if (!q) LOG_ERROR("No such seq %s$%s", anim->name, seq_name);
    anim->seq = q;
    // Timing restarts at time, so the new sequence begins at its first frame.
    anim->start = time;
}

uint32_t anim_frame(Anim* anim) { return anim_frame_ex(anim, time_s()); }

// Advances the instance through "play." chains as a side effect, so a later call with an earlier
// time does not return to earlier sequences.
uint32_t anim_frame_ex(Anim* anim, float time) {
    const float fps = float(anim->desc->fps);
    uint32_t steps = 0;
    for (;;) {
        const AnimSeq* q = anim->seq;
        // Elapsed frames minus a half, rounded: at 10 fps, 0.26 s gives 2.1 and frame 2, 0.04 s
        // gives -0.1 and frame 0.
        const float pos = fps * (time - anim->start) - 0.5f;
        uint32_t p = 0;
        // Positions at or above the largest float under 2^32 are clamped before conversion;
        // negative positions stay 0.
        if (pos >= 4294967040.0f)
            p = 0xFFFFFF00u;
        else if (pos > 0.0f)
            p = uint32_t(nearbyintf(pos));
        if (q->on_finish == ANIM_LOOP) return q->frames[p % q->count];
        if (q->on_finish == ANIM_STOP) return q->frames[p < q->count ? p : q->count - 1];
        if (p < q->count) return q->frames[p];
        // A chain that never reaches LOOP or STOP must revisit a sequence within n_seqs steps, so
        // q is then on the cycle.
        if (++steps > S.set.n_seqs) {
            // More steps than sequences: the chain runs round a cycle that
            // contains q. Skip its whole turns at once.
            uint32_t frames = 0;
            const AnimSeq* c = q;
            do {
                frames += c->count;
                c = c->next;
            } while (c != q);
            // With a 4+6 frame cycle at 10 fps a turn lasts 1 s, and 1234.5 s elapsed skips 1234
            // turns at once.
            const float turn = float(frames) / fps;
            const float turns = floorf((time - anim->start) / turn);
            if (turns >= 1.0f) anim->start += turns * turn;
            steps = 0;
            continue;
        }
        // A start that no longer moves (time far beyond it) cannot reach the
        // end of the chain; settle on the last frame of the sequence.
        const float next_start = anim->start + float(q->count) * (1.0f / fps);
        if (next_start == anim->start) return q->frames[q->count - 1];
        anim->seq = q->next;
        anim->start = next_start;
    }
}

// The four draw wrappers differ only in taking time_s or an explicit time, and the sprite by name
// or by handle.
void anim_draw(Anim* anim, const char* sprite, uint32_t layer, const Vector2* pos, float rotation,
               float scale, Color tint) {
    spr_draw_anim_cntr(sprite, anim_frame(anim), layer, pos, rotation, scale, tint);
}

void anim_draw_ex(Anim* anim, float time, const char* sprite, uint32_t layer, const Vector2* pos,
                  float rotation, float scale, Color tint) {
    spr_draw_anim_cntr(sprite, anim_frame_ex(anim, time), layer, pos, rotation, scale, tint);
}

void anim_draw_h(Anim* anim, SprHandle sprite, uint32_t layer, const Vector2* pos, float rotation,
                 float scale, Color tint) {
    spr_draw_anim_cntr_h(sprite, anim_frame(anim), layer, pos, rotation, scale, tint);
}

void anim_draw_h_ex(Anim* anim, float time, SprHandle sprite, uint32_t layer, const Vector2* pos,
                    float rotation, float scale, Color tint) {
    spr_draw_anim_cntr_h(sprite, anim_frame_ex(anim, time), layer, pos, rotation, scale, tint);
}

// These counts are zero when nothing is loaded, since anim_close resets S.
uint32_t anim_count_descs(void) { return S.set.n_descs; }
uint32_t anim_count_seqs(void) { return S.set.n_seqs; }
uint32_t anim_count_frames(void) { return S.set.n_frames; }
bool anim_exists(const char* name) {
    // Gives false without a loaded set instead of reporting, unlike find_desc.
    return S.set.dicts && dict_get(&S.set.anims, name) != nullptr;
}
bool anim_seq_exists(const char* name, const char* seq_name) {
    // Also false when "name$seq_name" is too long for kMaxKey.
    return lookup_seq(name, seq_name) != nullptr;
}
