// Runs the effects layer on the real sound output for a while, on the wall
// clock, for tests that listen to what comes out (OpenAL Soft's wave writer).
//   mfx_player DESC SECS [trigger NAME | hold SOUND UNTIL]...
// "trigger" triggers the effect at the start; "hold" plays the sound every
// frame until UNTIL seconds. Frames are 16 ms apart. The log goes to
// standard error; prints "done" at the end.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "korvo/async.h"
#include "korvo/log.h"
#include "korvo/mfx.h"
#include "korvo/sys_snd_sdl.h"

namespace {

std::chrono::steady_clock::time_point g_start;

float wall_s() {
    return std::chrono::duration<float>(std::chrono::steady_clock::now() - g_start).count();
}

struct Hold {
    std::string sound;
    float until;
};

}  // namespace

int main(int argc, char** argv) {
    _async_init();
    if (argc < 3) {
        fprintf(stderr, "usage: mfx_player DESC SECS [trigger NAME | hold SOUND UNTIL]...\n");
        return 2;
    }
    const float secs = (float)atof(argv[2]);
    std::vector<std::string> triggers;
    std::vector<Hold> holds;
    for (int i = 3; i + 1 < argc; ++i) {
        if (strcmp(argv[i], "trigger") == 0) {
            triggers.emplace_back(argv[++i]);
        } else if (strcmp(argv[i], "hold") == 0 && i + 2 < argc) {
            holds.push_back({argv[i + 1], (float)atof(argv[i + 2])});
            i += 2;
        }
    }
    sound_init();
    mfx_set_clock(wall_s);
    mfx_init(argv[1]);
    mfx_preload();  // as the game does once it shows its first frame
    g_start = std::chrono::steady_clock::now();
    for (const auto& t : triggers) mfx_trigger(t.c_str());
    for (int frame = 1; wall_s() < secs; ++frame) {
        for (const auto& h : holds)
            if (wall_s() < h.until) mfx_snd_play(h.sound.c_str());
        mfx_update();
        sound_update();
        std::this_thread::sleep_until(g_start + std::chrono::milliseconds(16 * frame));
    }
    mfx_close();
    sound_close();
    printf("done\n");
    return 0;
}
