#!/usr/bin/env bash
# Runs the video_bench scene (N rotated, tinted 32x32 sprites cut from 256x256
# textures, one texture or four interleaved, 800x600 window) in Debian's `love`
# as a peer, for comparison only. Prints median CPU and wall milliseconds per
# presented frame; compare with build/bench/bench/video_bench run alongside.
#   bench/love_peer.sh [frames per N]
set -euo pipefail
frames=${1:-12}
if ! command -v love >/dev/null; then
  SUDO=""; [ "$(id -u)" -ne 0 ] && SUDO="sudo"
  $SUDO apt-get install -y -qq --no-install-recommends love >/dev/null
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cat > "$dir/conf.lua" <<'LUA'
function love.conf(t)
  t.window.width, t.window.height, t.window.vsync = 800, 600, 0
  t.modules.audio, t.modules.sound, t.modules.joystick = false, false, false
end
LUA
cat > "$dir/main.lua" <<LUA
local frames = $frames
local counts = {1000, 5000, 20000, 50000}
local images, quads = {}, {}
local ffi = require("ffi")
ffi.cdef[[ typedef struct { long tv_sec; long tv_nsec; } ts_t; int clock_gettime(int, ts_t*); ]]
local ts = ffi.new("ts_t")
local function ms(clock) ffi.C.clock_gettime(clock, ts); return tonumber(ts.tv_sec) * 1e3 + tonumber(ts.tv_nsec) / 1e6 end
local function median(t) table.sort(t); local n = #t; return n % 2 == 1 and t[(n + 1) / 2] or (t[n / 2] + t[n / 2 + 1]) / 2 end
function love.load()
  for v = 0, 3 do
    local d = love.image.newImageData(256, 256)
    d:mapPixel(function(x, y) return ((x + v * 60) % 256) / 255, y / 255, ((bit.bxor(x, y) * 3) % 256) / 255, ((x + y) % 32 ~= 0) and 1 or 0.5 end)
    images[v + 1] = love.graphics.newImage(d)
  end
  for cy = 0, 7 do for cx = 0, 7 do quads[#quads + 1] = love.graphics.newQuad(cx * 32, cy * 32, 32, 32, 256, 256) end end
end
local function scene(n, textures, seed)
  love.math.setRandomSeed(seed)
  local s = {}
  for i = 1, n do
    s[i] = {love.math.random() * 768, love.math.random() * 568, (love.math.random() * 2 - 1) * 3.14159,
            love.math.random(), love.math.random(), love.math.random(), quads[love.math.random(64)], (i - 1) % textures + 1}
  end
  return s
end
local ci, tex, done, cpu, wall, sprites = 1, 1, -1, {}, {}, nil
local t_cpu, t_wall
function love.draw()
  if done >= 0 then cpu[#cpu + 1] = ms(2) - t_cpu; wall[#wall + 1] = ms(1) - t_wall end
  if done == frames then
    print(string.format("%7d %4d %9.2f (%9.2f)", counts[ci], tex == 1 and 1 or 4, median(cpu), median(wall)))
    io.stdout:flush()
    if tex == 1 then tex = 4 else tex = 1; ci = ci + 1 end
    done, cpu, wall, sprites = -1, {}, {}, nil
    if ci > #counts then love.event.quit(); return end
  end
  if not sprites then sprites = scene(counts[ci], tex, counts[ci] + tex) end
  t_cpu, t_wall = ms(2), ms(1)
  for i = 1, #sprites do
    local p = sprites[i]
    love.graphics.setColor(p[4], p[5], p[6], 1)
    love.graphics.draw(images[p[8]], p[7], p[1] + 16, p[2] + 16, p[3], 1, 1, 16, 16)
  end
  done = done + 1
end
LUA
echo "love peer: median ms per presented frame, CPU (wall)"
run=(love "$dir")
if [ -z "${DISPLAY:-}" ]; then
  run=(xvfb-run -a -s "-screen 0 1024x768x24 -nolisten tcp -noreset" "${run[@]}")
fi
"${run[@]}"
