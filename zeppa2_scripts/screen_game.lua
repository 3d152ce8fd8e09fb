-- The field. The simulation runs while this state is on top; the HUD shows
-- the level, the time and the reactions against par, a pause button, the
-- card of a solved level and the note of a lost one.
--
-- Pausing is decided here and nowhere else: Escape, P, the pause button, and
-- the window going to the background (it lost the keyboard or was
-- minimised: main.lua hands the platform's callback to game.background)
-- push the pause card. R restarts the level; Backspace (and the engine's
-- back key q) leaves it.

local hint = require("screen_hint")

local game = {}

local pending = nil   -- the level the next entry starts
local running = false -- entered and not left: the level clock runs
local resumed = false -- the first update after an entry is still to come
local action = nil

-- Starts a level: the game screen is pushed (over `below`, a list of screens
-- pushed with it, e.g. the level select under it) and the level starts when
-- the screen has slid in.
function game.play(level, below)
  pending = level
  local list = {}
  for _, name in ipairs(below or {}) do table.insert(list, name) end
  table.insert(list, "game")
  states.push_multi(list)
end

local function pause(reason)
  if not running then return end
  log.info(string.format("Level %s paused at %.2f s, game time %.2f s (%s)", csim.level() or "?",
                         csim.status().time, states.time("game"), reason))
  running = false
  states.push("menu")
end

-- The window went to the background: pause at once (a minimised window runs
-- no updates, so this cannot wait for the next one).
function game.background()
  pause("background")
end

function game.enter()
  -- A level picked on another screen starts afresh; coming back from the
  -- pause card keeps the attempt. It starts here, not before the slide in:
  -- the simulation's clock is this state's time, which runs from now on.
  if pending then
    csim.reset(pending)
    pending = nil
  end
  csim.enter()
  running, resumed, action = true, true, nil
  local level = csim.level()
  if hint.due(level) then
    running = false
    hint.open(level)
  elseif runstate.minimised() or not runstate.has_focus() then
    pause("background")
  end
end

function game.leave()
  running = false
  csim.leave()
end

function game.update()
  csim.update()
  if resumed then
    resumed = false
    log.info(string.format("Level %s running at %.2f s, game time %.2f s", csim.level() or "?",
                           csim.status().time, states.time("game")))
  end
  ui.poll_achievements()
  if key.up(key.quit) or char.up("p") or action == "pause" then
    pause(action == "pause" and "button" or "key")
  elseif char.up("r") then
    csim.reset(csim.level())
    log.info("Level " .. (csim.level() or "?") .. " restarted")
  elseif char.up(8) then
    states.pop()
  end
  action = nil
  return true
end

local function hud(s, ox, live)
  local m, k = ui.m, ui.k
  local n = ui.level_number(s.level)
  local tcol = (s.par_time > 0 and s.time > s.par_time) and ui.color.over_par or ui.color.soft_panel
  local ttext = ui.fmt_time(s.time)
  if s.par_time > 0 then ttext = ttext .. " / " .. ui.fmt_time(s.par_time) end
  local rtext = string.format(T("reactions %d"), s.reactions)
  if s.par_reactions > 0 then rtext = rtext .. string.format(" / %d", s.par_reactions) end
  local rcol = (s.par_reactions > 0 and s.reactions > s.par_reactions) and ui.color.over_par or ui.color.soft_panel
  -- the reactions follow the time on the second line; the panel grows with
  -- the text (the small layout's text is larger than half the large one's)
  local tw, th = ui.text_w(ttext)
  local rw = ui.text_w(rtext)
  local rx = math.max(130 * k, m.gap + tw + 16 * k)
  local w = math.max(m.hud_w, rx + rw + m.gap)
  local h = math.max(m.hud_h, m.hud_line + th + 4 * k)
  local box = rect(m.pad + ox, m.pad, m.pad + w + ox, m.pad + h)
  ui.panel(box, 0.7)
  ui.text(string.format(T("Level %d"), n), box[1] + m.gap, box[2] + 6 * k, ui.color.on_panel)
  ui.text(ttext, box[1] + m.gap, box[2] + m.hud_line, tcol)
  ui.text(rtext, box[1] + rx, box[2] + m.hud_line, rcol)
  -- the pause button in the top right corner
  local size = m.pause_icon
  local p = rect(ui.w - m.pad - size + ox, m.pad, ui.w - m.pad + ox, m.pad + size)
  local over = ui.pointer_in(p)
  sprsheet.draw("icon_pause", ui.layer.panel, p, rgba(1, 1, 1, over and 1 or 0.75))
  if ui.clicked(p, live) then action = "pause" end
end

local function win_card(s, ox)
  local m, k = ui.m, ui.k
  local heading = T("Level solved!")
  local line = string.format(T("score %d   time %s   reactions %d"), s.score, ui.fmt_time(s.time), s.reactions)
  -- as wide as its texts need (the small layout's text is larger than half)
  local hw, hh = ui.text_w(heading, ui.big)
  local text_w = math.max(hw * ui.title_scale, ui.text_w(line))
  -- and as high: the heading keeps a margin above it
  local down = math.max(0, hh * ui.title_scale / 2 + 8 * k - 32 * k)
  local r = ui.card_rect(math.max(m.card_w, text_w + 2 * m.card_margin), 190 * k + down, ox)
  ui.panel(r, 1, ui.layer.panel, true)
  local cx = (r[1] + r[3]) / 2
  ui.text_c(heading, cx, r[2] + 32 * k + down, ui.color.on_panel, ui.big, ui.title_scale)
  ui.stars(s.score_frac, cx, r[2] + 92 * k + down, m.star, true)
  ui.text_c(line, cx, r[2] + 150 * k + down, ui.color.soft_panel)
end

local function lost_card(s, ox)
  local m, k = ui.m, ui.k
  local r = ui.card_rect(m.card_w, 110 * k, ox)
  ui.panel(r, 1, ui.layer.panel, true)
  local cx = (r[1] + r[3]) / 2
  ui.text_c(T("Too few bubbles left"), cx, r[2] + 36 * k, ui.color.on_panel)
  ui.text_c(T("trying again..."), cx, r[2] + 72 * k, ui.color.soft_panel)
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
