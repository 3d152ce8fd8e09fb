-- Shared look of the screens: the screen size, one table of measurements,
-- named layers and colours, fonts, the GUI style, text through the
-- translation table, slide transitions, cards and panels, keyboard focus,
-- toasts and the level number. Every screen draws through these helpers, so
-- the menus look alike at every screen class.

local ui = {}

ui.assets = "zeppa2_assets/"

-- Layers. The field uses 0 to 9 (the simulation draws on 0, 2, 3, 4 and 9);
-- the interface sits above it. Within one layer, sprites of the sheet keep
-- the order they were queued in (so a shade queued before a card lies under
-- it); text and sprites in one layer do not.
ui.layer = {
  back = 0,      -- the background picture
  drift = 2,     -- the title's drifting bubbles
  shade = 10,    -- the dimming over the field under a card
  panel = 10,    -- panels and cards (queued after the shade)
  gui = 11,      -- 11, 12 and 13: widget, highlight, widget text
  text = 13,
  toast = 14,    -- a toast's panel and icon
  top = 15,      -- a toast's text, the hint's pointer
}

ui.color = {
  white = rgba(1, 1, 1, 1),
  ink = rgba(0.12, 0.13, 0.16, 1),          -- text on the light background
  soft = rgba(0.26, 0.29, 0.35, 1),
  on_panel = rgba(0.96, 0.97, 0.99, 1),     -- text on the dark panels
  soft_panel = rgba(0.78, 0.82, 0.88, 1),   -- second lines on the dark panels
  gold = rgba(0.98, 0.78, 0.25, 1),
  over_par = rgba(1, 0.60, 0.50, 1),        -- a time or count above its par
  shade = rgba(0.08, 0.10, 0.14, 0.55),     -- over the field under a card
  focus = rgba(0.55, 0.88, 0.95, 1),        -- the keyboard focus ring
  bad = rgba(1, 0.55, 0.45, 1),
}

-- Sizes of the large layout, in its units; ui.setup scales them once for
-- the screen class (the small layouts are half as large).
local SIZES = {
  pad = 12,            -- from a screen edge or a panel edge
  gap = 10,            -- between stacked buttons
  title_y = 60,        -- centre of a screen's title
  bottom = 14,         -- a bottom row's distance from the lower edge
  card_w = 360,        -- the narrowest card
  card_margin = 20,    -- text inside a card, left and right
  corner = 14,         -- a panel's rounded corner
  hud_w = 300, hud_h = 64, hud_line = 34, pause_icon = 48,
  toast_w = 360, toast_h = 64,
  tile = 80, tile_gap = 12,
  row_h = 84, row_gap = 8, row_x = 40, first_row = 110,
  star = 40, small_star = 16,
  option_gap = 64,
  focus_ring = 4,
  bar_h = 56, palette_x = 30, palette_step = 44, palette_box = 40,  -- the editor's bar
}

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
  ui.k = ui.small and 0.5 or 1
  ui.m = {}
  for name, v in pairs(SIZES) do ui.m[name] = v * ui.k end
  -- The double-density sets load fonts baked at twice the size, drawn at
  -- half scale, so text stays sharp on their windows.
  local density = retina and "_2x" or "_1x"
  -- The phone layouts show the same text at about two thirds of the size.
  local fscale = (retina and 0.5 or 1) * (ui.small and 0.7 or 1)
  ui.font = font.load(ui.assets .. "text" .. density .. ".bft", fscale, ui.assets)
  ui.big = font.load(ui.assets .. "title" .. density .. ".bft", fscale, ui.assets)
  ui.title_scale = 1
  local style = gui.default_style(ui.assets)
  style.first_layer, style.second_layer, style.text_layer = ui.layer.gui, ui.layer.gui + 1, ui.layer.gui + 2
  gui.init(style)
  ui.style = style
  ui.button_w = width(style.src_button_up)
  ui.button_h = height(style.src_button_up)
  ui.toasts = {}
  ui.widths = {}
end

function ui.close()
  gui.close()
  font.free(ui.font)
  font.free(ui.big)
end

-- The field: its size (the virtual screen on the large layouts, 480 x 320 on
-- the phone layouts, shown centred on a wider screen) and its rectangle.
function ui.field_size()
  if ui.small then return 480, 320 end
  return ui.w, ui.h
end

function ui.field_rect()
  local fw, fh = ui.field_size()
  local x, y = (ui.w - fw) / 2, (ui.h - fh) / 2
  return rect(x, y, x + fw, y + fh)
end

-- The number of a level name "l7" (0 for a name of another shape).
function ui.level_number(name)
  return tonumber(string.match(name or "", "^l(%d+)$")) or 0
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

-- Only a fully shown screen takes clicks and keys.
function ui.live(t)
  return not t or t == 0
end

-- The menus' backdrop: the background with the vignette over it at 35 %,
-- made as one picture (a menu frame fills the screen once).
function ui.background()
  sprsheet.draw("backdrop", ui.layer.back, rect(0, 0, ui.w, ui.h))
end

function ui.text(s, x, y, col, f)
  video.draw_text(f or ui.font, ui.layer.text, s, vec2(math.floor(x), math.floor(y)), col or ui.color.ink)
end

function ui.text_c(s, x, y, col, f, scale)
  video.draw_text_centered(f or ui.font, ui.layer.text, s, vec2(x, y), scale or 1, col or ui.color.ink)
end

function ui.text_w(s, f)
  local w, h = font.size(f or ui.font, s)
  return w, h
end

function ui.title(s, ox)
  ui.text_c(s, ui.w / 2 + ox, ui.m.title_y, ui.color.ink, ui.big, ui.title_scale)
end

-- A panel: the sheet's rounded panel drawn in nine pieces, so its corners
-- keep their shape at any size (stretched whole, a wide low row bent its
-- rim into brackets at both ends). `opaque` draws it twice: nothing behind
-- shows through.
function ui.panel(r, alpha, layer, opaque)
  local tex, src = sprsheet.get("panel")
  local sw, sh = src[3] - src[1], src[4] - src[2]
  local sc = math.floor(sw * 16 / 256)
  local w, h = r[3] - r[1], r[4] - r[2]
  local c = math.min(ui.m.corner + 2 * ui.k, w / 2, h / 2)
  local col = rgba(1, 1, 1, alpha or 0.85)
  local xs = {src[1], src[1] + sc, src[3] - sc, src[3]}
  local ys = {src[2], src[2] + sc, src[4] - sc, src[4]}
  local xd = {r[1], r[1] + c, r[3] - c, r[3]}
  local yd = {r[2], r[2] + c, r[4] - c, r[4]}
  for _ = 1, opaque and 2 or 1 do
    for i = 1, 3 do
      for j = 1, 3 do
        if xd[i + 1] > xd[i] and yd[j + 1] > yd[j] then
          video.draw_rect(tex, layer or ui.layer.panel, rect(xs[i], ys[j], xs[i + 1], ys[j + 1]),
                          rect(xd[i], yd[j], xd[i + 1], yd[j + 1]), col)
        end
      end
    end
  end
end

-- A card centred on the screen (moved by ox), `w` x `h`: its rectangle.
function ui.card_rect(w, h, ox)
  return rect(ui.w / 2 - w / 2 + (ox or 0), ui.h / 2 - h / 2, ui.w / 2 + w / 2 + (ox or 0), ui.h / 2 + h / 2)
end

-- A card over the field: the field dimmed, then an opaque card, placed as
-- one `h` high and `grow` longer downward.
function ui.card(w, h, ox, grow)
  local r = ui.card_rect(w, h, ox)
  r = rect(r[1], r[2], r[3], r[4] + (grow or 0))
  sprsheet.draw("background", ui.layer.shade, rect(0, 0, ui.w, ui.h), ui.color.shade)
  ui.panel(r, 1, ui.layer.panel, true)
  return r
end

-- ---- Buttons -------------------------------------------------------------

-- Width of a button group: the widest of its labels in every shipped
-- language, with room at the ends, never narrower than the button image.
-- Measured once per group (the languages are switched to measure them);
-- `raw` labels are shown as they are (the languages' own names).
function ui.group_width(labels, raw)
  local key = table.concat(labels, "\1")
  local w = ui.widths[key]
  if w then return w end
  w = ui.button_w
  local pad = ui.button_h
  for _, label in ipairs(labels) do
    if raw then w = math.max(w, font.size(ui.style.font, label) + pad) end
  end
  for _, lang in ipairs(raw and {} or ui.languages or {}) do
    loc.select(lang)
    for _, label in ipairs(labels) do
      w = math.max(w, font.size(ui.style.font, T(label)) + pad)
    end
  end
  if ui.restore_language and not raw then ui.restore_language() end
  w = math.ceil(w)
  ui.widths[key] = w
  return w
end

-- A button with its top-left corner at pos, bw wide: true when chosen
-- (clicked, or Enter or Space with the focus on it). While its screen slides
-- it is only drawn: a moving widget would take a new GUI state slot at every
-- position it passes.
local function button_at(pos, bw, text, live)
  if not live then
    gui.draw_button(vec2(pos[1] + bw / 2, pos[2] + ui.button_h / 2), text, bw)
    return false
  end
  local _, chosen = ui.focusable(rect(pos[1], pos[2], pos[1] + bw, pos[2] + ui.button_h), live, pos)
  return gui.button(pos, text, bw) or chosen
end

-- A column of buttons centred at x: the label of the one chosen.
function ui.buttons(labels, x, y, live)
  local gap = ui.button_h + ui.m.gap
  local bw = ui.group_width(labels)
  local hit = nil
  for i, label in ipairs(labels) do
    local pos = vec2(math.floor(x - bw / 2), math.floor(y + (i - 1) * gap))
    if button_at(pos, bw, T(label), live) then hit = label end
  end
  if hit then
    ui.click()
    log.info("Chose " .. hit)
  end
  return hit
end

-- One button at (x, y), its top-left corner; `group` names the labels it
-- shares a width with (default: its own label).
function ui.button(label, x, y, live, group)
  local bw = ui.group_width(group or {label})
  local hit = button_at(vec2(math.floor(x), math.floor(y)), bw, T(label), live)
  if hit then ui.click() end
  return hit
end

-- A button showing `text` as it is, as wide as the widest of `group`.
function ui.text_button(text, x, y, live, group)
  local bw = ui.group_width(group, true)
  local hit = button_at(vec2(math.floor(x), math.floor(y)), bw, text, live)
  if hit then ui.click() end
  return hit
end

function ui.click()
  mfx.snd_play("click.wav")
end

function ui.pointer_in(r)
  return rect_point_collision(r, mouse.pos())
end

function ui.clicked(r, live)
  local hit = live and mouse.down(mouse.primary) and ui.pointer_in(r)
  if hit then ui.click() end
  return hit
end

-- ---- Keys and the keyboard focus ------------------------------------------
--
-- Every screen registers what can be chosen while it draws (ui.focusable,
-- which the buttons above call). Arrows move the focus to the nearest item
-- in their direction, Tab to the next item in drawing order, Enter or Space
-- chooses the focused item, and a pointer moving over an item focuses it
-- (hover and focus are one highlight). A screen begins the list with
-- ui.nav_begin and ends it with ui.nav_end, both with its liveness: a
-- sliding screen neither takes keys nor shows a focus.

local KEY_TAB, KEY_ENTER, KEY_SPACE, KEY_BACKSPACE = 9, 13, 32, 8

ui.nav = {items = {}, focus = {}, screen = nil, live = false, last_pointer = nil}

function ui.key_choose()
  return char.down(KEY_ENTER) or char.down(KEY_SPACE)
end

-- The back keys of a menu: Escape and Backspace (released). The key q is
-- the engine's back key: it pops the top screen before any script sees it.
function ui.key_back()
  return key.up(key.quit) or char.up(KEY_BACKSPACE)
end

function ui.nav_begin(screen, live)
  local nav = ui.nav
  nav.screen, nav.live = screen, live
  nav.items = {}
  if live then gui.focus(nil) end
end

-- Forgets where a screen's focus was: it starts on its first item again.
function ui.nav_reset(screen)
  ui.nav.focus[screen] = nil
end

-- Registers an item with rectangle r (its GUI widget at `gui_pos`, if it is
-- one); returns whether it has the focus and whether it was chosen by a key
-- this frame. `keeps_sides` items (sliders) use Left and Right themselves.
function ui.focusable(r, live, gui_pos, keeps_sides)
  local nav = ui.nav
  if not live or not nav.live then return false, false end
  table.insert(nav.items, {r = r, keeps_sides = keeps_sides})
  local i = #nav.items
  local focused = (nav.focus[nav.screen] or 1) == i
  if focused and gui_pos then gui.focus(gui_pos) end
  return focused, focused and ui.key_choose() and not keeps_sides
end

-- A ring around a focused item that is not a GUI widget.
function ui.focus_ring(r, layer)
  local e = ui.m.focus_ring
  local c = ui.color.focus
  local l = layer or ui.layer.text
  local a, b = vec2(r[1] - e, r[2] - e), vec2(r[3] + e, r[4] + e)
  for d = 0, 1 do
    video.draw_seg(l, vec2(a[1], a[2] + d), vec2(b[1], a[2] + d), c)
    video.draw_seg(l, vec2(a[1], b[2] - d), vec2(b[1], b[2] - d), c)
    video.draw_seg(l, vec2(a[1] + d, a[2]), vec2(a[1] + d, b[2]), c)
    video.draw_seg(l, vec2(b[1] - d, a[2]), vec2(b[1] - d, b[2]), c)
  end
end

local function centre(r)
  return (r[1] + r[3]) / 2, (r[2] + r[4]) / 2
end

-- The nearest item from `from` in direction (dx, dy): the distance along the
-- direction plus twice the distance across it.
local function nearest(items, from, dx, dy)
  local fx, fy = centre(items[from].r)
  local best, best_d = nil, nil
  for i, it in ipairs(items) do
    if i ~= from then
      local x, y = centre(it.r)
      local along = (x - fx) * dx + (y - fy) * dy
      local across = math.abs((x - fx) * dy - (y - fy) * dx)
      if along > 1 then
        local d = along + 2 * across
        if not best_d or d < best_d then best, best_d = i, d end
      end
    end
  end
  return best
end

function ui.nav_end()
  local nav = ui.nav
  if not nav.live then return end
  local n = #nav.items
  if n == 0 then return end
  local f = nav.focus[nav.screen] or 1
  if f > n then f = n end
  -- the pointer moved onto an item: it takes the focus
  local p = mouse.pos()
  local last = nav.last_pointer
  if last and (last[1] ~= p[1] or last[2] ~= p[2]) then
    for i, it in ipairs(nav.items) do
      if rect_point_collision(it.r, p) then f = i end
    end
  end
  nav.last_pointer = p
  local sides = nav.items[f].keeps_sides
  local to = nil
  if char.down(KEY_TAB) then
    to = f % n + 1
  elseif key.down(key._up) then
    to = nearest(nav.items, f, 0, -1)
  elseif key.down(key._down) then
    to = nearest(nav.items, f, 0, 1)
  elseif key.down(key._left) and not sides then
    to = nearest(nav.items, f, -1, 0)
  elseif key.down(key._right) and not sides then
    to = nearest(nav.items, f, 1, 0)
  end
  if to then f = to end
  nav.focus[nav.screen] = f
end

-- ---- Stars, toasts, times -------------------------------------------------

-- Stars for a score of 0..1: three stars, lit by thirds. Unlit stars are
-- drawn light (`on_dark`: they sit on a dark panel) so they read as empty
-- slots, not as holes.
function ui.stars(score, x, y, size, on_dark)
  local n = 0
  if score > 0 then n = 1 end
  if score >= 0.5 then n = 2 end
  if score >= 0.95 then n = 3 end
  for i = 1, 3 do
    local c = vec2(x + (i - 2) * size * 1.1, y)
    if i <= n then
      sprsheet.draw_centered("star", ui.layer.text, c, 0, size / 32)
    else
      sprsheet.draw_centered("star_empty", ui.layer.text, c, 0, size / 32,
                             on_dark and rgba(1, 1, 1, 0.9) or rgba(1, 1, 1, 0.7))
    end
  end
  return n
end

-- Toasts: short notes at the top of the screen, shown for `secs` seconds
-- (3.5 by default). `bad` news (a damaged file) shows a warning sign instead
-- of the achievement star.
function ui.toast(title, text, secs, bad)
  table.insert(ui.toasts, {title = title, text = text, t = nil, secs = secs or 3.5, bad = bad})
end

-- A red disc with a white "!" (for bad news), drawn in lines a pixel apart.
local function warning_sign(cx, cy, size, a)
  sprsheet.draw_centered("bubble_w", ui.layer.toast, vec2(cx, cy), 0, size / 36, rgba(0.85, 0.30, 0.25, a))
  local l = ui.layer.top
  local col = rgba(1, 1, 1, a)
  local half = math.max(1, math.floor(size * 0.06))
  for d = -half, half do
    video.draw_seg(l, vec2(cx + d, cy - size * 0.30), vec2(cx + d, cy + size * 0.08), col)
    video.draw_seg(l, vec2(cx + d, cy + size * 0.17), vec2(cx + d, cy + size * 0.17 + 2 * half), col)
  end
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
  local m = ui.m
  local a = math.min(1, age * 4, (secs - age) * 4)
  -- as wide as its longer line needs, beside the icon
  local h = m.toast_h
  local w = math.max(m.toast_w, h + math.max(ui.text_w(first.title), ui.text_w(first.text)) + m.pad + 4 * ui.k)
  local y = -h + math.min(1, age * 5) * (h + m.gap)
  if age > secs - 0.5 then y = m.gap - (age - secs + 0.5) * 2 * (h + m.gap) end
  local r = rect(ui.w / 2 - w / 2, y, ui.w / 2 + w / 2, y + h)
  ui.panel(r, 0.95 * a, ui.layer.toast)
  local icon = vec2(r[1] + h / 2, y + h / 2)
  if first.bad then
    warning_sign(icon[1], icon[2], 40 * ui.k, a)
  else
    sprsheet.draw_centered("star", ui.layer.toast, icon, 0, 1.6 * ui.k, rgba(1, 1, 1, a))
  end
  local t1, t2 = ui.color.on_panel, ui.color.soft_panel
  video.draw_text(ui.font, ui.layer.top, first.title, vec2(math.floor(r[1] + h), math.floor(y + 8 * ui.k)),
                  rgba(t1.r, t1.g, t1.b, a))
  video.draw_text(ui.font, ui.layer.top, first.text,
                  vec2(math.floor(r[1] + h), math.floor(y + h / 2 + 2 * ui.k)), rgba(t2.r, t2.g, t2.b, a))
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
