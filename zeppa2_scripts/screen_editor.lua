-- The level editor, pushed over the field by the development gestures (run
-- with "-e", then release "e"). It edits the current level's spawns:
--
--   left click on empty field   place a spawn of the chosen kind
--   left drag on a spawn        move it
--   right drag from a spawn     set its velocity (the line shows it)
--   x or Delete                 remove the chosen spawn
--   + and -                     its spawn time by half a second
--   [ and ]                     the size of a gravity or time ball
--   Play                        save "edlevel.mml" (in the data folder),
--                               load it into the level
--                               list and play it
--
-- The file is an editor level: clevels.parse_ed loads it back, here or in a
-- later run.

local editor = {}

local KINDS = {
  {code = "b", spr = "bubble_b"}, {code = "w", spr = "bubble_w"},
  {code = "db", spr = "double_bubble_b"}, {code = "dw", spr = "double_bubble_w"},
  {code = "gb", spr = "gravity_b"}, {code = "gw", spr = "gravity_w"},
  {code = "tb", spr = "time_b"}, {code = "tw", spr = "time_w"},
}
local SPR = {}
for _, k in ipairs(KINDS) do SPR[k.code] = k.spr end

-- In the player's data folder: the game's own folder may be read-only.
editor.path = clevels.user_path("edlevel.mml")

local BUTTONS = {"Play", "Save", "Clear", "Back"}

local lvl = nil      -- the level being edited (clevels.level's table)
local kind = 1
local chosen = nil   -- index of the chosen spawn
local dragging = nil -- "move" or "vel"
local action = nil

local function field()
  local f = ui.field_rect()
  return f[1], f[2], f[3] - f[1], f[4] - f[2]
end

local function to_screen(s)
  local fx, fy, fw, fh = field()
  return fx + fw / 2 + s.x, fy + fh / 2 + s.y
end

local function spawn_at(p)
  for i = #lvl.spawns, 1, -1 do
    local x, y = to_screen(lvl.spawns[i])
    if length(vec2(p[1] - x, p[2] - y)) < 18 then return i end
  end
  return nil
end

-- Before the slide in: the editor is drawn while it slides.
function editor.preenter()
  lvl = clevels.level(csim.level())
  chosen, dragging, action = nil, nil, nil
  log.info("Editor: level " .. lvl.name .. ", " .. #lvl.spawns .. " spawns")
end

local function fmt(v)
  return string.format("%g", v)
end

function editor.save()
  local spawns = {}
  for _, s in ipairs(lvl.spawns) do
    local node = {name = s.kind, value = fmt(s.x) .. "," .. fmt(s.y), childs = {}}
    if s.vx ~= 0 or s.vy ~= 0 then
      table.insert(node.childs, {name = "vel", value = fmt(s.vx) .. "," .. fmt(s.vy)})
    end
    if s.t ~= 0 then table.insert(node.childs, {name = "t", value = fmt(s.t)}) end
    if s.s ~= 0 then table.insert(node.childs, {name = "s", value = fmt(s.s)}) end
    table.insert(spawns, node)
  end
  local level = {name = "level", value = lvl.name, childs = {}}
  for _, f in ipairs({"random_at", "random_interval", "par_time", "min_time", "par_reactions",
                      "min_reactions"}) do
    table.insert(level.childs, {name = f, value = fmt(lvl[f])})
  end
  table.insert(level.childs, {name = "spawns", value = "", childs = spawns})
  mml.write({name = "edlevel", value = "", childs = {level}}, editor.path)
end

local function handle_input(live)
  if not live then return end
  local p = mouse.pos()
  local fx, fy, fw, fh = field()
  local in_field = p[1] >= fx and p[1] < fx + fw and p[2] >= fy and p[2] < fy + fh - 60 * ui.k
  if mouse.down(mouse.primary) and in_field then
    local i = spawn_at(p)
    if i then
      chosen, dragging = i, "move"
    else
      local s = {kind = KINDS[kind].code, x = p[1] - fx - fw / 2, y = p[2] - fy - fh / 2,
                 vx = 0, vy = 0, t = 0, s = 0}
      table.insert(lvl.spawns, s)
      chosen, dragging = #lvl.spawns, "move"
    end
  elseif mouse.down(mouse.secondary) and in_field then
    local i = spawn_at(p)
    if i then chosen, dragging = i, "vel" end
  end
  local s = chosen and lvl.spawns[chosen]
  if s and dragging == "move" and mouse.pressed(mouse.primary) then
    s.x = math.floor(math.max(-fw / 2, math.min(fw / 2 - 1, p[1] - fx - fw / 2)))
    s.y = math.floor(math.max(-fh / 2, math.min(fh / 2 - 1, p[2] - fy - fh / 2)))
  elseif s and dragging == "vel" and mouse.pressed(mouse.secondary) then
    local x, y = to_screen(s)
    s.vx, s.vy = math.floor(p[1] - x), math.floor(p[2] - y)
  end
  if mouse.up(mouse.primary) or mouse.up(mouse.secondary) then dragging = nil end
  if s then
    if char.up("x") or char.up(127) then
      table.remove(lvl.spawns, chosen)
      chosen = nil
    elseif char.up("+") or char.up("=") then
      s.t = s.t + 0.5
    elseif char.up("-") then
      s.t = math.max(0, s.t - 0.5)
    elseif char.up("]") then
      s.s = math.min(2, s.s + 0.5)
    elseif char.up("[") then
      s.s = math.max(0, s.s - 0.5)
    end
  end
end

function editor.update()
  if ui.key_back() then action = "Back" end
  if action == "Play" then
    editor.save()
    clevels.parse_ed(editor.path)
    csim.reset(lvl.name)
    states.pop()
  elseif action == "Save" then
    editor.save()
    ui.toast(T("Saved"), editor.path)
  elseif action == "Clear" then
    lvl.spawns = {}
    chosen = nil
  elseif action == "Back" then
    states.pop()
  end
  action = nil
  return true
end

function editor.render(t)
  local ox = ui.offset(t)
  local live = ui.live(t)
  local k = ui.k
  handle_input(live)
  sprsheet.draw("background", ui.layer.back, rect(0, 0, ui.w, ui.h))
  local fx, fy, fw, fh = field()
  for i, s in ipairs(lvl.spawns) do
    local x, y = to_screen(s)
    local scale = 1
    if s.kind:sub(1, 1) == "g" or s.kind:sub(1, 1) == "t" then scale = (16 + 4 * s.s) / 16 end
    local tint = (i == chosen) and rgba(1, 0.85, 0.6, 1) or ui.color.white
    sprsheet.draw_centered(SPR[s.kind] or "bubble_b", 3, vec2(x + ox, y), 0, scale, tint)
    if s.vx ~= 0 or s.vy ~= 0 then
      video.draw_seg(ui.layer.panel, vec2(x + ox, y), vec2(x + s.vx + ox, y + s.vy), rgba(0.9, 0.3, 0.2, 1))
    end
    if s.t > 0 then ui.text(string.format("%gs", s.t), x + 14 + ox, y - 24, ui.color.soft) end
  end
  -- the palette and the buttons along the bottom
  local m = ui.m
  local y = ui.h - m.bar_h
  ui.nav_begin("editor", live)
  ui.panel(rect(0, y - 6 * k, ui.w, ui.h), 0.8)
  for i, kd in ipairs(KINDS) do
    local c = vec2(m.palette_x + (i - 1) * m.palette_step + ox, y + m.palette_box / 2 + 2 * k)
    local box = rect(c[1] - m.palette_box / 2, c[2] - m.palette_box / 2, c[1] + m.palette_box / 2,
                     c[2] + m.palette_box / 2)
    if i == kind then sprsheet.draw("level_button", ui.layer.panel, box, ui.color.gold) end
    -- every kind fits its box (the gravity and time balls are larger)
    local _, src = sprsheet.get(kd.spr)
    local sw = math.max(1, src[3] - src[1])
    sprsheet.draw_centered(kd.spr, ui.layer.text, c, 0, math.min(k, 36 * k / sw))
    if ui.clicked(box, live) then kind = i end
  end
  local bx = m.palette_x + #KINDS * m.palette_step
  local bw = ui.group_width(BUTTONS)
  for i, label in ipairs(BUTTONS) do
    if ui.button(label, bx + (i - 1) * (bw + 8 * k) + ox, y + 8 * k, live, BUTTONS) then action = label end
  end
  ui.text(string.format(T("Editing level %s: %d spawns"), lvl.name, #lvl.spawns), m.pad + ox, m.gap, ui.color.ink)
  ui.nav_end()
  ui.draw_toasts()
  return true
end

return editor
