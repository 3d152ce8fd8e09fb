-- The title: the name of the game over a few drifting bubbles and the main
-- buttons. Continue starts the first level not yet solved.

local title = {}

local drifters = {}

function title.init()
  drifters = {}
  for i = 1, 14 do
    local kinds = {"bubble_w", "bubble_b", "double_bubble_w", "double_bubble_b"}
    drifters[i] = {
      x = rand.float(0, ui.w), y = rand.float(0, ui.h),
      vx = rand.float(-12, 12) * ui.k, vy = rand.float(-8, 8) * ui.k,
      spr = kinds[rand.int(1, 5)], rot = rand.float(0, 6.28), spin = rand.float(-0.4, 0.4),
    }
  end
end

local function drift(dt, ox)
  for _, d in ipairs(drifters) do
    d.x = (d.x + d.vx * dt) % ui.w
    d.y = (d.y + d.vy * dt) % ui.h
    d.rot = d.rot + d.spin * dt
    local scale = ui.retina and 1 or 1
    sprsheet.draw_centered(d.spr, 2, vec2(d.x + ox, d.y), d.rot, scale, rgba(1, 1, 1, 0.55))
  end
end

local action = nil
local last_t = nil
local total = 0

function title.enter()
  action = nil
  last_t = time.s()
  total = clevels.total_score()
end

function title.update()
  ui.poll_achievements()
  if action == "Continue" then
    local name = clevels.first_unsolved()
    pending_level = name
    states.push_multi({"levels", "game"})
  elseif action == "Levels" then
    states.push("levels")
  elseif action == "Achievements" then
    states.push("achievements")
  elseif action == "Options" then
    states.push("options")
  elseif action == "Quit" then
    return false
  end
  action = nil
  return true
end

function title.render(t)
  local ox = ui.offset(t)
  local now = time.s()
  local dt = math.min(0.05, now - (last_t or now))
  last_t = now
  ui.background()
  drift(dt, ox)
  ui.text_c("zeppa", ui.w / 2 + ox, ui.h * 0.22, ui.ink, ui.big, 1.6)
  ui.text_c(T("a game of bubbles and forces"), ui.w / 2 + ox, ui.h * 0.22 + 56 * ui.k, ui.soft)
  local labels = {"Continue", "Levels", "Achievements", "Options", "Quit"}
  local hit = ui.buttons(labels, ui.w / 2 + ox, ui.h * 0.42, ui.live(t))
  if hit then action = hit end
  ui.text_c(string.format(T("Total score %d"), total), ui.w / 2 + ox, ui.h - 30 * ui.k, ui.soft)
  ui.draw_toasts()
  return true
end

return title
