#include "korvo/datastruct.h"

#include <bit>
#include <cassert>
#include <cstring>
#include <utility>

#include "korvo/log.h"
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

// ---------------------------------------------------------------------------
// AATree

namespace {

AATreeNode* node(const AATree* tree, int32_t i) {
    return static_cast<AATreeNode*>(tree->nodes.data) + i;
}

int32_t level_of(const AATree* tree, int32_t i) { return i < 0 ? 0 : node(tree, i)->level; }

void set_parent(AATree* tree, int32_t child, int32_t parent) {
    if (child >= 0) node(tree, child)->parent = parent;
}

// A left child of the same level: rotate right; the left child takes x's place.
int32_t skew(AATree* tree, int32_t x) {
    if (x < 0) return x;
    AATreeNode* t = node(tree, x);
    int32_t l = t->left;
    if (l < 0 || node(tree, l)->level != t->level) return x;
    AATreeNode* lt = node(tree, l);
    t->left = lt->right;
    set_parent(tree, t->left, x);
    lt->right = x;
    lt->parent = t->parent;
    t->parent = l;
    return l;
}

// Two right links at x's level: rotate left and raise the right child, which
// takes x's place.
int32_t split(AATree* tree, int32_t x) {
    if (x < 0) return x;
    AATreeNode* t = node(tree, x);
    int32_t r = t->right;
    if (r < 0) return x;
    AATreeNode* rt = node(tree, r);
    if (level_of(tree, rt->right) != t->level) return x;
    t->right = rt->left;
    set_parent(tree, t->right, x);
    rt->left = x;
    rt->parent = t->parent;
    t->parent = r;
    rt->level++;
    return r;
}

int32_t insert_at(AATree* tree, int32_t x, int32_t key, uint32_t data, bool* added) {
    if (x < 0) {
        AATreeNode n{key, data, 1, -1, -1, -1};
        darray_append(&tree->nodes, &n);
        *added = true;
        return (int32_t)tree->nodes.size - 1;
    }
    int32_t k = node(tree, x)->key;
    if (key == k) return x;
    // The append at the bottom may move the nodes: index again afterwards.
    if (key < k) {
        int32_t c = insert_at(tree, node(tree, x)->left, key, data, added);
        node(tree, x)->left = c;
        set_parent(tree, c, x);
    } else {
        int32_t c = insert_at(tree, node(tree, x)->right, key, data, added);
        node(tree, x)->right = c;
        set_parent(tree, c, x);
    }
    return split(tree, skew(tree, x));
}

int32_t remove_at(AATree* tree, int32_t x, int32_t key) {
    if (x < 0) return x;
    tree->last = x;
    AATreeNode* t = node(tree, x);
    if (t->key > key) {
        t->left = remove_at(tree, t->left, key);
        set_parent(tree, t->left, x);
    } else {
        tree->deleted = x;
        t->right = remove_at(tree, t->right, key);
        set_parent(tree, t->right, x);
    }
    if (x == tree->last && tree->deleted >= 0 && node(tree, tree->deleted)->key == key) {
        // x is the in-order neighbour (or the node itself): it moves into the
        // candidate and its own slot goes.
        AATreeNode* d = node(tree, tree->deleted);
        tree->removed = d->data;
        d->key = t->key;
        d->data = t->data;
        tree->freed = x;
        tree->found = true;
        return t->right;
    }
    int32_t level = t->level;
    if (level_of(tree, t->left) < level - 1 || level_of(tree, t->right) < level - 1) {
        t->level = --level;
        if (t->right >= 0 && node(tree, t->right)->level > level)
            node(tree, t->right)->level = level;
        x = skew(tree, x);
        t = node(tree, x);
        t->right = skew(tree, t->right);
        if (t->right >= 0) {
            AATreeNode* r = node(tree, t->right);
            r->right = skew(tree, r->right);
        }
        x = split(tree, x);
        t = node(tree, x);
        t->right = split(tree, t->right);
    }
    return x;
}

// Moves the last node of the array into the freed slot so the array has no hole.
void compact(AATree* tree, int32_t freed) {
    int32_t moved = (int32_t)tree->nodes.size - 1;
    if (freed != moved) {
        AATreeNode* to = node(tree, freed);
        *to = *node(tree, moved);
        set_parent(tree, to->left, freed);
        set_parent(tree, to->right, freed);
        if (to->parent >= 0) {
            AATreeNode* p = node(tree, to->parent);
            if (p->left == moved) p->left = freed;
            if (p->right == moved) p->right = freed;
        }
        if (tree->root == moved) tree->root = freed;
    }
    tree->nodes.size--;
}

}  // namespace

void aatree_init(AATree* tree) {
    tree->root = -1;
    tree->last = tree->deleted = tree->freed = -1;
    tree->removed = 0;
    tree->found = false;
    tree->nodes = darray_create(sizeof(AATreeNode), 16);
}

void aatree_free(AATree* tree) {
    darray_free(&tree->nodes);
    tree->root = -1;
}

void aatree_clear(AATree* tree) {
    tree->nodes.size = 0;
    tree->root = -1;
}

uint32_t aatree_size(const AATree* tree) { return tree->nodes.size; }

bool aatree_insert(AATree* tree, int32_t key, uint32_t data) {
    bool added = false;
    tree->root = insert_at(tree, tree->root, key, data, &added);
    set_parent(tree, tree->root, -1);
    return added;
}

uint32_t aatree_find(const AATree* tree, int32_t key) {
    int32_t x = tree->root;
    while (x >= 0) {
        const AATreeNode* t = node(tree, x);
        if (t->key > key)
            x = t->left;
        else if (t->key < key)
            x = t->right;
        else
            return t->data;
    }
    return 0;
}

uint32_t aatree_remove(AATree* tree, int32_t key) {
    tree->last = tree->deleted = tree->freed = -1;
    tree->removed = 0;
    tree->found = false;
    tree->root = remove_at(tree, tree->root, key);
    set_parent(tree, tree->root, -1);
    if (!tree->found) return 0;
    compact(tree, tree->freed);
    return tree->removed;
}

int32_t aatree_min(const AATree* tree, uint32_t* data) {
    assert(tree->root >= 0);
    const AATreeNode* t = node(tree, tree->root);
    while (t->left >= 0) t = node(tree, t->left);
    if (data) *data = t->data;
    return t->key;
}

int32_t aatree_max(const AATree* tree, uint32_t* data) {
    assert(tree->root >= 0);
    const AATreeNode* t = node(tree, tree->root);
    while (t->right >= 0) t = node(tree, t->right);
    if (data) *data = t->data;
    return t->key;
}

// ---------------------------------------------------------------------------
// Dict

namespace {

constexpr uint32_t kDictHopRange = 32;
constexpr uint32_t kDictHashSeed = 7;

uint32_t dict_hash(const char* key) { return hash_murmur(key, strlen(key), kDictHashSeed); }

DictEntry* dict_find(const Dict* dict, const char* key, uint32_t hash) {
    DictEntry* b = dict->buckets;
    uint32_t hop = b[hash & dict->mask].hop;
    while (hop) {
        DictEntry* e = &b[(hash + (uint32_t)std::countr_zero(hop)) & dict->mask];
        if (e->hash == hash && strcmp(e->key, key) == 0) return e;
        hop &= hop - 1;
    }
    return nullptr;
}

// Puts an entry whose key is absent into the table. False, with the table
// unchanged, when no empty bucket can be brought within range of the home.
bool dict_place(DictEntry* b, uint32_t mask, const char* key, void* data, uint32_t hash) {
    uint32_t home = hash & mask;
    uint32_t d = 0;
    while (b[(home + d) & mask].key) {
        if (++d > mask) return false;  // once around: no empty bucket
    }
    // Bring the empty bucket closer: move into it an entry from among the 31
    // buckets before it whose home is still in range, the farthest home first.
    // Positions are unmasked offsets from bucket 0; f >= d > j so f - j >= 0.
    while (d >= kDictHopRange) {
        uint32_t f = home + d;
        uint32_t j = kDictHopRange - 1;
        for (; j >= 1; --j) {
            DictEntry& from = b[(f - j) & mask];
            uint32_t movable = from.hop & ((1u << j) - 1);
            if (!movable) continue;
            uint32_t k = (uint32_t)std::countr_zero(movable);
            DictEntry& src = b[(f - j + k) & mask];
            DictEntry& dst = b[f & mask];
            dst.key = src.key;
            dst.data = src.data;
            dst.hash = src.hash;
            src.key = nullptr;
            src.data = nullptr;
            src.hash = 0;
            from.hop = (from.hop & ~(1u << k)) | (1u << j);
            d -= j - k;
            break;
        }
        if (j == 0) return false;
    }
    DictEntry& e = b[(home + d) & mask];
    e.key = key;
    e.data = data;
    e.hash = hash;
    b[home].hop |= 1u << d;
    return true;
}

// Growth spreads entries over more homes, but keys whose hashes agree in all
// low bits stay together: 33 keys of one full hash never fit a neighbourhood
// of 32, and a few keys that differ only in high bits would need a table of
// billions of buckets. Such keys can be made on purpose, and keys come from
// files, so a table that would grow past 1024 buckets per entry is refused.
constexpr uint64_t kDictMaxBucketsPerEntry = 1024;

// Doubles the buckets and puts every entry again, in old bucket order, with
// its stored hash. Should an entry not fit (all of a neighbourhood taken by
// entries that cannot move), the table doubles once more and starts again.
void dict_grow(Dict* dict, const char* key) {
    DictEntry* old = dict->buckets;
    uint32_t old_buckets = dict->mask + 1;
    uint32_t mask = dict->mask;
    for (;;) {
        if ((uint64_t)mask + 1 >= kDictMaxBucketsPerEntry * (dict->count ? dict->count : 1))
            LOG_ERROR("Dict can't place key \"%s\": too many keys share one hash neighbourhood",
                      key);
        mask = mask * 2 + 1;
        auto* b = static_cast<DictEntry*>(MEM_CALLOC((size_t)mask + 1, sizeof(DictEntry)));
        uint32_t count = 0;
        bool ok = true;
        for (uint32_t i = 0; i < old_buckets && ok; ++i) {
            const DictEntry& e = old[i];
            if (!e.key) continue;
            ok = dict_place(b, mask, e.key, e.data, e.hash);
            count++;
        }
        if (ok) {
            MEM_FREE(old);
            dict->buckets = b;
            dict->mask = mask;
            dict->count = count;
            return;
        }
        MEM_FREE(b);
    }
}

// Raises the count and grows the table past seven eighths full.
void dict_count_one(Dict* dict, const char* key) {
    dict->count++;
    if ((uint64_t)dict->count * 8 > ((uint64_t)dict->mask + 1) * 7) dict_grow(dict, key);
}

void dict_add(Dict* dict, const char* key, void* data, uint32_t hash) {
    while (!dict_place(dict->buckets, dict->mask, key, data, hash)) dict_grow(dict, key);
}

}  // namespace

void dict_init(Dict* dict) {
    dict->count = 0;
    dict->mask = 63;
    dict->buckets = static_cast<DictEntry*>(MEM_CALLOC(64, sizeof(DictEntry)));
}

void dict_free(Dict* dict) {
    MEM_FREE(dict->buckets);
    dict->buckets = nullptr;
    dict->count = 0;
    dict->mask = 0;
}

DictEntry* dict_entry(const Dict* dict, const char* key) {
    return dict_find(dict, key, dict_hash(key));
}

void* dict_get(const Dict* dict, const char* key) {
    DictEntry* e = dict_entry(dict, key);
    return e ? e->data : nullptr;
}

void dict_set(Dict* dict, const char* key, void* data) {
    uint32_t hash = dict_hash(key);
    if (DictEntry* e = dict_find(dict, key, hash)) {
        e->data = data;
        return;
    }
    dict_count_one(dict, key);
    dict_add(dict, key, data, hash);
}

bool dict_insert(Dict* dict, const char* key, void* data) {
    uint32_t hash = dict_hash(key);
    dict_count_one(dict, key);
    // Looked up through the home's bitmap rather than by the linear probe
    // alone: a bucket emptied by a delete can sit between the home and the
    // key, and the probe would stop there and add the key a second time.
    if (dict_find(dict, key, hash)) return false;
    dict_add(dict, key, data, hash);
    return true;
}

void* dict_delete(Dict* dict, const char* key) {
    uint32_t hash = dict_hash(key);
    DictEntry* e = dict_find(dict, key, hash);
    if (!e) return nullptr;
    uint32_t home = hash & dict->mask;
    uint32_t distance = ((uint32_t)(e - dict->buckets) - home) & dict->mask;
    dict->buckets[home].hop &= ~(1u << distance);
    void* data = e->data;
    e->key = nullptr;
    e->data = nullptr;
    e->hash = 0;
    return data;
}
