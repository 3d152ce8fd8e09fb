-- The game's main script: opens the shared look, the options and the level
-- list, registers every screen and pushes the title.
--
--   title         Continue, Levels, Achievements, Options, Quit
--   levels        the fifty levels with locks, stars and the total score
--   game          the field (the simulation's clock is this state's time)
--   menu          the pause card over the field (Escape, the pause button,
--                 and the end of the last level push it)
--   achievements  what was earned and what is still open
--   options       volumes, language, fullscreen
--   editor        a level editor (development switch "-e")

ui = require("ui")
settings = require("settings")

states.transition_len = 0.35

-- the development switch "-e", as the command line was read
dev_mode = select(7, csim.screen_info())

local screens = {"title", "levels", "game", "menu", "achievements", "options", "editor"}
for _, name in ipairs(screens) do
  states.register(name, require("screen_" .. name))
end

function game_init()
  ui.setup()
  settings.load()
  settings.apply_language()
  settings.apply_volumes()
  -- the command line's --fullscreen / --windowed, for this run only
  ZEPPA_FORCE_WINDOW_MODE = select(6, csim.screen_info())
  settings.apply_fullscreen()
  settings.start_music()
  clevels.reset("zeppa2_assets/levels.mml")
  -- A damaged progress file was kept aside and a new one started: say so.
  if clevels.store_was_damaged() then
    ui.toast(T("Progress file damaged"), T("kept aside, a new one was started"), 8)
  end
  -- The field is the virtual screen on the large layouts and 480 x 320 on
  -- the phone layouts (a wider phone screen shows it centred).
  local fw, fh = ui.w, ui.h
  if ui.small then fw, fh = 480, 320 end
  csim.init(ui.w, ui.h, fw, fh)
  states.push("title")
end

function game_close()
  csim.close()
  clevels.close()
  settings.stop_music()
  ui.close()
end
