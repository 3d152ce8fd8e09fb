/*
 * Exercises the intrusive circular doubly linked list. Each Rec embeds a List link, the head is a
 * sentinel that points to itself when the list is empty, and LIST_RECORD maps a link back to the
 * record that contains it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "korvo/datastruct.h"

TEST(List, PushPopInsertRemove) {
    struct Rec {
        int value;
        List link;
    };
    List head;
    list_init(&head);
    EXPECT_TRUE(list_empty(&head));
    // Popping from an empty list returns the head itself rather than null, so callers must compare
    // the result against &head.
    EXPECT_EQ(list_pop_front(&head), &head);
    EXPECT_EQ(list_pop_back(&head), &head);
    EXPECT_TRUE(list_empty(&head));

    Rec r[5] = {{0, {}}, {1, {}}, {2, {}}, {3, {}}, {4, {}}};
    list_push_back(&head, &r[1].link);
    list_push_back(&head, &r[3].link);
    list_push_front(&head, &r[0].link);
    // After the push_front the order is 0, 1, 3, so inserting after r[1] places r[2] between r[1]
    // and r[3].
    list_insert_after(&r[1].link, &r[2].link);
    list_insert_after(&r[3].link, &r[4].link);
    // Walks the list both ways and requires the two orders to agree, so a stale prev pointer left
    // by any insert or remove is caught.
    auto values = [&]() {
        std::vector<int> fwd, back;
        for (List* l = head.next; l != &head; l = l->next)
            fwd.push_back(LIST_RECORD(l, Rec, link)->value);
        for (List* l = head.prev; l != &head; l = l->prev)
            back.insert(back.begin(), LIST_RECORD(l, Rec, link)->value);
        EXPECT_EQ(fwd, back);
        return fwd;
    };
    EXPECT_EQ(values(), (std::vector<int>{0, 1, 2, 3, 4}));
    list_remove(&r[2].link);
    EXPECT_EQ(r[2].link.next, &r[3].link);  // a removed link keeps its pointers
    EXPECT_EQ(r[2].link.prev, &r[1].link);
    EXPECT_EQ(values(), (std::vector<int>{0, 1, 3, 4}));
    EXPECT_EQ(LIST_RECORD(list_pop_front(&head), Rec, link)->value, 0);
    EXPECT_EQ(LIST_RECORD(list_pop_back(&head), Rec, link)->value, 4);
    EXPECT_EQ(values(), (std::vector<int>{1, 3}));
    list_pop_back(&head);
    list_pop_back(&head);
    EXPECT_TRUE(list_empty(&head));
    EXPECT_EQ(head.prev, &head);
}
