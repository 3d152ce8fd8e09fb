// The level list from its MML description, and the progress kept in the store.
#include "zeppa2/levels.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "korvo/darray.h"
#include "korvo/files.h"
#include "korvo/keyval.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"
#include "zeppa2/achievements.h"

namespace {

constexpr size_t kKeySize = 32;
constexpr size_t kNameBuffer = 16;
// Thresholds of the achievements reported by levels_total_score; with the 1000 s counted for a
// solved level without a stored time, four such levels alone exceed the 3600 s limit.
constexpr uint32_t kFlashMaxSeconds = 3600;
constexpr uint32_t kFlashMinSolved = 49;
constexpr float kPerfectionistLevels = 15.0f;
constexpr float kTourDeForceLevels = 49.0f;

struct KindCode {
    const char* code;
    uint32_t kind;
};
// One table serves both directions, so each kind appears once; kinds 6 and 7 have no entry, and
// levels_kind_name gives "b" for them.
constexpr KindCode kKinds[] = {
    {"b", KIND_BLACK},         {"w", KIND_WHITE},          {"db", KIND_DOUBLE_BLACK},
    {"dw", KIND_DOUBLE_WHITE}, {"gb", KIND_GRAVITY_BLACK}, {"gw", KIND_GRAVITY_WHITE},
    {"tb", KIND_TIME_BLACK},   {"tw", KIND_TIME_WHITE},
};

struct State {
    DArray defs = {};                   // LevelDef records, in play order
    bool allocated = false;             // defs exists
    bool loaded = false;                // a description has been loaded into defs
    char total_name[kNameBuffer] = {};  // level names formed by levels_total_score
    char first_name[kNameBuffer] = {};  // the name level_first_unsolved returns
};
State S;

LevelDef* record(uint32_t index) { return static_cast<LevelDef*>(darray_get(&S.defs, index)); }

// Index of the first record named `name`, or -1.
int64_t find(const char* name) {
    // Before any levels_reset the array does not exist, so every lookup reports -1 instead of
    // reading it.
    if (!S.allocated) return -1;
    // Linear scan in list order; with duplicate names the earlier record wins, so a later
    // duplicate is never returned by levels_find or replaced by levels_parse_ed.
    for (uint32_t i = 0; i < S.defs.size; ++i)
        if (strcmp(record(i)->name, name) == 0) return i;
    return -1;
}

// Releases the document, then ends the program with the message: nothing of a
// refused file stays allocated.
[[noreturn]] __attribute__((format(printf, 2, 3))) void refuse(MMLObject* doc, const char* format,
                                                               ...) {
    char message[256];
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
    mml_free(doc);
    LOG_ERROR("%s", message);
}

// Reads and parses a whole file; `error` is the fatal text when it is not MML.
void load_document(MMLObject* doc, const char* path, const char* error) {
    char* text = txtfile_read(path);
    // The text buffer is released whether or not parsing worked; only doc is left for the caller
    // to free.
    const bool ok = mml_deserialize(doc, text);
    mem_free(text);
    if (!ok) LOG_ERROR("%s", error);
}

// A level node that does not fit a record ends the program.
void check_level(MMLObject* doc, NodeIdx node) {
    const char* name = mml_getval_str(doc, node);
    if (strlen(name) > LEVEL_NAME_MAX) {
        // The name has no length bound yet, so the message quotes at most 63 characters of it.
        char copy[64];
        snprintf(copy, sizeof(copy), "%s", name);
        refuse(doc, "Level name '%s' is longer than %u characters", copy, LEVEL_NAME_MAX);
    }
    const NodeIdx spawns = mml_get_child(doc, node, "spawns");
    if (spawns && mml_count_children(doc, spawns) > LEVEL_MAX_SPAWNS) {
        // By here the name has passed the length check, so LEVEL_NAME_MAX + 1 bytes hold it whole.
        char copy[LEVEL_NAME_MAX + 1];
        snprintf(copy, sizeof(copy), "%s", name);
        refuse(doc, "Level %s has more than %u spawns", copy, LEVEL_MAX_SPAWNS);
    }
}

uint32_t child_uint(MMLObject* doc, NodeIdx node, const char* name, uint32_t def) {
    const NodeIdx child = mml_get_child(doc, node, name);
    return child ? mml_getval_uint(doc, child) : def;
}

float child_float(MMLObject* doc, NodeIdx node, const char* name, float def) {
    const NodeIdx child = mml_get_child(doc, node, name);
    return child ? mml_getval_float(doc, child) : def;
}

// Fills a zeroed record from a checked level node.
void parse_level(MMLObject* doc, NodeIdx node, LevelDef* level) {
    // The name fits because check_level refused anything over LEVEL_NAME_MAX characters; snprintf
    // still bounds it to the array.
    snprintf(level->name, sizeof(level->name), "%s", mml_getval_str(doc, node));
    level->random_at = child_uint(doc, node, "random_at", 0);
    level->random_interval = child_float(doc, node, "random_interval", 0.0f);
    level->par_time = child_uint(doc, node, "par_time", 0);
    // min_time is read after par_time so its default can use it: par_time 60 without min_time
    // gives 30, an odd par of 7 gives 3 by integer division.
    level->min_time = child_uint(doc, node, "min_time", level->par_time / 2);
    level->par_reactions = child_uint(doc, node, "par_reactions", 0);
    level->min_reactions = child_uint(doc, node, "min_reactions", level->par_reactions / 2);
    level->n_spawns = 0;
    const NodeIdx spawns = mml_get_child(doc, node, "spawns");
    if (!spawns) return;
    for (NodeIdx s = mml_get_first_child(doc, spawns); s; s = mml_get_next(doc, s)) {
        // Precondition: the node passed check_level, which bounds the children of "spawns" to
        // LEVEL_MAX_SPAWNS, the size of the spawns array.
        SpawnDef& spawn = level->spawns[level->n_spawns++];
        // The kind comes from the child's node name, e.g. "gb" gives KIND_GRAVITY_BLACK, and the
        // child's value is the position.
        spawn.kind = levels_kind_code(mml_get_name(doc, s));
        spawn.pos = mml_getval_vec2(doc, s);
        const NodeIdx vel = mml_get_child(doc, s, "vel");
        spawn.vel = vel ? mml_getval_vec2(doc, vel) : Vector2{0.0f, 0.0f};
        spawn.t = child_float(doc, s, "t", 0.0f);
        spawn.s = child_float(doc, s, "s", 0.0f);
    }
}

bool get_flag(const char* format, const char* name) {
    char key[kKeySize];
    snprintf(key, sizeof(key), format, name);
    return keyval_get_bool(key, false);
}

int get_int(const char* format, const char* name, int def) {
    char key[kKeySize];
    snprintf(key, sizeof(key), format, name);
    return keyval_get_int(key, def);
}

void unlock_n(uint32_t n) {
    char key[kKeySize];
    snprintf(key, sizeof(key), "ulck_l%u", n);
    keyval_set_bool(key, true);
}

// A stored 37 over a maximum of 46 gives about 0.80; a stored score above the maximum gives 1, a
// negative one 0.
float score_ratio(int stored, const LevelDef* level) {
    const float ratio = (float)stored / (float)level_max_score(level);
    if (!(ratio > 0.0f)) return 0.0f;  // also a 0 / 0
    return ratio > 1.0f ? 1.0f : ratio;
}

float clamp01(float v) { return v < 0.0f ? 0.0f : (v > 1.0f ? 1.0f : v); }

}  // namespace

uint32_t levels_kind_code(const char* code) {
    for (const KindCode& k : kKinds)
        if (strcmp(k.code, code) == 0) return k.kind;
    return KIND_BLACK;
}

const char* levels_kind_name(uint32_t kind) {
    for (const KindCode& k : kKinds)
        if (k.kind == kind) return k.code;
    return "b";
}

void levels_reset(const char* path) {
    MMLObject doc;
    load_document(&doc, path, "Unable to parse levels desc");
    const NodeIdx root = mml_root(&doc);
    if (strcmp(mml_get_name(&doc, root), "levels") != 0) refuse(&doc, "Invalid level desc");
    const uint32_t count = mml_count_children(&doc, root);
    if (count == 0) refuse(&doc, "No levels?");
    // All nodes are checked before the old list is emptied, so the parsing below never meets a
    // node that would overflow a record.
    for (NodeIdx n = mml_get_first_child(&doc, root); n; n = mml_get_next(&doc, n))
        check_level(&doc, n);

    if (S.loaded) {
        S.defs.size = 0;
        S.loaded = false;
    }
    if (!S.allocated) {
        S.defs = darray_create(sizeof(LevelDef), 0);
        S.allocated = true;
    }
    if (count > S.defs.reserved) darray_reserve(&S.defs, count);
    for (NodeIdx n = mml_get_first_child(&doc, root); n; n = mml_get_next(&doc, n)) {
        LevelDef level{};
        parse_level(&doc, n, &level);
        darray_append(&S.defs, &level);
    }

    // Unlocks that older versions of the progress missed.
    if (level_is_solved("l39")) {
        keyval_set_bool("ulck_l40", true);
        keyval_set_bool("ulck_l41", true);
    }
    if (level_is_solved("l38")) keyval_set_bool("ulck_l40", true);

    mml_free(&doc);
    S.loaded = true;
}

void levels_parse_ed(const char* path) {
    MMLObject doc;
    load_document(&doc, path, "Unable to parse editor level");
    const NodeIdx root = mml_root(&doc);
    if (strcmp(mml_get_name(&doc, root), "edlevel") != 0) refuse(&doc, "Invalid level desc");
    if (mml_count_children(&doc, root) != 1)
        refuse(&doc, "How many levels did you put in edlevel.mml?");
    const NodeIdx node = mml_get_first_child(&doc, root);
    check_level(&doc, node);
    const int64_t index = find(mml_getval_str(&doc, node));
    if (index < 0) {
        LOG_WARNING("Editor level %s is not in the level list", mml_getval_str(&doc, node));
    } else {
        LevelDef* level = record((uint32_t)index);
        *level = LevelDef{};
        parse_level(&doc, node, level);
    }
    mml_free(&doc);
}

void levels_close(void) {
    if (S.allocated) darray_free(&S.defs);
    // Resetting S also clears allocated and loaded, so a later levels_reset creates a new array.
    S = {};
}

uint32_t levels_count(void) { return S.allocated ? S.defs.size : 0; }
const LevelDef* levels_at(uint32_t index) { return record(index); }
bool levels_loaded(void) { return S.loaded; }

const LevelDef* levels_find(const char* name) {
    const int64_t i = find(name);
    return i >= 0 ? record((uint32_t)i) : nullptr;
}

const LevelDef* levels_next(const char* name) {
    const int64_t i = find(name);
    if (i < 0) return nullptr;
    // From the last of 50 records, index 49, (49 + 1) % 50 gives record 0.
    return record((uint32_t)((i + 1) % S.defs.size));
}

bool level_is_unlocked(const char* name) {
    if (strcmp(name, "l1") == 0 || strcmp(name, "l40") == 0) return true;
    return get_flag("ulck_%s", name);
}

bool level_is_unlocked_n(uint32_t n) {
    if (n == 1 || n == LEVEL_COUNT) return true;
    char key[kKeySize];
    snprintf(key, sizeof(key), "ulck_l%u", n);
    return keyval_get_bool(key, false);
}

bool level_is_solved(const char* name) { return get_flag("slvd_%s", name); }

LevelBest level_best(const char* name) {
    return {get_int("time_%s", name, 0), get_int("score_%s", name, 0)};
}

uint32_t level_compute_score(const LevelDef* level, uint32_t reactions, uint32_t time) {
    uint32_t score = LEVEL_BASE_SCORE;
    if (level->par_time > 0) {
        // The unsigned difference is read as signed: par_time 60 and a time of 90 give -30, so a
        // slow solving adds nothing rather than a huge wrapped bonus.
        const int32_t d = (int32_t)(level->par_time - time);
        if (d > 0) score += (uint32_t)d;
    }
    if (level->par_reactions > 0) {
        // Same for reactions: par 10 and 4 reactions add 6; with par_time 60 and 40 s the score is
        // 11 + 20 + 6 = 37.
        const int32_t d = (int32_t)(level->par_reactions - reactions);
        if (d > 0) score += (uint32_t)d;
    }
    return score;
}

uint32_t level_max_score(const LevelDef* level) {
    // Example: par_time 60, min_time 30, par_reactions 10, min_reactions 5 give 60 + 10 + 11 - 30
    // - 5 = 46, the score of a solving in exactly min_time with min_reactions.
    return level->par_time + level->par_reactions + LEVEL_BASE_SCORE - level->min_time -
           level->min_reactions;
}

void level_solve(const char* name, uint32_t reactions, uint32_t time) {
    char key[kKeySize];
    int n = 0;
    // Only names of the form "l<number>" unlock further levels; the number is taken as parsed and
    // need not be in the list.
    const bool numbered = sscanf(name, "l%d", &n) == 1;
    LOG_INFO("Level %s solved: %u reactions, %u s", name, reactions, time);
    snprintf(key, sizeof(key), "slvd_%s", name);
    keyval_set_bool(key, true);
    if (numbered) {
        const uint32_t u = (uint32_t)n;
        // Solving l49 unlocks only l50; solving l50 unlocks nothing.
        if (u + 1 <= LEVEL_COUNT) unlock_n(u + 1);
        if (u + 2 <= LEVEL_COUNT) unlock_n(u + 2);
    }
    // time_ is overwritten on every solving, even a slower one, while score_ below only rises.
    snprintf(key, sizeof(key), "time_%s", name);
    keyval_set_int(key, (int)time);

    const int64_t i = find(name);
    if (i < 0) {
        LOG_WARNING("Level %s is not in the level list, score not recorded", name);
        return;
    }
    const int score = (int)level_compute_score(record((uint32_t)i), reactions, time);
    snprintf(key, sizeof(key), "score_%s", name);
    if (keyval_get_int(key, 0) < score) keyval_set_int(key, score);
}

float level_score(const char* name) {
    const int64_t i = find(name);
    if (i < 0) {
        LOG_WARNING("Level %s is not in the level list, no score", name);
        return 0.0f;
    }
    return score_ratio(get_int("score_%s", name, 0), record((uint32_t)i));
}

float level_score_n(uint32_t n) {
    const uint32_t count = levels_count();
    if (n < 1 || n > count) LOG_ERROR("Level number %u is not in the list (1..%u)", n, count);
    char key[kKeySize];
    snprintf(key, sizeof(key), "score_l%u", n);
    // n is 1-based: "score_l3" pairs with record 2, so the list order must match the level
    // numbers.
    return score_ratio(keyval_get_int(key, 0), record(n - 1));
}

uint32_t levels_total_score(void) {
    uint32_t total = 0, perfect = 0, solved = 0;
    int64_t time_sum = 0;
    const uint32_t count = levels_count();
    // The loop walks l1 .. l50 by name in the store, whatever number of records is loaded; only
    // the perfect count needs a record, hence n <= count.
    for (uint32_t n = 1; n <= LEVEL_COUNT; ++n) {
        snprintf(S.total_name, sizeof(S.total_name), "l%u", n);
        const int score = get_int("score_%s", S.total_name, 0);
        total += (uint32_t)score;
        // A level counts as perfect only when its stored score equals level_max_score exactly.
        if (n <= count && (uint32_t)score == level_max_score(record(n - 1))) ++perfect;
        if (level_is_solved(S.total_name)) {
            ++solved;
            time_sum += get_int("time_%s", S.total_name, LEVEL_NO_TIME);
        }
    }
    if (solved >= kFlashMinSolved && time_sum <= kFlashMaxSeconds)
        achievements_progress("flash", 1.0f);
    // 15 perfect levels complete perfectionist, and 30 still report 1 after clamping, while
    // tour_de_force at 30 gets about 0.61.
    achievements_progress("perfectionist", clamp01((float)perfect / kPerfectionistLevels));
    achievements_progress("tour_de_force", clamp01((float)perfect / kTourDeForceLevels));
    return total;
}

const char* level_first_unsolved(void) {
    for (uint32_t n = 1; n <= LEVEL_COUNT; ++n) {
        snprintf(S.first_name, sizeof(S.first_name), "l%u", n);
        if (level_is_solved(S.first_name)) continue;
        // A locked unsolved level is passed over and the search goes on, so a later unlocked level
        // can be returned ahead of an earlier locked one.
        if (n == 1 || get_flag("ulck_%s", S.first_name)) return S.first_name;
    }
    // Also reached when every level is solved.
    return "l1";
}
