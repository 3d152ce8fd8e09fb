-- needs: display
-- The tables video, tex and font in a window of the script's own. Drawing is
-- checked on the pixels of the presented frame. The GUI fixture texture
-- fills known rectangles with known colours: red at (1, 1)-(129, 25), green
-- at (1, 26)-(129, 50), blue at (1, 51)-(197, 67).

local function rgb(x, y)
  local r, g, b = test_pixel(x, y)
  return string.format("%d,%d,%d", r, g, b)
end
local grey = "128,128,128"

-- Window ownership: a script opens and closes only its own window.
expect_error("video not initialized", video.close)
test_engine_open("video")
expect_error("video is owned by the engine", video.init, 64, 64, "x")
expect_error("video is owned by the engine", video.init_ex, 64, 64, 64, 64, "x")
expect_error("video not initialized", video.close)
test_engine_close("video")

video.clear_color(rgba(0.5, 0.5, 0.5, 1))
video.init(128, 128, "script")
expect_error("video already initialized", video.init, 128, 128, "again")
expect_error("video already initialized", video.init_exr, 128, 128, 128, 128, "again", false)

local w, h = video.native_resolution()
eq(w, 1024, "native width")
eq(h, 768, "native height")

-- Textures: loaded by the script, freed once.
local t = tex.load(test_data .. "gui/gui.png")
local size = tex.size(t)
eq(size.x, 256, "tex width")
eq(size.y, 256, "tex height")

local red, green, blue = rect(1, 1, 129, 25), rect(1, 26, 129, 50), rect(1, 51, 197, 67)

local function frame(draw)
  draw()
  eq(video.present(), true, "present while running")
end

-- draw_rect overloads: source, destination point or rectangle, rotation, tint.
frame(function()
  video.draw_rect(t, 3, red, vec2(10, 20))                           -- part at its size
  video.draw_rect(t, 3, green, rect(0, 60, 20, 70), rgba(1, 1, 1, 1))  -- part, tint
  video.draw_rect(t, 3, blue, rect(40, 60, 60, 70), rgba(1, 0, 0, 1))  -- blue tinted red is black
end)
eq(rgb(12, 22), "255,0,0", "source at a point")
eq(rgb(12, 46), grey, "point destination keeps the source size")
eq(rgb(100, 30), "255,0,0", "inside the 128 wide source")
eq(rgb(10, 65), "0,255,0", "part into a rectangle")
eq(rgb(50, 65), "0,0,0", "tinted")

frame(function()
  video.draw_rect(t, 3, blue, rect(0, 0, 40, 8), math.pi / 2)       -- part, rotated about the centre
  video.draw_rect(t, 3, green, rect(60, 0, 100, 8), 0, rgba(0, 1, 0, 1))
end)
eq(rgb(20, 3), "0,0,255", "rotated centre")
eq(rgb(2, 3), grey, "rotated away from the left end")
eq(rgb(20, 18), "0,0,255", "rotated onto the vertical")
eq(rgb(80, 4), "0,255,0", "part, rotation and tint")

-- Whole-texture overloads draw the transparent parts too; only the call
-- shape is checked here, with the queued count.
frame(function()
  video.draw_rect(t, 4, vec2(0, 0))
  video.draw_rect(t, 4, vec2(0, 0), 0.5)
  video.draw_rect(t, 4, vec2(0, 0), rgba(1, 0, 0, 1))
  video.draw_rect(t, 4, vec2(0, 0), 0.5, rgba(1, 0, 0, 1))
end)

local bad = "bad argument provided to video.draw_rect"
local cases = {
  {bad, t, 16, vec2(0, 0)},
  {bad, t, -1, vec2(0, 0)},
  {bad, t, "x", vec2(0, 0)},
  {bad, t, 3, 5},
  {bad, t, 3, red, vec2(0, 0), "x"},
  {bad, t, 3, vec2(0, 0), "x"},
  {bad, t, 3, red, vec2(0, 0), 1, "x"},
  {"wrong number of arguments provided to video.draw_rect", t, 3},
  {"wrong number of arguments provided to video.draw_rect", t, 3, red, vec2(0, 0), 1, rgba(1, 1, 1, 1), 5},
  {"_TexHandle.mt expected", {}, 3, vec2(0, 0)},
}
for i, c in ipairs(cases) do
  expect_error(c[1], video.draw_rect, unpack(c, 2))
end

-- draw_rect_centered: centre, rotation, scale, tint, source in every order.
frame(function()
  video.draw_rect_centered(t, 2, green, vec2(64, 100))               -- source, centre
  video.draw_rect_centered(t, 2, red, vec2(20, 10), 0, 0.25)          -- source, rotation, scale
  video.draw_rect_centered(t, 2, blue, vec2(100, 30), 0, rgba(0, 0, 0, 1))  -- source, rotation, tint
end)
eq(rgb(64, 100), "0,255,0", "centred source")
eq(rgb(1, 100), "0,255,0", "128 wide around 64")
eq(rgb(20, 10), "255,0,0", "scaled centre")
eq(rgb(20 + 20, 10), grey, "a quarter of 128 wide")
eq(rgb(100, 30), "0,0,0", "tinted black")

frame(function()
  video.draw_rect_centered(t, 2, red, vec2(64, 64), 0, 0.5, rgba(0, 1, 0, 1))
end)
eq(rgb(64, 64), "0,0,0", "red tinted green")
eq(rgb(64 + 40, 64), grey, "half of 128 wide")

frame(function()
  video.draw_rect_centered(t, 2, vec2(0, 0))
  video.draw_rect_centered(t, 2, vec2(0, 0), 1)
  video.draw_rect_centered(t, 2, vec2(0, 0), rgba(1, 1, 1, 1))
  video.draw_rect_centered(t, 2, vec2(0, 0), 1, 2)
  video.draw_rect_centered(t, 2, vec2(0, 0), 1, rgba(1, 1, 1, 1))
  video.draw_rect_centered(t, 2, red, vec2(0, 0), 1)
  video.draw_rect_centered(t, 2, red, vec2(0, 0), rgba(1, 1, 1, 1))
  video.draw_rect_centered(t, 2, vec2(0, 0), 1, 2, rgba(1, 1, 1, 1))
  video.draw_rect_centered(t, 2, red, vec2(0, 0), 1, 2, rgba(1, 1, 1, 1))
end)

bad = "bad argument provided to video.draw_rect_centered"
cases = {
  {bad, t, 16},
  {bad, t, 16, vec2(0, 0)},
  {bad, t, 3, "x"},
  {bad, t, 3, vec2(0, 0), 1, "x"},
  {bad, t, 3, red, vec2(0, 0), "x"},
  {bad, t, 3, red, vec2(0, 0), 1, "x", rgba(1, 1, 1, 1)},
  {"wrong number of arguments provided to video.draw_rect_centered", t, 3},
  {"wrong number of arguments provided to video.draw_rect_centered", t, 3, red, vec2(0, 0), 1, 2, rgba(1, 1, 1, 1), 1},
}
for _, c in ipairs(cases) do
  expect_error(c[1], video.draw_rect_centered, unpack(c, 2))
end

-- Lines, blend modes, transforms.
frame(function()
  video.draw_seg(5, vec2(0, 50.5), vec2(128, 50.5), rgba(0, 0, 1, 1))
  video.draw_seg(5, vec2(0, 60.5), vec2(128, 60.5))
end)
eq(rgb(30, 50), "0,0,255", "blue line")
eq(rgb(30, 60), "255,255,255", "white by default")
expect_error("wrong number of arguments provided to video.draw_seg", video.draw_seg, 5, vec2(0, 0))
expect_error("bad argument provided to video.draw_seg", video.draw_seg, 16, vec2(0, 0), vec2(1, 1))
expect_error("bad argument provided to video.draw_seg", video.draw_seg, 1, vec2(0, 0), {1})
expect_error("bad argument provided to video.draw_seg", video.draw_seg, 1, vec2(0, 0), vec2(1, 1), 3)

video.set_transform(6, {1, 0, 50, 0, 1, 0})
frame(function() video.draw_rect(t, 6, red, vec2(0, 100)) end)
eq(rgb(55, 105), "255,0,0", "moved by the transform")
eq(rgb(5, 105), grey, "not at the untransformed place")
video.set_transform(6, nil)
frame(function() video.draw_rect(t, 6, red, vec2(0, 100)) end)
eq(rgb(5, 105), "255,0,0", "transform removed")

video.set_blendmode(7, "add")
frame(function()
  video.draw_rect(t, 7, red, vec2(0, 0))
  video.draw_rect(t, 7, green, vec2(0, 0))
end)
eq(rgb(5, 5), "255,255,128", "added onto grey")
video.set_blendmode(7, "normal")
video.set_blendmode(7, "multiply")
for _, c in ipairs({{"unrecognised blending mode", 1, "Add"}, {"unrecognised blending mode", 1, "screen"},
                    {"bad argument provided to video.set_blendmode", 16, "add"},
                    {"bad argument provided to video.set_blendmode", -1, "add"}}) do
  expect_error(c[1], video.set_blendmode, c[2], c[3])
end
expect_error("bad argument provided to video.set_transform", video.set_transform, 16, nil)
expect_error("bad argument provided to video.set_transform", video.set_transform, -1, {1, 0, 0, 0, 1, 0})

-- Fonts and text.
local f = font.load(test_data .. "gui/nova.bft", test_data .. "gui/")
local fw, fh = font.size(f, "abcd")
assert(fw > 0 and fh > 0, "font size")
local f2 = font.load(test_data .. "gui/nova.bft", 2, test_data .. "gui/")
local f2w, f2h = font.size(f2, "abcd")
near(f2w, fw * 2, "scale 2 width", 0.01)
near(f2h, fh * 2, "scale 2 height", 0.01)
local r = font.rect(f, "abcd", vec2(64, 64))
near(r.r - r.l, fw, "rect width", 0.01)
near((r.l + r.r) / 2, 64, "rect centre", 0.01)
local r2 = font.rect(f, "abcd", {x = 64, y = 64}, 2)
near(r2.r - r2.l, 2 * fw, "rect at scale 2", 0.01)
expect_error("wrong number of arguments provided to font.load", font.load)
expect_error("wrong number of arguments provided to font.load", font.load, "a", 1, "b", 2)
expect_error("wrong number of arguments provided to font.rect", font.rect, f, "a")

local function dark_in(x0, y0, x1, y1)
  for y = y0, y1 do
    for x = x0, x1 do
      local rr, gg, bb = test_pixel(x, y)
      if rr < 64 and gg < 64 and bb < 64 then return true end
    end
  end
  return false
end
frame(function() video.draw_text(f, 1, "MMMM", vec2(4, 4)) end)
assert(dark_in(4, 4, 4 + fw, 4 + fh), "black text drawn")
frame(function() video.draw_text(f, 1, "MMMM", vec2(4, 4), rgba(1, 0, 0, 1)) end)
assert(not dark_in(4, 4, 4 + fw, 4 + fh), "red text is not black")
frame(function() video.draw_text_centered(f, 1, "MMMM", vec2(64, 64), 2) end)
assert(dark_in(64 - fw, 64 - fh, 64 + fw, 64 + fh), "centred text")
assert(not dark_in(0, 0, 20, 20), "nothing elsewhere")
frame(function() video.draw_text_rotated(f, 1, "MMMM", vec2(64, 64), math.pi / 2, 1, rgba(0, 0, 0, 1)) end)
assert(dark_in(60, 64 - fw / 2, 68, 64 + fw / 2), "rotated text runs downwards")

cases = {
  {video.draw_text, "wrong number of arguments provided to video.draw_text", f, 1, "a"},
  {video.draw_text, "bad argument provided to video.draw_text", f, 16, "a", vec2(0, 0)},
  {video.draw_text, "bad argument provided to video.draw_text", f, 1, "a", 3},
  {video.draw_text, "bad argument provided to video.draw_text", f, 1, "a", vec2(0, 0), 3},
  {video.draw_text, "_FontHandle.mt expected", t, 1, "a", vec2(0, 0)},
  {video.draw_text_centered, "wrong number of arguments provided to video.draw_text_centered", f, 1, "a"},
  {video.draw_text_centered, "bad argument provided to video.draw_text_centered", f, 1, "a", vec2(0, 0), "x"},
  {video.draw_text_centered, "bad argument provided to video.draw_text_centered", f, 1, "a", vec2(0, 0), rgba(0, 0, 0, 1), 1},
  {video.draw_text_centered, "bad argument provided to video.draw_text_centered", f, -1, "a", vec2(0, 0)},
  {video.draw_text_rotated, "wrong number of arguments provided to video.draw_text_rotated", f, 1, "a", vec2(0, 0)},
  {video.draw_text_rotated, "bad argument provided to video.draw_text_rotated", f, 1, "a", vec2(0, 0), "x"},
  {video.draw_text_rotated, "bad argument provided to video.draw_text_rotated", f, 1, "a", vec2(0, 0), 0, "x"},
  {video.draw_text_rotated, "bad argument provided to video.draw_text_rotated", f, 1, "a", vec2(0, 0), 0, rgba(0, 0, 0, 1), 1},
}
for _, c in ipairs(cases) do
  expect_error(c[2], c[1], unpack(c, 3))
end

-- Handles: freed once, never used after, never of another type.
font.free(f2)
expect_error("font used after it was freed", font.free, f2)
expect_error("font used after it was freed", font.size, f2, "a")
expect_error("font used after it was freed", video.draw_text, f2, 1, "a", vec2(0, 0))
expect_error("_FontHandle.mt expected", font.free, t)
expect_error("_TexHandle.mt expected", tex.free, f)

-- Two loads of one file are two references: freeing one keeps the other.
local t2 = tex.load(test_data .. "gui/gui.png")
tex.free(t2)
expect_error("texture used after it was freed", tex.free, t2)
expect_error("texture used after it was freed", tex.size, t2)
expect_error("texture used after it was freed", video.draw_rect, t2, 1, vec2(0, 0))
expect_error("texture used after it was freed", tex.scale, t2, 2)
frame(function() video.draw_rect(t, 3, red, vec2(10, 20)) end)
eq(rgb(12, 22), "255,0,0", "the first load still draws")

tex.scale(t, 2)
frame(function() video.draw_rect(t, 3, rect(0.5, 0.5, 64.5, 12.5), vec2(10, 20)) end)
eq(rgb(12, 22), "255,0,0", "source coordinates divided by the scale")

tex.free(t)
font.free(f)

-- present reports the platform's request to quit.
test_quit()
eq(video.present(), false, "present after quit")
video.close()
expect_error("video not initialized", video.close)
