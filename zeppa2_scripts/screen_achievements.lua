-- Achievements: the whole catalogue, earned ones lit, open ones greyed with
-- their progress where the game keeps one. One column, paged.

local ach = {}

local page = 1
local action = nil

local PER_PAGE = 6

function ach.enter()
  page, action = 1, nil
end

function ach.update()
  ui.poll_achievements()
  if action == "Back" then
    states.pop()
  elseif action == "Next" then
    page = page + 1
  elseif action == "Previous" then
    page = page - 1
  end
  action = nil
  return true
end

local function entry(a, x, y, w, h)
  local k = ui.k
  local box = rect(x, y, x + w, y + h)
  ui.panel(box, a.earned and 0.92 or 0.6)
  local icon = a.earned and rgba(1, 1, 1, 1) or rgba(0.3, 0.3, 0.3, 0.45)
  sprsheet.draw_centered(a.earned and "star" or "star_empty", ui.L_TEXT, vec2(x + h / 2, y + h / 2), 0,
                         2 * k, icon)
  ui.text(T(a.title), x + h, y + 10 * k, a.earned and ui.on_panel or ui.soft_panel)
  ui.text(T(a.text), x + h, y + h / 2 + 4 * k, ui.soft_panel)
  if not a.earned and a.progress > 0 then
    local bx, by = x + w - 90 * k, y + 12 * k
    sprsheet.draw("level_button", ui.L_TEXT, rect(bx, by, bx + 80 * k, by + 10 * k), rgba(0, 0, 0, 0.35))
    sprsheet.draw("level_button", ui.L_TOAST, rect(bx, by, bx + 80 * k * a.progress, by + 10 * k), ui.gold)
  end
end

function ach.render(t)
  local ox = ui.offset(t)
  local live = ui.live(t)
  local k = ui.k
  ui.background()
  local list = clevels.achievements()
  local earned = 0
  for _, a in ipairs(list) do
    if a.earned then earned = earned + 1 end
  end
  ui.title(string.format(T("Achievements %d / %d"), earned, #list), ox)
  local per_page = ui.small and PER_PAGE - 1 or PER_PAGE
  local pages = math.max(1, math.ceil(#list / per_page))
  if page > pages then page = pages end
  local w = ui.w - 80 * k
  local h = 84 * k
  local y0 = 110 * k
  for i = 1, per_page do
    local a = list[(page - 1) * per_page + i]
    if not a then break end
    entry(a, 40 * k + ox, y0 + (i - 1) * (h + 8 * k), w, h)
  end
  local bottom = ui.h - ui.button_h - 14 * k
  if ui.button("Back", 14 * k + ox, bottom, live) then action = "Back" end
  if page > 1 and ui.button("Previous", ui.w / 2 - ui.button_w - 10 * k + ox, bottom, live) then
    action = "Previous"
  end
  if page < pages and ui.button("Next", ui.w / 2 + 10 * k + ox, bottom, live) then action = "Next" end
  ui.draw_toasts()
  return true
end

return ach
