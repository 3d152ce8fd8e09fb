-- needs: display
-- video.set_fullscreen and video.is_fullscreen: argument errors, and the
-- switch there and back in the engine's window and in a script's own, with a
-- texture loaded before it still drawing after it.

local function rgb(x, y)
  local r, g, b = test_pixel(x, y)
  return string.format("%d,%d,%d", r, g, b)
end

-- No window: nothing to switch.
eq(video.is_fullscreen(), false, "no window")
expect_error("video not initialized", video.set_fullscreen, true)

local wrong = "wrong number of arguments provided to video.set_fullscreen"
local bad = "bad argument provided to video.set_fullscreen"
for _, c in ipairs({{wrong}, {wrong, true, true}, {bad, 1}, {bad, "true"}, {bad, {}}}) do
  expect_error(c[1], video.set_fullscreen, unpack(c, 2))
end
expect_error(bad, video.set_fullscreen, nil)
expect_error("wrong number of arguments provided to video.is_fullscreen", video.is_fullscreen, false)

-- The engine's window (128 x 128), switched by the script.
test_engine_open("video")
eq(video.is_fullscreen(), false, "engine window opens windowed")
for _, on in ipairs({true, true, false, false, true}) do
  eq(video.set_fullscreen(on), true, "switched")
  eq(video.is_fullscreen(), on, "mode after the switch")
end
eq(video.set_fullscreen(false), true, "back")
test_engine_close("video")
eq(video.is_fullscreen(), false, "closed")

-- A script's window opened fullscreen; the red part of the GUI fixture
-- texture is at (1, 1)-(129, 25).
video.clear_color(rgba(0.5, 0.5, 0.5, 1))
video.init_ex(128, 128, 256, 256, "script", true)
eq(video.is_fullscreen(), true, "opened fullscreen")
local t = tex.load(test_data .. "gui/gui.png")
local red = rect(1, 1, 129, 25)
local function frame()
  video.draw_rect(t, 1, red, rect(0, 0, 128, 64))
  video.present()
  return rgb(10, 10) .. " " .. rgb(70, 10) .. " " .. rgb(10, 40)
end
local before = frame()
eq(before, "255,0,0 128,128,128 128,128,128", "drawn over the virtual space")
for _, on in ipairs({false, true, false}) do
  eq(video.set_fullscreen(on), true, "switched")
  eq(video.is_fullscreen(), on, "mode")
  eq(frame(), before, "the same pixels after the switch")
end
tex.free(t)
video.close()
