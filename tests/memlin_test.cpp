#include "korvo/memlin.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "korvo/memory.h"

TEST(MemLin, BlocksShareAChunkUntilItIsFull) {
    uint32_t base = mem_count();
    MemLin m;
    memlin_init(&m, 100);
    EXPECT_EQ(m.first, nullptr);
    char* a = static_cast<char*>(memlin_alloc(&m, 30));
    char* b = static_cast<char*>(memlin_alloc(&m, 30));
    char* c = static_cast<char*>(memlin_alloc(&m, 30));
    EXPECT_EQ(b, a + 30);
    EXPECT_EQ(c, a + 60);
    MemLinChunk* first = m.first;
    EXPECT_EQ(first->begin, a);
    EXPECT_EQ(mem_count(), base + 1);
    char* d = static_cast<char*>(memlin_alloc(&m, 30));
    EXPECT_NE(m.first, first);  // the new chunk goes to the front
    EXPECT_EQ(m.first->begin, d);
    EXPECT_EQ(m.first->next, first);
    // Each request goes to the first chunk in the chain with room for it.
    char* e = static_cast<char*>(memlin_alloc(&m, 10));
    EXPECT_EQ(e, d + 30);
    char* g = static_cast<char*>(memlin_alloc(&m, 75));  // fits nowhere: a third chunk
    EXPECT_EQ(m.first->begin, g);
    EXPECT_EQ(memlin_alloc(&m, 20), g + 75);
    EXPECT_EQ(memlin_alloc(&m, 30), e + 10);  // the front chunk has 5 bytes left
    EXPECT_EQ(memlin_alloc(&m, 10), e + 40);
    EXPECT_EQ(memlin_alloc(&m, 20), e + 50);  // fills the middle chunk exactly
    EXPECT_EQ(memlin_alloc(&m, 10), a + 90);  // only the oldest has room left
    EXPECT_EQ(mem_count(), base + 3);
    memlin_drain(&m);
    EXPECT_EQ(m.first, nullptr);
    EXPECT_EQ(mem_count(), base);
    memlin_alloc(&m, 100);  // a fresh chunk after the drain
    EXPECT_EQ(mem_count(), base + 1);
    memlin_drain(&m);
}

TEST(MemLin, ReleaseOrdersEmptyTheChunk) {
    struct Case {
        int order[3];
        bool freed_stays_zero;
    } cases[] = {{{1, 2, 0}, false}, {{2, 1, 0}, true}, {{0, 1, 2}, false}, {{0, 2, 1}, false}};
    for (const Case& cs : cases) {
        MemLin m;
        memlin_init(&m, 100);
        char* blocks[3];
        for (char*& b : blocks) b = static_cast<char*>(memlin_alloc(&m, 30));
        MemLinChunk* c = m.first;
        bool freed_zero = true;
        for (int i : cs.order) {
            memlin_free(&m, blocks[i], 30);
            if (c->top != c->begin) freed_zero = freed_zero && c->freed == 0;
        }
        EXPECT_EQ(c->top, c->begin) << cs.order[0] << cs.order[1] << cs.order[2];
        EXPECT_EQ(c->freed, 0);
        EXPECT_TRUE(freed_zero || !cs.freed_stays_zero);
        EXPECT_EQ(memlin_alloc(&m, 100), c->begin);  // the whole chunk is reusable
        memlin_drain(&m);
    }
}

// Random allocs and frees of blocks against a list of live blocks: each live
// block keeps its bytes, and in every chunk top - begin - freed equals the
// bytes of live blocks (so a chunk whose blocks are all released is empty).
TEST(MemLin, LiveBlocksStayIntactOverRandomOperations) {
    uint32_t base = mem_count();
    MemLin m;
    memlin_init(&m, 1000);
    std::mt19937 rng(3);
    struct Live {
        char* p;
        uint32_t size;
        uint8_t fill;
    };
    std::vector<Live> live;
    auto check = [&]() {
        for (MemLinChunk* c = m.first; c; c = c->next) {
            int64_t bytes = 0;
            for (const Live& l : live)
                if (l.p >= c->begin && l.p < c->begin + 1000) {
                    EXPECT_LE(l.p + l.size, c->top);
                    bytes += l.size;
                }
            EXPECT_EQ(c->top - c->begin - c->freed, bytes);
        }
        for (const Live& l : live)
            for (uint32_t k = 0; k < l.size; ++k) ASSERT_EQ((uint8_t)l.p[k], l.fill);
    };
    for (int step = 0; step < 20000; ++step) {
        if (live.empty() || rng() % 100 < 52) {
            Live l{nullptr, (uint32_t)(1 + rng() % 200), (uint8_t)rng()};
            l.p = static_cast<char*>(memlin_alloc(&m, l.size));
            memset(l.p, l.fill, l.size);
            live.push_back(l);
        } else {
            // Mostly the newest block (reverse order), sometimes any block.
            size_t i = rng() % 3 ? live.size() - 1 : rng() % live.size();
            memlin_free(&m, live[i].p, live[i].size);
            live.erase(live.begin() + i);
        }
        if (step % 500 == 0) check();
    }
    check();
    for (const Live& l : live) memlin_free(&m, l.p, l.size);
    for (MemLinChunk* c = m.first; c; c = c->next) EXPECT_EQ(c->top, c->begin);
    memlin_drain(&m);
    EXPECT_EQ(mem_count(), base);
}

TEST(MemLin, BlockLargerThanAChunkIsFatal) {
    EXPECT_EXIT(
        {
            MemLin m;
            memlin_init(&m, 100);
            memlin_alloc(&m, 101);
        },
        testing::ExitedWithCode(1), "101 bytes requested");
}
