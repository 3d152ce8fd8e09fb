-- Options: music and effects volumes (sliders), fullscreen (a switch showing
-- the window's mode) and the language (a button that steps through the
-- shipped languages). Every change is applied and kept in the progress store
-- at once, so leaving the game from here loses nothing.

local options = {}

local action = nil
local synced = false

-- The language button shows each language's own name.
local LANGUAGES = {"English", "Deutsch"}

local function positions(ox)
  local k = ui.k
  local x = ui.w / 2 - 40 * k + ox
  local y = ui.h * 0.3
  local gap = ui.m.option_gap
  return {
    music = vec2(math.floor(x), math.floor(y)),
    effects = vec2(math.floor(x), math.floor(y + gap)),
    fullscreen = vec2(math.floor(x), math.floor(y + 2 * gap)),
    language = vec2(math.floor(x), math.floor(y + 3 * gap)),
    label_x = ui.w / 2 - 60 * k + ox,
  }
end

function options.enter()
  action = nil
  synced = false
end

function options.update()
  ui.poll_achievements()
  if action == "Back" or ui.key_back() then
    settings.save()
    states.pop()
  elseif action == "Language" then
    settings.next_language()
  end
  action = nil
  return true
end

local function label(s, p, lx)
  local w, h = ui.text_w(T(s))
  ui.text(T(s), lx - w, p[2] + (ui.button_h - h) / 2, ui.color.ink)
end

-- A slider as a focusable item: Left and Right move it by a twentieth.
local function slider(pos, live)
  local tw, th = width(ui.style.src_slider), height(ui.style.src_slider)
  local focused = ui.focusable(rect(pos[1], pos[2], pos[1] + tw, pos[2] + th), live, pos, true)
  local v = gui.slider(pos)
  if focused then
    local step = 0
    if key.down(key._left) then step = -0.05 end
    if key.down(key._right) then step = 0.05 end
    if step ~= 0 then
      v = math.max(0, math.min(1, v + step))
      gui.slider_set_state(pos, v)
    end
  end
  return v
end

function options.render(t)
  local ox = ui.offset(t)
  local live = ui.live(t)
  ui.nav_begin("options", live)
  ui.background()
  ui.title(T("Options"), ox)
  local p = positions(ox)
  if not synced and live then
    -- widgets keep their state by position: preset it from the stored options
    gui.slider_set_state(p.music, settings.music)
    gui.slider_set_state(p.effects, settings.effects)
    gui.switch_set_state(p.fullscreen, video.is_fullscreen())
    synced = true
  end
  label("Music", p.music, p.label_x)
  label("Effects", p.effects, p.label_x)
  label("Fullscreen", p.fullscreen, p.label_x)
  label("Language", p.language, p.label_x)
  if live then
    local m = slider(p.music, live)
    local e = slider(p.effects, live)
    local shown = video.is_fullscreen()
    local sw, sh = width(ui.style.src_switch_on_up), height(ui.style.src_switch_on_up)
    local _, toggle = ui.focusable(rect(p.fullscreen[1], p.fullscreen[2], p.fullscreen[1] + sw,
                                        p.fullscreen[2] + sh), live, p.fullscreen)
    local f = gui.switch(p.fullscreen, shown and T("on") or T("off"))
    if toggle then f = not shown end
    if math.abs(m - settings.music) > 0.001 or math.abs(e - settings.effects) > 0.001 then
      settings.music, settings.effects = m, e
      settings.apply_volumes()
      settings.save()
    end
    if f ~= shown then
      settings.set_fullscreen(f)
      -- the switch shows the window's mode, also when it could not change
      gui.switch_set_state(p.fullscreen, video.is_fullscreen())
    end
  else
    -- sliding in or out: the widgets move, so show the stored values
    -- without taking a state slot for every position they pass
    local tw, th = width(ui.style.src_slider), height(ui.style.src_slider)
    gui.draw_slider(vec2(p.music[1] + tw / 2, p.music[2] + th / 2), settings.music)
    gui.draw_slider(vec2(p.effects[1] + tw / 2, p.effects[2] + th / 2), settings.effects)
    local sw, sh = width(ui.style.src_switch_on_up), height(ui.style.src_switch_on_up)
    local on = video.is_fullscreen()
    gui.draw_switch(vec2(p.fullscreen[1] + sw / 2, p.fullscreen[2] + sh / 2), on and T("on") or T("off"), on)
  end
  if ui.text_button(settings.language_name(), p.language[1], p.language[2], live, LANGUAGES) then
    action = "Language"
  end
  local bottom = ui.h - ui.button_h - ui.m.bottom
  if ui.button("Back", ui.m.bottom + ox, bottom, live) then action = "Back" end
  ui.nav_end()
  ui.draw_toasts()
  return true
end

return options
