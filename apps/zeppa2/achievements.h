// Achievements: the catalogue and the local achievement service.
//
// The simulation and the level progress report conditions through
// achievements_progress, as often as they like (every frame while a condition
// holds). The store (keyval_init) must be open before the first report.
//
// Store keys:
//   "ac_NAME"   bool   earned (absent: false)
//   "acp_NAME"  float  best progress so far of a fractional achievement
//                      (absent: 0)
//
// A report with progress 1.0 of an achievement that is not yet earned sets
// "ac_NAME" once, commits it (keyval_commit: on disk before the next frame is
// shown) and queues the name for the screens to announce
// (achievements_next_earned). Partial progress ("acp_NAME") is not committed:
// it is computed again from the stored scores whenever the total is. A fractional report of a
// catalogue entry marked fractional writes "acp_NAME" only when the progress grows. Every other
// report reads one key and writes nothing.
//
// Fatal text: "Achievement name too long: %s" (more than 68 characters).
#pragma once

#include <cstdint>

constexpr uint32_t ACHIEVEMENT_NAME_MAX = 68;  // characters; the key is "ac_" + name
constexpr uint32_t ACHIEVEMENT_COUNT = 19;
constexpr uint32_t ACHIEVEMENT_QUEUE_MAX = 32;  // newly earned names waiting to be shown

struct AchievementInfo {
    const char* name;         // identifier used in reports and keys
    const char* title;        // player-facing title
    const char* description;  // one line: what earns it
    bool fractional;          // reported with partial progress
};

// The catalogue, in a fixed order: index 0 .. ACHIEVEMENT_COUNT - 1 (not checked).
const AchievementInfo* achievements_info(uint32_t index);
// The catalogue entry of a name, or null.
const AchievementInfo* achievements_find(const char* name);

// Reports progress (0..1) of the named achievement. Returns whether it was
// already recorded as earned before this call.
bool achievements_progress(const char* name, float progress);
// Whether the store records the achievement as earned (reads only).
bool achievements_earned(const char* name);
// The best progress recorded for a fractional achievement: 1 when earned,
// else "acp_NAME" (0 when absent).
float achievements_best_progress(const char* name);

// Takes the oldest newly earned name off the queue; null when it is empty.
// The text is valid until the next call. When the queue is full, later names
// are still stored as earned but not queued (a warning).
const char* achievements_next_earned(void);
// Empties the queue (at shutdown, or when the progress is wiped).
void achievements_close(void);
