#include "korvo/utils.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "korvo/log.h"
#include "korvo/memory.h"

// ---- Random numbers ---------------------------------------------------------

namespace {

constexpr uint32_t kRndN = 624;
constexpr uint32_t kRndM = 397;

constexpr void rnd_seed(uint32_t* s, uint32_t seed) {
    s[0] = seed;
    for (uint32_t i = 1; i < kRndN; ++i) s[i] = 1812433253u * ((s[i - 1] ^ (s[i - 1] >> 30)) + i);
    s[kRndN] = kRndN;
}

constexpr std::array<uint32_t, RND_STATE_WORDS> rnd_seeded(uint32_t seed) {
    std::array<uint32_t, RND_STATE_WORDS> s{};
    rnd_seed(s.data(), seed);
    return s;
}

void rnd_refill(uint32_t* s) {
    // Index i + 397 wraps at 624 - 397 = 227; the twist constant goes with a
    // low bit of 0.
    for (uint32_t i = 0; i < kRndN; ++i) {
        uint32_t y = (s[i] & 0x80000000u) | (s[(i + 1) % kRndN] & 0x7FFFFFFFu);
        uint32_t v = s[(i + kRndM) % kRndN] ^ (y >> 1);
        if ((y & 1) == 0) v ^= 0x9908B0DFu;
        s[i] = v;
    }
    s[kRndN] = 0;
}

struct State {
    // The global generator starts as if seeded with 0 until rand_init is
    // called (computed at compile time: usable from static initialisation on).
    std::array<uint32_t, RND_STATE_WORDS> rnd = rnd_seeded(0);
};
constinit State S;

RndContext global_rnd() { return S.rnd.data(); }

}  // namespace

void rand_init(uint32_t seed) { rnd_seed(global_rnd(), seed); }

void rand_init_ex(RndContext* ctx, uint32_t seed, const char* file, uint32_t line) {
    *ctx = static_cast<uint32_t*>(mem_alloc(RND_STATE_WORDS * sizeof(uint32_t), file, line));
    rnd_seed(*ctx, seed);
}

void rand_seed_ex(RndContext ctx, uint32_t seed) { rnd_seed(ctx, seed); }

void rand_free_ex(RndContext ctx) { MEM_FREE(ctx); }

uint32_t rand_uint_ex(RndContext s) {
    if (s[kRndN] >= kRndN) rnd_refill(s);
    uint32_t y = s[s[kRndN]++];
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

int32_t rand_int_ex(RndContext ctx, int32_t min, int32_t max) {
    uint32_t range = (uint32_t)max - (uint32_t)min;
    uint32_t r = rand_uint_ex(ctx);
    // An empty range would divide by zero: it gives min.
    if (range == 0) return min;
    return (int32_t)((uint32_t)min + r % range);
}

float rand_float_ex(RndContext ctx) {
    return (float)(rand_uint_ex(ctx) >> 1) * (1.0f / 2147483648.0f);
}

float rand_float_range_ex(RndContext ctx, float a, float b) {
    return a + rand_float_ex(ctx) * (b - a);
}

uint32_t rand_uint(void) { return rand_uint_ex(global_rnd()); }
int32_t rand_int(int32_t min, int32_t max) { return rand_int_ex(global_rnd(), min, max); }
float rand_float(void) { return rand_float_ex(global_rnd()); }
float rand_float_range(float a, float b) { return rand_float_range_ex(global_rnd(), a, b); }

// ---- Hashing ----------------------------------------------------------------

namespace {

constexpr uint32_t kMurmurMul = 0x5BD1E995;
constexpr int kMurmurShift = 24;

}  // namespace

uint32_t hash_murmur(const void* data, size_t length, uint32_t seed) {
    const auto* p = static_cast<const unsigned char*>(data);
    uint32_t h = seed ^ (uint32_t)length;
    while (length >= 4) {
        uint32_t k = (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) |
                     ((uint32_t)p[3] << 24);
        k *= kMurmurMul;
        k ^= k >> kMurmurShift;
        k *= kMurmurMul;
        h *= kMurmurMul;
        h ^= k;
        p += 4;
        length -= 4;
    }
    switch (length) {
        case 3: h ^= (uint32_t)p[2] << 16; [[fallthrough]];
        case 2: h ^= (uint32_t)p[1] << 6; [[fallthrough]];
        case 1: h ^= p[0]; h *= kMurmurMul;
    }
    h ^= h >> 13;
    h *= kMurmurMul;
    h ^= h >> 15;
    return h;
}

// ---- Sorting ----------------------------------------------------------------

namespace {

// Exchanges two items four bytes at a time, then byte by byte.
inline void swap_items(unsigned char* a, unsigned char* b, size_t size) {
    while (size >= 4) {
        uint32_t x, y;
        memcpy(&x, a, 4);
        memcpy(&y, b, 4);
        memcpy(a, &y, 4);
        memcpy(b, &x, 4);
        a += 4;
        b += 4;
        size -= 4;
    }
    while (size--) {
        unsigned char t = *a;
        *a++ = *b;
        *b++ = t;
    }
}

// The one heapsort, over anything that can compare and swap positions.
template <typename Cmp, typename Swap>
void heapsort_with(size_t count, Cmp cmp, Swap swap) {
    if (count < 2) return;
    for (size_t i = 1; i < count; ++i) {
        size_t c = i;
        while (c > 0) {
            size_t parent = (c - 1) / 2;
            if (cmp(c, parent) <= 0) break;
            swap(c, parent);
            c = parent;
        }
    }
    for (size_t n = count - 1; n >= 1; --n) {
        swap(0, n);
        size_t node = 0;
        for (;;) {
            size_t left = 2 * node + 1;
            if (left >= n) break;
            size_t right = left + 1;
            size_t child = (right < n && cmp(left, right) < 0) ? right : left;
            if (cmp(child, node) <= 0) break;
            swap(child, node);
            node = child;
        }
    }
}

}  // namespace

void sort_heapsort(void* data, size_t count, size_t size, SortCmp cmp) {
    auto* base = static_cast<unsigned char*>(data);
    heapsort_with(
        count, [&](size_t a, size_t b) { return cmp(base + a * size, base + b * size); },
        [&](size_t a, size_t b) { swap_items(base + a * size, base + b * size, size); });
}

void sort_heapsort_int(int32_t* values, size_t count) {
    heapsort_with(
        count,
        [&](size_t a, size_t b) { return values[a] < values[b] ? -1 : (values[a] > values[b]); },
        [&](size_t a, size_t b) { std::swap(values[a], values[b]); });
}

void sort_mergesort_ex(void* data, void* buffer, size_t count, size_t size, SortCmp cmp) {
    auto* base = static_cast<unsigned char*>(data);
    auto* buf = static_cast<unsigned char*>(buffer);
    auto at = [&](size_t i) { return base + i * size; };

    // Groups of four by a fixed compare-exchange network (pairs that fall
    // outside a short last group are skipped).
    static constexpr unsigned char kNetwork[5][2] = {{0, 2}, {1, 3}, {0, 1}, {2, 3}, {1, 2}};
    for (size_t g = 0; g < count; g += 4) {
        size_t m = std::min<size_t>(4, count - g);
        for (const auto& pair : kNetwork) {
            if (pair[1] >= m) continue;
            unsigned char* x = at(g + pair[0]);
            unsigned char* y = at(g + pair[1]);
            if (cmp(x, y) > 0) swap_items(x, y, size);
        }
    }

    for (size_t w = 4; w < count; w *= 2) {
        for (size_t i = 0; i + w < count; i += 2 * w) {
            size_t l = i, lend = i + w, r = lend, rend = std::min(i + 2 * w, count);
            unsigned char* o = buf;
            while (l < lend && r < rend) {
                if (cmp(at(l), at(r)) <= 0) {
                    memcpy(o, at(l++), size);
                } else {
                    memcpy(o, at(r++), size);
                }
                o += size;
            }
            // What is left of the right run is already in place.
            memcpy(o, at(l), (lend - l) * size);
            o += (lend - l) * size;
            memcpy(at(i), buf, (size_t)(o - buf));
        }
    }
}

void sort_mergesort(void* data, size_t count, size_t size, SortCmp cmp) {
    size_t bytes = count * size;
    if (bytes <= 1023) {
        alignas(16) unsigned char stack_buf[1023];
        sort_mergesort_ex(data, stack_buf, count, size, cmp);
    } else {
        void* heap_buf = MEM_ALLOC(bytes);
        sort_mergesort_ex(data, heap_buf, count, size, cmp);
        MEM_FREE(heap_buf);
    }
}

void sort_insertion(void* data, size_t count, size_t size, SortCmp cmp) {
    if (count < 2) return;
    auto* base = static_cast<unsigned char*>(data);
    alignas(16) unsigned char small[256];
    unsigned char* tmp =
        size <= sizeof small ? small : static_cast<unsigned char*>(MEM_ALLOC(size));
    for (size_t i = 1; i < count; ++i) {
        unsigned char* item = base + i * size;
        size_t j = 0;
        while (j < i && cmp(item, base + (i - 1 - j) * size) < 0) ++j;
        if (j == 0) continue;
        memcpy(tmp, item, size);
        memmove(base + (i - j + 1) * size, base + (i - j) * size, j * size);
        memcpy(base + (i - j) * size, tmp, size);
    }
    if (tmp != small) MEM_FREE(tmp);
}

// ---- LZ codec ---------------------------------------------------------------

namespace {

constexpr uint32_t kLzWindow = 2048;
constexpr uint32_t kLzMinMatch = 3;
constexpr uint32_t kLzMaxMatch = 34;
constexpr uint32_t kLzNone = 0xFFFFFFFFu;
constexpr uint32_t kLzHashBits = 11;
constexpr uint32_t kLzRing = 2 * kLzWindow;
constexpr uint32_t kLzRingMask = kLzRing - 1;

inline void put_u32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

// Positions of the window that share a key, oldest first. A position leaves
// (always as the head of its chain) when the window slides past it, so only
// the last kLzRing positions need links: links and keys live in rings that
// stay in cache, and a slot is reused only long after its position left.
class LzChains {
public:
    explicit LzChains(uint32_t bits) : bits_(bits) {
        size_t buckets = (size_t)1 << bits;
        size_t words = buckets * 2 + (kLzRing + 1) + kLzRing * 2;
        block_ = static_cast<uint32_t*>(MEM_ALLOC(words * sizeof(uint32_t)));
        ends_ = reinterpret_cast<Ends*>(block_);
        next_ = block_ + buckets * 2;
        bucket_ = next_ + kLzRing + 1;
        key_ = bucket_ + kLzRing;
        std::fill(block_, block_ + buckets * 2, kLzNone);
    }
    ~LzChains() { MEM_FREE(block_); }
    LzChains(const LzChains&) = delete;
    LzChains& operator=(const LzChains&) = delete;

    void add(uint32_t q, uint32_t key) {
        uint32_t h = bucket_of(key);
        uint32_t slot = q & kLzRingMask;
        next_[slot] = kLzNone;
        bucket_[slot] = h;
        key_[slot] = key;
        Ends& e = ends_[h];
        // An empty chain (head none; its tail may be stale) links through the
        // spare slot at the end of the ring.
        bool empty = e.head == kLzNone;
        next_[empty ? kLzRing : (e.tail & kLzRingMask)] = q;
        e.head = empty ? q : e.head;
        e.tail = q;
        ++added_;
    }
    // Removes every added position before `start`.
    void slide(uint32_t start) {
        for (; removed_ < start && removed_ < added_; ++removed_) {
            uint32_t slot = removed_ & kLzRingMask;
            ends_[bucket_[slot]].head = next_[slot];
        }
    }
    uint32_t first(uint32_t key) const { return ends_[bucket_of(key)].head; }
    // The newest position of key's bucket, or none.
    uint32_t last(uint32_t key) const {
        const Ends& e = ends_[bucket_of(key)];
        return e.head == kLzNone ? kLzNone : e.tail;
    }
    uint32_t next(uint32_t q) const { return next_[q & kLzRingMask]; }
    uint32_t key(uint32_t q) const { return key_[q & kLzRingMask]; }

private:
    struct Ends {
        uint32_t head;  // oldest position in the window, or none
        uint32_t tail;  // newest position (meaningful while head is not none)
    };
    uint32_t bucket_of(uint32_t key) const { return (key * 2654435761u) >> (32 - bits_); }

    uint32_t bits_;
    uint32_t* block_;
    Ends* ends_;
    uint32_t* next_;    // ring: the next newer position of the same bucket
    uint32_t* bucket_;  // ring: each position's bucket
    uint32_t* key_;     // ring: each position's key
    uint32_t added_ = 0;
    uint32_t removed_ = 0;
};

// Finds, for each position, the longest match in the window and the earliest
// window position among equally long ones, as a search over every window
// position would. The chains by the first three bytes are walked oldest
// first, so the first candidate reaching the longest possible length is the
// answer. Before the walk a couple of likely candidates (where the previous
// match would continue, the newest position of the chain) are measured: a
// length m reached there means only candidates matching m bytes matter, so
// most of the walk rejects on one four-byte comparison.
class LzMatcher {
public:
    LzMatcher(const uint8_t* src, uint32_t n) : src_(src), n_(n), chains_(bits(n)) {}

    // Adds every position before `end` not yet added.
    void insert_up_to(uint32_t end) {
        end = std::min(end, n_ >= 2 ? n_ - 2 : 0);
        for (; inserted_ < end; ++inserted_) chains_.add(inserted_, key3(inserted_));
    }

    // Longest match of at least 3 bytes for position p against window
    // positions [ws, p), everything before p inserted; returns its length (0
    // when none) and its position. Calls come with increasing p. `hint` is
    // any position worth measuring first (ignored when outside the window).
    uint32_t find(uint32_t p, uint32_t ws, uint32_t hint, uint32_t* where) {
        chains_.slide(ws);
        if (n_ - p < kLzMinMatch) return 0;
        const uint8_t* a = src_ + p;
        uint32_t limit = std::min(kLzMaxMatch, n_ - p);
        uint32_t key = key3(p);
        uint32_t first = chains_.first(key);
        if (first == kLzNone) return 0;

        // Lengths reached by the probes: the answer is at least that long.
        uint32_t best = kLzMinMatch - 1;
        auto measure = [&](uint32_t c) {
            uint32_t len = 0;
            while (len < limit && src_[c + len] == a[len]) ++len;
            return len;
        };
        if (hint >= ws && hint < p) best = std::max(best, measure(hint));
        uint32_t last = chains_.last(key);
        if (last != kLzNone && best < limit) best = std::max(best, measure(last));
        // Candidates must now match at least `best` bytes (not more: the
        // earliest of those wins), so seek them with best - 1 as the test.
        if (best >= kLzMinMatch) --best;

        uint32_t found = 0;
        uint32_t tail = best >= 3 ? load4(a + best - 3) : 0;
        for (uint32_t c = first; c != kLzNone; c = chains_.next(c)) {
            const uint8_t* b = src_ + c;
            // To reach best + 1 bytes a candidate must match the four bytes
            // ending at index best (while best < 3: the key, its first three).
            if (best >= 3 ? load4(b + best - 3) != tail : chains_.key(c) != key) continue;
            uint32_t len = measure(c);
            if (len > best) {
                best = len;
                found = len;
                *where = c;
                if (len == limit) break;
                tail = load4(a + best - 3);
            }
        }
        return found;
    }

private:
    static uint32_t bits(uint32_t n) {
        uint32_t b = 8;
        while (b < kLzHashBits && (1u << b) < n) ++b;
        return b;
    }
    static uint32_t load4(const uint8_t* p) {
        uint32_t v;
        memcpy(&v, p, 4);
        return v;
    }
    uint32_t key3(uint32_t q) const {
        return (uint32_t)src_[q] | ((uint32_t)src_[q + 1] << 8) | ((uint32_t)src_[q + 2] << 16);
    }

    const uint8_t* src_;
    uint32_t n_;
    LzChains chains_;
    uint32_t inserted_ = 0;
};

}  // namespace

uint8_t* lz_compress(const void* data, uint32_t length, uint32_t* size_out, const char* file,
                     uint32_t line) {
    const auto* src = static_cast<const uint8_t*>(data);
    uint64_t worst = 4 + (uint64_t)length + ((uint64_t)length + 7) / 8;
    if (worst > 0xFFFFFFFFu) LOG_ERROR("lz_compress: %u bytes is too long to compress", length);
    auto* out = static_cast<uint8_t*>(mem_alloc((size_t)worst, file, line));
    put_u32(out, length);
    size_t op = 4;
    if (length > 0) {
        LzMatcher matcher(src, length);
        size_t flag_pos = 0;
        uint32_t item = 8;
        uint32_t p = 0;
        uint32_t hint = kLzNone;  // where the previous match would continue
        while (p < length) {
            if (item == 8) {
                flag_pos = op++;
                out[flag_pos] = 0;
                item = 0;
            }
            uint32_t ws = p <= kLzWindow ? 0 : p - kLzWindow;
            uint32_t where = 0;
            uint32_t len = matcher.find(p, ws, hint, &where);
            if (len) {
                uint32_t offset = where - ws;
                out[flag_pos] |= (uint8_t)(1u << item);
                out[op++] = (uint8_t)offset;
                out[op++] = (uint8_t)(((len - kLzMinMatch) << 3) | (offset >> 8));
                p += len;
                hint = where + len;
            } else {
                out[op++] = src[p++];
                ++hint;
            }
            ++item;
            matcher.insert_up_to(p);
        }
    }
    *size_out = (uint32_t)op;
    return out;
}

uint8_t* lz_decompress(const void* data, uint32_t compressed_length, uint32_t* size_out,
                       const char* file, uint32_t line) {
    const auto* in = static_cast<const uint8_t*>(data);
    if (compressed_length < 4) {
        LOG_WARNING("lz_decompress: damaged data (%u bytes, no header)", compressed_length);
        *size_out = 0;
        return static_cast<uint8_t*>(mem_alloc(0, file, line));
    }
    uint32_t declared = (uint32_t)in[0] | ((uint32_t)in[1] << 8) | ((uint32_t)in[2] << 16) |
                        ((uint32_t)in[3] << 24);
    // A group of 17 bytes (flag and 8 references) yields at most 8 * 34 = 272
    // bytes, so no input yields more than 16 bytes for each byte after the
    // header: a damaged length field cannot make us allocate more than that.
    uint64_t most = (uint64_t)(compressed_length - 4) * 16;
    uint32_t cap = (uint32_t)std::min<uint64_t>(declared, most);
    auto* out = static_cast<uint8_t*>(mem_alloc(cap, file, line));

    uint32_t ip = 4, op = 0;
    bool damaged = false;
    while (op < cap && !damaged) {
        if (ip >= compressed_length) {
            damaged = true;
            break;
        }
        uint32_t flags = in[ip++];
        for (uint32_t j = 0; j < 8 && op < cap; ++j) {
            if (flags & (1u << j)) {
                if (compressed_length - ip < 2) {
                    damaged = true;
                    break;
                }
                uint32_t b0 = in[ip], b1 = in[ip + 1];
                ip += 2;
                uint32_t len = (b1 >> 3) + kLzMinMatch;
                uint32_t ws = op <= kLzWindow ? 0 : op - kLzWindow;
                uint32_t from = ws + b0 + ((b1 & 7) << 8);
                if (from >= op) {
                    damaged = true;
                    break;
                }
                uint32_t end = std::min(cap, op + len);
                while (op < end) out[op++] = out[from++];
            } else {
                if (ip >= compressed_length) {
                    damaged = true;
                    break;
                }
                out[op++] = in[ip++];
            }
        }
    }
    if (op < declared)
        LOG_WARNING("lz_decompress: damaged data (%u of %u bytes decoded)", op, declared);
    *size_out = op;
    return out;
}

// ---- Base64 -----------------------------------------------------------------

namespace {

constexpr char kB64Alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<uint8_t, 256> b64_decoding_table() {
    std::array<uint8_t, 256> t{};  // outside the alphabet: 0
    for (uint8_t i = 0; i < 64; ++i) t[(unsigned char)kB64Alphabet[i]] = i;
    return t;
}
constexpr std::array<uint8_t, 256> kB64Decode = b64_decoding_table();

}  // namespace

char* base64_encode(const void* data, size_t length, size_t* size_out, const char* file,
                    uint32_t line) {
    const auto* in = static_cast<const uint8_t*>(data);
    size_t size = (length + 2) / 3 * 4;
    auto* out = static_cast<char*>(mem_alloc(size, file, line));
    char* o = out;
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = in[i] | ((uint32_t)in[i + 1] << 8) | ((uint32_t)in[i + 2] << 16);
        o[0] = kB64Alphabet[v & 63];
        o[1] = kB64Alphabet[(v >> 6) & 63];
        o[2] = kB64Alphabet[(v >> 12) & 63];
        o[3] = kB64Alphabet[v >> 18];
        o += 4;
    }
    if (length - i == 1) {
        uint32_t v = in[i];
        o[0] = kB64Alphabet[v & 63];
        o[1] = kB64Alphabet[v >> 6];
        o[2] = o[3] = '=';
    } else if (length - i == 2) {
        uint32_t v = in[i] | ((uint32_t)in[i + 1] << 8);
        o[0] = kB64Alphabet[v & 63];
        o[1] = kB64Alphabet[(v >> 6) & 63];
        o[2] = kB64Alphabet[v >> 12];
        o[3] = '=';
    }
    *size_out = size;
    return out;
}

uint8_t* base64_decode(const char* text, size_t length, size_t* size_out, const char* file,
                       uint32_t line) {
    const auto* in = reinterpret_cast<const unsigned char*>(text);
    size_t groups = length / 4;
    // Every trailing '=' removes one byte; a text of nothing but '=' gives none.
    size_t pad = 0;
    while (pad < groups * 4 && in[groups * 4 - 1 - pad] == '=') ++pad;
    size_t size = pad < groups * 3 ? groups * 3 - pad : 0;
    auto* out = static_cast<uint8_t*>(mem_alloc(size, file, line));
    for (size_t g = 0; g < groups; ++g) {
        const unsigned char* c = in + g * 4;
        uint32_t v = kB64Decode[c[0]] | ((uint32_t)kB64Decode[c[1]] << 6) |
                     ((uint32_t)kB64Decode[c[2]] << 12) | ((uint32_t)kB64Decode[c[3]] << 18);
        size_t o = g * 3;
        for (size_t k = 0; k < 3 && o + k < size; ++k) out[o + k] = (uint8_t)(v >> (8 * k));
    }
    *size_out = size;
    return out;
}
