// Script module: the table mml (documents as nested script tables).
//
// A document is a table {name = ..., value = ..., childs = {...}}; `childs`
// is nil for a node without children. Reading builds every node's table
// without recursion, so a document of any depth converts; writing walks the
// script's tables, refusing a table that contains itself and nesting deeper
// than kMaxDepth, so neither can exhaust the stack. mml.write replaces its
// file whole and crash-safely (a synced temporary file renamed over it).
#include "korvo/mml.h"

#include <cstring>

#include "korvo/files.h"
#include "korvo/memory.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"

namespace {

// Nesting accepted by mml.write and mml.write_str.
constexpr int kMaxDepth = 1000;

// Pushes the table of the whole document. Every node gets its table in a
// scratch array first (indexed by node + 1), then each node's children are
// linked from that array, so the stack use does not depend on the depth.
void push_document(lua_State* l, MMLObject* mml) {
    const uint32_t n = mml->nodes.size;
    luaL_checkstack(l, 4, "mml document");
    lua_createtable(l, (int)n, 0);
    const int all = lua_gettop(l);
    for (uint32_t i = 0; i < n; i++) {
        const MMLNode* node = mml_get_nodeptr(mml, i);
        lua_createtable(l, 0, 3);
        lua_pushstring(l, mml_get_str(mml, node->name));
        lua_setfield(l, -2, "name");
        lua_pushstring(l, mml_get_str(mml, node->value));
        lua_setfield(l, -2, "value");
        lua_rawseti(l, all, (int)i + 1);
    }
    for (uint32_t i = 0; i < n; i++) {
        const NodeIdx first = mml_get_nodeptr(mml, i)->first_child;
        if (!first) continue;
        lua_rawgeti(l, all, (int)i + 1);
        lua_createtable(l, (int)mml_count_children(mml, i), 0);
        int k = 1;
        for (NodeIdx c = first; c; c = mml_get_next(mml, c)) {
            lua_rawgeti(l, all, (int)c + 1);
            lua_rawseti(l, -2, k++);
        }
        lua_setfield(l, -2, "childs");
        lua_pop(l, 1);
    }
    lua_rawgeti(l, all, 1);
    lua_remove(l, all);
}

// The text of field `key` of the node table at idx (a string, or a number
// in the interpreter's number format), or null. The text stays on the stack
// (a number's text is a new string that only the stack keeps alive); the
// caller drops it. Raw reads: no metamethod runs, so nothing here raises
// while a document is half built.
const char* node_text(lua_State* l, int idx, const char* key) {
    lua_pushstring(l, key);
    lua_rawget(l, idx);
    return lua_isstring(l, -1) ? lua_tostring(l, -1) : nullptr;
}

// Appends to `node` the children of the table at idx (absolute index).
// `path` (absolute) is the set of tables on the way from the root. Returns
// the error text, or null. Errors are returned rather than raised so the
// caller can free the document first.
const char* build_children(lua_State* l, int idx, MMLObject* mml, NodeIdx node, int path,
                           int depth) {
    if (depth > kMaxDepth || !lua_checkstack(l, 8)) return "table nested too deeply";
    lua_pushstring(l, "childs");
    lua_rawget(l, idx);
    const int childs = lua_gettop(l);
    const char* error = nullptr;
    const int n = lua_istable(l, childs) ? (int)lua_objlen(l, childs) : 0;
    for (int i = 1; i <= n && !error; i++) {
        lua_rawgeti(l, childs, i);
        const int child = lua_gettop(l);
        const char* name = nullptr;
        const char* value = nullptr;
        if (!lua_istable(l, child)) {
            error = "child that is not a table";
        } else {
            lua_pushvalue(l, child);
            lua_rawget(l, path);
            if (!lua_isnil(l, -1)) error = "cyclic table";
            lua_pop(l, 1);
        }
        if (!error && !(name = node_text(l, child, "name"))) error = "node without a name";
        if (!error && !(value = node_text(l, child, "value"))) error = "node without a value";
        if (!error) {
            const NodeIdx c = mml_node(mml, name, value);
            mml_append(mml, node, c);
            lua_pushvalue(l, child);
            lua_pushboolean(l, 1);
            lua_rawset(l, path);
            error = build_children(l, child, mml, c, path, depth + 1);
            lua_pushvalue(l, child);
            lua_pushnil(l);
            lua_rawset(l, path);
        }
        lua_settop(l, childs);
    }
    lua_settop(l, childs - 1);
    return error;
}

// Builds the document of the table at idx into *mml (holding only a root).
const char* build_document(lua_State* l, int idx, MMLObject* mml) {
    const int top = lua_gettop(l);
    const char* name = node_text(l, idx, "name");
    const char* value = node_text(l, idx, "value");
    if (!name || !value) {
        lua_settop(l, top);
        return name ? "node without a value" : "node without a name";
    }
    const NodeIdx root = mml_root(mml);
    mml_set_name(mml, root, name);
    mml_setval_str(mml, root, value);
    lua_newtable(l);
    const int path = lua_gettop(l);
    lua_pushvalue(l, idx);
    lua_pushboolean(l, 1);
    lua_rawset(l, path);
    const char* error = build_children(l, idx, mml, root, path, 1);
    lua_settop(l, top);
    return error;
}

// The serialised text of the table at index 1 as a tracked block; raises
// "ERROR given to FN" after freeing what was built.
char* serialise_arg(lua_State* l, const char* fn) {
    luaL_checktype(l, 1, LUA_TTABLE);
    MMLObject doc;
    mml_empty(&doc);
    const char* error = build_document(l, 1, &doc);
    char* text = error ? nullptr : mml_serialize(&doc);
    mml_free(&doc);
    if (error) luaL_error(l, "%s given to %s", error, fn);
    return text;
}

int s_mml_read(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    char* text = txtfile_read(path);
    MMLObject doc;
    const bool parsed = mml_deserialize(&doc, text);
    MEM_FREE(text);
    if (!parsed) return luaL_error(l, "Unable to read mml from file");
    push_document(l, &doc);
    mml_free(&doc);
    return 1;
}

int s_mml_read_str(lua_State* l) {
    const char* text = luaL_checkstring(l, 1);
    MMLObject doc;
    if (!mml_deserialize(&doc, text)) return luaL_error(l, "Unable to read mml from string");
    push_document(l, &doc);
    mml_free(&doc);
    return 1;
}

int s_mml_write(lua_State* l) {
    const char* path = luaL_checkstring(l, 2);
    char* text = serialise_arg(l, "mml.write");
    BlockOwner<char> owner{text};
    file_write_replacing(path, text, strlen(text));
    return 0;
}

int s_mml_write_str(lua_State* l) {
    char* text = serialise_arg(l, "mml.write_str");
    lua_pushstring(l, text);
    MEM_FREE(text);
    return 1;
}

const luaL_Reg functions[] = {
    {"read", s_mml_read},           {"read_str", s_mml_read_str}, {"write", s_mml_write},
    {"write_str", s_mml_write_str}, {nullptr, nullptr},
};

}  // namespace

int tamsa_open_mml(lua_State* l) {
    tamsa_register_table(l, "mml", functions);
    return 0;
}
