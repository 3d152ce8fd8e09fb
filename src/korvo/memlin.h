// Linear allocator: variable-size blocks bumped from the top of chunks.
//
// Blocks are packed back to back with no alignment and no per-block header.
// A chunk is reused once all of its blocks are released, or from the top when
// blocks are released in reverse order. Chunks are kept until memlin_drain.
// No locking: an allocator belongs to one module and one thread.
#pragma once

#include <cstdint>

struct MemLinChunk {
    char* begin;    // first usable byte (just past this header)
    char* top;      // next free byte
    int32_t freed;  // bytes released below the top
    MemLinChunk* next;
};

struct MemLin {
    int32_t chunk_size;  // usable bytes per chunk
    MemLinChunk* first;  // null when there is no chunk
};

void memlin_init(MemLin* allocator, int32_t chunk_size);
// size bytes; a request larger than the chunk size is a fatal error.
void* memlin_alloc(MemLin* allocator, uint32_t size);
// Releases a block: p and size must be those of a block of this allocator.
void memlin_free(MemLin* allocator, void* p, uint32_t size);
// Releases every chunk.
void memlin_drain(MemLin* allocator);
