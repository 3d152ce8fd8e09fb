// Tweakables without a window: registration against tweak files written by
// the test, overload sets, saving on close, and the fatal texts.
#include "korvo/tweakables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"
#include "test_util.h"

using namespace testutil;

namespace {

constexpr RectF kDest{100, 100, 500, 300};
constexpr FontHandle kNoFont = FONT_POOL_SIZE;  // not a loaded font: widths are 0

// Opens a record over `file_text` written to a fresh tweak file (none when
// the text is null).
class TweaksTest : public testing::Test {
protected:
    void SetUp() override { live_ = mem_count(); }
    void TearDown() override {
        if (t_) tweaks_close(t_);
        EXPECT_EQ(mem_count(), live_);
    }
    Tweaks* open(const char* file_text) {
        if (file_text) write_file(path(), file_text);
        t_ = tweaks_init(path().c_str(), kDest, 4, kNoFont);
        return t_;
    }
    void close() {
        tweaks_close(t_);
        t_ = nullptr;
    }
    std::string path() const { return dir_.file("tweaks.mml"); }
    std::string saved() const { return read_file(path()); }

    TempDir dir_;
    Tweaks* t_ = nullptr;
    uint32_t live_ = 0;
};

// The saved file as (group/type/name/child=value...) lines, for comparisons
// that do not depend on layout.
std::string outline(const std::string& text) {
    MMLObject doc;
    if (!mml_deserialize(&doc, text.c_str())) return "unparsable";
    std::string out = mml_get_name(&doc, mml_root(&doc));
    for (NodeIdx g = mml_get_first_child(&doc, 0); g; g = mml_get_next(&doc, g)) {
        out += std::string("|") + mml_get_name(&doc, g) + ":" + mml_getval_str(&doc, g);
        for (NodeIdx e = mml_get_first_child(&doc, g); e; e = mml_get_next(&doc, e)) {
            out += std::string(" ") + mml_get_name(&doc, e) + ":" + mml_getval_str(&doc, e);
            for (NodeIdx c = mml_get_first_child(&doc, e); c; c = mml_get_next(&doc, c))
                out += std::string(" ") + mml_get_name(&doc, c) + "=" + mml_getval_str(&doc, c);
        }
    }
    mml_free(&doc);
    return out;
}

}  // namespace

TEST_F(TweaksTest, FreshRecordDefaults) {
    Tweaks* t = open(nullptr);
    EXPECT_EQ(t->rows_per_page, 8u);  // floor(200 / 22) - 1
    EXPECT_EQ(t->row_height, 22.0f);
    EXPECT_EQ(t->text_color, 0xFFFFFFFFu);
    EXPECT_EQ(t->highlight_color, 0xFF9CB09Cu);
    EXPECT_STREQ(t->group, "ungrouped");
    EXPECT_STREQ(t->overload, "default");
    EXPECT_EQ(t->page, -1);
    EXPECT_EQ(t->vars.size, 0u);
}

TEST_F(TweaksTest, AbsentNameKeepsBuiltInValueAndIsSaved) {
    Tweaks* t = open(nullptr);
    float gravity = 2.5f;
    int32_t balls = 12;
    bool trails = true;
    tweaks_group(t, "sim");
    tweaks_float(t, "gravity", &gravity, 0.0f, 10.0f);
    tweaks_int(t, "balls", &balls, 1, 40);
    tweaks_group(t, "fx");
    tweaks_bool(t, "trails", &trails);
    EXPECT_EQ(gravity, 2.5f);
    EXPECT_EQ(balls, 12);
    EXPECT_TRUE(trails);
    gravity = 3.25f;  // changed at run time: the saved file holds the new value
    close();
    EXPECT_EQ(outline(saved()),
              "tweakables|group:sim float:gravity ==3.250000 min=0.000000 max=10.000000"
              " int:balls ==12 min=1 max=40|group:fx bool:trails ==true");

    // The next run reads them back.
    Tweaks* again = open(nullptr);
    float g2 = 0.0f;
    tweaks_group(again, "sim");
    tweaks_float(again, "gravity", &g2, 0.0f, 1.0f);
    EXPECT_EQ(g2, 3.25f);
    close();  // while the variables it reads are alive
}

TEST_F(TweaksTest, FileValueAndRangeWinOverTheBuiltIns) {
    Tweaks* t = open(
        "(tweakables _ (group sim (float speed (= 3) (min 1) (max 5)) (int lives (= 4) (min 0) "
        "(max 9))))");
    float speed = 2.0f;
    int32_t lives = 1;
    tweaks_group(t, "sim");
    tweaks_float(t, "speed", &speed, 0.5f, 10.0f);
    tweaks_int(t, "lives", &lives, -5, 50);
    EXPECT_EQ(speed, 3.0f);
    EXPECT_EQ(lives, 4);
    const TwVar* v = tweaks_find(t, "sim", "speed", "default");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->min.f, 1.0f);
    EXPECT_EQ(v->max.f, 5.0f);
    EXPECT_EQ(v->target, &speed);
    v = tweaks_find(t, "sim", "lives", "default");
    EXPECT_EQ(v->min.i, 0);
    EXPECT_EQ(v->max.i, 9);
    close();  // while the variables it reads are alive
}

TEST_F(TweaksTest, StoredBoolsAndTheFreshEntryRule) {
    // A false stored bool reads as a fresh entry: the built-in value stays.
    struct Case {
        const char* stored;
        bool builtin, expect;
    } cases[] = {
        {"false", true, true}, {"false", false, false}, {"true", false, true},
        {"true", true, true},  {"yes", false, false},  // only "true" is true
    };
    for (const Case& c : cases) {
        std::string text = std::string("(tweakables _ (group g (bool b (= ") + c.stored + "))))";
        Tweaks* t = open(text.c_str());
        bool b = c.builtin;
        tweaks_group(t, "g");
        tweaks_bool(t, "b", &b);
        EXPECT_EQ(b, c.expect) << c.stored << " over " << c.builtin;
        close();
    }
}

TEST_F(TweaksTest, SecondRegistrationTakesTheFirstOnesCurrentValue) {
    Tweaks* t = open(nullptr);
    float first = 1.0f, second = 0.0f;
    tweaks_float(t, "drag", &first, 0.0f, 2.0f);
    first = 1.75f;
    tweaks_float(t, "drag", &second, 0.0f, 2.0f);
    EXPECT_EQ(second, 1.75f);
    EXPECT_EQ(tweaks_find(t, "ungrouped", "drag", "default")->target, &second);
    EXPECT_EQ(t->vars.size, 1u);
    second = 0.5f;  // the latest registration is what gets saved
    close();
    EXPECT_NE(saved().find("0.500000"), std::string::npos) << saved();
}

TEST_F(TweaksTest, OverloadSetRoundTrip) {
    Tweaks* t = open(
        "(tweakables _ (group sim"
        " (float speed (= 1) (min 0) (max 10))"
        " (float speed (= 3) (min 0) (max 10) (overload fast))"
        " (float size (= 2) (min 0) (max 10))))");
    float speed = 0.0f, size = 0.0f;
    tweaks_group(t, "sim");
    tweaks_float(t, "speed", &speed, 0.0f, 10.0f);
    tweaks_float(t, "size", &size, 0.0f, 10.0f);
    ASSERT_EQ(speed, 1.0f);

    tweaks_overload(t, "fast");
    EXPECT_STREQ(t->overload, "fast");
    EXPECT_EQ(speed, 3.0f);
    EXPECT_EQ(size, 2.0f);  // no "fast" entry: the default stays
    speed = 4.0f;
    size = 6.0f;  // no "fast" entry: the default entry's saved value returns
    tweaks_overload(t, nullptr);
    EXPECT_STREQ(t->overload, "default");
    EXPECT_EQ(speed, 1.0f);
    EXPECT_EQ(size, 2.0f);
    size = 6.0f;
    tweaks_overload(t, "fast");
    EXPECT_EQ(speed, 4.0f);
    tweaks_overload(t, "fast");  // the active set again: nothing happens
    EXPECT_EQ(speed, 4.0f);

    // Closing switches back to "default" first and saves both entries.
    close();
    EXPECT_EQ(outline(saved()),
              "tweakables|group:sim float:speed ==1.000000 min=0.000000 max=10.000000"
              " float:speed ==4.000000 min=0.000000 max=10.000000 overload=fast"
              " float:size ==6.000000 min=0.000000 max=10.000000");
}

TEST_F(TweaksTest, SwitchingBetweenTwoSetsPassesThroughDefault) {
    Tweaks* t = open(
        "(tweakables _ (group g"
        " (int v (= 1) (min 0) (max 9)) (int v (= 2) (min 0) (max 9) (overload a))"
        " (int v (= 3) (min 0) (max 9) (overload b))"
        " (int w (= 5) (min 0) (max 9)) (int w (= 6) (min 0) (max 9) (overload a))))");
    int32_t v = 0, w = 0;
    tweaks_group(t, "g");
    tweaks_int(t, "v", &v, 0, 9);
    tweaks_int(t, "w", &w, 0, 9);
    tweaks_overload(t, "a");
    EXPECT_EQ(v, 2);
    EXPECT_EQ(w, 6);
    v = 7;
    tweaks_overload(t, "b");
    EXPECT_EQ(v, 3);
    EXPECT_EQ(w, 5);  // "b" has no w: the default came back on the way
    EXPECT_EQ(tweaks_find(t, "g", "v", "a")->value.i, 7);
    close();  // while the variables it reads are alive
}

TEST_F(TweaksTest, RegisteringWhileAnOverloadIsActive) {
    Tweaks* t = open(nullptr);
    tweaks_overload(t, "slow");
    float f = 1.5f;
    tweaks_float(t, "f", &f, 0.0f, 3.0f);  // a new entry of the active set
    close();
    EXPECT_EQ(outline(saved()),
              "tweakables|group:ungrouped float:f ==1.500000 min=0.000000 max=3.000000 "
              "overload=slow");
}

TEST_F(TweaksTest, AlternatingGroupsGiveTwoGroupNodes) {
    Tweaks* t = open(
        "(tweakables _ (group a (int x (= 1) (min 0) (max 2))) (group b (int y (= 1) (min 0) (max "
        "2))) (group a (int z (= 1) (min 0) (max 2))))");
    int32_t n = 0;
    tweaks_group(t, "b");
    tweaks_int(t, "new", &n, 0, 3);  // joins the end of b's run
    close();
    EXPECT_EQ(outline(saved()),
              "tweakables|group:a int:x ==1 min=0 max=2|group:b int:y ==1 min=0 max=2"
              " int:new ==0 min=0 max=3|group:a int:z ==1 min=0 max=2");
}

TEST_F(TweaksTest, AFileEntryOfAnotherTypeKeepsTheBuiltInValue) {
    Tweaks* t = open("(tweakables _ (group g (int flag (= 5) (min 0) (max 9))))");
    bool flag = true;
    tweaks_group(t, "g");
    tweaks_bool(t, "flag", &flag);
    EXPECT_TRUE(flag);
    EXPECT_EQ(tweaks_find(t, "g", "flag", "default")->type, TWVAR_BOOL);
    close();  // while the variables it reads are alive
}

TEST_F(TweaksTest, UnchangedFileIsNotWritten) {
    const char* text =
        "# hand-written\n(tweakables _ (group g (float f (= 1.5) (min 0) (max 2)) (bool b (= "
        "true))))\n";
    Tweaks* t = open(text);
    float f = 0.0f;
    bool b = false;
    tweaks_group(t, "g");
    tweaks_float(t, "f", &f, 0.0f, 2.0f);
    tweaks_bool(t, "b", &b);
    close();
    EXPECT_EQ(saved(), text);  // comment and layout untouched

    t = open(nullptr);
    tweaks_group(t, "g");
    tweaks_float(t, "f", &f, 0.0f, 2.0f);
    f = 1.25f;
    close();
    EXPECT_NE(saved(), text);
    EXPECT_NE(saved().find("1.250000"), std::string::npos);
    EXPECT_FALSE(file_exists(path() + ".tmp"));
}

TEST_F(TweaksTest, UnwritableFolderGivesAWarningNotAnError) {
    const std::string bad = dir_.file("missing/tweaks.mml");
    Tweaks* t = tweaks_init(bad.c_str(), kDest, 4, kNoFont);
    float f = 1.0f;
    tweaks_float(t, "f", &f, 0.0f, 2.0f);
    tweaks_close(t);  // returns: the run ends normally
    EXPECT_FALSE(file_exists(bad));
}

TEST_F(TweaksTest, SliderMappingTable) {
    struct Case {
        uint32_t type;
        float value, min, max;  // ints and bools are given as floats
        float position;         // expected position of the value
        float moved_to;         // a slider position written back...
        float expect;           // ...and the value it gives
    } cases[] = {
        {TWVAR_FLOAT, 2.0f, 1.0f, 5.0f, 0.25f, 0.5f, 3.0f},
        {TWVAR_INT, 5, 0, 10, 0.5f, 0.76f, 7},
        {TWVAR_INT, -5, -10, 0, 0.5f, 0.33f, -6},  // truncated toward zero
        {TWVAR_BOOL, 1, 0, 0, 1.0f, 0.5f, 0},
        {TWVAR_BOOL, 0, 0, 0, 0.0f, 0.51f, 1},
        {TWVAR_FLOAT, 3.0f, 3.0f, 3.0f, 0.0f, 1.0f, 3.0f},  // empty range
    };
    for (const Case& c : cases) {
        TwVar v{};
        v.type = c.type;
        if (c.type == TWVAR_FLOAT) {
            v.value.f = c.value;
            v.min.f = c.min;
            v.max.f = c.max;
        } else if (c.type == TWVAR_INT) {
            v.value.i = (int32_t)c.value;
            v.min.i = (int32_t)c.min;
            v.max.i = (int32_t)c.max;
        } else {
            v.value.b = c.value != 0.0f;
        }
        EXPECT_FLOAT_EQ(tweaks_slider_position(&v), c.position) << c.type << " " << c.value;
        tweaks_set_from_slider(&v, c.moved_to);
        const float got = c.type == TWVAR_FLOAT ? v.value.f
                          : c.type == TWVAR_INT ? (float)v.value.i
                                                : (float)v.value.b;
        EXPECT_FLOAT_EQ(got, c.expect) << c.type << " " << c.value;
    }
    // Through a bound variable.
    TwVar v{};
    int32_t target = 5;
    v.type = TWVAR_INT;
    v.max.i = 10;
    v.target = &target;
    EXPECT_FLOAT_EQ(tweaks_slider_position(&v), 0.5f);
    tweaks_set_from_slider(&v, 0.76f);
    EXPECT_EQ(target, 7);
    EXPECT_EQ(v.value.i, 0);
}

TEST_F(TweaksTest, PagesFollowGroupsAndRows) {
    // 8 rows in one group at 7 a page give two pages; a one-row group its own;
    // a default entry and its overload entry make one row.
    std::string text = "(tweakables _ (group big";
    for (int i = 0; i < 8; ++i) text += " (int r" + std::to_string(i) + " (= 1) (min 0) (max 2))";
    text += " (int r7 (= 2) (min 0) (max 2) (overload fast))) (group small (bool on (= true))))";
    Tweaks* t = open(text.c_str());
    t->rows_per_page = 7;
    EXPECT_EQ(tweaks_page_count(t), 3u);
    t->rows_per_page = 8;
    EXPECT_EQ(tweaks_page_count(t), 2u);
}

TEST(TweaksDeath, MalformedFilesAreFatal) {
    const char* cases[] = {
        "(tweakables _ (group g (float f (= 1) (min 0)",              // unreadable document
        "(tweaks _ (group g (int i (= 1) (min 0) (max 2))))",         // wrong root
        "(tweakables _ (set g (int i (= 1) (min 0) (max 2))))",       // root child not "group"
        "(tweakables _ (group g (int i (min 0) (max 2))))",           // no "="
        "(tweakables _ (group g (float f (= 1) (max 2))))",           // no "min"
        "(tweakables _ (group g (int i (= 1) (min 0))))",             // no "max"
        "(tweakables _ (group g (double d (= 1) (min 0) (max 2))))",  // unknown type
    };
    TempDir dir;
    const std::string path = dir.file("bad.mml");
    for (const char* text : cases) {
        write_file(path, text);
        EXPECT_EXIT(tweaks_init(path.c_str(), kDest, 0, kNoFont), testing::ExitedWithCode(1),
                    "Unable to parse tweakable vars from .*bad.mml")
            << text;
    }
}

TEST(TweaksDeath, UnexpectedTypeIsFatalWhenSaving) {
    TempDir dir;
    const std::string path = dir.file("t.mml");
    Tweaks* t = tweaks_init(path.c_str(), kDest, 0, kNoFont);
    int32_t i = 3;
    tweaks_int(t, "i", &i, 0, 5);
    static_cast<TwVar*>(t->vars.data)->type = 9;
    EXPECT_EXIT(tweaks_close(t), testing::ExitedWithCode(1), "Unexpected TwVar type");
    EXPECT_EXIT(tweaks_slider_position(static_cast<TwVar*>(t->vars.data)),
                testing::ExitedWithCode(1), "Unexpected TwVar type");
}
