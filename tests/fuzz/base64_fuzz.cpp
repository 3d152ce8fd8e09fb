// Base64: any text decoded (of any length), and any bytes encoded and back.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    size_t out_size = 0;
    uint8_t* out = base64_decode(reinterpret_cast<const char*>(data), size, &out_size);
    // Each complete group of four characters decodes to at most three bytes, so ten input
    // characters allow at most six bytes and a trailing partial group may add none.
    if (out_size > size / 4 * 3) abort();
    MEM_FREE(out);

    size_t text_size = 0;
    char* text = base64_encode(data, size, &text_size);
    // Padded output is four characters per started group of three bytes: five bytes give (5 + 2) /
    // 3 * 4 = 8 characters.
    if (text_size != (size + 2) / 3 * 4) abort();
    size_t back_size = 0;
    uint8_t* back = base64_decode(text, text_size, &back_size);
    // The comparison is skipped for empty input.
    if (back_size != size || (size && memcmp(back, data, size) != 0)) abort();
    MEM_FREE(back);
    MEM_FREE(text);
    return 0;
}
