// The level list and the player's progress.
//
// The list is read from an MML level description; progress lives in the
// key-value store (keyval_init must have run before any progress call):
//   "ulck_l%u"  bool  level unlocked              (absent: false)
//   "slvd_%s"   bool  level solved at least once  (absent: false)
//   "time_%s"   int   seconds of the latest solving (absent: 0; 1000 in the
//                     total's time sum)
//   "score_%s"  int   best score of the level      (absent: 0)
//
// Level description ("levels" root, one child per level in play order; the
// child's name is ignored, its value is the level name):
//   (levels _
//     (level l1
//       (par_time 60) (min_time 20)        # seconds; min_time absent: par / 2
//       (par_reactions 10)                 # min_reactions absent: par / 2
//       (random_at 4) (random_interval 1.5)
//       (spawns _
//         (w "-40,0" (vel "10,0") (t 0.5))   # kind code, position from the centre
//         (gb "0,0" (s 1)))))
// Nodes whose value is unused (the root, "spawns") take "_". Every child of a
// level is optional (absent numbers are 0). Kind codes: "b" 0,
// "w" 1, "db" 2, "dw" 3, "gb" 4, "gw" 5, "tb" 8, "tw" 9; any other code is 0.
//
// Editor level file: root "edlevel" with exactly one level node, which
// replaces the level of the same name in the loaded list.
//
// Fatal texts:
//   "Unable to parse levels desc"          description unreadable as MML
//   "Unable to parse editor level"         editor file unreadable as MML
//   "Invalid level desc"                   root not "levels" / "edlevel"
//   "No levels?"                           "levels" root without children
//   "How many levels did you put in edlevel.mml?"   edlevel with != 1 child
//   "Level name '%s' is longer than 3 characters"
//   "Level %s has more than 64 spawns"
//   "Level number %u is not in the list (1..%u)"    level_score_n
// A file that cannot be opened ends the program through the file layer.
#pragma once

#include <cstdint>

#include "korvo/geometry.h"

constexpr uint32_t LEVEL_NAME_MAX = 3;  // characters, without the NUL
constexpr uint32_t LEVEL_MAX_SPAWNS = 64;
constexpr uint32_t LEVEL_COUNT = 50;  // progress rules cover l1 .. l50
constexpr uint32_t LEVEL_BASE_SCORE = 11;
constexpr int LEVEL_NO_TIME = 1000;  // a solved level without "time_" in the total

// Ball kind codes of a spawn entry (the simulation's kind flags).
constexpr uint32_t KIND_BLACK = 0;
constexpr uint32_t KIND_WHITE = 1;
constexpr uint32_t KIND_DOUBLE_BLACK = 2;
constexpr uint32_t KIND_DOUBLE_WHITE = 3;
constexpr uint32_t KIND_GRAVITY_BLACK = 4;
constexpr uint32_t KIND_GRAVITY_WHITE = 5;
constexpr uint32_t KIND_TIME_BLACK = 8;
constexpr uint32_t KIND_TIME_WHITE = 9;

struct SpawnDef {
    Vector2 pos;    // relative to the centre of the playing field
    Vector2 vel;    // field units per second
    float t;        // seconds after the level start
    float s;        // size of a gravity or time ball (the simulation clamps it to 0..2)
    uint32_t kind;  // KIND_*
};

struct LevelDef {
    char name[LEVEL_NAME_MAX + 1];  // NUL-terminated
    uint32_t n_spawns;
    SpawnDef spawns[LEVEL_MAX_SPAWNS];
    uint32_t random_at;     // keep at least this many live balls by random spawns (0 = none)
    float random_interval;  // minimum seconds between two random spawns
    uint32_t par_time;      // seconds; 0 = no time part in the score
    uint32_t min_time;
    uint32_t par_reactions;  // 0 = no reaction part in the score
    uint32_t min_reactions;
};

// The kind of a spawn code ("b", "w", "db", ...); 0 for an unknown code.
uint32_t levels_kind_code(const char* code);
// The code of a kind (the same table read the other way); "b" for a kind
// that has none.
const char* levels_kind_name(uint32_t kind);

// (Re)loads the list from a description. Earlier record pointers go stale.
void levels_reset(const char* path);
// Replaces one record of the loaded list with the level of an editor file. A
// level name that is not in the list is a warning; nothing is replaced.
void levels_parse_ed(const char* path);
// Frees the list; afterwards nothing is loaded. Progress stays in the store.
void levels_close(void);

// Read-only view of the list: the count (0 when nothing is loaded), the record
// at an index (0 .. count - 1, not checked), and whether a list is loaded.
uint32_t levels_count(void);
const LevelDef* levels_at(uint32_t index);
bool levels_loaded(void);

// The first record named `name`; null when there is none. Valid until the
// list is reloaded.
const LevelDef* levels_find(const char* name);
// The record after the named one, wrapping from the last to the first; null
// when the name is not in the list. Valid until the list is reloaded.
const LevelDef* levels_next(const char* name);

// True for "l1" and "l40" without the store; otherwise "ulck_" + name.
bool level_is_unlocked(const char* name);
// True for 1 and 50 without the store; otherwise "ulck_l%u".
bool level_is_unlocked_n(uint32_t n);
bool level_is_solved(const char* name);
// The stored "time_" (seconds of the latest solving) and "score_" (best score)
// of a level; 0 and 0 when it was never solved.
struct LevelBest {
    int time, score;
};
LevelBest level_best(const char* name);

// Records a solving in `time` whole seconds: sets "slvd_", unlocks the next
// two levels (up to l50), sets "time_" to this time and keeps the best score
// in "score_". A name not in the list writes no score (a warning).
void level_solve(const char* name, uint32_t reactions, uint32_t time);
// The score of one solving: 11 + max(0, par_time - time) (when par_time > 0)
// + max(0, par_reactions - reactions) (when par_reactions > 0), differences
// as signed 32-bit numbers.
uint32_t level_compute_score(const LevelDef* level, uint32_t reactions, uint32_t time);
// par_time + par_reactions + 11 - min_time - min_reactions, unsigned 32-bit.
uint32_t level_max_score(const LevelDef* level);
// Stored best score over the maximum, clamped to 0..1. A name not in the list
// gives 0 (a warning).
float level_score(const char* name);
// The same for the n-th record (key "score_l%u"); n in 1 .. levels_count().
float level_score_n(uint32_t n);

// Sum of the stored scores of l1 .. l50. Reports "flash" (49 or more solved in
// at most 3600 s in all), "perfectionist" (perfect / 15) and "tour_de_force"
// (perfect / 49) to the achievements.
uint32_t levels_total_score(void);
// The first level that is not solved and is l1 or has its "ulck_" key set;
// "l1" when there is none. The text is valid until the next call.
const char* level_first_unsolved(void);
