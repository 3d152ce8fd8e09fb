-- The title: the name of the game over a few drifting bubbles and the main
-- buttons. Continue starts the first level not yet solved; q (the engine's
-- back key) pops it, which ends the game.

local game = require("screen_game")

local title = {}

local drifters = {}

local LABELS = {"Continue", "Levels", "Achievements", "Options", "Quit"}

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

-- The bubbles drift behind the texts: in the middle column (the name, the
-- subtitle, the buttons) they fade, so no word is lost behind a dark one.
local function drift(dt, ox)
  local half = math.max(ui.text_w(T("a game of bubbles and forces")), ui.group_width(LABELS)) / 2 + 20 * ui.k
  for _, d in ipairs(drifters) do
    d.x = (d.x + d.vx * dt) % ui.w
    d.y = (d.y + d.vy * dt) % ui.h
    d.rot = d.rot + d.spin * dt
    local out = math.min(1, math.max(0, (math.abs(d.x - ui.w / 2) - half) / (40 * ui.k)))
    sprsheet.draw_centered(d.spr, ui.layer.drift, vec2(d.x + ox, d.y), d.rot, 1, rgba(1, 1, 1, lerp(0.12, 0.55, out)))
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
    game.play(clevels.first_unsolved(), {"levels"})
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

-- Where the parts of the title go: the name, the subtitle under it (the
-- name's descenders clear it), the buttons, the total score at the bottom.
local function layout()
  local k = ui.k
  local _, name_h = ui.text_w("zeppa", ui.big)
  local _, sub_h = ui.text_w("Ag")
  local name_y = ui.h * 0.2
  local sub_y = name_y + name_h * 1.6 / 2 + sub_h / 2 + 6 * k
  local buttons_y = math.max(ui.h * 0.42, sub_y + sub_h / 2 + 12 * k)
  return name_y, sub_y, buttons_y
end

function title.render(t)
  local ox = ui.offset(t)
  local live = ui.live(t)
  local now = time.s()
  local dt = math.min(0.05, now - (last_t or now))
  last_t = now
  ui.nav_begin("title", live)
  ui.background()
  drift(dt, ox)
  local name_y, sub_y, buttons_y = layout()
  ui.text_c("zeppa", ui.w / 2 + ox, name_y, ui.color.ink, ui.big, 1.6)
  ui.text_c(T("a game of bubbles and forces"), ui.w / 2 + ox, sub_y, ui.color.soft)
  local hit = ui.buttons(LABELS, ui.w / 2 + ox, buttons_y, live)
  if hit then action = hit end
  -- the total on a panel of its own: the drifting bubbles pass under it
  local score = string.format(T("Total score %d"), total)
  local sw, sh = ui.text_w(score)
  local m = ui.m
  local y = ui.h - m.bottom - sh / 2 - 4 * ui.k
  ui.panel(rect(ui.w / 2 - sw / 2 - m.pad + ox, y - sh / 2 - 4 * ui.k, ui.w / 2 + sw / 2 + m.pad + ox,
                y + sh / 2 + 4 * ui.k), 0.8)
  ui.text_c(score, ui.w / 2 + ox, y, ui.color.on_panel)
  ui.nav_end()
  ui.draw_toasts()
  return true
end

return title
