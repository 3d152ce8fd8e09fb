// Random numbers, hashing, sorting, the LZ codec, Base64 and byte order.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Random numbers ---------------------------------------------------------

// A generator's state: 624 words followed by the index of the next word to use.
// The generator has the shape of the usual 624-word twister but seeds with the
// index added before the multiply and applies the twist constant when the low
// bit is 0, so its sequence is its own.
using RndContext = uint32_t*;
constexpr size_t RND_STATE_WORDS = 625;

void rand_init(uint32_t seed);
// Allocates a tracked state block into *ctx and seeds it; release with rand_free_ex.
void rand_init_ex(RndContext* ctx, uint32_t seed, const char* file = __builtin_FILE(),
                  uint32_t line = __builtin_LINE());
void rand_seed_ex(RndContext ctx, uint32_t seed);
void rand_free_ex(RndContext ctx);

uint32_t rand_uint(void);
uint32_t rand_uint_ex(RndContext ctx);
// min + (next value mod (max - min)) in unsigned 32-bit arithmetic: max is
// exclusive. When max equals min the result is min.
int32_t rand_int(int32_t min, int32_t max);
int32_t rand_int_ex(RndContext ctx, int32_t min, int32_t max);
// (next value >> 1) as a float times 2^-31: in [0, 1], the very top of the range
// rounding to exactly 1.
float rand_float(void);
float rand_float_ex(RndContext ctx);
float rand_float_range(float a, float b);
float rand_float_range_ex(RndContext ctx, float a, float b);

// ---- Hashing ----------------------------------------------------------------

// MurmurHash2-shaped 32-bit hash (the tail mixes its second byte shifted by 6).
// The dictionary hashes its keys with seed 7.
uint32_t hash_murmur(const void* data, size_t length, uint32_t seed);

// ---- Sorting ----------------------------------------------------------------

// cmp(x, y) < 0 when x sorts before y, 0 when equal, > 0 when after.
using SortCmp = int (*)(const void* x, const void* y);

// In-place heapsort; not stable.
void sort_heapsort(void* data, size_t count, size_t size, SortCmp cmp);
void sort_heapsort_int(int32_t* values, size_t count);
// Merge sort through a buffer of count * size bytes: on the stack up to 1023
// bytes, else a tracked heap block released before returning.
void sort_mergesort(void* data, size_t count, size_t size, SortCmp cmp);
// The same with a caller-supplied buffer of at least count * size bytes.
void sort_mergesort_ex(void* data, void* buffer, size_t count, size_t size, SortCmp cmp);
// Insertion sort; stable.
void sort_insertion(void* data, size_t count, size_t size, SortCmp cmp);

// ---- Compression and encoding -----------------------------------------------
// Every result is a new tracked block owned by the caller (release with MEM_FREE).

// The engine's LZ format: a little-endian 32-bit uncompressed length, then
// groups of a flag byte and up to 8 items (literal byte, or a two-byte
// back-reference of 3 to 34 bytes into a 2048-byte window).
uint8_t* lz_compress(const void* data, uint32_t length, uint32_t* size_out,
                     const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE());
// Never reads past `compressed_length` nor writes past the declared length.
// Damaged data (a reference before the start of the output, or input that
// ends early) stops decoding with a warning: *size_out is then the number of
// bytes produced, which is less than the declared length.
uint8_t* lz_decompress(const void* data, uint32_t compressed_length, uint32_t* size_out,
                       const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE());

// Base64 with the bits of each 3-byte group taken least significant first. The
// text is not zero-terminated; its length, 4 * ceil(length / 3), goes to *size_out.
char* base64_encode(const void* data, size_t length, size_t* size_out,
                    const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE());
// Decodes whole groups of four characters (extra characters at the end are
// ignored); characters outside the alphabet count as 0; each '=' at the end
// removes one byte from the (length / 4) * 3 of the whole groups.
uint8_t* base64_decode(const char* text, size_t length, size_t* size_out,
                       const char* file = __builtin_FILE(), uint32_t line = __builtin_LINE());

// The same calls with the caller's location spelled out, in the style of MEM_ALLOC.
#define RAND_INIT_EX(ctx, seed) rand_init_ex((ctx), (seed), __FILE__, __LINE__)
#define LZ_COMPRESS(data, length, size_out) \
    lz_compress((data), (length), (size_out), __FILE__, __LINE__)
#define LZ_DECOMPRESS(data, length, size_out) \
    lz_decompress((data), (length), (size_out), __FILE__, __LINE__)
#define BASE64_ENCODE(data, length, size_out) \
    base64_encode((data), (length), (size_out), __FILE__, __LINE__)
#define BASE64_DECODE(text, length, size_out) \
    base64_decode((text), (length), (size_out), __FILE__, __LINE__)

// ---- Byte order -------------------------------------------------------------

// Convert between the little-endian order of the engine's files and the host's.
constexpr uint16_t endian_swap2(uint16_t v) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        return v;
    } else {
        return (uint16_t)((v >> 8) | (v << 8));
    }
}
constexpr uint32_t endian_swap4(uint32_t v) {
    if constexpr (__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__) {
        return v;
    } else {
        return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
    }
}
