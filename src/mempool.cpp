/*
 * Pool of equal-size items carved from a list of chunks. Each chunk keeps its free items in a
 * chain of indexes stored in the items' first four bytes, headed by free_index and ended by -1.
 * mempool_alloc pops from the first chunk whose chain is not empty, and appends a new, fully
 * chained chunk when every chain is empty. mempool_free finds the owning chunk by address and
 * pushes the item back. mempool_free_all rechains every chunk without releasing memory, and
 * mempool_drain releases the chunks.
 */
#include "korvo/mempool.h"

#include <cassert>
#include <cstring>

#include "korvo/log.h"
#include "korvo/memory.h"

namespace {

MemPoolChunk* chunk_of(List* link) { return LIST_RECORD(link, MemPoolChunk, link); }
const MemPoolChunk* chunk_of(const List* link) {
    return LIST_RECORD(const_cast<List*>(link), MemPoolChunk, link);
}

// Exact division, because mempool_init_ex makes chunk_size a multiple of item_size.
uint32_t items_per_chunk(const MemPool* pool) { return pool->chunk_size / pool->item_size; }

char* item_at(const MemPool* pool, const MemPoolChunk* c, uint32_t i) {
    return c->first_item + (size_t)i * pool->item_size;
}

// The free-chain index stored in an item (items need not be 4-byte aligned).
int32_t next_free(const char* item) {
    int32_t next;
    memcpy(&next, item, sizeof next);
    return next;
}
void set_next_free(char* item, int32_t next) { memcpy(item, &next, sizeof next); }

// Chains every item of the chunk: 0 -> 1 -> ... -> n - 1 -> -1.
void chain_all(const MemPool* pool, MemPoolChunk* c) {
    // After chain_all, allocations come out in address order: item 0 first, then 1, and so on.
    uint32_t n = items_per_chunk(pool);
    for (uint32_t i = 0; i < n; ++i)
        set_next_free(item_at(pool, c, i), i + 1 < n ? (int32_t)(i + 1) : -1);
    c->free_index = 0;
}

bool contains(const MemPool* pool, const MemPoolChunk* c, const void* p) {
    auto* b = static_cast<const char*>(p);
    return b >= c->first_item && b < c->first_item + pool->chunk_size;
}

}  // namespace

void mempool_init_ex(MemPool* pool, uint32_t item_size, uint32_t chunk_bytes) {
    // A free item holds a 32-bit index, and a chunk needs at least one item.
    if (item_size < 4) item_size = 4;
    pool->item_size = item_size;
    // Rounded down to whole items. An item of 12 with 32768 bytes gives 2730 items in 32760 bytes.
    // An item of 40000 rounds to 0, so the chunk holds exactly one item.
    pool->chunk_size = chunk_bytes / item_size * item_size;
    if (pool->chunk_size == 0) pool->chunk_size = item_size;
    list_init(&pool->chunks);
}

void mempool_init(MemPool* pool, uint32_t item_size) { mempool_init_ex(pool, item_size, 32768); }

void* mempool_alloc(MemPool* pool) {
    MemPoolChunk* c = nullptr;
    // Chunks are scanned from the front and new ones are pushed at the back, so older chunks are
    // filled first.
    for (List* l = pool->chunks.next; l != &pool->chunks; l = l->next) {
        if (chunk_of(l)->free_index != -1) {
            c = chunk_of(l);
            break;
        }
    }
    if (!c) {
        // Header and items come from one block, and the items start just past the header.
        c = static_cast<MemPoolChunk*>(MEM_ALLOC(sizeof(MemPoolChunk) + pool->chunk_size));
        c->first_item = reinterpret_cast<char*>(c + 1);
        chain_all(pool, c);
        list_push_back(&pool->chunks, &c->link);
    }
    char* item = item_at(pool, c, (uint32_t)c->free_index);
    // Pops the head of the chain; storing -1 here means this chunk has no free item left.
    c->free_index = next_free(item);
    return item;
}

void mempool_free(MemPool* pool, void* item) {
    for (List* l = pool->chunks.next; l != &pool->chunks; l = l->next) {
        MemPoolChunk* c = chunk_of(l);
        if (!contains(pool, c, item)) continue;
        // The chunk is found by address range, so the pointer must be the start of an item, not an
        // inner byte.
        size_t offset = static_cast<char*>(item) - c->first_item;
        assert(offset % pool->item_size == 0);
        // Pushed at the head, so the next allocation from this chunk returns this same item.
        set_next_free(static_cast<char*>(item), c->free_index);
        c->free_index = (int32_t)(offset / pool->item_size);
        return;
    }
    LOG_ERROR("mempool_free: %p is not an item of this pool", item);
}

void mempool_free_all(MemPool* pool) {
    // Every item of every chunk becomes free at once, and the chunks are kept. Items handed out
    // before must not be used afterwards.
    for (List* l = pool->chunks.next; l != &pool->chunks; l = l->next) chain_all(pool, chunk_of(l));
}

void mempool_drain(MemPool* pool) {
    while (!list_empty(&pool->chunks)) MEM_FREE(chunk_of(list_pop_back(&pool->chunks)));
}

// Checks only the address range, not whether the item is currently free.
bool mempool_owner(const MemPool* pool, const void* p) {
    for (const List* l = pool->chunks.next; l != &pool->chunks; l = l->next)
        if (contains(pool, chunk_of(l), p)) return true;
    return false;
}
