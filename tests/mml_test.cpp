/*
 * Tests the MML text format: parsing, with the exact message for each malformed input, node
 * numbering, the indented and compact writers, quoting and escaping, typed value accessors, tree
 * edits, string pool reuse, growth, deep nesting and a randomized round trip. The two helpers turn
 * either writer's output into a std::string and release the buffer through mem_free, so tests that
 * compare mem_count before and after can show that mml_free and the writers leave no live block
 * behind. Parse results are checked through the compact writer, so its exact spacing is part of
 * every expectation.
 */
#include "korvo/mml.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "korvo/memory.h"

namespace {

// mml_serialize_compact returns a buffer the caller owns; it is copied into the string first and
// only then released with mem_free, or the memory counts checked by later tests would not balance.
std::string compact(MMLObject* m) {
    char* s = mml_serialize_compact(m);
    std::string r(s);
    mem_free(s);
    return r;
}

// Same as compact but for the indented writer, which puts each node on its own line, indents four
// spaces per level and gives a node with children a closing brace on a line of its own.
std::string indented(MMLObject* m) {
    char* s = mml_serialize(m);
    std::string r(s);
    mem_free(s);
    return r;
}

// The ok flag decides how expect is read: on success it is the compact text of the parsed tree, on
// failure the error message.
struct ParseCase {
    const char* text;
    const char* expect;  // the compact text of the tree, or the exact message
    bool ok;
};

}  // namespace

TEST(Mml, ParseTable) {
    const ParseCase cases[] = {
        {"( a b )", "(a b)", true},
        {"(a b)", "(a b)", true},
        {"\n# lead\n ( a\tb\r\n(c d)\f( e f # tail\n) )\n", "(a b(c d)(e f))", true},
        {"(a \"x#y\")", "(a \"x#y\")", true},
        {"(a x#y\n)", "(a x)", true},
        {"(\"\" \"\")", "(\"\" \"\")", true},
        {"(a \"q\\\"\\\\\")", "(a \"q\\\"\\\\\")", true},
        {"(a \"l\\nt\\tr\\rb\\b\\z\")", "(a \"l\\nt\\tr\\rb\\bz\")", true},
        // A backslash does not protect a parenthesis in a bare literal.
        {"(a b\\)c)", "PARSER: Unexpected closing brace", false},
        {"(a \"multi\nline # not a comment\")", "(a \"multi\\nline # not a comment\")", true},
        {"(a\vb c)", "(a\vb c)", true},  // a vertical tab is not whitespace
        {"(r v (a 1 (b 2)) (c 3))", "(r v(a 1(b 2))(c 3))", true},
        {"( a b c )", "PARSER: Unexpected literal", false},
        {"( a )", "PARSER: Node must contain at least 4 tokens", false},
        {"", "PARSER: Node must contain at least 4 tokens", false},
        {"  # only a comment\n", "PARSER: Node must contain at least 4 tokens", false},
        {"( a b ) )", "PARSER: Unexpected closing brace", false},
        {"( a b ( c d )", "PARSER: Misplaced brace", false},
        {"( a b ( c d ) ) ( e f )", "PARSER: Unexpected closing brace", false},
        {"a ( b c )", "PARSER: Node must begin and end with proper braces", false},
        {"( ( b ) c )", "PARSER: Node must have name and value", false},
        {"( a b ( c ) )", "PARSER: Node must contain at least 4 tokens", false},
        {"( a b ( c ( d e ) ) )", "PARSER: Node must have name and value", false},
        {"( a b ( c d e ) ( ) )", "PARSER: Unexpected literal", false},
        {"(a b) # end", "TOKENIZER: No newline after last comment", false},
        {"( a \"b )", "TOKENIZER: Open qouted literal in the end", false},
        {"( a \"b\\\"", "TOKENIZER: Open qouted literal in the end", false},
        {"( a b ) c", "TOKENIZER: Unexpected literal in the end", false},
        {"( a b ( c d ) ( e f ( g h ) )", "PARSER: Misplaced brace", false},
    };
    // Standard error is captured around each parse because a failure must print exactly "WARNING:
    // " plus the message mml_last_error returns, while a success must print nothing at all.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        MMLObject m;
        testing::internal::CaptureStderr();
        bool ok = mml_deserialize(&m, c.text);
        std::string err = testing::internal::GetCapturedStderr();
        ASSERT_EQ(ok, c.ok);
        if (ok) {
            EXPECT_EQ(compact(&m), c.expect);
            EXPECT_EQ(err, "");
            mml_free(&m);
        } else {
            EXPECT_STREQ(mml_last_error(&m), c.expect);
            EXPECT_EQ(err, std::string("WARNING: ") + c.expect + "\n");
            // A failed parse leaves neither node nor string storage allocated, which is why the
            // following mml_free has nothing to release.
            EXPECT_EQ(m.nodes.data, nullptr);
            EXPECT_EQ(m.strings.data, nullptr);
            mml_free(&m);  // releasing a failed document is harmless
        }
    }
}

// Nodes are numbered in document order, depth first: r is 0, a is 1, its child b is 2 and c is 3,
// so a parent's index is always lower than its children's in this tree.
TEST(Mml, ParentsComeBeforeChildren) {
    MMLObject m;
    ASSERT_TRUE(mml_deserialize(&m, "(r v (a 1 (b 2)) (c 3))"));
    NodeIdx a = mml_get_child(&m, 0, "a");
    NodeIdx b = mml_get_child(&m, a, "b");
    NodeIdx c = mml_get_child(&m, 0, "c");
    EXPECT_EQ(a, 1u);
    EXPECT_EQ(b, 2u);
    EXPECT_EQ(c, 3u);
    EXPECT_EQ(mml_getval_int(&m, b), 2);
    mml_free(&m);
}

TEST(Mml, WritersExample) {
    const uint32_t live_before = mem_count();  // blocks other modules keep
    MMLObject m;
    // mml_empty builds a one-node tree whose root is named "root" with value "_", as the next two
    // checks show.
    mml_empty(&m);
    EXPECT_STREQ(mml_get_name(&m, 0), "root");
    EXPECT_STREQ(mml_getval_str(&m, 0), "_");
    mml_append(&m, 0, mml_node(&m, "fps", "60"));
    mml_append(&m, 0, mml_node(&m, "title", "two words"));
    EXPECT_EQ(indented(&m), "( root _\n    ( fps 60 )\n    ( title \"two words\" )\n)\n");
    EXPECT_EQ(compact(&m), "(root _(fps 60)(title \"two words\"))");
    // An empty value is written as "" in quotes. Attaching deep under fps rather than the root
    // gives fps children, so its closing brace moves to a line of its own.
    NodeIdx deep = mml_node(&m, "deep", "");
    mml_append(&m, mml_get_child(&m, 0, "fps"), deep);
    mml_append(&m, deep, mml_node(&m, "x", "a\"b\\"));
    EXPECT_EQ(indented(&m),
              "( root _\n    ( fps 60\n        ( deep \"\"\n            ( x \"a\\\"b\\\\\" )\n"
              "        )\n    )\n    ( title \"two words\" )\n)\n");
    mml_free(&m);
    EXPECT_EQ(mem_count(), live_before);
}

TEST(Mml, QuotingAndEscaping) {
    const struct {
        const char* value;
        const char* written;
    } cases[] = {
        {"plain", "plain"},
        {"", "\"\""},
        {"a b", "\"a b\""},
        {"x#y", "\"x#y\""},
        {"(p)", "\"(p)\""},
        {"l\nt\t\"q\"\\", "\"l\\nt\\t\\\"q\\\"\\\\\""},
        {"\b\r", "\"\\b\\r\""},
        {"f\fg", "\"f\fg\""},  // a form feed would split a bare literal
        {"semi;colon,1.5", "semi;colon,1.5"},
    };
    // Each value is written by the compact writer and parsed back. Quotes appear when the value is
    // empty or holds a space, #, a parenthesis or an escaped character; newline, tab, quote,
    // backslash, backspace and carriage return are escaped, and a form feed is quoted but left
    // raw.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        MMLObject m;
        mml_empty(&m);
        mml_setval_str(&m, 0, c.value);
        EXPECT_EQ(compact(&m), std::string("(root ") + c.written + ")");
        MMLObject back;
        ASSERT_TRUE(mml_deserialize(&back, compact(&m).c_str()));
        EXPECT_STREQ(mml_getval_str(&back, 0), c.value);
        mml_free(&back);
        mml_free(&m);
    }
}

TEST(Mml, TypedValues) {
    MMLObject m;
    mml_empty(&m);
    NodeIdx n = mml_node(&m, "v", "");
    mml_append(&m, 0, n);
    auto text = [&] { return std::string(mml_getval_str(&m, n)); };

    // Color text lists the lowest byte first: 0xFF0080FF has bytes FF, 80, 00, FF from low to
    // high, giving "255,128,0,255".
    mml_setval_color(&m, n, 0xFF0080FFu);
    EXPECT_EQ(text(), "255,128,0,255");
    EXPECT_EQ(mml_getval_color(&m, n), 0xFF0080FFu);
    // Worked through: 256, 257, 1 and 511 keep 0x00, 0x01, 0x01 and 0xFF as bytes low to high,
    // which is 0xFF010100; the trailing "xyz" is ignored.
    mml_setval_str(&m, n, "256,257,1,511xyz");  // each number keeps its low 8 bits
    EXPECT_EQ(mml_getval_color(&m, n), 0xFF010100u);
    mml_setval_float(&m, n, 0.5f);
    EXPECT_EQ(text(), "0.500000");
    EXPECT_FLOAT_EQ(mml_getval_float(&m, n), 0.5f);
    mml_setval_bool(&m, n, false);
    EXPECT_EQ(text(), "false");
    EXPECT_FALSE(mml_getval_bool(&m, n));
    mml_setval_bool(&m, n, true);
    EXPECT_EQ(text(), "true");
    EXPECT_TRUE(mml_getval_bool(&m, n));
    // Only the exact lowercase text "true" reads as true; any other spelling reads as false.
    mml_setval_str(&m, n, "True");
    EXPECT_FALSE(mml_getval_bool(&m, n));
    mml_setval_int(&m, n, -42);
    EXPECT_EQ(text(), "-42");
    EXPECT_EQ(mml_getval_int(&m, n), -42);
    // 4000000000 is above the int range, so only the unsigned setter and getter keep it intact.
    mml_setval_uint(&m, n, 4000000000u);
    EXPECT_EQ(text(), "4000000000");
    EXPECT_EQ(mml_getval_uint(&m, n), 4000000000u);
    mml_setval_vec2(&m, n, Vector2{1.5f, -2.0f});
    EXPECT_EQ(text(), "1.500000,-2.000000");
    Vector2 v = mml_getval_vec2(&m, n);
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, -2.0f);
    mml_setval_rectf(&m, n, RectF{1, 2, 3, 4});
    EXPECT_EQ(text(), "1.000000,2.000000,3.000000,4.000000");
    RectF r = mml_getval_rectf(&m, n);
    EXPECT_EQ(r.left, 1);
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 3);
    EXPECT_EQ(r.bottom, 4);

    // Unreadable fields give 0; trailing text is ignored.
    mml_setval_str(&m, n, "7,oops");
    // For "7,oops" the first field reads 7 and the second cannot be read, so it is 0; the integer
    // reader stops at the comma and also gives 7.
    v = mml_getval_vec2(&m, n);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(v.y, 0.0f);
    EXPECT_EQ(mml_getval_int(&m, n), 7);
    mml_setval_str(&m, n, "word");
    EXPECT_EQ(mml_getval_int(&m, n), 0);
    EXPECT_EQ(mml_getval_uint(&m, n), 0u);
    EXPECT_EQ(mml_getval_float(&m, n), 0.0f);
    EXPECT_EQ(mml_getval_color(&m, n), 0u);
    r = mml_getval_rectf(&m, n);
    EXPECT_EQ(r.right, 0.0f);
    mml_free(&m);
}

TEST(Mml, TreeOperations) {
    MMLObject m;
    ASSERT_TRUE(mml_deserialize(&m, "(r v (a 1) (b 2) (a 3) (c 4))"));
    EXPECT_EQ(mml_count_children(&m, 0), 4u);
    NodeIdx a1 = mml_get_child(&m, 0, "a");
    EXPECT_STREQ(mml_getval_str(&m, a1), "1");
    // mml_get_sibling searches forward from a1 for the next child of the same parent with that
    // name; 0 doubles as "not found" since the root can never be a child.
    NodeIdx a3 = mml_get_sibling(&m, a1, "a");
    EXPECT_STREQ(mml_getval_str(&m, a3), "3");
    EXPECT_EQ(mml_get_sibling(&m, a3, "a"), 0u);
    EXPECT_EQ(mml_get_child(&m, 0, "A"), 0u);  // case-sensitive

    // Only the first child named "a" is removed, so the former a3 becomes the first "a".
    EXPECT_TRUE(mml_remove_child(&m, 0, "a"));
    EXPECT_EQ(mml_get_child(&m, 0, "a"), a3);
    EXPECT_FALSE(mml_remove_child(&m, 0, "zz"));
    EXPECT_TRUE(mml_remove_child(&m, 0, "c"));  // the last child
    // mml_insert_after places the new node directly after the named child. When the name is absent
    // it returns false and the node stays unattached, so "orphan" never appears in the written
    // text.
    EXPECT_TRUE(mml_insert_after(&m, 0, mml_node(&m, "n", "new"), "b"));
    EXPECT_FALSE(mml_insert_after(&m, 0, mml_node(&m, "o", "orphan"), "nope"));
    EXPECT_EQ(compact(&m), "(r v(b 2)(n new)(a 3))");
    EXPECT_TRUE(mml_remove_child(&m, 0, "b"));  // the first child
    EXPECT_EQ(compact(&m), "(r v(n new)(a 3))");
    NodeIdx n = mml_get_first_child(&m, 0);
    EXPECT_EQ(mml_get_next(&m, n), a3);
    EXPECT_EQ(mml_get_next(&m, a3), 0u);
    EXPECT_EQ(mml_get_str(&m, mml_get_nodeptr(&m, n)->value), std::string("new"));
    EXPECT_EQ(mml_root(&m), 0u);
    mml_free(&m);
}

TEST(Mml, ShortStringsInPlaceLongerOnesAppended) {
    MMLObject m;
    mml_empty(&m);
    NodeIdx n = mml_node(&m, "name", "value");
    MMLNode before = *mml_get_nodeptr(&m, n);
    uint32_t end = m.strings.size;
    // A new string no longer than the old one overwrites it in place, so the string pool does not
    // grow; a longer one is appended at the pool's end instead.
    mml_setval_str(&m, n, "vals");  // shorter: in place
    mml_set_name(&m, n, "NAME");    // same length: in place
    EXPECT_EQ(mml_get_nodeptr(&m, n)->value, before.value);
    EXPECT_EQ(mml_get_nodeptr(&m, n)->name, before.name);
    EXPECT_EQ(m.strings.size, end);
    mml_setval_str(&m, n, "a longer value");
    EXPECT_EQ(mml_get_nodeptr(&m, n)->value, end);
    // "a longer value" is 14 characters plus its terminator, so the pool grows by 15.
    EXPECT_EQ(m.strings.size, end + 15);
    EXPECT_STREQ(mml_getval_str(&m, n), "a longer value");
    EXPECT_STREQ(mml_get_name(&m, n), "NAME");

    // A value copied from the pool itself survives the pool moving.
    NodeIdx big = mml_node(&m, "big", "");
    // Each round doubles n's value and then copies it into big by passing a pointer into the pool
    // itself; the append may reallocate the pool, and the check shows the copied text still
    // arrives intact.
    for (int i = 0; i < 12; ++i) {
        std::string cur = mml_getval_str(&m, n);
        mml_setval_str(&m, n, (cur + cur).c_str());
        mml_setval_str(&m, big, mml_getval_str(&m, n));
        mml_set_name(&m, big, mml_get_name(&m, n));
        EXPECT_STREQ(mml_getval_str(&m, big), mml_getval_str(&m, n));
    }
    // The 14-character value doubled twelve times is 14 × 4096 = 57344 characters.
    EXPECT_EQ(strlen(mml_getval_str(&m, big)), 14u << 12);
    EXPECT_STREQ(mml_get_name(&m, big), "NAME");
    mml_free(&m);
}

TEST(Mml, GrowthFromSmallArrays) {
    MMLObject m;
    ASSERT_TRUE(mml_deserialize(&m, "(a b)"));
    // Starting from the smallest document, 2000 appends make the node and string arrays grow many
    // times; finding "1999" shows the last node is still reachable after every move.
    for (int i = 0; i < 2000; ++i) mml_append(&m, 0, mml_node(&m, std::to_string(i).c_str(), "x"));
    EXPECT_EQ(mml_count_children(&m, 0), 2000u);
    EXPECT_STREQ(mml_get_name(&m, mml_get_child(&m, 0, "1999")), "1999");
    mml_free(&m);
}

// Two hundred thousand nested nodes must both parse and serialize. The compact text equals the
// input because the compact writer puts no space before a child's opening brace, matching "(n v(n
// v...".
TEST(Mml, DeepNestingNeedsNoRecursion) {
    const int depth = 200000;
    std::string text;
    for (int i = 0; i < depth; ++i) text += "(n v";
    text += std::string(depth, ')');
    MMLObject m;
    ASSERT_TRUE(mml_deserialize(&m, text.c_str()));
    EXPECT_EQ(compact(&m), text);
    mml_free(&m);
}

// Trees with awkward names and values read back unchanged from both writers.
TEST(Mml, RoundTripProperty) {
    const uint32_t live_before = mem_count();  // blocks other modules keep
    // A fixed seed makes every run build the same 200 trees, so any failure repeats.
    std::mt19937 rng(1234);
    // The pieces cover the empty string, every character the writers must quote or escape, a
    // literal backslash followed by n, a vertical tab, which is not whitespace, and a multi-byte
    // character.
    const char* pieces[] = {"",   " ",  "\"", "\\", "#", "(",   ")",   "\n", "\t", "\r",  "\b",
                            "\f", "\v", "a",  "Z",  "0", "\\n", "x y", ";",  "é",  "\"\""};
    auto random_text = [&] {
        std::string s;
        // Each name or value joins zero to five pieces, so empty names and empty values both
        // occur.
        int n = rng() % 6;
        for (int i = 0; i < n; ++i) s += pieces[rng() % std::size(pieces)];
        return s;
    };
    for (int round = 0; round < 200; ++round) {
        MMLObject m;
        mml_empty(&m);
        mml_set_name(&m, 0, random_text().c_str());
        mml_setval_str(&m, 0, random_text().c_str());
        std::vector<NodeIdx> nodes{0};
        int count = rng() % 40;
        for (int i = 0; i < count; ++i) {
            NodeIdx n = mml_node(&m, random_text().c_str(), random_text().c_str());
            // Each new node goes under a randomly chosen earlier node, so the trees vary in both
            // depth and width.
            mml_append(&m, nodes[rng() % nodes.size()], n);
            nodes.push_back(n);
        }
        std::string expect = compact(&m);
        for (bool use_indented : {false, true}) {
            std::string text = use_indented ? indented(&m) : expect;
            MMLObject back;
            ASSERT_TRUE(mml_deserialize(&back, text.c_str())) << text;
            // Same tree: same shape, names and values, node for node.
            std::vector<std::pair<NodeIdx, NodeIdx>> todo{{0, 0}};
            while (!todo.empty()) {
                auto [x, y] = todo.back();
                todo.pop_back();
                ASSERT_STREQ(mml_get_name(&m, x), mml_get_name(&back, y));
                ASSERT_STREQ(mml_getval_str(&m, x), mml_getval_str(&back, y));
                ASSERT_EQ(mml_count_children(&m, x), mml_count_children(&back, y));
                for (NodeIdx a = mml_get_first_child(&m, x), b = mml_get_first_child(&back, y); a;
                     a = mml_get_next(&m, a), b = mml_get_next(&back, b))
                    todo.push_back({a, b});
            }
            // The tree read back must also write exactly the same compact text as the original.
            EXPECT_EQ(compact(&back), expect);
            mml_free(&back);
        }
        mml_free(&m);
    }
    EXPECT_EQ(mem_count(), live_before);
}
