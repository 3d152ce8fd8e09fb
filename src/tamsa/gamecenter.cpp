// Script module: gamecenter. This platform has no leaderboard service, so
// the global is nil; scripts test for its presence.
#include "tamsa/modules.h"

int tamsa_open_gamecenter(lua_State* l) {
    lua_pushnil(l);
    lua_setglobal(l, "gamecenter");
    return 0;
}
