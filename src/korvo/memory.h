// Tracked heap allocation.
//
// Every block carries an 8-byte header (its index in the tracking table and
// the complement of that index) and the table remembers the caller's file and
// line, so live blocks can be listed at any time and at exit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

struct MemStats {
    uint32_t n_allocations;    // every mem_alloc, including those for mem_calloc
    uint32_t n_frees;          // blocks released by mem_free
    uint32_t bytes_allocated;  // caller bytes of all live blocks
    uint32_t peak_bytes_allocated;
};

void* mem_alloc(size_t size, const char* file, uint32_t line);
void* mem_calloc(size_t count, size_t size, const char* file, uint32_t line);
void* mem_realloc(void* p, size_t size, const char* file, uint32_t line);
void mem_free(void* p);
void mem_stats(MemStats* out);
void mem_dump(const char* path);

// Owns a tracked block: mem_free at the end of the scope, also when a fatal
// handler that throws unwinds it. `BlockOwner<char> text{(char*)MEM_ALLOC(n)};`,
// then text.get(); release() hands the block on.
struct BlockFree {
    void operator()(void* p) const { mem_free(p); }
};
template <class T>
using BlockOwner = std::unique_ptr<T, BlockFree>;

// Number of live tracked blocks (entries in use in the tracking table).
uint32_t mem_count(void);

// Allocation macros pass the caller's source location to the tracker.
#define MEM_ALLOC(size) mem_alloc((size), __FILE__, __LINE__)
#define MEM_CALLOC(count, size) mem_calloc((count), (size), __FILE__, __LINE__)
#define MEM_REALLOC(p, size) mem_realloc((p), (size), __FILE__, __LINE__)
#define MEM_FREE(p) mem_free(p)
