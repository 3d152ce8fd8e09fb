// The key-value store against std::unordered_map for sets and gets, and one
// flush of 10,000 keys against writing the same number of bytes to a file and
// syncing it.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvo/async.h"
#include "korvo/keyval.h"
#include "korvo/log.h"

namespace {

constexpr int kKeys = 10000;

const std::vector<std::string>& keys() {
    static std::vector<std::string> k = [] {
        _async_init();
        log_set_level(0);
        std::vector<std::string> out;
        for (int i = 0; i < kKeys; ++i) out.push_back("level/" + std::to_string(i) + "/best_time");
        return out;
    }();
    return k;
}

std::string store_path() { return "/tmp/keyval_bench_" + std::to_string(getpid()) + ".db"; }

// Every 32nd set writes the file, as in the game.
void BM_KeyvalSet(benchmark::State& state) {
    const auto& k = keys();
    std::string path = store_path();
    keyval_init(path.c_str());
    size_t i = 0;
    for (auto _ : state) {
        keyval_set(k[i].c_str(), "12.500000");
        if (++i == k.size()) {
            i = 0;
            state.PauseTiming();
            keyval_gc();
            state.ResumeTiming();
        }
    }
    keyval_close();
    remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyvalSet);

void BM_UnorderedMapSet(benchmark::State& state) {
    const auto& k = keys();
    std::unordered_map<std::string, std::string> m;
    size_t i = 0;
    for (auto _ : state) {
        m[k[i]] = "12.500000";
        if (++i == k.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapSet);

void BM_KeyvalGet(benchmark::State& state) {
    const auto& k = keys();
    std::string path = store_path();
    keyval_init(path.c_str());
    for (const auto& key : k) keyval_set(key.c_str(), "12.500000");
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(keyval_get(k[i].c_str(), nullptr));
        if (++i == k.size()) i = 0;
    }
    keyval_close();
    remove(path.c_str());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_KeyvalGet);

void BM_UnorderedMapGet(benchmark::State& state) {
    const auto& k = keys();
    std::unordered_map<std::string, std::string> m;
    for (const auto& key : k) m[key] = "12.500000";
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(m.find(k[i]));
        if (++i == k.size()) i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_UnorderedMapGet);

// One flush of a store holding 10,000 keys (image, temporary file, sync,
// rename, folder sync).
void BM_KeyvalFlush10k(benchmark::State& state) {
    const auto& k = keys();
    std::string path = store_path();
    keyval_init(path.c_str());
    for (const auto& key : k) keyval_set(key.c_str(), "12.500000");
    keyval_gc();
    for (auto _ : state) {
        state.PauseTiming();
        keyval_set(k[0].c_str(), "1.000000");
        state.ResumeTiming();
        keyval_flush();
    }
    keyval_close();
    remove(path.c_str());
}
BENCHMARK(BM_KeyvalFlush10k)->Unit(benchmark::kMillisecond);

// The reference: the same number of bytes written to a file and synced.
void BM_WriteAndSyncSameBytes(benchmark::State& state) {
    const auto& k = keys();
    std::string path = store_path();
    keyval_init(path.c_str());
    for (const auto& key : k) keyval_set(key.c_str(), "12.500000");
    keyval_gc();
    size_t bytes = 44 + (size_t)(keyval_table()->mask + 1) * 16 + keyval_pool()->size;
    keyval_close();
    std::vector<char> data(bytes, 'x');
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fflush(f);
        fsync(fileno(f));
        fclose(f);
    }
    remove(path.c_str());
    state.counters["bytes"] = (double)bytes;
}
BENCHMARK(BM_WriteAndSyncSameBytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
