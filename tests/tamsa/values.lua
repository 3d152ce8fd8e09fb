-- vec2, rect, colours and the global utilities.

-- vec2 construction and field access by first character
local v = vec2()
eq(v.x, 0, "vec2().x"); eq(v.y, 0, "vec2().y")
local src = {5, 6}
v = vec2(src)
eq(v[1], 5, "copy x"); eq(v[2], 6, "copy y"); src[1] = 9; eq(v.x, 5, "copy is a copy")
expect_error("bad argument #1 to '?' (table expected, got number)", vec2, 1)
expect_error("wrong number of arguments provided to vec2", vec2, 1, 2, 3)
v = vec2(1, 2)
eq(v.xyz, 1, "xyz reads x"); eq(v.yes, 2, "yes reads y"); eq(v.q, nil, "other key")
v.z = 5
eq(rawget(v, "z"), nil, "z not created"); eq(v.z, nil, "z still nil")
v.xx = 7; v.y_ = 8
eq(v[1], 7, "xx stores x"); eq(v[2], 8, "y_ stores y")
eq(tostring(vec2(1.5, 2)), "vec2(1.5, 2)", "tostring")
eq(getmetatable(v), debug.getregistry()["_vec2.mt"], "metatable")

-- vec2 arithmetic
local s = vec2(1, 2) + vec2(3, 5)
eq(tostring(s), "vec2(4, 7)", "add")
eq(tostring(vec2(1, 2) - {3, 5}), "vec2(-2, -3)", "sub with a plain table")
eq(tostring(vec2(1, 2) * 3), "vec2(3, 6)", "mul")
eq(tostring(vec2(1, 2) / 2), "vec2(0.5, 1)", "div")
eq(tostring(-vec2(1, 2)), "vec2(-1, -2)", "unm")
expect_error("table expected", function() return 3 * vec2(1, 2) end)
expect_error("number expected", function() return vec2(1, 2) * vec2(1, 2) end)
expect_error("table expected", function() return vec2(1, 2) + 1 end)
eq(vec2(1, 2) == vec2(1, 2), false, "no equality metamethod")

-- vector functions
eq(tostring(vec2_from_str("3.5,-2")), "vec2(3.5, -2)", "from_str")
eq(tostring(vec2_from_str("7")), "vec2(7, 0)", "from_str unreadable component")
eq(dot(vec2(1, 2), {3, 4}), 11, "dot")
expect_error("table expected", dot, 1, vec2())
eq(length(vec2(3, 4)), 5, "length"); eq(length_sq(vec2(3, 4)), 25, "length_sq")
eq(tostring(normalize(vec2(3, 4))), "vec2(0.6, 0.8)", "normalize")
local r = rotate(vec2(1, 0), math.pi / 2)
near(r.x, 0, "rotate x"); near(r.y, 1, "rotate y")
expect_error("table expected", length, "abc")

-- rect
eq(tostring(rect()), "rect(0, 0, 0, 0)", "rect()")
eq(tostring(rect(1, 2)), "rect(1, 2, 0, 0)", "rect(l, t)")
eq(tostring(rect({1, 2, 3, 4})), "rect(1, 2, 3, 4)", "rect(table)")
expect_error("wrong number of arguments provided to rect", rect, 1, 2, 3)
expect_error("wrong number of arguments provided to rect", rect, 1, 2, 3, 4, 5)
eq(tostring(rect_from_str("1,2,3,4", 2)), "rect(2, 4, 6, 8)", "rect_from_str scale")
eq(tostring(rect_from_str("1,2")), "rect(1, 2, 0, 0)", "rect_from_str unreadable")
expect_error("wrong number of arguments provided to rect_from_str", rect_from_str)
local rc = rect(10, 20, 40, 60)
eq(rc.left, 10, "l"); eq(rc.top, 20, "t"); eq(rc.right, 40, "r"); eq(rc.bottom, 60, "b")
rc.right = 50; rc.width = 3
eq(rc[3], 50, "r stores"); eq(rawget(rc, "width"), nil, "w ignored")
eq(width(rc), 40, "width"); eq(height(rc), 40, "height")
eq(rect_rect_collision(rect(0, 0, 10, 10), rect(5, 5, 20, 20)), true, "rr hit")
eq(rect_rect_collision(rect(0, 0, 10, 10), rect(11, 11, 20, 20)), false, "rr miss")
eq(rect_point_collision(rect(0, 0, 10, 10), vec2(5, 5)), true, "rp hit")
eq(rect_point_collision(rect(0, 0, 10, 10), vec2(15, 5)), false, "rp miss")
eq(rect_circle_collision(rect(0, 0, 10, 10), vec2(12, 5), 3), true, "rc hit")
eq(rect_circle_collision(rect(0, 0, 10, 10), vec2(20, 5), 3), false, "rc miss")
eq(rect_tri_collision(rect(0, 0, 10, 10), vec2(5, 5), vec2(20, 5), vec2(5, 20)), true, "rt hit")
eq(tostring(rect_raycast(rect(10, 0, 20, 10), vec2(0, 5), vec2(30, 5))), "vec2(10, 5)", "raycast")
eq(tostring(rect_rect_sweep(rect(10, 0, 20, 10), rect(0, 0, 5, 10), vec2(10, 0))), "vec2(5, 0)",
   "sweep")
eq(tostring(segment_intersect(vec2(0, 0), vec2(10, 10), vec2(0, 10), vec2(10, 0))), "vec2(5, 5)",
   "segments cross")
eq(segment_intersect(vec2(0, 0), vec2(1, 0), vec2(0, 1), vec2(1, 1)), nil, "segments miss")
near(math.abs(segment_to_point(vec2(0, 0), vec2(10, 0), vec2(5, 3))), 3, "segment distance")
expect_error("table expected", width, 5)

-- colours
eq(tostring(rgba(1, 0.5, 0, 1)), "rgba(1, 0.5, 0, 1)", "rgba tostring")
eq(tostring(rgba(1, 0.5, 0)), "rgba(1, 0.5, 0, 1)", "alpha defaults to 1")
eq(tostring(hsva(0.5, 1, 1, 0.5)), "hsva(0.5, 1, 1, 0.5)", "hsva tostring")
expect_error("wrong number of arguments provided to rgba", rgba, 1, 2)
expect_error("wrong number of arguments provided to hsva", hsva, 1, 2, 3, 4, 5)
eq(tostring(rgba(0.5, 0.5, 0.5, 1) + rgba(0.25, 0, 0.5, 0)), "rgba(0.75, 0.5, 1, 1)", "add")
eq(tostring(rgba(0.5, 0.5, 0.5, 1) - rgba(0.25, 0, 0.5, 0)), "rgba(0.25, 0.5, 0, 1)", "sub")
eq(tostring(rgba(1, 0.5, 0.25, 1) * 2), "rgba(2, 1, 0.5, 2)", "mul by number scales alpha")
eq(tostring(rgba(1, 0.5, 0.25, 1) * rgba(0.5, 0.5, 2, 0.5)), "rgba(0.5, 0.25, 0.5, 0.5)",
   "mul by colour")
eq(tostring(rgba(1, 0.5, 0.25, 1) / 2), "rgba(0.5, 0.25, 0.125, 0.5)", "div")
eq(tostring(hsva(0.5, 0.5, 0.5, 1) + hsva(0.25, 0, 0, 0)), "hsva(0.75, 0.5, 0.5, 1)", "hsva add")
expect_error("table expected", function() return rgba(1, 1, 1) + 1 end)
expect_error("number expected", function() return rgba(1, 1, 1) / rgba(1, 1, 1) end)

-- conversions
local conversions = {
  {hsva(0, 1, 1), "rgba(1, 0, 0, 1)"},
  {hsva(1, 1, 1), "rgba(1, 0, 0, 1)"},
  {hsva(1.5, 1, 1), "rgba(0, 0, 0, 1)"},
  {hsva(-0.1, 1, 1), "rgba(0, 0, 0, 1)"},
  {hsva(1 / 3, 1, 1, 0.25), "rgba(0, 1, 0, 0.25)"},
  {hsva(0.5, 0, 0.4), "rgba(0.4, 0.4, 0.4, 1)"},
}
for i, c in ipairs(conversions) do eq(tostring(to_rgba(c[1])), c[2], "to_rgba #" .. i) end
local hsv_cases = {
  {rgba(1, 0, 0), "hsva(0, 1, 1, 1)"},
  {rgba(0, 1, 0, 0.5), "hsva(0.33333333333333, 1, 1, 0.5)"},
  {rgba(0, 0, 1), "hsva(0.66666666666667, 1, 1, 1)"},
  {rgba(1, 0, 1), "hsva(0.83333333333333, 1, 1, 1)"},
  {rgba(0, 0, 0), "hsva(0, 0, 0, 1)"},
  {rgba(0.5, 0.5, 0.5), "hsva(0, 0, 0.5, 1)"},  -- grey: hue 0
}
for i, c in ipairs(hsv_cases) do eq(tostring(to_hsva(c[1])), c[2], "to_hsva #" .. i) end
expect_error("table expected", to_rgba, 1)
expect_error("table expected", to_hsva, "red")

-- lerp and smoothstep dispatch
eq(tostring(lerp(vec2(0, 0), vec2(10, 20), 0.5)), "vec2(5, 10)", "lerp vec2")
eq(getmetatable(lerp({x = 0, y = 0}, {x = 2, y = 4}, 0.5)), getmetatable(vec2()), "lerp gives vec2")
eq(smoothstep(0, 10, 2), 10, "smoothstep clamps t")
eq(smoothstep(0, 10, 0 / 0), 0, "smoothstep nan t")
eq(smoothstep(0, 10, 0.5), 5, "smoothstep middle")
eq(lerp(0, 10, 1.5), 15, "lerp does not clamp")
eq(lerp("1", "3", 0.5), 2, "numeric strings")
eq(tostring(lerp(rgba(0, 0, 0, 0), rgba(1, 1, 1, 1), 0.5)), "rgba(0.5, 0.5, 0.5, 0.5)", "lerp rgba")
eq(tostring(lerp(hsva(0.9, 0, 0, 0), hsva(0.1, 1, 1, 1), 0.5)), "hsva(0.5, 0.5, 0.5, 0.5)",
   "lerp hsva straight path")
eq(tostring(lerp({r = 0, g = 0, b = 0, a = "x"}, rgba(1, 1, 1, 1), 1)), "rgba(1, 1, 1, 1)",
   "non-number field counts as 0")
expect_error("bad arguments provided for lerp/smoothstep", lerp, rect(), rect(), 0.5)
expect_error("bad arguments provided for lerp/smoothstep", lerp, 1, vec2(), 0.5)
expect_error("bad arguments provided for lerp/smoothstep", smoothstep, {x = 1}, {x = 2}, 0.5)

-- clamp and hash
eq(clamp(0, 1, 5), 1, "clamp high"); eq(clamp(0, 1, -1), 0, "clamp low"); eq(clamp(0, 1, 0.5), 0.5, "in")
expect_error("bad range provided for clamp", clamp, 1, 1, 0)
expect_error("wrong number of arguments provided to hash", hash)
expect_error("wrong number of arguments provided to hash", hash, "a", 1, 2)
eq(hash("abc"), hash("abc", 0), "default seed 0")
eq(hash("a\0b") ~= hash("a"), true, "zero bytes count")
for _, s in ipairs({"", "a", "abcd", "the quick brown fox"}) do
  local h = hash(s, 12345)
  eq(h >= -2147483648 and h < 2147483648 and h == math.floor(h), true, "signed 32-bit " .. s)
end

-- log: texts are never formats
log.info("100%s %d %n")
log.warning("%s%s%s")
expect_error("string expected", log.info, {})

-- file
local path = os.tmpname()
file.write(path, "hello\0ignored")
eq(file.exists(path), true, "exists")
eq(file.read(path), "hello", "read stops at the zero byte")
os.remove(path)
eq(file.exists(path), false, "removed")

-- bit operations, with errors unwinding through the library
eq(bit.band(0xFF, 0x0F), 15, "band")
expect_error("number expected", bit.band, "x")

-- rand: the engine's default generator
for i = 1, 50 do eq(rand.int(3, 4), 3, "rand.int(3, 4)") end
eq(rand.int(5, 5), 5, "empty range gives a"); eq(rand.int(9, 2), 9, "reversed range gives a")
rand.seed(77)
local first = {rand.int(0, 1000), rand.float(), rand.float(-2, 2)}
rand.seed(77)
eq(rand.int(0, 1000), first[1], "seeded int repeats")
eq(rand.float(), first[2], "seeded float repeats")
eq(rand.float(-2, 2), first[3], "seeded range repeats")
for i = 1, 200 do
  local x = rand.float(10, 20)
  eq(x >= 10 and x < 20, true, "float in range")
  local n = rand.int(-5, 5)
  eq(n >= -5 and n < 5 and n == math.floor(n), true, "int in range")
end
expect_error("wrong number of arguments provided to rand.float", rand.float, 1)
expect_error("wrong number of arguments provided to rand.float", rand.float, 1, 2, 3)
