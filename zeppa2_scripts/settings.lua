-- The player's options, kept in the progress store and applied at start and
-- whenever they change: music and effects volumes, the language, fullscreen.

local settings = {}

-- Languages offered: the file under the asset folder ("base" is the
-- built-in English of the scripts).
settings.languages = {
  {id = "base", name = "English"},
  {id = "de.loc", name = "Deutsch"},
}

local music_src = nil
local music = nil

function settings.load()
  settings.music = keyval.get("opt_music", 0.6)
  settings.effects = keyval.get("opt_effects", 0.8)
  settings.lang = keyval.get("opt_lang", "base")
  settings.fullscreen = keyval.get("opt_fullscreen", false)
end

function settings.save()
  keyval.set("opt_music", settings.music)
  keyval.set("opt_effects", settings.effects)
  keyval.set("opt_lang", settings.lang)
  keyval.set("opt_fullscreen", settings.fullscreen)
  -- on disk before the frame that shows the new value
  keyval.commit()
end

function settings.apply_language()
  local known = false
  for _, l in ipairs(settings.languages) do
    if l.id == settings.lang then known = true end
  end
  if not known then settings.lang = "base" end
  loc.select(settings.loc_file(settings.lang))
end

-- Music and effects play at this share of their volumes while the pause
-- card shows.
local DUCKED = 0.35
local ducked = false

function settings.apply_volumes()
  local f = ducked and DUCKED or 1
  mfx.snd_set_volume(settings.effects * f)
  if music_src then sound.set_src_volume(music_src, settings.music * f) end
end

-- Lowers (on) or restores the volumes; the stored options stay as they are.
function settings.duck(on)
  if ducked == on then return end
  ducked = on
  settings.apply_volumes()
end

-- The translation file loc.select takes for a language id.
function settings.loc_file(id)
  if id == "base" then return "base" end
  return "zeppa2_assets/" .. id
end

-- The window mode is decided here and nowhere else. The stored option holds
-- unless the start-up sets the global ZEPPA_FORCE_WINDOW_MODE to "fullscreen"
-- or "windowed" (main.lua takes it from csim.screen_info, which has it from
-- the command line's --fullscreen and --windowed): that wins for this run
-- and is not stored. Any other value, nil included, leaves the
-- stored option in charge. The player's switch on the options screen ends
-- the override (settings.set_fullscreen).
function settings.wants_fullscreen()
  local forced = ZEPPA_FORCE_WINDOW_MODE
  if forced == "fullscreen" then return true end
  if forced == "windowed" then return false end
  return settings.fullscreen == true
end

-- Puts the window in the mode decided above; a platform that cannot switch
-- keeps its mode (the engine logs why) and the options screen shows the mode
-- the window really has.
function settings.apply_fullscreen()
  local want = settings.wants_fullscreen()
  if video.is_fullscreen() ~= want then video.set_fullscreen(want) end
end

-- The player's choice: stored at once, applied, and it holds from now on.
function settings.set_fullscreen(on)
  settings.fullscreen = on
  ZEPPA_FORCE_WINDOW_MODE = nil
  settings.save()
  settings.apply_fullscreen()
end

function settings.start_music()
  local path = "zeppa2_assets/music.ogg"
  if not file.exists(path) then return end
  music = sound.load_stream(path)
  music_src = sound.play(music, true)
  settings.apply_volumes()
end

function settings.stop_music()
  if music_src then sound.stop(music_src) end
  if music then sound.free(music) end
  music_src, music = nil, nil
end

function settings.language_name()
  for _, l in ipairs(settings.languages) do
    if l.id == settings.lang then return l.name end
  end
  return "English"
end

function settings.next_language()
  for i, l in ipairs(settings.languages) do
    if l.id == settings.lang then
      settings.lang = settings.languages[i % #settings.languages + 1].id
      break
    end
  end
  settings.apply_language()
  settings.save()
end

return settings
