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

// ---------------------------------------------------------------------------
// List: intrusive circular doubly-linked list. The head is a link of its own
// that belongs to no record; an empty list's head points to itself both ways.

struct List {
    List* next;
    List* prev;
};

inline void list_init(List* head) { head->next = head->prev = head; }
inline bool list_empty(const List* head) { return head->next == head; }
// Inserts link directly after `at` (a head or a link already in a list).
inline void list_insert_after(List* at, List* link) {
    link->next = at->next;
    link->prev = at;
    at->next->prev = link;
    at->next = link;
}
inline void list_push_front(List* head, List* link) { list_insert_after(head, link); }
inline void list_push_back(List* head, List* link) { list_insert_after(head->prev, link); }
// Unlinks the link; its own pointers are left as they were.
inline void list_remove(List* link) {
    link->prev->next = link->next;
    link->next->prev = link->prev;
}
// First or last link, unlinked; the head itself when the list is empty.
inline List* list_pop_front(List* head) {
    List* link = head->next;
    if (link != head) list_remove(link);
    return link;
}
inline List* list_pop_back(List* head) {
    List* link = head->prev;
    if (link != head) list_remove(link);
    return link;
}

// The record of type Type whose List member `member` is `link`.
#define LIST_RECORD(link, Type, member) \
    reinterpret_cast<Type*>(reinterpret_cast<char*>(link) - offsetof(Type, member))

// ---------------------------------------------------------------------------
// Dict: string-keyed hash dictionary with hopscotch placement. Keys are the
// caller's zero-terminated strings, never copied: they must stay valid and
// unchanged while in the dictionary. Every entry lies within 32 buckets of its
// home bucket (hash & mask); the home's hop bitmap has bit i set when bucket
// (home + i) & mask holds one of its entries. The bucket layout is also what
// the key-value store keeps on disk.

struct DictEntry {
    const char* key;  // null = empty bucket
    void* data;
    uint32_t hash;  // hash_murmur of the key bytes, seed 7
    uint32_t hop;
};

struct Dict {
    uint32_t count;  // drives growth; raised by inserts, not lowered by deletes
    uint32_t mask;   // number of buckets - 1 (a power of two minus one)
    DictEntry* buckets;
};

// 64 empty buckets.
void dict_init(Dict* dict);
// Releases the buckets (not the keys or data).
void dict_free(Dict* dict);
// The key's bucket, or null.
DictEntry* dict_entry(const Dict* dict, const char* key);
// The key's data, or null when absent.
void* dict_get(const Dict* dict, const char* key);
// Replaces the data of a present key (the first key pointer stays) or adds it.
void dict_set(Dict* dict, const char* key, void* data);
// Adds the key; false, with the entry left as it was, when it is present.
bool dict_insert(Dict* dict, const char* key, void* data);
// Removes the key and returns its data, or null when absent.
void* dict_delete(Dict* dict, const char* key);
