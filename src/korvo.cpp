#include "korvo/korvo.h"

#include "korvo/async.h"
#include "korvo/log.h"
#include "korvo/memory.h"

namespace {
struct State {
    int exit_status = 0;
};
State S;
}  // namespace

void korvo_set_exit_status(int status) { S.exit_status = status; }

int korvo_main(int argc, char** argv) {
    S = {};
    params_init(argc, argv);
    korvo_preinit();
    korvo_init(argc, argv);
    while (korvo_update() && korvo_render()) {
    }
    korvo_close();
    return S.exit_status;
}

int korvo_run_process(int argc, char** argv) {
    _async_init();
    log_init("korvo.log", 2);
    int result = korvo_main(argc, argv);
#ifdef KORVO_LEAK_ONE_BLOCK
    // A build made to see the memory checks fail (never shipped): one block
    // that nothing frees.
    void* leaked = MEM_ALLOC(16);
    (void)leaked;
#endif
    log_close();
    _async_close();

    MemStats stats;
    mem_stats(&stats);
    LOG_INFO("Memory usage stats:");
    LOG_INFO(" Total allocations: %u", stats.n_allocations);
    LOG_INFO(" Peak dynamic memory usage: %zuB", (size_t)stats.peak_bytes_allocated);
    if (stats.bytes_allocated != 0) {
        LOG_INFO(" Bytes still allocted: %zu", (size_t)stats.bytes_allocated);
        LOG_INFO(" Dumping allocations info to memory.txt");
        mem_dump("memory.txt");
    }
    return result;
}
