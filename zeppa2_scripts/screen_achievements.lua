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
  if action == "Back" or ui.key_back() then
    states.pop()
  elseif action == "Next" then
    page = page + 1
  elseif action == "Previous" then
    page = page - 1
  end
  action = nil
  return true
end

-- One achievement's row: a dark panel at every state (light text stays
-- readable), the gold star when earned, a light empty star when not.
local function entry(a, x, y, w, h)
  local m, k = ui.m, ui.k
  local box = rect(x, y, x + w, y + h)
  ui.panel(box, a.earned and 0.95 or 0.82)
  local c = vec2(x + h / 2, y + h / 2)
  if a.earned then
    sprsheet.draw_centered("star", ui.layer.text, c, 0, 2 * k)
  else
    sprsheet.draw_centered("star_empty", ui.layer.text, c, 0, 2 * k, rgba(1, 1, 1, 0.9))
  end
  ui.text(T(a.title), x + h, y + 10 * k, a.earned and ui.color.gold or ui.color.on_panel)
  ui.text(T(a.text), x + h, y + h / 2 + 4 * k, ui.color.soft_panel)
  if not a.earned and a.progress > 0 then
    local bx, by = x + w - 90 * k, y + m.pad
    sprsheet.draw("level_button", ui.layer.text, rect(bx, by, bx + 80 * k, by + 10 * k), rgba(0, 0, 0, 0.35))
    sprsheet.draw("level_button", ui.layer.toast, rect(bx, by, bx + 80 * k * a.progress, by + 10 * k), ui.color.gold)
  end
end

local NAV = {"Back", "Previous", "Next"}

function ach.render(t)
  local ox = ui.offset(t)
  local live = ui.live(t)
  local m, k = ui.m, ui.k
  ui.nav_begin("achievements", live)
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
  local w = ui.w - 2 * m.row_x
  local h = m.row_h
  for i = 1, per_page do
    local a = list[(page - 1) * per_page + i]
    if not a then break end
    entry(a, m.row_x + ox, m.first_row + (i - 1) * (h + m.row_gap), w, h)
  end
  local bottom = ui.h - ui.button_h - m.bottom
  local bw = ui.group_width(NAV)
  if ui.button("Back", m.bottom + ox, bottom, live) then action = "Back" end
  if page > 1 and ui.button("Previous", ui.w / 2 - bw - m.gap + ox, bottom, live, NAV) then
    action = "Previous"
  end
  if page < pages and ui.button("Next", ui.w / 2 + m.gap + ox, bottom, live, NAV) then action = "Next" end
  ui.nav_end()
  ui.draw_toasts()
  return true
end

return ach
