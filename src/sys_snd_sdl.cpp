/*
 * Plays WAV samples and Ogg Vorbis streams through OpenAL, using a fixed pool of loaded sounds and
 * a fixed table of playback sources. A sample is copied whole into one OpenAL buffer when it
 * loads; a stream keeps an stb_vorbis decoder and feeds two rotating buffers that sound_update
 * refills as they finish. sound_init or sound_init_offline must run first to open a device and
 * create every source. sound_update must then run regularly so streams keep flowing and finished
 * sources return to the table. Callers refer to playing sources by a counter handle rather than a
 * table index, because records move when one is released.
 */
#include "korvo/sys_snd_sdl.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <chrono>
#include <cstring>

#include "korvo/files.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/wav.h"

#define STB_VORBIS_HEADER_ONLY
#include <stb/stb_vorbis.h>

namespace {

// Sound handles are indices into this pool, so a valid handle is 0 to 63.
constexpr uint32_t kMaxSounds = 64;
// At most this many sounds play at once; once all are busy, sound_play_ex returns 0 instead of a
// handle.
constexpr uint32_t kMaxSources = 8;
constexpr int kStreamBufferBytes = 32768;
// The count of 16-bit values per stream buffer: 16384 values make 8192 stereo frames, about 0.19 s
// at 44100 Hz.
constexpr int kStreamBufferValues = kStreamBufferBytes / 2;
// Everything a stream's decoder may allocate comes from one block of this
// size, so a damaged file fails to open instead of taking unbounded memory
// and time. Ordinary music needs about 200 KB of it.
constexpr int kVorbisArenaBytes = 1 << 20;
// Without a usable device the mix goes to OpenAL Soft's loopback device, which
// is rendered (and thrown away) at this real-time rate from `sound_update`, so
// sources advance and finish as they would on a speaker.
constexpr int kSilentRate = 44100;

// One pool slot. in_use marks it taken, is_stream selects which group of fields is live, and
// volume is the gain given to new plays.
struct Sound {
    bool is_stream;
    // stream
    int16_t* decode_buffer;
    stb_vorbis* vorbis;
    char* vorbis_arena;
    int channels;
    int rate;
    // sample
    ALuint buffer;
    float volume;
    bool in_use;
};

// One playback record. Its al_source stays with the record whenever release_source moves it within
// the table.
struct Source {
    ALuint al_source;  // owned by the table slot, created once
    SourceHandle handle;
    SoundHandle sound;
    ALuint stream_buffers[2];
    bool loop;
    bool stream_ended;  // the decoder reached the end: play out what is queued
    float volume;
};

struct State {
    Sound sounds[kMaxSounds] = {};
    uint32_t sound_count = 0;
    // The playing records first (source_count of them); every record keeps
    // its OpenAL source from sound_init to sound_close.
    Source sources[kMaxSources] = {};
    uint32_t source_count = 0;
    // Starts at 1 because handle 0 means no source, both for find_source and for a refused play.
    SourceHandle source_handle_counter = 1;
    SoundStats stats = {};

    ALCdevice* audio_device = nullptr;
    ALCcontext* audio_context = nullptr;
    // Set while the mix goes to the loopback device.
    LPALCRENDERSAMPLESSOFT silent_render = nullptr;
    // The loopback device is mixed only by sound_render_offline, not by the wall clock.
    bool offline = false;
    std::chrono::steady_clock::time_point silent_clock = {};
};
State S;

// Looks up a loaded sound and reports a handle that is out of range or names a free slot.
Sound& sound_at(SoundHandle sound) {
    if (sound >= kMaxSounds || !S.sounds[sound].in_use) LOG_ERROR("Invalid sound handle %u", sound);
    return S.sounds[sound];
}

// Searches only the first source_count records, which are the playing ones. A released record has
// handle 0, so a stale handle finds nothing and returns -1.
int find_source(SourceHandle handle) {
    if (handle == 0) return -1;
    for (uint32_t i = 0; i < S.source_count; ++i)
        if (S.sources[i].handle == handle) return (int)i;
    return -1;
}

// Maps a WAV layout to an OpenAL format. Only mono or stereo at 8 or 16 bits are accepted.
ALenum _choose_sound_format(int channels, int bits) {
    if (channels == 1 && bits == 8) return AL_FORMAT_MONO8;
    if (channels == 1 && bits == 16) return AL_FORMAT_MONO16;
    if (channels == 2 && bits == 8) return AL_FORMAT_STEREO8;
    if (channels == 2 && bits == 16) return AL_FORMAT_STEREO16;
    LOG_ERROR("Bad sound format");
}

// Takes the first free slot and resets it to an empty Sound with volume 1. sound_count counts the
// slots in use.
SoundHandle take_slot() {
    if (S.sound_count >= kMaxSounds) LOG_ERROR("Sound pool overflow");
    for (uint32_t i = 0; i < kMaxSounds; ++i) {
        if (!S.sounds[i].in_use) {
            S.sounds[i] = Sound{};
            S.sounds[i].in_use = true;
            S.sounds[i].volume = 1.0f;
            ++S.sound_count;
            return i;
        }
    }
    LOG_ERROR("Sound pool overflow");
}

// Decodes the next buffer's worth of a stream into its decode buffer and
// returns the number of 16-bit values. At the end of the data the decoder is
// rewound; a looping stream keeps decoding from the start so the buffer is
// full and the loop has no gap, otherwise `ended` is set.
int stream_fill(Sound& s, bool loop, bool* ended) {
    int got = 0;
    bool logged = false, just_rewound = false;
    while (got < kStreamBufferValues) {
        // The count argument is in 16-bit values, but the result is in frames, so got grows by
        // frames times channels.
        int frames = stb_vorbis_get_samples_short_interleaved(
            s.vorbis, s.channels, s.decode_buffer + got, kStreamBufferValues - got);
        got += frames * s.channels;
        if (got >= kStreamBufferValues) break;
        if (!logged) LOG_INFO("End of stream");
        logged = true;
        // The decoder is rewound even when the stream does not loop, so the next play of this
        // sound starts from the beginning.
        stb_vorbis_seek_start(s.vorbis);
        if (!loop) {
            *ended = true;
            break;
        }
        // Example: stereo data with 1000 frames left gives got = 2000, then a rewind. If the call
        // straight after that rewind yields 0 frames, the padding below ends the loop instead of
        // letting it spin forever.
        if (frames == 0 && just_rewound) {  // nothing decodes at all: pad with silence
            memset(s.decode_buffer + got, 0, (size_t)(kStreamBufferValues - got) * 2);
            got = kStreamBufferValues;
            break;
        }
        just_rewound = true;
    }
    return got;
}

// Clears any earlier OpenAL error first, so the check afterwards reflects only this upload. The
// byte size is values times 2.
void stream_upload(const Sound& s, ALuint buffer, int values) {
    alGetError();
    alBufferData(buffer, s.channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, s.decode_buffer,
                 values * 2, s.rate);
    if (alGetError() != AL_NO_ERROR) LOG_ERROR("Streaming error: alBufferData");
}

// The error state was just read, and so cleared, by stream_upload.
void stream_queue(const Source& src, ALuint buffer) {
    alSourceQueueBuffers(src.al_source, 1, &buffer);
    if (alGetError() != AL_NO_ERROR) LOG_ERROR("Streaming error: alSourceQueueBuffers");
}

// Stops the source and detaches its buffers, then moves the record out of the active range.
void release_source(uint32_t index) {
    Source& src = S.sources[index];
    alSourceStop(src.al_source);
    if (S.sounds[src.sound].is_stream) {
        alGetError();
        ALint processed = 0;
        alGetSourcei(src.al_source, AL_BUFFERS_PROCESSED, &processed);
        while (processed-- > 0) {
            ALuint b;
            alSourceUnqueueBuffers(src.al_source, 1, &b);
        }
        // Setting AL_BUFFER to 0 on a stopped source empties its queue, which must happen before
        // the two stream buffers can be deleted.
        alSourcei(src.al_source, AL_BUFFER, 0);
        alDeleteBuffers(2, src.stream_buffers);
        if (alGetError() != AL_NO_ERROR) LOG_ERROR("Unable to delete sound stream buffers");
    } else {
        alSourcei(src.al_source, AL_BUFFER, 0);
    }
    // Keep the playing records at the front; the OpenAL sources travel along.
    Source freed = src;
    S.sources[index] = S.sources[S.source_count - 1];
    S.sources[S.source_count - 1] = freed;
    S.sources[S.source_count - 1].handle = 0;
    --S.source_count;
}

// Refills the finished buffers of a playing stream. Returns true when the
// stream has played out and its source was released.
bool service_stream(uint32_t index) {
    Source& src = S.sources[index];
    Sound& s = S.sounds[src.sound];
    ALint state = 0;
    alGetSourcei(src.al_source, AL_SOURCE_STATE, &state);
    // A paused stream is left alone; its processed buffers wait until it plays again.
    if (state == AL_PAUSED) return false;

    ALint processed = 0;
    alGetSourcei(src.al_source, AL_BUFFERS_PROCESSED, &processed);
    while (processed-- > 0) {
        ALuint buffer;
        alSourceUnqueueBuffers(src.al_source, 1, &buffer);
        // After the decoder ends, finished buffers are dropped rather than refilled, so the queue
        // drains and the source stops.
        if (src.stream_ended) continue;
        int values = stream_fill(s, src.loop, &src.stream_ended);
        if (values > 0) {
            stream_upload(s, buffer, values);
            stream_queue(src, buffer);
        }
    }

    // A source that plays out its queue before a refill arrives stops, so the state is read again
    // after queueing.
    alGetSourcei(src.al_source, AL_SOURCE_STATE, &state);
    if (state == AL_STOPPED) {
        ALint queued = 0;
        alGetSourcei(src.al_source, AL_BUFFERS_QUEUED, &queued);
        if (queued == 0) {  // the last buffer has played
            release_source(index);
            return true;
        }
        alSourcePlay(src.al_source);  // it ran dry before the refill
    }
    return false;
}

// Mixes the loopback device for the wall time since the last call, at kSilentRate. Example: 20 ms
// elapsed gives 882 frames, rendered in one call of 882.
void silent_catch_up() {
    auto now = std::chrono::steady_clock::now();
    double elapsed = std::chrono::duration<double>(now - S.silent_clock).count();
    if (elapsed > 0.25) elapsed = 0.25;  // after a long stall, do not mix seconds at once
    int frames = (int)(elapsed * kSilentRate);
    if (frames <= 0) return;
    // The clock moves only when at least one frame is rendered, so calls closer together than one
    // frame build up elapsed time instead of losing it.
    S.silent_clock = now;
    // Holds 1024 stereo 16-bit frames, the layout sound_init asks for when it opens the loopback
    // device.
    int16_t scratch[2 * 1024];
    while (frames > 0) {
        int n = frames < 1024 ? frames : 1024;
        S.silent_render(S.audio_device, scratch, n);
        frames -= n;
    }
}

// Gets the OpenAL Soft loopback functions through alcGetProcAddress. A loopback context must state
// its channels, sample type and rate, which the attribute list provides.
void open_loopback(ALCint type, ALCint rate) {
    auto open =
        (LPALCLOOPBACKOPENDEVICESOFT)alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT");
    S.silent_render = (LPALCRENDERSAMPLESSOFT)alcGetProcAddress(nullptr, "alcRenderSamplesSOFT");
    if (!open || !S.silent_render) LOG_ERROR("Unable to open audio device");
    S.audio_device = open(nullptr);
    if (!S.audio_device) LOG_ERROR("Unable to open audio device");
    const ALCint attrs[] = {ALC_FORMAT_CHANNELS_SOFT,
                            ALC_STEREO_SOFT,
                            ALC_FORMAT_TYPE_SOFT,
                            type,
                            ALC_FREQUENCY,
                            rate,
                            0};
    S.audio_context = alcCreateContext(S.audio_device, attrs);
    if (!S.audio_context) LOG_ERROR("Unable to create audio context");
    S.silent_clock = std::chrono::steady_clock::now();
}

// Creates one OpenAL source for every table record, once, with unit pitch and gain at the origin.
// Later plays reuse these sources.
void make_sources() {
    if (!alcMakeContextCurrent(S.audio_context)) LOG_ERROR("Unable to create audio context");

    alGetError();
    for (auto& src : S.sources) {
        alGenSources(1, &src.al_source);
        if (alGetError() != AL_NO_ERROR) LOG_ERROR("Unable to create sources");
        alSourcef(src.al_source, AL_PITCH, 1.0f);
        alSourcef(src.al_source, AL_GAIN, 1.0f);
        alSource3f(src.al_source, AL_POSITION, 0, 0, 0);
        alSource3f(src.al_source, AL_VELOCITY, 0, 0, 0);
        alSourcei(src.al_source, AL_LOOPING, AL_FALSE);
    }
    // The listener's forward vector is -z and its up vector is +y.
    const ALfloat orientation[] = {0, 0, -1, 0, 1, 0};
    alListener3f(AL_POSITION, 0, 0, 0);
    alListener3f(AL_VELOCITY, 0, 0, 0);
    alListenerfv(AL_ORIENTATION, orientation);
    if (alGetError() != AL_NO_ERROR) LOG_ERROR("Unable to set sources params");
}

}  // namespace

// Resets all state, then opens the default device. If there is none, it mixes 16-bit stereo into
// the loopback device, which silent_catch_up drains in real time.
void sound_init(void) {
    S = {};
    S.audio_device = alcOpenDevice(nullptr);
    if (S.audio_device) {
        S.audio_context = alcCreateContext(S.audio_device, nullptr);
        if (!S.audio_context) LOG_ERROR("Unable to create audio context");
    } else {
        LOG_WARNING("Unable to open audio device, sound is silent");
        open_loopback(ALC_SHORT_SOFT, kSilentRate);
    }
    make_sources();
    LOG_INFO("Sound initialized");
}

// Mixes float stereo at the caller's rate. Nothing is mixed until sound_render_offline is called,
// and sound_update does not catch up by wall time.
void sound_init_offline(int rate) {
    S = {};
    open_loopback(ALC_FLOAT_SOFT, rate);
    S.offline = true;
    make_sources();
    LOG_INFO("Sound initialized");
}

// out must hold frames times 2 floats, because the offline context is stereo.
void sound_render_offline(float* out, int frames) {
    if (!S.offline) LOG_ERROR("Sound is not offline");
    if (frames > 0) S.silent_render(S.audio_device, out, frames);
}

bool sound_is_open(void) { return S.audio_context != nullptr; }

// Sources are released first, so no buffer is still attached when sound_free deletes it. The
// sources are deleted before the context and device are closed.
void sound_close(void) {
    while (S.source_count > 0) release_source(S.source_count - 1);
    for (SoundHandle i = 0; i < kMaxSounds; ++i)
        if (S.sounds[i].in_use) sound_free(i);
    for (auto& src : S.sources) alDeleteSources(1, &src.al_source);
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(S.audio_context);
    alcCloseDevice(S.audio_device);
    S = {};
    LOG_INFO("Sound closed");
}

SoundHandle sound_load_sample(const char* path) {
    LOG_INFO("Loading sound from file %s", path);
    WavFile* wav = wav_load(path);
    ALenum format = _choose_sound_format(wav->channels, wav->bits_per_sample);
    SoundHandle handle = take_slot();
    Sound& s = S.sounds[handle];
    alGetError();
    alGenBuffers(1, &s.buffer);
    if (alGetError() != AL_NO_ERROR) LOG_ERROR("Unable to create sound buffer");
    // OpenAL takes whole frames only: a dangling partial frame is dropped.
    uint32_t frame = wav->channels * wav->bits_per_sample / 8u;
    // Example: for 16-bit stereo a frame is 4 bytes, so 1001 data bytes upload as 1000.
    alBufferData(s.buffer, format, wav->data, (ALsizei)(wav->data_size / frame * frame),
                 (ALsizei)wav->sample_rate);
    // alBufferData has already copied the data, so the WAV can be freed.
    wav_free(wav);
    return handle;
}

SoundHandle sound_load_stream(const char* path) {
    LOG_INFO("Loading sound stream %s", path);
    char* resource = path_to_resource(path);
    auto* arena = (char*)MEM_ALLOC(kVorbisArenaBytes);
    const stb_vorbis_alloc alloc{arena, kVorbisArenaBytes};
    int error = 0;
    // Every allocation the decoder makes comes from the arena, which stays owned by the slot until
    // sound_free.
    stb_vorbis* vorbis = stb_vorbis_open_filename(resource, &error, &alloc);
    MEM_FREE(resource);
    stb_vorbis_info info{};
    if (vorbis) info = stb_vorbis_get_info(vorbis);
    if (!vorbis || info.channels < 1 || info.channels > 2 || info.sample_rate < 1) {
        if (vorbis) stb_vorbis_close(vorbis);
        MEM_FREE(arena);
        LOG_ERROR("Unable to open ogg vorbis file %s", path);
    }
    SoundHandle handle = take_slot();
    Sound& s = S.sounds[handle];
    s.is_stream = true;
    s.vorbis = vorbis;
    s.vorbis_arena = arena;
    s.channels = info.channels;
    s.rate = (int)info.sample_rate;
    // Each stream sound has one decode buffer, and each of its sources fills from it.
    s.decode_buffer = (int16_t*)MEM_ALLOC(kStreamBufferBytes);
    return handle;
}

void sound_free(SoundHandle sound) {
    Sound& s = sound_at(sound);
    // The index is not advanced after a release, because the record swapped into i has not been
    // checked yet.
    for (uint32_t i = 0; i < S.source_count;) {
        if (S.sources[i].sound == sound)
            release_source(i);
        else
            ++i;
    }
    if (s.is_stream) {
        MEM_FREE(s.decode_buffer);
        stb_vorbis_close(s.vorbis);
        MEM_FREE(s.vorbis_arena);
    } else {
        alGetError();
        alDeleteBuffers(1, &s.buffer);
        if (alGetError() != AL_NO_ERROR) LOG_ERROR("Unable to delete sound buffer");
    }
    s = Sound{};
    --S.sound_count;
}

SourceHandle sound_play(SoundHandle sound) {
    // Streams loop by default; samples play once.
    return sound_play_ex(sound, sound_at(sound).is_stream);
}

SourceHandle sound_play_ex(SoundHandle sound, bool loop) {
    Sound& s = sound_at(sound);
    if (S.source_count >= kMaxSources) {
        LOG_WARNING("Skipping sound");
        return 0;
    }
    // The first record past the playing ones is free, and its OpenAL source already exists.
    Source& src = S.sources[S.source_count];
    src.handle = S.source_handle_counter++;
    if (src.handle == 0) src.handle = S.source_handle_counter++;  // after 2^32 plays
    src.sound = sound;
    src.loop = loop;
    src.stream_ended = false;
    src.volume = s.volume;
    ++S.source_count;

    alGetError();
    if (s.is_stream) {
        alGenBuffers(2, src.stream_buffers);
        if (alGetError() != AL_NO_ERROR) LOG_ERROR("Unable to create sound buffers for stream");
        // Looping of a stream happens in stream_fill, so the source must not loop its own queue.
        alSourcei(src.al_source, AL_LOOPING, AL_FALSE);
        // Primes both buffers. A short stream that does not loop may fill only one.
        for (ALuint buffer : src.stream_buffers) {
            if (src.stream_ended) break;
            int values = stream_fill(s, loop, &src.stream_ended);
            if (values == 0) break;
            stream_upload(s, buffer, values);
            stream_queue(src, buffer);
        }
    } else {
        alSourcei(src.al_source, AL_BUFFER, (ALint)s.buffer);
        alSourcei(src.al_source, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
    }
    alSourcef(src.al_source, AL_GAIN, s.volume);
    alSourcePlay(src.al_source);
    return src.handle;
}

void sound_stop(SoundHandle sound) {
    // Only stream sounds are stopped here; a sample handle changes nothing.
    if (!sound_at(sound).is_stream) return;
    for (uint32_t i = 0; i < S.source_count;) {
        if (S.sources[i].sound == sound)
            release_source(i);
        else
            ++i;
    }
}

float sound_get_volume(SoundHandle sound) { return sound_at(sound).volume; }

// The new volume applies to future plays. Only stream sources already playing get the new gain;
// playing samples keep theirs.
void sound_set_volume(SoundHandle sound, float volume) {
    Sound& s = sound_at(sound);
    s.volume = volume;
    if (!s.is_stream) return;
    for (uint32_t i = 0; i < S.source_count; ++i) {
        if (S.sources[i].sound != sound) continue;
        S.sources[i].volume = volume;
        alSourcef(S.sources[i].al_source, AL_GAIN, volume);
    }
}

float sound_get_length(SoundHandle sound) {
    Sound& s = sound_at(sound);
    if (s.is_stream) return 0.0f;
    ALint size = 0, frequency = 0, channels = 0, bits = 0;
    alGetBufferi(s.buffer, AL_SIZE, &size);
    alGetBufferi(s.buffer, AL_FREQUENCY, &frequency);
    alGetBufferi(s.buffer, AL_CHANNELS, &channels);
    alGetBufferi(s.buffer, AL_BITS, &bits);
    // Example: 44100 Hz stereo 16-bit gives 176400 bytes per second, so a buffer of 352800 bytes
    // lasts 2 s. Streams report 0.
    float bytes_per_second = (float)frequency * (float)channels * (float)bits / 8.0f;
    return bytes_per_second > 0 ? (float)size / bytes_per_second : 0.0f;
}

void sound_pause_ex(SourceHandle source) {
    int i = find_source(source);
    if (i >= 0) alSourcePause(S.sources[i].al_source);
}

// Only a paused source restarts, so a sample that has finished is not played again.
void sound_resume_ex(SourceHandle source) {
    int i = find_source(source);
    if (i < 0) return;
    ALint state = 0;
    alGetSourcei(S.sources[i].al_source, AL_SOURCE_STATE, &state);
    if (state == AL_PAUSED) alSourcePlay(S.sources[i].al_source);
}

void sound_stop_ex(SourceHandle source) {
    int i = find_source(source);
    if (i >= 0) release_source((uint32_t)i);
}

// Reads the live gain from OpenAL; an unknown handle gives 0.
float sound_get_volume_ex(SourceHandle source) {
    int i = find_source(source);
    if (i < 0) return 0.0f;
    ALfloat gain = 0;
    alGetSourcef(S.sources[i].al_source, AL_GAIN, &gain);
    return gain;
}

void sound_set_volume_ex(SourceHandle source, float volume) {
    int i = find_source(source);
    if (i < 0) return;
    S.sources[i].volume = volume;
    alSourcef(S.sources[i].al_source, AL_GAIN, volume);
}

float sound_get_pos_ex(SourceHandle source) {
    int i = find_source(source);
    // Position is reported only for samples; streams and unknown handles give 0.
    if (i < 0 || S.sounds[S.sources[i].sound].is_stream) return 0.0f;
    ALfloat seconds = 0;
    alGetSourcef(S.sources[i].al_source, AL_SEC_OFFSET, &seconds);
    return seconds;
}

void sound_set_pos_ex(SourceHandle source, float seconds) {
    int i = find_source(source);
    if (i < 0 || S.sounds[S.sources[i].sound].is_stream) return;
    alSourcef(S.sources[i].al_source, AL_SEC_OFFSET, seconds);
    alGetError();  // an offset outside the sample is refused and changes nothing
}

// Mixes the silent device, rebuilds the stats from zero, and then services each playing source. A
// sample whose source has stopped is released. The playing counts include sources released during
// this call.
void sound_update(void) {
    if (S.silent_render && !S.offline) silent_catch_up();
    S.stats = SoundStats{};
    for (const auto& s : S.sounds) {
        if (!s.in_use) continue;
        if (s.is_stream)
            ++S.stats.streams_loaded;
        else
            ++S.stats.samples_loaded;
    }
    // A released source takes the last active record into its place, which
    // has not been visited yet: look at the same index again.
    for (uint32_t i = 0; i < S.source_count;) {
        Source& src = S.sources[i];
        if (S.sounds[src.sound].is_stream) {
            ++S.stats.streams_playing;
            if (service_stream(i)) continue;
        } else {
            ++S.stats.samples_playing;
            ALint state = 0;
            alGetSourcei(src.al_source, AL_SOURCE_STATE, &state);
            if (state == AL_STOPPED) {
                release_source(i);
                continue;
            }
        }
        ++i;
    }
}

const SoundStats* sound_stats(void) { return &S.stats; }
