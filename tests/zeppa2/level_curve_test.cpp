// The levels' par values come from the human-like player's stored results
// (replays/human.txt, written by tools/level_report.sh), and the difficulty
// (1 - its win rate, mean of the two fields) follows the curve rule: the
// levels come in teaching blocks ("## " lines of the level list); within a
// block no level is harder than the next one by more than 0.15, and a block
// starts with a breather, no harder than the last level before it. The human
// player wins every level on each field in at least a quarter of its tries.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "korvo/keyval.h"
#include "zeppa2/levels.h"

namespace {

constexpr float kMaxStep = 0.15f;  // within a block: d[i] <= d[i + 1] + kMaxStep
// The human player wins at least this share of its tries of every level on
// each field: a level a careful player seldom wins is a bad level.
constexpr float kMinWinRate = 0.25f;

struct Human {
    int tries = 0, wins = 0;
    float median = 0, reactions = 0;
};

class LevelCurve : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir(KORVO_SOURCE_DIR), 0);
        FILE* f = fopen("replays/human.txt", "r");
        ASSERT_NE(f, nullptr);
        char line[512];
        while (fgets(line, sizeof line, f)) {
            char name[8], field[16];
            Human h;
            float p75 = 0;
            if (sscanf(line, "%7s %15s human tries %d wins %d median %f s p75 %f s reactions %f",
                       name, field, &h.tries, &h.wins, &h.median, &p75, &h.reactions) == 7)
                human[std::string(name) + " " + field] = h;
        }
        fclose(f);
        // Teaching blocks: the "## " line above a level starts one.
        std::ifstream in("zeppa2_assets/levels.mml");
        std::string l;
        int block = -1;
        while (std::getline(in, l)) {
            if (l.rfind("  ## ", 0) == 0) block++;
            if (l.rfind("  (level ", 0) == 0) block_of.push_back(block);
        }
    }

    std::map<std::string, Human> human;
    std::vector<int> block_of;  // per level in play order
};

}  // namespace

TEST_F(LevelCurve, ParComesFromTheHumanPlayerAndTheCurveRises) {
    char store[64];
    snprintf(store, sizeof store, "/tmp/zeppa_curve_%d.db", (int)getpid());
    keyval_init(store);
    levels_reset("zeppa2_assets/levels.mml");
    ASSERT_EQ(levels_count(), LEVEL_COUNT);
    ASSERT_EQ(block_of.size(), (size_t)LEVEL_COUNT);
    std::vector<float> d(LEVEL_COUNT);
    for (uint32_t i = 0; i < LEVEL_COUNT; ++i) {
        const LevelDef* def = levels_at(i);
        const std::string name = "l" + std::to_string(i + 1);
        SCOPED_TRACE(name);
        ASSERT_STREQ(def->name, name.c_str());
        EXPECT_GE(block_of[i], 0) << "a level before the first block";
        float m = 0, r = 0, rate = 0;
        for (const char* field : {"480x320", "1024x768"}) {
            const Human& h = human[name + " " + field];
            ASSERT_GT(h.tries, 0) << field << ": no human results";
            EXPECT_GE((float)h.wins, kMinWinRate * (float)h.tries)
                << field << ": the human player wins " << h.wins << " of " << h.tries;
            m = std::max(m, h.median);
            r = std::max(r, h.reactions);
            rate += (float)h.wins / (float)h.tries / 2;
        }
        EXPECT_EQ(def->par_time, (uint32_t)std::ceil(1.25f * m + 2.0f));
        EXPECT_EQ(def->par_reactions, (uint32_t)std::ceil(1.25f * r) + 2);
        d[i] = 1 - rate;
    }
    for (uint32_t i = 0; i + 1 < LEVEL_COUNT; ++i) {
        if (block_of[i] == block_of[i + 1])
            EXPECT_LE(d[i], d[i + 1] + kMaxStep)
                << "l" << i + 1 << " (" << d[i] << ") is much harder than l" << i + 2 << " ("
                << d[i + 1] << ")";
        else
            EXPECT_LE(d[i + 1], d[i])
                << "the block starting at l" << i + 2 << " does not start with a breather";
    }
    levels_close();
    keyval_close();
    std::remove(store);
}
