// Players that never look at the field do not win the levels: no level falls
// to no input at all, and past the first five levels no blind policy (a
// button held somewhere, toggled, alternated, swept) wins within the level's
// par time, on either field size and any of three seeds.
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "korvo/memory.h"
#include "level_fields.h"
#include "zeppa2/levels.h"
#include "zeppa2/simdrv.h"
#include "zeppa2/simplay.h"

namespace {

constexpr uint32_t kTutorialLevels = 5;  // may be won by holding a button near the bubbles
constexpr uint32_t kSeeds = 3;
constexpr uint32_t kNoInputSteps = 120 * 60;

class LevelBlind : public LevelFieldTest {};

}  // namespace

TEST_P(LevelBlind, NoBlindPlayerWins) {
    const FieldSize f = GetParam();
    const uint32_t before = mem_count();
    SimDrvConfig c = level_field_config(f);
    for (uint32_t n = 1; n <= LEVEL_COUNT; ++n) {
        const std::string name = "l" + std::to_string(n);
        for (uint32_t seed = 1; seed <= kSeeds; ++seed)
            for (uint32_t p = 0; p < SIMPLAY_BLIND_COUNT; ++p) {
                if (n <= kTutorialLevels && p != BLIND_NONE) continue;
                c.seed = seed;
                simdrv_open(&c);
                const LevelDef* found = levels_find(name.c_str());
                ASSERT_NE(found, nullptr) << name;
                const LevelDef def = *found;
                ASSERT_TRUE(simdrv_start(name.c_str())) << name;
                // No input must not win at all; the others not within par.
                const uint32_t steps = p == BLIND_NONE ? kNoInputSteps : def.par_time * 60 + 1;
                const SimPlayResult r = simplay_blind(p, steps);
                simdrv_close();
                EXPECT_GT(def.par_time, 0u) << name;
                EXPECT_FALSE(r.won)
                    << name << " won by " << simplay_blind_name(p) << " (seed " << seed << ") in "
                    << r.time << " s, par " << def.par_time << " s";
            }
    }
    EXPECT_EQ(mem_count(), before);
}

INSTANTIATE_TEST_SUITE_P(Fields, LevelBlind, testing::ValuesIn(kLevelFields), level_field_name);
