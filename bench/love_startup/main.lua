-- The love peer of bench/startup.sh: a start-up comparable to the game's. It
-- loads the game's own files through love (the sprite sheet, an LZ4 kvi file
-- decoded with love's own LZ4, the other images the title needs, every sound
-- of the effects, the streamed music), rasterises two fonts and draws the
-- title's frame the way the title drew it before its backdrop was made one
-- picture: the background 1:1, the vignette stretched over it at 35 %, 14
-- drifting bubbles, the name, the subtitle, five buttons and the score panel. It prints the monotonic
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

local function file_bytes(dir, name)
  local f = assert(io.open(dir .. "/" .. name, "rb"))
  local bytes = f:read("*a")
  f:close()
  return bytes
end

local function file_data(dir, name)
  return love.filesystem.newFileData(file_bytes(dir, name), name)
end

-- An RGBA kvi image with an LZ4 payload: the 8-byte header ("KI", width,
-- height, format 3, flags 1), then one LZ4 block. love's LZ4 data carries the
-- decoded size in 4 bytes before the block.
local function kvi_image(dir, name)
  local bytes = file_bytes(dir, name)
  local w = bytes:byte(3) + bytes:byte(4) * 256
  local h = bytes:byte(5) + bytes:byte(6) * 256
  assert(bytes:sub(1, 2) == "KI" and bytes:byte(7) == 3 and bytes:byte(8) == 1, name)
  local size = w * h * 4
  local prefix = string.char(size % 256, math.floor(size / 256) % 256,
                             math.floor(size / 65536) % 256, math.floor(size / 16777216))
  local pixels = love.data.decompress("data", "lz4", prefix .. bytes:sub(9))
  return love.graphics.newImage(love.image.newImageData(w, h, "rgba8", pixels))
end

function love.load(args)
  if args[1] == "--bare" then
    bare = true
    return
  end
  local dir = args[1] or "zeppa2_assets"
  sheet = kvi_image(dir, "sprsheet_768p.kvi")
  for _, name in ipairs({"particle.png", "text_1x.png", "title_1x.png", "gui.png", "nova.png"}) do
    images[name] = love.graphics.newImage(file_data(dir, name))
  end
  -- The sprites the title draws, as in sprsheet_768p.mml and gui.png.
  local w, h = sheet:getDimensions()
  quads.background = love.graphics.newQuad(2, 2, 1024, 768, w, h)
  quads.vignette = love.graphics.newQuad(1542, 264, 256, 256, w, h)
  quads.bubble_b = love.graphics.newQuad(1804, 234, 36, 36, w, h)
  quads.bubble_w = love.graphics.newQuad(1842, 234, 36, 36, w, h)
  quads.double = love.graphics.newQuad(1880, 264, 60, 36, w, h)
  quads.panel = love.graphics.newQuad(1028, 388, 256, 192, w, h)
  local gw, gh = images["gui.png"]:getDimensions()
  quads.button = love.graphics.newQuad(1, 1, 128, 24, gw, gh)
  local ttf = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"
  if io.open(ttf, "rb") then
    font = love.graphics.newFont(file_data("/usr/share/fonts/truetype/dejavu", "DejaVuSans.ttf"), 18)
    big = love.graphics.newFont(file_data("/usr/share/fonts/truetype/dejavu", "DejaVuSans-Bold.ttf"), 64)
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
  g.setColor(1, 1, 1, 0.35)
  g.draw(sheet, quads.vignette, 0, 0, 0, 1024 / 256, 768 / 256)
  g.setColor(1, 1, 1, 0.55)
  for _, d in ipairs(drifters) do g.draw(sheet, quads[d.q], d.x, d.y, d.rot, 1, 1, 18, 18) end
  g.setColor(0.12, 0.13, 0.16, 1)
  g.setFont(big)
  g.printf("zeppa", 0, 125, 1024, "center")
  g.setColor(0.26, 0.29, 0.35, 1)
  g.setFont(font)
  g.printf("a game of bubbles and forces", 0, 197, 1024, "center")
  -- The buttons as the title places them: 134 x 24, 34 apart, labels on them.
  for i, label in ipairs({"Continue", "Levels", "Achievements", "Options", "Quit"}) do
    local y = 333 + (i - 1) * 34
    g.setColor(1, 1, 1, 1)
    g.draw(images["gui.png"], quads.button, 445, y - 12, 0, 134 / 128, 1)
    g.setColor(0.96, 0.97, 0.99, 1)
    g.printf(label, 0, y - 11, 1024, "center")
  end
  g.setColor(1, 1, 1, 0.8)
  g.draw(sheet, quads.panel, 445, 727, 0, 134 / 256, 24 / 192)
  g.setColor(0.96, 0.97, 0.99, 1)
  g.printf("Total score 0", 0, 728, 1024, "center")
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
