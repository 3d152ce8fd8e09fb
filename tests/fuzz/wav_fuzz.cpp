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

// A scratch file in memory when the system offers a tmpfs, else on disk.
static std::string scratch_path() {
    const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(dir) + "/korvo_wav_fuzz_" + std::to_string(getpid()) + ".wav";
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    static const std::string path = scratch_path();
    static const bool cleanup = atexit([] { unlink(path.c_str()); }) == 0;
    (void)cleanup;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    uint32_t before = mem_count();
    try {
        WavFile* wav = wav_load(path.c_str());
        if (wav->data_size == 0 || wav->channels < 1 || wav->channels > 2) __builtin_trap();
        volatile uint8_t last = wav->data[wav->data_size - 1];  // the whole block is readable
        (void)last;
        wav_free(wav);
    } catch (const FuzzFatal&) {
    }
    if (mem_count() != before) __builtin_trap();  // nothing left behind on any path
    return 0;
}
