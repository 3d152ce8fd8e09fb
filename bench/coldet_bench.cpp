// The collision world's frame (moves plus pair processing) against two
// physics engines' steps and a plain uniform grid written here as the floor.
// Scenes: 1,000 circles of radius 16 jammed in a 1024x768 wrapping field, and
// fields scaled so the circles cover a quarter of them, at 1,000 and 20,000
// circles; random velocities up to 2 units per step. Compare the figures of
// one run as ratios (time per step; per object for the scaling). The peers
// live in coldet_peers.cpp, apart from the engine's headers.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "coldet_scene.h"
#include "korvo/coldet.h"

namespace {

using namespace coldet_bench;

void count_pair(CDObj*, CDObj*, void* ctx) { ++*static_cast<uint64_t*>(ctx); }

void BM_coldet(benchmark::State& state) {
    const Scene& s = scene(state.range(0));
    CDWorld w;
    coldet_init_ex(&w, kCell, s.width, s.height, true, true);
    std::vector<CDObj*> objs;
    for (size_t i = 0; i < s.x.size(); ++i)
        objs.push_back(coldet_new_circle(&w, s.x[i], s.y[i], kRadius, 1, (uint32_t)i));
    uint64_t pairs = 0, tests = 0, frames = 0;
    for (auto _ : state) {
        for (size_t i = 0; i < objs.size(); ++i) objs[i]->offset = {s.vx[i], s.vy[i]};
        coldet_process_ex(&w, count_pair, &pairs);
        tests += w.pair_tests;
        ++frames;
    }
    state.counters["pairs/step"] = (double)pairs / (double)frames;
    state.counters["pair_tests/step"] = (double)tests / (double)frames;
    state.counters["ns/object"] =
        benchmark::Counter((double)objs.size() * (double)frames,
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    coldet_close(&w);
}
BENCHMARK(BM_coldet)->Apply(scenes);

// The floor: circles binned by centre into a wrapping grid of 2r cells each
// step (counting sort), each tested against the 3x3 cells around it.
void BM_plain_grid(benchmark::State& state) {
    const Scene& s = scene(state.range(0));
    const size_t n = s.x.size();
    std::vector<float> x = s.x, y = s.y;
    const int cols = (int)(s.width / kCell), rows = (int)(s.height / kCell);
    std::vector<uint32_t> start((size_t)cols * rows + 1), order(n), cell_of(n);
    uint64_t pairs = 0, frames = 0;
    const float r2 = 4 * kRadius * kRadius;
    for (auto _ : state) {
        std::fill(start.begin(), start.end(), 0);
        for (size_t i = 0; i < n; ++i) {
            x[i] += s.vx[i];
            y[i] += s.vy[i];
            if (x[i] < 0) x[i] += s.width;
            if (x[i] >= s.width) x[i] -= s.width;
            if (y[i] < 0) y[i] += s.height;
            if (y[i] >= s.height) y[i] -= s.height;
            int cx = std::min((int)(x[i] / kCell), cols - 1),
                cy = std::min((int)(y[i] / kCell), rows - 1);
            cell_of[i] = (uint32_t)(cy * cols + cx);
            ++start[cell_of[i] + 1];
        }
        for (size_t c = 1; c < start.size(); ++c) start[c] += start[c - 1];
        std::vector<uint32_t>& fill = order;
        {
            std::vector<uint32_t> next(start.begin(), start.end() - 1);
            for (size_t i = 0; i < n; ++i) fill[next[cell_of[i]]++] = (uint32_t)i;
        }
        for (size_t i = 0; i < n; ++i) {
            int cx = (int)(cell_of[i] % (uint32_t)cols), cy = (int)(cell_of[i] / (uint32_t)cols);
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    int nx = cx + dx, ny = cy + dy;
                    float sx = 0, sy = 0;
                    if (nx < 0) nx += cols, sx = -s.width;
                    if (nx >= cols) nx -= cols, sx = s.width;
                    if (ny < 0) ny += rows, sy = -s.height;
                    if (ny >= rows) ny -= rows, sy = s.height;
                    uint32_t c = (uint32_t)(ny * cols + nx);
                    for (uint32_t k = start[c]; k < start[c + 1]; ++k) {
                        uint32_t j = order[k];
                        if (j <= i) continue;
                        float ddx = x[j] + sx - x[i], ddy = y[j] + sy - y[i];
                        if (ddx * ddx + ddy * ddy <= r2) ++pairs;
                    }
                }
        }
        ++frames;
    }
    state.counters["pairs/step"] = (double)pairs / (double)frames;
    state.counters["ns/object"] = benchmark::Counter(
        (double)n * (double)frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_plain_grid)->Apply(scenes);

// Keeps each run's CPU time per step (the median when runs are repeated) for
// the summary.
class Summary : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name != "median") continue;
            if (r.run_type == Run::RT_Iteration && r.repetitions > 1) continue;
            cpu_[r.run_name.str()] = r.GetAdjustedCPUTime();
        }
    }
    double cpu(const std::string& name) const {
        auto it = cpu_.find(name);
        return it == cpu_.end() ? 0.0 : it->second;
    }

private:
    std::map<std::string, double> cpu_;
};

}  // namespace

// One line per scene: the world's step against the plain grid (the floor)
// and the peers of the same run, then the cost per object at 20,000 circles
// over that at 1,000 (both quarter covered). Goals: at most 1.3 x the grid
// jammed, 1.5 x at a quarter; at least 8 x faster than Box2D; per object at
// 20,000 at most 1.2 x that at 1,000.
//
// On a shared machine the load changes within a run: unless told otherwise
// each benchmark runs five times, the runs of all of them interleaved at
// random, and the medians are compared.
int main(int argc, char** argv) {
    std::vector<char*> args(argv, argv + argc);
    bool repeated = false;
    for (int i = 1; i < argc; ++i)
        if (strncmp(argv[i], "--benchmark_repetitions", 23) == 0) repeated = true;
    static char reps[] = "--benchmark_repetitions=5";
    static char mix[] = "--benchmark_enable_random_interleaving=true";
    static char only[] = "--benchmark_report_aggregates_only=true";
    if (!repeated) args.insert(args.end(), {reps, mix, only});
    int n = (int)args.size();
    args.push_back(nullptr);
    benchmark::Initialize(&n, args.data());
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    struct Line {
        int scene;
        const char* what;
        double goal;
    } lines[] = {{0, "1,000 circles jammed", 1.3},
                 {1000, "1,000 at 25 % cover", 1.5},
                 {20000, "20,000 at 25 % cover", 0}};
    printf("\nsummary (CPU time per step, this run):\n");
    for (const Line& l : lines) {
        const std::string n = "/" + std::to_string(l.scene);
        const double cd = summary.cpu("BM_coldet" + n), grid = summary.cpu("BM_plain_grid" + n);
        const double box = summary.cpu("BM_box2d" + n), chip = summary.cpu("BM_chipmunk" + n);
        if (cd == 0 || grid == 0) continue;
        printf("  %-22s coldet %8.1f us = %5.2f x the plain grid", l.what, cd / 1e3, cd / grid);
        if (l.goal > 0) printf(" (goal <= %.1f)", l.goal);
        if (box > 0) printf(", %5.1f x faster than Box2D (goal >= 8)", box / cd);
        if (chip > 0) printf(", %5.1f x faster than Chipmunk", chip / cd);
        printf("\n");
    }
    const double a = summary.cpu("BM_coldet/1000"), b = summary.cpu("BM_coldet/20000");
    const double ga = summary.cpu("BM_plain_grid/1000"), gb = summary.cpu("BM_plain_grid/20000");
    if (a > 0 && b > 0 && ga > 0 && gb > 0)
        printf("  per object at 20,000 / at 1,000: coldet %.2f (goal <= 1.2), plain grid %.2f\n",
               b / 20000 / (a / 1000), gb / 20000 / (ga / 1000));
    benchmark::Shutdown();
    return 0;
}
