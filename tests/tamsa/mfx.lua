-- The table mfx: effects opened by the script, the volume, sounds, and
-- the services the engine owns.
local dir = os.tmpname()
os.remove(dir)
os.execute("mkdir -p " .. dir)

-- A 16-bit mono WAV of a 441 Hz sine, 0.2 s at 22050 Hz.
local function write_tone(path)
  local function u32(v) return string.char(v % 256, math.floor(v / 256) % 256,
                                           math.floor(v / 65536) % 256, math.floor(v / 16777216)) end
  local function u16(v) return string.char(v % 256, math.floor(v / 256) % 256) end
  local samples = {}
  for i = 0, 4409 do
    samples[#samples + 1] = u16(math.floor(8000 * math.sin(2 * math.pi * 441 * i / 22050)) % 65536)
  end
  local data = table.concat(samples)
  local f = io.open(path, "wb")
  f:write("RIFF", u32(36 + #data), "WAVE", "fmt ", u32(16), u16(1), u16(1), u32(22050),
          u32(44100), u16(2), u16(16), "data", u32(#data), data)
  f:close()
end
write_tone(dir .. "/tone.wav")
write_tone(dir .. "/hum.wav")
local desc = dir .. "/effects.mml"
mml.write({name = "mfx", value = "_", childs = {
  {name = "prefix", value = dir .. "/"},
  {name = "sounds", value = "_", childs = {
    {name = "s", value = "tone.wav"},
    {name = "s", value = "hum.wav", childs = {{name = "type", value = "ambient"}}},
  }},
  {name = "effects", value = "_", childs = {
    {name = "pop", value = "_", childs = {{name = "sound", value = "tone.wav"}}},
  }},
}}, desc)

expect_error("mfx not initialized", mfx.close)
sound.init()
mfx.init(desc)
expect_error("mfx already initialized", mfx.init, desc)

eq(mfx.snd_volume(), 1, "full volume at first")
mfx.snd_set_volume(0.25)
eq(mfx.snd_volume(), 0.25, "volume set")
mfx.snd_play("tone.wav")
mfx.snd_ambient("hum.wav", 0.5)
mfx.trigger("pop")
mfx.trigger("pop", vec2(1, 2))
mfx.trigger("pop", vec2(1, 2), 0.3)
mfx.trigger("pop", vec2(1, 2), 0.3, 9)  -- four arguments: nothing
mfx.update()
expect_error("bad arguments to mfx.trigger", mfx.trigger, "pop", 5)
expect_error("bad arguments to mfx.trigger", mfx.trigger, "pop", rect(0, 0, 1, 1), 0)
expect_error("string expected", mfx.snd_play)
expect_error("number expected", mfx.snd_set_volume, "loud")
expect_error("number expected", mfx.snd_ambient, "hum.wav")
mfx.close()
sound.close()
for _, f in ipairs({desc, dir .. "/tone.wav", dir .. "/hum.wav", dir}) do os.remove(f) end
