// CPU cost of the per-frame sound service with one stream and seven samples
// playing, against the same service with nothing playing and against decoding
// one frame's worth of the stream directly. Each iteration is one 60 Hz frame:
// the wait between frames is not timed, so buffer refills fall due as in a game.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "korvo/async.h"
#include "korvo/log.h"
#include "korvo/sys_snd_sdl.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace {

const std::string kStream = [] {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("/bench/")) + "/tests/data/sound/tone882_stereo.ogg";
}();

std::string write_sample() {
    std::string path = "/tmp/korvo_sound_bench.wav";
    const uint32_t rate = 44100, frames = rate * 2;
    FILE* f = fopen(path.c_str(), "wb");
    auto u32 = [&](uint32_t v) { fwrite(&v, 4, 1, f); };
    auto u16 = [&](uint16_t v) { fwrite(&v, 2, 1, f); };
    fwrite("RIFF", 1, 4, f);
    u32(36 + frames * 2);
    fwrite("WAVEfmt ", 1, 8, f);
    u32(16), u16(1), u16(1), u32(rate), u32(rate * 2), u16(2), u16(16);
    fwrite("data", 1, 4, f);
    u32(frames * 2);
    for (uint32_t i = 0; i < frames; ++i) u16((uint16_t)(int16_t)(8000 * std::sin(i * 0.05)));
    fclose(f);
    return path;
}

constexpr auto kFrame = std::chrono::microseconds(16667);

template <typename F>
void frames(benchmark::State& state, F&& work) {
    for (auto _ : state) {
        std::this_thread::sleep_for(kFrame);
        auto t0 = std::chrono::steady_clock::now();
        work();
        auto t1 = std::chrono::steady_clock::now();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
    }
}

void BM_UpdateIdle(benchmark::State& state) {
    sound_init();
    frames(state, [] { sound_update(); });
    sound_close();
}

void BM_UpdateStreamAndSevenSamples(benchmark::State& state) {
    sound_init();
    std::string wav = write_sample();
    SoundHandle sample = sound_load_sample(wav.c_str());
    SoundHandle stream = sound_load_stream(kStream.c_str());
    sound_play(stream);
    for (int i = 0; i < 7; ++i) sound_play_ex(sample, true);
    frames(state, [] { sound_update(); });
    if (sound_stats()->streams_playing != 1 || sound_stats()->samples_playing != 7)
        state.SkipWithError("not everything was playing");
    sound_close();
}

// The decoding a frame needs anyway: 1/60 s of the 44.1 kHz stereo stream.
void BM_DecodeOneFrameOfStream(benchmark::State& state) {
    int error = 0;
    stb_vorbis* v = stb_vorbis_open_filename(kStream.c_str(), &error, nullptr);
    static short out[2 * 735];
    frames(state, [&] {
        if (stb_vorbis_get_samples_short_interleaved(v, 2, out, 2 * 735) < 735)
            stb_vorbis_seek_start(v);
    });
    stb_vorbis_close(v);
}

}  // namespace

BENCHMARK(BM_UpdateIdle)->UseManualTime()->Iterations(300)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpdateStreamAndSevenSamples)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DecodeOneFrameOfStream)
    ->UseManualTime()
    ->Iterations(300)
    ->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    setenv("ALSOFT_DRIVERS", "null", 0);  // before the first OpenAL call
    _async_init();
    log_set_level(1);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
