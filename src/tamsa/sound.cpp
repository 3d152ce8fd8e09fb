// Script module: the table sound (samples and streams a script loads, the
// instances it plays).
//
// A loaded sound is a SoundHandle value {handle, live, owned}: sound.free
// clears `live`, and any later use or a second free is a script error. A
// playing instance is a SourceHandle value; the engine ignores an instance
// that has finished, so those stay usable.
#include "korvo/sys_snd_sdl.h"
#include "tamsa/auxlib.h"
#include "tamsa/handles.h"
#include "tamsa/modules.h"

namespace {

// Reset to defaults by tamsa_open_sound, so a freshly opened module never believes it owns sound
// that an earlier host opened.
struct State {
    bool sound_initialized = false;  // sound was opened through sound.init
};
State S;

// tamsa_check_live raises a script error unless argument idx is a live value with this metatable,
// then yields the engine handle inside it.
SoundHandle check_sound(lua_State* l, int idx) {
    return tamsa_check_live(l, idx, TAMSA_SOUND_MT, "sound")->handle;
}

SourceHandle check_source(lua_State* l, int idx) {
    return tamsa_check_live(l, idx, TAMSA_SOURCE_MT, "source")->handle;
}

// The own flag is tested first, so a second sound.init reports "already initialized" rather than
// "owned by the engine", although sound is then open either way.
int s_sound_init(lua_State* l) {
    if (S.sound_initialized) return luaL_error(l, "sound already initialized");
    if (sound_is_open()) return luaL_error(l, "sound is owned by the engine");
    sound_init();
    S.sound_initialized = true;
    return 0;
}

// Only sound this module opened can be closed here; engine-opened sound falls into the "not
// initialized" error.
int s_sound_close(lua_State* l) {
    if (!S.sound_initialized) return luaL_error(l, "sound not initialized");
    sound_close();
    S.sound_initialized = false;
    return 0;
}

int s_sound_update(lua_State*) {
    sound_update();
    return 0;
}

int s_sound_load_sample(lua_State* l) {
    // Pushed as owned, which is what lets sound.free accept this value later.
    tamsa_push_handle(l, TAMSA_SOUND_MT, sound_load_sample(luaL_checkstring(l, 1)), true);
    return 1;
}

int s_sound_load_stream(lua_State* l) {
    tamsa_push_handle(l, TAMSA_SOUND_MT, sound_load_stream(luaL_checkstring(l, 1)), true);
    return 1;
}

int s_sound_free(lua_State* l) {
    // The engine frees the sound before `live` is cleared, so every later check_sound on this
    // value fails.
    ScriptHandle* h = tamsa_check_owned(l, 1, TAMSA_SOUND_MT, "sound");
    sound_free(h->handle);
    h->live = false;
    return 0;
}

int s_sound_set_volume(lua_State* l) {
    const SoundHandle s = check_sound(l, 1);
    sound_set_volume(s, (float)luaL_checknumber(l, 2));
    return 0;
}

int s_sound_volume(lua_State* l) {
    lua_pushnumber(l, sound_get_volume(check_sound(l, 1)));
    return 1;
}

int s_sound_length(lua_State* l) {
    lua_pushnumber(l, sound_get_length(check_sound(l, 1)));
    return 1;
}

int s_sound_play(lua_State* l) {
    // Accepts one or two arguments; the optional second is read only for truthiness, so nil or a
    // missing value means false.
    tamsa_check_nargs(l, "sound.play", {1, 2});
    const SoundHandle s = check_sound(l, 1);
    const SourceHandle src = sound_play_ex(s, lua_toboolean(l, 2));
    // A zero source from the engine returns no value, so the script receives nil instead of a
    // handle.
    if (src == 0) return 0;
    // Sources are pushed unowned, and sound.free checks for the sound metatable, so a source can
    // never be freed through it.
    tamsa_push_handle(l, TAMSA_SOURCE_MT, src, false);
    return 1;
}

int s_sound_pause(lua_State* l) {
    sound_pause_ex(check_source(l, 1));
    return 0;
}

int s_sound_resume(lua_State* l) {
    sound_resume_ex(check_source(l, 1));
    return 0;
}

int s_sound_stop(lua_State* l) {
    sound_stop_ex(check_source(l, 1));
    return 0;
}

int s_sound_set_src_volume(lua_State* l) {
    const SourceHandle src = check_source(l, 1);
    sound_set_volume_ex(src, (float)luaL_checknumber(l, 2));
    return 0;
}

int s_sound_src_volume(lua_State* l) {
    lua_pushnumber(l, sound_get_volume_ex(check_source(l, 1)));
    return 1;
}

int s_sound_set_pos(lua_State* l) {
    const SourceHandle src = check_source(l, 1);
    sound_set_pos_ex(src, (float)luaL_checknumber(l, 2));
    return 0;
}

int s_sound_pos(lua_State* l) {
    lua_pushnumber(l, sound_get_pos_ex(check_source(l, 1)));
    return 1;
}

const luaL_Reg functions[] = {
    {"init", s_sound_init},
    {"close", s_sound_close},
    {"update", s_sound_update},
    {"load_sample", s_sound_load_sample},
    {"load_stream", s_sound_load_stream},
    {"free", s_sound_free},
    {"set_volume", s_sound_set_volume},
    {"volume", s_sound_volume},
    {"length", s_sound_length},
    {"play", s_sound_play},
    {"pause", s_sound_pause},
    {"resume", s_sound_resume},
    {"stop", s_sound_stop},
    {"set_src_volume", s_sound_set_src_volume},
    {"src_volume", s_sound_src_volume},
    {"set_pos", s_sound_set_pos},
    {"pos", s_sound_pos},
    {nullptr, nullptr},
};

// The metatables carry no methods; they only let the check helpers tell sound values and source
// values apart.
const luaL_Reg no_metamethods[] = {{nullptr, nullptr}};

}  // namespace

int tamsa_open_sound(lua_State* l) {
    S = {};
    // Both metatables are created before the table, so handles pushed by any sound function
    // already find their metatable registered.
    tamsa_new_metatable(l, TAMSA_SOUND_MT, no_metamethods);
    tamsa_new_metatable(l, TAMSA_SOURCE_MT, no_metamethods);
    tamsa_register_table(l, "sound", functions);
    return 0;
}
