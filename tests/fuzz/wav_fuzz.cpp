// The WAV reader on arbitrary bytes: it reads through the file layer, so each
// input is written to a scratch file first. A rejected file is a normal
// outcome; a crash, an over-read or a leak is not.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "korvo/wav.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    const char* path = fuzz_scratch_file("wav_fuzz.wav", data, size);
    if (!path) return 0;
    uint32_t before = mem_count();
    try {
        WavFile* wav = wav_load(path);
        if (wav->data_size == 0 || wav->channels < 1 || wav->channels > 2) __builtin_trap();
        volatile uint8_t last = wav->data[wav->data_size - 1];  // the whole block is readable
        (void)last;
        wav_free(wav);
    } catch (const FuzzFatal&) {
    }
    if (mem_count() != before) __builtin_trap();  // nothing left behind on any path
    return 0;
}
