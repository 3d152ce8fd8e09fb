#include "korvo/korvo.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>

#include <cstdlib>
#endif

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

namespace {

// What the process does after the frame loop: close the log and the task
// system, then report the tracked memory (on standard error, the log being
// closed) and dump any live blocks.
int finish_process(int result) {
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

#ifdef __EMSCRIPTEN__
// In a browser the page's event loop owns the thread: each turn of the frame
// loop is a callback of its own, and the end of the loop ends the process.
void browser_frame() {
    if (korvo_update() && korvo_render()) return;
    emscripten_cancel_main_loop();
    korvo_close();
    exit(finish_process(S.exit_status));
}
#endif

}  // namespace

int korvo_main(int argc, char** argv) {
    S = {};
    params_init(argc, argv);
    korvo_preinit();
    korvo_init(argc, argv);
#ifdef __EMSCRIPTEN__
    // 60 callbacks a second, timed by the browser (the frame hold of
    // system_update is left out there); does not return.
    emscripten_set_main_loop(browser_frame, 60, 1);
#endif
    while (korvo_update() && korvo_render()) {
    }
    korvo_close();
    return S.exit_status;
}

int korvo_run_process(int argc, char** argv) {
    _async_init();
    log_init("korvo.log", 2);
    return finish_process(korvo_main(argc, argv));
}
