// One simulation step (`sim_update`, headless) on a jammed 1024 x 768 field of
// 64, 256 and 1,000 balls with gravity and time balls and the pointer held,
// next to `coldet_process` alone on circles at the same places. Counters:
// "vs_coldet" = step time / collision-only time measured in the same run
// (goal: at most 3), "allocs_per_step" = tracked allocations per step once
// the arrays have grown (goal: 0).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <vector>

#include "korvo/async.h"
#include "korvo/coldet.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "zeppa2/simdrv.h"

namespace {

constexpr uint32_t FIELD_W = 1024, FIELD_H = 768;

void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    _async_init();
    log_set_level(0);
}

// Fills the field with n balls: a grid of plain singles (alternating colours,
// small random-looking velocities) with one gravity or time ball in 16.
void fill(uint32_t n) {
    uint32_t cols = (uint32_t)std::ceil(std::sqrt((double)n * FIELD_W / FIELD_H));
    uint32_t rows = (n + cols - 1) / cols;
    float dx = (float)FIELD_W / (float)cols, dy = (float)FIELD_H / (float)rows;
    static const uint32_t specials[] = {BALL_GRAVITY, BALL_TIME, BALL_GRAVITY | BALL_WHITE,
                                        BALL_TIME | BALL_WHITE};
    for (uint32_t i = 0; i < n; i++) {
        float x = ((float)(i % cols) + 0.5f) * dx, y = ((float)(i / cols) + 0.5f) * dy;
        uint32_t kind = (i % 16 == 7) ? specials[(i / 16) % 4] : ((i + i / cols) & 1);
        float vx = (float)((i * 37) % 41) - 20.0f, vy = (float)((i * 53) % 43) - 21.0f;
        sim_spawn({x, y}, {vx, vy}, kind, -1.0f, (float)(i % 3));
    }
    sim_flush_spawns();
}

void open_sim(uint32_t n) {
    setup_once();
    SimDrvConfig c = simdrv_default_config();
    c.field_w = c.screen_w = FIELD_W;
    c.field_h = c.screen_h = FIELD_H;
    c.scr_size = 1;
    c.record_events = false;
    simdrv_open(&c);
    LevelDef l{};
    std::strcpy(l.name, "b");
    // Keep the field jammed: random spawns refill it as balls react away.
    l.random_at = n;
    l.random_interval = 0;
    simdrv_start_level(&l);
    fill(n);
}

struct CollisionOnly {
    CDWorld world{};
    std::vector<CDObj*> objs;
    uint32_t pairs = 0;
};
CollisionOnly* g_only = nullptr;
void count_pair(CDObj*, CDObj*) { g_only->pairs++; }

// A world holding circles where the simulation's live balls are; each step
// moves every circle by its ball's last displacement, like the real step.
double collision_only_seconds(uint32_t steps) {
    CollisionOnly only;
    g_only = &only;
    coldet_init_ex(&only.world, 51.2f, (float)FIELD_W, (float)FIELD_H, true, true);
    uint32_t n = 0;
    const SimBall* b = sim_balls(&n);
    std::vector<Vector2> vel;
    for (uint32_t i = 0; i < n; i++) {
        if (b[i].dead) continue;
        only.objs.push_back(
            coldet_new_circle(&only.world, b[i].pos.x, b[i].pos.y, b[i].radius, 1, i));
        vel.push_back(b[i].pos - b[i].old_pos);
    }
    auto t0 = std::chrono::steady_clock::now();
    for (uint32_t s = 0; s < steps; s++) {
        for (size_t i = 0; i < only.objs.size(); i++) {
            float sign = (s / 30) % 2 ? -1.0f : 1.0f;  // back and forth: stays jammed
            only.objs[i]->offset = vel[i] * sign;
        }
        coldet_process(&only.world, count_pair);
    }
    auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(only.pairs);
    coldet_close(&only.world);
    g_only = nullptr;
    return std::chrono::duration<double>(t1 - t0).count() / steps;
}

void BM_SimUpdate(benchmark::State& state) {
    uint32_t n = (uint32_t)state.range(0);
    open_sim(n);
    SimDrvInput in{{FIELD_W / 2.0f, FIELD_H / 2.0f}, SIMDRV_LEFT};
    for (int i = 0; i < 120; i++) simdrv_step(&in);  // let the arrays grow
    MemStats m0;
    mem_stats(&m0);
    uint64_t steps = 0;
    auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        in.pointer.x = FIELD_W / 2.0f + 200.0f * std::cos((float)steps * 0.01f);
        simdrv_step(&in);
        steps++;
    }
    auto t1 = std::chrono::steady_clock::now();
    MemStats m1;
    mem_stats(&m1);
    double step_s = std::chrono::duration<double>(t1 - t0).count() / (double)steps;
    double cd_s = collision_only_seconds(200);
    state.counters["live_balls"] = sim_live_count();
    state.counters["vs_coldet"] = step_s / cd_s;
    state.counters["allocs_per_step"] =
        (double)(m1.n_allocations - m0.n_allocations) / (double)steps;
    simdrv_close();
}
BENCHMARK(BM_SimUpdate)->Arg(64)->Arg(256)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_ColdetProcessAlone(benchmark::State& state) {
    uint32_t n = (uint32_t)state.range(0);
    open_sim(n);
    for (auto _ : state) {
        double s = collision_only_seconds(50);
        state.SetIterationTime(s);
    }
    simdrv_close();
}
BENCHMARK(BM_ColdetProcessAlone)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
