/*
 * Tests the fixed-size item pool. Items are carved from chunks linked on p.chunks, free items form
 * a chain indexed through their own bytes (hence the 4-byte minimum), and mempool_alloc hands out
 * the most recently freed item before adding a chunk. mempool_free_all returns every item but
 * keeps the chunks, while mempool_drain gives the chunks back to the tracked allocator.
 * mempool_owner reports whether an address lies inside a chunk's items. mem_count checks show that
 * each chunk is one tracked block.
 */
#include "korvo/mempool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "korvo/memory.h"

namespace {

// Counts chunks by walking the sentinel-headed list until it comes back to the head.
uint32_t chunk_count(const MemPool& p) {
    uint32_t n = 0;
    for (const List* l = p.chunks.next; l != &p.chunks; l = l->next) n++;
    return n;
}

}  // namespace

TEST(MemPool, ChunkSizeIsAWholeNumberOfItems) {
    // Items smaller than the free-chain index are widened to 4 bytes, and a
    // chunk always holds at least one item.
    struct Case {
        // chunk_bytes is the size asked for; chunk_size is the size the pool picks.
        uint32_t item_size, chunk_bytes, expect_item_size, chunk_size;
    } cases[] = {{52, 3328, 52, 3328},
                 {52, 32768, 52, 32760},
                 {32, 131072, 32, 131072},
                 {128, 262144, 128, 262144},
                 {4, 10, 4, 8},
                 {2, 10, 4, 8},
                 {52, 10, 52, 52}};
    // 52 into 32768 rounds down to 630 items, or 32760 bytes. A 2-byte item widens to 4, so 10
    // bytes give two items, or 8 bytes. 52 into 10 still gets one 52-byte item.
    for (const Case& c : cases) {
        MemPool p;
        mempool_init_ex(&p, c.item_size, c.chunk_bytes);
        EXPECT_EQ(p.item_size, c.expect_item_size);
        EXPECT_EQ(p.chunk_size, c.chunk_size) << c.item_size << " " << c.chunk_bytes;
        EXPECT_TRUE(list_empty(&p.chunks));
        void* a = mempool_alloc(&p);  // whole items, inside their chunks
        void* b = mempool_alloc(&p);
        memset(a, 1, p.item_size);
        memset(b, 2, p.item_size);
        EXPECT_EQ(*static_cast<char*>(a), 1);
        EXPECT_TRUE(mempool_owner(&p, a) && mempool_owner(&p, b));
        mempool_drain(&p);
    }
    MemPool p;
    mempool_init(&p, 52);
    // mempool_init without a size gives the same 32760 as the case of 52-byte items in 32768
    // bytes.
    EXPECT_EQ(p.chunk_size, 32760u);
}

TEST(MemPool, ChunksReuseAndFreeAll) {
    uint32_t base = mem_count();
    MemPool p;
    mempool_init_ex(&p, 52, 3328);  // 64 items a chunk
    std::vector<char*> items;
    for (int i = 0; i < 64; ++i) items.push_back(static_cast<char*>(mempool_alloc(&p)));
    EXPECT_EQ(chunk_count(p), 1u);
    EXPECT_EQ(mem_count(), base + 1);
    // Fresh items come out in address order, 52 bytes apart.
    for (int i = 1; i < 64; ++i) EXPECT_EQ(items[i], items[0] + 52 * i);
    // The 65th item needs a second chunk.
    items.push_back(static_cast<char*>(mempool_alloc(&p)));
    EXPECT_EQ(chunk_count(p), 2u);

    mempool_free(&p, items[10]);
    // An item that was just freed is handed out again at once.
    EXPECT_EQ(mempool_alloc(&p), items[10]);
    mempool_free(&p, items[64]);
    mempool_free(&p, items[3]);
    mempool_free(&p, items[7]);
    EXPECT_EQ(mempool_alloc(&p), items[7]);  // most recently freed first
    EXPECT_EQ(mempool_alloc(&p), items[3]);
    EXPECT_EQ(mempool_alloc(&p), items[64]);

    EXPECT_TRUE(mempool_owner(&p, items[0]));
    // The last byte of the last item in the first chunk is owned; the byte just past it is not.
    EXPECT_TRUE(mempool_owner(&p, items[63] + 51));
    EXPECT_FALSE(mempool_owner(&p, items[63] + 52));  // one byte past the last item
    EXPECT_FALSE(mempool_owner(&p, items[0] - 1));
    int local = 0;
    EXPECT_FALSE(mempool_owner(&p, &local));

    // free_all keeps both chunks and restarts them in address order: the first chunk's items come
    // back 0 to 63, then the second chunk's first item.
    mempool_free_all(&p);
    EXPECT_EQ(chunk_count(p), 2u);
    for (int i = 0; i < 64; ++i) ASSERT_EQ(mempool_alloc(&p), items[i]);
    EXPECT_EQ(mempool_alloc(&p), items[64]);

    mempool_drain(&p);
    EXPECT_TRUE(list_empty(&p.chunks));
    EXPECT_EQ(mem_count(), base);
    // After a drain no address is owned, yet the pool can allocate again without another init.
    EXPECT_FALSE(mempool_owner(&p, items[0]));
    void* again = mempool_alloc(&p);  // usable after a drain
    EXPECT_TRUE(mempool_owner(&p, again));
    mempool_drain(&p);
    EXPECT_EQ(mem_count(), base);
}

// Random allocs and frees against a list of live items: every live item keeps
// the bytes written into it, no two overlap, each is owned by the pool, and a
// chunk is added only when every existing item is taken. Odd item sizes leave
// items unaligned.
TEST(MemPool, LiveItemsStayIntactOverRandomOperations) {
    uint32_t base = mem_count();
    for (uint32_t item_size : {4u, 13u, 64u}) {
        MemPool p;
        // Chunk sizes of 50 items plus 3 bytes check the rounding down; per_chunk is then exactly
        // 50.
        mempool_init_ex(&p, item_size, item_size * 50 + 3);
        uint32_t per_chunk = p.chunk_size / item_size;
        std::mt19937 rng(item_size);
        struct Live {
            char* p;
            uint8_t fill;
        };
        std::vector<Live> live;
        auto intact = [&](const Live& l) {
            for (uint32_t k = 0; k < item_size; ++k)
                if ((uint8_t)l.p[k] != l.fill) return false;
            return true;
        };
        for (int step = 0; step < 20000; ++step) {
            // Allocations are favoured in the first half (60%) to grow the pool and frees in the
            // second half (40%) to shrink it.
            bool alloc = live.empty() || rng() % 100 < (step < 10000 ? 60u : 40u);
            if (alloc) {
                uint32_t chunks = chunk_count(p);
                char* q = static_cast<char*>(mempool_alloc(&p));
                // A chunk may be added only while every item of the existing chunks is live.
                if (live.size() < chunks * per_chunk) {
                    ASSERT_EQ(chunk_count(p), chunks) << "chunk added with free items left";
                }
                ASSERT_TRUE(mempool_owner(&p, q));
                Live l{q, (uint8_t)rng()};
                memset(q, l.fill, item_size);
                live.push_back(l);
            } else {
                size_t i = rng() % live.size();
                ASSERT_TRUE(intact(live[i])) << "step " << step;
                mempool_free(&p, live[i].p);
                // Swapping in the last entry removes an item without shifting the vector.
                live[i] = live.back();
                live.pop_back();
            }
            if (step % 1000 == 0) {
                std::vector<char*> addrs;
                for (const Live& l : live) {
                    ASSERT_TRUE(intact(l));
                    addrs.push_back(l.p);
                }
                std::sort(addrs.begin(), addrs.end());
                // Sorted neighbours at least item_size apart mean no two live items overlap.
                for (size_t i = 1; i < addrs.size(); ++i)
                    ASSERT_GE(addrs[i] - addrs[i - 1], item_size);
            }
        }
        mempool_drain(&p);
    }
    EXPECT_EQ(mem_count(), base);
}

// Freeing an address outside the pool's chunks ends the child process with status 1 and names the
// problem on standard error.
TEST(MemPool, FreeingAForeignPointerIsFatal) {
    EXPECT_EXIT(
        {
            MemPool p;
            mempool_init(&p, 16);
            mempool_alloc(&p);
            int local;
            mempool_free(&p, &local);
        },
        testing::ExitedWithCode(1), "not an item of this pool");
}
