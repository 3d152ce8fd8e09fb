// The system update and the pixel-buffer operations, each beside a reference
// measured in the same run:
//   SystemUpdate            system_update with no events, pacing excluded,
//   SdlPollOnly             against draining SDL's queue alone;
//   Blur, Downscale         1024 x 1024 buffers, pixels per second,
//   *Reference              against plain per-pixel loops of the definitions;
//   IdleLoop                a window showing nothing for 3 seconds: CPU percent
//                           and mean frame period (counters cpu_pct, frame_ms),
//   IdleLoopPolling         against pacing that polls the clock without sleeping.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "../tests/input_window.h"
#include "korvo/gfx_utils.h"
#include "korvo/memory.h"
#include "korvo/sys_misc_sdl.h"

namespace {

void ensure_window() {
    static bool open = false;
    if (!open) {
        open_input_window(960, 640, 480, 320);
        open = true;
    }
}

void present() { video_present(); }

// Lets a frame's worth of time pass outside the measurement, so the next
// system_update finds its frame already due and does not wait.
void skip_pacing(benchmark::State& state) {
    state.PauseTiming();
    SDL_Delay(17);
    state.ResumeTiming();
}

void SystemUpdate(benchmark::State& state) {
    ensure_window();
    for (auto _ : state) {
        skip_pacing(state);
        benchmark::DoNotOptimize(system_update());
    }
}
BENCHMARK(SystemUpdate)->Iterations(200);

void SdlPollOnly(benchmark::State& state) {
    ensure_window();
    for (auto _ : state) {
        skip_pacing(state);
        SDL_Event e;
        while (SDL_PollEvent(&e)) benchmark::DoNotOptimize(e);
    }
}
BENCHMARK(SdlPollOnly)->Iterations(200);

constexpr uint32_t SIDE = 1024;

std::vector<Color> test_image() {
    std::mt19937 rng(7);
    std::vector<Color> img(SIDE * SIDE);
    for (auto& p : img) p = rng();
    return img;
}

uint32_t channel(Color c, int i) { return (c >> (8 * i)) & 0xFF; }

void reference_blur(Color* pixels, uint32_t w, uint32_t h) {
    std::vector<Color> tmp(w * h);
    for (int pass = 0; pass < 2; ++pass) {
        const Color* in = pass == 0 ? pixels : tmp.data();
        Color* out = pass == 0 ? tmp.data() : pixels;
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                Color c = 0;
                for (int i = 0; i < 4; ++i) {
                    uint32_t sum = 0;
                    for (int k = 0; k < gaussian_width; ++k) {
                        int sx = (int)x, sy = (int)y;
                        (pass == 0 ? sx : sy) += gaussian_shifts[k];
                        sx = std::clamp(sx, 0, (int)w - 1);
                        sy = std::clamp(sy, 0, (int)h - 1);
                        sum += gaussian_kernel[k] * channel(in[sy * w + sx], i);
                    }
                    c |= (sum / gaussian_div) << (8 * i);
                }
                out[y * w + x] = c;
            }
    }
}

Color* reference_downscale(const Color* pixels, uint32_t w, uint32_t h) {
    auto* out = static_cast<Color*>(MEM_ALLOC((size_t)(w / 2) * (h / 2) * sizeof(Color)));
    for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x) {
            Color c = 0;
            for (int i = 0; i < 4; ++i) {
                uint32_t s = channel(pixels[2 * y * w + 2 * x], i) +
                             channel(pixels[2 * y * w + 2 * x + 1], i) +
                             channel(pixels[(2 * y + 1) * w + 2 * x], i) +
                             channel(pixels[(2 * y + 1) * w + 2 * x + 1], i);
                c |= (s >> 2) << (8 * i);
            }
            out[y * (w / 2) + x] = c;
        }
    return out;
}

void Blur(benchmark::State& state) {
    auto img = test_image();
    for (auto _ : state) {
        gfx_blur(img.data(), SIDE, SIDE);
        benchmark::DoNotOptimize(img.data());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(Blur)->Unit(benchmark::kMillisecond);

void BlurReference(benchmark::State& state) {
    auto img = test_image();
    for (auto _ : state) {
        reference_blur(img.data(), SIDE, SIDE);
        benchmark::DoNotOptimize(img.data());
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(BlurReference)->Unit(benchmark::kMillisecond);

void Downscale(benchmark::State& state) {
    auto img = test_image();
    for (auto _ : state) {
        Color* out = gfx_downscale(img.data(), SIDE, SIDE);
        benchmark::DoNotOptimize(out);
        MEM_FREE(out);
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(Downscale)->Unit(benchmark::kMillisecond);

void DownscaleReference(benchmark::State& state) {
    auto img = test_image();
    for (auto _ : state) {
        Color* out = reference_downscale(img.data(), SIDE, SIDE);
        benchmark::DoNotOptimize(out);
        MEM_FREE(out);
    }
    state.SetItemsProcessed(state.iterations() * SIDE * SIDE);
}
BENCHMARK(DownscaleReference)->Unit(benchmark::kMillisecond);

double cpu_seconds() {
    rusage ru;
    getrusage(RUSAGE_SELF, &ru);
    return (double)ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + (double)ru.ru_stime.tv_sec +
           ru.ru_stime.tv_usec / 1e6;
}

// Runs `frames` frames of an empty window through `frame` (which returns the
// tick at which its frame ended) and reports the CPU share of the process, the
// mean frame period and the share of frames that ended exactly on their due
// tick (16 ms after the previous one).
template <typename Frame>
void idle_loop(benchmark::State& state, Frame frame) {
    ensure_window();
    constexpr int frames = 180;
    for (auto _ : state) {
        uint32_t prev = frame();  // start on a frame boundary
        const uint32_t t0 = prev;
        const double cpu0 = cpu_seconds();
        int on_time = 0;
        for (int i = 0; i < frames; ++i) {
            const uint32_t now = frame();
            on_time += now - prev == 16;
            prev = now;
        }
        const double cpu = cpu_seconds() - cpu0;
        state.counters["cpu_pct"] = 100.0 * cpu / ((prev - t0) / 1000.0);
        state.counters["frame_ms"] = (double)(prev - t0) / frames;
        state.counters["on_time_pct"] = 100.0 * on_time / frames;
    }
}

void IdleLoop(benchmark::State& state) {
    time_scale(1.0f);
    idle_loop(state, [] {
        present();
        system_update();
        // At scale 1 the game clock is the tick count the frame ended on.
        return (uint32_t)time_ms();
    });
}
BENCHMARK(IdleLoop)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same frame with pacing that re-reads the clock without sleeping unless
// no time at all has passed since the last frame.
void IdleLoopPolling(benchmark::State& state) {
    static uint32_t last = 0;
    static uint8_t keys[400];
    idle_loop(state, [] {
        present();
        SDL_Event e;
        while (SDL_PollEvent(&e)) {
        }
        int n = 0;
        const Uint8* k = SDL_GetKeyState(&n);
        memcpy(keys, k, (size_t)std::min(n, 400));
        uint32_t now = SDL_GetTicks();
        while (now - last < 16) {
            if (now == last) SDL_Delay(5);
            now = SDL_GetTicks();
        }
        last = now;
        return now;
    });
}
BENCHMARK(IdleLoopPolling)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
