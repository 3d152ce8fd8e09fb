// Sound output against the real OpenAL Soft (its silent output under the test
// runner, or the engine's own fallback when no device opens).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "korvo/memory.h"
#include "korvo/sys_snd_sdl.h"
#include "test_util.h"
#include "wav_builder.h"

using namespace wavbuild;

namespace {

const std::string kData = std::string(KORVO_SOURCE_DIR) + "/tests/data/sound/";
const std::string kMonoOgg = kData + "tone441_mono.ogg";      // 0.3 s, 22050 Hz
const std::string kStereoOgg = kData + "tone882_stereo.ogg";  // 0.5 s, 44100 Hz

// Calls sound_update every 5 ms until `done` holds or `secs` pass.
bool update_until(const std::function<bool()>& done, double secs) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < secs) {
        sound_update();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void update_for(double secs) {
    update_until([] { return false; }, secs);
}

bool playing(SourceHandle h) { return sound_get_volume_ex(h) != 0.0f; }

// Appends `bits` low bits of v, least significant first (the codec's packing).
struct BitWriter {
    std::string bytes;
    int used = 8;
    void put(uint32_t v, int bits) {
        for (int i = 0; i < bits; ++i) {
            if (used == 8) bytes += '\0', used = 0;
            if ((v >> i) & 1) bytes.back() = char(bytes.back() | (1 << used));
            ++used;
        }
    }
};

uint32_t ogg_crc(const std::string& page) {
    uint32_t crc = 0;
    for (unsigned char c : page) {
        crc ^= (uint32_t)c << 24;
        for (int k = 0; k < 8; ++k) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

std::string ogg_page(int flags, uint32_t seq, const std::vector<std::string>& packets) {
    std::string lacing, body;
    for (const auto& p : packets) {
        size_t n = p.size();
        while (n >= 255) lacing += '\xFF', n -= 255;
        lacing += char(n);
        body += p;
    }
    std::string page = "OggS" + std::string(1, '\0') + char(flags) + std::string(8, '\0') +
                       u32(77) + u32(seq) + u32(0) + char(lacing.size()) + lacing + body;
    uint32_t crc = ogg_crc(page);
    page.replace(22, 4, u32(crc));
    return page;
}

// A stream whose set-up declares a codebook of 16 million entries in a few
// bytes: an unbounded decoder spends seconds and hundreds of megabytes on it
// before failing. It needs far more memory than any real music and is refused.
std::string ogg_with_giant_codebook() {
    std::string id =
        "\x01vorbis" + u32(0) + char(1) + u32(22050) + u32(0) + u32(0) + u32(0) + "\xB8\x01";
    std::string comment = "\x03vorbis" + u32(0) + u32(0) + "\x01";
    BitWriter setup;
    for (char c : std::string("\x05vorbis")) setup.put((uint8_t)c, 8);
    setup.put(0, 8);          // one codebook
    setup.put(0x564342, 24);  // its sync pattern
    setup.put(1, 16);         // dimensions
    setup.put(0xFFFFFF, 24);  // entries
    setup.put(1, 1);          // ordered: one run of length 24 covers every entry
    setup.put(23, 5);
    setup.put(0xFFFFFF, 24);
    setup.put(2, 4);  // lookup type 2: one value per entry
    setup.put(0, 32);
    setup.put(0, 32);
    setup.put(7, 4);
    setup.put(0, 1);
    return ogg_page(2, 0, {id}) + ogg_page(0, 1, {comment, setup.bytes});
}

class Sound : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");  // OpenAL runs its own threads
        mem_before_ = mem_count();
        sound_init();
    }
    void TearDown() override {
        sound_close();
        EXPECT_EQ(mem_count(), mem_before_);
    }
    // A 16-bit sine WAV of `secs` seconds in the test's folder.
    std::string sine_wav(double secs, uint32_t rate = 22050, int channels = 1) {
        std::string path = dir_.file("sine" + std::to_string(n_++) + ".wav");
        auto frames = (uint32_t)(secs * rate);
        testutil::write_file(path, riff({fmt((uint16_t)channels, rate, 16),
                                         data_chunk(sine16(rate, 441, frames, channels))}));
        return path;
    }
    testutil::TempDir dir_;
    int n_ = 0;
    uint32_t mem_before_ = 0;
};

}  // namespace

TEST_F(Sound, LengthOfSamplesAndStreams) {
    std::string one_second = dir_.file("one.wav");
    testutil::write_file(one_second,
                         riff({fmt(1, 44100, 16), data_chunk(std::string(88200, '\0'))}));
    std::string stereo8 = dir_.file("stereo8.wav");
    // 1.5 s of 8-bit stereo and a dangling byte that is no whole frame
    testutil::write_file(stereo8, riff({fmt(2, 8000, 8), data_chunk(std::string(24001, '\x80'))}));
    SoundHandle a = sound_load_sample(one_second.c_str());
    SoundHandle b = sound_load_sample(stereo8.c_str());
    SoundHandle s = sound_load_stream(kMonoOgg.c_str());
    EXPECT_FLOAT_EQ(sound_get_length(a), 1.0f);
    EXPECT_FLOAT_EQ(sound_get_length(b), 1.5f);
    EXPECT_EQ(sound_get_length(s), 0.0f);
    EXPECT_EQ(sound_get_volume(a), 1.0f);
    sound_update();
    const SoundStats* st = sound_stats();
    EXPECT_EQ(st->samples_loaded, 2u);
    EXPECT_EQ(st->streams_loaded, 1u);
    sound_free(a);
    sound_free(b);
    sound_free(s);
}

TEST_F(Sound, NinthPlayIsSkippedUntilASourceIsReleased) {
    SoundHandle s = sound_load_sample(sine_wav(0.05).c_str());
    for (SourceHandle expected = 1; expected <= 8; ++expected) EXPECT_EQ(sound_play(s), expected);
    testing::internal::CaptureStderr();
    EXPECT_EQ(sound_play(s), 0u);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("WARNING: Skipping sound"),
              std::string::npos);
    sound_update();
    EXPECT_EQ(sound_stats()->samples_playing, 8u);
    ASSERT_TRUE(update_until([] { return sound_stats()->samples_playing == 0; }, 5.0));
    // Every source was released once, also those moved forward in the same update.
    EXPECT_EQ(sound_play(s), 9u);
    EXPECT_TRUE(playing(9));
    for (SourceHandle h = 1; h <= 8; ++h) EXPECT_FALSE(playing(h));
    sound_free(s);
}

TEST_F(Sound, SlotsAreReusedAndThePoolIsBounded) {
    std::string wav = sine_wav(0.01);
    uint32_t mem = mem_count();
    for (int i = 0; i < 100; ++i) {
        SoundHandle a = sound_load_sample(wav.c_str());
        SoundHandle b = sound_load_stream(kStereoOgg.c_str());
        EXPECT_EQ(a, 0u);
        EXPECT_EQ(b, 1u);
        sound_play(b);
        sound_free(a);
        sound_free(b);  // stops its source first
    }
    EXPECT_EQ(mem_count(), mem);
    std::vector<SoundHandle> held;
    for (int i = 0; i < 64; ++i) held.push_back(sound_load_sample(wav.c_str()));
    sound_free(held[5]);
    EXPECT_EQ(sound_load_sample(wav.c_str()), 5u);
    EXPECT_EXIT(sound_load_sample(wav.c_str()), testing::ExitedWithCode(1), "Sound pool overflow");
    EXPECT_EXIT(sound_play(64), testing::ExitedWithCode(1), "Invalid sound handle 64");
    // Sounds still loaded at close are freed with it (TearDown checks memory).
}

TEST_F(Sound, ReopenedAfterCloseItStartsClean) {
    std::string wav = sine_wav(1.0);
    SoundHandle a = sound_load_sample(wav.c_str());
    SoundHandle b = sound_load_stream(kStereoOgg.c_str());
    sound_play(a);
    sound_play(b);
    SourceHandle third = sound_play(a);
    // Closed with everything still loaded and playing.
    sound_close();
    EXPECT_FALSE(sound_is_open());
    sound_init();
    EXPECT_TRUE(sound_is_open());
    sound_update();
    const SoundStats* st = sound_stats();
    EXPECT_EQ(st->samples_loaded + st->streams_loaded + st->samples_playing + st->streams_playing,
              0u);
    EXPECT_FALSE(playing(third));
    EXPECT_EXIT(sound_get_volume(b), testing::ExitedWithCode(1), "Invalid sound handle 1");
    // Handles and source ids are handed out from the start again.
    EXPECT_EQ(sound_load_sample(wav.c_str()), 0u);
    EXPECT_EQ(sound_play(0), 1u);
    for (SourceHandle h = 2; h <= 8; ++h) EXPECT_EQ(sound_play(0), h);
    sound_update();
    EXPECT_EQ(sound_stats()->samples_playing, 8u);
}

// The offline output mixes only when asked: however long the caller takes, a
// sample ends after its own length of rendered mix, and not before.
TEST_F(Sound, OfflineOutputMixesOnlyWhenAsked) {
    float mix[2 * 2205];
    EXPECT_EXIT(sound_render_offline(mix, 1), testing::ExitedWithCode(1), "Sound is not offline");
    sound_close();
    sound_init_offline(22050);
    SoundHandle s = sound_load_sample(sine_wav(0.1).c_str());
    SourceHandle h = sound_play(s);
    sound_render_offline(mix, 1102);  // half of it
    float peak = 0;
    for (int i = 0; i < 2 * 1102; ++i) peak = std::max(peak, std::fabs(mix[i]));
    EXPECT_GT(peak, 0.1f);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sound_update();
    EXPECT_TRUE(playing(h));
    sound_render_offline(mix, 2205);
    sound_update();
    EXPECT_FALSE(playing(h));
    sound_free(s);
}

TEST_F(Sound, SourceControls) {
    SoundHandle s = sound_load_sample(sine_wav(2.0).c_str());
    SourceHandle h = sound_play(s);
    EXPECT_EQ(sound_get_volume_ex(h), 1.0f);
    sound_set_volume_ex(h, 0.5f);
    EXPECT_EQ(sound_get_volume_ex(h), 0.5f);

    sound_set_pos_ex(h, 1.0f);
    EXPECT_NEAR(sound_get_pos_ex(h), 1.0f, 0.05f);
    sound_resume_ex(h);  // not paused: must not start over
    EXPECT_GE(sound_get_pos_ex(h), 0.99f);
    sound_pause_ex(h);
    float paused_at = sound_get_pos_ex(h);
    update_for(0.1);
    EXPECT_EQ(sound_get_pos_ex(h), paused_at);
    sound_resume_ex(h);
    ASSERT_TRUE(update_until([&] { return sound_get_pos_ex(h) > paused_at + 0.02f; }, 3.0));
    sound_set_pos_ex(h, 5.0f);  // past the end: refused
    EXPECT_LT(sound_get_pos_ex(h), 2.0f);

    sound_stop_ex(h);
    for (SourceHandle gone : {h, SourceHandle(0), SourceHandle(12345)}) {
        sound_stop_ex(gone);
        sound_pause_ex(gone);
        sound_resume_ex(gone);
        sound_set_volume_ex(gone, 0.3f);
        sound_set_pos_ex(gone, 0.1f);
        EXPECT_EQ(sound_get_volume_ex(gone), 0.0f);
        EXPECT_EQ(sound_get_pos_ex(gone), 0.0f);
    }
    sound_update();
    EXPECT_EQ(sound_stats()->samples_playing, 0u);

    SoundHandle stream = sound_load_stream(kMonoOgg.c_str());
    SourceHandle sh = sound_play(stream);
    sound_set_pos_ex(sh, 0.2f);
    EXPECT_EQ(sound_get_pos_ex(sh), 0.0f);
    sound_stop(s);  // a sample: nothing happens to the stream
    EXPECT_TRUE(playing(sh));
    sound_free(stream);
    sound_free(s);
}

TEST_F(Sound, VolumeReachesPlayingStreamsButNotPlayingSamples) {
    SoundHandle sample = sound_load_sample(sine_wav(2.0).c_str());
    SoundHandle stream = sound_load_stream(kStereoOgg.c_str());
    SourceHandle a = sound_play(sample);
    SourceHandle b = sound_play(stream);
    SourceHandle c = sound_play(stream);
    sound_set_volume(sample, 0.25f);
    sound_set_volume(stream, 0.5f);
    EXPECT_EQ(sound_get_volume(sample), 0.25f);
    EXPECT_EQ(sound_get_volume_ex(a), 1.0f);
    EXPECT_EQ(sound_get_volume_ex(b), 0.5f);
    EXPECT_EQ(sound_get_volume_ex(c), 0.5f);
    EXPECT_EQ(sound_get_volume_ex(sound_play(sample)), 0.25f);
    sound_stop(stream);
    EXPECT_FALSE(playing(b));
    EXPECT_FALSE(playing(c));
    EXPECT_TRUE(playing(a));
    sound_free(stream);
    sound_free(sample);
}

TEST_F(Sound, StreamsLoopOrEnd) {
    SoundHandle s = sound_load_stream(kMonoOgg.c_str());
    // Once: the source is released at the end, and a later play starts over.
    for (int round = 0; round < 2; ++round) {
        testing::internal::CaptureStderr();
        auto start = std::chrono::steady_clock::now();
        SourceHandle once = sound_play_ex(s, false);
        ASSERT_TRUE(update_until([&] { return !playing(once); }, 5.0));
        double secs =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("INFO: End of stream"),
                  std::string::npos);
        EXPECT_GT(secs, 0.25);  // the whole 0.3 s was played, not cut short
    }
    // Looping (the default for streams): still playing after several lengths.
    SourceHandle loop = sound_play(s);
    update_for(1.0);
    EXPECT_TRUE(playing(loop));
    EXPECT_EQ(sound_stats()->streams_playing, 1u);
    sound_stop_ex(loop);
    sound_free(s);
}

TEST_F(Sound, DamagedStreamsAreRefusedOrPlaySafely) {
    std::string good = testutil::read_file(kStereoOgg);
    std::string random;
    for (int i = 0; i < 4000; ++i) random += char((i * 7919) >> 3);
    struct Case {
        const char* name;
        std::string bytes;
    } refused[] = {
        {"empty", ""},
        {"not ogg", random},
        {"headers cut", good.substr(0, 200)},
        {"giant codebook", ogg_with_giant_codebook()},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        std::string path = dir_.file("bad.ogg");
        testutil::write_file(path, c.bytes);
        EXPECT_EXIT(sound_load_stream(path.c_str()), testing::ExitedWithCode(1),
                    "Unable to open ogg vorbis file .*bad.ogg");
    }
    EXPECT_EXIT(sound_load_stream(dir_.file("missing.ogg").c_str()), testing::ExitedWithCode(1),
                "Unable to open ogg vorbis file .*missing.ogg");

    // Audio pages damaged after intact headers: it opens, and plays what it can.
    std::string damaged = good;
    for (size_t i = damaged.size() - 1200; i < damaged.size(); i += 3) damaged[i] = char(i * 31);
    std::string path = dir_.file("damaged.ogg");
    testutil::write_file(path, damaged);
    SoundHandle s = sound_load_stream(path.c_str());
    sound_play(s);
    update_for(0.3);
    sound_play_ex(s, false);
    update_for(0.3);
    sound_free(s);
}
