-- The field. The simulation runs while this state is on top; the HUD shows
-- the level, the time and the reactions against par, a pause button, the
-- card of a solved level and the note of a lost one.

local game = {}

-- The level the next entry starts (set by the title and the level select).
pending_level = nil

local action = nil

function game.enter()
  -- Coming back from the pause card keeps the attempt; a level picked on
  -- another screen starts afresh. It starts here, not before the slide in:
  -- the simulation's clock is this state's time, which runs from now on.
  if pending_level then
    csim.reset(pending_level)
    pending_level = nil
  end
  csim.enter()
end

function game.leave()
  csim.leave()
end

function game.update()
  csim.update()
  ui.poll_achievements()
  if action == "pause" then states.push("menu") end
  action = nil
  return true
end

local function number_of(name)
  return tonumber(string.match(name or "", "^l(%d+)$")) or 0
end

local function hud(s, ox, live)
  local k = ui.k
  local pad = 12 * k
  local n = number_of(s.level)
  local tcol = (s.par_time > 0 and s.time > s.par_time) and rgba(1, 0.55, 0.45, 1) or ui.soft_panel
  local ttext = ui.fmt_time(s.time)
  if s.par_time > 0 then ttext = ttext .. "  / " .. ui.fmt_time(s.par_time) end
  local rtext = string.format(T("reactions %d"), s.reactions)
  if s.par_reactions > 0 then rtext = rtext .. string.format(" / %d", s.par_reactions) end
  local rcol = (s.par_reactions > 0 and s.reactions > s.par_reactions) and rgba(1, 0.55, 0.45, 1) or ui.soft_panel
  -- the reactions follow the time on the second line; the panel grows with
  -- the text (the small layout's text is larger than half the large one's)
  local tw, th = ui.text_w(ttext)
  local rw = ui.text_w(rtext)
  local rx = math.max(130 * k, 10 * k + tw + 16 * k)
  local w = math.max(300 * k, rx + rw + 10 * k)
  local h = math.max(64 * k, 34 * k + th + 4 * k)
  local box = rect(pad + ox, pad, pad + w + ox, pad + h)
  ui.panel(box, 0.7)
  ui.text(string.format(T("Level %d"), n), box[1] + 10 * k, box[2] + 6 * k, ui.on_panel)
  ui.text(ttext, box[1] + 10 * k, box[2] + 34 * k, tcol)
  ui.text(rtext, box[1] + rx, box[2] + 34 * k, rcol)
  -- the pause button in the top right corner
  local size = 48 * k
  local p = rect(ui.w - pad - size + ox, pad, ui.w - pad + ox, pad + size)
  local over = ui.pointer_in(p)
  sprsheet.draw("icon_pause", ui.L_PANEL, p, rgba(1, 1, 1, over and 1 or 0.75))
  if ui.clicked(p, live) then action = "pause" end
end

local function win_card(s, ox)
  local k = ui.k
  local heading = T("Level solved!")
  local line = string.format(T("score %d   time %s   reactions %d"), s.score, ui.fmt_time(s.time), s.reactions)
  -- as wide as its texts need (the small layout's text is larger than half)
  local hw, hh = ui.text_w(heading, ui.big)
  local text_w = math.max(hw * ui.title_scale, ui.text_w(line))
  -- and as high: the heading keeps a margin above it
  local down = math.max(0, hh * ui.title_scale / 2 + 8 * k - 32 * k)
  local w, h = math.max(360 * k, text_w + 40 * k), 190 * k + down
  local r = rect(ui.w / 2 - w / 2 + ox, ui.h / 2 - h / 2, ui.w / 2 + w / 2 + ox, ui.h / 2 + h / 2)
  ui.panel(r, 0.92)
  local cx = (r[1] + r[3]) / 2
  ui.text_c(heading, cx, r[2] + 32 * k + down, ui.on_panel, ui.big, ui.title_scale)
  ui.stars(s.score_frac, cx, r[2] + 92 * k + down, 40 * k)
  ui.text_c(line, cx, r[2] + 150 * k + down, ui.soft_panel)
end

local function lost_card(s, ox)
  local k = ui.k
  local w, h = 360 * k, 110 * k
  local r = rect(ui.w / 2 - w / 2 + ox, ui.h / 2 - h / 2, ui.w / 2 + w / 2 + ox, ui.h / 2 + h / 2)
  ui.panel(r, 0.9)
  local cx = (r[1] + r[3]) / 2
  ui.text_c(T("Too few bubbles left"), cx, r[2] + 36 * k, ui.on_panel)
  ui.text_c(T("trying again..."), cx, r[2] + 72 * k, ui.soft_panel)
end

function game.render(t)
  local ox = ui.offset(t)
  csim.render(true)
  local s = csim.status()
  hud(s, ox, ui.live(t))
  if s.solved then win_card(s, ox) elseif s.lost then lost_card(s, ox) end
  ui.draw_toasts()
  return true
end

return game
