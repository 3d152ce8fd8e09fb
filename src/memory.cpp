#include "korvo/memory.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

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

AllocEntry initial_table[kInitialTableSize];
AllocEntry* allocations = initial_table;
uint32_t allocations_size = kInitialTableSize;
uint32_t allocations_count = 0;
MemStats stats;

// The tracker keeps one table for the whole process. Blocks may be made and
// released on worker threads too (task records, script data), so table and
// counters are updated under one short lock.
std::mutex mem_lock;

void write_header(AllocHeader* h, uint32_t index) {
    h->index = index;
    h->index_complement = ~index;
}

void dump_locked(const char* path) {
    FILE* f = fopen(path, "w");
    if (!f) return;
    fprintf(f, "Memory allocations dump:\n");
    for (uint32_t i = 0; i < allocations_count; ++i) {
        const AllocEntry& e = allocations[i];
        fprintf(f, " %u: %s:%u:\t%zu\t%p08\n", i + 1, e.file, e.line, (size_t)e.size,
                (void*)e.header);
    }
    fprintf(f, "Total memory allocated: %zu bytes\n", (size_t)stats.bytes_allocated);
    fclose(f);
}

// The table is full: leave a dump in "mem.txt" for inspection, then double the
// table so no block ever goes untracked.
void grow_table_locked() {
    dump_locked("mem.txt");
    uint32_t new_size = allocations_size * 2;
    auto* grown = static_cast<AllocEntry*>(malloc(sizeof(AllocEntry) * new_size));
    if (!grown) abort();
    memcpy(grown, allocations, sizeof(AllocEntry) * allocations_count);
    if (allocations != initial_table) free(allocations);
    allocations = grown;
    allocations_size = new_size;
}

void add_bytes_locked(uint32_t size) {
    stats.bytes_allocated += size;
    if (stats.bytes_allocated > stats.peak_bytes_allocated)
        stats.peak_bytes_allocated = stats.bytes_allocated;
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
    std::lock_guard<std::mutex> guard(mem_lock);
    if (allocations_count == allocations_size) grow_table_locked();
    uint32_t index = allocations_count++;
    allocations[index] = AllocEntry{h, (uint32_t)size, file, line};
    write_header(h, index);
    stats.n_allocations++;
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
    std::lock_guard<std::mutex> guard(mem_lock);
    uint32_t index = old->index;
    auto* h = static_cast<AllocHeader*>(realloc(old, size + sizeof(AllocHeader)));
    if (!h) {
        fprintf(stderr, "Out of memory reallocating %zu bytes at %s:%u\n", size, file, line);
        abort();
    }
    AllocEntry& e = allocations[index];
    stats.bytes_allocated -= e.size;
    add_bytes_locked((uint32_t)size);
    e = AllocEntry{h, (uint32_t)size, file, line};
    return h + 1;
}

void mem_free(void* p) {
    if (!p) return;
    AllocHeader* h = header_of(p);
    {
        std::lock_guard<std::mutex> guard(mem_lock);
        uint32_t index = h->index;
        stats.bytes_allocated -= allocations[index].size;
        stats.n_frees++;
        uint32_t last = --allocations_count;
        if (index != last) {
            allocations[index] = allocations[last];
            write_header(allocations[index].header, index);
        }
    }
    free(h);
}

void mem_stats(MemStats* out) {
    std::lock_guard<std::mutex> guard(mem_lock);
    *out = stats;
}

uint32_t mem_count(void) {
    std::lock_guard<std::mutex> guard(mem_lock);
    return allocations_count;
}

void mem_dump(const char* path) {
    std::lock_guard<std::mutex> guard(mem_lock);
    dump_locked(path);
}
