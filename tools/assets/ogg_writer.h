// The Ogg Vorbis writer of the asset and fixture tools (make_audio,
// make_sound_fixtures): encodes `frames` frames of `channels` channels at
// `rate` Hz with the variable bit rate encoder at `quality` (-0.1 to 1),
// reading each sample from `sample(channel, frame)` (-1 to 1). The stream
// serial is the caller's, so the same input gives the same bytes. A file
// that cannot be made, or a format the encoder refuses, ends the tool with
// status 1.
#pragma once

#include <functional>
#include <string>

void ogg_write(const std::string& path, int rate, int channels, float quality, int serial,
               long frames, const std::function<float(int channel, long frame)>& sample);
