// The LZ codec: any bytes as a compressed stream, and any bytes compressed
// (byte-identical to the plain search, and back again).
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "../lz_reference.h"
#include "fuzz_support.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    // The codec takes 32-bit lengths, so the size is narrowed here.
    uint32_t n = (uint32_t)size;

    uint32_t out_size = 0;
    uint8_t* out = lz_decompress(data, n, &out_size);
    // The first four bytes are read in host byte order as the declared length, and decompression
    // may never produce more than that. Input shorter than four bytes has no such length and must
    // decode to nothing.
    if (size >= 4) {
        uint32_t declared;
        memcpy(&declared, data, 4);
        if (out_size > declared) abort();
    } else if (out_size != 0) {
        abort();
    }
    MEM_FREE(out);

    uint32_t packed_size = 0;
    uint8_t* packed = lz_compress(data, n, &packed_size);
    // Compressed output may grow at most by a 4-byte header plus one eighth of the input, rounded
    // up: 100 bytes may pack to at most 4 + 100 + 13 = 117.
    if (packed_size > 4 + size + (size + 7) / 8) abort();
    // Only inputs up to 8192 bytes are compared byte for byte with the reference encoder.
    if (size <= 8192) {
        auto expect = lzref::compress(data, n);
        if (expect.size() != packed_size || memcmp(expect.data(), packed, packed_size) != 0)
            abort();
    }
    uint32_t back_size = 0;
    uint8_t* back = lz_decompress(packed, packed_size, &back_size);
    if (back_size != n || (n && memcmp(back, data, n) != 0)) abort();
    MEM_FREE(back);
    MEM_FREE(packed);
    return 0;
}
