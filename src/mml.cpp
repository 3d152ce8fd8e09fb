/*
 * Reads, edits and writes a tree of name/value nodes written as parenthesised text, such as (name
 * value (child value)). Nodes live in one array and link by index through first_child and next,
 * with index 0 serving both as the root and as "none"; names and values are offsets into one
 * string pool. mml_deserialize tokenizes first, pairing parentheses and summing literal bytes so
 * both arrays are reserved once, then builds the nodes with an explicit stack. write_tree walks
 * the same links depth first, and the setters rewrite strings in place or append them to the pool.
 */
#include "korvo/mml.h"

#include <cstdio>
#include <cstring>

#include "korvo/log.h"
#include "korvo/memory.h"

namespace {

// Smallest reservations for nodes and for pool bytes.
constexpr uint32_t kNodeReserve = 16;
constexpr uint32_t kPoolReserve = 256;
// Stored in an opening token's len while no closing parenthesis has paired with it.
constexpr uint32_t kNoMatch = UINT32_MAX;

enum : uint8_t { TOK_OPEN, TOK_CLOSE, TOK_LITERAL };

// A token of the text: a parenthesis or a literal (escapes still in place).
// For an opening parenthesis, `len` holds the index of its matching closing one.
struct Token {
    uint32_t start;
    uint32_t len;
    uint8_t kind;
    uint8_t escaped;  // the literal holds a backslash
};

// Byte classes of the tokenizer.
enum : uint8_t { C_BARE, C_SPACE, C_OPEN, C_CLOSE, C_HASH, C_QUOTE, C_END };

// Built at compile time. Every byte is bare except whitespace, the two parentheses, '#', '"' and
// the zero that ends the text.
struct ClassTable {
    uint8_t c[256];
    constexpr ClassTable() : c() {
        for (int i = 0; i < 256; ++i) c[i] = C_BARE;
        c[' '] = c['\t'] = c['\n'] = c['\f'] = c['\r'] = C_SPACE;
        c['('] = C_OPEN;
        c[')'] = C_CLOSE;
        c['#'] = C_HASH;
        c['"'] = C_QUOTE;
        c[0] = C_END;
    }
};
constexpr ClassTable kTable;

MMLNode* node_at(MMLObject* mml, NodeIdx n) { return static_cast<MMLNode*>(mml->nodes.data) + n; }
char* pool(MMLObject* mml) { return static_cast<char*>(mml->strings.data); }

// The message is cut to fit last_error.
void set_error(MMLObject* mml, const char* message) {
    snprintf(mml->last_error, sizeof mml->last_error, "%s", message);
    LOG_WARNING("%s", message);
}

void create_arrays(MMLObject* mml, uint32_t nodes, uint32_t bytes) {
    mml->nodes = darray_create_tracked(sizeof(MMLNode), nodes, __FILE__, __LINE__);
    mml->strings = darray_create_tracked(1, bytes, __FILE__, __LINE__);
}

// Makes room for n more bytes in the pool. The capacity grows by half of
// itself (never from less than the first reservation) until it exceeds the
// size plus n.
void pool_make_room(MMLObject* mml, uint64_t n) {
    DArray& s = mml->strings;
    // Sizes are 64-bit so that the sum itself cannot overflow. With size 300, reserved 400 and n
    // 200, need is 500; cap starts at 400 and grows to 600.
    uint64_t need = (uint64_t)s.size + n;
    if (need <= s.reserved) return;
    if (need >= UINT32_MAX) LOG_ERROR("MML string pool overflow");
    uint64_t cap = s.size > kPoolReserve ? s.size : kPoolReserve;
    if (s.reserved > cap) cap = s.reserved;
    while (cap <= need) cap = cap * 3 / 2;
    if (cap > UINT32_MAX) cap = UINT32_MAX;
    darray_reserve(&s, (uint32_t)cap);
}

// Appends text and its zero to the pool and returns its offset. The text may
// itself lie in the pool.
uint32_t pool_add(MMLObject* mml, const char* text) {
    size_t len = strlen(text);
    const char* base = pool(mml);
    // Text already in the pool is found before the pool grows; the pool can move, so the pointer
    // is rebuilt from its offset.
    bool inside = text >= base && text < base + mml->strings.size;
    size_t from = inside ? (size_t)(text - base) : 0;
    pool_make_room(mml, len + 1);
    if (inside) text = pool(mml) + from;
    uint32_t at = mml->strings.size;
    memcpy(pool(mml) + at, text, len + 1);
    mml->strings.size += (uint32_t)len + 1;
    return at;
}

NodeIdx add_node(MMLObject* mml, uint32_t name, uint32_t value) {
    DArray& a = mml->nodes;
    if (a.size == a.reserved) {
        // Growth by half, with at least one more: 0 becomes 1, 1 becomes 2, and 16 becomes 24.
        uint32_t grow = a.size * 3 / 2;
        darray_reserve(&a, grow > a.size ? grow : a.size + 1);
    }
    NodeIdx n = a.size++;
    *node_at(mml, n) = MMLNode{name, value, 0, 0};
    return n;
}

// Replaces the string at *offset: in place when the new one is not longer,
// otherwise appended to the pool.
void set_string(MMLObject* mml, NodeIdx node, bool name, const char* text) {
    uint32_t off = name ? node_at(mml, node)->name : node_at(mml, node)->value;
    char* old = pool(mml) + off;
    size_t len = strlen(text);
    // The in-place case leaves the old string's tail unused, and the appended case leaves the
    // whole old string unused. The pool never reclaims bytes.
    if (len <= strlen(old)) {
        memmove(old, text, len + 1);
        return;
    }
    uint32_t at = pool_add(mml, text);
    MMLNode* n = node_at(mml, node);
    (name ? n->name : n->value) = at;
}

// ---------------------------------------------------------------------------
// Reading

// Resolves the escapes of a literal into dst; returns the bytes written.
uint32_t unescape(char* dst, const char* src, uint32_t len) {
    // A backslash before b, n, r or t becomes that control byte; any other escaped byte stands for
    // itself, and a backslash that is the last byte is kept. So a\"b (4 bytes) gives a"b (3). The
    // output never exceeds len bytes, which keeps the pool reservation enough.
    char* out = dst;
    for (uint32_t i = 0; i < len; ++i) {
        char c = src[i];
        if (c == '\\' && i + 1 < len) {
            c = src[++i];
            switch (c) {
                case 'b': c = '\b'; break;
                case 'n': c = '\n'; break;
                case 'r': c = '\r'; break;
                case 't': c = '\t'; break;
                default: break;
            }
        }
        *out++ = c;
    }
    return (uint32_t)(out - dst);
}

struct Parser {
    MMLObject* mml;
    const char* text;
    DArray tokens;            // Token
    // Each literal adds len + 1, an upper bound because unescape can only shrink it.
    uint64_t pool_bytes = 0;  // room the literals need, terminators included
    // One per opening parenthesis, so it bounds the number of nodes.
    uint32_t n_open = 0;

    Token* tok(uint32_t i) { return static_cast<Token*>(tokens.data) + i; }

    void push(uint32_t start, uint32_t len, uint8_t kind, uint8_t escaped) {
        // tokens is created with room for 256, so doubling never starts from zero.
        if (tokens.size == tokens.reserved) darray_reserve(&tokens, tokens.reserved * 2);
        *tok(tokens.size++) = Token{start, len, kind, escaped};
    }

    // First stage: the token list, with every opening parenthesis paired to
    // its matching closing one (or kNoMatch).
    const char* tokenize() {
        // A stack of the token indexes of opening parentheses still waiting for their close.
        DArray open = darray_create_tracked(sizeof(uint32_t), 64, __FILE__, __LINE__);
        const char* error = nullptr;
        const auto* s = reinterpret_cast<const unsigned char*>(text);
        size_t i = 0;
        for (;;) {
            unsigned char c = s[i];
            switch (kTable.c[c]) {
                case C_END: goto done;
                case C_SPACE: ++i; break;
                case C_OPEN: {
                    uint32_t at = tokens.size;
                    darray_append(&open, &at);
                    push((uint32_t)i, kNoMatch, TOK_OPEN, 0);
                    ++n_open;
                    ++i;
                    break;
                }
                case C_CLOSE:
                    // A close pairs with the innermost waiting opening. A close with none is still
                    // pushed, and parse rejects it.
                    if (open.size > 0) {
                        uint32_t at = static_cast<uint32_t*>(open.data)[--open.size];
                        tok(at)->len = tokens.size;
                    }
                    push((uint32_t)i, 0, TOK_CLOSE, 0);
                    ++i;
                    break;
                case C_HASH: {
                    // A comment runs to the end of its line, so a comment without a newline after
                    // it is an error.
                    const void* nl = strchr(text + i, '\n');
                    if (!nl) {
                        error = "TOKENIZER: No newline after last comment";
                        goto done;
                    }
                    i = (size_t)(static_cast<const char*>(nl) - text) + 1;
                    break;
                }
                case C_QUOTE: {
                    // The token excludes both quotes. A backslash skips the byte after it, so \"
                    // does not end the literal.
                    size_t start = ++i;
                    uint8_t esc = 0;
                    for (;;) {
                        unsigned char q = s[i];
                        if (q == '"') break;
                        if (q == 0) {
                            error = "TOKENIZER: Open qouted literal in the end";
                            goto done;
                        }
                        if (q == '\\') {
                            esc = 1;
                            if (s[i + 1] == 0) {
                                error = "TOKENIZER: Open qouted literal in the end";
                                goto done;
                            }
                            i += 2;
                        } else {
                            ++i;
                        }
                    }
                    push((uint32_t)start, (uint32_t)(i - start), TOK_LITERAL, esc);
                    pool_bytes += i - start + 1;
                    ++i;
                    break;
                }
                default: {
                    size_t start = i;
                    uint8_t esc = 0;
                    // A quote inside a bare literal is an ordinary byte.
                    while (kTable.c[s[i]] == C_BARE || kTable.c[s[i]] == C_QUOTE) {
                        esc |= s[i] == '\\';
                        ++i;
                    }
                    // Text ending inside a bare literal is an error, so a document must end in a
                    // byte that is not bare.
                    if (s[i] == 0) {
                        error = "TOKENIZER: Unexpected literal in the end";
                        goto done;
                    }
                    push((uint32_t)start, (uint32_t)(i - start), TOK_LITERAL, esc);
                    pool_bytes += i - start + 1;
                    break;
                }
            }
        }
    done:
        darray_free(&open);
        return error;
    }

    // Has no room check: mml_deserialize reserved pool_bytes before parse, and each literal takes
    // at most len + 1 of them.
    uint32_t copy_literal(const Token& t) {
        uint32_t at = mml->strings.size;
        char* dst = pool(mml) + at;
        uint32_t n = t.escaped ? unescape(dst, text + t.start, t.len) : t.len;
        if (!t.escaped) memcpy(dst, text + t.start, t.len);
        dst[n] = 0;
        mml->strings.size += n + 1;
        return at;
    }

    // Checks the node spanning tokens [s, e] and creates it.
    const char* make_node(uint32_t s, uint32_t e, NodeIdx* out) {
        // A node needs an open, a name, a value and a close, so "(a b)" is exactly four tokens.
        if (e - s + 1 < 4) return "PARSER: Node must contain at least 4 tokens";
        if (tok(s)->kind != TOK_OPEN || tok(e)->kind != TOK_CLOSE)
            return "PARSER: Node must begin and end with proper braces";
        if (tok(s + 1)->kind != TOK_LITERAL || tok(s + 2)->kind != TOK_LITERAL)
            return "PARSER: Node must have name and value";
        uint32_t name = copy_literal(*tok(s + 1));
        uint32_t value = copy_literal(*tok(s + 2));
        *out = add_node(mml, name, value);
        return nullptr;
    }

    // pos is the next token to examine inside the node, end is the index of its closing token, and
    // last_child is the tail of its child chain (0 while there is none).
    struct Frame {
        NodeIdx node;
        NodeIdx last_child;
        uint32_t pos;
        uint32_t end;
    };

    // Second stage. Children are visited depth first in text order, so the
    // first fault found is the one a recursive descent would find.
    const char* parse() {
        uint32_t n = tokens.size;
        if (n < 4) return "PARSER: Node must contain at least 4 tokens";
        NodeIdx root;
        // The root must span every token. In (a b)(c d) the root is made from all eight tokens,
        // and its first child position holds the close of (a b), which is reported as an
        // unexpected closing brace.
        if (const char* e = make_node(0, n - 1, &root)) return e;
        DArray stack = darray_create_tracked(sizeof(Frame), 64, __FILE__, __LINE__);
        // Children start after the open, name and value tokens.
        Frame first{root, 0, 3, n - 1};
        darray_append(&stack, &first);
        const char* error = nullptr;
        while (stack.size > 0 && !error) {
            Frame* f = static_cast<Frame*>(stack.data) + (stack.size - 1);
            if (f->pos >= f->end) {
                --stack.size;
                continue;
            }
            Token* t = tok(f->pos);
            if (t->kind == TOK_LITERAL) {
                error = "PARSER: Unexpected literal";
            } else if (t->kind == TOK_CLOSE) {
                error = "PARSER: Unexpected closing brace";
            } else if (t->len == kNoMatch || t->len >= f->end) {
                error = "PARSER: Misplaced brace";
            } else {
                uint32_t s = f->pos, e = t->len;
                NodeIdx child;
                if ((error = make_node(s, e, &child))) break;
                // Appends to the parent's chain, so the children keep their text order.
                if (f->last_child)
                    node_at(mml, f->last_child)->next = child;
                else
                    node_at(mml, f->node)->first_child = child;
                f->last_child = child;
                // The parent resumes after the child's close, and both updates to f happen before
                // the push.
                f->pos = e + 1;
                Frame next{child, 0, s + 3, e};
                darray_append(&stack, &next);  // may move f
            }
        }
        darray_free(&stack);
        return error;
    }
};

// ---------------------------------------------------------------------------
// Writing

struct Out {
    char* p = nullptr;
    size_t len = 0, cap = 0;

    void reserve(size_t n) {
        if (len + n <= cap) return;
        // Starts at 256 and doubles until n more bytes fit.
        size_t c = cap ? cap : 256;
        while (c < len + n) c *= 2;
        p = static_cast<char*>(p ? MEM_REALLOC(p, c) : MEM_ALLOC(c));
        cap = c;
    }
    void put(char c) {
        reserve(1);
        p[len++] = c;
    }
    void put(const char* s, size_t n) {
        reserve(n);
        memcpy(p + len, s, n);
        len += n;
    }
    void spaces(size_t n) {
        reserve(n);
        memset(p + len, ' ', n);
        len += n;
    }
    void string(const char* s) {
        // Bytes that force quotes (a form feed is whitespace to the reader,
        // so a bare one would split the literal), and those escaped inside.
        static const char kQuote[] = "\b\t\n\r\"\\ #()\f";
        static const char kEscape[] = "\b\t\n\r\"\\";
        size_t n = strcspn(s, kQuote);
        // A non-empty string with no special byte goes out bare, and the empty string becomes "".
        if (s[n] == 0 && n > 0) return put(s, n);
        n += strlen(s + n);
        // Worst case, every byte is escaped, plus two quotes, so the loop below needs no further
        // checks. For example, x"y gives "x\"y".
        reserve(2 * n + 2);
        p[len++] = '"';
        for (;;) {
            size_t run = strcspn(s, kEscape);
            memcpy(p + len, s, run);
            len += run;
            s += run;
            char c = *s++;
            switch (c) {
                case 0: p[len++] = '"'; return;
                case '\b': c = 'b'; break;
                case '\t': c = 't'; break;
                case '\n': c = 'n'; break;
                case '\r': c = 'r'; break;
                default: break;  // a double quote or a backslash
            }
            p[len++] = '\\';
            p[len++] = c;
        }
    }
};

char* write_tree(MMLObject* mml, bool indented) {
    Out out;
    // A first guess at the size; put and string still grow the buffer as needed.
    out.reserve((size_t)mml->strings.size * 2 + (size_t)mml->nodes.size * 16 + 16);
    DArray stack = darray_create_tracked(sizeof(NodeIdx), 64, __FILE__, __LINE__);
    // Starts at the root, index 0. The stack holds the ancestors of cur, so its size is the depth
    // used for indentation.
    NodeIdx cur = 0;
    for (;;) {
        const MMLNode* n = node_at(mml, cur);
        if (indented) {
            out.spaces(4 * (size_t)stack.size);
            out.put("( ", 2);
        } else {
            out.put('(');
        }
        out.string(pool(mml) + n->name);
        out.put(' ');
        out.string(pool(mml) + n->value);
        if (n->first_child) {
            if (indented) out.put('\n');
            darray_append(&stack, &cur);
            cur = n->first_child;
            continue;
        }
        if (indented)
            out.put(" )\n", 3);
        else
            out.put(')');
        // Next sibling, or close the parents that have none left.
        for (;;) {
            // Once the root is closed the stack is empty, so the root's next is never followed.
            if (stack.size == 0) goto done;
            NodeIdx next = node_at(mml, cur)->next;
            if (next) {
                cur = next;
                break;
            }
            cur = static_cast<NodeIdx*>(stack.data)[--stack.size];
            if (indented) {
                out.spaces(4 * (size_t)stack.size);
                out.put(")\n", 2);
            } else {
                out.put(')');
            }
        }
    }
done:
    darray_free(&stack);
    // The result is zero-terminated and allocated through MEM_ALLOC or MEM_REALLOC; the caller
    // owns it.
    out.put('\0');
    return out.p;
}

}  // namespace

// ---------------------------------------------------------------------------

void mml_empty(MMLObject* mml) {
    // A fresh tree is a single root node named "root" with the value "_".
    create_arrays(mml, kNodeReserve, kPoolReserve);
    mml->last_error[0] = 0;
    uint32_t name = pool_add(mml, "root");
    uint32_t value = pool_add(mml, "_");
    add_node(mml, name, value);
}

bool mml_deserialize(MMLObject* mml, const char* text) {
    mml->last_error[0] = 0;
    // Zeroed first, so a failure while tokenizing leaves the object with empty arrays.
    mml->nodes = mml->strings = DArray{nullptr, 0, 0, 0};
    Parser p{mml, text, darray_create_tracked(sizeof(Token), 256, __FILE__, __LINE__)};
    const char* error = p.tokenize();
    if (!error) {
        uint64_t bytes = p.pool_bytes > kPoolReserve ? p.pool_bytes : kPoolReserve;
        if (bytes >= UINT32_MAX) bytes = UINT32_MAX;  // pool_make_room reports it
        // One node per opening parenthesis, and pool_bytes for the literals, so parse needs no
        // pool growth.
        create_arrays(mml, p.n_open > kNodeReserve ? p.n_open : kNodeReserve, (uint32_t)bytes);
        error = p.parse();
        // A parse failure frees the half-built arrays before the error is recorded.
        if (error) mml_free(mml);
    }
    darray_free(&p.tokens);
    if (error) {
        set_error(mml, error);
        return false;
    }
    return true;
}

void mml_free(MMLObject* mml) {
    darray_free(&mml->nodes);
    darray_free(&mml->strings);
}

// The module keeps no global state, so there is nothing to release.
void mml_cleanup(void) {}

const char* mml_last_error(MMLObject* mml) { return mml->last_error; }

// The indented form writes four spaces per depth, "( name value" for each node, " )" after a leaf,
// and ")" on its own line for a parent.
char* mml_serialize(MMLObject* mml) { return write_tree(mml, true); }
char* mml_serialize_compact(MMLObject* mml) { return write_tree(mml, false); }

// Always 0, because the root is the first node made by both mml_empty and mml_deserialize.
NodeIdx mml_root(MMLObject*) { return 0; }

// The new node is not linked anywhere until mml_append or mml_insert_after attaches it.
NodeIdx mml_node(MMLObject* mml, const char* name, const char* value) {
    uint32_t n = pool_add(mml, name);
    uint32_t v = pool_add(mml, value);
    return add_node(mml, n, v);
}

const char* mml_get_name(MMLObject* mml, NodeIdx node) {
    return pool(mml) + node_at(mml, node)->name;
}

void mml_set_name(MMLObject* mml, NodeIdx node, const char* name) {
    set_string(mml, node, true, name);
}

NodeIdx mml_get_first_child(MMLObject* mml, NodeIdx node) {
    return node_at(mml, node)->first_child;
}

NodeIdx mml_get_next(MMLObject* mml, NodeIdx node) { return node_at(mml, node)->next; }

uint32_t mml_count_children(MMLObject* mml, NodeIdx node) {
    uint32_t count = 0;
    for (NodeIdx c = node_at(mml, node)->first_child; c; c = node_at(mml, c)->next) ++count;
    return count;
}

NodeIdx mml_get_child(MMLObject* mml, NodeIdx node, const char* name) {
    for (NodeIdx c = node_at(mml, node)->first_child; c; c = node_at(mml, c)->next)
        if (strcmp(pool(mml) + node_at(mml, c)->name, name) == 0) return c;
    // 0 means no child with that name, since the root can never be a child.
    return 0;
}

// Searches only the nodes after node in its own chain.
NodeIdx mml_get_sibling(MMLObject* mml, NodeIdx node, const char* name) {
    for (NodeIdx c = node_at(mml, node)->next; c; c = node_at(mml, c)->next)
        if (strcmp(pool(mml) + node_at(mml, c)->name, name) == 0) return c;
    return 0;
}

// Walks to the last child, so appending n children one by one costs O(n²) steps. The node's own
// next is kept as it is.
void mml_append(MMLObject* mml, NodeIdx parent, NodeIdx node) {
    MMLNode* p = node_at(mml, parent);
    if (!p->first_child) {
        p->first_child = node;
        return;
    }
    NodeIdx c = p->first_child;
    while (node_at(mml, c)->next) c = node_at(mml, c)->next;
    node_at(mml, c)->next = node;
}

bool mml_insert_after(MMLObject* mml, NodeIdx parent, NodeIdx node, const char* name) {
    // Inserts after the first child with that name.
    NodeIdx c = mml_get_child(mml, parent, name);
    if (!c) return false;
    node_at(mml, node)->next = node_at(mml, c)->next;
    node_at(mml, c)->next = node;
    return true;
}

bool mml_remove_child(MMLObject* mml, NodeIdx parent, const char* name) {
    NodeIdx prev = 0;
    // Only the first match is unlinked. Its node, its subtree and its strings stay in the arrays,
    // out of the tree.
    for (NodeIdx c = node_at(mml, parent)->first_child; c; prev = c, c = node_at(mml, c)->next) {
        if (strcmp(pool(mml) + node_at(mml, c)->name, name) != 0) continue;
        NodeIdx next = node_at(mml, c)->next;
        if (prev)
            node_at(mml, prev)->next = next;
        else
            node_at(mml, parent)->first_child = next;
        return true;
    }
    return false;
}

// The pointer can be moved by any call that adds nodes, as add_node reserves more room.
MMLNode* mml_get_nodeptr(MMLObject* mml, NodeIdx node) { return node_at(mml, node); }

const char* mml_get_str(MMLObject* mml, uint32_t offset) { return pool(mml) + offset; }

const char* mml_getval_str(MMLObject* mml, NodeIdx node) {
    return pool(mml) + node_at(mml, node)->value;
}

void mml_setval_str(MMLObject* mml, NodeIdx node, const char* value) {
    set_string(mml, node, false, value);
}

uint32_t mml_getval_uint(MMLObject* mml, NodeIdx node) {
    unsigned v = 0;
    // sscanf leaves 0 when the text does not start with a number.
    sscanf(mml_getval_str(mml, node), "%u", &v);
    return v;
}

void mml_setval_uint(MMLObject* mml, NodeIdx node, uint32_t value) {
    char buf[16];
    snprintf(buf, sizeof buf, "%u", value);
    mml_setval_str(mml, node, buf);
}

int32_t mml_getval_int(MMLObject* mml, NodeIdx node) {
    int v = 0;
    sscanf(mml_getval_str(mml, node), "%d", &v);
    return v;
}

void mml_setval_int(MMLObject* mml, NodeIdx node, int32_t value) {
    char buf[16];
    snprintf(buf, sizeof buf, "%d", value);
    mml_setval_str(mml, node, buf);
}

bool mml_getval_bool(MMLObject* mml, NodeIdx node) {
    // Only the exact text "true" reads as true.
    return strcmp(mml_getval_str(mml, node), "true") == 0;
}

void mml_setval_bool(MMLObject* mml, NodeIdx node, bool value) {
    mml_setval_str(mml, node, value ? "true" : "false");
}

float mml_getval_float(MMLObject* mml, NodeIdx node) {
    float v = 0.0f;
    sscanf(mml_getval_str(mml, node), "%f", &v);
    return v;
}

// "%f" of the largest float is 46 characters.
void mml_setval_float(MMLObject* mml, NodeIdx node, float value) {
    char buf[64];
    snprintf(buf, sizeof buf, "%f", value);
    mml_setval_str(mml, node, buf);
}

Vector2 mml_getval_vec2(MMLObject* mml, NodeIdx node) {
    float x = 0.0f, y = 0.0f;
    // Comma separated: "12,7" gives (12, 7), and a missing y stays 0.
    sscanf(mml_getval_str(mml, node), "%f,%f", &x, &y);
    Vector2 v;
    v.x = x;
    v.y = y;
    return v;
}

void mml_setval_vec2(MMLObject* mml, NodeIdx node, Vector2 value) {
    char buf[128];
    snprintf(buf, sizeof buf, "%f,%f", value.x, value.y);
    mml_setval_str(mml, node, buf);
}

RectF mml_getval_rectf(MMLObject* mml, NodeIdx node) {
    float l = 0.0f, t = 0.0f, r = 0.0f, b = 0.0f;
    sscanf(mml_getval_str(mml, node), "%f,%f,%f,%f", &l, &t, &r, &b);
    RectF rect;
    rect.left = l;
    rect.top = t;
    rect.right = r;
    rect.bottom = b;
    return rect;
}

void mml_setval_rectf(MMLObject* mml, NodeIdx node, RectF value) {
    char buf[256];
    snprintf(buf, sizeof buf, "%f,%f,%f,%f", value.left, value.top, value.right, value.bottom);
    mml_setval_str(mml, node, buf);
}

Color mml_getval_color(MMLObject* mml, NodeIdx node) {
    unsigned r = 0, g = 0, b = 0, a = 0;
    sscanf(mml_getval_str(mml, node), "%u,%u,%u,%u", &r, &g, &b, &a);
    // Each component keeps its low 8 bits, with red lowest: "255,0,0,255" gives 0xFF0000FF, and
    // 300 becomes 44.
    return (Color)((r & 0xFF) | (g & 0xFF) << 8 | (b & 0xFF) << 16 | (a & 0xFF) << 24);
}

void mml_setval_color(MMLObject* mml, NodeIdx node, Color value) {
    char buf[32];
    unsigned char r = value & 0xFF, g = (value >> 8) & 0xFF, b = (value >> 16) & 0xFF,
                  a = (value >> 24) & 0xFF;
    // Writes the bytes in the same order that mml_getval_color reads them.
    snprintf(buf, sizeof buf, "%hhu,%hhu,%hhu,%hhu", r, g, b, a);
    mml_setval_str(mml, node, buf);
}
