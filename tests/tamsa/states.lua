-- Script-side misuse of the state stack and its table limits. The stepping of
-- states is tested from the engine side (states_test.cpp).
eq(states.transition_len, 0, "transition_len starts at 0")
local a = {}
eq(states.register("a", a), a, "first registration creates storage and returns the table")
eq(states.storage.a, a, "storage")
eq(states.register("b", {}), "b", "later registrations return the name")

expect_error("No such state!", states.push, "zz")
expect_error("No such state!", states.push, nil)
expect_error("States stack is already empty!", states.pop)
expect_error("Can't pop that much!", states.pop_multi, 1)
expect_error("Can't pop that much!", states.pop_multi, -1)
states.pop_multi(0)  -- nothing to pop, nothing happens
expect_error("No such state!", states.replace, "zz")  -- the name is tested first
expect_error("Trying to replace the top of empty stack!", states.replace, "a")
expect_error("wrong callback type", states.prerender_callback)
expect_error("wrong callback type", states.prerender_callback, 5)
states.prerender_callback(function() end)
states.prerender_callback(nil)
expect_error("bad args to states.time", states.time, "a", "b")
eq(states.top(), nil, "top of an empty stack")
eq(states.at(0), nil, "at on an empty stack")
eq(states.time(), 0, "time of an empty stack")
eq(states.time("nope"), 0, "time of an unknown state")

-- push_multi: all names are checked before anything is pushed
expect_error("No such state!", states.push_multi, {"a", "zz"})
expect_error("No such state!", states.push_multi, {"a", {}})
eq(states.size(), 0, "nothing pushed")
expect_error("Too many states to push at once!", states.push_multi,
             {"a", "a", "a", "a", "a", "a", "a", "a", "a"})
states.push_multi({"a", "b"})
eq(states.size(), 2, "two pushed"); eq(states.top(), "b", "last is top"); eq(states.at(1), "a", "at 1")
eq(states.at(2), nil, "at past the bottom"); eq(states.at(-1), nil, "at negative")
states.pop_multi(2)

-- limits: 16 stacked states, names of at most 15 bytes, 32 names
for i = 1, 16 do states.push("a") end
expect_error("States stack is full!", states.push, "b")
expect_error("States stack is full!", states.push_multi, {"b"})
eq(states.size(), 16, "full stack unchanged")
states.pop_multi(16)
expect_error("State name too long!", states.register, string.rep("n", 16), {})
states.register(string.rep("n", 15), {})
expect_error("table expected", states.register, "c", 5)
for i = 4, 32 do states.register("s" .. i, {}) end
expect_error("Too many states registered!", states.register, "one_more", {})
-- 256 bytes of names: 8 names of 15 bytes fit, a longer total cannot be made
-- of registered names, so the byte limit is checked through the count.
local long = string.rep("n", 15)
states.push_multi({long, long, long, long, long, long, long, long})
eq(states.size(), 8, "eight long names")
