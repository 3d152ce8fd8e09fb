// The achievement catalogue and the local service that records earned ones.
#include "zeppa2/achievements.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "korvo/keyval.h"
#include "korvo/log.h"

namespace {

// achievements_info indexes this array and achievements_find scans it in order, so an entry's
// position is its place in the catalogue the scripts list. Only the last two entries are marked
// fractional, so only they keep partial progress in the store.
constexpr AchievementInfo kCatalogue[ACHIEVEMENT_COUNT] = {
    {"harmony", "Harmony", "Have exactly ten white and ten black bubbles on the field.", false},
    {"dark_matter", "Dark Matter", "Have fifteen black bubbles and no white one on the field.",
     false},
    {"multiplication", "Multiplication", "Fill level 3 with thirty bubbles or more.", false},
    {"limitless", "Limitless", "Have exactly sixty-four bubbles on the field.", false},
    {"terminal_velocity", "Terminal Velocity", "Push a bubble to the top speed.", false},
    {"relativity", "Relativity", "Speed a bubble up eightfold near a time bubble.", false},
    {"persistance", "Persistance", "Restart a level ten times in a row.", false},
    {"bond", "Bond", "Solve level 9.", false},
    {"repulsor", "Repulsor", "Solve level 15.", false},
    {"dynamics", "Dynamics", "Solve level 8 without ever letting a bubble rest.", false},
    {"turns", "Turns", "Solve level 1 moving only one bubble at a time.", false},
    {"gently", "Gently", "Let two bubbles touch so softly that they make no sound.", false},
    {"conservator", "Conservator", "Hand all of a bubble's speed to a resting one.", false},
    {"critical_mass", "Critical Mass", "Keep reactions going for more than 45 seconds.", false},
    {"powerful", "Powerful", "Hold twenty force fields alive at once.", false},
    {"maximalist", "Maximalist", "Solve a level with more than 1000 reactions.", false},
    {"flash", "Flash", "Solve 49 levels in one hour in all.", false},
    {"perfectionist", "Perfectionist", "Reach the best score on 15 levels.", true},
    {"tour_de_force", "Tour de Force", "Reach the best score on 49 levels.", true},
};

constexpr size_t kKeySize = 80;  // "acp_" + 68 characters + NUL fits

// Only the announcement queue lives here; whether an achievement is earned is read from the store
// on each query, so clearing this state never forgets an earned one.
struct State {
    char queue[ACHIEVEMENT_QUEUE_MAX][ACHIEVEMENT_NAME_MAX + 1] = {};  // a ring of names
    uint32_t head = 0;                          // index of the oldest queued name
    uint32_t count = 0;                         // queued names
    char taken[ACHIEVEMENT_NAME_MAX + 1] = {};  // the name achievements_next_earned returned
};
State S;

void check_name(const char* name) {
    if (strlen(name) > ACHIEVEMENT_NAME_MAX) LOG_ERROR("Achievement name too long: %s", name);
}

// Callers pass a buffer of kKeySize; snprintf truncates a longer key instead of overrunning it,
// after check_name has logged the name.
void form_key(char* key, const char* prefix, const char* name) {
    check_name(name);
    snprintf(key, kKeySize, "%s%s", prefix, name);
}

// Example: with head 30 and count 3 the new name goes to slot (30 + 3) % 32 = 1. A full queue
// drops only the announcement, since the earned flag was stored before this call.
void enqueue(const char* name) {
    if (S.count == ACHIEVEMENT_QUEUE_MAX) {
        LOG_WARNING("Achievement queue full, %s not announced", name);
        return;
    }
    const uint32_t slot = (S.head + S.count) % ACHIEVEMENT_QUEUE_MAX;
    // snprintf cuts the name to ACHIEVEMENT_NAME_MAX characters and terminates the slot, which
    // achievements_next_earned relies on when it copies the whole slot.
    snprintf(S.queue[slot], sizeof(S.queue[slot]), "%s", name);
    ++S.count;
}

}  // namespace

const AchievementInfo* achievements_info(uint32_t index) { return &kCatalogue[index]; }

const AchievementInfo* achievements_find(const char* name) {
    for (const AchievementInfo& a : kCatalogue)
        if (strcmp(a.name, name) == 0) return &a;
    return nullptr;
}

// The earned flag is checked first, so once earned, every later report returns true after one read
// and writes nothing. A NaN, zero or negative progress fails both comparisons below and also
// writes nothing.
bool achievements_progress(const char* name, float progress) {
    char key[kKeySize];
    form_key(key, "ac_", name);
    const bool earned = keyval_get_bool(key, false);
    if (earned) return true;
    if (progress >= 1.0f) {
        // Set, committed and queued in that order, so a name is announced only after its flag is
        // on disk; the false return says it was not earned before this call.
        keyval_set_bool(key, true);
        keyval_commit();  // on disk before the frame that announces it
        enqueue(name);
        LOG_INFO("Achievement earned: %s", name);
        return false;
    }
    if (progress > 0.0f) {
        const AchievementInfo* info = achievements_find(name);
        if (info && info->fractional) {
            // The key buffer is reused with the other prefix; an entry that is not in the
            // catalogue or not fractional stores no partial value.
            form_key(key, "acp_", name);
            // Compared as the store keeps it ("%f"), so a repeated report of the
            // same fraction never writes again.
            char text[32];
            snprintf(text, sizeof(text), "%f", progress);
            // Example: 0.6666667 prints as "0.666667"; a second report of 0.6666667 rounds to the
            // same text, is not greater than the stored value, and is skipped. The value is set
            // but not committed here.
            if (strtof(text, nullptr) > keyval_get_float(key, 0.0f)) keyval_set(key, text);
        }
    }
    return false;
}

bool achievements_earned(const char* name) {
    char key[kKeySize];
    form_key(key, "ac_", name);
    return keyval_get_bool(key, false);
}

float achievements_best_progress(const char* name) {
    if (achievements_earned(name)) return 1.0f;
    char key[kKeySize];
    form_key(key, "acp_", name);
    return keyval_get_float(key, 0.0f);
}

// The name is copied out of its slot before the head moves, so a later enqueue reusing that slot
// cannot change the text the caller holds.
const char* achievements_next_earned(void) {
    if (S.count == 0) return nullptr;
    memcpy(S.taken, S.queue[S.head], sizeof(S.taken));
    S.head = (S.head + 1) % ACHIEVEMENT_QUEUE_MAX;
    --S.count;
    return S.taken;
}

// Only the queue and the taken text are cleared; earned flags and partial progress in the store
// are untouched.
void achievements_close(void) { S = {}; }
