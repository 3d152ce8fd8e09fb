// Sprite animation: frame timing per on_finish rule, chains of sequences, and
// every fatal message of the description loader.
#include "korvo/anim.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/memory.h"
#include "test_util.h"

namespace {

// Records the allocator count before each test; TearDown closes the animation system and expects
// that count back, so a leak from loading or from instances fails the test.
class Anims : public testing::Test {
protected:
    void SetUp() override { mem_before_ = mem_count(); }
    void TearDown() override {
        anim_close();
        EXPECT_EQ(mem_count(), mem_before_);
    }
    // Wraps the body in an (anims _ ...) root form, writes it to a temp file and loads it; calling
    // it again replaces what was loaded, as Reload relies on.
    void load(const std::string& body) {
        const std::string path = dir_.file("anims.mml");
        testutil::write_file(path, "(anims _ " + body + ")");
        anim_init(path.c_str());
    }
    testutil::TempDir dir_;
    uint32_t mem_before_ = 0;
};

// hero has six sequences and slow has one, giving 7; their frame lists hold 3+3+2+2+1+1 and 6
// frames, giving 18.
const char* kHero =
    "(anim hero (fps 10) (start_seq idle)"
    " (seq idle (frames \"3 4 5\") (on_finish stop))"
    " (seq spin (frames \"3 4 5\") (on_finish loop))"
    " (seq a (frames \"7 8\") (on_finish play.b))"
    " (seq b (frames \"9 10\") (on_finish play.a))"
    " (seq c (frames \"1\") (on_finish play.d))"
    " (seq d (frames \"2\") (on_finish stop)))"
    "(anim slow (fps 4) (start_seq s) (seq s (frames \"0 1 2 3 4 5\") (on_finish stop)))";

}  // namespace

TEST_F(Anims, FramesFollowTheFinishRule) {
    load(kHero);
    EXPECT_EQ(anim_count_descs(), 2u);
    EXPECT_EQ(anim_count_seqs(), 7u);
    EXPECT_EQ(anim_count_frames(), 18u);
    struct Case {
        const char* anim;
        const char* seq;
        // Seconds after the instance start, which is 100.0 for every case.
        float dt;
        uint32_t frame;
    } cases[] = {
        {"hero", nullptr, 0.05f, 3},
        {"hero", nullptr, 0.15f, 4},
        {"hero", nullptr, 10.0f, 5},
        {"hero", "spin", 0.35f, 3},
        {"hero", "spin", 0.25f, 5},
        {"hero", "a", 0.15f, 8},
        {"hero", "a", 0.25f, 9},
        {"hero", "a", 0.45f, 7},
        {"hero", "a", 0.85f, 7},
        {"hero", "c", 0.05f, 1},
        {"hero", "c", 0.15f, 2},
        {"hero", "c", 50.0f, 2},
        // ties go to even: 1.5 -> 2 and 2.5 -> 2
        {"slow", nullptr, 0.5f, 2},
        {"slow", nullptr, 0.75f, 2},
        {"slow", nullptr, 1.0f, 4},  // 3.5 -> 4
        // a time before the start counts as the start
        {"hero", "spin", -3.0f, 3},
        {"hero", "a", -100.0f, 7},
    };
    for (const Case& c : cases) {
        // Both the instance and any chosen sequence start at 100.0, so c.dt is the time elapsed
        // within the played sequence or its chain.
        Anim* a = anim_new_ex(c.anim, 100.0f);
        if (c.seq) anim_play_ex(a, c.seq, 100.0f);
        EXPECT_EQ(anim_frame_ex(a, 100.0f + c.dt), c.frame)
            << c.anim << " " << (c.seq ? c.seq : "start") << " " << c.dt;
        anim_del(a);
    }
}

// a -> b keeps its timing: b starts 0.2 s after a, and the instance stays on b.
TEST_F(Anims, ChainMovesTheInstance) {
    load(kHero);
    Anim* a = anim_new_ex("hero", 0.0f);
    // At 10 fps a's two frames last 0.2 s, so at 1.25 the instance has passed into b and its start
    // becomes 1.2.
    anim_play_ex(a, "a", 1.0f);
    EXPECT_EQ(anim_frame_ex(a, 1.25f), 9u);
    EXPECT_FLOAT_EQ(a->start, 1.2f);
    // b is the fourth sequence listed under hero, so it sits at index 3.
    EXPECT_EQ(a->seq, a->desc->seqs + 3);
    EXPECT_EQ(anim_frame_ex(a, 1.35f), 10u);
    // At 1.45 both a and b (0.4 s in all) are done and play.a starts a again.
    EXPECT_EQ(anim_frame_ex(a, 1.45f), 7u);  // back to a
    // Far on, whole turns of the a -> b -> a cycle are skipped, not walked.
    anim_play_ex(a, "a", 0.0f);
    // The a -> b cycle lasts 0.4 s, so 1000.25 is 0.25 s into a turn, which falls in b's first
    // frame, 9.
    EXPECT_EQ(anim_frame_ex(a, 1000.25f), 9u);
    EXPECT_EQ(anim_frame_ex(a, 1000.35f), 10u);
    anim_play_ex(a, "a", 0.0f);
    const uint32_t far = anim_frame_ex(a, 3e7f);  // returns at all, with a frame of the chain
    EXPECT_TRUE(far >= 7 && far <= 10) << far;
    anim_del(a);
    // Many instances outgrow one pool block.
    std::vector<Anim*> all;
    // Instance i starts at i seconds; at 4 fps, 0.3 s later each one shows slow's second frame, 1.
    for (int i = 0; i < 200; ++i) all.push_back(anim_new_ex("slow", float(i)));
    for (int i = 0; i < 200; ++i) EXPECT_EQ(anim_frame_ex(all[i], float(i) + 0.3f), 1u);
    for (Anim* x : all) anim_del(x);
}

TEST_F(Anims, Reload) {
    load(kHero);
    // The second file replaces the first entirely, so hero is gone and x is the only description.
    load("(anim x (fps 1) (start_seq s) (seq s (frames 9) (on_finish loop)))");
    EXPECT_FALSE(anim_exists("hero"));
    EXPECT_TRUE(anim_exists("x"));
    EXPECT_TRUE(anim_seq_exists("x", "s"));
    // sequence keys are not animations
    EXPECT_FALSE(anim_exists("x$s"));
    Anim* a = anim_new_ex("x", 0.0f);
    // x has one frame and loops, so any time shows frame 9.
    EXPECT_EQ(anim_frame_ex(a, 5.0f), 9u);
    anim_del(a);
}

// Each bad file must make anim_init exit with code 1; the messages are regular expressions, so $,
// . and parentheses are escaped, and sequences are named as anim$seq.
TEST(AnimsDeathTest, FatalMessages) {
    testutil::TempDir dir;
    struct Case {
        const char* text;
        const char* message;
    } cases[] = {
        {"(anims _ (anim a", "Unable to parse anim desc"},
        {"(anim _ )", "Invalid anim desc"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames 1) (on_finish stop)))"
         " (anim a (fps 1) (start_seq s) (seq s (frames 1) (on_finish stop))))",
         "Anim a already exists\\."},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames 1) (on_finish stop))"
         " (seq s (frames 1) (on_finish stop))))",
         "Seq a\\$s already exists\\."},
        {"(anims _ (anim a (fps 1) (start_seq t) (seq s (frames 1) (on_finish stop))))",
         "No such seq a\\$t to start in"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames 1) (on_finish play.s))) "
         "(anim b (fps 1) (start_seq s) (seq s (frames 1) (on_finish play.t))))",
         "No such seq b\\$t to play"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames \"1-2\") (on_finish stop))))",
         "Invalid frame 1-2 in seq a\\$s"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames \"1 300\") (on_finish stop))))",
         "Invalid frame 300 in seq a\\$s"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames \" \") (on_finish stop))))",
         "Seq a\\$s has no frames"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (on_finish stop))))",
         "Seq a\\$s has no frames"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames 1) (on_finish Loop))))",
         "Invalid on_finish Loop in seq a\\$s"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames 1) (on_finish play))))",
         "Invalid on_finish play in seq a\\$s"},
        {"(anims _ (anim a (fps 1) (start_seq s) (seq s (frames 1))))",
         "Invalid on_finish \\(none\\) in seq a\\$s"},
        {"(anims _ (anim a (start_seq s) (seq s (frames 1) (on_finish stop))))",
         "Anim a has no fps"},
        {"(anims _ (anim a (fps 0) (start_seq s) (seq s (frames 1) (on_finish stop))))",
         "Anim a has no fps"},
        {"(anims _ (anim a (fps 2) (seq s (frames 1) (on_finish stop))))",
         "Anim a has no start_seq"},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file("bad.mml");
        testutil::write_file(path, c.text);
        // The death test runs the load in a child process, so each fatal exit leaves the loop free
        // to try the next file.
        EXPECT_EXIT(anim_init(path.c_str()), testing::ExitedWithCode(1), c.message) << c.text;
    }
    const std::string path = dir.file("good.mml");
    testutil::write_file(
        path, "(anims _ (anim a (fps 1) (start_seq s) (seq s (frames 1) (on_finish stop))))");
    EXPECT_EXIT(
        {
            anim_init(path.c_str());
            anim_new_ex("a$s", 0.0f);
        },
        testing::ExitedWithCode(1), "No such anim a\\$s");
    EXPECT_EXIT(
        {
            anim_init(path.c_str());
            anim_play_ex(anim_new_ex("a", 0.0f), "t", 0.0f);
        },
        testing::ExitedWithCode(1), "No such seq a\\$t");
}
