// The dictionary against std::unordered_map and absl::flat_hash_map, and the
// pools against malloc/free. Compare the figures of one run as ratios.
#include <absl/container/flat_hash_map.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvo/datastruct.h"
#include "korvo/memlin.h"
#include "korvo/mempool.h"

namespace {

// n distinct asset-like keys ("sprites/item_000123_a" and similar) and, apart,
// the same strings in shuffled order as separate copies for the lookups.
struct KeySet {
    // Inserted in this order when a table is filled before timing; the trailing "_<index>" part
    // keeps every key distinct.
    std::vector<std::string> keys;
    // The same strings as keys but copied into their own vector and shuffled, so a lookup never
    // gets the very pointer stored at insert and must compare characters.
    std::vector<std::string> queries;
};

// Builds the key set for n once and caches it; the reference stays valid because unordered_map
// never moves its elements when later sizes are added.
const KeySet& key_set(size_t n) {
    static std::unordered_map<size_t, KeySet> sets;
    auto it = sets.find(n);
    if (it != sets.end()) return it->second;
    // operator[] default-constructs the entry, which is then filled in place, so the cached set is
    // never copied.
    KeySet& s = sets[n];
    static const char* dirs[] = {"sprites/", "sounds/", "fx/", "levels/", "gui/"};
    // Seeded with n, so each size yields the same keys and the same shuffle in every run; the
    // shuffle below draws from this same generator.
    std::mt19937 rng((uint32_t)n);
    s.keys.reserve(n);
    for (size_t i = 0; i < n; ++i)
        s.keys.push_back(std::string(dirs[rng() % 5]) + "item_" +
                         std::to_string(i * 2654435761u % 1000003u) + "_" + std::to_string(i));
    s.queries = s.keys;
    std::shuffle(s.queries.begin(), s.queries.end(), rng);
    return s;
}

// Three table sizes: 1,024, 65,536 and 1,048,576 keys.
void args(benchmark::internal::Benchmark* b) { b->Arg(1 << 10)->Arg(1 << 16)->Arg(1 << 20); }

// One lookup per iteration, walking the shuffled queries and wrapping, so successive lookups land
// in unrelated buckets rather than in insertion order.
void BM_dict_get(benchmark::State& state) {
    const KeySet& s = key_set(state.range(0));
    Dict d;
    dict_init(&d);
    // Data is i + 1, so no stored value is a null pointer.
    for (size_t i = 0; i < s.keys.size(); ++i) dict_set(&d, s.keys[i].c_str(), (void*)(i + 1));
    size_t i = 0, n = s.queries.size();
    for (auto _ : state) {
        benchmark::DoNotOptimize(dict_get(&d, s.queries[i].c_str()));
        if (++i == n) i = 0;
    }
    dict_free(&d);
}
BENCHMARK(BM_dict_get)->Apply(args);

template <typename Map>
void map_get(benchmark::State& state) {
    const KeySet& s = key_set(state.range(0));
    Map m;
    for (size_t i = 0; i < s.keys.size(); ++i) m[s.keys[i]] = (void*)(i + 1);
    size_t i = 0, n = s.queries.size();
    for (auto _ : state) {
        auto it = m.find(s.queries[i]);
        // Passing the found value to DoNotOptimize keeps the compiler from dropping the lookup.
        benchmark::DoNotOptimize(it == m.end() ? nullptr : it->second);
        if (++i == n) i = 0;
    }
}
void BM_std_unordered_map_get(benchmark::State& state) {
    map_get<std::unordered_map<std::string, void*>>(state);
}
void BM_absl_flat_hash_map_get(benchmark::State& state) {
    map_get<absl::flat_hash_map<std::string, void*>>(state);
}
BENCHMARK(BM_std_unordered_map_get)->Apply(args);
BENCHMARK(BM_absl_flat_hash_map_get)->Apply(args);

// Filling an empty table with n new keys, growth included; the time per key
// is the figure to compare.
void BM_dict_set(benchmark::State& state) {
    const KeySet& s = key_set(state.range(0));
    for (auto _ : state) {
        Dict d;
        dict_init(&d);
        for (size_t i = 0; i < s.keys.size(); ++i)
            dict_set(&d, s.queries[i].c_str(), (void*)(i + 1));
        // Keeps the filled table observable so the inserts are not optimised away.
        benchmark::DoNotOptimize(d.buckets);
        dict_free(&d);
    }
    state.SetItemsProcessed(state.iterations() * s.keys.size());
}
BENCHMARK(BM_dict_set)->Apply(args)->Unit(benchmark::kMicrosecond);

template <typename Map>
void map_set(benchmark::State& state) {
    const KeySet& s = key_set(state.range(0));
    for (auto _ : state) {
        Map m;
        for (size_t i = 0; i < s.keys.size(); ++i) m[s.queries[i]] = (void*)(i + 1);
        benchmark::DoNotOptimize(m.size());
    }
    state.SetItemsProcessed(state.iterations() * s.keys.size());
}
void BM_std_unordered_map_set(benchmark::State& state) {
    map_set<std::unordered_map<std::string, void*>>(state);
}
void BM_absl_flat_hash_map_set(benchmark::State& state) {
    map_set<absl::flat_hash_map<std::string, void*>>(state);
}
BENCHMARK(BM_std_unordered_map_set)->Apply(args)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_absl_flat_hash_map_set)->Apply(args)->Unit(benchmark::kMicrosecond);

// Replacing the data of keys already present.
void BM_dict_set_existing(benchmark::State& state) {
    const KeySet& s = key_set(state.range(0));
    Dict d;
    dict_init(&d);
    for (size_t i = 0; i < s.keys.size(); ++i) dict_set(&d, s.keys[i].c_str(), (void*)(i + 1));
    size_t i = 0, n = s.queries.size();
    for (auto _ : state) {
        dict_set(&d, s.queries[i].c_str(), (void*)i);
        if (++i == n) i = 0;
    }
    dict_free(&d);
}
BENCHMARK(BM_dict_set_existing)->Apply(args);

template <typename Map>
void map_set_existing(benchmark::State& state) {
    const KeySet& s = key_set(state.range(0));
    Map m;
    for (size_t i = 0; i < s.keys.size(); ++i) m[s.keys[i]] = (void*)(i + 1);
    size_t i = 0, n = s.queries.size();
    for (auto _ : state) {
        m[s.queries[i]] = (void*)i;
        if (++i == n) i = 0;
    }
}
void BM_std_unordered_map_set_existing(benchmark::State& state) {
    map_set_existing<std::unordered_map<std::string, void*>>(state);
}
void BM_absl_flat_hash_map_set_existing(benchmark::State& state) {
    map_set_existing<absl::flat_hash_map<std::string, void*>>(state);
}
BENCHMARK(BM_std_unordered_map_set_existing)->Apply(args);
BENCHMARK(BM_absl_flat_hash_map_set_existing)->Apply(args);

// ---------------------------------------------------------------------------
// Pools. Two patterns over items of 64 bytes: a batch of 1024 allocations
// released in random order, and steady churn with 8192 live items (one random
// item released, one allocated).

constexpr size_t batch = 1024;
constexpr size_t live_items = 8192;

// One shared permutation, rebuilt only when a different n is asked for; the fixed seed makes it
// identical across benchmarks and runs.
const std::vector<uint32_t>& random_order(size_t n) {
    static std::vector<uint32_t> order;
    if (order.size() != n) {
        order.resize(n);
        for (uint32_t i = 0; i < n; ++i) order[i] = i;
        std::shuffle(order.begin(), order.end(), std::mt19937(5));
    }
    return order;
}

template <typename Alloc, typename Free>
void batch_alloc_free(benchmark::State& state, Alloc alloc, Free release) {
    std::vector<void*> items(batch);
    const auto& order = random_order(batch);
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i) items[i] = alloc();
        benchmark::DoNotOptimize(items.data());
        for (uint32_t i : order) release(items[i]);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

template <typename Alloc, typename Free>
void churn(benchmark::State& state, Alloc alloc, Free release) {
    std::vector<void*> items(live_items);
    for (auto& p : items) p = alloc();
    uint32_t x = 1;
    for (auto _ : state) {
        // A linear congruential step in uint32_t, wrapping modulo 2^32; the low 8 bits are dropped
        // before taking the slot index.
        x = x * 1664525u + 1013904223u;
        size_t i = (x >> 8) % live_items;
        release(items[i]);
        items[i] = alloc();
        benchmark::DoNotOptimize(items[i]);
    }
    // Frees the remaining items after the timed loop so the pool and malloc cases end with nothing
    // live.
    for (void* p : items) release(p);
}

void BM_mempool_alloc_free_batch(benchmark::State& state) {
    MemPool pool;
    // Item size 64 matches the malloc(64) case below.
    mempool_init(&pool, 64);
    batch_alloc_free(
        state, [&] { return mempool_alloc(&pool); }, [&](void* p) { mempool_free(&pool, p); });
    mempool_drain(&pool);
}
void BM_malloc_free_batch(benchmark::State& state) {
    batch_alloc_free(
        state, [] { return malloc(64); }, [](void* p) { free(p); });
}
BENCHMARK(BM_mempool_alloc_free_batch);
BENCHMARK(BM_malloc_free_batch);

void BM_mempool_alloc_free_churn(benchmark::State& state) {
    MemPool pool;
    mempool_init(&pool, 64);
    churn(
        state, [&] { return mempool_alloc(&pool); }, [&](void* p) { mempool_free(&pool, p); });
    mempool_drain(&pool);
}
void BM_malloc_free_churn(benchmark::State& state) {
    churn(
        state, [] { return malloc(64); }, [](void* p) { free(p); });
}
BENCHMARK(BM_mempool_alloc_free_churn);
BENCHMARK(BM_malloc_free_churn);

// The linear allocator the way particle systems use it: blocks of 64 to 1024
// bytes made one after another and released newest first (a system dying
// whole) or oldest first (systems ending in the order they started).
template <typename Alloc, typename Free>
void blocks(benchmark::State& state, bool newest_first, Alloc alloc, Free release) {
    std::vector<void*> items(batch);
    std::vector<uint32_t> sizes(batch);
    std::mt19937 rng(9);
    for (auto& s : sizes) s = 64 + (uint32_t)(rng() % 961);
    for (auto _ : state) {
        for (size_t i = 0; i < batch; ++i) items[i] = alloc(sizes[i]);
        benchmark::DoNotOptimize(items.data());
        if (newest_first)
            for (size_t i = batch; i-- > 0;) release(items[i], sizes[i]);
        else
            for (size_t i = 0; i < batch; ++i) release(items[i], sizes[i]);
    }
    state.SetItemsProcessed(state.iterations() * batch);
}

void memlin_blocks(benchmark::State& state, bool newest_first) {
    MemLin m;
    // The release callback below must pass back the same size given at allocation, since
    // memlin_free takes it.
    memlin_init(&m, 32768);
    blocks(
        state, newest_first, [&](uint32_t n) { return memlin_alloc(&m, n); },
        [&](void* p, uint32_t n) { memlin_free(&m, p, n); });
    memlin_drain(&m);
}
void malloc_blocks(benchmark::State& state, bool newest_first) {
    blocks(
        state, newest_first, [](uint32_t n) { return malloc(n); },
        [](void* p, uint32_t) { free(p); });
}
void BM_memlin_alloc_free_newest_first(benchmark::State& state) { memlin_blocks(state, true); }
void BM_malloc_free_newest_first(benchmark::State& state) { malloc_blocks(state, true); }
void BM_memlin_alloc_free_oldest_first(benchmark::State& state) { memlin_blocks(state, false); }
void BM_malloc_free_oldest_first(benchmark::State& state) { malloc_blocks(state, false); }
BENCHMARK(BM_memlin_alloc_free_newest_first);
BENCHMARK(BM_malloc_free_newest_first);
BENCHMARK(BM_memlin_alloc_free_oldest_first);
BENCHMARK(BM_malloc_free_oldest_first);

}  // namespace

// Supplies main, which parses the benchmark flags and runs every benchmark registered above.
BENCHMARK_MAIN();
