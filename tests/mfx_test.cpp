// Effects against the real sound output (OpenAL Soft's silent output under the
// test runner) and the real particle module, on a game clock the test sets:
// delays, followers, offsets, ambient fading, the effects volume and every
// fatal message. What is really heard is checked in mfx_output_test.cpp.
#include "korvo/mfx.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <string>

#include "korvo/memory.h"
#include "korvo/particles.h"
#include "korvo/sys_misc_sdl.h"
#include "test_util.h"
#include "wav_builder.h"

using namespace wavbuild;

namespace {

constexpr float kDeg = 3.141592653f / 180;

float g_now = 0.0f;
float clock_now() { return g_now; }
TexHandle stub_load(const char*) { return 1; }
void stub_free(TexHandle) {}

std::string psystem(const std::string& name, const std::string& duration,
                    const std::string& direction) {
    return "(psystem " + name +
           " (texture w.png) (tex_source \"0,0,8,8\") (max_particles 10) (duration " + duration +
           ") (direction " + direction +
           ") (emission_rate 10) (min_lifetime 0.2) (max_lifetime 0.2)"
           " (min_start_dir 0) (max_start_dir 0) (min_start_speed 0) (max_start_speed 0)"
           " (min_end_dir -101) (max_end_dir -101) (min_end_speed -101) (max_end_speed -101)"
           " (min_start_size 1) (max_start_size 1) (min_end_size -101) (max_end_size -101)"
           " (min_start_angle 0) (max_start_angle 0) (min_end_angle -101) (max_end_angle -101)"
           " (min_start_color \"255,255,255,255\") (max_start_color \"255,255,255,255\")"
           " (min_end_color \"0,0,0,0\") (max_end_color \"0,0,0,0\"))";
}

const char* kSounds =
    "(sounds _"
    " (s tone.wav)"
    " (s quiet.wav (volume 0.5))"
    " (s hum.wav (type ambient) (attack 2) (decay 1) (trigger 0.1))"
    " (s slow.wav (type ambient) (attack 0.5) (decay 1) (trigger 0.1))"
    " (s set.wav (type ambient) (decay 1)))";

const char* kEffects =
    "(effects _"
    " (e pop (sound tone.wav) (particles spark (delay 0.5)))"
    " (e trail (particles spark (pos_offset \"3,4\") (dir_offset 90)))"
    " (e long (particles forever (dir_offset 90)))"
    " (e twice (particles spark (delay 0.25)) (sound quiet.wav (delay 0.25))))";

class Effects : public testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // OpenAL runs its own threads
        mem_before_ = mem_count();
        const std::string wav = riff({fmt(1, 22050, 16), data_chunk(sine16(22050, 441, 44100))});
        for (const char* f : {"tone.wav", "quiet.wav", "hum.wav", "slow.wav", "set.wav"})
            testutil::write_file(dir_.file(f), wav);
        testutil::write_file(
            dir_.file("particles.mml"),
            "(particles _ " + psystem("spark", "1", "0.1") + psystem("forever", "1e30", "0") + ")");
        particles_set_tex_funcs(stub_load, stub_free);
        particles_init((dir_.path() + "/").c_str(), 0);
        sound_init();
        mfx_set_clock(clock_now);
        g_now = 10.0f;
        particles_update(g_now);
    }
    void TearDown() override {
        mfx_close();
        particles_close();
        sound_close();
        mfx_set_clock(nullptr);
        particles_set_tex_funcs(nullptr, nullptr);
        EXPECT_EQ(mem_count(), mem_before_);
    }
    std::string desc(const std::string& body, const std::string& root = "mfx") {
        const std::string path = dir_.file("effects.mml");
        testutil::write_file(path,
                             "(" + root + " _ (prefix \"" + dir_.path() + "/\") " + body + ")");
        return path;
    }
    void init() { mfx_init(desc(std::string(kSounds) + kEffects).c_str()); }
    // One frame of the game: the clock, effects and particles.
    void frame(float dt = 0.016f) {
        g_now += dt;
        mfx_update();
        particles_update(g_now);
    }

    testutil::TempDir dir_;
    uint32_t mem_before_ = 0;
};

uint32_t samples_playing() {
    sound_update();
    return sound_stats()->samples_playing;
}

}  // namespace

// Start-up reads no sound file: a sound loads when it first plays, the rest
// when mfx_preload runs (once); volumes set before loading still apply.
TEST_F(Effects, SoundsLoadOnFirstUseOrPreload) {
    auto loaded = [] {
        sound_update();
        return sound_stats()->samples_loaded;
    };
    init();
    EXPECT_EQ(loaded(), 0u);
    mfx_snd_set_volume(0.5f);
    mfx_snd_play("quiet.wav");
    EXPECT_EQ(loaded(), 1u);
    EXPECT_EQ(samples_playing(), 1u);
    EXPECT_FLOAT_EQ(sound_get_volume(0), 0.25f);
    mfx_snd_set_ambient("set.wav", 1.0f);
    EXPECT_EQ(loaded(), 2u);
    mfx_preload();
    EXPECT_EQ(loaded(), 5u);
    mfx_preload();
    mfx_snd_play("quiet.wav");
    EXPECT_EQ(loaded(), 5u);
}

// Sounds at once, particles after their delay on the game clock; a paused
// clock holds them.
TEST_F(Effects, DelaysFollowTheGameClock) {
    init();
    const Vector2 at{5, 6};
    mfx_trigger_ex("pop", &at, 0.0f);
    EXPECT_EQ(samples_playing(), 1u);
    EXPECT_EQ(mfx_pending_count(), 1u);
    frame(0.49f);
    EXPECT_EQ(particles_live_systems(), 0u);
    for (int i = 0; i < 5; ++i) frame(0.0f);  // time scale 0
    EXPECT_EQ(particles_live_systems(), 0u);
    frame(0.01f);
    ASSERT_EQ(particles_live_systems(), 1u);
    EXPECT_EQ(particles_live_system(0)->pos, at);
    EXPECT_FLOAT_EQ(particles_live_system(0)->direction, 0.1f);
    EXPECT_EQ(mfx_pending_count(), 0u);

    // Two triggers in one frame keep two records and perform twice.
    mfx_trigger("twice");
    mfx_trigger("twice");
    EXPECT_EQ(mfx_pending_count(), 4u);
    EXPECT_EQ(samples_playing(), 1u);
    frame(0.3f);
    EXPECT_EQ(particles_live_systems(), 3u);
    EXPECT_EQ(samples_playing(), 3u);
    // Done slots are used again.
    mfx_trigger("twice");
    EXPECT_EQ(mfx_pending_count(), 2u);
}

TEST_F(Effects, OffsetsAndDirection) {
    init();
    const Vector2 at{10, 20};
    mfx_trigger_ex("trail", &at, 0.5f);
    ASSERT_EQ(particles_live_systems(), 1u);
    const PSystem* s = particles_live_system(0);
    EXPECT_EQ(s->pos, (Vector2{13, 24}));
    EXPECT_FLOAT_EQ(s->direction, 0.5f + 90 * kDeg + 0.1f);
    EXPECT_FALSE(s->relative);
    EXPECT_EQ(mfx_follower_count(), 0u);
}

// Followed systems move with their variables every frame until they end.
TEST_F(Effects, FollowersMoveWithTheirTarget) {
    init();
    Vector2 target{1, 2};
    float dir = 0.3f;
    mfx_trigger_follow("trail", &target, &dir);
    mfx_trigger_follow("trail", &target, nullptr);
    ASSERT_EQ(particles_live_systems(), 2u);
    EXPECT_EQ(mfx_follower_count(), 2u);
    const PSystem* both = particles_live_system(0);
    const PSystem* pos_only = particles_live_system(1);
    EXPECT_TRUE(both->relative);
    EXPECT_EQ(both->pos, (Vector2{4, 6}));
    EXPECT_FLOAT_EQ(both->direction, 90 * kDeg + 0.3f + 0.1f);
    EXPECT_FLOAT_EQ(pos_only->direction, 90 * kDeg + 0.1f);
    for (int i = 1; i <= 10; ++i) {
        target = Vector2{(float)i * 10, (float)i};
        dir = (float)i;
        frame();
        EXPECT_EQ(both->pos, (Vector2{target.x + 3, target.y + 4}));
        EXPECT_EQ(pos_only->pos, both->pos);
        EXPECT_FLOAT_EQ(both->direction, 90 * kDeg + dir + 0.1f);
        EXPECT_FLOAT_EQ(pos_only->direction, 90 * kDeg + 0.1f);
    }
    for (int i = 0; i < 200 && particles_live_systems(); ++i) frame();
    EXPECT_EQ(particles_live_systems(), 0u);
    EXPECT_EQ(mfx_follower_count(), 0u);
}

// Closing the effects leaves followed systems to the particles, detached.
TEST_F(Effects, CloseDetachesFollowers) {
    init();
    Vector2 target{1, 2};
    mfx_trigger_follow("trail", &target, nullptr);
    mfx_trigger_follow("long", &target, nullptr);
    mfx_close();
    ASSERT_EQ(particles_live_systems(), 2u);
    EXPECT_EQ(particles_live_system(0)->on_finish, nullptr);
    EXPECT_EQ(particles_live_system(1)->on_finish, nullptr);
    for (int i = 0; i < 200; ++i) frame();
    EXPECT_EQ(particles_live_systems(), 1u);  // the endless one
    init();                                   // and opened again
    mfx_trigger_follow("trail", &target, nullptr);
    EXPECT_EQ(mfx_follower_count(), 1u);
}

// An ambient sound rises while triggered, holds for its trigger time, then
// decays and stops below volume 0.01.
TEST_F(Effects, AmbientFadesUpAndDown) {
    init();
    mfx_snd_play("hum.wav");
    float level = -1;
    SourceHandle source = 0;
    ASSERT_TRUE(mfx_ambient_state("hum.wav", &level, &source));
    EXPECT_EQ(level, 0.0f);
    EXPECT_EQ(sound_get_volume_ex(source), 0.0f);  // started at volume 0
    for (int i = 1; i <= 31; ++i) {
        frame();
        mfx_snd_play("hum.wav");
        ASSERT_TRUE(mfx_ambient_state("hum.wav", &level, nullptr));
        EXPECT_NEAR(level, 0.032f * i, 1e-4);
        EXPECT_NEAR(sound_get_volume_ex(source), level, 1e-6);
    }
    frame();  // half a second: full
    ASSERT_TRUE(mfx_ambient_state("hum.wav", &level, nullptr));
    EXPECT_EQ(level, 1.0f);
    // Triggers stop: held while the trigger time lasts (0.1 s), then down.
    for (int i = 0; i < 5; ++i) frame();
    mfx_ambient_state("hum.wav", &level, nullptr);
    EXPECT_EQ(level, 1.0f);
    frame();
    mfx_ambient_state("hum.wav", &level, nullptr);
    EXPECT_NEAR(level, 1.0f - 0.016f, 1e-5);
    int frames = 1;
    while (mfx_ambient_state("hum.wav", &level, nullptr) && frames < 200) {
        frame();
        ++frames;
    }
    EXPECT_EQ(frames, 62);                         // 1 - 62 * 0.016 = 0.008
    EXPECT_EQ(sound_get_volume_ex(source), 0.0f);  // stopped

    // A slow attack leaves the first volume below 0.01: stopped at once.
    mfx_snd_play("slow.wav");
    EXPECT_TRUE(mfx_ambient_state("slow.wav", nullptr, nullptr));
    frame();
    EXPECT_FALSE(mfx_ambient_state("slow.wav", nullptr, nullptr));
}

TEST_F(Effects, AmbientLevelSetDirectly) {
    init();
    mfx_snd_set_volume(0.5f);
    mfx_snd_set_ambient("set.wav", 0.8f);
    float level = 0;
    SourceHandle source = 0;
    ASSERT_TRUE(mfx_ambient_state("set.wav", &level, &source));
    EXPECT_FLOAT_EQ(level, 0.8f);
    EXPECT_FLOAT_EQ(sound_get_volume_ex(source), 0.4f);
    for (int i = 0; i < 6; ++i) frame();  // decays at once: 0.8 - 6 * 0.016 = 0.704
    mfx_ambient_state("set.wav", &level, nullptr);
    EXPECT_NEAR(level, 0.704f, 1e-5);
    EXPECT_NEAR(sound_get_volume_ex(source), 0.704f * 0.5f, 1e-5);
    mfx_snd_set_ambient("set.wav", 0.5f);
    mfx_ambient_state("set.wav", &level, nullptr);
    EXPECT_NEAR(level, 0.704f, 1e-5);
    mfx_snd_set_ambient("set.wav", 0.9f);
    mfx_ambient_state("set.wav", &level, nullptr);
    EXPECT_FLOAT_EQ(level, 0.9f);
    // Closing stops it.
    mfx_close();
    EXPECT_EQ(sound_get_volume_ex(source), 0.0f);
}

// A very low effects volume starts no ambient sound; event sounds still play,
// at that volume times their own.
TEST_F(Effects, LowEffectsVolume) {
    init();
    mfx_preload();  // in the order declared
    EXPECT_EQ(mfx_snd_volume(), 1.0f);
    EXPECT_FLOAT_EQ(sound_get_volume(1), 0.5f);  // quiet.wav, the second loaded
    mfx_snd_set_volume(0.005f);
    EXPECT_EQ(mfx_snd_volume(), 0.005f);
    EXPECT_FLOAT_EQ(sound_get_volume(0), 0.005f);
    EXPECT_FLOAT_EQ(sound_get_volume(1), 0.0025f);
    mfx_snd_play("hum.wav");
    mfx_snd_set_ambient("set.wav", 1.0f);
    EXPECT_FALSE(mfx_ambient_state("hum.wav", nullptr, nullptr));
    EXPECT_FALSE(mfx_ambient_state("set.wav", nullptr, nullptr));
    mfx_snd_play("tone.wav");
    EXPECT_EQ(samples_playing(), 1u);
    // Enough volume for the sound, not for this level.
    mfx_snd_set_volume(0.1f);
    mfx_snd_set_ambient("set.wav", 0.05f);
    EXPECT_FALSE(mfx_ambient_state("set.wav", nullptr, nullptr));
}

TEST_F(Effects, UnknownNamesWarnOnce) {
    init();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) {
        mfx_trigger("nope");
        mfx_snd_play("nope");
        mfx_snd_set_ambient("nope.wav", 1.0f);
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "WARNING: Unknown effect nope\nWARNING: Unknown sound nope\n"
              "WARNING: Unknown sound nope.wav\n");
    EXPECT_EQ(particles_live_systems(), 0u);
    EXPECT_EQ(samples_playing(), 0u);
}

TEST_F(Effects, DescriptionErrorsAreFatal) {
    const struct {
        std::string body, root, message;
    } cases[] = {
        {"(sounds _", "mfx", "Unable to parse mfx desc .*effects.mml"},
        {kSounds, "effects", "Invalid mfx desc .*effects.mml"},
        {"(sounds _ (s tone.wav (type loud)))", "mfx", "Unknow sound type"},
        {"(sounds _ (s tone.wav)) (effects _ (e x (sound tone.wav) (music tone.wav)))", "mfx",
         "Uknown sub effect type"},
        {"(sounds _ (s tone.wav)) (effects _ (e bang (sound tone.wav) (sound boom.wav)))", "mfx",
         "Effect bang uses undeclared sound boom.wav"},
        {"(effects _ (e bang (particles smoke)))", "mfx",
         "Effect bang uses undeclared particle system smoke"},
        {"(sounds _ (s absent.wav))", "mfx", "Unable to open file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string path = desc(c.body, c.root);
        EXPECT_EXIT(mfx_init(path.c_str()), testing::ExitedWithCode(1), c.message);
    }
    // Effects before the sounds they name are fine; other nodes are ignored.
    mfx_init(desc("(effects _ (e x (sound tone.wav))) (misc 1) (sounds _ (s tone.wav))").c_str());
    mfx_trigger("x");
    EXPECT_EQ(samples_playing(), 1u);
}

// A prefix and a file name longer together than any fixed buffer.
TEST_F(Effects, LongSoundPaths) {
    std::string deep = dir_.path();
    for (int i = 0; i < 4; ++i) {
        deep += "/" + std::string(60, 'd');
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    const std::string name = std::string(100, 'n') + ".wav";
    testutil::write_file(deep + "/" + name, testutil::read_file(dir_.file("tone.wav")));
    const std::string path = dir_.file("long.mml");
    testutil::write_file(path, "(mfx _ (prefix \"" + deep + "/\") (sounds _ (s " + name + ")))");
    mfx_init(path.c_str());
    mfx_snd_play(name.c_str());
    EXPECT_EQ(samples_playing(), 1u);
}
