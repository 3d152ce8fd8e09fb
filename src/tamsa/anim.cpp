// Script module: the table anim over sprite animations. Instances reach
// scripts as light userdata; every function checks that it is a live one.
#include "korvo/anim.h"

#include "korvo/sys_misc_sdl.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// The pointer is read before the type test, but luaL_error does not return, so a caller only ever
// gets an Anim that is light userdata and that anim_valid accepts.
Anim* check_anim(lua_State* l, int idx) {
    Anim* a = static_cast<Anim*>(lua_touserdata(l, idx));
    if (!lua_islightuserdata(l, idx) || !anim_valid(a)) luaL_error(l, "bad anim");
    return a;
}

int s_anim_init(lua_State* l) {
    anim_init(luaL_checkstring(l, 1));
    return 0;
}

int s_anim_close(lua_State*) {
    anim_close();
    return 0;
}

int s_anim_new(lua_State* l) {
    const char* name = luaL_checkstring(l, 1);
    // Checking the name first turns an unknown animation into a script error before anim_new is
    // ever called with it.
    if (!anim_exists(name)) luaL_error(l, "no such anim %s", name);
    lua_pushlightuserdata(l, anim_new(name));
    return 1;
}

int s_anim_del(lua_State* l) {
    anim_del(check_anim(l, 1));
    return 0;
}

int s_anim_play(lua_State* l) {
    Anim* a = check_anim(l, 1);
    const char* seq = luaL_checkstring(l, 2);
    // The sequence is looked up under the instance's own animation name, so a sequence of another
    // animation is refused.
    if (!anim_seq_exists(a->name, seq)) luaL_error(l, "no such seq %s", seq);
    anim_play(a, seq);
    return 0;
}

int s_anim_frame(lua_State* l) {
    lua_pushinteger(l, anim_frame(check_anim(l, 1)));
    return 1;
}

// (a, sprite, layer, centre [, rotation | tint] [, scale | tint] [, tint]),
// the tail of sprsheet.draw_anim_centered.
int s_anim_draw(lua_State* l) {
    constexpr const char* bad = "bad arguments to sprsheet.draw_anim_centered";
    const int n = lua_gettop(l);
    Anim* a = check_anim(l, 1);
    // check_anim runs before the count test, so a dead handle reports "bad anim" even when the
    // count is also wrong.
    if (n < 4 || n > 7 || !lua_isstring(l, 2) || !lua_isnumber(l, 3)) luaL_error(l, "%s", bad);
    const char* sprite = lua_tostring(l, 2);
    const lua_Integer layer = lua_tointeger(l, 3);
    Vector2 centre;
    // The layer must lie in [0, VIDEO_LAYERS), which keeps the later uint32_t conversion exact.
    if (layer < 0 || layer >= lua_Integer(VIDEO_LAYERS) || !_check_vec2(l, 4, &centre))
        luaL_error(l, "%s", bad);
    float rotation = 0.0f, scale = 1.0f;
    Color tint = 0xFFFFFFFFu;
    // Optional arguments are told apart by count and type. With one extra argument, a number is
    // the rotation and anything else must be a tint. With two, the fifth is the rotation and the
    // sixth is a scale or a tint. For example, (a, "s", 0, c, 90, tint) draws at rotation 90 with
    // scale 1. With three, they are rotation, scale and tint.
    const int extra = n - 4;
    if (extra == 1) {
        if (lua_isnumber(l, 5))
            rotation = float(lua_tonumber(l, 5));
        else if (!_check_color(l, 5, &tint))
            luaL_error(l, "%s", bad);
    } else if (extra == 2) {
        rotation = float(lua_tonumber(l, 5));
        if (lua_isnumber(l, 6))
            scale = float(lua_tonumber(l, 6));
        else if (!_check_color(l, 6, &tint))
            luaL_error(l, "%s", bad);
    } else if (extra == 3) {
        rotation = float(lua_tonumber(l, 5));
        scale = float(lua_tonumber(l, 6));
        if (!_check_color(l, 7, &tint)) luaL_error(l, "%s", bad);
    }
    anim_draw(a, sprite, uint32_t(layer), &centre, rotation, scale, tint);
    return 0;
}

// The registration loop stops at the {nullptr, nullptr} entry.
const luaL_Reg functions[] = {
    {"init", s_anim_init}, {"close", s_anim_close}, {"new", s_anim_new},   {"del", s_anim_del},
    {"play", s_anim_play}, {"frame", s_anim_frame}, {"draw", s_anim_draw}, {nullptr, nullptr},
};

}  // namespace

int tamsa_open_anim(lua_State* l) {
    tamsa_register_table(l, "anim", functions);
    return 0;
}
