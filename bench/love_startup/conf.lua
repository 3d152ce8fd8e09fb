-- The love peer of bench/startup.sh: a 1024x768 window like the game's at
-- that screen size, with the modules a game of this kind uses.
function love.conf(t)
  t.identity = "zeppa_startup_peer"
  t.window.title = "startup peer"
  t.window.width, t.window.height = 1024, 768
  t.window.vsync = 0
  t.modules.joystick, t.modules.physics, t.modules.video, t.modules.touch = false, false, false, false
end
