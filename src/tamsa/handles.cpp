// Engine handles as script values (see handles.h).
#include "tamsa/handles.h"

#include "tamsa/auxlib.h"

// Every new handle value starts live. owned only decides whether tamsa_check_owned later accepts
// it for freeing.
void tamsa_push_handle(lua_State* l, const char* mt, uint32_t handle, bool owned) {
    tamsa_new_handle(l, mt, ScriptHandle{handle, true, owned});
}

ScriptHandle* tamsa_check_live(lua_State* l, int idx, const char* mt, const char* what) {
    ScriptHandle* h = tamsa_check_handle<ScriptHandle>(l, idx, mt);
    if (!h->live) luaL_error(l, "%s used after it was freed", what);
    return h;
}

// Live is checked before owned, so a freed lent handle reports use after free rather than
// ownership.
ScriptHandle* tamsa_check_owned(lua_State* l, int idx, const char* mt, const char* what) {
    ScriptHandle* h = tamsa_check_live(l, idx, mt, what);
    if (!h->owned) luaL_error(l, "%s does not belong to the script", what);
    return h;
}
