#include "korvo/datastruct.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

#include "korvo/memory.h"
#include "korvo/utils.h"

// ---------------------------------------------------------------------------
// Heap

namespace {

HeapEntry* heap_at(const Heap* heap) { return static_cast<HeapEntry*>(heap->entries.data); }

}  // namespace

void heap_init(Heap* heap) { heap->entries = darray_create(sizeof(HeapEntry), 16); }

void heap_free(Heap* heap) { darray_free(&heap->entries); }

uint32_t heap_size(const Heap* heap) { return heap->entries.size; }

void heap_push(Heap* heap, int32_t key, uint32_t data) {
    HeapEntry e{key, data};
    darray_append(&heap->entries, &e);
    HeapEntry* h = heap_at(heap);
    uint32_t i = heap->entries.size - 1;
    while (i > 0) {
        uint32_t parent = (i - 1) / 2;
        if (!(h[i].key < h[parent].key)) break;
        std::swap(h[i], h[parent]);
        i = parent;
    }
}

int32_t heap_peek(const Heap* heap, uint32_t* data) {
    assert(heap->entries.size > 0);
    const HeapEntry& top = heap_at(heap)[0];
    if (data) *data = top.data;
    return top.key;
}

int32_t heap_pop(Heap* heap, uint32_t* data) {
    assert(heap->entries.size > 0);
    HeapEntry* h = heap_at(heap);
    HeapEntry top = h[0];
    uint32_t n = --heap->entries.size;
    if (n > 0) {
        h[0] = h[n];
        uint32_t i = 0;
        for (;;) {
            uint32_t child = 2 * i + 1;
            if (child >= n) break;
            if (child + 1 < n && h[child + 1].key < h[child].key) child++;
            if (!(h[child].key < h[i].key)) break;
            std::swap(h[i], h[child]);
            i = child;
        }
    }
    if (data) *data = top.data;
    return top.key;
}
