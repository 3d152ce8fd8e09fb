// Writes the small Ogg Vorbis sine tones the sound tests play. Built with the
// project; run from the repository root:
//   build/test/tools/make_sound_fixtures tests/data/sound
#include <cmath>
#include <string>

#include "ogg_writer.h"

// A sine of `hz` at half amplitude, `frames` long, in every channel; a fixed
// serial keeps the output reproducible.
static void write_tone(const std::string& path, int rate, int channels, double hz, long frames) {
    ogg_write(path, rate, channels, 0.3f, 1234, frames,
              [&](int, long i) { return (float)(0.5 * sin(2.0 * M_PI * hz * (double)i / rate)); });
}

int main(int argc, char** argv) {
    std::string dir = argc > 1 ? argv[1] : ".";
    // 0.3 s of 441 Hz (a period of exactly 50 frames) at 22050 Hz: shorter
    // than one stream buffer, so a loop point falls inside every buffer.
    write_tone(dir + "/tone441_mono.ogg", 22050, 1, 441.0, 6615);
    // 0.5 s of 882 Hz stereo at 44100 Hz: spans several stream buffers.
    write_tone(dir + "/tone882_stereo.ogg", 44100, 2, 882.0, 22050);
    return 0;
}
