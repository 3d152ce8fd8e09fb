/*
 * Tests the AA tree from korvo/datastruct.h, which keeps its nodes in the t.nodes array and links
 * them by signed indices, with -1 meaning none. check_tree walks from the root and confirms that
 * every slot is reached once, that parent links agree, that keys ascend and that the AA level
 * rules hold, then returns the (key, data) pairs in order. A fixed case covers removing the root
 * of three nodes, a refused duplicate, a miss that leaves the bytes untouched, and clear followed
 * by reuse. A randomised case compares every call against std::map over narrow and full key
 * ranges, then checks that the allocator count returns to its start.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "korvo/datastruct.h"
#include "korvo/memory.h"

namespace {

// Views the untyped node storage as AATreeNode so tests can read slots and links by index.
const AATreeNode* nodes(const AATree& t) { return static_cast<const AATreeNode*>(t.nodes.data); }

// Walks the whole tree and checks every structural rule: each slot 0..size-1
// is reached exactly once (no holes, no strays), parent links match, keys are
// in order and the AA level rules hold. Returns the keys in order.
std::vector<std::pair<int32_t, uint32_t>> check_tree(const AATree& t) {
    std::vector<std::pair<int32_t, uint32_t>> out;
    // An empty tree (root below 0) must own no slots, and a non-empty one must have a root with no
    // parent.
    uint32_t n = t.nodes.size;
    if (t.root < 0) {
        EXPECT_EQ(n, 0u);
        return out;
    }
    EXPECT_LT((uint32_t)t.root, n);
    EXPECT_EQ(nodes(t)[t.root].parent, -1);
    // seen counts visits per slot, so a hole stays at 0 and a node shared or reached through a
    // cycle goes above 1.
    std::vector<int> seen(n, 0);
    // A missing child counts as level 0, so a leaf at level 1 passes the rule that a left child is
    // exactly one level down.
    auto level = [&](int32_t i) { return i < 0 ? 0 : nodes(t)[i].level; };
    auto walk = [&](auto&& self, int32_t i) -> void {
        if (i < 0) return;
        // seen[i]++ yields the old count, so a second visit is reported here and not walked again,
        // which keeps a cycle from recursing forever.
        if ((uint32_t)i >= n || seen[i]++) {
            ADD_FAILURE() << "node " << i << " out of range or reached twice";
            return;
        }
        const AATreeNode& x = nodes(t)[i];
        if (x.left >= 0) {
            EXPECT_EQ(nodes(t)[x.left].parent, i);
        }
        if (x.right >= 0) {
            EXPECT_EQ(nodes(t)[x.right].parent, i);
            // A right grandchild must sit strictly lower, so two horizontal links never follow
            // each other.
            EXPECT_LT(level(nodes(t)[x.right].right), x.level) << "key " << x.key;
        }
        EXPECT_EQ(level(x.left), x.level - 1) << "key " << x.key;
        EXPECT_TRUE(level(x.right) == x.level || level(x.right) == x.level - 1) << "key " << x.key;
        // Only level-1 nodes may lack a child; any node above level 1 needs both.
        EXPECT_TRUE(x.level == 1 || (x.left >= 0 && x.right >= 0)) << "key " << x.key;
        self(self, x.left);
        // Pushing between the two subtrees gives in-order output, which the strict check below
        // turns into a check of both order and key uniqueness.
        out.emplace_back(x.key, x.data);
        self(self, x.right);
    };
    walk(walk, t.root);
    for (uint32_t i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << "slot " << i;
    for (size_t i = 1; i < out.size(); ++i) EXPECT_LT(out[i - 1].first, out[i].first);
    return out;
}

}  // namespace

TEST(AATree, RemovingTheRootOfThreeNodesLeavesNoHole) {
    AATree t;
    aatree_init(&t);
    EXPECT_TRUE(aatree_insert(&t, 1, 100));
    EXPECT_TRUE(aatree_insert(&t, 2, 200));
    EXPECT_TRUE(aatree_insert(&t, 3, 300));
    EXPECT_FALSE(aatree_insert(&t, 2, 999));
    ASSERT_EQ(nodes(t)[t.root].key, 2);
    // Returns 200, not 999, so the refused duplicate left the stored data alone.
    EXPECT_EQ(aatree_remove(&t, 2), 200u);
    EXPECT_EQ(aatree_size(&t), 2u);
    check_tree(t);
    EXPECT_EQ(aatree_find(&t, 1), 100u);
    EXPECT_EQ(aatree_find(&t, 3), 300u);
    // A miss reads as 0, which is why every test stores data that is not 0.
    EXPECT_EQ(aatree_find(&t, 2), 0u);
    uint32_t data = 0;
    // min and max return the key and write its data through the pointer; the random test also
    // passes nullptr.
    EXPECT_EQ(aatree_min(&t, &data), 1);
    EXPECT_EQ(data, 100u);
    EXPECT_EQ(aatree_max(&t, &data), 3);
    EXPECT_EQ(data, 300u);

    // An absent key changes nothing, down to the bytes of the node array.
    std::vector<AATreeNode> before(nodes(t), nodes(t) + t.nodes.size);
    int32_t root = t.root;
    EXPECT_EQ(aatree_remove(&t, 7), 0u);
    EXPECT_EQ(aatree_remove(&t, -7), 0u);
    EXPECT_EQ(t.root, root);
    ASSERT_EQ(t.nodes.size, before.size());
    EXPECT_EQ(memcmp(before.data(), nodes(t), before.size() * sizeof(AATreeNode)), 0);

    aatree_clear(&t);
    EXPECT_EQ(aatree_size(&t), 0u);
    EXPECT_EQ(t.root, -1);
    EXPECT_EQ(aatree_find(&t, 1), 0u);
    EXPECT_TRUE(aatree_insert(&t, 5, 50));
    EXPECT_EQ(aatree_find(&t, 5), 50u);
    aatree_free(&t);
    EXPECT_EQ(t.root, -1);
}

// Random inserts and removes against std::map, with narrow key ranges (many
// hits and repeats) and the full signed range; the whole structure is checked
// after every step of the narrow runs.
TEST(AATree, MatchesMapOverRandomOperations) {
    uint32_t base = mem_count();
    struct Run {
        uint32_t seed;
        int32_t range;  // 0 = full signed range
        int steps;
        bool check_every_step;
    } runs[] = {
        {1, 8, 3000, true}, {2, 64, 5000, true}, {3, 1000, 20000, false}, {4, 0, 20000, false}};
    for (const Run& run : runs) {
        std::mt19937 rng(run.seed);
        AATree t;
        aatree_init(&t);
        std::map<int32_t, uint32_t> ref;
        auto key = [&]() {
            // For range r, rng() % (2r) - r gives -r..r-1, so r = 8 yields only 16 keys and
            // inserts often collide; range 0 reinterprets the full 32-bit draw as signed.
            return run.range ? (int32_t)(rng() % (2 * run.range)) - run.range : (int32_t)rng();
        };
        for (int step = 0; step < run.steps; ++step) {
            int32_t k = key();
            // The OR forces bit 0 to 1, so stored data is never 0 and cannot be mistaken for a
            // miss.
            uint32_t data = rng() | 1;
            // Grow to a few hundred nodes, then hold around that size.
            bool grow = ref.size() < 300 ? rng() % 3 != 0 : rng() % 2 == 0;
            if (grow) {
                bool added = ref.emplace(k, data).second;
                ASSERT_EQ(aatree_insert(&t, k, data), added) << "step " << step;
            } else {
                // Half of the removals pick a present key, so hits still happen in the full range,
                // where random keys almost never match.
                if (!ref.empty() && rng() % 2)
                    k = std::next(ref.begin(), rng() % ref.size())->first;
                auto it = ref.find(k);
                uint32_t expect = it == ref.end() ? 0 : it->second;
                if (it != ref.end()) ref.erase(it);
                ASSERT_EQ(aatree_remove(&t, k), expect) << "step " << step;
            }
            ASSERT_EQ(aatree_size(&t), ref.size());
            int32_t probe = key();
            auto it = ref.find(probe);
            ASSERT_EQ(aatree_find(&t, probe), it == ref.end() ? 0u : it->second);
            if (!ref.empty()) {
                uint32_t d = 0;
                ASSERT_EQ(aatree_min(&t, &d), ref.begin()->first);
                ASSERT_EQ(d, ref.begin()->second);
                ASSERT_EQ(aatree_max(&t, nullptr), ref.rbegin()->first);
            }
            // Narrow runs check the whole structure after every step; the others check at step 0
            // and at every 1000th step after it.
            if (run.check_every_step || step % 1000 == 0) {
                auto got = check_tree(t);
                std::vector<std::pair<int32_t, uint32_t>> expect(ref.begin(), ref.end());
                ASSERT_EQ(got, expect) << "step " << step;
            }
        }
        // Drain in random order down to empty.
        while (!ref.empty()) {
            auto it = std::next(ref.begin(), rng() % ref.size());
            ASSERT_EQ(aatree_remove(&t, it->first), it->second);
            ref.erase(it);
        }
        EXPECT_EQ(t.root, -1);
        EXPECT_EQ(aatree_size(&t), 0u);
        aatree_free(&t);
    }
    // All four runs, with their drains and frees, must leave the allocator count where it started.
    EXPECT_EQ(mem_count(), base);
}
