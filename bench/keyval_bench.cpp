// The key-value store against std::unordered_map for sets and gets, one
// flush of 10,000 keys against writing the same number of bytes to a file and
// syncing it, and the committed flush of a win in a store of fifty levels
// against the same reference.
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

// The game's store after fifty solved levels: the progress keys of every
// level, the nineteen achievements, the partial progress and the options
// (about 240 keys, a few KB on disk).
void fill_game_store() {
    keys();  // the task system and a quiet log
    char key[32];
    for (int n = 1; n <= 50; ++n) {
        snprintf(key, sizeof key, "slvd_l%d", n);
        keyval_set_bool(key, true);
        snprintf(key, sizeof key, "ulck_l%d", n);
        keyval_set_bool(key, true);
        snprintf(key, sizeof key, "time_l%d", n);
        keyval_set_int(key, 20 + n);
        snprintf(key, sizeof key, "score_l%d", n);
        keyval_set_int(key, 40 + n);
    }
    for (int a = 0; a < 19; ++a) {
        snprintf(key, sizeof key, "ac_achievement%d", a);
        keyval_set_bool(key, true);
    }
    keyval_set("acp_perfectionist", "0.600000");
    keyval_set("acp_tour_de_force", "0.183673");
    keyval_set("opt_music", "0.6");
    keyval_set("opt_effects", "0.8");
    keyval_set("opt_lang", "base");
    keyval_set_bool("opt_fullscreen", false);
    keyval_gc();
    keyval_flush();
}

size_t file_bytes(const std::string& path) {
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return 0;
    fseek(f, 0, SEEK_END);
    const long n = ftell(f);
    fclose(f);
    return n > 0 ? (size_t)n : 0;
}

// What a win costs the frame that shows it: the solving's five keys set,
// committed, and the committed flush before the frame is presented (image,
// temporary file, sync, rename, folder sync). Argument 0: a folder on the
// disk (/tmp); 1: on memory (/dev/shm), where a sync costs nothing, so what
// remains is the store's own work.
void BM_KeyvalWinCommit50Levels(benchmark::State& state) {
    const bool memory = state.range(0) == 1;
    const std::string path = (memory ? "/dev/shm" : "/tmp") + store_path().substr(4);
    keyval_init(path.c_str());
    fill_game_store();
    int i = 0;
    for (auto _ : state) {
        keyval_set_bool("slvd_l7", true);
        keyval_set_bool("ulck_l8", true);
        keyval_set_bool("ulck_l9", true);
        keyval_set_int("time_l7", 30 + (i & 7));
        keyval_set_int("score_l7", 50 + (i++ & 7));
        keyval_commit();
        keyval_flush_committed();
    }
    keyval_close();
    state.counters["bytes"] = (double)file_bytes(path);
    remove(path.c_str());
    state.SetLabel(memory ? "/dev/shm" : "/tmp");
}
BENCHMARK(BM_KeyvalWinCommit50Levels)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

// The reference for the line above: the same number of bytes written to a
// file in the same folder and synced, the least a durable write can cost.
void BM_WriteAndSync50LevelBytes(benchmark::State& state) {
    const bool memory = state.range(0) == 1;
    const std::string path = (memory ? "/dev/shm" : "/tmp") + store_path().substr(4);
    keyval_init(path.c_str());
    fill_game_store();
    keyval_close();
    std::vector<char> data(file_bytes(path), 'x');
    for (auto _ : state) {
        FILE* f = fopen(path.c_str(), "wb");
        fwrite(data.data(), 1, data.size(), f);
        fflush(f);
        fsync(fileno(f));
        fclose(f);
    }
    remove(path.c_str());
    state.counters["bytes"] = (double)data.size();
    state.SetLabel(memory ? "/dev/shm" : "/tmp");
}
BENCHMARK(BM_WriteAndSync50LevelBytes)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
