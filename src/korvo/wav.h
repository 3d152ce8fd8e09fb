// RIFF WAVE reader for uncompressed PCM sound.
#pragma once

#include <cstdint>

struct WavFile {
    uint32_t sample_rate;
    uint16_t bits_per_sample;
    uint16_t channels;
    uint32_t data_size;  // bytes
    uint8_t* data;       // tracked block of data_size bytes
};

// Reads a PCM WAV file (8 or 16 bits, mono or stereo). Every failure is fatal:
// "Bad file type", "Bad wave id", "Not format chunk", "Bad sound format",
// "Data id is not 'data'", or the file layer's reading error for a short file.
// The record is a tracked block; release it with `wav_free`.
WavFile* wav_load(const char* path);
void wav_free(WavFile* wav);
