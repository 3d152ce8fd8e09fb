// The binding toolkit: argument counts, registration and typed handles.
#include "tamsa/auxlib.h"

#include <gtest/gtest.h>

#include <string>

#include "tamsa/tamsa.h"

namespace {

// Metatable names for the two handle kinds; the texture name is also the one the type check
// prints, as in "test.texture expected".
constexpr const char* kTexMt = "test.texture";
constexpr const char* kSoundMt = "test.sound";

struct Tex {
    int slot;
};

int s_tex_new(lua_State* l) {
    tamsa_new_handle(l, kTexMt, Tex{(int)luaL_checkinteger(l, 1)});
    return 1;
}
int s_sound_new(lua_State* l) {
    // The payload has the same Tex type but sits under the sound metatable, so the texture check
    // must refuse it and name it "userdata".
    tamsa_new_handle(l, kSoundMt, Tex{-1});
    return 1;
}
int s_tex_slot(lua_State* l) {
    lua_pushinteger(l, tamsa_check_handle<Tex>(l, 1, kTexMt)->slot);
    return 1;
}
int s_is_tex(lua_State* l) {
    lua_pushboolean(l, tamsa_test_handle<Tex>(l, 1, kTexMt) != nullptr);
    return 1;
}
int s_count(lua_State* l) {
    // Only 0 and 2 arguments are accepted here; the test shows the returned value is the count
    // given, and that 1 or 3 arguments raise "wrong number of arguments provided to t.count".
    lua_pushinteger(l, tamsa_check_nargs(l, "t.count", {0, 2}));
    return 1;
}
int mt_tostring(lua_State* l) {
    lua_pushfstring(l, "tex %d", tamsa_check_handle<Tex>(l, 1, kTexMt)->slot);
    return 1;
}

const luaL_Reg functions[] = {
    {"tex", s_tex_new},   {"sound", s_sound_new}, {"slot", s_tex_slot},
    {"is_tex", s_is_tex}, {"count", s_count},     {nullptr, nullptr},
};
// tslot shares s_tex_slot but is reached as a plain global rather than through the table t.
const luaL_Reg globals[] = {{"tslot", s_tex_slot}, {nullptr, nullptr}};
const luaL_Reg metamethods[] = {{"__tostring", mt_tostring}, {nullptr, nullptr}};

int open_test(lua_State* l) {
    tamsa_register_table(l, "t", functions);
    tamsa_register_globals(l, globals);
    tamsa_new_metatable(l, kTexMt, metamethods);
    // metamethods + 1 points at the terminating entry, so the sound metatable gets no __tostring.
    tamsa_new_metatable(l, kSoundMt, metamethods + 1);
    return 0;
}

class Auxlib : public testing::Test {
protected:
    void SetUp() override {
        tamsa_init();
        l = tamsa_lua_state();
        tamsa_register(open_test);
    }
    void TearDown() override { tamsa_close(); }
    // The error text of the chunk, or "ok" when it runs.
    std::string run(const char* code) {
        if (luaL_dostring(l, code) == 0) return "ok";
        // On failure the message is the top value; popping it keeps the stack empty for the next
        // chunk.
        std::string text = lua_tostring(l, -1);
        lua_pop(l, 1);
        return text;
    }
    lua_State* l = nullptr;
};

TEST_F(Auxlib, RegistrationLeavesTheStackAndReachesEveryName) {
    // Registration in SetUp must have left nothing on the stack.
    EXPECT_EQ(lua_gettop(l), 0);
    EXPECT_EQ(run("local h = t.tex(7) assert(t.slot(h) == 7 and tslot(h) == 7) "
                  "assert(tostring(h) == 'tex 7')"),
              "ok");
}

TEST_F(Auxlib, ArgumentCounts) {
    EXPECT_EQ(run("assert(t.count() == 0 and t.count(1, 2) == 2)"), "ok");
    for (const char* call : {"t.count(1)", "t.count(1, 2, 3)"}) {
        // luaL_dostring names the chunk after its source, so the error starts with [string
        // "t.count(1)"]:1:.
        EXPECT_EQ(run(call), std::string("[string \"") + call +
                                 "\"]:1: wrong number of arguments provided to t.count");
    }
}

TEST_F(Auxlib, HandlesOfOtherTypesAreRefused) {
    struct Case {
        const char* value;
        const char* got;
    } cases[] = {
        {"t.sound()", "userdata"},      {"7", "number"}, {"{slot = 7}", "table"},
        {"newproxy(true)", "userdata"}, {"nil", "nil"},
    };
    for (const Case& c : cases) {
        std::string value = c.value;
        EXPECT_EQ(run(("assert(not t.is_tex(" + value + "))").c_str()), "ok") << value;
        std::string err = run(("t.slot(" + value + ")").c_str());
        EXPECT_NE(err.find(std::string("bad argument #1 to 'slot' (test.texture expected, got ") +
                           c.got + ")"),
                  std::string::npos)
            << value << ": " << err;
    }
    // The one accepted value: a real texture handle.
    EXPECT_EQ(run("assert(t.is_tex(t.tex(1)))"), "ok");
}

}  // namespace
