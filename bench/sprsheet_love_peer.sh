#!/usr/bin/env bash
# Peer for sprsheet_script_bench, for comparison only: the same frame of 2,000
# rotated, tinted 32x32 sprites drawn from Lua in Debian's `love` (two calls a
# sprite: setColor and draw with a quad). Prints the median microseconds per
# frame spent in the drawing loop (presenting not counted) and per sprite.
#   bench/sprsheet_love_peer.sh [frames]   (under xvfb-run when there is no screen)
set -euo pipefail
frames=${1:-400}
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
local frames, n = $frames, 2000
local image, quad
local pos_x, pos_y, rot = {}, {}, {}
local times = {}
function love.load()
  local d = love.image.newImageData(64, 64)
  d:mapPixel(function() return 1, 1, 1, 1 end)
  image = love.graphics.newImage(d)
  quad = love.graphics.newQuad(0, 0, 32, 32, 64, 64)
  love.math.setRandomSeed(7)
  for i = 1, n do
    pos_x[i], pos_y[i], rot[i] = love.math.random() * 768, love.math.random() * 568, love.math.random() * 6.28
  end
end
function love.draw()
  local g = love.graphics
  local t0 = love.timer.getTime()
  for i = 1, n do
    g.setColor(1, 0.5, 0.25, 1)
    g.draw(image, quad, pos_x[i], pos_y[i], rot[i], 1, 1, 16, 16)
  end
  times[#times + 1] = love.timer.getTime() - t0
  if #times == frames then
    table.sort(times)
    local m = times[math.floor(frames / 2)]
    print(string.format("love: %.1f us/frame, %.1f ns/sprite (%d sprites, median of %d frames)",
                        m * 1e6, m * 1e9 / n, n, frames))
    love.event.quit()
  end
end
LUA
love "$dir"
