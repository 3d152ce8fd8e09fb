// Containers built on DArray: the binary min-heap, the array-backed AA tree,
// the intrusive list and the string-keyed hopscotch dictionary.
//
// They store plain bytes, never call anything on what they hold, take their
// memory from the tracked allocator and do not lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvo/darray.h"

// ---------------------------------------------------------------------------
// Heap: binary min-heap on a signed key. The parent of entry i is (i - 1) / 2,
// its children 2i + 1 and 2i + 2. Entries with equal keys leave in no
// guaranteed order.

struct HeapEntry {
    int32_t key;
    uint32_t data;
};

struct Heap {
    DArray entries;  // of HeapEntry
};

void heap_init(Heap* heap);
void heap_free(Heap* heap);
uint32_t heap_size(const Heap* heap);
void heap_push(Heap* heap, int32_t key, uint32_t data);
// Peek and pop need a non-empty heap: test heap_size first. Each returns the
// smallest key and writes its data to *data when data is not null.
int32_t heap_peek(const Heap* heap, uint32_t* data);
int32_t heap_pop(Heap* heap, uint32_t* data);
