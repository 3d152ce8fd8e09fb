-- The pause card over the field: pushed by the game screen (Escape, P, the
-- pause button, the window going to the background) and, after the last
-- level is solved, by the simulation itself. Music and effects play quieter
-- while it shows. Escape, P or Backspace resume (q, the engine's back key,
-- pops it too), R restarts; Hint shows the level's
-- hint card again.

local hint = require("screen_hint")

local menu = {}

local action = nil

local function depth_of(name)
  for i = 0, states.size() - 1 do
    if states.at(i) == name then return i end
  end
  return nil
end

local function all_solved()
  for i = 1, clevels.count() do
    if not clevels.is_solved(clevels.name_n(i)) then return false end
  end
  return true
end

-- The hint comes last: the other buttons keep their places on every card.
local function labels()
  if hint.has(csim.level()) then return {"Resume", "Restart", "Levels", "Title", "Hint"} end
  return {"Resume", "Restart", "Levels", "Title"}
end

function menu.preenter()
  settings.duck(true)
end

function menu.enter()
  action = nil
  ui.nav_reset("menu")
end

function menu.postleave()
  -- the hint card over the pause card keeps the sound low
  if states.top() ~= "hint" then settings.duck(false) end
end

function menu.update()
  ui.poll_achievements()
  if key.up(key.quit) or char.up("p") or char.up(8) then action = "Resume" end
  if char.up("r") then action = "Restart" end
  if action == "Resume" then
    states.pop()
  elseif action == "Restart" then
    csim.reset(csim.level())
    states.pop()
  elseif action == "Hint" then
    hint.open(csim.level())
  elseif action == "Levels" then
    local d = depth_of("levels")
    if d then
      states.pop_multi(d)
    else
      states.pop_multi(2)
      states.push("levels")
    end
  elseif action == "Title" then
    states.pop_multi(states.size() - 1)
  end
  action = nil
  return true
end

function menu.render(t)
  local ox = ui.offset(t)
  local live = ui.live(t)
  local m, k = ui.m, ui.k
  ui.nav_begin("menu", live)
  -- the field stays visible under the card
  if states.at(1) == "game" or states.at(0) == "game" then csim.render() end
  local list = labels()
  -- buttons keep their size at every class: the card's height follows them
  local bw = ui.group_width(list)
  local w = math.max(320 * k, bw + 2 * m.card_margin)
  -- placed as a card of four buttons; a fifth makes it longer downward
  local step = ui.button_h + m.gap
  local h = 110 * k + 3 * step + ui.button_h + 30 * k
  local r = ui.card(w, h, ox, (#list - 4) * step)
  local cx = (r[1] + r[3]) / 2
  local heading = T("Paused")
  if all_solved() then heading = T("Every level solved!") end
  ui.text_c(heading, cx, r[2] + 36 * k, ui.color.on_panel, ui.big, ui.title_scale * 0.8)
  ui.text_c(string.format(T("Level %d"), ui.level_number(csim.level())), cx, r[2] + 78 * k, ui.color.soft_panel)
  local hit = ui.buttons(list, cx, r[2] + 110 * k, live)
  if hit then action = hit end
  ui.nav_end()
  ui.draw_toasts()
  return true
end

return menu
