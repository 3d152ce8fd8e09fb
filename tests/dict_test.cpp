#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <unordered_map>
#include <vector>

#include "korvo/datastruct.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

namespace {

uint32_t key_hash(const std::string& k) { return hash_murmur(k.data(), k.size(), 7); }

// Distinct keys whose hash has the given low bits, so their home buckets
// coincide in every table of up to 2^bits buckets.
std::vector<std::string> keys_with_low_bits(uint32_t bits, uint32_t value, size_t n,
                                            const char* prefix) {
    std::vector<std::string> out;
    uint32_t mask = (1u << bits) - 1;
    for (uint32_t i = 0; out.size() < n; ++i) {
        std::string k = prefix + std::to_string(i);
        if ((key_hash(k) & mask) == value) out.push_back(k);
    }
    return out;
}

void* as_data(uintptr_t v) { return reinterpret_cast<void*>(v); }

// Every occupied bucket is marked in its home's bitmap at its distance (below
// 32), every bitmap bit names an occupied bucket of that home, and each
// stored hash is the key's hash. Returns the number of entries.
uint32_t check_dict(const Dict& d) {
    uint32_t n = d.mask + 1, entries = 0, bits = 0;
    EXPECT_EQ(n & d.mask, 0u) << "bucket count not a power of two";
    for (uint32_t i = 0; i < n; ++i) {
        const DictEntry& e = d.buckets[i];
        bits += (uint32_t)std::popcount(e.hop);
        for (uint32_t hop = e.hop; hop; hop &= hop - 1) {
            const DictEntry& t = d.buckets[(i + (uint32_t)std::countr_zero(hop)) & d.mask];
            EXPECT_TRUE(t.key && (t.hash & d.mask) == i) << "bucket " << i;
        }
        if (!e.key) {
            EXPECT_TRUE(e.data == nullptr && e.hash == 0) << "bucket " << i;
            continue;
        }
        entries++;
        EXPECT_EQ(e.hash, hash_murmur(e.key, strlen(e.key), 7));
        uint32_t home = e.hash & d.mask, dist = (i - home) & d.mask;
        EXPECT_LT(dist, 32u);
        EXPECT_TRUE(d.buckets[home].hop >> dist & 1) << "bucket " << i;
    }
    EXPECT_EQ(bits, entries);
    return entries;
}

// Distinct 8-byte keys that all have the same full hash as "collide!". The
// hash mixes one 4-byte block at a time and each mixing step can be undone,
// so for any first block there is a second block that lands on the target.
std::vector<std::string> keys_with_one_hash(size_t n) {
    constexpr uint32_t m = 0x5BD1E995;
    uint32_t minv = m;  // inverse of m modulo 2^32 by Newton's iteration
    for (int i = 0; i < 5; ++i) minv *= 2 - m * minv;
    auto mix = [&](uint32_t k) {
        k *= m;
        k ^= k >> 24;
        return k * m;
    };
    auto unmix = [&](uint32_t k) {
        k *= minv;
        k ^= k >> 24;
        return k * minv;
    };
    auto block = [](const char* p) {
        uint32_t k;
        memcpy(&k, p, 4);
        return k;
    };
    const char* base = "collide!";
    uint32_t h0 = 7u ^ 8u;
    uint32_t target = (h0 * m ^ mix(block(base))) * m ^ mix(block(base + 4));
    std::vector<std::string> out{base};
    for (uint32_t i = 0; out.size() < n; ++i) {
        char key[9] = {};
        snprintf(key, sizeof key, "%04x", i);
        uint32_t h1 = h0 * m ^ mix(block(key));
        uint32_t second = unmix(target ^ h1 * m);
        memcpy(key + 4, &second, 4);
        if (strlen(key) == 8) out.push_back(key);
    }
    return out;
}

}  // namespace

TEST(Dict, GrowsAtThe57thEntryOfSixtyFour) {
    Dict d;
    dict_init(&d);
    EXPECT_EQ(d.mask, 63u);
    std::vector<std::string> keys;
    for (int i = 0; i < 57; ++i) keys.push_back("key" + std::to_string(i));
    for (int i = 0; i < 56; ++i) dict_set(&d, keys[i].c_str(), as_data(i + 1));
    EXPECT_EQ(d.mask, 63u);
    EXPECT_EQ(d.count, 56u);
    dict_set(&d, keys[0].c_str(), as_data(99));  // present: no growth, no count
    EXPECT_EQ(d.count, 56u);
    dict_set(&d, keys[56].c_str(), as_data(57));
    EXPECT_EQ(d.mask, 127u);
    EXPECT_EQ(check_dict(d), 57u);
    EXPECT_EQ(dict_get(&d, keys[0].c_str()), as_data(99));
    for (int i = 1; i < 57; ++i) EXPECT_EQ(dict_get(&d, keys[i].c_str()), as_data(i + 1));
    dict_free(&d);
}

TEST(Dict, SetInsertDeleteOfOneKey) {
    Dict d;
    dict_init(&d);
    std::string first = "apple", copy = "apple", other = "pear";
    EXPECT_EQ(dict_get(&d, "apple"), nullptr);
    EXPECT_EQ(dict_entry(&d, "apple"), nullptr);
    dict_set(&d, first.c_str(), as_data(1));
    dict_set(&d, copy.c_str(), as_data(2));  // same bytes, other pointer
    DictEntry* e = dict_entry(&d, "apple");
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->key, first.c_str());  // the first key pointer stays
    EXPECT_EQ(e->data, as_data(2));
    EXPECT_FALSE(dict_insert(&d, copy.c_str(), as_data(3)));
    EXPECT_EQ(dict_get(&d, "apple"), as_data(2));
    EXPECT_TRUE(dict_insert(&d, other.c_str(), as_data(4)));
    EXPECT_EQ(dict_delete(&d, "apple"), as_data(2));
    EXPECT_EQ(dict_get(&d, "apple"), nullptr);
    EXPECT_EQ(dict_delete(&d, "apple"), nullptr);
    dict_set(&d, copy.c_str(), as_data(5));
    EXPECT_EQ(dict_get(&d, "apple"), as_data(5));
    EXPECT_EQ(dict_get(&d, "pear"), as_data(4));
    EXPECT_EQ(dict_get(&d, ""), nullptr);
    dict_set(&d, "", as_data(6));  // the empty key is a key like any other
    EXPECT_EQ(dict_get(&d, ""), as_data(6));
    EXPECT_EQ(check_dict(d), 3u);
    dict_free(&d);
}

// A key whose bucket lies past a bucket emptied by a delete is still found by
// dict_insert, which must not add it a second time.
TEST(Dict, InsertSeesAKeyBehindAHole) {
    auto keys = keys_with_low_bits(6, 5, 3, "hole");
    Dict d;
    dict_init(&d);
    for (size_t i = 0; i < keys.size(); ++i) dict_set(&d, keys[i].c_str(), as_data(i + 1));
    EXPECT_EQ(dict_delete(&d, keys[0].c_str()), as_data(1));
    EXPECT_FALSE(dict_insert(&d, keys[2].c_str(), as_data(9)));
    EXPECT_EQ(dict_delete(&d, keys[2].c_str()), as_data(3));
    EXPECT_EQ(dict_get(&d, keys[2].c_str()), nullptr);
    EXPECT_EQ(check_dict(d), 1u);
    dict_free(&d);
}

// In 64 buckets: 20 keys homed at 20 fill buckets 20..39, 20 keys homed at 0
// fill 0..19. One more key homed at 0 finds its first empty bucket at
// distance 40; the entry in bucket 20 moves to 40 and the new key takes 20.
TEST(Dict, DisplacementBringsTheEmptyBucketInRange) {
    auto at20 = keys_with_low_bits(6, 20, 20, "a");
    auto at0 = keys_with_low_bits(6, 0, 21, "b");
    Dict d;
    dict_init(&d);
    for (auto& k : at20) dict_set(&d, k.c_str(), as_data(1));
    for (size_t i = 0; i < 20; ++i) dict_set(&d, at0[i].c_str(), as_data(2));
    EXPECT_EQ(d.buckets[20].key, at20[0].c_str());
    EXPECT_TRUE(dict_insert(&d, at0[20].c_str(), as_data(3)));
    EXPECT_EQ(d.mask, 63u);
    EXPECT_EQ(d.buckets[40].key, at20[0].c_str());
    EXPECT_EQ(d.buckets[20].key, at0[20].c_str());
    EXPECT_EQ(d.buckets[20].hop, 0x1ffffeu);  // bit 0 moved to bit 20
    EXPECT_EQ(d.buckets[0].hop, 0x1fffffu);   // bits 0..19 and the new 20
    EXPECT_EQ(check_dict(d), 41u);
    for (auto& k : at20) EXPECT_EQ(dict_get(&d, k.c_str()), as_data(1));
    EXPECT_EQ(dict_get(&d, at0[20].c_str()), as_data(3));
    dict_free(&d);
}

// 33 keys sharing one home: the 33rd has nothing that can move closer, so the
// table grows (as often as needed) and every key stays reachable.
TEST(Dict, FullNeighbourhoodGrowsTheTable) {
    auto keys = keys_with_low_bits(6, 0, 33, "n");
    Dict d;
    dict_init(&d);
    for (size_t i = 0; i < 32; ++i) EXPECT_TRUE(dict_insert(&d, keys[i].c_str(), as_data(i + 1)));
    EXPECT_EQ(d.mask, 63u);
    EXPECT_TRUE(dict_insert(&d, keys[32].c_str(), as_data(33)));
    EXPECT_GE(d.mask, 127u);
    EXPECT_EQ(check_dict(d), 33u);
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ(dict_get(&d, keys[i].c_str()), as_data(i + 1));
    dict_free(&d);
}

TEST(Dict, ThirtyTwoKeysOfOneHashFitAndAThirtyThirdIsRefused) {
    auto keys = keys_with_one_hash(33);
    uint32_t h = key_hash(keys[0]);
    for (auto& k : keys) ASSERT_EQ(key_hash(k), h);
    Dict d;
    dict_init(&d);
    for (size_t i = 0; i < 32; ++i) dict_set(&d, keys[i].c_str(), as_data(i + 1));
    EXPECT_EQ(dict_delete(&d, keys[5].c_str()), as_data(6));
    dict_set(&d, keys[5].c_str(), as_data(6));
    EXPECT_FALSE(dict_insert(&d, keys[31].c_str(), as_data(0)));
    EXPECT_EQ(check_dict(d), 32u);
    for (size_t i = 0; i < 32; ++i) EXPECT_EQ(dict_get(&d, keys[i].c_str()), as_data(i + 1));
    EXPECT_EQ(dict_get(&d, keys[32].c_str()), nullptr);
    EXPECT_EXIT(dict_set(&d, keys[32].c_str(), as_data(33)), testing::ExitedWithCode(1),
                "too many keys share one hash neighbourhood");
    dict_free(&d);
}

// Long random sequences of set, insert, delete and get against
// std::unordered_map. One key set shares the low 12 hash bits in small groups
// (homes collide in every table up to 4096 buckets and entries get displaced);
// the other is ordinary.
TEST(Dict, MatchesUnorderedMapOverRandomOperations) {
    uint32_t base = mem_count();
    std::vector<std::vector<std::string>> pools;
    {
        std::vector<std::string> colliding;
        for (uint32_t g = 0; g < 12; ++g) {
            auto group = keys_with_low_bits(12, g * 3, 40, ("c" + std::to_string(g) + "_").c_str());
            colliding.insert(colliding.end(), group.begin(), group.end());
        }
        pools.push_back(std::move(colliding));
        std::vector<std::string> plain;
        for (int i = 0; i < 3000; ++i) plain.push_back("plain/" + std::to_string(i * 7919));
        pools.push_back(std::move(plain));
    }
    for (size_t p = 0; p < pools.size(); ++p) {
        const auto& keys = pools[p];
        std::mt19937 rng(100 + (uint32_t)p);
        Dict d;
        dict_init(&d);
        std::unordered_map<std::string, uintptr_t> ref;
        for (int step = 0; step < 60000; ++step) {
            const std::string& k = keys[rng() % keys.size()];
            uintptr_t v = rng() | 1;
            // Phases: mostly adding, then mostly deleting, then mixed.
            int phase = step / 20000;
            uint32_t r = rng() % 10;
            bool add = phase == 0 ? r < 7 : phase == 1 ? r < 3 : r < 5;
            if (add) {
                if (rng() % 2) {
                    dict_set(&d, k.c_str(), as_data(v));
                    ref[k] = v;
                } else {
                    bool added = ref.emplace(k, v).second;
                    ASSERT_EQ(dict_insert(&d, k.c_str(), as_data(v)), added) << "step " << step;
                }
            } else {
                auto it = ref.find(k);
                void* expect = it == ref.end() ? nullptr : as_data(it->second);
                if (it != ref.end()) ref.erase(it);
                ASSERT_EQ(dict_delete(&d, k.c_str()), expect) << "step " << step;
            }
            const std::string& probe = keys[rng() % keys.size()];
            auto it = ref.find(probe);
            ASSERT_EQ(dict_get(&d, probe.c_str()), it == ref.end() ? nullptr : as_data(it->second))
                << "step " << step;
            if (step % 5000 == 0) {
                ASSERT_EQ(check_dict(d), ref.size());
            }
        }
        ASSERT_EQ(check_dict(d), ref.size());
        for (const auto& [k, v] : ref) ASSERT_EQ(dict_get(&d, k.c_str()), as_data(v));
        dict_free(&d);
    }
    EXPECT_EQ(mem_count(), base);
}
