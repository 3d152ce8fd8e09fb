-- The love peer of bench/startup.sh: a start-up comparable to the game's. It
-- loads the game's own files through love (the sprite sheet and the other
-- images the title needs, every sound of the effects, the streamed music),
-- rasterises two fonts and draws a title-like frame. It prints the monotonic
-- time of its first presented frame as "FIRST_FRAME <ms>" and then keeps
-- drawing at most 60 frames a second, like the game, until it is ended.
--   love bench/love_startup ASSET_DIR
--   love bench/love_startup --bare       a window that loads and draws nothing
local ffi = require("ffi")
ffi.cdef [[
typedef struct { long tv_sec; long tv_nsec; } zeppa_peer_ts;
int clock_gettime(int clock, zeppa_peer_ts* ts);
]]
local ts = ffi.new("zeppa_peer_ts")
local function monotonic_ms()
  ffi.C.clock_gettime(1, ts)
  return tonumber(ts.tv_sec) * 1e3 + tonumber(ts.tv_nsec) / 1e6
end

local images, sounds = {}, {}
local sheet, quads, font, big, music = nil, {}, nil, nil, nil
local drifters = {}
local bare = false

local function file_data(dir, name)
  local f = assert(io.open(dir .. "/" .. name, "rb"))
  local bytes = f:read("*a")
  f:close()
  return love.filesystem.newFileData(bytes, name)
end

function love.load(args)
  if args[1] == "--bare" then
    bare = true
    return
  end
  local dir = args[1] or "zeppa2_assets"
  sheet = love.graphics.newImage(file_data(dir, "sprsheet_768p.png"))
  for _, name in ipairs({"particle.png", "text_1x.png", "title_1x.png", "gui.png", "nova.png"}) do
    images[name] = love.graphics.newImage(file_data(dir, name))
  end
  -- The sprites the title draws (background, bubbles), as in sprsheet_768p.mml.
  local w, h = sheet:getDimensions()
  quads.background = love.graphics.newQuad(2, 2, 1024, 768, w, h)
  quads.bubble_b = love.graphics.newQuad(692, 772, 36, 36, w, h)
  quads.bubble_w = love.graphics.newQuad(730, 772, 36, 36, w, h)
  quads.double = love.graphics.newQuad(768, 772, 60, 36, w, h)
  local ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  if io.open(ttf, "rb") then
    font = love.graphics.newFont(file_data("/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf"), 18)
    big = love.graphics.newFont(file_data("/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf"), 56)
  else
    font, big = love.graphics.newFont(18), love.graphics.newFont(56)
  end
  for _, name in ipairs({"spawn.wav", "spawn_soft.wav", "merge.wav", "triple.wav", "burst.wav",
                         "burst_big.wav", "bump.wav", "bump_low.wav", "tick.wav", "grow.wav",
                         "shrink.wav", "vanish.wav", "grav_explode.wav", "time_explode.wav",
                         "join.wav", "win.wav", "lose.wav", "pop_out.wav", "click.wav",
                         "FieldHum.wav", "GravityField.wav", "TimeWarp.wav"}) do
    sounds[name] = love.audio.newSource(love.sound.newSoundData(file_data(dir, name)), "static")
  end
  music = love.audio.newSource(file_data(dir, "music.ogg"), "stream")
  music:setLooping(true)
  music:setVolume(0.6)
  music:play()
  love.math.setRandomSeed(432)
  for i = 1, 14 do
    drifters[i] = {x = love.math.random() * 1024, y = love.math.random() * 768,
                   vx = love.math.random(-12, 12), vy = love.math.random(-8, 8),
                   q = ({"bubble_b", "bubble_w", "double"})[love.math.random(1, 3)],
                   rot = love.math.random() * 6.28}
  end
end

function love.update(dt)
  if bare then return end
  for _, d in ipairs(drifters) do
    d.x, d.y = (d.x + d.vx * dt) % 1024, (d.y + d.vy * dt) % 768
  end
end

function love.draw()
  if bare then return end
  local g = love.graphics
  g.setColor(1, 1, 1, 1)
  g.draw(sheet, quads.background, 0, 0)
  g.setColor(1, 1, 1, 0.55)
  for _, d in ipairs(drifters) do g.draw(sheet, quads[d.q], d.x, d.y, d.rot, 1, 1, 18, 18) end
  g.setColor(0.2, 0.2, 0.25, 1)
  g.setFont(big)
  g.printf("zeppa", 0, 140, 1024, "center")
  g.setFont(font)
  g.printf("a game of bubbles and forces", 0, 220, 1024, "center")
  for i, label in ipairs({"Continue", "Levels", "Achievements", "Options", "Quit"}) do
    g.printf(label, 0, 310 + (i - 1) * 60, 1024, "center")
  end
end

-- love's usual loop, with the first presented frame stamped and frames held
-- to 16 ms as the game holds them.
function love.run()
  love.load(love.arg.parseGameArguments(arg), arg)
  love.timer.step()
  local first, frame_start = true, love.timer.getTime()
  return function()
    love.event.pump()
    for name, a, b, c, d, e, f in love.event.poll() do
      if name == "quit" then return a or 0 end
      love.handlers[name](a, b, c, d, e, f)
    end
    love.update(love.timer.step())
    if love.graphics.isActive() then
      love.graphics.origin()
      love.graphics.clear(0.74, 0.74, 0.74, 1)
      love.draw()
      love.graphics.present()
      if first then
        first = false
        io.stdout:write(string.format("FIRST_FRAME %.3f\n", monotonic_ms()))
        io.stdout:flush()
      end
    end
    local left = 0.016 - (love.timer.getTime() - frame_start)
    if left > 0 then love.timer.sleep(left) end
    frame_start = love.timer.getTime()
  end
end
