// Runs every tests/tamsa/*.lua file in a fresh script host opened with
// tamsa_init, so modules are tested the way scripts use them. A file passes
// when it runs to its end; assertions raise script errors. The helpers
// below (eq, near, expect_error) are globals of every test file.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "korvo/memory.h"
#include "tamsa/tamsa.h"

namespace {

const char* const helpers = R"lua(
function eq(got, want, what)
  if got ~= want then
    error(string.format("%s: got %s, want %s", what or "value", tostring(got), tostring(want)), 2)
  end
end
function near(got, want, what, eps)
  if type(got) ~= "number" or math.abs(got - want) > (eps or 1e-6) then
    error(string.format("%s: got %s, want %s", what or "value", tostring(got), tostring(want)), 2)
  end
end
function expect_error(text, f, ...)
  local ok, err = pcall(f, ...)
  if ok then error("no error, expected: " .. text, 2) end
  if not string.find(tostring(err), text, 1, true) then
    error(string.format("error %q, expected %q", tostring(err), text), 2)
  end
end
)lua";

std::vector<std::string> lua_test_files() {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KORVO_SOURCE_DIR) + "/tests/tamsa")) {
        if (entry.path().extension() == ".lua") files.push_back(entry.path().stem().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class LuaScript : public testing::TestWithParam<std::string> {};

TEST_P(LuaScript, RunsToTheEnd) {
    uint32_t blocks = mem_count();
    tamsa_init();
    lua_State* l = tamsa_lua_state();
    ASSERT_EQ(luaL_dostring(l, helpers), 0);
    std::string path = std::string(KORVO_SOURCE_DIR) + "/tests/tamsa/" + GetParam() + ".lua";
    lua_getglobal(l, "debug");
    lua_getfield(l, -1, "traceback");
    int status = luaL_loadfile(l, path.c_str());
    if (status == 0) status = lua_pcall(l, 0, 0, -2);
    std::string error = status ? lua_tostring(l, -1) : "";
    lua_settop(l, 0);
    tamsa_close();
    EXPECT_EQ(status, 0) << error;
    EXPECT_EQ(mem_count(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Tamsa, LuaScript, testing::ValuesIn(lua_test_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
