// Growable array of fixed-size items.
//
// Items are plain bytes copied by value and stored back to back: item i starts
// at data + i * item_size. Growth may move the items, so a pointer into the
// array is valid only until the next call that can grow it. A live array always
// has reserved >= 1; a freed one must be created again before use.
#pragma once

#include <cstddef>
#include <cstdint>

struct DArray {
    void* data;
    uint32_t item_size;  // bytes per item
    uint32_t size;       // items in use
    uint32_t reserved;   // items the allocation holds
};

// A reserve of 0 means room for about 256 bytes: 256 / item_size items, at
// least one. The block is tracked under the caller's file and line; later
// growth and shrinking are tracked under this module's own location.
DArray darray_create_tracked(uint32_t item_size, uint32_t reserve, const char* file, uint32_t line);
#define darray_create(item_size, reserve) \
    darray_create_tracked((item_size), (reserve), __FILE__, __LINE__)

// Releases the items; every field becomes 0 (data null).
void darray_free(DArray* array);
// Grows the allocation to n items when it holds fewer; never shrinks.
void darray_reserve(DArray* array, uint32_t n);
// Copies one item to the end (doubling the reserve when full).
void darray_append(DArray* array, const void* item);
// Copies n items to the end (the reserve doubles until they fit).
void darray_append_multi(DArray* array, const void* items, uint32_t n);
// Adds n zero-filled items at the end.
void darray_append_nulls(DArray* array, uint32_t n);
// Copies the item into position index (0..size); later items move up by one.
void darray_insert(DArray* array, uint32_t index, const void* item);
// Removes item index keeping the order of the rest.
void darray_remove(DArray* array, uint32_t index);
// Removes item index by copying the last item over it; order is not kept.
void darray_remove_fast(DArray* array, uint32_t index);
// Reallocates to exactly size items (1 when empty).
void darray_shrink(DArray* array);

// Pointer to item index; the index is not checked.
inline void* darray_get(const DArray* array, uint32_t index) {
    return static_cast<char*>(array->data) + (size_t)index * array->item_size;
}
