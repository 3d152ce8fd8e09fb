// Shared set-up for fuzz targets: fatal errors throw instead of ending the
// process, so a damaged input that the engine rejects is a normal outcome.
#pragma once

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
