-- The UTF-8 string functions.
local function bytes(...) return string.char(...) end

eq(string.utf8char(0x20AC), bytes(0xE2, 0x82, 0xAC), "euro sign")
eq(string.utf8code(bytes(0xE2, 0x82, 0xAC)), 0x20AC, "decode euro")
eq(string.utf8char(0), bytes(0xEF, 0xBB, 0xBF), "0 is the byte-order mark")
eq(string.utf8code(bytes(0xEF, 0xBB, 0xBF)), 0, "the byte-order mark is 0")
local round_trip = {0x41, 0x7F, 0x80, 0x7FF, 0x800, 0xD7FF, 0xE000, 0xFFFF, 0x10000, 0x10FFFF}
for _, c in ipairs(round_trip) do
  local s = string.utf8char(c)
  eq(string.utf8code(s), c, "round trip " .. c)
  eq(string.utf8len(s), 1, "one character " .. c)
end
for _, bad in ipairs({0xD800, 0xDFFF, 0x110000, -1, 2 ^ 32 + 0x41}) do
  expect_error("invalid utf-8 code", string.utf8char, bad)
end
expect_error("invalid utf-8 string", string.utf8code, "ab")
expect_error("invalid utf-8 string", string.utf8code, "")
expect_error("invalid utf-8 string", string.utf8code, bytes(0xC3))
eq(("A"):utf8code(), 65, "method syntax")

local three = "a" .. bytes(0xC3, 0xA9) .. bytes(0xF0, 0x9F, 0x98, 0x80)
eq(string.utf8len(three), 3, "utf8len mixed")
eq(string.utf8len(""), 0, "utf8len empty")
eq(string.utf8len("ab\0" .. bytes(0xFF)), 2, "utf8len stops at zero")
local invalid = {
  {0xC0, 0x80}, {0xC1, 0xBF}, {0xE0, 0x80, 0x80}, {0xED, 0xA0, 0x80}, {0xF0, 0x80, 0x80, 0x80},
  {0xF4, 0x90, 0x80, 0x80}, {0xF5, 0x80, 0x80, 0x80}, {0x80}, {0xC3}, {0xE2, 0x82},
}
for i, b in ipairs(invalid) do
  expect_error("invalid utf-8 string", string.utf8len, bytes(unpack(b)))
end

local e = bytes(0xC3, 0xA9)
local n, c = string.nextutf8(e, 1)
eq(n, 3, "next index"); eq(c, e, "next char")
expect_error("invalid utf-8 string", string.nextutf8, e, 2)
eq(string.nextutf8(e, 3), nil, "past the end")
eq(string.nextutf8(e, -1), nil, "negative compares unsigned")
expect_error("bad index value : 0", string.nextutf8, e, 0)

-- seekutf8: {string, i, n, expected}
local s5 = "abcde"
local mixed = "a" .. e .. "b"  -- bytes: a(1) e(2,3) b(4)
local seeks = {
  {s5, 5, -2, 3}, {s5, 1, -1, nil}, {s5, 1, 6, nil}, {s5, 1, 4, 5}, {s5, 1, 5, 6},
  {s5, 3, 0, 3}, {mixed, 1, 1, 2}, {mixed, 1, 2, 4}, {mixed, 4, -1, 2}, {mixed, 4, -2, 1},
  {mixed, 2, 1, 4}, {"a" .. e, 2, 1, 4}, {mixed, 3, 1, nil}, {mixed, 3, -1, nil},
  {"x" .. bytes(0xEF, 0xBB, 0xBF) .. "y", 5, -1, 2},
}
for i, case in ipairs(seeks) do
  eq(string.seekutf8(case[1], case[2], case[3]), case[4], "seek #" .. i)
end
eq(string.seekutf8("", 9, 0), 9, "n = 0 is unchecked")
expect_error("invalid index (arg #2)", string.seekutf8, s5, 0, 1)
expect_error("invalid index (arg #2)", string.seekutf8, s5, 6, -1)
