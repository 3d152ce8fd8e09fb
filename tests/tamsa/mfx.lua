-- The table mfx: effects opened by the script, the volume, sounds, and
-- the services the engine owns.
local here = debug.getinfo(1, "S").source:match("^@(.*/)") or "./"
local dir = os.tmpname()
os.remove(dir)
os.execute("mkdir -p " .. dir)
local desc = dir .. "/effects.mml"
mml.write({name = "mfx", value = "_", childs = {
  {name = "prefix", value = here .. "../data/sound/"},
  {name = "sounds", value = "_", childs = {
    {name = "s", value = "tone441_mono.ogg"},
    {name = "s", value = "tone882_stereo.ogg", childs = {{name = "type", value = "ambient"}}},
  }},
  {name = "effects", value = "_", childs = {
    {name = "pop", value = "_", childs = {{name = "sound", value = "tone441_mono.ogg"}}},
  }},
}}, desc)

expect_error("mfx not initialized", mfx.close)
sound.init()
mfx.init(desc)
expect_error("mfx already initialized", mfx.init, desc)

eq(mfx.snd_volume(), 1, "full volume at first")
mfx.snd_set_volume(0.25)
eq(mfx.snd_volume(), 0.25, "volume set")
mfx.snd_play("tone441_mono.ogg")
mfx.snd_ambient("tone882_stereo.ogg", 0.5)
mfx.trigger("pop")
mfx.trigger("pop", vec2(1, 2))
mfx.trigger("pop", vec2(1, 2), 0.3)
mfx.trigger("pop", vec2(1, 2), 0.3, 9)  -- four arguments: nothing
mfx.update()
expect_error("bad arguments to mfx.trigger", mfx.trigger, "pop", 5)
expect_error("bad arguments to mfx.trigger", mfx.trigger, "pop", rect(0, 0, 1, 1), 0)
expect_error("string expected", mfx.snd_play)
expect_error("number expected", mfx.snd_set_volume, "loud")
expect_error("number expected", mfx.snd_ambient, "tone882_stereo.ogg")
mfx.close()
sound.close()
os.remove(desc)
os.remove(dir)
