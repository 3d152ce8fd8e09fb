// The kvi reader over arbitrary payloads. Inputs are written to a file with
// the "KI" magic forced, so every input exercises the kvi path rather than
// the image decoders behind it.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "korvo/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    static const std::string path = "/tmp/kvi_fuzz_" + std::to_string(getpid()) + ".kvi";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite("KI", 1, 2, f);
    if (size > 2) fwrite(data + 2, 1, size - 2, f);
    fclose(f);
    uint32_t w = 0, h = 0, format = 0;
    try {
        void* pixels = image_load(path.c_str(), &w, &h, &format);
        if (pixels) {
            // Touch every byte the reader promised.
            const uint64_t n = (uint64_t)w * h * format_bpp(format) / 8;
            volatile uint8_t sum = 0;
            for (uint64_t i = 0; i < n; ++i) sum = sum + static_cast<uint8_t*>(pixels)[i];
            free(pixels);
        }
    } catch (const FuzzFatal&) {
    }
    return 0;
}
