/* Loaded into the desktop game (LD_PRELOAD) by web/bench/frames.sh: writes
 * one line per presented frame to the file named by $ZEPPA_FRAME_LOG,
 *   END_NS WORK_NS SWAP_NS
 * END_NS being CLOCK_MONOTONIC when SDL_GL_SwapBuffers returned, WORK_NS the
 * time since the previous frame's swap minus what the thread that swaps
 * spent asleep in between (the frame hold): update, drawing and presenting,
 * as the browser's frame callback is measured; SWAP_NS the part of it spent
 * in SDL_GL_SwapBuffers (the software renderer drawing the frame, and the
 * copy to the X server). */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static pthread_t main_thread;
static int have_main, out = -1, depth;
static int64_t last_end, slept;

static int64_t now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

static void* next(const char* name) {
    void* f = dlsym(RTLD_NEXT, name);
    if (!f) {
        fprintf(stderr, "frame_work: no %s\n", name);
        abort();
    }
    return f;
}

/* Time asleep on the frame's thread; nested sleeps (SDL_Delay sleeping
 * through nanosleep) count once. */
#define SLEEP(call)                                                        \
    int on_main = have_main && pthread_equal(pthread_self(), main_thread); \
    int64_t t0 = on_main && depth == 0 ? now_ns() : 0;                     \
    if (on_main) depth++;                                                  \
    call;                                                                  \
    if (on_main && --depth == 0) slept += now_ns() - t0;

int nanosleep(const struct timespec* req, struct timespec* rem) {
    static int (*real)(const struct timespec*, struct timespec*);
    if (!real) real = next("nanosleep");
    int r;
    SLEEP(r = real(req, rem));
    return r;
}

int clock_nanosleep(clockid_t id, int flags, const struct timespec* req, struct timespec* rem) {
    static int (*real)(clockid_t, int, const struct timespec*, struct timespec*);
    if (!real) real = next("clock_nanosleep");
    int r;
    SLEEP(r = real(id, flags, req, rem));
    return r;
}

int usleep(useconds_t us) {
    static int (*real)(useconds_t);
    if (!real) real = next("usleep");
    int r;
    SLEEP(r = real(us));
    return r;
}

void SDL_Delay(uint32_t ms) {
    static void (*real)(uint32_t);
    if (!real) real = next("SDL_Delay");
    SLEEP(real(ms));
}

void SDL_GL_SwapBuffers(void) {
    static void (*real)(void);
    if (!real) real = next("SDL_GL_SwapBuffers");
    const int64_t start = now_ns();
    real();
    const int64_t end = now_ns();
    if (!have_main) {
        main_thread = pthread_self();
        have_main = 1;
        const char* path = getenv("ZEPPA_FRAME_LOG");
        if (path) out = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    } else if (out >= 0) {
        char line[64];
        const int n = snprintf(line, sizeof line, "%lld %lld %lld\n", (long long)end,
                               (long long)(end - last_end - slept), (long long)(end - start));
        if (write(out, line, (size_t)n) != n) {
            close(out);
            out = -1;
        }
    }
    last_end = end;
    slept = 0;
}
