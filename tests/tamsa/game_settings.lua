-- needs: display
-- The game's window mode (zeppa2_scripts/settings.lua): the stored option,
-- the start-up's override for one run, and the player's switch, which is
-- stored and ends the override.
local settings = dofile(test_data .. "../../zeppa2_scripts/settings.lua")
local store = test_tmp .. "progress.db"
keyval.init(store)
settings.load()  -- the defaults of an empty store
eq(settings.fullscreen, false, "windowed by default")
test_engine_open("video")

-- stored option, override -> the mode the window takes
local cases = {
  {false, nil, false},
  {true, nil, true},
  {true, "windowed", false},
  {false, "fullscreen", true},
  {true, "fullscreen", true},
  {false, "Fullscreen", false},  -- not an override: the stored option holds
  {true, 1, true},
}
for i, c in ipairs(cases) do
  settings.fullscreen, ZEPPA_FORCE_WINDOW_MODE = c[1], c[2]
  eq(settings.wants_fullscreen(), c[3], "case " .. i)
  settings.apply_fullscreen()
  eq(video.is_fullscreen(), c[3], "window in case " .. i)
end

-- The stored option comes back from the store; the override is never stored.
settings.fullscreen, ZEPPA_FORCE_WINDOW_MODE = false, "fullscreen"
settings.save()
settings.load()
eq(settings.fullscreen, false, "stored option")
eq(keyval.get("opt_fullscreen", true), false, "in the store")
settings.apply_fullscreen()
eq(video.is_fullscreen(), true, "forced on")

-- The player's switch is applied, stored at once and ends the override.
settings.set_fullscreen(false)
eq(video.is_fullscreen(), false, "switched off")
eq(ZEPPA_FORCE_WINDOW_MODE, nil, "override ended")
eq(keyval.get("opt_fullscreen", true), false, "stored")
settings.set_fullscreen(true)
eq(video.is_fullscreen(), true, "switched on")
eq(keyval.get("opt_fullscreen", false), true, "stored on")
settings.apply_fullscreen()
eq(video.is_fullscreen(), true, "stays on")

test_engine_close("video")
keyval.close()
