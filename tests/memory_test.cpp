/*
 * Tests the tracked allocator. Each block carries a header in front of the returned pointer
 * holding its table index and that index's bitwise complement. The table stays dense because a
 * free moves the last entry into the freed slot. mem_stats reports allocations, frees, live bytes
 * and peak bytes, and mem_dump writes one line per live block with file, line, size and address,
 * followed by the total.
 */
#include "korvo/memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "test_util.h"

using namespace testutil;

namespace {
// The two 32-bit words just before the user pointer hold the index, then its complement as a
// check.
uint32_t header_index(void* p) { return reinterpret_cast<uint32_t*>(p)[-2]; }
uint32_t header_complement(void* p) { return reinterpret_cast<uint32_t*>(p)[-1]; }
MemStats stats_now() {
    MemStats s;
    mem_stats(&s);
    return s;
}
}  // namespace

TEST(Memory, FreeMovesLastEntryIntoTheHoleAndRewritesItsHeader) {
    uint32_t base = mem_count();
    void* x = MEM_ALLOC(10);
    void* y = MEM_ALLOC(20);
    void* z = MEM_ALLOC(30);
    EXPECT_EQ(header_index(x), base);
    EXPECT_EQ(header_index(z), base + 2);
    MEM_FREE(x);
    EXPECT_EQ(mem_count(), base + 2);
    // Freeing x (index base) moves z, the last entry, into that slot and rewrites z's header; y
    // keeps base + 1.
    EXPECT_EQ(header_index(z), base);
    EXPECT_EQ(header_complement(z), ~base);
    EXPECT_EQ(header_index(y), base + 1);
    MEM_FREE(y);
    MEM_FREE(z);
    EXPECT_EQ(mem_count(), base);
}

TEST(Memory, CountersAcrossAllocReallocFreeAndNull) {
    MemStats s0 = stats_now();
    void* p = MEM_ALLOC(100);
    memset(p, 7, 100);
    // Shrinking from 100 to 40 bytes counts no new allocation, sets live bytes by the new size and
    // keeps the first 40 bytes; the peak still reflects the 100.
    p = MEM_REALLOC(p, 40);
    MemStats s1 = stats_now();
    EXPECT_EQ(s1.n_allocations, s0.n_allocations + 1);
    EXPECT_EQ(s1.bytes_allocated, s0.bytes_allocated + 40);
    EXPECT_GE(s1.peak_bytes_allocated, s0.bytes_allocated + 100);
    EXPECT_EQ(static_cast<unsigned char*>(p)[39], 7);
    // Freeing null leaves every counter unchanged, as the byte comparison below checks.
    MEM_FREE(nullptr);
    MemStats s2 = stats_now();
    EXPECT_EQ(memcmp(&s1, &s2, sizeof s1), 0);
    MEM_FREE(p);
    MemStats s3 = stats_now();
    EXPECT_EQ(s3.n_frees, s0.n_frees + 1);
    EXPECT_EQ(s3.bytes_allocated, s0.bytes_allocated);

    // 8 items of 16 bytes give 128 bytes, all zero.
    auto* c = static_cast<unsigned char*>(MEM_CALLOC(8, 16));
    for (int i = 0; i < 128; ++i) ASSERT_EQ(c[i], 0);
    EXPECT_EQ(stats_now().n_allocations, s0.n_allocations + 2);
    MEM_FREE(c);
}

TEST(Memory, ReallocKeepsTheEntryAndTakesTheNewLocation) {
    TempDir dir;
    void* p = MEM_ALLOC(8);
    uint32_t index = header_index(p);
    // Growing to 1 MiB keeps the block's table index but records the file and line passed here, as
    // the dump then shows.
    p = mem_realloc(p, 1 << 20, "grown.cpp", 77);
    EXPECT_EQ(header_index(p), index);
    mem_dump(dir.file("d.txt").c_str());
    std::string dump = read_file(dir.file("d.txt"));
    EXPECT_NE(dump.find("grown.cpp:77:\t1048576\t"), std::string::npos);
    MEM_FREE(p);
}

TEST(Memory, DumpFormat) {
    TempDir dir;
    // Whatever the process holds already comes first; our block is the last line.
    MemStats s = stats_now();
    void* p = mem_alloc(42, "where.cpp", 9);
    mem_dump(dir.file("d.txt").c_str());
    auto lines = split_lines(read_file(dir.file("d.txt")));
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines.front(), "Memory allocations dump:");
    char expect[128];
    // The dump numbers blocks from 1, so the newest block, whose header index is mem_count() - 1,
    // appears as mem_count().
    snprintf(expect, sizeof expect, " %u: where.cpp:9:\t42\t%p08", mem_count(),
             static_cast<void*>(static_cast<char*>(p) - 8));
    EXPECT_EQ(lines[lines.size() - 2], expect);
    EXPECT_EQ(lines.back(),
              "Total memory allocated: " + std::to_string(s.bytes_allocated + 42) + " bytes");
    MEM_FREE(p);
}

TEST(Memory, FullTableWritesMemTxtAndKeepsTracking) {
    TempDir dir;
    // mem.txt goes to the working directory: run in a child so the test's own
    // folder is not touched.
    EXPECT_EXIT(
        {
            if (chdir(dir.path().c_str()) != 0) exit(3);
            std::vector<void*> blocks;
            for (int i = 0; i < 9000; ++i) blocks.push_back(MEM_ALLOC(1));
            bool ok = mem_count() >= 9000;
            for (void* b : blocks) MEM_FREE(b);
            exit(ok && mem_count() < 9000 ? 0 : 2);
        },
        testing::ExitedWithCode(0), "");
    // 9000 blocks overflow the table. mem.txt is written with at least 8194 lines, and the child
    // still allocates and frees normally, which its exit status 0 confirms.
    auto lines = split_lines(read_file(dir.file("mem.txt")));
    ASSERT_GE(lines.size(), 8194u);
    EXPECT_EQ(lines.front(), "Memory allocations dump:");
}
