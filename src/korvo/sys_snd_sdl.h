// Sound output on OpenAL: WAV samples held in one buffer each, Ogg Vorbis
// streams decoded while they play, a pool of 8 sources and per-frame servicing.
// Everything runs on the main thread.
#pragma once

#include <cstdint>

// Index (0 to 63) of a loaded sound.
using SoundHandle = uint32_t;
// Id of one playing instance, unique for the run; 0 means nothing was started.
using SourceHandle = uint32_t;

struct SoundStats {
    uint32_t samples_loaded;
    uint32_t streams_loaded;
    uint32_t samples_playing;
    uint32_t streams_playing;
};

// Opens the default audio device (or, when there is none, a silent output
// with a warning) and creates the 8 sources.
void sound_init(void);
// For tools and tests that listen to the mix: instead of a device, OpenAL
// Soft's loopback output (stereo, 32-bit float, `rate` frames a second) that
// mixes only when sound_render_offline asks, so the mix follows the caller's
// clock to the frame however late the caller runs. Closed by sound_close.
void sound_init_offline(int rate);
// Mixes the next `frames` frames into `out` (2 * frames floats, left first).
// Fatal "Sound is not offline" unless opened by sound_init_offline.
void sound_render_offline(float* out, int frames);
// Stops everything, frees the sounds still loaded, deletes the sources and
// closes the device.
void sound_close(void);
// True from sound_init until sound_close.
bool sound_is_open(void);

SoundHandle sound_load_sample(const char* path);
SoundHandle sound_load_stream(const char* path);
void sound_free(SoundHandle sound);

// Plays a stream looping and a sample once.
SourceHandle sound_play(SoundHandle sound);
// Returns 0, with the warning "Skipping sound", when all 8 sources are busy.
SourceHandle sound_play_ex(SoundHandle sound, bool loop);
// Stops every source playing a stream; does nothing for a sample.
void sound_stop(SoundHandle sound);

float sound_get_volume(SoundHandle sound);
// Used by every later play; a stream's playing sources take it at once.
void sound_set_volume(SoundHandle sound, float volume);
// Seconds of a sample; 0 for a stream.
float sound_get_length(SoundHandle sound);

// Source functions ignore a handle that is not playing (getters return 0).
void sound_pause_ex(SourceHandle source);
void sound_resume_ex(SourceHandle source);
void sound_stop_ex(SourceHandle source);
float sound_get_volume_ex(SourceHandle source);
void sound_set_volume_ex(SourceHandle source, float volume);
// Playback offset of a sample in seconds; 0 and no effect for a stream.
float sound_get_pos_ex(SourceHandle source);
void sound_set_pos_ex(SourceHandle source, float seconds);

// Once per frame: refills streams, releases finished sources, recounts stats.
void sound_update(void);
const SoundStats* sound_stats(void);
