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

void put_u32(std::string& s, uint32_t v) { s.append((const char*)&v, 4); }
void put_u16(std::string& s, uint16_t v) { s.append((const char*)&v, 2); }

bool write_wav(const char* path, const std::vector<float>& mix) {
    const uint32_t bytes = (uint32_t)(mix.size() * sizeof(float));
    std::string h = "RIFF";
    put_u32(h, 36 + bytes);
    h += "WAVEfmt ";
    put_u32(h, 16);
    put_u16(h, 3);  // IEEE float
    put_u16(h, 2);
    put_u32(h, kRate);
    put_u32(h, kRate * 8);
    put_u16(h, 8);
    put_u16(h, 32);
    h += "data";
    put_u32(h, bytes);
    FILE* f = fopen(path, "wb");
    if (!f) return false;
    bool ok = fwrite(h.data(), 1, h.size(), f) == h.size() &&
              fwrite(mix.data(), sizeof(float), mix.size(), f) == mix.size();
    return fclose(f) == 0 && ok;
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
