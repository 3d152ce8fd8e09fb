/*
 * Tests the level list. It parses the description and the editor file into LevelDef records, finds
 * records by name and order, and scores solutions. Progress is kept in the keyval store under
 * slvd_, ulck_, time_ and score_ keys. The total score feeds the achievements. Each fixture test
 * opens a store in its own temporary folder and must end with levels, achievements and the store
 * closed and the allocation count restored. Fatal input is checked with death tests, which require
 * exit code 1 and a message matched as a regular expression.
 */
#include "zeppa2/levels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvo/keyval.h"
#include "korvo/memory.h"
#include "test_util.h"
#include "zeppa2/achievements.h"

using namespace testutil;

namespace {

// A list of levels l1 .. lN without par values (each scores 11 of 11).
std::string plain_levels(uint32_t n) {
    std::string text = "(levels _";
    for (uint32_t i = 1; i <= n; ++i) text += " (level l" + std::to_string(i) + ")";
    return text + ")";
}

class Levels : public ::testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        keyval_init(store_.c_str());
    }
    void TearDown() override {
        levels_close();
        achievements_close();
        keyval_close();
        EXPECT_EQ(mem_count(), mem_before_);
    }
    // Writes the text to a file of the temporary folder and loads it.
    void load(const std::string& text) {
        write_file(desc_, text);
        levels_reset(desc_.c_str());
    }
    void write_ed(const std::string& text) { write_file(ed_, text); }

    TempDir dir_;
    std::string store_ = dir_.file("progress.db");
    std::string desc_ = dir_.file("levels.mml");
    std::string ed_ = dir_.file("edlevel.mml");
    uint32_t mem_before_ = 0;
};

}  // namespace

// Omitted values default: min_time and min_reactions are half the par values, rounded down (61 ->
// 30, 9 -> 4), and the random fields and spawns are zero. A record loads whatever its tag, so
// "anything" still becomes l2. Spawn positions and velocities are "x,y" strings.
TEST_F(Levels, DescriptionFieldsAndDefaults) {
    load(R"((levels _
      (level l1 (par_time 61) (par_reactions 9))
      (anything l2 (par_time 40) (min_time 25) (par_reactions 8) (min_reactions 7)
        (random_at 5) (random_interval 1.5)
        (spawns _
          (b "1,2") (w "3,4" (vel "5,6") (t 2.5) (s 1.25)) (db "0,0") (dw "0,0")
          (gb "0,0") (gw "0,0") (tb "0,0") (tw "0,0") (zz "0,0") (bb "0,0")))
      (level l3 (spawns _)))
    )");
    ASSERT_TRUE(levels_loaded());
    ASSERT_EQ(levels_count(), 3u);

    const LevelDef* l1 = levels_at(0);
    EXPECT_STREQ(l1->name, "l1");
    EXPECT_EQ(l1->par_time, 61u);
    EXPECT_EQ(l1->min_time, 30u);
    EXPECT_EQ(l1->par_reactions, 9u);
    EXPECT_EQ(l1->min_reactions, 4u);
    EXPECT_EQ(l1->random_at, 0u);
    EXPECT_EQ(l1->random_interval, 0.0f);
    EXPECT_EQ(l1->n_spawns, 0u);

    const LevelDef* l2 = levels_at(1);
    EXPECT_STREQ(l2->name, "l2");
    EXPECT_EQ(l2->min_time, 25u);
    EXPECT_EQ(l2->min_reactions, 7u);
    EXPECT_EQ(l2->random_at, 5u);
    EXPECT_FLOAT_EQ(l2->random_interval, 1.5f);
    ASSERT_EQ(l2->n_spawns, 10u);
    // b, w, db, dw, gb, gw, tb and tw map to kinds 0, 1, 2, 3, 4, 5, 8 and 9. The unknown tags zz
    // and bb load as kind 0.
    const uint32_t kinds[] = {0, 1, 2, 3, 4, 5, 8, 9, 0, 0};
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(l2->spawns[i].kind, kinds[i]) << i;
    EXPECT_EQ(l2->spawns[0].pos.x, 1.0f);
    EXPECT_EQ(l2->spawns[0].pos.y, 2.0f);
    EXPECT_EQ(l2->spawns[0].vel.x, 0.0f);
    EXPECT_EQ(l2->spawns[0].t, 0.0f);
    EXPECT_EQ(l2->spawns[1].vel.x, 5.0f);
    EXPECT_EQ(l2->spawns[1].vel.y, 6.0f);
    EXPECT_EQ(l2->spawns[1].t, 2.5f);
    EXPECT_EQ(l2->spawns[1].s, 1.25f);
    EXPECT_EQ(levels_at(2)->n_spawns, 0u);

    // Reloading replaces the list in place; a record of 64 spawns fits.
    std::string full = "(levels _ (level l9 (spawns _";
    // Spawn i sits at x = i, so the last of the 64 is at 63.
    for (int i = 0; i < 64; ++i) full += " (w \"" + std::to_string(i) + ",0\")";
    load(full + ")))");
    ASSERT_EQ(levels_count(), 1u);
    EXPECT_EQ(levels_at(0)->n_spawns, 64u);
    EXPECT_EQ(levels_at(0)->spawns[63].pos.x, 63.0f);
}

// levels_find returns a pointer into the list itself, the same one levels_at gives. levels_next
// wraps from the last record to the first and gives null for an unknown name. After close, every
// query is empty or null.
TEST_F(Levels, FindAndNext) {
    load(plain_levels(3));
    EXPECT_EQ(levels_find("l9"), nullptr);
    ASSERT_NE(levels_find("l2"), nullptr);
    EXPECT_STREQ(levels_find("l2")->name, "l2");
    EXPECT_EQ(levels_find("l2"), levels_at(1));

    EXPECT_STREQ(levels_next("l1")->name, "l2");
    EXPECT_STREQ(levels_next("l3")->name, "l1");
    EXPECT_EQ(levels_next("l4"), nullptr);
    levels_close();
    EXPECT_FALSE(levels_loaded());
    EXPECT_EQ(levels_count(), 0u);
    EXPECT_EQ(levels_next("l1"), nullptr);
    EXPECT_EQ(levels_find("l1"), nullptr);
}

// The editor's record replaces the list's record of the same name in place, with its minimums
// derived the same way (par 10 -> min 5).
TEST_F(Levels, EditorLevelReplacesOneRecord) {
    load(plain_levels(3));
    write_ed("(edlevel _ (level l2 (par_time 10) (spawns _ (tw \"7,8\"))))");
    levels_parse_ed(ed_.c_str());
    ASSERT_EQ(levels_count(), 3u);
    EXPECT_EQ(levels_at(1)->par_time, 10u);
    EXPECT_EQ(levels_at(1)->min_time, 5u);
    ASSERT_EQ(levels_at(1)->n_spawns, 1u);
    EXPECT_EQ(levels_at(1)->spawns[0].kind, 9u);

    // Not in the list: nothing changes.
    std::vector<LevelDef> before(levels_at(0), levels_at(0) + 3);
    // Unknown names are checked byte for byte: memcmp over all three raw records must find them
    // unchanged.
    write_ed("(edlevel _ (level l7 (par_time 99)))");
    levels_parse_ed(ed_.c_str());
    EXPECT_EQ(memcmp(before.data(), levels_at(0), 3 * sizeof(LevelDef)), 0);
}

TEST_F(Levels, FatalMessages) {
    std::string many = "(levels _ (level l5 (spawns _";
    for (int i = 0; i < 65; ++i) many += " (b \"0,0\")";
    many += ")))";
    struct Case {
        const char* what;
        std::string text;
        const char* message;
    };
    // The root must be exactly "levels" and hold at least one record. Names are limited to 3
    // characters and spawns to 64 per record. The question mark is escaped because the message is
    // a regular expression.
    const Case descs[] = {
        {"not mml", "(levels _ (level l1)", "Unable to parse levels desc"},
        {"wrong root", "(level _ (level l1))", "Invalid level desc"},
        {"root with a longer name", "(levelsx _ (level l1))", "Invalid level desc"},
        {"no levels", "(levels _)", "No levels\\?"},
        {"long name", "(levels _ (level l1) (level l100))",
         "Level name 'l100' is longer than 3 characters"},
        {"65 spawns", many, "Level l5 has more than 64 spawns"},
    };
    for (const Case& c : descs) {
        write_file(desc_, c.text);
        EXPECT_EXIT(levels_reset(desc_.c_str()), testing::ExitedWithCode(1), c.message) << c.what;
    }
    EXPECT_EXIT(levels_reset(dir_.file("absent.mml").c_str()), testing::ExitedWithCode(1),
                "Unable to open file");

    // These cases run against a loaded list. The editor file's root must be "edlevel" with exactly
    // one level inside.
    load(plain_levels(2));
    const Case eds[] = {
        {"not mml", "(edlevel _", "Unable to parse editor level"},
        {"wrong root", "(levels _ (level l1))", "Invalid level desc"},
        {"two levels", "(edlevel _ (level l1) (level l2))",
         "How many levels did you put in edlevel.mml\\?"},
        {"no level", "(edlevel _)", "How many levels did you put in edlevel.mml\\?"},
        {"long name", "(edlevel _ (level abcd))", "Level name 'abcd' is longer than 3 characters"},
    };
    for (const Case& c : eds) {
        write_ed(c.text);
        EXPECT_EXIT(levels_parse_ed(ed_.c_str()), testing::ExitedWithCode(1), c.message) << c.what;
    }
    // Level numbers are 1-based, so 0 and count + 1 are both fatal.
    EXPECT_EXIT(level_score_n(0), testing::ExitedWithCode(1),
                "Level number 0 is not in the list \\(1..2\\)");
    EXPECT_EXIT(level_score_n(3), testing::ExitedWithCode(1),
                "Level number 3 is not in the list \\(1..2\\)");
}

// Every score starts at 11. It gains par_time - time only when the time is under its par, and
// par_reactions - reactions only when reactions are under theirs. The maximum is 11 + (par_time -
// min_time) + (par_reactions - min_reactions). Row two: 11 + (60 - 30) + (10 - 4) = 47 of 11 + 40
// + 7 = 58. A zero par removes its part entirely.
TEST(LevelScore, Formula) {
    struct Case {
        uint32_t par_time, min_time, par_reactions, min_reactions;
        uint32_t reactions, time;
        uint32_t score, max;
    };
    // The maximum term 0 - 20 wraps to 4294967276, plus 11. The time 4294967295 takes part as -1,
    // so the time part is 10 - (-1) = 11, giving 22 against a maximum of 21.
    const Case cases[] = {
        {0, 0, 0, 0, 500, 900, 11, 11},           // no par values: always perfect
        {60, 20, 10, 3, 4, 30, 11 + 30 + 6, 58},  // under both pars
        {60, 20, 10, 3, 4, 75, 11 + 6, 58},       // time above par: reaction part only
        {60, 20, 10, 3, 12, 60, 11, 58},          // at and above par
        {60, 20, 0, 0, 99, 20, 11 + 40, 51},      // no reaction par
        {0, 0, 10, 5, 5, 1000, 11 + 5, 16},       // no time par
        {0, 20, 0, 0, 0, 0, 11, 4294967287u},     // maximum wraps in unsigned arithmetic
        {10, 0, 0, 0, 0, 4294967295u, 22, 21},    // differences are signed: 10 - (-1)
    };
    for (const Case& c : cases) {
        LevelDef l{};
        l.par_time = c.par_time;
        l.min_time = c.min_time;
        l.par_reactions = c.par_reactions;
        l.min_reactions = c.min_reactions;
        EXPECT_EQ(level_compute_score(&l, c.reactions, c.time), c.score)
            << c.par_time << " " << c.time << " " << c.par_reactions << " " << c.reactions;
        EXPECT_EQ(level_max_score(&l), c.max);
    }
}

TEST_F(Levels, SolvingUnlocksAndKeepsTheBestScore) {
    // The trailing space after the closing parenthesis still loads.
    load(plain_levels(50) + " ");
    struct Case {
        const char* name;
        std::vector<uint32_t> unlocked;
    };
    // Solving level n unlocks n + 1 and n + 2, but only those still in the 50-level list, so l49
    // unlocks only l50 and l50 unlocks nothing. The store is wiped before each row so only that
    // row's keys show.
    const Case cases[] = {{"l1", {2, 3}}, {"l48", {49, 50}}, {"l49", {50}}, {"l50", {}}};
    for (const Case& c : cases) {
        keyval_wipe();
        level_solve(c.name, 0, 5);
        EXPECT_TRUE(level_is_solved(c.name));
        std::vector<uint32_t> got;
        for (uint32_t n = 0; n <= 60; ++n) {
            const std::string key = "ulck_l" + std::to_string(n);
            if (keyval_get_bool(key.c_str(), false)) got.push_back(n);
        }
        EXPECT_EQ(got, c.unlocked) << c.name;
    }

    // A name outside "l%d" unlocks nothing; one outside the list gets no score.
    keyval_wipe();
    level_solve("x", 3, 7);
    level_solve("l77", 3, 7);
    EXPECT_TRUE(level_is_solved("x"));
    EXPECT_EQ(keyval_get_int("time_x", 0), 7);
    EXPECT_STREQ(keyval_get("score_x", "none"), "none");
    EXPECT_STREQ(keyval_get("score_l77", "none"), "none");
    EXPECT_FALSE(keyval_get_bool("ulck_l78", false));  // 78 > 50
    EXPECT_EQ(level_score("l77"), 0.0f);
}

// The stored score keeps the best result so far, while time_ always takes the latest solve.
// level_score is the stored score divided by the maximum, clamped to 0..1.
TEST_F(Levels, SlowerSolvingKeepsTheBestScore) {
    load("(levels _ (level l1 (par_time 60) (min_time 20) (par_reactions 10) (min_reactions 2)))");
    // Maximum 60 + 10 + 11 - 20 - 2 = 59.
    level_solve("l1", 4, 30);  // 11 + 30 + 6 = 47
    EXPECT_EQ(keyval_get_int("score_l1", 0), 47);
    EXPECT_EQ(keyval_get_int("time_l1", 0), 30);
    level_solve("l1", 4, 50);  // 11 + 10 + 6 = 27
    EXPECT_EQ(keyval_get_int("score_l1", 0), 47);
    EXPECT_EQ(keyval_get_int("time_l1", 0), 50);
    EXPECT_FLOAT_EQ(level_score("l1"), 47.0f / 59.0f);
    EXPECT_FLOAT_EQ(level_score_n(1), 47.0f / 59.0f);
    // 11 + (60 - 20) + (10 - 2) = 59, the maximum, so the ratio is exactly 1.
    level_solve("l1", 2, 20);
    EXPECT_FLOAT_EQ(level_score("l1"), 1.0f);
    keyval_set_int("score_l1", 500);  // clamped
    EXPECT_FLOAT_EQ(level_score_n(1), 1.0f);
    keyval_set_int("score_l1", -5);
    EXPECT_FLOAT_EQ(level_score_n(1), 0.0f);
}

// Loading unlocks levels from the solved keys already in the store. slvd_l38 unlocks only l40,
// while slvd_l39 unlocks l40 and l41.
TEST_F(Levels, UnlockMigrationOnLoad) {
    keyval_set_bool("slvd_l38", true);
    load(plain_levels(50));
    EXPECT_TRUE(keyval_get_bool("ulck_l40", false));
    EXPECT_STREQ(keyval_get("ulck_l41", "absent"), "absent");

    keyval_wipe();
    keyval_set_bool("slvd_l39", true);
    load(plain_levels(50));
    EXPECT_TRUE(keyval_get_bool("ulck_l40", false));
    EXPECT_TRUE(keyval_get_bool("ulck_l41", false));
}

// On a fresh store, l1 and l40 are unlocked by name but l50 is not. By number it is l1 and l50,
// not l40.
TEST_F(Levels, UnlockTestsOnAFreshStore) {
    load(plain_levels(50));
    EXPECT_TRUE(level_is_unlocked("l1"));
    EXPECT_TRUE(level_is_unlocked("l40"));
    EXPECT_FALSE(level_is_unlocked("l50"));
    EXPECT_FALSE(level_is_unlocked("l2"));
    EXPECT_FALSE(level_is_unlocked("l400"));  // the NUL takes part in the comparison
    EXPECT_TRUE(level_is_unlocked_n(1));
    EXPECT_FALSE(level_is_unlocked_n(40));
    EXPECT_TRUE(level_is_unlocked_n(50));
    EXPECT_FALSE(level_is_unlocked_n(2));
    keyval_set_bool("ulck_l2", true);
    EXPECT_TRUE(level_is_unlocked("l2"));
    EXPECT_TRUE(level_is_unlocked_n(2));
}

// The result is the first level in list order that is unlocked and not solved.
TEST_F(Levels, FirstUnsolved) {
    load(plain_levels(50));
    EXPECT_STREQ(level_first_unsolved(), "l1");
    level_solve("l1", 0, 1);  // unlocks l2 and l3
    level_solve("l2", 0, 1);
    EXPECT_STREQ(level_first_unsolved(), "l3");

    // An unsolved level that is locked is skipped, whatever its fixed exceptions.
    keyval_wipe();
    keyval_set_bool("slvd_l1", true);
    keyval_set_bool("ulck_l3", true);
    // In the second case l1 and l3 are solved and l2 is locked. No level qualifies, and the result
    // is l1.
    EXPECT_STREQ(level_first_unsolved(), "l3");
    keyval_set_bool("slvd_l3", true);
    EXPECT_STREQ(level_first_unsolved(), "l1");  // l40 and l50 not in the store
}

// The total sums every score_ key, including l16's bare 5, which has no slvd_ key. tour_de_force's
// progress counts solved levels out of 49.
TEST_F(Levels, TotalScoreAndItsAchievements) {
    load(plain_levels(50));
    EXPECT_EQ(levels_total_score(), 0u);
    EXPECT_EQ(achievements_best_progress("perfectionist"), 0.0f);
    EXPECT_EQ(achievements_best_progress("tour_de_force"), 0.0f);

    for (int n = 1; n <= 15; ++n) level_solve(("l" + std::to_string(n)).c_str(), 0, 1);
    keyval_set_int("score_l16", 5);  // counted in the sum, not perfect, not solved
    EXPECT_EQ(levels_total_score(), 15u * 11u + 5u);
    EXPECT_TRUE(achievements_earned("perfectionist"));
    EXPECT_NEAR(achievements_best_progress("tour_de_force"), 15.0f / 49.0f, 1e-6);
    EXPECT_FALSE(achievements_earned("tour_de_force"));
    EXPECT_FALSE(achievements_earned("flash"));

    for (int n = 16; n <= 49; ++n) level_solve(("l" + std::to_string(n)).c_str(), 0, 1);
    EXPECT_EQ(levels_total_score(), 49u * 11u);
    EXPECT_TRUE(achievements_earned("tour_de_force"));
    // Each newly earned achievement is handed out once, in this order, and then null.
    EXPECT_STREQ(achievements_next_earned(), "perfectionist");
    EXPECT_STREQ(achievements_next_earned(), "flash");  // 49 levels in 49 s
    EXPECT_STREQ(achievements_next_earned(), "tour_de_force");
    EXPECT_EQ(achievements_next_earned(), nullptr);
}

TEST_F(Levels, FlashBoundary) {
    // A level lists only l1 .. l10: beyond the list nothing is perfect, but the
    // solved levels still count for "flash".
    load(plain_levels(10));
    // Only l1 and l2 carry time, 1301 s each. l49 stays unsolved.
    for (int n = 1; n <= 48; ++n) {
        const std::string name = "l" + std::to_string(n);
        keyval_set_bool(("slvd_" + name).c_str(), true);
        keyval_set_int(("time_" + name).c_str(), n <= 2 ? 1301 : 0);  // 2602 in all
    }
    keyval_set_bool("slvd_l50", true);  // no time: counts 1000, so 3602
    // levels_total_score is what re-evaluates the achievements here. flash needs the summed time
    // of solved levels to be at most 3600: 3602 and 3601 fail, 3600 earns it.
    levels_total_score();
    EXPECT_FALSE(achievements_earned("flash"));
    keyval_set_int("time_l1", 1300);  // 3601
    levels_total_score();
    EXPECT_FALSE(achievements_earned("flash"));
    keyval_set_int("time_l2", 1300);  // 3600
    levels_total_score();
    EXPECT_TRUE(achievements_earned("flash"));
    // No score_ key was set, so perfectionist has no progress even with 49 levels solved.
    EXPECT_EQ(achievements_best_progress("perfectionist"), 0.0f);
}
