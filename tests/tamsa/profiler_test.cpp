// The script profiler: what it records and the report it prints.
#include "tamsa/profiler.h"

#include <gtest/gtest.h>

#include <string>

#include "korvo/memory.h"
#include "tamsa/tamsa.h"
#include "test_util.h"

using namespace testutil;

namespace {

int start_profiler(lua_State* l) {
    profiler_init(l);
    return 0;
}

const char* const script = R"lua(
function fact(n) if n <= 1 then return 1 end return n * fact(n - 1) end
local function leaf() return {} end
function twice() leaf() leaf() end
function outer() start_profiler() end
outer()
fact(5)
twice()
string.format("%d", 1)
)lua";

TEST(Profiler, RecordsScriptFunctionsAndPrintsThreeRankings) {
    uint32_t blocks = mem_count();
    tamsa_init();
    lua_State* l = tamsa_lua_state();
    lua_register(l, "start_profiler", start_profiler);
    ASSERT_EQ(luaL_loadbuffer(l, script, strlen(script), "=prof"), 0);
    ASSERT_EQ(lua_pcall(l, 0, 0, 0), 0) << lua_tostring(l, -1);
    testing::internal::CaptureStdout();
    profiler_close(l);
    std::string out = testing::internal::GetCapturedStdout();
    tamsa_close();
    EXPECT_EQ(mem_count(), blocks);

    std::vector<std::string> lines = split_lines(out);
    // fact, twice and leaf: three lines under each heading. outer's call came
    // before the hook, engine functions and the main chunk never appear.
    ASSERT_EQ(lines.size(), 15u) << out;
    EXPECT_EQ(lines[0], "Top 20 time:");
    EXPECT_EQ(lines[4], "-----");
    EXPECT_EQ(lines[5], "Top 20 mem:");
    EXPECT_EQ(lines[9], "-----");
    EXPECT_EQ(lines[10], "Top 20 calls:");
    EXPECT_EQ(lines[14], "-----");
    EXPECT_EQ(out.find("outer"), std::string::npos);
    EXPECT_EQ(out.find("[C]"), std::string::npos);
    EXPECT_EQ(out.find("format"), std::string::npos);
    // Calls, largest first: fact 5 times (one activation timed), leaf twice, twice once.
    EXPECT_EQ(lines[11], "=prof:2 fact \t\t 5");
    EXPECT_EQ(lines[12], "=prof:3 leaf \t\t 2");
    EXPECT_EQ(lines[13], "=prof:4 twice \t\t 1");
    EXPECT_NE(out.find("=prof:2 fact \t\t "), std::string::npos);
    EXPECT_NE(lines[1].find("ms"), std::string::npos);
}

}  // namespace
