// Script profiler on the interpreter's call and return hooks.
#include "tamsa/profiler.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "korvo/datastruct.h"
#include "korvo/files.h"
#include "korvo/memory.h"
#include "korvo/utils.h"

namespace {

// The platform's high-resolution counter runs at this rate (the monotonic
// clock in nanoseconds); microseconds are ticks * kUsNumerator / kUsDenominator.
constexpr uint64_t kCounterFrequency = 1000000000u;
// With the nanosecond counter these come to 1 and 1000, so 2,500,000 ticks become 2500
// microseconds.
constexpr uint64_t kUsNumerator = kCounterFrequency >= 1000000 ? 1 : 1000000 / kCounterFrequency;
constexpr double kUsDenominator =
    kCounterFrequency >= 1000000 ? (double)(kCounterFrequency / 1000000) : 1;

// There is one record per distinct key. depth counts the nested active calls, so recursion is
// timed once, from the outermost call to its matching return.
struct Record {
    char* location;
    char* name;  // null when the interpreter has no name for the function
    int32_t calls;
    int32_t depth;
    double total_time;  // microseconds
    double enter_time;
    // total_mem is the growth of the interpreter's heap in KiB between those two points, and it
    // can be negative when a collection runs in between.
    int32_t total_mem;  // KiB
    int32_t enter_mem;
};

struct State {
    Dict stats = {};  // key "source:line: name", data Record*
    bool stats_ready = false;
};
State S;

uint64_t counter(void) {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint64_t)ts.tv_sec * 1000000000u + (uint64_t)ts.tv_nsec;
}

double now_us(void) { return (double)(counter() * kUsNumerator) / kUsDenominator; }

void hook(lua_State* l, lua_Debug* ar) {
    bool call = ar->event == LUA_HOOKCALL;
    bool ret = ar->event == LUA_HOOKRET || ar->event == LUA_HOOKTAILRET;
    if (!call && !ret) return;
    lua_getinfo(l, "nS", ar);
    if (strcmp(ar->short_src, "[C]") == 0 || ar->linedefined == 0) return;

    char key[512];
    // The name is part of the key, so one function reached under two names gets two records; a key
    // longer than the buffer is cut at 511 characters.
    snprintf(key, sizeof key, "%s:%d: %s", ar->source, ar->linedefined,
             ar->name ? ar->name : "(null)");
    int32_t mem = lua_gc(l, LUA_GCCOUNT, 0);
    double t = now_us();
    Record* r = (Record*)dict_get(&S.stats, key);
    if (ret) {
        // A return whose call came before the hook was installed is ignored.
        if (r == nullptr || r->depth == 0) return;
        // Only the return that brings depth back to 0 adds time and memory. For f calling itself
        // once, depth goes 1, 2, 1, 0 and calls becomes 2, while the time covers the outer call
        // alone.
        if (--r->depth == 0) {
            r->total_time += t - r->enter_time;
            r->total_mem += mem - r->enter_mem;
        }
        return;
    }
    if (r == nullptr) {
        r = (Record*)MEM_ALLOC(sizeof(Record));
        char location[512];
        snprintf(location, sizeof location, "%s:%d", ar->source, ar->linedefined);
        *r = {};
        r->location = STRCLONE(location);
        r->name = ar->name ? STRCLONE(ar->name) : nullptr;
        // The dictionary keeps its own copy of the key, since key is a stack buffer;
        // profiler_close frees that copy.
        dict_set(&S.stats, STRCLONE(key), r);
    }
    if (r->depth == 0) {
        r->enter_time = t;
        r->enter_mem = mem;
    }
    r->depth++;
    r->calls++;
}

// Orders by the integer part of the difference in microseconds (its sign,
// so long runs cannot overflow an int).
int by_time(const void* x, const void* y) {
    // Differences under one microsecond compare equal.
    double d = trunc((*(Record* const*)x)->total_time - (*(Record* const*)y)->total_time);
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
}
int by_mem(const void* x, const void* y) {
    int32_t a = (*(Record*const*)x)->total_mem, b = (*(Record*const*)y)->total_mem;
    return a < b ? -1 : (a > b ? 1 : 0);
}
int by_calls(const void* x, const void* y) {
    int32_t a = (*(Record*const*)x)->calls, b = (*(Record*const*)y)->calls;
    return a < b ? -1 : (a > b ? 1 : 0);
}

const char* shown(const char* name) { return name ? name : "(null)"; }

}  // namespace

void profiler_init(lua_State* l) {
    S = {};
    dict_init(&S.stats);
    S.stats_ready = true;
    // Only call and return events are hooked; the count is 0, so there is no instruction-count
    // hook.
    lua_sethook(l, hook, LUA_MASKCALL | LUA_MASKRET, 0);
}

void profiler_results(void) {
    if (!S.stats_ready) return;
    uint32_t count = 0;
    // Occupied buckets are the ones with a key. The array gets at least one slot, so the
    // allocation is never of size 0.
    for (uint32_t i = 0; i <= S.stats.mask; i++) count += S.stats.buckets[i].key != nullptr;
    Record** records = (Record**)MEM_ALLOC(sizeof(Record*) * (count ? count : 1));
    uint32_t n = 0;
    for (uint32_t i = 0; i <= S.stats.mask; i++) {
        if (S.stats.buckets[i].key) records[n++] = (Record*)S.stats.buckets[i].data;
    }
    uint32_t shown_count = n < 20 ? n : 20;

    // Each sort is ascending, so the loops read from the end to list the largest first; with fewer
    // than 20 records, all are shown.
    sort_mergesort(records, n, sizeof(Record*), by_time);
    printf("Top 20 time:\n");
    for (uint32_t i = 0; i < shown_count; i++) {
        Record* r = records[n - 1 - i];
        printf("%s %s \t\t %fms\n", r->location, shown(r->name), r->total_time / 1000.0);
    }
    printf("-----\n");
    sort_mergesort(records, n, sizeof(Record*), by_mem);
    printf("Top 20 mem:\n");
    for (uint32_t i = 0; i < shown_count; i++) {
        Record* r = records[n - 1 - i];
        printf("%s %s \t\t %d\n", r->location, shown(r->name), r->total_mem);
    }
    printf("-----\n");
    sort_mergesort(records, n, sizeof(Record*), by_calls);
    printf("Top 20 calls:\n");
    for (uint32_t i = 0; i < shown_count; i++) {
        Record* r = records[n - 1 - i];
        printf("%s %s \t\t %d\n", r->location, shown(r->name), r->calls);
    }
    printf("-----\n");
    fflush(stdout);
    MEM_FREE(records);
}

void profiler_close(lua_State* l) {
    // The hook is removed first, so no call event touches the records while they are freed.
    lua_sethook(l, nullptr, 0, 0);
    if (!S.stats_ready) return;
    profiler_results();
    for (uint32_t i = 0; i <= S.stats.mask; i++) {
        DictEntry* e = &S.stats.buckets[i];
        if (e->key == nullptr) continue;
        Record* r = (Record*)e->data;
        MEM_FREE(r->location);
        if (r->name) MEM_FREE(r->name);
        MEM_FREE(r);
        MEM_FREE((void*)e->key);
    }
    dict_free(&S.stats);
    // Resetting clears stats_ready, so a later profiler_results or profiler_close does nothing
    // until profiler_init runs again.
    S = {};
}
