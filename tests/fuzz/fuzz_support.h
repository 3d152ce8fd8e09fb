// Shared set-up for fuzz targets: fatal errors throw instead of ending the
// process, so a damaged input that the engine rejects is a normal outcome.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "korvo/async.h"
#include "korvo/log.h"

struct FuzzFatal {};

inline void fuzz_setup() {
    static bool done = false;
    if (done) return;
    done = true;
    _async_init();
    log_set_level(0);
    log_set_fatal_handler([] { throw FuzzFatal{}; });
}

// Writes one input to this process's scratch file NAME (on tmpfs when the
// system offers one, else on disk), removed at exit, for targets whose parser
// reads through the file layer. Returns the path, or null when it cannot write.
inline const char* fuzz_scratch_file(const char* name, const uint8_t* data, size_t size) {
    static const std::string path = [name] {
        const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        return std::string(dir) + "/korvo_" + std::to_string(getpid()) + "_" + name;
    }();
    static const bool cleanup = atexit([] { unlink(path.c_str()); }) == 0;
    (void)cleanup;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    fwrite(data, 1, size, f);
    fclose(f);
    return path.c_str();
}
