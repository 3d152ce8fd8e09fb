-- The tables coldet and cdobj: objects, queries, casts, pairs, and the
-- guards around handles and a world that is walking its objects.

local w = coldet.init(32)
local a = coldet.new_circle(w, vec2(10, 10), 5, 1, "a")
local b = coldet.new_circle(w, vec2(16, 10), 5, 3, "b")
local box = coldet.new_aabb(w, rect(0, 0, 10, 10), 2)
local far = coldet.new_aabb(w, rect(200, 200, 210, 220))

-- Objects.
eq(cdobj.is_circle(a), true, "circle")
eq(cdobj.is_aabb(a), false, "circle is not a box")
eq(cdobj.is_aabb(box), true, "box")
eq(cdobj.mask(box), 2, "mask")
eq(cdobj.mask(far), -1, "default mask: every bit")
eq(cdobj.userdata(a), "a", "script value")
eq(cdobj.userdata(box), nil, "no script value")
local p = cdobj.pos(a)
eq(p.x .. "," .. p.y, "10,10", "circle centre")
eq(cdobj.size(a), 5, "radius")
local sw, sh = cdobj.size(far)
eq(sw .. "," .. sh, "10,20", "box size")
local r = cdobj.rect(far)
eq(tostring(r), "rect(200, 200, 210, 220)", "box rect")
eq(tostring(cdobj.rect(a)), "rect(5, 5, 15, 15)", "circle's bounding box")
cdobj.set_mask(far, 4)
eq(cdobj.mask(far), 4, "set_mask")
cdobj.set_userdata(box, {7})
eq(cdobj.userdata(box)[1], 7, "set_userdata")
cdobj.set_userdata(box, nil)
eq(cdobj.userdata(box), nil, "cleared")

-- Queries, with and without a function, with masks.
eq(coldet.query_aabb(w, rect(0, 0, 100, 100)), 3, "all near objects")
eq(coldet.query_aabb(w, rect(0, 0, 100, 100), 1), 2, "mask bit 0, counted only")
local seen = {}
eq(coldet.query_circle(w, vec2(10, 10), 1, 1, function(o) seen[#seen + 1] = cdobj.userdata(o) end),
   2, "circle query with a function")
table.sort(seen)
eq(table.concat(seen, ","), "a,b", "objects handed to the function")
eq(coldet.query_circle(w, vec2(205, 210), 2), 1, "far box")

-- Casts.
local hit, obj = coldet.cast_segment(w, vec2(-20, 10), vec2(40, 10), 1)
eq(cdobj.userdata(obj), "a", "first object along the segment")
near(hit.x, 5, "hit point", 1e-3)
local miss = {coldet.cast_segment(w, vec2(100, 100), vec2(150, 100))}
eq(#miss, 1, "a miss gives only the point")
eq(tostring(miss[1]), "vec2(0, 0)", "a miss is at 0, 0")

-- Pairs: new values every time, recognised through their script values.
local pairs_seen = {}
coldet.process(w, function(x, y)
  eq(x == a or x == b, false, "new values, not the stored ones")
  local u, v = tostring(cdobj.userdata(x)), tostring(cdobj.userdata(y))
  if u > v then u, v = v, u end
  pairs_seen[#pairs_seen + 1] = u .. "+" .. v
end)
table.sort(pairs_seen)
eq(table.concat(pairs_seen, " "), "a+b", "overlapping pairs sharing a mask bit")
coldet.process(w)  -- no function: only moves

-- Moving.
cdobj.move(a, vec2(100, 0))
coldet.process(w)
eq(cdobj.pos(a).x, 110, "moved by the next process")
cdobj.set_pos(a, vec2(20, 30))
cdobj.set_size(a, 3)
eq(cdobj.size(a), 3, "set_size")
coldet.process(w)
eq(coldet.query_circle(w, vec2(20, 30), 1, 1), 1, "refiled")
cdobj.set_size(far, 12, 14)
local nw, nh = cdobj.size(far)
eq(nw .. "," .. nh, "12,14", "box set_size")

-- Argument errors.
local errors = {
  {"bad args to coldet.init", coldet.init},
  {"bad args to coldet.init", coldet.init, 32, 100},
  {"bad args to coldet.init", coldet.init, 0},
  {"bad args to coldet.init", coldet.init, -5},
  {"bad args to coldet.init", coldet.init, "x"},
  {"bad args to coldet.new_circle", coldet.new_circle, w, vec2(0, 0)},
  {"bad args to coldet.new_circle", coldet.new_circle, w, rect(0, 0, 1, 1), 3},
  {"bad args to coldet.new_aabb", coldet.new_aabb, w},
  {"bad args to coldet.new_aabb", coldet.new_aabb, w, vec2(0, 0)},
  {"bad args to coldet.query_circle", coldet.query_circle, w, 5, 3},
  {"bad args to coldet.query_circle", coldet.query_circle, w, vec2(0, 0)},
  {"bad args to coldet.query_aabb", coldet.query_aabb, w, vec2(0, 0)},
  {"bad args to coldet.query_aabb", coldet.query_aabb, w},
  {"bad args to coldet.cast_segment", coldet.cast_segment, w, vec2(0, 0)},
  {"bad args to coldet.cast_segment", coldet.cast_segment, w, vec2(0, 0), 5},
  {"bad args to coldet.process", coldet.process},
  {"bad args to coldet.process", coldet.process, w, 5},
  {"bad second arg to cdobj.set_pos", cdobj.set_pos, a, 5},
  {"bad second arg to cdobj.move", cdobj.move, a, rect(0, 0, 1, 1)},
  {"bad args to cdobj.set_size", cdobj.set_size, a},
  {"bad args to cdobj.set_size", cdobj.set_size, a, "x"},
  -- Objects larger than a cell.
  {"collision object larger than a cell given to coldet.new_circle", coldet.new_circle, w,
   vec2(0, 0), 17},
  {"collision object larger than a cell given to coldet.new_aabb", coldet.new_aabb, w,
   rect(0, 0, 40, 10)},
  {"bad args to cdobj.set_size", cdobj.set_size, a, 20},
  -- Handles of the wrong type.
  {"_CDWorld.mt expected", coldet.process, a},
  {"_CDObj.mt expected", cdobj.pos, w},
  {"_CDObj.mt expected", cdobj.pos, {1, 2}},
}
for i, case in ipairs(errors) do
  local ok, err = pcall(case[2], unpack(case, 3))
  if ok or not string.find(err, case[1], 1, true) then
    error(string.format("case %d: %s, expected %q", i, tostring(err), case[1]))
  end
end
eq(cdobj.size(a), 3, "refused set_size leaves the size")
eq(coldet.query_aabb(w, rect(-100, -100, 300, 300)), 4, "refused objects are not filed")

-- The world is locked while it walks its objects.
local p1 = coldet.new_circle(w, vec2(50, 50), 4)
local p2 = coldet.new_circle(w, vec2(52, 50), 4)
local inside = {}
coldet.process(w, function(x, y)
  for _, f in ipairs({
    function() coldet.new_circle(w, vec2(0, 0), 1) end,
    function() coldet.new_aabb(w, rect(0, 0, 1, 1)) end,
    function() coldet.remove(w, x) end,
    function() coldet.close(w) end,
    function() coldet.process(w) end,
  }) do
    local ok, err = pcall(f)
    inside[#inside + 1] = not ok and string.find(err, "collision world is locked", 1, true) ~= nil
  end
end)
eq(#inside > 0, true, "callback ran")
for i, refused in ipairs(inside) do eq(refused, true, "locked, case " .. i) end
coldet.query_aabb(w, rect(0, 0, 100, 100), function(o)
  expect_error("collision world is locked", coldet.remove, w, o)
end)
-- An error in the callback unlocks the world again.
eq(pcall(coldet.process, w, function() error("stop") end), false, "error raised")
coldet.remove(w, coldet.new_circle(w, vec2(1, 1), 1))
coldet.remove(w, p1)
coldet.remove(w, p2)

-- Objects of another world, removed objects, closed worlds.
local w2 = coldet.init(16, 64, 64)
local other = coldet.new_circle(w2, vec2(5, 5), 2, -1, "other")
expect_error("collision object of another world", coldet.remove, w, other)
coldet.remove(w, b)
expect_error("collision object used after it was removed", cdobj.pos, b)
expect_error("collision object used after it was removed", coldet.remove, w, b)
local reused = coldet.new_circle(w, vec2(16, 10), 5, 3, "reused")
expect_error("collision object used after it was removed", cdobj.userdata, b)
eq(cdobj.userdata(reused), "reused", "a new object in the old slot")

-- Script values are released by remove and close.
local collected = setmetatable({}, {__mode = "k"})
local value = {}
collected[value] = true
local o = coldet.new_circle(w2, vec2(1, 1), 1, -1, value)
coldet.remove(w2, o)
value = nil
collectgarbage("collect")
eq(next(collected), nil, "value released by remove")
value = {}
collected[value] = true
coldet.new_circle(w2, vec2(1, 1), 1, -1, value)
value = nil
coldet.close(w2)
collectgarbage("collect")
eq(next(collected), nil, "value released by close")
expect_error("collision world used after it was closed", coldet.process, w2)
expect_error("collision world used after it was closed", coldet.close, w2)
expect_error("collision object used after it was removed", cdobj.pos, other)

-- A world the script drops is closed when it is collected.
local dropped = coldet.init(8)
coldet.new_circle(dropped, vec2(1, 1), 1, -1, {})
dropped = nil
collectgarbage("collect")
coldet.close(w)
