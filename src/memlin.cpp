/*
 * Bump allocation from a list of fixed-size chunks. memlin_alloc takes the first chunk with room
 * and advances its top, adding a new chunk at the front of the list when none has room.
 * memlin_free either moves a top back or counts the bytes as freed, and memlin_drain releases
 * every chunk.
 */
#include "korvo/memlin.h"

#include "korvo/log.h"
#include "korvo/memory.h"

void memlin_init(MemLin* allocator, int32_t chunk_size) {
    allocator->chunk_size = chunk_size;
    allocator->first = nullptr;
}

void* memlin_alloc(MemLin* allocator, uint32_t size) {
    if ((int64_t)size > allocator->chunk_size)
        LOG_ERROR("memlin_alloc: %u bytes requested, chunks hold %d", size, allocator->chunk_size);
    MemLinChunk* c = allocator->first;
    while (c && c->begin + allocator->chunk_size - c->top < (ptrdiff_t)size) c = c->next;
    if (!c) {
        c = static_cast<MemLinChunk*>(MEM_ALLOC(sizeof(MemLinChunk) + allocator->chunk_size));
        c->begin = c->top = reinterpret_cast<char*>(c + 1);
        c->freed = 0;
        c->next = allocator->first;
        allocator->first = c;
    }
    void* p = c->top;
    c->top += size;
    return p;
}

void memlin_free(MemLin* allocator, void* p, uint32_t size) {
    if (size == 0) return;  // an empty block holds nothing to give back
    auto* b = static_cast<char*>(p);
    MemLinChunk* c = allocator->first;
    while (c && !(c->begin <= b && b < c->top)) c = c->next;
    if (!c) LOG_ERROR("memlin_free: %p is not a block of this allocator", p);
    // Only the last block can move the top back, and other blocks are just counted. With blocks of
    // 16 then 8 (top at 24), freeing 16 counts it; freeing 8 moves top back to 16, which now
    // equals freed, so the chunk resets.
    if (b + size == c->top)
        c->top = b;
    else
        c->freed += (int32_t)size;
    if (c->top - c->begin == c->freed) {
        c->top = c->begin;
        c->freed = 0;
    }
}

void memlin_drain(MemLin* allocator) {
    while (MemLinChunk* c = allocator->first) {
        allocator->first = c->next;
        MEM_FREE(c);
    }
}
