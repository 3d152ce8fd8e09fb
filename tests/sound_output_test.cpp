// What the sound output really produces: OpenAL Soft's wave writer records the
// mix of a child process (OpenAL reads its configuration once, before the
// first call, so each run needs its own process).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "test_util.h"
#include "wav_builder.h"

using namespace wavbuild;

namespace {

const std::string kData = std::string(KORVO_SOURCE_DIR) + "/tests/data/sound/";

struct Capture {
    std::vector<float> left;  // the left channel of the 32-bit float stereo mix
    int rate = 0;
};

// Walks the RIFF chunks after the 12-byte file header. Each chunk is a 4-byte id and a 4-byte
// size. The sample rate sits 12 bytes into the fmt chunk, after its header, format and channel
// count.
Capture read_capture(const std::string& path) {
    std::string d = testutil::read_file(path);
    Capture c;
    auto u32at = [&](size_t p) {
        uint32_t v;
        memcpy(&v, d.data() + p, 4);
        return v;
    };
    for (size_t pos = 12; pos + 8 <= d.size();) {
        uint32_t size = u32at(pos + 4);
        if (d.compare(pos, 4, "fmt ") == 0) c.rate = (int)u32at(pos + 12);
        if (d.compare(pos, 4, "data") == 0) {
            // Clamps the declared size to the bytes actually present, so a size larger than the
            // file cannot read past the end of the string.
            size = std::min<uint32_t>(size, (uint32_t)(d.size() - pos - 8));
            // Each stereo frame is two 4-byte floats, so stepping by 8 and copying the first float
            // keeps only the left channel.
            for (size_t i = 0; i + 8 <= size; i += 8) {
                float v;
                memcpy(&v, d.data() + pos + 8 + i, 4);
                c.left.push_back(v);
            }
        }
        // Chunks are padded to an even length, so an odd size skips one extra byte; this keeps the
        // next id aligned.
        pos += 8 + size + (size & 1);
    }
    return c;
}

struct Heard {
    double seconds = 0;      // from the first to the last audible frame
    double hz = 0;           // upward zero crossings per second in that span
    double longest_gap = 0;  // seconds of the longest near-silent run inside it
};

// Trims leading and trailing samples at or below 0.01 in magnitude, then measures only the audible
// span between them. For example, 0.5 s of 1000 Hz at 44100 Hz gives about 22050 samples and 500
// upward crossings, so hz comes to 1000.
Heard listen(const Capture& c) {
    const auto& x = c.left;
    size_t first = 0, last = 0;
    bool any = false;
    for (size_t i = 0; i < x.size(); ++i) {
        if (std::fabs(x[i]) > 0.01f) {
            if (!any) first = i;
            last = i;
            any = true;
        }
    }
    Heard h;
    // Returns all zeros when nothing is audible or no fmt chunk gave a rate, which also avoids
    // dividing by zero below.
    if (!any || c.rate == 0) return h;
    size_t crossings = 0, run = 0, longest = 0;
    for (size_t i = first; i <= last; ++i) {
        // Counts only negative-to-non-negative steps, so each cycle of a sine adds one crossing.
        if (i > first && x[i - 1] < 0 && x[i] >= 0) ++crossings;
        // Quiet samples near each zero crossing also form short runs, so longest_gap is never zero
        // for a tone.
        run = std::fabs(x[i]) < 0.01f ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    h.seconds = double(last - first + 1) / c.rate;
    h.hz = crossings / h.seconds;
    h.longest_gap = double(longest) / c.rate;
    return h;
}

struct Played {
    testutil::ProcessResult result;
    Heard heard;
};

// Points OpenAL Soft at its wave driver, writing to out.wav in the temporary folder. Runs
// sound_player with that configuration and reads the file once the child has exited.
Played play_to_wave(const testutil::TempDir& dir, const std::vector<std::string>& args) {
    std::string conf = dir.file("alsoft.conf"), out = dir.file("out.wav");
    testutil::write_file(conf, "[general]\ndrivers=wave\n[wave]\nfile=" + out + "\n");
    Played r;
    r.result = testutil::run_process(testutil::test_program("sound_player"), args, dir.path(),
                                     {"ALSOFT_DRIVERS=wave", "ALSOFT_CONF=" + conf});
    r.heard = listen(read_capture(out));
    return r;
}

}  // namespace

TEST(SoundOutput, SamplesAreHeardAtTheirPitchAndLength) {
    std::string stereo8;
    // Here 6615 frames at 22050 Hz make 0.3 s. The unsigned 8-bit samples swing 60 around the
    // midpoint 128, and each value is written twice, once per channel.
    for (int i = 0; i < 6615; ++i) {  // 0.3 s of 441 Hz, 8-bit stereo at 22050 Hz
        char v = char(128 + std::lround(60 * std::sin(2 * M_PI * 441 * i / 22050.0)));
        stereo8 += std::string(2, v);
    }
    struct Case {
        const char* name;
        std::string file;
        double seconds, hz;
    } cases[] = {
        {"16-bit mono", riff({fmt(1, 44100, 16), data_chunk(sine16(44100, 1000, 22050))}), 0.5,
         1000},
        {"8-bit stereo", riff({fmt(2, 22050, 8, 18), data_chunk(stereo8)}), 0.3, 441},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testutil::TempDir dir;
        testutil::write_file(dir.file("in.wav"), c.file);
        Played r = play_to_wave(dir, {"sample", dir.file("in.wav")});
        EXPECT_EQ(r.result.exit_status, 0) << r.result.err;
        EXPECT_EQ(r.result.out, "finished\n");
        // Allows 10 ms either way on the audible length and 1% on the pitch.
        EXPECT_NEAR(r.heard.seconds, c.seconds, 0.01);
        EXPECT_NEAR(r.heard.hz, c.hz, c.hz * 0.01);
    }
}

TEST(SoundOutput, StreamPlaysToItsEndOnce) {
    testutil::TempDir dir;
    Played r = play_to_wave(dir, {"stream", kData + "tone882_stereo.ogg", "once", "5"});
    EXPECT_EQ(r.result.exit_status, 0) << r.result.err;
    EXPECT_EQ(r.result.out, "finished\n");
    EXPECT_NE(r.result.err.find("INFO: End of stream"), std::string::npos);
    EXPECT_NEAR(r.heard.seconds, 0.5, 0.02);
    EXPECT_NEAR(r.heard.hz, 882, 9);
}

TEST(SoundOutput, LoopingStreamHasNoGapAtTheLoopPoint) {
    testutil::TempDir dir;
    // 0.3 s of tone looped for 1.2 s: every stream buffer holds a loop point.
    Played r = play_to_wave(dir, {"stream", kData + "tone441_mono.ogg", "loop", "1.2"});
    EXPECT_EQ(r.result.exit_status, 0) << r.result.err;
    EXPECT_EQ(r.result.out, "stopped\n");
    EXPECT_GT(r.heard.seconds, 1.1);
    // Any dip at the loop point longer than 2 ms would show up as a near-silent run here.
    EXPECT_LT(r.heard.longest_gap, 0.002);
    EXPECT_NEAR(r.heard.hz, 441, 5);
}

TEST(SoundOutput, WithoutADeviceTheGameRunsSilently) {
    testutil::TempDir dir;
    std::string conf = dir.file("alsoft.conf");
    // Names an ALSA device that does not exist, so opening the output fails. The player must still
    // run, warn and report the sample finished.
    testutil::write_file(conf, "[alsa]\ndevice=korvo-no-such-device\n");
    testutil::write_file(dir.file("in.wav"),
                         riff({fmt(1, 22050, 16), data_chunk(sine16(22050, 441, 4410))}));
    auto r = testutil::run_process(testutil::test_program("sound_player"),
                                   {"sample", dir.file("in.wav")}, dir.path(),
                                   {"ALSOFT_DRIVERS=alsa", "ALSOFT_CONF=" + conf});
    EXPECT_EQ(r.exit_status, 0) << r.err;
    EXPECT_NE(r.err.find("WARNING: Unable to open audio device"), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "finished\n");  // the sample still advances and ends
}
