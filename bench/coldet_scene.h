// The scenes of the collision benchmark, shared by the engine's and the
// peers' programs. No engine headers here: the peers' headers clash with them.
#pragma once

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace coldet_bench {

inline constexpr float kRadius = 16.0f;
inline constexpr float kCell = 32.0f;

struct Scene {
    float width, height;
    std::vector<float> x, y, vx, vy;
};

// Scene 0: 1,000 circles in 1024x768. Scene n > 0: n circles covering 25 %.
inline const Scene& scene(int64_t which) {
    static std::vector<std::pair<int64_t, Scene>> cache;
    for (auto& c : cache)
        if (c.first == which) return c.second;
    Scene s;
    size_t n = which == 0 ? 1000 : (size_t)which;
    if (which == 0) {
        s.width = 1024;
        s.height = 768;
    } else {
        // 4:3 field whose area is four times the circles' area, in whole cells.
        float area = (float)n * 3.14159265f * kRadius * kRadius / 0.25f;
        float h = sqrtf(area * 3 / 4);
        s.height = ceilf(h / kCell) * kCell;
        s.width = ceilf(h * 4 / 3 / kCell) * kCell;
    }
    std::mt19937 rng((uint32_t)n);
    std::uniform_real_distribution<float> ux(0, s.width), uy(0, s.height), uv(-1.414f, 1.414f);
    for (size_t i = 0; i < n; ++i) {
        s.x.push_back(ux(rng));
        s.y.push_back(uy(rng));
        s.vx.push_back(uv(rng));
        s.vy.push_back(uv(rng));
    }
    cache.push_back({which, s});
    return cache.back().second;
}

inline void scenes(benchmark::internal::Benchmark* b) { b->Arg(0)->Arg(1000)->Arg(20000); }

}  // namespace coldet_bench
