/*
 * Keeps a growable array of fixed-size items in one heap block, where size counts items in use and
 * reserved counts items the block can hold. Creation allocates the block through the tracked
 * allocator, and appends and inserts grow it. Growth may move every item, so the offset of a
 * source pointer inside the items is taken before growth and the pointer is rebuilt from it
 * afterwards. Removal either shifts the tail down to keep order or moves the last item into the
 * gap.
 */
#include "korvo/darray.h"

#include <cassert>
#include <cstring>

#include "korvo/memory.h"

namespace {

char* bytes(const DArray* array) { return static_cast<char*>(array->data); }

size_t byte_size(const DArray* array, uint32_t items) { return (size_t)items * array->item_size; }

// Reallocates to n items; the block is recorded under this file's location.
void resize_to(DArray* array, uint32_t n) {
    array->data = MEM_REALLOC(array->data, byte_size(array, n));
    array->reserved = n;
}

// Byte offset of p inside the items in use, or -1 when p points elsewhere.
// Lets an item be appended or inserted from the array itself although growth
// moves the items.
ptrdiff_t offset_inside(const DArray* array, const void* p) {
    auto* c = static_cast<const char*>(p);
    if (c >= bytes(array) && c < bytes(array) + byte_size(array, array->size))
        return c - bytes(array);
    return -1;
}

// Grows the reserve by doubling until it holds at least n items.
void grow_for(DArray* array, uint32_t n) {
    if (n <= array->reserved) return;
    // Starting from 1 when nothing is reserved lets doubling make progress. For example, reserved
    // 3 and n 10 go 3, 6, 12, so 12 items get reserved. The 64-bit counter keeps the doubling
    // itself from wrapping before the check.
    uint64_t r = array->reserved ? array->reserved : 1;
    while (r < n) r *= 2;
    assert(r <= UINT32_MAX);
    darray_reserve(array, (uint32_t)r);
}

}  // namespace

DArray darray_create_tracked(uint32_t item_size, uint32_t reserve, const char* file,
                             uint32_t line) {
    assert(item_size > 0);
    // With no reserve asked for, about 256 bytes' worth of items is taken. For example, item_size
    // 24 gives 10. Items larger than 256 bytes give 0, which the next line raises to 1.
    if (reserve == 0) reserve = 256 / item_size;
    if (reserve == 0) reserve = 1;
    DArray array;
    array.item_size = item_size;
    array.size = 0;
    array.reserved = reserve;
    array.data = mem_alloc((size_t)reserve * item_size, file, line);
    return array;
}

void darray_free(DArray* array) {
    // Every field is zeroed afterwards, so the array is left empty and freeing it again skips the
    // release because reserved is then 0.
    if (array->reserved) MEM_FREE(array->data);
    array->data = nullptr;
    array->item_size = 0;
    array->size = 0;
    array->reserved = 0;
}

void darray_reserve(DArray* array, uint32_t n) {
    if (array->reserved < n) resize_to(array, n);
}

void darray_append(DArray* array, const void* item) {
    if (array->size == array->reserved) {
        ptrdiff_t inside = offset_inside(array, item);
        // A full array doubles its reserve. The offset taken before growth lets an item copied
        // from the array itself be found again in the moved block.
        darray_reserve(array, 2 * array->size);
        if (inside >= 0) item = bytes(array) + inside;
    }
    memcpy(bytes(array) + byte_size(array, array->size), item, array->item_size);
    array->size++;
}

void darray_append_multi(DArray* array, const void* items, uint32_t n) {
    if (n == 0) return;
    ptrdiff_t inside = offset_inside(array, items);
    grow_for(array, array->size + n);
    if (inside >= 0) items = bytes(array) + inside;
    memmove(bytes(array) + byte_size(array, array->size), items, byte_size(array, n));
    array->size += n;
}

void darray_append_nulls(DArray* array, uint32_t n) {
    grow_for(array, array->size + n);
    memset(bytes(array) + byte_size(array, array->size), 0, byte_size(array, n));
    array->size += n;
}

void darray_insert(DArray* array, uint32_t index, const void* item) {
    assert(index <= array->size);
    ptrdiff_t inside = offset_inside(array, item);
    if (array->size == array->reserved) darray_reserve(array, 2 * array->size);
    char* at = bytes(array) + byte_size(array, index);
    // The tail from index shifts up one slot, which fits because size was below reserved or the
    // reserve has just doubled.
    memmove(at + array->item_size, at, byte_size(array, array->size - index));
    if (inside >= 0) {
        // The source item may itself have moved up with the tail.
        if ((size_t)inside >= byte_size(array, index)) inside += array->item_size;
        item = bytes(array) + inside;
    }
    memcpy(at, item, array->item_size);
    array->size++;
}

void darray_remove(DArray* array, uint32_t index) {
    assert(index < array->size);
    char* at = bytes(array) + byte_size(array, index);
    // Closes the gap by moving the items after index down one slot, keeping their order.
    memmove(at, at + array->item_size, byte_size(array, array->size - index - 1));
    array->size--;
}

void darray_remove_fast(DArray* array, uint32_t index) {
    assert(index < array->size);
    array->size--;
    // The last item fills the freed slot, so order is lost but only one item is copied. Removing
    // the last item copies nothing.
    if (index != array->size)
        memcpy(bytes(array) + byte_size(array, index), bytes(array) + byte_size(array, array->size),
               array->item_size);
}

void darray_shrink(DArray* array) {
    // An empty array keeps room for one item rather than a zero-byte block.
    if (array->size != array->reserved) resize_to(array, array->size ? array->size : 1);
}
