// Tracked allocation against the system allocator.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "korvo/memory.h"

// Each iteration allocates and frees one block through the tracked allocator, at 16, 256 and 4096
// bytes; DoNotOptimize keeps the pointer in use so the pair cannot be dropped.
static void BM_MemAllocFree(benchmark::State& state) {
    size_t size = state.range(0);
    for (auto _ : state) {
        void* p = MEM_ALLOC(size);
        benchmark::DoNotOptimize(p);
        MEM_FREE(p);
    }
}
BENCHMARK(BM_MemAllocFree)->Arg(16)->Arg(256)->Arg(4096);

// The same pair through malloc and free, as the reference for the tracked version.
static void BM_MallocFree(benchmark::State& state) {
    size_t size = state.range(0);
    for (auto _ : state) {
        void* p = malloc(size);
        benchmark::DoNotOptimize(p);
        free(p);
    }
}
BENCHMARK(BM_MallocFree)->Arg(16)->Arg(256)->Arg(4096);

// A mixed workload: 1024 live slots, each step frees, allocates or grows one.
template <typename Alloc, typename Realloc, typename Free>
static void mixed(benchmark::State& state, Alloc alloc, Realloc grow, Free release) {
    std::vector<void*> slots(1024, nullptr);
    std::vector<size_t> sizes(1024, 0);
    uint32_t x = 12345;
    for (auto _ : state) {
        // A linear congruential step: bits 8 to 17 pick the slot and the top two bits pick the
        // action, so 0 frees, 1 grows an occupied slot (or allocates an empty one), and 2 and 3
        // replace the slot with a fresh block.
        x = x * 1664525u + 1013904223u;
        uint32_t i = (x >> 8) & 1023;
        switch (x >> 30) {
            case 0:
                release(slots[i]);
                slots[i] = nullptr;
                break;
            case 1:
                if (slots[i]) {
                    // Growth doubles and adds 8, wrapping to 16 past 8192: from 16 the sizes run
                    // 40, 88, 184, 376, 760, 1528, 3064, 6136, then 12280 becomes 16.
                    sizes[i] = sizes[i] * 2 + 8;
                    if (sizes[i] > 8192) sizes[i] = 16;
                    slots[i] = grow(slots[i], sizes[i]);
                    break;
                }
                [[fallthrough]];
            default:
                release(slots[i]);
                // Fresh blocks are 16 to 527 bytes.
                sizes[i] = 16 + (x & 511);
                slots[i] = alloc(sizes[i]);
        }
        benchmark::DoNotOptimize(slots[i]);
    }
    // Whatever is still live is released after the timed loop.
    for (void* p : slots) release(p);
}

static void BM_MixedTracked(benchmark::State& state) {
    mixed(
        state, [](size_t n) { return MEM_ALLOC(n); },
        [](void* p, size_t n) { return MEM_REALLOC(p, n); }, [](void* p) { MEM_FREE(p); });
}
BENCHMARK(BM_MixedTracked);

static void BM_MixedMalloc(benchmark::State& state) {
    mixed(
        state, [](size_t n) { return malloc(n); }, [](void* p, size_t n) { return realloc(p, n); },
        [](void* p) { free(p); });
}
BENCHMARK(BM_MixedMalloc);

BENCHMARK_MAIN();
