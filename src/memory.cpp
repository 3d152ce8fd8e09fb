#include "korvo/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace {

constexpr uint32_t kInitialTableSize = 8192;

struct AllocHeader {
    uint32_t index;
    uint32_t index_complement;
};
static_assert(sizeof(AllocHeader) == 8);

struct AllocEntry {
    AllocHeader* header;
    uint32_t size;
    const char* file;
    uint32_t line;
};

// The tracker keeps one table for the whole process, from static
// initialisation to the end of exit: there is no init and no close, and the
// state is constant-initialised (constinit), so no constructor runs after the
// first block is made. Blocks may be made and released on worker threads too
// (task records, script data), so table and counters change under one short
// lock.
struct State {
    AllocEntry initial_table[kInitialTableSize] = {};
    AllocEntry* allocations = initial_table;  // initial_table until it grows
    uint32_t allocations_size = kInitialTableSize;
    uint32_t allocations_count = 0;
    MemStats stats = {};
    std::mutex lock;
};
constinit State S;
// Nor does a destructor run at exit, when blocks are still released. (The
// browser's C++ library gives its mutex a destructor; that build has one
// thread, and its mutex functions do nothing.)
#ifndef __EMSCRIPTEN__
static_assert(std::is_trivially_destructible_v<State>);
#endif

void write_header(AllocHeader* h, uint32_t index) {
    h->index = index;
    h->index_complement = ~index;
}

void dump_locked(const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "Memory allocations dump:\n");
    for (uint32_t i = 0; i < S.allocations_count; ++i) {
        const AllocEntry& e = S.allocations[i];
        fprintf(f, " %u: %s:%u:\t%zu\t%p08\n", i + 1, e.file, e.line, (size_t)e.size,
                (void*)e.header);
    }
    fprintf(f, "Total memory allocated: %zu bytes\n", (size_t)S.stats.bytes_allocated);
    fclose(f);
}

// The table is full: leave a dump in "mem.txt" for inspection, then double the
// table so no block ever goes untracked.
void grow_table_locked() {
    dump_locked("mem.txt");
    uint32_t new_size = S.allocations_size * 2;
    auto* grown = static_cast<AllocEntry*>(malloc(sizeof(AllocEntry) * new_size));
    if (!grown) abort();
    memcpy(grown, S.allocations, sizeof(AllocEntry) * S.allocations_count);
    if (S.allocations != S.initial_table) free(S.allocations);
    S.allocations = grown;
    S.allocations_size = new_size;
}

void add_bytes_locked(uint32_t size) {
    S.stats.bytes_allocated += size;
    if (S.stats.bytes_allocated > S.stats.peak_bytes_allocated)
        S.stats.peak_bytes_allocated = S.stats.bytes_allocated;
}

AllocHeader* header_of(void* p) {
    return reinterpret_cast<AllocHeader*>(static_cast<char*>(p) - sizeof(AllocHeader));
}

}  // namespace

void* mem_alloc(size_t size, const char* file, uint32_t line) {
    auto* h = static_cast<AllocHeader*>(malloc(size + sizeof(AllocHeader)));
    if (!h) {
        fprintf(stderr, "Out of memory allocating %zu bytes at %s:%u\n", size, file, line);
        abort();
    }
    std::lock_guard<std::mutex> guard(S.lock);
    if (S.allocations_count == S.allocations_size) grow_table_locked();
    uint32_t index = S.allocations_count++;
    S.allocations[index] = AllocEntry{h, (uint32_t)size, file, line};
    write_header(h, index);
    S.stats.n_allocations++;
    add_bytes_locked((uint32_t)size);
    return h + 1;
}

void* mem_calloc(size_t count, size_t size, const char* file, uint32_t line) {
    void* p = mem_alloc(count * size, file, line);
    memset(p, 0, count * size);
    return p;
}

void* mem_realloc(void* p, size_t size, const char* file, uint32_t line) {
    AllocHeader* old = header_of(p);
    std::lock_guard<std::mutex> guard(S.lock);
    uint32_t index = old->index;
    auto* h = static_cast<AllocHeader*>(realloc(old, size + sizeof(AllocHeader)));
    if (!h) {
        fprintf(stderr, "Out of memory reallocating %zu bytes at %s:%u\n", size, file, line);
        abort();
    }
    AllocEntry& e = S.allocations[index];
    S.stats.bytes_allocated -= e.size;
    add_bytes_locked((uint32_t)size);
    e = AllocEntry{h, (uint32_t)size, file, line};
    return h + 1;
}

void mem_free(void* p) {
    if (!p) return;
    AllocHeader* h = header_of(p);
    {
        std::lock_guard<std::mutex> guard(S.lock);
        uint32_t index = h->index;
        S.stats.bytes_allocated -= S.allocations[index].size;
        S.stats.n_frees++;
        uint32_t last = --S.allocations_count;
        if (index != last) {
            S.allocations[index] = S.allocations[last];
            write_header(S.allocations[index].header, index);
        }
    }
    free(h);
}

void mem_stats(MemStats* out) {
    std::lock_guard<std::mutex> guard(S.lock);
    *out = S.stats;
}

uint32_t mem_count(void) {
    std::lock_guard<std::mutex> guard(S.lock);
    return S.allocations_count;
}

void mem_dump(const char* path) {
    std::lock_guard<std::mutex> guard(S.lock);
    dump_locked(path);
}
