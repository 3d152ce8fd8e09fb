// The state-stack file loader on arbitrary bytes: a damaged or hostile file is
// rejected (false) or loads states that exist, never more than the stack holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "tamsa/states.h"
#include "tamsa/tamsa.h"

namespace {

const StateCallbacks engine_state = {};

std::string setup() {
    fuzz_setup();
    tamsa_init();
    luaL_dostring(tamsa_lua_state(),
                  "local function mk(n) states.register(n, {load = function(d) last = d end}) end "
                  "mk('a') mk('menu') mk('game') mk('fifteen_letters')");
    tamsa_states_register("engine", &engine_state);
    return "/tmp/states_load_fuzz_" + std::to_string(getpid()) + ".db";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = setup();
    FILE* f = fopen(path.c_str(), "wb");
    if (f == nullptr) return 0;
    fwrite(data, 1, size, f);
    fclose(f);
    try {
        bool loaded = tamsa_states_load(path.c_str());
        uint32_t count = tamsa_states_count();
        if (!loaded && count != 0) __builtin_trap();
        if (count > (uint32_t)TAMSA_MAX_STACK) __builtin_trap();
        tamsa_states_pop_multi(count);
    } catch (const FuzzFatal&) {
    }
    unlink(path.c_str());
    return 0;
}
