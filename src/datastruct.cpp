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
