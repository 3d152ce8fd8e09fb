// Runs the effects layer on OpenAL Soft's offline mix for a while and writes
// what was mixed, for tests that listen to what comes out:
//   mfx_player DESC OUT.wav SECS [trigger NAME | hold SOUND UNTIL]...
// "trigger" triggers the effect at the start; "hold" plays the sound every
// frame until UNTIL seconds. Frames are 16 ms of mix apart, and the effects'
// clock is the mix's own, so what is heard does not depend on how busy the
// machine is. OUT.wav is 32-bit float stereo at 44,100 Hz. The log goes to
// standard error; prints "done" at the end.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../wav_builder.h"
#include "korvo/async.h"
#include "korvo/log.h"
#include "korvo/mfx.h"
#include "korvo/sys_snd_sdl.h"

namespace {

constexpr int kRate = 44100;
int64_t g_mixed = 0;  // frames mixed so far

float mix_s() { return (float)((double)g_mixed / kRate); }

struct Hold {
    std::string sound;
    float until;
};

bool write_wav(const char* path, const std::vector<float>& mix) {
    using namespace wavbuild;
    const std::string bytes((const char*)mix.data(), mix.size() * sizeof(float));
    const std::string file = riff({fmt(2, kRate, 32, 16, kFloat), data_chunk(bytes)});
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    const bool written = fwrite(file.data(), 1, file.size(), f) == file.size();
    return fclose(f) == 0 && written;
}

}  // namespace

int main(int argc, char** argv) {
    _async_init();
    if (argc < 4) {
        fprintf(stderr,
                "usage: mfx_player DESC OUT.wav SECS [trigger NAME | hold SOUND UNTIL]...\n");
        return 2;
    }
    const double secs = atof(argv[3]);
    std::vector<std::string> triggers;
    std::vector<Hold> holds;
    for (int i = 4; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "trigger") == 0) {
            triggers.emplace_back(argv[++i]);
        } else if (strcmp(argv[i], "hold") == 0 && i + 2 < argc) {
            holds.push_back({argv[i + 1], (float)atof(argv[i + 2])});
            i += 2;
        }
    }
    sound_init_offline(kRate);
    mfx_set_clock(mix_s);
    mfx_init(argv[1]);
    mfx_preload();  // as the game does once it shows its first frame
    for (const auto& t : triggers) mfx_trigger(t.c_str());
    std::vector<float> mix;
    for (int frame = 1; mix_s() < secs; ++frame) {
        for (const auto& h : holds)
            if (mix_s() < h.until) mfx_snd_play(h.sound.c_str());
        mfx_update();
        sound_update();
        const int64_t until = (int64_t)frame * 16 * kRate / 1000;
        const size_t at = mix.size();
        mix.resize(at + 2 * (size_t)(until - g_mixed));
        sound_render_offline(mix.data() + at, (int)(until - g_mixed));
        g_mixed = until;
    }
    mfx_close();
    sound_close();
    if (!write_wav(argv[2], mix)) {
        fprintf(stderr, "mfx_player: cannot write %s\n", argv[2]);
        return 1;
    }
    printf("done\n");
    return 0;
}
