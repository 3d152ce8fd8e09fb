#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <utility>
#include <vector>

#include "korvo/datastruct.h"
#include "korvo/memory.h"

TEST(Heap, PopsInKeyOrder) {
    Heap h;
    heap_init(&h);
    const int32_t keys[] = {5, 3, 8, 1};
    for (int32_t k : keys) heap_push(&h, k, (uint32_t)(k * 10));
    uint32_t data = 0;
    EXPECT_EQ(heap_peek(&h, &data), 1);
    EXPECT_EQ(data, 10u);
    EXPECT_EQ(heap_size(&h), 4u);
    for (int32_t expect : {1, 3, 5, 8}) {
        EXPECT_EQ(heap_pop(&h, &data), expect);
        EXPECT_EQ(data, (uint32_t)expect * 10);
    }
    EXPECT_EQ(heap_size(&h), 0u);
    heap_free(&h);
}

// Interleaved pushes and pops against a sorted reference; keys span the
// signed range and repeat, so equal keys and negative keys are covered. Data
// carries the key so each popped entry can be checked as a pair.
TEST(Heap, MatchesSortedReferenceOverRandomOperations) {
    uint32_t base = mem_count();
    std::mt19937 rng(7);
    Heap h;
    heap_init(&h);
    std::multiset<int32_t> ref;
    auto random_key = [&]() -> int32_t {
        switch (rng() % 3) {
            case 0: return (int32_t)(rng() % 16) - 8;
            case 1: return (int32_t)rng();
            default: return rng() % 2 ? INT32_MIN : INT32_MAX;
        }
    };
    for (int step = 0; step < 50000; ++step) {
        if (ref.empty() || rng() % 5 < 3) {
            int32_t k = random_key();
            heap_push(&h, k, (uint32_t)k ^ 0x5a5a5a5au);
            ref.insert(k);
        } else {
            uint32_t data = 0;
            int32_t peek = heap_peek(&h, nullptr);
            int32_t k = heap_pop(&h, &data);
            ASSERT_EQ(k, *ref.begin()) << "step " << step;
            ASSERT_EQ(peek, k);
            ASSERT_EQ(data, (uint32_t)k ^ 0x5a5a5a5au);
            ref.erase(ref.begin());
        }
        ASSERT_EQ(heap_size(&h), ref.size());
    }
    while (heap_size(&h)) {
        ASSERT_EQ(heap_pop(&h, nullptr), *ref.begin());
        ref.erase(ref.begin());
    }
    heap_free(&h);
    EXPECT_EQ(mem_count(), base);
}
