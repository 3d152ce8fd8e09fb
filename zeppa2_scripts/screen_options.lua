-- Options: music and effects volumes (sliders), fullscreen (a switch showing
-- the window's mode) and the language (a button that steps through the
-- shipped languages). Every change is applied and kept in the progress store
-- at once, so leaving the game from here loses nothing.

local options = {}

local action = nil
local synced = false

local function positions(ox)
  local k = ui.k
  local x = ui.w / 2 - 40 * k + ox
  local y = ui.h * 0.3
  local gap = 64 * k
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
  if action == "Back" then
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
  ui.text(T(s), lx - w, p[2] + (ui.button_h - h) / 2, ui.ink)
end

function options.render(t)
  local ox = ui.offset(t)
  local live = ui.live(t)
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
    local m = gui.slider(p.music)
    local e = gui.slider(p.effects)
    local shown = video.is_fullscreen()
    local f = gui.switch(p.fullscreen, shown and T("on") or T("off"))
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
    gui.slider_set_state(p.music, settings.music)
    gui.slider_set_state(p.effects, settings.effects)
    gui.switch_set_state(p.fullscreen, video.is_fullscreen())
    gui.slider(p.music)
    gui.slider(p.effects)
    gui.switch(p.fullscreen, video.is_fullscreen() and T("on") or T("off"))
  end
  if gui.button(p.language, settings.language_name()) and live then action = "Language" end
  local bottom = ui.h - ui.button_h - 14 * ui.k
  if ui.button("Back", 14 * ui.k + ox, bottom, live) then action = "Back" end
  ui.draw_toasts()
  return true
end

return options
