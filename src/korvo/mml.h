// MML: the engine's text markup. A document is a tree of nodes, each with a
// name and a value (plain strings kept in one pool); typed values are strings
// in fixed formats.
//
// Text form: ( name value child... ) where name and value are bare literals
// (up to whitespace, a parenthesis or '#') or quoted literals ("..." with
// backslash escapes); '#' starts a comment up to the end of the line.
#pragma once

#include <cstdint>

#include "korvo/darray.h"
#include "korvo/geometry.h"

// Index of a node in the document's node array. Node 0 is the root; as a child
// or sibling link, 0 means "none".
typedef uint32_t NodeIdx;

struct MMLNode {
    uint32_t name;   // offset of the name in the string pool
    uint32_t value;  // offset of the value in the string pool
    NodeIdx first_child;
    NodeIdx next;
};

struct MMLObject {
    DArray nodes;    // MMLNode records
    DArray strings;  // the string pool: zero-terminated names and values
    char last_error[128];
};

// A document holding only the root, named "root" with value "_".
void mml_empty(MMLObject* mml);
// Parses zero-terminated text. On failure the arrays are released, the message
// stays in the error text (it was also logged as a warning) and false is
// returned.
bool mml_deserialize(MMLObject* mml, const char* text);
void mml_free(MMLObject* mml);
void mml_cleanup(void);
const char* mml_last_error(MMLObject* mml);

// New tracked strings (release with mem_free): the indented and the compact text.
char* mml_serialize(MMLObject* mml);
char* mml_serialize_compact(MMLObject* mml);

// Tree. Names compare byte for byte; the first match in sibling order wins.
// Pointers returned below are valid until the next node creation or setter.
NodeIdx mml_root(MMLObject* mml);
NodeIdx mml_node(MMLObject* mml, const char* name, const char* value);
const char* mml_get_name(MMLObject* mml, NodeIdx node);
void mml_set_name(MMLObject* mml, NodeIdx node, const char* name);
NodeIdx mml_get_first_child(MMLObject* mml, NodeIdx node);
NodeIdx mml_get_next(MMLObject* mml, NodeIdx node);
uint32_t mml_count_children(MMLObject* mml, NodeIdx node);
NodeIdx mml_get_child(MMLObject* mml, NodeIdx node, const char* name);
NodeIdx mml_get_sibling(MMLObject* mml, NodeIdx node, const char* name);
void mml_append(MMLObject* mml, NodeIdx parent, NodeIdx node);
bool mml_insert_after(MMLObject* mml, NodeIdx parent, NodeIdx node, const char* name);
bool mml_remove_child(MMLObject* mml, NodeIdx parent, const char* name);
MMLNode* mml_get_nodeptr(MMLObject* mml, NodeIdx node);
const char* mml_get_str(MMLObject* mml, uint32_t offset);

// Values. Getters parse the value text with the usual formatted-input rules
// (trailing text ignored, an unreadable field gives 0); setters replace it.
const char* mml_getval_str(MMLObject* mml, NodeIdx node);
void mml_setval_str(MMLObject* mml, NodeIdx node, const char* value);
uint32_t mml_getval_uint(MMLObject* mml, NodeIdx node);
void mml_setval_uint(MMLObject* mml, NodeIdx node, uint32_t value);
int32_t mml_getval_int(MMLObject* mml, NodeIdx node);
void mml_setval_int(MMLObject* mml, NodeIdx node, int32_t value);
bool mml_getval_bool(MMLObject* mml, NodeIdx node);
void mml_setval_bool(MMLObject* mml, NodeIdx node, bool value);
float mml_getval_float(MMLObject* mml, NodeIdx node);
void mml_setval_float(MMLObject* mml, NodeIdx node, float value);
Vector2 mml_getval_vec2(MMLObject* mml, NodeIdx node);
void mml_setval_vec2(MMLObject* mml, NodeIdx node, Vector2 value);
RectF mml_getval_rectf(MMLObject* mml, NodeIdx node);
void mml_setval_rectf(MMLObject* mml, NodeIdx node, RectF value);
Color mml_getval_color(MMLObject* mml, NodeIdx node);
void mml_setval_color(MMLObject* mml, NodeIdx node, Color value);
