// Engine handles as script values: a full userdata holding the handle, a
// live flag and whether the script owns it, with a registry metatable per
// type. Freeing through a script clears `live`; any later use is a script
// error. A script frees only what it loaded itself (`owned`): a texture of a
// sprite sheet or of a GUI style is lent, never freed by a script.
#pragma once

#include <cstdint>
#include <lua.hpp>

constexpr const char* TAMSA_TEX_MT = "_TexHandle.mt";
constexpr const char* TAMSA_FONT_MT = "_FontHandle.mt";
constexpr const char* TAMSA_SOUND_MT = "_SoundHandle.mt";
constexpr const char* TAMSA_SOURCE_MT = "_SourceHandle.mt";

struct ScriptHandle {
    uint32_t handle;
    bool live;
    bool owned;
};

// Pushes a new handle value of the type mt.
void tamsa_push_handle(lua_State* l, const char* mt, uint32_t handle, bool owned);
// The live handle at idx of the type mt; a value of another type, or a handle
// already freed, is a script error ("WHAT used after it was freed").
ScriptHandle* tamsa_check_live(lua_State* l, int idx, const char* mt, const char* what);
// The same check for freeing: a handle the script does not own is refused
// ("WHAT does not belong to the script").
ScriptHandle* tamsa_check_owned(lua_State* l, int idx, const char* mt, const char* what);
