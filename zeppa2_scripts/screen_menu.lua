-- The pause card over the field: pushed by Escape, by the pause button and,
-- after the last level is solved, by the simulation itself.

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

function menu.enter()
  action = nil
end

function menu.update()
  ui.poll_achievements()
  if key.up(key.quit) then action = "Resume" end
  if action == "Resume" then
    states.pop()
  elseif action == "Restart" then
    csim.reset(csim.level())
    states.pop()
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
  -- the field stays visible under the card
  if states.at(1) == "game" then csim.render() end
  local k = ui.k
  -- buttons keep their size at every class: the card's height follows them
  local w = 320 * k
  local h = 110 * k + 3 * (ui.button_h + 10 * k) + ui.button_h + 30 * k
  local r = rect(ui.w / 2 - w / 2 + ox, ui.h / 2 - h / 2, ui.w / 2 + w / 2 + ox, ui.h / 2 + h / 2)
  sprsheet.draw("background", 5, rect(0, 0, ui.w, ui.h), ui.shade)
  ui.panel(r, 0.95)
  local cx = (r[1] + r[3]) / 2
  local heading = T("Paused")
  if all_solved() then heading = T("Every level solved!") end
  ui.text_c(heading, cx, r[2] + 36 * k, ui.on_panel, ui.big, ui.title_scale * 0.8)
  ui.text_c(string.format(T("Level %d"), tonumber(string.match(csim.level() or "", "%d+")) or 0),
            cx, r[2] + 78 * k, ui.soft_panel)
  local hit = ui.buttons({"Resume", "Restart", "Levels", "Title"}, cx, r[2] + 110 * k, live)
  if hit then action = hit end
  ui.draw_toasts()
  return true
end

return menu
