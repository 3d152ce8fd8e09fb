-- Level select: every level as a tile in a grid of ten columns. A locked
-- level shows a lock, an unlocked one its number, a solved one its best
-- score as stars. The total score sits below the grid.

local game = require("screen_game")

local levels = {}

local action = nil
local picked = nil
local total = 0

local function layout()
  local n = clevels.count()
  local cols = 10
  local rows = math.ceil(n / cols)
  local size = ui.m.tile
  local gap = ui.m.tile_gap
  local gw = cols * size + (cols - 1) * gap
  local gh = rows * size + (rows - 1) * gap
  local x0 = (ui.w - gw) / 2
  local y0 = (ui.h - gh) / 2 + 16 * ui.k
  return n, cols, size, gap, x0, y0
end

function levels.enter()
  action, picked = nil, nil
  total = clevels.total_score()
end

function levels.update()
  ui.poll_achievements()
  if picked then
    game.play(picked)
    picked = nil
  elseif action == "Back" or ui.key_back() then
    action = nil
    states.pop()
  end
  return true
end

function levels.render(t)
  local ox = ui.offset(t)
  local live = ui.live(t)
  local m = ui.m
  ui.nav_begin("levels", live)
  ui.background()
  ui.title(T("Levels"), ox)
  local n, cols, size, gap, x0, y0 = layout()
  local hover = nil
  for i = 1, n do
    local c = (i - 1) % cols
    local r = math.floor((i - 1) / cols)
    local x = x0 + c * (size + gap) + ox
    local y = y0 + r * (size + gap)
    local box = rect(x, y, x + size, y + size)
    local unlocked = clevels.is_unlocked_n(i)
    local name = clevels.name_n(i)
    local solved = clevels.is_solved(name)
    local focused, chosen = false, false
    if unlocked then focused, chosen = ui.focusable(box, live) end
    local over = live and unlocked and (ui.pointer_in(box) or focused)
    local tint = unlocked and rgba(1, 1, 1, over and 1 or 0.9) or rgba(0.75, 0.75, 0.78, 0.7)
    sprsheet.draw(unlocked and "level_button" or "level_button_locked", ui.layer.panel, box, tint)
    if focused then ui.focus_ring(box) end
    local cx, cy = x + size / 2, y + size / 2
    if unlocked then
      ui.text_c(tostring(i), cx, cy - 6 * ui.k, solved and ui.color.on_panel or ui.color.soft_panel, ui.big, 0.7)
      if solved then ui.stars(clevels.score_n(i), cx, y + size - 16 * ui.k, m.small_star, true) end
    else
      sprsheet.draw_centered("lock", ui.layer.text, vec2(cx, cy), 0, ui.k)
    end
    if over then hover = i end
    if unlocked and (ui.clicked(box, live) or chosen) then
      if chosen then ui.click() end
      picked = name
    end
  end
  local bottom = ui.h - ui.button_h - m.bottom
  if ui.button("Back", m.bottom + ox, bottom, live) then action = "Back" end
  local info = string.format(T("Total score %d"), total)
  if hover then
    local name = clevels.name_n(hover)
    local best_time, best_score = clevels.best(name)
    if clevels.is_solved(name) then
      info = string.format(T("Level %d: best score %d, last time %s"), hover, best_score,
                           ui.fmt_time(best_time))
    else
      info = string.format(T("Level %d: not solved yet"), hover)
    end
  end
  ui.text_c(info, ui.w / 2 + ox, bottom + ui.button_h / 2, ui.color.soft)
  ui.nav_end()
  ui.draw_toasts()
  return true
end

return levels
