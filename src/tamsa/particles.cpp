// Script module: the table particles (the particle systems of one description
// file: spawning, the clock, drawing).
//
// A script may open and close the module itself, but not while the engine's
// start-up has it open: the engine closes it at shutdown.
#include "korvo/particles.h"

#include "korvo/sys_misc_sdl.h"
#include "tamsa/auxlib.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

constexpr uint32_t kLayers = 16;

struct State {
    bool particles_initialized = false;  // opened through particles.init
};
State S;

int s_particles_init(lua_State* l) {
    const char* folder = luaL_checkstring(l, 1);
    const lua_Integer layer = luaL_checkinteger(l, 2);
    if ((uint64_t)layer >= kLayers) return luaL_error(l, "bad layer");
    if (S.particles_initialized) return luaL_error(l, "particles already initialized");
    if (particles_is_open()) return luaL_error(l, "particles is owned by the engine");
    particles_init(folder, (uint32_t)layer);
    S.particles_initialized = true;
    return 0;
}

int s_particles_close(lua_State* l) {
    if (!S.particles_initialized && particles_is_open())
        return luaL_error(l, "particles is owned by the engine");
    particles_close();
    S.particles_initialized = false;
    return 0;
}

int s_particles_spawn(lua_State* l) {
    const int n = tamsa_check_nargs(l, "particles.spawn", {2, 3});
    const char* name = luaL_checkstring(l, 1);
    Vector2 pos;
    if (!_check_vec2(l, 2, &pos)) return luaL_error(l, "bad pos");
    const float direction = n == 3 ? (float)luaL_checknumber(l, 3) : 0.0f;
    particles_spawn(name, &pos, direction);
    return 0;
}

int s_particles_update(lua_State* l) {
    const int n = tamsa_check_nargs(l, "particles.update", {0, 1});
    particles_update(n == 1 ? (float)luaL_checknumber(l, 1) : time_ms() / 1000.0f);
    return 0;
}

int s_particles_draw(lua_State*) {
    particles_draw();
    return 0;
}

const luaL_Reg functions[] = {
    {"init", s_particles_init},     {"close", s_particles_close}, {"spawn", s_particles_spawn},
    {"update", s_particles_update}, {"draw", s_particles_draw},   {nullptr, nullptr},
};

}  // namespace

int tamsa_open_particles(lua_State* l) {
    S = {};
    tamsa_register_table(l, "particles", functions);
    return 0;
}
