// The LZ codec, the sorts and the random generator, each beside a reference
// measured in the same run: the plain window search for lz_compress, LZ4 for
// lz_decompress, std::sort and std::stable_sort for the sorts, std::mt19937
// for rand_uint. And the decoding of the game's 768p sprite sheet as shipped
// (an LZ4 kvi file) beside the same pixels as a PNG.
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "../tests/lz_reference.h"
#include "korvo/files.h"
#include "korvo/image.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

namespace {

// Built on the first call and kept in a static, so every LZ benchmark works on the same bytes and
// making them is never part of a timed loop.
const std::vector<uint8_t>& tiles() {
    static const std::vector<uint8_t> data = lzref::tile_data(1 << 20, 1);
    return data;
}

void BM_LzCompress(benchmark::State& state) {
    const auto& data = tiles();
    for (auto _ : state) {
        uint32_t size;
        // lz_compress hands back a buffer it allocated, which MEM_FREE releases each iteration;
        // size receives the packed length.
        uint8_t* p = lz_compress(data.data(), (uint32_t)data.size(), &size);
        benchmark::DoNotOptimize(p);
        MEM_FREE(p);
        // The ratio is rewritten each iteration but comes out the same every time, since the input
        // is fixed: for example, 1,048,576 bytes packed into 262,144 give 4.
        state.counters["ratio"] = (double)data.size() / size;
    }
    // Throughput counts input bytes, so the compressors' figures can be compared directly.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_LzCompress)->Unit(benchmark::kMillisecond);

void BM_LzCompressPlainSearch(benchmark::State& state) {
    const auto& data = tiles();
    for (auto _ : state) {
        auto out = lzref::compress(data.data(), (uint32_t)data.size());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
// Fixed at two iterations instead of letting the library choose how many to run.
BENCHMARK(BM_LzCompressPlainSearch)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_LzDecompress(benchmark::State& state) {
    const auto& data = tiles();
    uint32_t packed_size;
    // Packed once before the loop, so only decompression is timed; the packed buffer is freed
    // after the loop.
    uint8_t* packed = lz_compress(data.data(), (uint32_t)data.size(), &packed_size);
    for (auto _ : state) {
        uint32_t size;
        uint8_t* p = lz_decompress(packed, packed_size, &size);
        benchmark::DoNotOptimize(p);
        MEM_FREE(p);
    }
    MEM_FREE(packed);
    // Counted in unpacked bytes, as the LZ4 reference is, so the two rates line up.
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_LzDecompress)->Unit(benchmark::kMicrosecond);

void BM_Lz4DecompressReference(benchmark::State& state) {
    const auto& data = tiles();
    // LZ4_compressBound is LZ4's worst-case output size, so the compression below always has room;
    // out is exactly the original size, which the decoder needs as its capacity.
    std::vector<char> packed(LZ4_compressBound((int)data.size()));
    int packed_size = LZ4_compress_default((const char*)data.data(), packed.data(),
                                           (int)data.size(), (int)packed.size());
    std::vector<char> out(data.size());
    for (auto _ : state) {
        int n = LZ4_decompress_safe(packed.data(), out.data(), packed_size, (int)out.size());
        benchmark::DoNotOptimize(n);
    }
    state.SetBytesProcessed((int64_t)state.iterations() * (int64_t)data.size());
}
BENCHMARK(BM_Lz4DecompressReference)->Unit(benchmark::kMicrosecond);

// ---- Sorts: 32-bit keys through a comparison callback -----------------------

std::vector<int32_t> keys(size_t n) {
    std::mt19937 g(3);
    std::vector<int32_t> v(n);
    // Values fall in [0, 4n): for n = 100 that is 0 to 399, so some keys repeat. The fixed seed
    // gives every sort the same input.
    for (auto& x : v) x = (int32_t)(g() % (n * 4));
    return v;
}

int cmp_int(const void* a, const void* b) {
    int32_t x = *static_cast<const int32_t*>(a), y = *static_cast<const int32_t*>(b);
    // Gives -1, 0 or 1 by comparing rather than subtracting, so x - y can never overflow.
    return x < y ? -1 : x > y;
}

template <typename Fn>
void run_sort(benchmark::State& state, Fn fn) {
    auto input = keys((size_t)state.range(0));
    std::vector<int32_t> v;
    for (auto _ : state) {
        // The copy is made with timing paused, so each timed sort starts from the unsorted input
        // and not from the result of the previous iteration.
        state.PauseTiming();
        v = input;
        state.ResumeTiming();
        fn(v);
        benchmark::DoNotOptimize(v.data());
    }
    state.SetItemsProcessed((int64_t)state.iterations() * state.range(0));
}

void BM_SortHeapsort(benchmark::State& s) {
    // The 4 is the element width and matches the int32_t that cmp_int reads.
    run_sort(s, [](auto& v) { sort_heapsort(v.data(), v.size(), 4, cmp_int); });
}
void BM_SortHeapsortInt(benchmark::State& s) {
    run_sort(s, [](auto& v) { sort_heapsort_int(v.data(), v.size()); });
}
void BM_SortMergesort(benchmark::State& s) {
    run_sort(s, [](auto& v) { sort_mergesort(v.data(), v.size(), 4, cmp_int); });
}
void BM_SortInsertion(benchmark::State& s) {
    run_sort(s, [](auto& v) { sort_insertion(v.data(), v.size(), 4, cmp_int); });
}
void BM_StdSort(benchmark::State& s) {
    run_sort(s, [](auto& v) { std::sort(v.begin(), v.end()); });
}
void BM_StdStableSort(benchmark::State& s) {
    run_sort(s, [](auto& v) { std::stable_sort(v.begin(), v.end()); });
}
BENCHMARK(BM_SortHeapsort)->Arg(100)->Arg(100000);
BENCHMARK(BM_SortHeapsortInt)->Arg(100)->Arg(100000);
BENCHMARK(BM_SortMergesort)->Arg(100)->Arg(100000);
// Insertion sort stops at 1,000 because its cost grows with the square of n; the stable sort's
// extra 1,000 gives it a figure at that same size.
BENCHMARK(BM_SortInsertion)->Arg(100)->Arg(1000);
BENCHMARK(BM_StdSort)->Arg(100)->Arg(100000);
BENCHMARK(BM_StdStableSort)->Arg(100)->Arg(1000)->Arg(100000);

// ---- Random numbers ---------------------------------------------------------

void BM_RandUint(benchmark::State& state) {
    // Seeded with the same value as the std::mt19937 reference.
    rand_init(432);
    for (auto _ : state) benchmark::DoNotOptimize(rand_uint());
}
BENCHMARK(BM_RandUint);

void BM_Mt19937Reference(benchmark::State& state) {
    std::mt19937 g(432);
    for (auto _ : state) benchmark::DoNotOptimize(g());
}
BENCHMARK(BM_Mt19937Reference);

// Thread CPU time, as in the simulation benchmark, so time spent while the thread is not running
// is left out of the decode figures.
double cpu_now() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double)ts.tv_sec + (double)ts.tv_nsec * 1e-9;
}

// The reported time is the kvi decode; "png_over_kvi" is the PNG's decode
// time over the kvi's, both measured in each iteration (run from the
// repository's folder).
void BM_SheetDecodeKviAndPng(benchmark::State& state) {
    const char* kvi = "zeppa2_assets/sprsheet_768p.kvi";
    if (!file_exists(kvi)) {
        state.SkipWithError("run from the repository's folder");
        return;
    }
    uint32_t w = 0, h = 0, format = 0;
    // Decoded once, untimed, only to get the pixels for the PNG copy.
    void* px = image_load(kvi, &w, &h, &format);
    if (!px) {
        state.SkipWithError("the sheet does not decode");
        return;
    }
    char dir[] = "/tmp/sheet_bench.XXXXXX";
    if (!mkdtemp(dir)) {
        free(px);
        state.SkipWithError("no scratch folder");
        return;
    }
    const std::string png = std::string(dir) + "/sheet.png";
    // Written from the same pixels, so both decodes in the loop produce the same image.
    image_write_png(png.c_str(), w, h, px);
    free(px);
    double kvi_s = 0, png_s = 0;
    for (auto _ : state) {
        const double t0 = cpu_now();
        void* a = image_load(kvi, &w, &h, &format);
        const double t1 = cpu_now();
        void* b = image_load(png.c_str(), &w, &h, &format);
        const double t2 = cpu_now();
        benchmark::DoNotOptimize(a);
        benchmark::DoNotOptimize(b);
        free(a);
        free(b);
        // Only the kvi decode becomes the reported time; the PNG time goes only into the counters.
        state.SetIterationTime(t1 - t0);
        kvi_s += t1 - t0;
        png_s += t2 - t1;
    }
    remove(png.c_str());
    rmdir(dir);
    state.counters["kvi_ms"] = kvi_s * 1e3 / (double)state.iterations();
    state.counters["png_ms"] = png_s * 1e3 / (double)state.iterations();
    // For example, 20 ms for kvi and 60 ms for PNG per iteration give 3.
    state.counters["png_over_kvi"] = png_s / kvi_s;
}
BENCHMARK(BM_SheetDecodeKviAndPng)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
