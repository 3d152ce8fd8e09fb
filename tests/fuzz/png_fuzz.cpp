// The image reader over PNG files: the plain RGBA PNGs are decoded without
// stb_image, and whatever the input, the result must be exactly stb_image's
// (the same pixels, or no image) for a file image_check_png lets through, and
// no image for one it refuses. The PNG signature is forced, so every input
// goes down the PNG paths rather than stb_image's other decoders.
#include <stb_image.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "korvo/image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    if (size < 8 || size > (1u << 24)) return 0;  // shorter files are fatal in the file layer
    static const uint8_t signature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    std::string bytes((const char*)data, size);
    memcpy(bytes.data(), signature, 8);
    data = (const uint8_t*)bytes.data();
    const char* path = fuzz_scratch_file("png_fuzz.png", data, size);
    if (!path) return 0;
    uint32_t w = 0, h = 0, format = 0;
    void* pixels = nullptr;
    try {
        pixels = image_load(path, &w, &h, &format);
    } catch (const FuzzFatal&) {
        return 0;
    }
    int x = 0, y = 0, comp = 0;
    stbi_uc* want = nullptr;
    // stb_image is asked only within the reader's size limit and for what its
    // check lets through, as the reader asks it.
    if (stbi_info_from_memory(data, (int)size, &x, &y, &comp) && x > 0 && y > 0 &&
        (uint64_t)x * (uint64_t)y * 4 <= IMAGE_MAX_BYTES && !image_check_png(data, size))
        want = stbi_load_from_memory(data, (int)size, &x, &y, &comp, 4);
    if ((pixels != nullptr) != (want != nullptr)) abort();
    if (pixels &&
        (w != (uint32_t)x || h != (uint32_t)y || memcmp(pixels, want, (size_t)w * h * 4) != 0))
        abort();
    free(pixels);
    stbi_image_free(want);
    return 0;
}
