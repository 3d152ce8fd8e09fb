/*
 * Tests the achievements module over a keyval store in a temporary directory: the fixed catalogue,
 * earning once, fractional progress that only grows, the name length limit, the queue of newly
 * earned names, and persistence to the store file. Earned flags are kept under "ac_<name>" and the
 * best fractional progress under "acp_<name>", and the tests count keyval_pending_writes to see
 * when a call writes. Fixture tests open the store in SetUp and close achievements before the
 * store in TearDown. After teardown, tracked memory must be back at its starting count.
 */
#include "zeppa2/achievements.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "korvo/keyval.h"
#include "korvo/memory.h"
#include "test_util.h"

using namespace testutil;

namespace {

class Achievements : public ::testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        keyval_init(store_.c_str());
    }
    void TearDown() override {
        achievements_close();
        keyval_close();
        EXPECT_EQ(mem_count(), mem_before_);
    }

    TempDir dir_;
    // This member is initialised after dir_ because members are built in declaration order, so the
    // temporary directory exists before the path is taken from it.
    std::string store_ = dir_.file("progress.db");
    uint32_t mem_before_ = 0;
};

// Every key and value of a store file, read by a separate process.
std::map<std::string, std::string> dump_in_child(const std::string& path) {
    // A separate process reads the file, so only what was written to disk is seen. Each line
    // splits at its first '='.
    ProcessResult r = run_process(test_program("keyval_writer"), {"dump", path}, ".");
    EXPECT_EQ(r.exit_status, 0) << r.err;
    std::map<std::string, std::string> out;
    for (const std::string& line : split_lines(r.out)) {
        const size_t eq = line.find('=');
        out[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return out;
}

}  // namespace

TEST(AchievementCatalogue, NineteenNamedEntries) {
    std::set<std::string> names;
    uint32_t fractional = 0;
    for (uint32_t i = 0; i < ACHIEVEMENT_COUNT; ++i) {
        const AchievementInfo* a = achievements_info(i);
        names.insert(a->name);
        EXPECT_GT(strlen(a->title), 0u);
        EXPECT_GT(strlen(a->description), 0u);
        EXPECT_EQ(achievements_find(a->name), a);
        fractional += a->fractional;
    }
    // The names are collected in a set, so a duplicate in the catalogue would make this less than
    // 19. Exactly two entries take fractional progress.
    EXPECT_EQ(names.size(), 19u);
    EXPECT_EQ(fractional, 2u);
    EXPECT_TRUE(achievements_find("perfectionist")->fractional);
    EXPECT_TRUE(achievements_find("tour_de_force")->fractional);
    for (const char* n : {"harmony", "persistance", "critical_mass", "terminal_velocity"})
        EXPECT_NE(achievements_find(n), nullptr) << n;
    EXPECT_EQ(achievements_find("nope"), nullptr);
}

TEST_F(Achievements, EarnedOnceAndQueuedOnce) {
    const uint32_t writes = keyval_pending_writes();
    EXPECT_FALSE(achievements_progress("harmony", 0.0f));
    EXPECT_FALSE(achievements_progress("harmony", 0.5f));  // not fractional: nothing kept
    // Below 1.0, a non-fractional achievement writes nothing to the store.
    EXPECT_EQ(keyval_pending_writes(), writes);
    EXPECT_STREQ(keyval_get("ac_harmony", "absent"), "absent");
    EXPECT_STREQ(keyval_get("acp_harmony", "absent"), "absent");
    EXPECT_EQ(achievements_next_earned(), nullptr);

    EXPECT_FALSE(achievements_progress("harmony", 1.0f));  // not recorded before this call
    EXPECT_TRUE(keyval_get_bool("ac_harmony", false));
    const uint32_t after_first = keyval_pending_writes();
    EXPECT_EQ(after_first, writes + 1);
    // Once the flag is recorded, further calls return true and write nothing more.
    for (int i = 0; i < 1000; ++i) EXPECT_TRUE(achievements_progress("harmony", 1.0f));
    EXPECT_EQ(keyval_pending_writes(), after_first);

    EXPECT_STREQ(achievements_next_earned(), "harmony");
    EXPECT_EQ(achievements_next_earned(), nullptr);
}

TEST_F(Achievements, FractionalProgressOnlyGrows) {
    struct Step {
        float progress;
        const char* stored;  // "acp_perfectionist" afterwards
        bool wrote;
    };
    // Progress is stored as text with six decimals and is rewritten only when it exceeds the best
    // so far, so lower, equal and negative values change nothing. 15/49 is stored as 0.306122.
    const Step steps[] = {
        {0.0f, "absent", false},           {0.2f, "0.200000", true},
        {0.1f, "0.200000", false},         {0.2f, "0.200000", false},
        {15.0f / 49.0f, "0.306122", true}, {15.0f / 49.0f, "0.306122", false},
        {-3.0f, "0.306122", false},
    };
    for (const Step& s : steps) {
        const uint32_t before = keyval_pending_writes();
        EXPECT_FALSE(achievements_progress("perfectionist", s.progress));
        EXPECT_STREQ(keyval_get("acp_perfectionist", "absent"), s.stored) << s.progress;
        EXPECT_EQ(keyval_pending_writes() != before, s.wrote) << s.progress;
    }
    EXPECT_FLOAT_EQ(achievements_best_progress("perfectionist"), 0.306122f);
    EXPECT_FALSE(achievements_earned("perfectionist"));
    EXPECT_FALSE(achievements_progress("perfectionist", 1.0f));
    EXPECT_TRUE(achievements_earned("perfectionist"));
    EXPECT_EQ(achievements_best_progress("perfectionist"), 1.0f);
    // After earning, lower progress still reports the achievement as already earned.
    EXPECT_TRUE(achievements_progress("perfectionist", 0.5f));
}

TEST_F(Achievements, LongestNameAndTooLong) {
    // 68 characters is the longest accepted name. One more ends the process with code 1, and the
    // message is matched as a regex.
    const std::string name(68, 'n');
    EXPECT_FALSE(achievements_progress(name.c_str(), 1.0f));
    EXPECT_TRUE(keyval_get_bool(("ac_" + name).c_str(), false));
    EXPECT_TRUE(achievements_progress(name.c_str(), 1.0f));
    EXPECT_EQ(achievements_next_earned(), name);
    EXPECT_EXIT(achievements_progress((name + "x").c_str(), 1.0f), testing::ExitedWithCode(1),
                "Achievement name too long: n+x");
}

TEST_F(Achievements, FullQueueStillStores) {
    // QUEUE_MAX + 3 names are earned. All of them are stored, but only the first QUEUE_MAX are
    // queued and the last three never come out of the queue.
    for (uint32_t i = 0; i < ACHIEVEMENT_QUEUE_MAX + 3; ++i)
        achievements_progress(("a" + std::to_string(i)).c_str(), 1.0f);
    for (uint32_t i = 0; i < ACHIEVEMENT_QUEUE_MAX + 3; ++i)
        EXPECT_TRUE(achievements_earned(("a" + std::to_string(i)).c_str())) << i;
    for (uint32_t i = 0; i < ACHIEVEMENT_QUEUE_MAX; ++i)
        EXPECT_EQ(achievements_next_earned(), "a" + std::to_string(i));
    EXPECT_EQ(achievements_next_earned(), nullptr);
    // Room again after taking names off.
    achievements_progress("later", 1.0f);
    EXPECT_STREQ(achievements_next_earned(), "later");
}

TEST_F(Achievements, EarnedSurvivesInTheStoreFile) {
    achievements_progress("bond", 1.0f);
    achievements_progress("tour_de_force", 0.5f);
    achievements_progress("turns", 0.0f);
    // Closing the store writes it out so the child process can read it.
    keyval_close();
    const auto stored = dump_in_child(store_);
    EXPECT_EQ(stored.at("ac_bond"), "1");
    EXPECT_EQ(stored.at("acp_tour_de_force"), "0.500000");
    // Fractional progress of 0.5 stores only the progress key, and progress 0 stores nothing at
    // all.
    EXPECT_EQ(stored.count("ac_turns"), 0u);
    EXPECT_EQ(stored.count("ac_tour_de_force"), 0u);

    // Reopened, the achievement is already recorded and is not queued again.
    keyval_init(store_.c_str());
    achievements_close();
    // This is true on the first call after reopening, because the earned flag comes from the file,
    // and nothing is queued.
    EXPECT_TRUE(achievements_progress("bond", 1.0f));
    EXPECT_EQ(achievements_next_earned(), nullptr);
}
