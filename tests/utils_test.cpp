/*
 * Unit tests for the korvo utility routines: the seeded random generator, murmur hashing, three
 * generic sorts and an int heapsort, the LZ codec, base64 and endian swaps. The codec and base64
 * helpers copy each result into a std::vector or std::string and release the tracked block, so
 * tests compare plain values. Tests that depend on tracked allocation read mem_count or mem_stats
 * before and after the call. The sort tests share the file-level item_size with make_items and
 * as_items, and LZ output is checked byte for byte against the lzref reference encoder.
 */
#include "korvo/utils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "korvo/memory.h"
#include "lz_reference.h"

namespace {

// Returns the tracked allocator's counters by value, so two snapshots can be subtracted.
MemStats stats_now() {
    MemStats s;
    mem_stats(&s);
    return s;
}

// A tracked block handed back by the codecs, released at scope end.
struct Block {
    // Returned by a codec and released with MEM_FREE when the Block goes out of scope, after the
    // caller has copied its bytes out.
    uint8_t* p;
    ~Block() { MEM_FREE(p); }
};

// lz_compress reports the packed length through size, and the Block frees its buffer once the
// vector holds a copy.
std::vector<uint8_t> lz(const std::vector<uint8_t>& in) {
    uint32_t size = 0;
    Block b{lz_compress(in.data(), (uint32_t)in.size(), &size)};
    return std::vector<uint8_t>(b.p, b.p + size);
}

std::vector<uint8_t> unlz(const std::vector<uint8_t>& in) {
    // An exact-size heap copy, so reading past the end shows under ASan.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[in.size() + (in.empty() ? 1 : 0)]);
    // For empty input one byte is still allocated, so the decoder gets a real pointer while the
    // length passed is 0 and nothing is copied.
    if (!in.empty()) memcpy(copy.get(), in.data(), in.size());
    uint32_t size = 0;
    Block b{lz_decompress(copy.get(), (uint32_t)in.size(), &size)};
    return std::vector<uint8_t>(b.p, b.p + size);
}

// Bytes come from a fixed seed, and alphabet bounds every byte to 0..alphabet-1, so alphabet 2
// gives only 0 and 1 and many repeats.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed, int alphabet = 256) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = (uint8_t)(g() % alphabet);
    return v;
}

}  // namespace

// ---- Random numbers ---------------------------------------------------------

TEST(Random, PinnedSequenceAndInstancesAgree) {
    // The global generator is reseeded so its first two outputs can be pinned, and any change to
    // the generator breaks these values.
    rand_init(432);
    EXPECT_EQ(rand_uint(), 0xD5F9C12Cu);
    EXPECT_EQ(rand_uint(), 0xC226E382u);

    // An instance of its own runs the same sequence, through several refills,
    // and is unaffected by the global one.
    uint32_t live = mem_count();
    RndContext ctx = nullptr;
    rand_init_ex(&ctx, 432);
    // rand_init_ex allocates exactly one tracked block for the context, and rand_free_ex below
    // must give it back.
    EXPECT_EQ(mem_count(), live + 1);
    rand_init(432);
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(rand_uint_ex(ctx), rand_uint()) << i;
    // Reseeding an existing context restarts it at the same first value as a fresh seed of 432.
    rand_seed_ex(ctx, 432);
    EXPECT_EQ(rand_uint_ex(ctx), 0xD5F9C12Cu);
    rand_free_ex(ctx);
    EXPECT_EQ(mem_count(), live);
}

// Each derived call must use exactly one raw value: a separate context with the same seed is
// advanced once per derived call, so any extra or skipped draw shifts every later comparison.
TEST(Random, DerivedValuesFollowTheRawSequence) {
    RndContext raw = nullptr;
    rand_init_ex(&raw, 99);
    rand_init(99);
    struct Range {
        int32_t min, max;
    };
    for (Range r :
         {Range{5, 6}, Range{-10, 10}, Range{0, 3}, Range{-2000000000, 2000000000}, Range{7, 7}}) {
        for (int i = 0; i < 200; ++i) {
            uint32_t u = rand_uint_ex(raw);
            int32_t v = rand_int(r.min, r.max);
            // The raw value is drawn even when min equals max, so rand_int must still consume one
            // value in that case.
            if (r.max == r.min) {
                ASSERT_EQ(v, r.min);
                continue;
            }
            ASSERT_GE(v, r.min);
            ASSERT_LT(v, r.max);
            // rand_int gives min + u % (max - min), with max excluded, worked in unsigned 32-bit
            // so wide ranges fit. For -2000000000..2000000000 the span is 4000000000, which fits
            // in uint32 but not int32, and for 5..6 the result is always 5.
            ASSERT_EQ((uint32_t)v, (uint32_t)r.min + u % ((uint32_t)r.max - (uint32_t)r.min));
        }
    }
    for (int i = 0; i < 1000; ++i) {
        uint32_t u = rand_uint_ex(raw);
        float f = rand_float();
        // rand_float keeps the top 31 bits and divides by 2^31. The largest value, (2^31 - 1) /
        // 2^31, rounds to 1.0f in float, so the upper check is inclusive.
        ASSERT_EQ(f, (float)(u >> 1) / 2147483648.0f);
        ASSERT_GE(f, 0.0f);
        ASSERT_LE(f, 1.0f);
        u = rand_uint_ex(raw);
        // rand_float_range scales the next raw value the same way as -3 + f * 8, so f = 0.5 gives
        // 1.0.
        ASSERT_EQ(rand_float_range(-3.0f, 5.0f), -3.0f + ((float)(u >> 1) / 2147483648.0f) * 8.0f);
    }
    rand_free_ex(raw);
}

// ---- Hashing ----------------------------------------------------------------

TEST(Hash, MurmurFixedValues) {
    // These are pinned outputs, and empty input with seed 0 hashes to 0.
    EXPECT_EQ(hash_murmur("abc", 3, 7), 0x29704D96u);
    EXPECT_EQ(hash_murmur("", 0, 0), 0u);
}

// ---- Sorting ----------------------------------------------------------------

namespace {

// Items are blobs of `item_size` bytes ordered by their first byte only, so
// there are many ties; the rest carries the original position.
size_t item_size = 1;
int by_first_byte(const void* a, const void* b) {
    return (int)*static_cast<const uint8_t*>(a) - (int)*static_cast<const uint8_t*>(b);
}

// Item i gets a random key in 0..15, and each byte k >= 1 holds byte (k - 1) % 4 of i plus k,
// truncated to 8 bits. For size 3 and i = 300 that gives 301 & 0xFF = 45 and 1 + 2 = 3, so items
// with equal keys usually differ in their tails and stable order can be seen.
std::vector<uint8_t> make_items(size_t count, size_t size, uint32_t seed) {
    std::mt19937 g(seed);
    std::vector<uint8_t> v(count * size);
    for (size_t i = 0; i < count; ++i) {
        v[i * size] = (uint8_t)(g() % 16);
        for (size_t k = 1; k < size; ++k)
            v[i * size + k] = (uint8_t)((i >> (8 * ((k - 1) % 4))) + k);
    }
    return v;
}

// Splits the flat buffer into one string per item, so whole items, tails included, compare with
// ==.
std::vector<std::string> as_items(const std::vector<uint8_t>& v, size_t size) {
    std::vector<std::string> out;
    for (size_t i = 0; i < v.size(); i += size) out.emplace_back((const char*)&v[i], size);
    return out;
}

}  // namespace

// std::stable_sort on the key gives the one correct stable order. Insertion sort must match it
// exactly, while heapsort and mergesort are held only to key order and the same multiset of items.
TEST(Sort, EverySortAgainstStableSort) {
    using SortFn = void (*)(void*, size_t, size_t, SortCmp);
    struct Algo {
        const char* name;
        SortFn fn;
        bool stable;
    };
    const Algo algos[] = {{"heapsort", sort_heapsort, false},
                          {"mergesort", sort_mergesort, false},
                          {"insertion", sort_insertion, true}};
    for (size_t size : {1, 3, 4, 8, 13, 300}) {
        item_size = size;
        for (size_t count : {0, 1, 2, 3, 4, 5, 7, 8, 9, 16, 17, 31, 100, 255, 300, 1000}) {
            auto input = make_items(count, size, (uint32_t)(count * 31 + size));
            auto expect = as_items(input, size);
            // The cast to uint8_t matters because std::string holds char, which may be signed.
            std::stable_sort(expect.begin(), expect.end(), [](const auto& a, const auto& b) {
                return (uint8_t)a[0] < (uint8_t)b[0];
            });
            for (const Algo& algo : algos) {
                auto data = input;
                algo.fn(data.data(), count, size, by_first_byte);
                auto got = as_items(data, size);
                SCOPED_TRACE(std::string(algo.name) + " size " + std::to_string(size) + " count " +
                             std::to_string(count));
                if (algo.stable) {
                    ASSERT_EQ(got, expect);
                } else {
                    // Same order of keys and the same items.
                    for (size_t i = 0; i < count; ++i) ASSERT_EQ(got[i][0], expect[i][0]) << i;
                    // Sorting both sides by whole bytes turns the item lists into multisets, so a
                    // lost or duplicated item fails even when the keys line up.
                    std::sort(got.begin(), got.end());
                    auto all = expect;
                    std::sort(all.begin(), all.end());
                    ASSERT_EQ(got, all);
                }
            }
        }
    }
}

TEST(Sort, HeapsortIntAgainstStdSort) {
    std::mt19937 g(5);
    for (size_t count : {0, 1, 2, 3, 10, 1000, 4097}) {
        for (uint32_t range : {3u, 0xFFFFFFFFu}) {
            std::vector<int32_t> v(count);
            for (auto& x : v) x = (int32_t)(range == 0xFFFFFFFFu ? g() : g() % range);
            // Both int32 extremes are forced in whenever there are more than two items, so
            // comparisons at the limits of the type are exercised.
            if (count > 2) v[0] = INT32_MIN, v[1] = INT32_MAX;
            auto expect = v;
            std::sort(expect.begin(), expect.end());
            sort_heapsort_int(v.data(), v.size());
            ASSERT_EQ(v, expect) << count;
        }
    }
}

// From the cases, the buffer is count * size bytes: it stays on the stack up to 1023 bytes (200*4
// = 800, 341*3 = 1023) and becomes one tracked heap allocation from 1024 bytes (1024*1, 342*3 =
// 1026, 300*4 = 1200).
TEST(Sort, MergesortBufferOnStackUpTo1023BytesElseTrackedHeap) {
    struct Case {
        size_t count, size;
        bool heap;
    };
    for (Case c : {Case{300, 4, true}, Case{200, 4, false}, Case{1023, 1, false},
                   Case{1024, 1, true}, Case{341, 3, false}, Case{342, 3, true}}) {
        item_size = c.size;
        auto data = make_items(c.count, c.size, 1);
        MemStats before = stats_now();
        sort_mergesort(data.data(), c.count, c.size, by_first_byte);
        MemStats after = stats_now();
        EXPECT_EQ(after.n_allocations - before.n_allocations, c.heap ? 1u : 0u) << c.count;
        EXPECT_EQ(after.n_frees - before.n_frees, c.heap ? 1u : 0u) << c.count;
        // bytes_allocated back at its starting value shows any heap buffer was freed before the
        // sort returned.
        EXPECT_EQ(after.bytes_allocated, before.bytes_allocated);
        if (c.heap) {
            // The peak must have risen by at least the buffer's size while the buffer was held.
            EXPECT_GE(after.peak_bytes_allocated, before.bytes_allocated + c.count * c.size);
        }
        for (size_t i = 1; i < c.count; ++i) ASSERT_LE(data[(i - 1) * c.size], data[i * c.size]);
    }
}

// ---- LZ codec ---------------------------------------------------------------

TEST(Lz, SixByteExampleAndEmptyInput) {
    // Six equal bytes pack to the eight pinned bytes and decode back. Empty input packs to four
    // zero bytes and decodes to nothing.
    std::vector<uint8_t> six(6, 'a');
    EXPECT_EQ(lz(six), (std::vector<uint8_t>{6, 0, 0, 0, 0x02, 'a', 0x00, 0x10}));
    EXPECT_EQ(unlz(lz(six)), six);
    EXPECT_EQ(lz({}), (std::vector<uint8_t>{0, 0, 0, 0}));
    EXPECT_TRUE(unlz({0, 0, 0, 0}).empty());
}

TEST(Lz, ByteIdenticalToThePlainSearchAndRoundTrips) {
    struct Case {
        std::string name;
        std::vector<uint8_t> data;
    };
    std::vector<Case> cases;
    for (size_t n : {1, 2, 3, 4, 35, 36, 2047, 2048, 2049, 5000})
        cases.push_back({"random " + std::to_string(n), random_bytes(n, (uint32_t)n)});
    for (int alphabet : {2, 3, 4, 16})
        cases.push_back({"alphabet " + std::to_string(alphabet), random_bytes(9000, 7, alphabet)});
    // Repeating one random unit of length period to at least 7000 bytes gives matches at exactly
    // that distance.
    for (size_t period : {1, 2, 3, 5, 33, 34, 35, 100, 2047, 2048, 2049}) {
        auto unit = random_bytes(period, (uint32_t)period + 1000);
        std::vector<uint8_t> v;
        while (v.size() < 7000) v.insert(v.end(), unit.begin(), unit.end());
        cases.push_back({"period " + std::to_string(period), v});
    }
    cases.push_back({"tiles", lzref::tile_data(60000, 1)});
    // Long: a mix of everything, well past many window lengths.
    std::vector<uint8_t> mix = lzref::tile_data(40000, 2);
    // mix appends every earlier case after fresh tile data, so matches can reach back across
    // different kinds of data.
    for (const auto& c : cases) mix.insert(mix.end(), c.data.begin(), c.data.end());
    cases.push_back({"mix", mix});

    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto packed = lz(c.data);
        // The packed form must equal lzref::compress byte for byte, not merely decode correctly.
        ASSERT_EQ(packed, lzref::compress(c.data.data(), (uint32_t)c.data.size()));
        // The bound is the literal_only size used in the window test below: 4 + n + (n + 7) / 8.
        // For 5000 bytes that is 4 + 5000 + 625 = 5629.
        ASSERT_LE(packed.size(), 4 + c.data.size() + (c.data.size() + 7) / 8);
        ASSERT_EQ(unlz(packed), c.data);
    }
}

TEST(Lz, RepeatsMoreThanTheWindowBackAreLiterals) {
    // Low bytes, then a gap of high bytes in which no three bytes repeat (pairs
    // from two disjoint ranges counting up), then the low bytes again.
    auto head = random_bytes(100, 3, 128);
    // The distance from the repeated head back to the first one is gap + 100. At 2200 no match may
    // be found and the output must be the literal-only size, while at 2000 it must save more than
    // 80 bytes.
    for (size_t gap : {2100, 1900}) {
        std::vector<uint8_t> v = head;
        // Byte pairs carry i's low six bits and its high bits in two disjoint ranges, so every
        // three-byte run inside the gap occurs once and the gap offers nothing to match.
        for (size_t i = 0; i < gap / 2; ++i) {
            v.push_back((uint8_t)(0x80 | (i & 0x3F)));
            v.push_back((uint8_t)(0xC0 | (i >> 6)));
        }
        v.insert(v.end(), head.begin(), head.end());
        auto packed = lz(v);
        size_t literal_only = 4 + v.size() + (v.size() + 7) / 8;
        if (gap == 2100) {
            EXPECT_EQ(packed.size(), literal_only);
        } else {
            EXPECT_LT(packed.size(), literal_only - 80);
        }
        EXPECT_EQ(unlz(packed), v);
    }
}

TEST(Lz, DamagedInputStaysInBounds) {
    auto data = lzref::tile_data(5000, 9);
    auto packed = lz(data);
    // Every truncation decodes to a prefix of the original.
    for (size_t cut = 0; cut < packed.size(); cut += (cut < 64 ? 1 : 37)) {
        // The cut steps by one through the first 64 bytes and by 37 after that. No cut keeps the
        // whole packed stream, so the output must be strictly shorter and must match the original
        // from the start.
        auto got = unlz(std::vector<uint8_t>(packed.begin(), packed.begin() + cut));
        ASSERT_LT(got.size(), data.size()) << cut;
        ASSERT_TRUE(std::equal(got.begin(), got.end(), data.begin())) << cut;
    }
    struct Case {
        const char* name;
        std::vector<uint8_t> in;
        size_t expect;
    };
    const Case cases[] = {
        {"reference before any output", {1, 0, 0, 0, 0x01, 0x00, 0x00}, 0},
        {"reference to the byte being written", {4, 0, 0, 0, 0x02, 'x', 0x01, 0x00}, 1},
        {"huge declared length", {0xFF, 0xFF, 0xFF, 0xFF, 0x00, 'a', 'b'}, 2},
        {"huge length, all references", {0xFF, 0xFF, 0xFF, 0xFF, 0xFE, 'a', 0, 0xF8, 0, 0xF8}, 69},
        {"trailing bytes ignored", {2, 0, 0, 0, 0x00, 'a', 'b', 'c', 'd'}, 2},
        {"reference cut at the declared length", {5, 0, 0, 0, 0x02, 'a', 0x00, 0xF8}, 5},
    };
    // Each malformed stream must decode without crashing to exactly the listed number of bytes,
    // which pins where decoding stops in each case.
    for (const Case& c : cases) EXPECT_EQ(unlz(c.in).size(), c.expect) << c.name;
}

// ---- Base64 -----------------------------------------------------------------

namespace {
// Copies the encoded text into the returned string and then frees the tracked buffer with
// MEM_FREE.
std::string b64(const std::string& in) {
    size_t size = 0;
    char* p = base64_encode(in.data(), in.size(), &size);
    std::string out(p, size);
    MEM_FREE(p);
    return out;
}
std::string unb64(const std::string& in) {
    // Makes a heap copy with one spare byte, so the pointer stays valid for empty text.
    std::unique_ptr<char[]> copy(new char[in.size() + 1]);
    memcpy(copy.get(), in.data(), in.size());
    size_t size = 0;
    Block b{base64_decode(copy.get(), in.size(), &size)};
    return std::string((const char*)b.p, size);
}
}  // namespace

TEST(Base64, ExamplesAndRoundTrips) {
    // These are pinned encodings for one, two and three bytes, where short final groups are padded
    // with '='.
    EXPECT_EQ(b64("abc"), "hJ2Y");
    EXPECT_EQ(b64("a"), "hB==");
    EXPECT_EQ(b64("ab"), "hJG=");
    EXPECT_EQ(b64(""), "");
    for (size_t n = 0; n < 200; ++n) {
        auto bytes = random_bytes(n, (uint32_t)n);
        std::string s(bytes.begin(), bytes.end());
        std::string text = b64(s);
        // Each started group of three bytes becomes four characters: n = 4 gives (4 + 2) / 3 * 4 =
        // 8.
        ASSERT_EQ(text.size(), (n + 2) / 3 * 4);
        ASSERT_EQ(unb64(text), s) << n;
    }
    // The low six bits of the first byte come first.
    EXPECT_EQ(b64(std::string("\x3F\x00\x00", 3)), "/AAA");
    EXPECT_EQ(b64(std::string("\x00\x00\xFC", 3)), "AAA/");
}

TEST(Base64, OddTextsDecodeInBounds) {
    struct Case {
        std::string text;
        std::string expect;
    };
    const Case cases[] = {
        {"", ""},
        {"h", ""},
        {"hJ2", ""},
        {"hJ2Yx", "abc"},
        {"hJ2Y=", "abc"},
        {"====", ""},
        {"a===", ""},
        {"hJ2Y====", "ab"},  // each trailing '=' takes a byte off the whole
        {"========", ""},
        {"!!!!", std::string(3, '\0')},
        {"hJ2YhB==", "abca"},
    };
    // Incomplete final groups decode to nothing and characters after a full group are ignored.
    // Characters outside the alphabet decode as zero bits, as four '!' giving three zero bytes
    // shows.
    for (const Case& c : cases) EXPECT_EQ(unb64(c.text), c.expect) << c.text;
}

// These checks hold only on a little-endian host: the swap functions leave values alone, and four
// bytes stored low byte first read back as 0x12345678.
TEST(Endian, LittleEndianHostLeavesValues) {
    EXPECT_EQ(endian_swap2(17), 17);
    EXPECT_EQ(endian_swap4(0x12345678u), 0x12345678u);
    uint8_t bytes[4] = {0x78, 0x56, 0x34, 0x12};
    uint32_t v;
    memcpy(&v, bytes, 4);
    EXPECT_EQ(endian_swap4(v), 0x12345678u);
}
