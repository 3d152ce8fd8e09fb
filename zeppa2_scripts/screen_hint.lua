-- The hint card over the field: a level's idea (hints.lua), one line for
-- each kind of bubble the level is the first to bring and, on level 1 and
-- on the level that first needs the push, the controls with a drawn pointer
-- that pulls (or pushes) three bubbles. Shown at a level's first start and
-- again from the pause card; a click or any key closes it. The level clock
-- stands still meanwhile (the game screen is not on top).

local hints = require("hints")

local hint = {}

local level = nil   -- the level whose hint shows
local opened = 0    -- time.s() when it opened
local by_level = nil -- level name -> the kinds it is the first to bring

local function lang()
  return hints.language_of[settings.lang] or "en"
end

local function text(entry)
  if not entry then return nil end
  return entry[lang()] or entry.en
end

-- What each level brings first: hints.first names some kinds' levels; the
-- others are found in the level list (the first level with such a spawn, a
-- double beside its own colour for the triple, beside the other colour for
-- the burst, random spawns, a moving bubble for the wrapping field).
local function kinds_by_level()
  local first = {}
  for kind, name in pairs(hints.first) do first[kind] = name end
  for i = 1, clevels.count() do
    local name = clevels.name_n(i)
    local l = clevels.level(name)
    local n = {}
    local has = {}
    for _, s in ipairs(l.spawns) do
      n[s.kind] = (n[s.kind] or 0) + 1
      if s.vx ~= 0 or s.vy ~= 0 then has.wrapping = true end
    end
    local function c(k) return n[k] or 0 end
    if c("gb") + c("gw") > 0 then has.gravity = true end
    if c("tb") + c("tw") > 0 then has.time = true end
    if c("db") + c("dw") > 0 then has.double = true end
    if (c("dw") > 0 and c("w") + c("dw") > 1) or (c("db") > 0 and c("b") + c("db") > 1) then has.triple = true end
    if (c("dw") > 0 and c("b") + c("db") > 0) or (c("db") > 0 and c("w") > 0) then has.burst = true end
    if (l.random_at or 0) > 0 then has.random = true end
    for kind in pairs(has) do
      if not first[kind] then first[kind] = name end
    end
  end
  local out = {}
  for _, kind in ipairs(hints.kind_order) do
    local name = first[kind]
    if name then
      out[name] = out[name] or {}
      table.insert(out[name], kind)
    end
  end
  return out
end

local function brings(name)
  if not by_level then by_level = kinds_by_level() end
  return by_level[name] or {}
end

local function shows_controls(name)
  return name == "l1" or name == hints.push_level
end

-- Whether the level has a hint card at all.
function hint.has(name)
  return name ~= nil and (hints.levels[name] ~= nil or #brings(name) > 0 or shows_controls(name))
end

-- A replay given on the command line plays its level as recorded: no card
-- comes between.
local replaying = false
for _, a in ipairs(argv or {}) do
  if a == "--replay" then replaying = true end
end

-- Whether the card is due: the level has one and it was never closed.
function hint.due(name)
  return not replaying and hint.has(name) and not keyval.get("hint_seen_" .. name, false)
end

-- Shows the level's card over whatever is on top.
function hint.open(name)
  level = name
  states.push("hint")
end

function hint.enter()
  opened = time.s()
  log.info("Hint of level " .. (level or "?") .. " shown")
end

local KIND_SPRITE = {
  double = "double_bubble_w", triple = "triple_bubble_w", burst = "double_bubble_b",
  gravity = "gravity_b", time = "time_w", random = "bubble_b", wrapping = "bubble_w",
}

-- Any key or a click released, a moment after the card came (so the click
-- that started the level does not close it, and no key is still down to
-- reach the field). q is left to the engine, which pops the card itself.
local function closing()
  if time.s() - opened < 0.4 then return false end
  if mouse.up(mouse.primary) or mouse.up(mouse.secondary) then return true end
  for c = 8, 127 do
    if c ~= 113 and char.up(c) then return true end
  end
  return key.up(key._up) or key.up(key._down) or key.up(key._left) or key.up(key._right)
end

function hint.update()
  ui.poll_achievements()
  if closing() then
    ui.click()
    states.pop()
  end
  return true
end

-- However the card goes (a key, a click, the engine's back key), it was seen.
function hint.leave()
  keyval.set("hint_seen_" .. level, true)
  log.info("Hint of level " .. level .. " closed")
end

-- Splits text into lines no wider than w.
local function wrap(s, w, f)
  local lines, line = {}, ""
  for word in string.gmatch(s, "%S+") do
    local try = line == "" and word or line .. " " .. word
    if line ~= "" and ui.text_w(try, f) > w then
      table.insert(lines, line)
      line = word
    else
      line = try
    end
  end
  if line ~= "" then table.insert(lines, line) end
  return lines
end

-- The level's bubbles that are there from the start, where they will be:
-- the simulation has not placed them yet while the card shows.
local function spawns(name)
  local l = clevels.level(name)
  local f = ui.field_rect()
  local sprites = {b = "bubble_b", w = "bubble_w", db = "double_bubble_b", dw = "double_bubble_w",
                   gb = "gravity_b", gw = "gravity_w", tb = "time_b", tw = "time_w"}
  local cx, cy = (f[1] + f[3]) / 2, (f[2] + f[4]) / 2
  for _, s in ipairs(l.spawns) do
    if s.t == 0 and sprites[s.kind] then
      local scale = 1
      if s.kind:sub(1, 1) == "g" or s.kind:sub(1, 1) == "t" then scale = (16 + 4 * s.s) / 16 end
      sprsheet.draw_centered(sprites[s.kind], 3, vec2(cx + s.x, cy + s.y), 0, scale)
    end
  end
end

-- A pointer arrow with its tip at p, drawn in lines.
local function pointer(p, size, held, col)
  local l = ui.layer.top
  local s = size
  local pts = {vec2(0, 0), vec2(0, s), vec2(s * 0.28, s * 0.75), vec2(s * 0.5, s * 1.1), vec2(s * 0.62, s * 1.02),
               vec2(s * 0.42, s * 0.68), vec2(s * 0.75, s * 0.68)}
  -- a filled look: the outline drawn several times, shrinking toward the inside
  for d = 0, 3 do
    local f = 1 - d * 0.12
    local c = d == 0 and ui.color.ink or col
    for i = 1, #pts do
      local a, b = pts[i], pts[i % #pts + 1]
      video.draw_seg(l, vec2(p[1] + a[1] * f + d * 1.2, p[2] + a[2] * f + d * 2),
                     vec2(p[1] + b[1] * f + d * 1.2, p[2] + b[2] * f + d * 2), c)
    end
  end
end

-- A mouse, its left (or right) button lit while held.
local function mouse_icon(x, y, size, right, lit)
  local l = ui.layer.top
  local w, h = size * 0.64, size
  local col = ui.color.on_panel
  local r = w / 2
  -- the body: a rounded top (a half circle in segments) over straight sides
  local pts = {}
  for i = 0, 12 do
    local a = math.pi + i * math.pi / 12
    table.insert(pts, vec2(x + r + math.cos(a) * r, y + r + math.sin(a) * r))
  end
  table.insert(pts, vec2(x + w, y + h - r * 0.6))
  table.insert(pts, vec2(x + w * 0.8, y + h))
  table.insert(pts, vec2(x + w * 0.2, y + h))
  table.insert(pts, vec2(x, y + h - r * 0.6))
  for i = 1, #pts do video.draw_seg(l, pts[i], pts[i % #pts + 1], col) end
  local split = y + h * 0.42
  video.draw_seg(l, vec2(x, split), vec2(x + w, split), col)
  video.draw_seg(l, vec2(x + r, y), vec2(x + r, split), col)
  if lit then
    for yy = y + 2, split - 1 do
      local dy = math.max(0, r - (yy - y))
      local half = math.sqrt(math.max(0, r * r - dy * dy))
      local x0 = right and x + r + 1 or x + r - half + 1
      local x1 = right and x + r + half - 1 or x + r - 1
      if x1 > x0 then video.draw_seg(l, vec2(x0, yy), vec2(x1, yy), ui.color.gold) end
    end
  end
end

-- The demonstration in rectangle r: three bubbles and a pointer that moves
-- over them and holds a button; pulled, they come together, pushed, they
-- fly apart. A mouse beside it shows which button.
local function demo(r, push)
  local k = ui.k
  local cx, cy = (r[1] + r[3]) / 2, (r[2] + r[4]) / 2
  local cycle = 3.2
  local t = (time.s() - opened) % cycle
  local held = t > 0.9 and t < 2.6
  local q = held and math.min(1, (t - 0.9) / 1.4) or (t >= 2.6 and 1 or 0)
  q = q * q * (3 - 2 * q)
  -- bubbles are 36 units at every class: drawn at the layout's scale here
  local near, far = 22 * k, 34 * k
  local spread = push and lerp(near, far, q) or lerp(far, near, q)
  local arrive = math.min(1, t / 0.8)
  local px, py = cx + lerp(-110 * k, 0, arrive), cy + lerp(24 * k, 0, arrive)
  if held then
    local f = ((t - 0.9) % 0.5) / 0.5
    local ring = push and lerp(0.25, 0.5, f) or lerp(0.5, 0.25, f)
    sprsheet.draw_centered("circle", ui.layer.toast, vec2(cx, cy), 0, ring * k, rgba(0.66, 0.80, 0.92, 0.8 * (1 - f * 0.5)))
  end
  for i = 0, 2 do
    local a = i * 2.094 - 1.571
    sprsheet.draw_centered("bubble_w", ui.layer.toast, vec2(cx + math.cos(a) * spread, cy + math.sin(a) * spread), 0, k)
  end
  pointer(vec2(px, py), 22 * k, held, ui.color.white)
  mouse_icon(r[1] + 12 * k, cy - 26 * k, 52 * k, push, held)
end

function hint.render(t)
  local ox = ui.offset(t)
  local m, k = ui.m, ui.k
  csim.render()
  if level then spawns(level) end
  local n = ui.level_number(level)
  local body_w = math.min(ui.w - 2 * m.pad, 520 * k) - 2 * m.card_margin
  local lines = {}
  local idea = text(hints.levels[level])
  if idea then
    for _, line in ipairs(wrap(idea, body_w)) do table.insert(lines, {line, ui.color.on_panel}) end
  end
  local controls = {}
  if level == "l1" then
    controls = {text(hints.controls.pull), text(hints.controls.keys)}
  elseif level == hints.push_level then
    controls = {text(hints.controls.push)}
  end
  local kind_lines = {}
  for _, kind in ipairs(brings(level)) do
    table.insert(kind_lines, {kind = kind, lines = wrap(text(hints.kinds[kind]), body_w - 52 * k)})
  end
  local _, lh = ui.text_w("Ag")
  local line_h = lh + 4 * k
  local demo_h = #controls > 0 and 100 * k or 0
  local h = 70 * k + #lines * line_h + demo_h + 44 * k
  for _, c in ipairs(controls) do h = h + #wrap(c, body_w) * line_h end
  for _, kl in ipairs(kind_lines) do h = h + math.max(#kl.lines * line_h, 36 * k) + 6 * k end
  local r = ui.card(body_w + 2 * m.card_margin, h, ox)
  local x = r[1] + m.card_margin
  local cx = (r[1] + r[3]) / 2
  ui.text_c(string.format(T(hints.heading), n), cx, r[2] + 30 * k, ui.color.on_panel, ui.big, ui.title_scale * 0.8)
  local y = r[2] + 62 * k
  for _, l in ipairs(lines) do
    ui.text(l[1], x, y, l[2])
    y = y + line_h
  end
  if #controls > 0 then
    demo(rect(x, y + 6 * k, r[3] - m.card_margin, y + demo_h), level == hints.push_level)
    y = y + demo_h
    for _, c in ipairs(controls) do
      for _, line in ipairs(wrap(c, body_w)) do
        ui.text(line, x, y, ui.color.gold)
        y = y + line_h
      end
    end
  end
  for _, kl in ipairs(kind_lines) do
    local rh = math.max(#kl.lines * line_h, 36 * k)
    -- every icon fits a box 44 units wide (a single bubble is 36)
    local _, src = sprsheet.get(KIND_SPRITE[kl.kind])
    local _, one = sprsheet.get("bubble_w")
    local units = 36 * (src[3] - src[1]) / math.max(1, one[3] - one[1])
    sprsheet.draw_centered(KIND_SPRITE[kl.kind], ui.layer.toast, vec2(x + 22 * k, y + rh / 2), 0,
                           math.min(1, 44 / units) * k)
    local ty = y + (rh - #kl.lines * line_h) / 2
    for _, line in ipairs(kl.lines) do
      ui.text(line, x + 52 * k, ty, ui.color.soft_panel)
      ty = ty + line_h
    end
    y = y + rh + 6 * k
  end
  ui.text_c(T(hints.close), cx, r[4] - 22 * k, ui.color.soft_panel)
  ui.draw_toasts()
  return true
end

return hint
