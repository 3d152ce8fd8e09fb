-- needs: display
-- The table gui with the fixture style (tests/data/gui): each default image
-- is a block of its own colour. Clicks are SDL mouse events.
video.clear_color(rgba(0.5, 0.5, 0.5, 1))
video.init(320, 240, "gui")
local folder = test_data .. "gui/"

local style = gui.default_style(folder)
local fields = {"texture", "font", "text_color", "first_layer", "second_layer", "text_layer",
                "src_button_down", "src_button_up", "src_switch_on_up", "src_switch_on_down",
                "src_switch_off_up", "src_switch_off_down", "src_slider", "src_slider_knob_up",
                "src_slider_knob_down"}
local count = 0
for k in pairs(style) do count = count + 1 end
eq(count, #fields, "style fields")
for _, k in ipairs(fields) do assert(style[k] ~= nil, "missing " .. k) end
eq(tostring(style.text_color), "rgba(1, 1, 1, 1)", "text colour")
eq(style.first_layer, 1, "first layer")
eq(tostring(style.src_button_up), "rect(1, 1, 129, 25)", "button up")
eq(tostring(style.src_slider_knob_down), "rect(34, 68, 66, 84)", "knob down")

-- The style's texture and font are lent: a script cannot free them.
expect_error("texture does not belong to the script", tex.free, style.texture)
expect_error("font does not belong to the script", font.free, style.font)

-- Invalid styles are script errors.
local function with(k, v)
  local s = {}
  for key, value in pairs(style) do s[key] = value end
  s[k] = v
  return s
end
local bad = {
  {"bad guidesc", 5},
  {"bad guidesc", with("text_color", nil)},
  {"bad guidesc", with("src_slider", {1, 2})},
  {"bad guidesc", with("texture", {})},
  {"bad guidesc", with("text_layer", 16)},
  {"bad guidesc", with("first_layer", -1)},
  {"bad guidesc", with("first_layer", "x")},
  {"bad guidesc", with("second_layer", 1)},          -- layers must rise
  {"bad guidesc", with("src_button_down", rect(0, 0, 5, 5))},  -- sizes must match
  {"_FontHandle.mt expected", with("font", style.texture)},
}
for _, c in ipairs(bad) do expect_error(c[1], gui.init, c[2]) end

gui.init(style)
-- Widgets: a position that is not a point is "bad pos".
for _, f in ipairs({gui.label, gui.button, gui.switch, gui.slider, gui.switch_state,
                    gui.switch_set_state, gui.slider_state, gui.slider_set_state}) do
  expect_error("bad pos", f, 5, "x")
  expect_error("bad pos", f, rect(0, 0, 1, 1), "x")
end

local function rgb(x, y)
  local r, g, b = test_pixel(x, y)
  return string.format("%d,%d,%d", r, g, b)
end

-- A button drawn up, then clicked.
local at = vec2(10, 10)
eq(gui.button(at, ""), false, "not clicked")
gui.label(vec2(10, 100), "label")
video.present()
eq(rgb(20, 20), "255,0,0", "button up image")
test_motion(30, 20)
test_button(true, 1)
video.present()
eq(gui.button(at, ""), true, "clicked")
test_button(false, 1)
video.present()

-- Switch and slider states, set and read back by position.
local sw, sl = vec2(10, 50), vec2(10, 150)
eq(gui.switch_state(sw), false, "switch starts off")
gui.switch_set_state(sw, true)
eq(gui.switch_state(sw), true, "switch set")
eq(gui.switch(sw, "on"), true, "the widget shows the set state")
gui.switch_set_state(sw, nil)
eq(gui.switch_state(sw), false, "nil is off")
near(gui.slider_state(sl), 0.5, "slider starts in the middle")
gui.slider_set_state(sl, 0.25)
near(gui.slider_state(sl), 0.25, "slider set")
near(gui.slider(sl), 0.25, "the widget shows the set value")
video.present()

-- The round trip reproduces the default style exactly; close kills the lent handles.
gui.init(gui.default_style(folder))
gui.close()
expect_error("texture used after it was freed", tex.size, style.texture)
expect_error("font used after it was freed", font.size, style.font, "a")
expect_error("texture used after it was freed", gui.init, style)
video.close()
