// The font loader's glyph table (count and records, as they follow the texture
// name in a ".bft" file) on arbitrary bytes, read through the file layer from
// a scratch file. A short file is a normal, fatal outcome; a crash, an
// over-read, a leak or a table that is not sorted with a space is not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "korvo/files.h"
#include "korvo/font.h"
#include "korvo/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    const char* path = fuzz_scratch_file("font_fuzz.bft", data, size);
    if (!path) return 0;
    const uint32_t before = mem_count();
    FileHandle file = file_open(path);
    try {
        uint32_t count = 0;
        FontChar* chars = font_read_chars(file, &count);
        bool space = false;
        for (uint32_t i = 0; i < count; ++i) {
            if (i > 0 && chars[i - 1].code > chars[i].code) __builtin_trap();
            space |= chars[i].code == 32;
        }
        if (!space) __builtin_trap();
        MEM_FREE(chars);
    } catch (const FuzzFatal&) {
    }
    file_close(file);
    if (mem_count() != before) __builtin_trap();
    return 0;
}
