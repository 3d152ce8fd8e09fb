-- The table sound, played through OpenAL's wave writer into test_wave (the
-- capture is complete once the device closes).

-- Ownership: a script opens and closes only its own sound output.
expect_error("sound not initialized", sound.close)
test_engine_open("sound")
expect_error("sound is owned by the engine", sound.init)
expect_error("sound not initialized", sound.close)
test_engine_close("sound")

sound.init()
expect_error("sound already initialized", sound.init)

local tone = test_tmp .. "tone.wav"
test_tone(tone, 0.25, 1000)
local s = sound.load_sample(tone)
near(sound.length(s), 0.25, "sample length", 0.001)
sound.set_volume(s, 0.5)
near(sound.volume(s), 0.5, "sound volume")

local stream = sound.load_stream(test_data .. "sound/tone441_mono.ogg")
eq(sound.length(stream), 0, "a stream has no length")

expect_error("wrong number of arguments provided to sound.play", sound.play)
expect_error("wrong number of arguments provided to sound.play", sound.play, s, true, 1)
expect_error("_SoundHandle.mt expected", sound.play, {})

local src = sound.play(s)
assert(src, "a source was started")
sound.set_src_volume(src, 0.75)
near(sound.src_volume(src), 0.75, "source volume")
sound.set_pos(src, 0.1)
assert(sound.pos(src) >= 0.1, "position moved")
sound.pause(src)
sound.resume(src)
expect_error("_SourceHandle.mt expected", sound.stop, s)
expect_error("_SoundHandle.mt expected", sound.volume, src)

-- Play the sample out, then a looping stream for a while.
local function wait(ms)
  local start = time.ms_current()
  while time.ms_current() - start < ms do sound.update() end
end
src = sound.play(s)
wait(400)
local loop = sound.play(stream, true)
assert(loop, "the stream started")
wait(500)
sound.stop(loop)
sound.stop(loop)  -- a finished source is ignored

-- Handles: freed once, never used after.
sound.free(s)
expect_error("sound used after it was freed", sound.free, s)
expect_error("sound used after it was freed", sound.play, s)
expect_error("sound used after it was freed", sound.length, s)
sound.free(stream)
sound.close()

local seconds, peak = test_listen(test_wave)
assert(seconds > 0.6, "heard the sample and the looping stream, got " .. seconds .. " s")
assert(peak > 0.05, "audible, peak " .. peak)
