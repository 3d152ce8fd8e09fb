/*
 * Exercises the dynamic array's reserve sizing, doubling growth, two removal orders, a long random
 * run checked against std::vector, and how its block is attributed in the memory dump. The helpers
 * copy the array's raw buffer into a std::vector so whole contents compare in one expectation. The
 * random run compares its start and end memory counts, so any block left behind fails it.
 */
#include "korvo/darray.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "korvo/memory.h"
#include "test_util.h"

using namespace testutil;

namespace {

// Three 32-bit fields with defaulted equality let whole arrays be compared by value; the third
// field holds the step number, so items from different steps differ.
struct Item {
    uint32_t a, b, c;
    bool operator==(const Item&) const = default;
};

// Reads exactly d.size items of Item's layout, so it is only meaningful for arrays created with
// sizeof(Item).
std::vector<Item> contents(const DArray& d) {
    const Item* p = static_cast<const Item*>(d.data);
    return std::vector<Item>(p, p + d.size);
}

std::vector<char> chars(const DArray& d) {
    const char* p = static_cast<const char*>(d.data);
    return std::vector<char>(p, p + d.size);
}

}  // namespace

// A zero reserve becomes 256 bytes' worth rounded down, but at least one item: 256 / 20 gives 12,
// and a 300-byte item still gets 1; a non-zero reserve such as 5 is kept as given.
TEST(DArray, CreateReserveDefaultsToAbout256Bytes) {
    struct Case {
        uint32_t item_size, reserve, expect;
    } cases[] = {{20, 0, 12}, {300, 0, 1}, {256, 0, 1}, {1, 0, 256}, {4, 0, 64}, {8, 5, 5}};
    for (const Case& c : cases) {
        DArray d = darray_create(c.item_size, c.reserve);
        EXPECT_EQ(d.reserved, c.expect) << c.item_size << "," << c.reserve;
        EXPECT_EQ(d.size, 0u);
        EXPECT_EQ(d.item_size, c.item_size);
        darray_free(&d);
        // Freeing nulls the data pointer and zeroes every count, so a freed array reads as empty.
        EXPECT_EQ(d.data, nullptr);
        EXPECT_EQ(d.item_size | d.size | d.reserved, 0u);
    }
}

TEST(DArray, GrowthDoublesTheReserve) {
    DArray d = darray_create(4, 16);
    for (uint32_t i = 0; i < 16; ++i) darray_append(&d, &i);
    EXPECT_EQ(d.reserved, 16u);
    uint32_t x = 16;
    darray_append(&d, &x);
    EXPECT_EQ(d.reserved, 32u);
    darray_free(&d);

    // Many at once: the reserve doubles until the items fit (12, 24, ..., 192).
    DArray e = darray_create(20, 0);
    std::vector<char> src(100 * 20);
    for (size_t i = 0; i < src.size(); ++i) src[i] = (char)i;
    // From a reserve of 12, a hundred items need 12, 24, 48, 96, then 192.
    darray_append_multi(&e, src.data(), 100);
    EXPECT_EQ(e.reserved, 192u);
    EXPECT_EQ(e.size, 100u);
    EXPECT_EQ(memcmp(e.data, src.data(), src.size()), 0);
    // 100 + 93 = 193 items exceed 192, so the reserve doubles once more to 384, and the new items
    // read as zero bytes.
    darray_append_nulls(&e, 93);
    EXPECT_EQ(e.reserved, 384u);
    for (uint32_t i = 100; i < 193; ++i) {
        auto* p = static_cast<char*>(darray_get(&e, i));
        for (int k = 0; k < 20; ++k) ASSERT_EQ(p[k], 0);
    }
    darray_reserve(&e, 10);  // never shrinks
    EXPECT_EQ(e.reserved, 384u);
    // Shrinking trims the reserve to the size, 193, but an empty array still keeps one slot.
    darray_shrink(&e);
    EXPECT_EQ(e.reserved, 193u);
    e.size = 0;
    darray_shrink(&e);
    EXPECT_EQ(e.reserved, 1u);
    darray_free(&e);
}

TEST(DArray, RemoveKeepsOrderRemoveFastMovesTheLast) {
    struct Case {
        const char* start;
        uint32_t index;
        bool fast;
        const char* expect;
    } cases[] = {
        {"abc", 0, true, "cb"},  {"abc", 0, false, "bc"}, {"abc", 2, true, "ab"},
        {"abc", 2, false, "ab"}, {"abc", 1, true, "ac"},  {"a", 0, true, ""},
    };
    for (const Case& c : cases) {
        DArray d = darray_create(1, 0);
        darray_append_multi(&d, c.start, (uint32_t)strlen(c.start));
        // Removing with the fast variant moves the last item into the gap: index 0 of "abc" gives
        // "cb", while the ordered removal gives "bc".
        if (c.fast)
            darray_remove_fast(&d, c.index);
        else
            darray_remove(&d, c.index);
        std::vector<char> got = chars(d);
        EXPECT_EQ(std::string(got.begin(), got.end()), c.expect)
            << c.start << " " << c.index << " " << c.fast;
        darray_free(&d);
    }
}

// Random operations against std::vector, from a tiny reserve so growth is
// frequent; items are sometimes taken from the array itself.
TEST(DArray, MatchesVectorOverRandomOperations) {
    uint32_t base = mem_count();
    std::mt19937 rng(42);
    DArray d = darray_create(sizeof(Item), 1);
    std::vector<Item> ref;
    for (int step = 0; step < 20000; ++step) {
        Item it{(uint32_t)rng(), (uint32_t)rng(), (uint32_t)step};
        uint32_t n = (uint32_t)ref.size();
        // Past 256 items only removals: the array stays small, the checks cheap.
        uint32_t op = n > 256 ? 4 + rng() % 2 : (uint32_t)(rng() % 9);
        switch (op) {
            case 0:
            case 1:
                darray_append(&d, &it);
                ref.push_back(it);
                break;
            case 2: {
                uint32_t idx = rng() % (n + 1);
                darray_insert(&d, idx, &it);
                ref.insert(ref.begin() + idx, it);
                break;
            }
            case 3: {
                uint32_t k = rng() % 5;
                std::vector<Item> many(k, it);
                darray_append_multi(&d, many.data(), k);
                ref.insert(ref.end(), many.begin(), many.end());
                break;
            }
            case 4:
                if (n) {
                    uint32_t idx = rng() % n;
                    darray_remove(&d, idx);
                    ref.erase(ref.begin() + idx);
                }
                break;
            case 5:
                if (n) {
                    uint32_t idx = rng() % n;
                    darray_remove_fast(&d, idx);
                    ref[idx] = ref.back();
                    ref.pop_back();
                }
                break;
            case 6:
                // The item is passed as a pointer into the array itself, so darray_append and
                // darray_insert must read it correctly even when they grow or shift the buffer;
                // the reference takes its copy first.
                if (n) {  // copy an item of the array onto its end or into it
                    uint32_t from = rng() % n, to = rng() % (n + 1);
                    Item copy = ref[from];
                    if (rng() % 2) {
                        darray_append(&d, darray_get(&d, from));
                        ref.push_back(copy);
                    } else {
                        darray_insert(&d, to, darray_get(&d, from));
                        ref.insert(ref.begin() + to, copy);
                    }
                }
                break;
            case 7: {
                uint32_t k = rng() % 3;
                darray_append_nulls(&d, k);
                ref.insert(ref.end(), k, Item{0, 0, 0});
                break;
            }
            case 8:
                if (rng() % 4 == 0) darray_shrink(&d);
                break;
        }
        // Checked after every step: the reserve never drops to zero and always covers the size.
        ASSERT_GE(d.reserved, 1u);
        ASSERT_GE(d.reserved, d.size);
        ASSERT_EQ(contents(d), ref) << "step " << step;
    }
    darray_free(&d);
    EXPECT_EQ(mem_count(), base);
}

TEST(DArray, BlockIsTrackedUnderTheCallerThenUnderTheGrowthSite) {
    TempDir dir;
    // Four-byte items with a reserve of two make an 8-byte block, which the dump lists under the
    // given caller file and line.
    DArray d = darray_create_tracked(4, 2, "caller.cpp", 123);
    std::string path = dir.file("d.txt");
    mem_dump(path.c_str());
    EXPECT_NE(read_file(path).find("caller.cpp:123:\t8\t"), std::string::npos);
    uint32_t x = 7;
    // The third append outgrows the reserve of two, so the block is reallocated and the dump then
    // names darray.cpp instead of the caller.
    for (int i = 0; i < 3; ++i) darray_append(&d, &x);
    mem_dump(path.c_str());
    std::string dump = read_file(path);
    EXPECT_EQ(dump.find("caller.cpp:123:"), std::string::npos);
    EXPECT_NE(dump.find("darray.cpp:"), std::string::npos);
    darray_free(&d);
}
