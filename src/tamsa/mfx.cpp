// Script module: the table mfx (named effects and their sounds).
//
// The effects of the game's start-up belong to the engine: mfx.init and
// mfx.close are refused while they are open.
#include "korvo/mfx.h"

#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Tracks only openings made by scripts; the engine's own start-up opening is seen through
// mfx_is_open instead, which lets close tell the two apart.
struct State {
    bool initialized = false;  // effects were opened by mfx.init
};
State S;

int s_mfx_init(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    // Checked before mfx_is_open, so a second mfx.init from a script reports the script's own
    // opening rather than engine ownership.
    if (S.initialized) return luaL_error(l, "mfx already initialized");
    if (mfx_is_open()) return luaL_error(l, "mfx is owned by the engine");
    mfx_init(path);
    S.initialized = true;
    return 0;
}

int s_mfx_close(lua_State* l) {
    // With no script opening, the error says whether the effects are held by the engine or not
    // open at all; either way mfx_close is not called.
    if (!S.initialized) {
        if (mfx_is_open()) return luaL_error(l, "mfx is owned by the engine");
        return luaL_error(l, "mfx not initialized");
    }
    mfx_close();
    S.initialized = false;
    return 0;
}

int s_mfx_update(lua_State*) {
    mfx_update();
    return 0;
}

int s_mfx_trigger(lua_State* l) {
    const int n = lua_gettop(l);
    const char* name = luaL_checkstring(l, 1);
    // One argument triggers the effect with no position; two or three add a position and an
    // optional direction, which is 0 when left out.
    if (n == 1) {
        mfx_trigger(name);
    } else if (n <= 3) {
        Vector2 pos;
        if (!_check_vec2(l, 2, &pos)) return luaL_error(l, "bad arguments to mfx.trigger");
        const float direction = n == 3 ? (float)luaL_checknumber(l, 3) : 0.0f;
        mfx_trigger_ex(name, &pos, direction);
    }
    return 0;
}

int s_mfx_snd_volume(lua_State* l) {
    lua_pushnumber(l, mfx_snd_volume());
    return 1;
}

int s_mfx_snd_set_volume(lua_State* l) {
    mfx_snd_set_volume((float)luaL_checknumber(l, 1));
    return 0;
}

int s_mfx_snd_play(lua_State* l) {
    mfx_snd_play(luaL_checkstring(l, 1));
    return 0;
}

int s_mfx_snd_ambient(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    mfx_snd_set_ambient(name, (float)luaL_checknumber(l, 2));
    return 0;
}

const luaL_Reg functions[] = {
    {"init", s_mfx_init},
    {"close", s_mfx_close},
    {"update", s_mfx_update},
    {"trigger", s_mfx_trigger},
    {"snd_volume", s_mfx_snd_volume},
    {"snd_set_volume", s_mfx_snd_set_volume},
    {"snd_play", s_mfx_snd_play},
    {"snd_ambient", s_mfx_snd_ambient},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_mfx(lua_State* l) {
    // Every opening of the module starts with no script-owned effects.
    S = {};
    tamsa_register_table(l, "mfx", functions);
    return 0;
}
