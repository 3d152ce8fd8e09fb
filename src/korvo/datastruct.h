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

// ---------------------------------------------------------------------------
// AATree: balanced ordered tree of unique signed keys, each with a 32-bit
// value. Nodes live in one DArray and occupy slots 0 to size - 1 with no
// holes: removing a node moves the last node into its slot.

struct AATreeNode {
    int32_t key;
    uint32_t data;
    int32_t level;                // 1 for a new node
    int32_t left, right, parent;  // node indices, -1 = none
};

struct AATree {
    int32_t root;  // -1 = empty tree
    // Scratch state of aatree_remove.
    int32_t last;      // last node visited
    int32_t deleted;   // deletion candidate
    uint32_t removed;  // data of the removed node
    int32_t freed;     // node slot freed
    bool found;
    DArray nodes;  // of AATreeNode
};

void aatree_init(AATree* tree);
// Releases the nodes; the root becomes -1.
void aatree_free(AATree* tree);
// Empties the tree keeping its memory.
void aatree_clear(AATree* tree);
uint32_t aatree_size(const AATree* tree);
// False, with nothing changed, when the key is present.
bool aatree_insert(AATree* tree, int32_t key, uint32_t data);
// The key's data, or 0 when absent (0 data cannot be told from absence).
uint32_t aatree_find(const AATree* tree, int32_t key);
// The removed node's data, or 0 when the key is absent.
uint32_t aatree_remove(AATree* tree, int32_t key);
// Smallest and largest key of a non-empty tree; the node's data goes to *data
// when data is not null.
int32_t aatree_min(const AATree* tree, uint32_t* data);
int32_t aatree_max(const AATree* tree, uint32_t* data);
