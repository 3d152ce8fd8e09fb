// The browser build's `bit` table (web/bit.cpp) against LuaBitOp, which the
// desktop game uses: the same table of calls through both must give the same
// numbers, strings and errors. The browser's opener is compiled here under
// another name (tests/CMakeLists.txt) so both live in one process.
#include <gtest/gtest.h>

#include <lua.hpp>
#include <string>

#include "lua_helpers.h"

extern "C" int luaopen_bit(lua_State* l);
extern "C" int web_luaopen_bit(lua_State* l);

namespace {

// Each case is a function name and its arguments; both tables are called with
// them under pcall and the outcomes written as text ("ok 16", "error
// bad argument ...").
constexpr const char* kCompare = R"lua(
local function outcome(f, args)
  local r = {pcall(f, unpack(args, 1, args.n))}
  if not r[1] then return "error " .. tostring(r[2]) end
  local out = {}
  for i = 2, #r do
    local v = r[i]
    out[#out + 1] = type(v) == "number" and string.format("%.17g", v) or type(v) .. " " .. tostring(v)
  end
  return "ok " .. table.concat(out, ", ")
end

local function show(x)
  return type(x) == "number" and string.format("%.17g", x) or type(x) .. " " .. tostring(x)
end

local function pack(...) return {n = select("#", ...), ...} end

local cases = {}
local function case(name, ...) cases[#cases + 1] = {name, pack(...)} end

local inf, nan = math.huge, 0 / 0
local values = {
  0, -0.0, 1, -1, 2, 3, 255, 0x1234abcd, 2^31 - 1, 2^31, -2^31, -2^31 - 1, 2^32, 2^32 + 5,
  -2^32 - 1, 2^40 + 3, 2^51, 2^52, 2^52 + 1, 2^53, 2^53 + 2, 2^63, 1e15, -1e15, 1e300, -1e300,
  0.5, 1.5, 2.5, -0.5, -1.5, -2.5, 0.49999999999999994, 3.7, -3.7, 2^31 - 0.5, 2^31 + 0.5,
  4294967295.5, inf, -inf, nan, "12", "0x10", " 7 ",
}
local counts = {0, 1, 4, 31, 32, 33, 63, 64, 100, -1, -31, -32, 0.5, 1.5, 31.6, 2^32 + 1, -2^31}
local hexn = {0, 1, 2, 4, 7, 8, 9, 100, -1, -4, -8, -9, -100, 2.5, 2^31 - 1, -2^31 + 1}

for _, a in ipairs(values) do
  for _, f in ipairs({"tobit", "bnot", "bswap"}) do case(f, a) end
  case("tohex", a)
  for _, n in ipairs(hexn) do case("tohex", a, n) end
  for _, n in ipairs(counts) do
    for _, f in ipairs({"lshift", "rshift", "arshift", "rol", "ror"}) do case(f, a, n) end
  end
  for _, b in ipairs(values) do
    for _, f in ipairs({"band", "bor", "bxor"}) do case(f, a, b) end
  end
  for _, f in ipairs({"band", "bor", "bxor"}) do
    case(f, a)
    case(f, a, 0x0f0f0f0f, -2^31, 2^32 - 1, 0x55)
  end
end
-- Wrong or missing arguments.
for _, f in ipairs({"tobit", "bnot", "bswap", "tohex", "band", "bor", "bxor"}) do
  case(f)
  case(f, "x")
  case(f, {})
  case(f, nil)
  case(f, true)
end
for _, f in ipairs({"lshift", "rshift", "arshift", "rol", "ror"}) do
  case(f, 1)
  case(f, 1, "x")
  case(f, nil, 1)
end
case("band", 1, 2, nil)
case("bor", 1, "y", 2)
case("tohex", 1, "x")
case("tohex", 1, nil)

local mismatches, shown = 0, {}
for _, c in ipairs(cases) do
  local name, args = c[1], c[2]
  local want, got = outcome(bit[name], args), outcome(webbit[name], args)
  if got ~= want then
    mismatches = mismatches + 1
    if #shown < 20 then
      local a = {}
      for i = 1, args.n do a[i] = show(args[i]) end
      shown[#shown + 1] = string.format("%s(%s): got %s, want %s", name, table.concat(a, ", "), got, want)
    end
  end
end
if mismatches > 0 then
  error(string.format("%d of %d calls differ:\n%s", mismatches, #cases, table.concat(shown, "\n")), 0)
end
return #cases
)lua";

class WebBit : public testing::Test {
protected:
    void SetUp() override {
        l = luaL_newstate();
        luaL_openlibs(l);
        // The browser's table first, then moved aside: both openers register
        // the global and package.loaded entry "bit".
        lua_pushcfunction(l, web_luaopen_bit);
        ASSERT_EQ(lua_pcall(l, 0, 0, 0), 0);
        ASSERT_EQ(luaL_dostring(l, "webbit = bit; bit = nil; package.loaded.bit = nil"), 0);
        lua_pushcfunction(l, luaopen_bit);
        ASSERT_EQ(lua_pcall(l, 0, 0, 0), 0);
        ASSERT_EQ(luaL_dostring(l, kLuaTestHelpers), 0);
    }
    void TearDown() override { lua_close(l); }
    std::string run(const char* code) {
        if (luaL_dostring(l, code) != 0) return lua_tostring(l, -1);
        return "";
    }
    lua_State* l = nullptr;
};

}  // namespace

TEST_F(WebBit, SameResultsAndErrorsAsLuaBitOp) {
    ASSERT_EQ(luaL_loadstring(l, kCompare), 0) << lua_tostring(l, -1);
    ASSERT_EQ(lua_pcall(l, 0, 1, 0), 0) << lua_tostring(l, -1);
    EXPECT_GT(lua_tonumber(l, -1), 10000);  // the table was really walked
    EXPECT_EQ(run("eq(rawequal(bit.band, webbit.band), false, 'two tables')"), "");
}

// A digit count of -2^31 cannot be negated in 32 bits: all eight digits, in
// upper case, and nothing written outside the digits.
TEST_F(WebBit, HexDigitsOfTheMostNegativeCount) {
    EXPECT_EQ(run(R"lua(
      eq(webbit.tohex(0x1234abcd, -2^31), "1234ABCD", "tohex(x, -2^31)")
      eq(webbit.tohex(-1, 2^31), "FFFFFFFF", "tohex(-1, 2^31), the count wrapping to -2^31")
    )lua"),
              "");
}
