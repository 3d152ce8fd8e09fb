// The fifty levels are proven solvable: the automated player's stored replay
// of every level, at both field sizes, plays back headless to a win within
// the level's par time (the simulation is deterministic, so this is exact).
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "korvo/memory.h"
#include "level_fields.h"
#include "zeppa2/levels.h"
#include "zeppa2/simdrv.h"
#include "zeppa2/simreplay.h"

namespace {

class LevelReplays : public LevelFieldTest {};

}  // namespace

TEST_P(LevelReplays, EveryLevelIsWonWithinParByItsReplay) {
    const FieldSize f = GetParam();
    const uint32_t before = mem_count();
    SimDrvConfig c = level_field_config(f);
    const std::string dir = "replays/" + std::to_string(f.w) + "x" + std::to_string(f.h) + "/";
    for (int n = 1; n <= 50; ++n) {
        const std::string name = "l" + std::to_string(n);
        SCOPED_TRACE(dir + name);
        SimReplay r{};
        char err[160] = "";
        if (!simreplay_load((dir + name + ".zrpl").c_str(), &r, err, sizeof err)) {
            ADD_FAILURE() << err;
            continue;
        }
        EXPECT_STREQ(r.level, name.c_str());
        EXPECT_EQ(r.field_w, f.w);
        EXPECT_EQ(r.field_h, f.h);
        EXPECT_EQ(r.seed, c.seed);
        // A fresh driver per replay: the attempt starts with the generator
        // and the clock as they were when it was recorded.
        simdrv_open(&c);
        EXPECT_TRUE(simdrv_play(&r, true));
        simreplay_free(&r);
        const SimDrvOutcome o = simdrv_outcome();
        EXPECT_TRUE(o.won);
        LevelDef def{};
        if (const LevelDef* found = levels_find(name.c_str())) def = *found;
        EXPECT_GT(def.par_time, 0u);
        EXPECT_LE(o.time, (float)def.par_time);
        EXPECT_LE(o.reactions, def.par_reactions);
        EXPECT_GE(o.time, (float)def.min_time);
        EXPECT_GE(o.reactions, def.min_reactions);
        simdrv_close();
    }
    EXPECT_EQ(mem_count(), before);
}

INSTANTIATE_TEST_SUITE_P(Fields, LevelReplays, testing::ValuesIn(kLevelFields), level_field_name);
