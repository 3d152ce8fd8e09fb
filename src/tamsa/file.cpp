// Script module: the table file (exists, read, write). File errors are script
// errors with the file layer's texts.
#include "korvo/files.h"
#include "korvo/memory.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/tamsa.h"

namespace {

int s_file_exists(lua_State* l) {
    lua_pushboolean(l, file_exists(luaL_checkstring(l, 1)));
    return 1;
}

int s_file_read(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    BlockOwner<char> text;
    {
        TamsaFileErrors errors(l);
        text.reset(txtfile_read(path));
    }
    // Owned, so that it is released also when pushing raises an error.
    lua_pushstring(l, text.get());
    return 1;
}

int s_file_write(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    const char* text = luaL_checkstring(l, 2);
    TamsaFileErrors errors(l);
    txtfile_write(path, text);
    return 0;
}

const luaL_Reg functions[] = {
    {"exists", s_file_exists},
    {"read", s_file_read},
    {"write", s_file_write},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_file(lua_State* l) {
    tamsa_register_table(l, "file", functions);
    return 0;
}
