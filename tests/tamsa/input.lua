-- needs: display
-- The tables time, key, char, mouse, touch, orientation, txtinput, runstate
-- and acceleration. Input comes as real events: SDL mouse events, and keys
-- typed into the test's own display.

-- Constants, misspelling included.
for i, name in ipairs({"_up", "_down", "_left", "_right", "a", "b", "pause", "quit"}) do
  eq(key[name], i - 1, "key." .. name)
end
for i, name in ipairs({"primary", "secondary", "middle", "wheelup", "wheeldown"}) do
  eq(mouse[name], i - 1, "mouse." .. name)
end
eq(orientation.landscape_left, 1, "landscape_left")
eq(orientation.landscale_right, 2, "landscale_right")
eq(orientation.portrait, 4, "portrait")
eq(orientation.portrait_upside_down, 8, "portrait_upside_down")
eq(next(txtinput), nil, "txtinput is empty")

-- Argument errors.
for _, f in ipairs({key.pressed, key.down, key.up}) do
  expect_error("bad key", f, 8)
  expect_error("bad key", f, -1)
end
for _, f in ipairs({mouse.pressed, mouse.down, mouse.up}) do
  expect_error("bad mouse button", f, 5)
  expect_error("bad mouse button", f, -1)
end
for _, f in ipairs({char.pressed, char.down, char.up}) do
  expect_error("bad char", f, "ab")
  expect_error("bad argument", f, true)
  expect_error("bad argument", f, nil)
end
eq(char.down("a"), false, "char by one-letter string")
eq(char.down(""), false, "the empty string is character 0")
eq(char.down(97 + 256), false, "low 8 bits of a number")

-- Orientation: fixed answers on the desktop, the table of angles and bases.
eq(orientation.current(), 2, "current orientation")
eq(orientation.did_change(), nil, "no change on the desktop")
local angles = {[1] = 3.141592653, [2] = 0, [4] = 4.7123889795, [8] = 1.5707963265}
local bases = {[1] = {-1, 0, 0, -1}, [2] = {1, 0, 0, 1}, [4] = {0, 1, -1, 0}, [8] = {0, -1, 1, 0}}
for o, a in pairs(angles) do
  near(orientation.angle(o), a, "angle " .. o)
  local x, y = orientation.basis(o)
  local want = bases[o]
  eq(x.x, want[1], "basis x.x " .. o)
  eq(x.y, want[2], "basis x.y " .. o)
  eq(y.x, want[3], "basis y.x " .. o)
  eq(y.y, want[4], "basis y.y " .. o)
end
expect_error("unknown orientation", orientation.angle, 3)
expect_error("unknown orientation", orientation.basis, 0)

-- Platform callbacks: functions or nil; anything else leaves none set.
runstate.background_callback(function() end)
runstate.background_callback(nil)
runstate.foreground_callback(function() end)
acceleration.shake_callback(function() end)
expect_error("wrong callback type", runstate.background_callback, 5)
expect_error("wrong callback type", runstate.foreground_callback)
-- the window's activity: no events yet, so it has the keyboard and shows
eq(runstate.has_focus(), true, "focus before any activity event")
eq(runstate.minimised(), false, "not minimised before any activity event")
expect_error("wrong number of arguments provided to runstate.has_focus", runstate.has_focus, 1)
expect_error("wrong callback type", acceleration.shake_callback, "f")

-- A window over a virtual space half its size.
video.init_ex(256, 256, 128, 128, "input")
for _ = 1, 6 do video.present() end

-- The pointer in virtual coordinates, and the left button as the touch.
test_motion(101, 51)
video.present()
local p = mouse.pos()
eq(p.x, 50, "mouse x")
eq(p.y, 25, "mouse y")
eq(touch.count(), 0, "no touch")
eq(touch.get(0), nil, "touch 0 while none")
test_button(true, 1)
video.present()
eq(mouse.down(mouse.primary), true, "went down")
eq(mouse.pressed(mouse.primary), true, "held")
eq(mouse.pressed(mouse.secondary), false, "other button")
eq(touch.count(), 1, "one touch")
local t = touch.get(0)
eq(t.pos.x, 50, "touch pos")
eq(t.hit_pos.y, 25, "touch hit pos")
eq(type(t.hit_time), "number", "hit time")
eq(touch.get(1), nil, "past the count")
eq(touch.get(-1), nil, "negative index")
video.present()
eq(mouse.down(mouse.primary), false, "down only in its frame")
test_button(false, 1)
video.present()
eq(mouse.up(mouse.primary), true, "went up")
eq(mouse.pressed(mouse.primary), false, "released")

-- Keys typed into the display (focus follows the pointer).
test_xdo("mousemove", "40", "40")
local function hold(keysym, pressed)
  test_xdo("keydown", keysym)
  local n = 0
  while not pressed() and n < 120 do video.present(); n = n + 1 end
  assert(pressed(), keysym .. " never arrived")
end
local function release(keysym, pressed)
  test_xdo("keyup", keysym)
  local n = 0
  while pressed() and n < 120 do video.present(); n = n + 1 end
  assert(not pressed(), keysym .. " never released")
end
local quit = function() return key.pressed(key.quit) end
hold("Escape", quit)
eq(key.down(key.quit), true, "quit went down")
release("Escape", quit)
eq(key.up(key.quit), true, "quit went up")

local q = function() return char.pressed("q") end
hold("q", q)
eq(char.down("q"), true, "q down")
eq(char.pressed(string.byte("q")), true, "q by number")
release("q", q)
eq(char.up("q"), true, "q up")

hold("5", function() return char.pressed(53) end)
eq(char.pressed("5"), false, "a digit string is taken as that number")
release("5", function() return char.pressed(53) end)

-- The clock: game time in ms and s agree, the frame period is fixed.
local ms, s = time.ms(), time.s()
near(s, ms / 1000, "s from ms", 0.05)
eq(time.dt(), 16, "frame period")
eq(type(time.fps()), "number", "fps")
assert(time.ms_current() > 0, "wall clock")

video.close()
