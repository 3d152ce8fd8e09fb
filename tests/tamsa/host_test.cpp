// The script host seen from the engine: running the main script, the command
// line, calls into scripts, the panic handler, collection and the pooled
// allocator.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "korvo/files.h"
#include "korvo/memory.h"
#include "tamsa/tamsa.h"
#include "test_util.h"

using namespace testutil;

namespace {

// Looked up on each call because every tamsa_init creates a new state.
lua_State* L() { return tamsa_lua_state(); }

std::string global_string(const char* name) {
    lua_getglobal(L(), name);
    std::string s = lua_isstring(L(), -1) ? lua_tostring(L(), -1) : "<none>";
    lua_pop(L(), 1);
    return s;
}

void run(const char* code) { ASSERT_EQ(luaL_dostring(L(), code), 0) << lua_tostring(L(), -1); }

// Runs in a fresh folder that the test may fill; restores the folder after.
class HostDir : public testing::Test {
protected:
    void SetUp() override {
        // getcwd with a null buffer allocates the path, which TearDown frees with free().
        old_ = getcwd(nullptr, 0);
        ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    }
    void TearDown() override {
        // Only some tests leave a host open.
        if (tamsa_lua_state()) tamsa_close();
        EXPECT_EQ(chdir(old_), 0);
        free(old_);
    }
    TempDir dir_;
    char* old_ = nullptr;
};

TEST_F(HostDir, PrecompiledChunkIsPreferredAndModulesLoadBesideIt) {
    ASSERT_EQ(mkdir("zeppa2_scripts", 0755), 0);
    write_file("zeppa2_scripts/main.lua", "ran = 'lua'");
    write_file("zeppa2_scripts/helper.lua", "return {name = 'helper'}");
    tamsa_init();
    // Writes a compiled chunk as main.lc beside main.lua; the test expects "lc" in ran, so the .lc
    // file runs in place of the .lua source.
    run("local f = assert(loadstring(\"ran = 'lc'; ranhelper = require('helper').name\"))\n"
        "local out = assert(io.open('zeppa2_scripts/main.lc', 'wb'))\n"
        "out:write(string.dump(f)); out:close()");
    testing::internal::CaptureStderr();
    EXPECT_EQ(tamsa_run_ex("zeppa2_scripts/main.lua"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("INFO: module_path = zeppa2_scripts/\n"), std::string::npos) << err;
    EXPECT_EQ(global_string("ran"), "lc");
    EXPECT_EQ(global_string("ranhelper"), "helper");
    run("pkgpath = package.path");
    // The module path is the script's folder, with .lc searched before .lua.
    EXPECT_EQ(global_string("pkgpath"), "./zeppa2_scripts/?.lc;./zeppa2_scripts/?.lua");
}

TEST_F(HostDir, PathWithoutFolderAndFailingScripts) {
    write_file("main.lua", "ran = true; error('broken script')");
    tamsa_init();
    testing::internal::CaptureStderr();
    EXPECT_EQ(tamsa_run_ex("main.lua"), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: error in lua script:\nmain.lua:1: broken script\n"),
              std::string::npos);
    EXPECT_NE(err.find("An error occured:\nmain.lua:1: broken script\n"), std::string::npos);
    run("pkgpath = package.path");
    // With no folder in the path the folder becomes "./", which gives the doubled "././" prefix.
    EXPECT_EQ(global_string("pkgpath"), "././?.lc;././?.lua");
    EXPECT_EQ(global_string("ran"), "<none>");  // true is not a string: it did run
    // A missing script is reported the same way and the host carries on.
    testing::internal::CaptureStderr();
    // A missing file returns 1 like a failing script.
    EXPECT_EQ(tamsa_run_ex("missing.lua"), 1);
    EXPECT_NE(testing::internal::GetCapturedStderr().find("An error occured:\ncannot open"),
              std::string::npos);
    // The host must still run chunks after both failures.
    run("x = 1");
}

TEST_F(HostDir, ArgvAndWholeArgumentSwitches) {
    write_file("main.lua", "n = #argv; first = argv[1]; last = argv[#argv]");
    // Switches count only as whole, exact arguments: in the fourth case every argument differs by
    // a suffix, a prefix, a space or its case, so neither switch is set.
    struct Case {
        std::vector<const char*> args;
        bool fsdev;
        bool profile;
    } cases[] = {
        {{"prog"}, false, false},
        {{"prog", "-fsdev"}, true, false},
        {{"prog", "-profile"}, false, true},
        {{"prog", "-fsdevx", "-profile=1", "x-fsdev", "-fsdev ", "-PROFILE"}, false, false},
        {{"prog", "-profile", "-fsdev"}, true, true},
    };
    for (const Case& c : cases) {
        // The development mode is set through fs_set_devmode and outlives the host, so each case
        // starts from false.
        fs_set_devmode(false);
        std::vector<char*> argv;
        for (const char* a : c.args) argv.push_back(const_cast<char*>(a));
        tamsa_init();
        tamsa_params((int)argv.size(), argv.data());
        tamsa_run_ex("main.lua");
        EXPECT_EQ(global_string("first"), "prog");
        EXPECT_EQ(global_string("last"), c.args.back());
        lua_getglobal(L(), "n");
        EXPECT_EQ(lua_tointeger(L(), -1), (lua_Integer)c.args.size());
        lua_pop(L(), 1);
        EXPECT_EQ(fs_get_devmode(), c.fsdev) << c.args.back();
        // The profiler's report is printed when the host closes, so stdout is captured around
        // tamsa_close.
        testing::internal::CaptureStdout();
        tamsa_close();
        std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.find("Top 20 time:") != std::string::npos, c.profile) << c.args.back();
        // Clears the stored vector before the local argv goes out of scope.
        tamsa_params(0, nullptr);
    }
    fs_set_devmode(false);
}

TEST_F(HostDir, ArgvIsNilWithoutStoredVector) {
    write_file("main.lua", "t = type(argv)");
    tamsa_init();
    tamsa_run_ex("main.lua");
    EXPECT_EQ(global_string("t"), "nil");
}

// b.lua gives game_init a number instead of a function; init and close must still return.
TEST_F(HostDir, GameInitAndCloseAreOptional) {
    write_file("a.lua",
               "calls = '' function game_init() calls = calls .. 'i' end "
               "function game_close() calls = calls .. 'c' end");
    write_file("b.lua", "game_init = 5");
    tamsa_init();
    tamsa_states_init("a.lua");
    tamsa_states_close();
    EXPECT_EQ(global_string("calls"), "ic");
    tamsa_close();
    tamsa_init();
    tamsa_states_init("b.lua");
    tamsa_states_close();
}

TEST(TamsaCall, ConvertsArgumentsAndResult) {
    tamsa_init();
    run("function f(...) local t = {...}; local s = ''\n"
        "  for i, v in ipairs(t) do s = s .. type(v) .. ':' .. tostring(v) .. ' ' end\n"
        "  seen = s; return result end");
    struct Case {
        const char* result;  // Lua expression
        double want;
    } results[] = {{"7.25", 7.25}, {"'abc'", 0}, {"nil", 0}, {"'12'", 12}, {"true", 0}};
    for (const Case& c : results) {
        run((std::string("result = ") + c.result).c_str());
        // Each format letter takes one argument: d and f push 3 and 2.5 as numbers, s pushes "x"
        // as a string.
        EXPECT_EQ(tamsa_call("f", "dfs", 3, 2.5, "x"), c.want) << c.result;
        EXPECT_EQ(global_string("seen"), "number:3 number:2.5 string:x ");
    }
    tamsa_call("f", "");
    EXPECT_EQ(global_string("seen"), "");
    tamsa_call("f", "u", 4000000000u);
    // 4000000000 does not fit in 32 signed bits: 4000000000 - 4294967296 = -294967296, the value
    // the script sees.
    EXPECT_EQ(global_string("seen"), "number:-294967296 ");
    // The calls leave the stack balanced.
    EXPECT_EQ(lua_gettop(L()), 0);
    tamsa_close();
}

TEST(TamsaCall, MissingFunctionAndUnknownLetterAreFatal) {
    tamsa_init();
    run("notfn = 3 function f() end");
    EXPECT_EXIT(tamsa_call("nope", ""), testing::ExitedWithCode(1),
                "Unable to call nope - no such function");
    // A global that holds a non-function is reported as missing, the same as an absent name.
    EXPECT_EXIT(tamsa_call("notfn", ""), testing::ExitedWithCode(1),
                "Unable to call notfn - no such function");
    EXPECT_EXIT(tamsa_call("f", "dq", 1, 2), testing::ExitedWithCode(1),
                "Unknown tamsa_call fmt type q");
    tamsa_close();
}

TEST(TamsaPanic, UnprotectedErrorsEndTheProcessWithTheText) {
    auto in_script = [] {
        tamsa_init();
        run("function boom() error('kaboom') end");
        // tamsa_call runs outside pcall, so the error reaches the panic handler, which prints the
        // message and a traceback and exits with 1.
        tamsa_call("boom", "");
    };
    EXPECT_EXIT(in_script(), testing::ExitedWithCode(1),
                "^PANIC: unprotected error in call to Lua API \\(\\[string \"function boom\\(\\) "
                "error\\('kaboom'\\) end\"\\]:1: kaboom\\)\n"
                "stack traceback:\n\t\\[C\\]: in function 'error'\n");
    auto non_string = [] {
        tamsa_init();
        run("function game_init() error({}) end");
        // game_init runs from tamsa_states_postinit; the pattern only requires some text in the
        // parentheses, because a table error value has no fixed text.
        tamsa_states_postinit();
    };
    EXPECT_EXIT(non_string(), testing::ExitedWithCode(1),
                "PANIC: unprotected error in call to Lua API \\(.+\\)");
}

int destroyed = 0;
int raii_error(lua_State* l) {
    struct Guard {
        ~Guard() { destroyed++; }
    } guard;
    // The test checks that the Guard destructor has run once after pcall, so raising an error here
    // still unwinds the C++ frame.
    return luaL_error(l, "raised inside a binding");
}
int open_raii(lua_State* l) {
    lua_register(l, "raii_error", raii_error);
    // The test expects tamsa_register to return this 1 and leave the stack empty.
    lua_pushinteger(l, 42);
    return 1;
}

TEST(TamsaHost, ErrorsInBindingsUnwindDestructors) {
    tamsa_init();
    EXPECT_EQ(tamsa_register(open_raii), 1);
    EXPECT_EQ(lua_gettop(L()), 0);
    run("ok, err = pcall(raii_error)");
    EXPECT_EQ(destroyed, 1);
    EXPECT_NE(global_string("err").find("raised inside a binding"), std::string::npos);
    // The bit library's errors unwind through it the same way.
    run("ok2, err2 = pcall(bit.bor, {})");
    EXPECT_NE(global_string("err2").find("number expected"), std::string::npos);
    tamsa_close();
}

TEST(TamsaHost, CollectionFreesGarbage) {
    tamsa_init();
    run("big = {} for i = 1, 20000 do big[i] = {i} end big = nil");
    int before = lua_gc(L(), LUA_GCCOUNT, 0);
    // Steps stop as soon as one frees nothing; a budget of 0 still steps once.
    tamsa_gc(0);
    tamsa_gc(1000);
    int after_steps = lua_gc(L(), LUA_GCCOUNT, 0);
    // Steps may free nothing, so the count may stay the same.
    EXPECT_LE(after_steps, before);
    tamsa_full_gc();
    // The 20000 small tables are garbage, so a full collection must drop below half the earlier
    // count.
    EXPECT_LT(lua_gc(L(), LUA_GCCOUNT, 0), before / 2);
    tamsa_close();
}

TEST(TamsaPools, ExactSizesArePooledAndResizedBlocksLeave) {
    uint32_t blocks = mem_count();
    // true turns on the pools; mem_count taken before must match again after close.
    tamsa_init_ex(true);
    struct Case {
        size_t size;
        bool pooled;
    } sizes[] = {{32, true},  {64, true},  {128, true}, {33, false},
                 {16, false}, {96, false}, {256, false}};
    for (const Case& c : sizes) {
        // Arguments follow Lua's allocator: old pointer, old size, new size; a new size of 0 frees
        // the block and returns null.
        void* p = tamsa_alloc(nullptr, nullptr, 0, c.size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(tamsa_pool_owns(p), c.pooled) << c.size;
        // Writes the full size to check the whole block can be used.
        memset(p, 0xAB, c.size);
        EXPECT_EQ(tamsa_alloc(nullptr, p, c.size, 0), nullptr);
    }
    EXPECT_EQ(tamsa_alloc(nullptr, nullptr, 0, 0), nullptr);

    // A pooled block never stays pooled once resized, even to a pool size.
    struct Resize {
        size_t from, to;
    } resizes[] = {{32, 32}, {32, 64}, {64, 16}, {128, 4000}, {33, 32}, {100, 64}};
    for (const Resize& r : resizes) {
        unsigned char* p = (unsigned char*)tamsa_alloc(nullptr, nullptr, 0, r.from);
        for (size_t i = 0; i < r.from; i++) p[i] = (unsigned char)i;
        unsigned char* q = (unsigned char*)tamsa_alloc(nullptr, p, r.from, r.to);
        ASSERT_NE(q, nullptr);
        EXPECT_FALSE(tamsa_pool_owns(q)) << r.from << "->" << r.to;
        // Contents survive the resize up to the smaller of the two sizes.
        for (size_t i = 0; i < std::min(r.from, r.to); i++) ASSERT_EQ(q[i], (unsigned char)i);
        tamsa_alloc(nullptr, q, r.to, 0);
    }

    // Scripts run on the pooled state; closing drains every pool.
    run("local t = {} for i = 1, 10000 do t[i] = vec2(i, i) + vec2(1, 1) end");
    EXPECT_GT(mem_count(), blocks);
    tamsa_close();
    // Closing returns every block counted since the baseline.
    EXPECT_EQ(mem_count(), blocks);
}

}  // namespace
