// What the effects layer really plays: a child process runs the effects on
// OpenAL Soft's offline mix, on the mix's own clock, and writes what was mixed
// (OpenAL keeps its state for the process, so each run needs its own).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "test_util.h"
#include "wav_builder.h"

using namespace wavbuild;

namespace {

// Peak of the left channel in each 10 ms window of a 32-bit float stereo
// capture, from the first window above 0.005 on; empty when nothing is heard.
std::vector<float> envelope(const std::string& path) {
    const std::string d = testutil::read_file(path);
    auto u32at = [&](size_t p) {
        uint32_t v;
        memcpy(&v, d.data() + p, 4);
        return v;
    };
    int rate = 0;
    std::vector<float> left;
    for (size_t pos = 12; pos + 8 <= d.size();) {
        uint32_t size = u32at(pos + 4);
        if (d.compare(pos, 4, "fmt ") == 0) rate = (int)u32at(pos + 12);
        if (d.compare(pos, 4, "data") == 0) {
            size = std::min<uint32_t>(size, (uint32_t)(d.size() - pos - 8));
            for (size_t i = 0; i + 8 <= size; i += 8) {
                float v;
                memcpy(&v, d.data() + pos + 8 + i, 4);
                left.push_back(std::fabs(v));
            }
        }
        pos += 8 + size + (size & 1);
    }
    std::vector<float> env;
    if (rate == 0) return env;
    const size_t w = (size_t)rate / 100;
    for (size_t i = 0; i + w <= left.size(); i += w)
        env.push_back(*std::max_element(left.begin() + i, left.begin() + i + w));
    const auto first = std::find_if(env.begin(), env.end(), [](float v) { return v > 0.005f; });
    env.erase(env.begin(), first);
    while (!env.empty() && env.back() <= 0.005f) env.pop_back();
    return env;
}

std::vector<float> play(const testutil::TempDir& dir, const std::string& desc,
                        const std::vector<std::string>& args) {
    const std::string out = dir.file("out.wav");
    testutil::write_file(dir.file("effects.mml"),
                         "(mfx _ (prefix \"" + dir.path() + "/\") " + desc + ")");
    std::vector<std::string> all = {dir.file("effects.mml"), out};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = testutil::run_process(testutil::test_program("mfx_player"), all, dir.path(), {});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_EQ(r.out, "done\n");
    return envelope(out);
}

// Longest run of silent 10 ms windows.
int longest_silence(const std::vector<float>& env) {
    int run = 0, longest = 0;
    for (float v : env) {
        run = v <= 0.005f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

}  // namespace

// A sound at once and the same sound 0.3 s later: 0.1 s of tone, 0.2 s of
// silence, 0.1 s of tone, the second at the sound's own volume.
TEST(EffectsOutput, DelayedSoundIsHeardLater) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("beep.wav"),
                         riff({fmt(1, 22050, 16), data_chunk(sine16(22050, 1000, 2205))}));
    testutil::write_file(dir.file("soft.wav"), testutil::read_file(dir.file("beep.wav")));
    const auto env = play(dir,
                          "(sounds _ (s beep.wav) (s soft.wav (volume 0.5)))"
                          " (effects _ (e pair (sound beep.wav) (sound soft.wav (delay 0.3))))",
                          {"0.8", "trigger", "pair"});
    ASSERT_FALSE(env.empty());
    EXPECT_NEAR(env.size(), 40, 4);            // 0.4 s from the first tone to the end
    EXPECT_NEAR(longest_silence(env), 20, 3);  // the 0.2 s between the two
    // The second at half the first's amplitude (the mix pans a mono source, so
    // amplitudes are compared with each other).
    EXPECT_NEAR(env[env.size() - 5] / env[5], 0.5f, 0.03f);
}

// An ambient sound played every frame for 0.6 s: it rises over half a second
// (attack 2), holds, and 0.1 s after the last play falls over half a second
// (decay 2) until it is stopped.
TEST(EffectsOutput, AmbientSoundFadesInAndOut) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("hum.wav"),
                         riff({fmt(1, 22050, 16), data_chunk(sine16(22050, 500, 22050))}));
    const auto env =
        play(dir, "(sounds _ (s hum.wav (type ambient) (attack 2) (decay 2) (trigger 0.1)))",
             {"1.6", "hold", "hum.wav", "0.6"});
    ASSERT_FALSE(env.empty());
    EXPECT_NEAR(env.size(), 120, 8);  // 0.6 s + 0.1 s held + 0.5 s falling
    const float full = *std::max_element(env.begin(), env.end());  // level 1
    EXPECT_LT(env[10], 0.35f * full);                              // 0.1 s in: about 0.2 of full
    EXPECT_NEAR(env[25], 0.5f * full, 0.1f * full);
    EXPECT_NEAR(env[60], full, 0.03f * full);
    EXPECT_NEAR(env[env.size() - 25], 0.5f * full, 0.1f * full);
    EXPECT_EQ(longest_silence(env), 0);
}
