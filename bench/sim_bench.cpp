// One simulation step (`sim_update`, headless) on a packed field of 64, 256
// and 1,000 balls (480 x 320, 1024 x 768, 2048 x 1536) with gravity and time
// balls and the pointer held, next to `coldet_process` alone on circles at the
// same places, moving the same way. The reported time is one step. Counters:
// "coldet_us" = one collision-only step; "vs_coldet" = step time over
// collision-only time, both measured in the same run (goal: at most 2);
// "allocs_per_step" = tracked allocations per step once the arrays have grown
// (goal: 0); "live_balls_end" = balls left after the timed steps. Times are
// thread CPU time.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <vector>

#include "coldet_scene.h"
#include "korvo/async.h"
#include "korvo/coldet.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "zeppa2/simdrv.h"

namespace {

// Thread CPU time: the figures stay comparable on a busy machine (the peers'
// "CPU" column is the same clock).
double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

constexpr uint32_t BATCH = 60;  // steps timed from one fresh fill

struct Field {
    uint32_t w, h;
};
// Fields that hold the balls about as densely as a busy level.
Field field_for(uint32_t n) {
    if (n <= 64) return {480, 320};
    if (n <= 256) return {1024, 768};
    return {2048, 1536};
}

void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    _async_init();
    log_set_level(0);
}

// Fills the field with n balls on a grid: plain singles of alternating
// colours with small velocities, and one gravity or time ball in 16.
void fill(uint32_t n, Field f) {
    uint32_t cols = (uint32_t)std::ceil(std::sqrt((double)n * f.w / f.h));
    uint32_t rows = (n + cols - 1) / cols;
    float dx = (float)f.w / (float)cols, dy = (float)f.h / (float)rows;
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
    Field f = field_for(n);
    SimDrvConfig c = simdrv_default_config();
    c.field_w = c.screen_w = f.w;
    c.field_h = c.screen_h = f.h;
    c.scr_size = 1;
    c.record_events = false;
    simdrv_open(&c);
    LevelDef l{};
    std::strcpy(l.name, "b");
    l.n_spawns = 1;  // a spawn that never comes: the level is never decided
    l.spawns[0].pos = {-100000, 0};
    simdrv_start_level(&l);
    fill(n, f);
}

uint32_t g_pairs = 0;
void count_pair(CDObj*, CDObj*) { g_pairs++; }

// A world holding circles where the simulation's live balls are; each step
// moves every circle by its ball's displacement, like the real step.
double collision_only_seconds(uint32_t n, uint32_t steps) {
    Field f = field_for(n);
    CDWorld world{};
    coldet_init_ex(&world, f.w < 1024 ? 53.333332f : 51.2f, (float)f.w, (float)f.h, true, true);
    uint32_t count = 0;
    const SimBall* b = sim_balls(&count);
    std::vector<CDObj*> objs;
    std::vector<Vector2> vel;
    for (uint32_t i = 0; i < count; i++) {
        if (b[i].dead) continue;
        objs.push_back(coldet_new_circle(&world, b[i].pos.x, b[i].pos.y, b[i].radius, 1, i));
        vel.push_back(b[i].pos - b[i].old_pos);
    }
    double t0 = cpu_now();
    for (uint32_t s = 0; s < steps; s++) {
        for (size_t i = 0; i < objs.size(); i++) objs[i]->offset = vel[i];
        coldet_process(&world, count_pair);
    }
    double t1 = cpu_now();
    benchmark::DoNotOptimize(g_pairs);
    coldet_close(&world);
    return (t1 - t0) / steps;
}

// Each iteration: a fresh field, then BATCH timed steps with the pointer held
// and moving; the collision-only figure is taken on the same fresh field.
void BM_SimUpdate(benchmark::State& state) {
    uint32_t n = (uint32_t)state.range(0);
    double sim_total = 0, cd_total = 0, live_total = 0;
    uint64_t allocs = 0, steps = 0;
    for (auto _ : state) {
        open_sim(n);
        Field f = field_for(n);
        SimDrvInput in{{f.w / 2.0f, f.h / 2.0f}, SIMDRV_LEFT};
        simdrv_step(&in);  // the arrays grow here
        double cd = collision_only_seconds(n, BATCH);
        MemStats m0;
        mem_stats(&m0);
        double t0 = cpu_now();
        for (uint32_t i = 0; i < BATCH; i++) {
            in.pointer.x = f.w / 2.0f + 200.0f * std::cos((float)i * 0.05f);
            simdrv_step(&in);
        }
        double t1 = cpu_now();
        MemStats m1;
        mem_stats(&m1);
        double sec = (t1 - t0);
        state.SetIterationTime(sec / BATCH);
        sim_total += sec;
        cd_total += cd * BATCH;
        allocs += m1.n_allocations - m0.n_allocations;
        steps += BATCH;
        live_total += sim_live_count();
        simdrv_close();
    }
    state.counters["live_balls_end"] = live_total / (double)state.iterations();
    state.counters["coldet_us"] = cd_total / (double)steps * 1e6;
    state.counters["vs_coldet"] = sim_total / cd_total;
    state.counters["allocs_per_step"] = (double)allocs / (double)steps;
}
BENCHMARK(BM_SimUpdate)
    ->Arg(64)
    ->Arg(256)
    ->Arg(1000)
    ->UseManualTime()
    ->Unit(benchmark::kMicrosecond);

// The collision benchmark's scene 0 (1,000 circles in 1024 x 768, the peers'
// BM_box2d/0 and BM_chipmunk/0 step the same circles): the same balls as
// plain singles of alternating colours with one gravity or time ball in 16,
// pointer held, BATCH steps from the fresh scene per iteration.
void BM_SimScene(benchmark::State& state) {
    setup_once();
    const coldet_bench::Scene& sc = coldet_bench::scene(state.range(0));
    static const uint32_t specials[] = {BALL_GRAVITY, BALL_TIME, BALL_GRAVITY | BALL_WHITE,
                                        BALL_TIME | BALL_WHITE};
    for (auto _ : state) {
        SimDrvConfig c = simdrv_default_config();
        c.field_w = c.screen_w = (uint32_t)sc.width;
        c.field_h = c.screen_h = (uint32_t)sc.height;
        c.scr_size = 1;
        c.record_events = false;
        simdrv_open(&c);
        LevelDef l{};
        std::strcpy(l.name, "b");
        l.n_spawns = 1;
        l.spawns[0].pos = {-100000, 0};
        simdrv_start_level(&l);
        for (size_t i = 0; i < sc.x.size(); i++) {
            uint32_t kind = (i % 16 == 7) ? specials[(i / 16) % 4] : (uint32_t)(i & 1);
            sim_spawn({sc.x[i], sc.y[i]}, {sc.vx[i] * 60, sc.vy[i] * 60}, kind, -1.0f, 0);
        }
        sim_flush_spawns();
        SimDrvInput in{{sc.width / 2, sc.height / 2}, SIMDRV_LEFT};
        double t0 = cpu_now();
        for (uint32_t i = 0; i < BATCH; i++) simdrv_step(&in);
        double t1 = cpu_now();
        state.SetIterationTime((t1 - t0) / BATCH);
        state.counters["live_balls_end"] = sim_live_count();
        simdrv_close();
    }
}
BENCHMARK(BM_SimScene)->Arg(0)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
