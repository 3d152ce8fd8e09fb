// Pool of fixed-size items carved from large chunks.
//
// A chunk is one tracked block: a header, then chunk_size bytes of items.
// Free items of a chunk form a chain through their first 4 bytes (the index of
// the next free item, -1 at the end). Chunks are kept until mempool_drain.
// No locking: a pool belongs to one module and one thread.
#pragma once

#include <cstdint>

#include "korvo/datastruct.h"

struct MemPool {
    uint32_t item_size;   // at least 4
    uint32_t chunk_size;  // usable bytes per chunk, a whole number of items
    List chunks;
};

struct MemPoolChunk {
    char* first_item;    // the items follow the header directly
    int32_t free_index;  // first free item, -1 when the chunk is full
    List link;
};

// Chunk bytes are rounded down to a whole number of items. Takes no memory.
void mempool_init_ex(MemPool* pool, uint32_t item_size, uint32_t chunk_bytes);
// Chunks of 32768 bytes.
void mempool_init(MemPool* pool, uint32_t item_size);
// An item; its contents are not cleared.
void* mempool_alloc(MemPool* pool);
// Returns an item of this pool; it is the next one its chunk hands out.
void mempool_free(MemPool* pool, void* item);
// Every item of every chunk becomes free; the chunks stay.
void mempool_free_all(MemPool* pool);
// Releases every chunk; the pool is empty and can be used again.
void mempool_drain(MemPool* pool);
// Whether p lies inside the items of one of the pool's chunks.
bool mempool_owner(const MemPool* pool, const void* p);
