// Script module: the table file (exists, read, write). File errors are script
// errors with the file layer's texts.
#include "korvo/files.h"
#include "korvo/memory.h"
#include "tamsa/tamsa.h"
#include "tamsa/values.h"

namespace {

int file_exists_s(lua_State* l) {
    lua_pushboolean(l, file_exists(luaL_checkstring(l, 1)));
    return 1;
}

int file_read_s(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    char* text;
    {
        TamsaFileErrors errors(l);
        text = txtfile_read(path);
    }
    // The guard releases the block also when pushing raises an error.
    struct Release {
        char* p;
        ~Release() { MEM_FREE(p); }
    } release{text};
    lua_pushstring(l, text);
    return 1;
}

int file_write_s(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    const char* text = luaL_checkstring(l, 2);
    TamsaFileErrors errors(l);
    txtfile_write(path, text);
    return 0;
}

const luaL_Reg functions[] = {
    {"exists", file_exists_s},
    {"read", file_read_s},
    {"write", file_write_s},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_file(lua_State* l) {
    luaL_register(l, "file", functions);
    lua_pop(l, 1);
    return 0;
}
