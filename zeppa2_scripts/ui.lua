-- Shared look of the screens: the screen size, fonts, the GUI style, text
-- through the translation table, slide transitions, panels, toasts and the
-- pointer. Every screen draws through these helpers, so the menus look alike
-- at every screen class.

local ui = {}

ui.assets = "zeppa2_assets/"

-- Layers: the field uses 0 to 9 (the simulation draws on 0, 2, 3, 4 and 9),
-- the interface sits above it.
ui.L_BACK = 0
ui.L_PANEL = 10
ui.L_GUI = 11 -- 11, 12 and 13: widget, highlight, widget text
ui.L_TEXT = 13
ui.L_TOAST = 14
ui.L_TOP = 15

ui.white = rgba(1, 1, 1, 1)
ui.ink = rgba(0.12, 0.13, 0.16, 1)       -- text on the light background
ui.soft = rgba(0.30, 0.33, 0.40, 1)
ui.on_panel = rgba(0.95, 0.96, 0.98, 1)  -- text on the dark panels
ui.soft_panel = rgba(0.70, 0.74, 0.80, 1)
ui.gold = rgba(0.98, 0.78, 0.25, 1)
ui.shade = rgba(0, 0, 0, 0.45)

-- Translated text: every string a player reads goes through here.
function T(s)
  return loc.str(s)
end

function ui.setup()
  local w, h, class, scr_size, retina = csim.screen_info()
  ui.w, ui.h = w, h
  ui.class = class
  ui.small = scr_size == 0
  ui.retina = retina
  -- Sizes are written for the large layout and scaled for the small one.
  ui.k = ui.small and 0.5 or 1
  -- The double-density sets load fonts baked at twice the size, drawn at
  -- half scale, so text stays sharp on their windows.
  local density = retina and "_2x" or "_1x"
  -- The phone layouts show the same text at about two thirds of the size.
  local fscale = (retina and 0.5 or 1) * (ui.small and 0.7 or 1)
  ui.font = font.load(ui.assets .. "text" .. density .. ".bft", fscale, ui.assets)
  ui.big = font.load(ui.assets .. "title" .. density .. ".bft", fscale, ui.assets)
  ui.title_scale = 1
  local style = gui.default_style(ui.assets)
  style.first_layer, style.second_layer, style.text_layer = ui.L_GUI, ui.L_GUI + 1, ui.L_GUI + 2
  gui.init(style)
  ui.style = style
  ui.button_w = width(style.src_button_up)
  ui.button_h = height(style.src_button_up)
  ui.toasts = {}
end

function ui.close()
  gui.close()
  font.free(ui.font)
  font.free(ui.big)
end

-- Slide transitions: a state being left moves out to the left, a state being
-- entered comes in from the right. t is the render parameter of the stack.
function ui.offset(t)
  if not t or t == 0 then return 0 end
  local k = t > 0 and t or t + 1
  k = k * k * (3 - 2 * k)
  if t > 0 then return -k * ui.w end
  return (1 - k) * ui.w
end

-- Only a fully shown screen takes clicks.
function ui.live(t)
  return not t or t == 0
end

function ui.background()
  sprsheet.draw("background", ui.L_BACK, rect(0, 0, ui.w, ui.h))
  sprsheet.draw("vignette", 1, rect(0, 0, ui.w, ui.h), rgba(1, 1, 1, 0.35))
end

function ui.text(s, x, y, col, f)
  video.draw_text(f or ui.font, ui.L_TEXT, s, vec2(math.floor(x), math.floor(y)), col or ui.ink)
end

function ui.text_c(s, x, y, col, f, scale)
  video.draw_text_centered(f or ui.font, ui.L_TEXT, s, vec2(x, y), scale or 1, col or ui.ink)
end

function ui.text_w(s, f)
  local w, h = font.size(f or ui.font, s)
  return w, h
end

function ui.title(s, ox)
  ui.text_c(s, ui.w / 2 + ox, 60 * ui.k, ui.ink, ui.big, ui.title_scale)
end

-- A translucent panel behind a group of widgets or text.
function ui.panel(r, alpha)
  sprsheet.draw("panel", ui.L_PANEL, r, rgba(1, 1, 1, alpha or 0.85))
end

-- A column of buttons centred at x; returns the label of the one clicked.
function ui.buttons(labels, x, y, live)
  local gap = ui.button_h + 10 * ui.k
  local hit = nil
  for i, label in ipairs(labels) do
    local pos = vec2(math.floor(x - ui.button_w / 2), math.floor(y + (i - 1) * gap))
    if gui.button(pos, T(label)) and live then hit = label end
  end
  if hit then ui.click() end
  return hit
end

function ui.click()
  mfx.snd_play("click.wav")
end

function ui.button(label, x, y, live)
  local hit = gui.button(vec2(math.floor(x), math.floor(y)), T(label)) and live
  if hit then ui.click() end
  return hit
end

function ui.pointer_in(r)
  return rect_point_collision(r, mouse.pos())
end

function ui.clicked(r, live)
  local hit = live and mouse.down(mouse.primary) and ui.pointer_in(r)
  if hit then ui.click() end
  return hit
end

-- Stars for a score of 0..1: three stars, lit by thirds.
function ui.stars(score, x, y, size)
  local n = 0
  if score > 0 then n = 1 end
  if score >= 0.5 then n = 2 end
  if score >= 0.95 then n = 3 end
  for i = 1, 3 do
    local c = vec2(x + (i - 2) * size * 1.1, y)
    local name = i <= n and "star" or "star_empty"
    sprsheet.draw_centered(name, ui.L_TEXT, c, 0, size / 32)
  end
  return n
end

-- Toasts: short notes at the top of the screen (earned achievements), shown
-- for `secs` seconds (3.5 by default).
function ui.toast(title, text, secs)
  table.insert(ui.toasts, {title = title, text = text, t = nil, secs = secs or 3.5})
end

function ui.draw_toasts()
  local now = time.s()
  local first = ui.toasts[1]
  if not first then return end
  if not first.t then
    first.t = now
    mfx.snd_play("tick.wav")
  end
  local age, secs = now - first.t, first.secs
  if age > secs then
    table.remove(ui.toasts, 1)
    return
  end
  local a = math.min(1, age * 4, (secs - age) * 4)
  -- as wide as its longer line needs, beside the star
  local h = 64 * ui.k
  local w = math.max(360 * ui.k, h + math.max(ui.text_w(first.title), ui.text_w(first.text)) + 16 * ui.k)
  local y = -h + math.min(1, age * 5) * (h + 10 * ui.k)
  if age > secs - 0.5 then y = 10 * ui.k - (age - secs + 0.5) * 2 * (h + 10 * ui.k) end
  local r = rect(ui.w / 2 - w / 2, y, ui.w / 2 + w / 2, y + h)
  sprsheet.draw("panel", ui.L_TOAST, r, rgba(1, 1, 1, 0.95 * a))
  sprsheet.draw_centered("star", ui.L_TOP, vec2(r[1] + h / 2, y + h / 2), 0, 1.6 * ui.k,
                         rgba(1, 1, 1, a))
  video.draw_text(ui.font, ui.L_TOP, first.title, vec2(math.floor(r[1] + h), math.floor(y + 8 * ui.k)),
                  rgba(0.95, 0.96, 0.98, a))
  video.draw_text(ui.font, ui.L_TOP, first.text,
                  vec2(math.floor(r[1] + h), math.floor(y + h / 2 + 2 * ui.k)), rgba(0.70, 0.74, 0.80, a))
end

-- Takes newly earned achievements off the game's queue and shows them.
function ui.poll_achievements()
  while true do
    local name, title, text = clevels.next_earned()
    if not name then break end
    ui.toast(T(title), T(text))
  end
end

function ui.fmt_time(s)
  s = math.floor(s)
  return string.format("%d:%02d", math.floor(s / 60), s % 60)
end

return ui
