// Plays one sound through the engine's sound output and reports what happened,
// for tests that listen to the real output (OpenAL Soft's wave writer) or need
// OpenAL configured before its first call.
//   sound_player sample PATH                 plays a WAV once, to its end
//   sound_player stream PATH once|loop SECS  plays a stream for at most SECS
// Prints "finished" when the sound ended by itself, "stopped" when it was
// stopped after SECS. The log goes to standard error.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "korvo/async.h"
#include "korvo/log.h"
#include "korvo/sys_snd_sdl.h"

namespace {

// Services the output every 5 ms until the source is released or `secs` pass.
bool play_until_done(SourceHandle source, double secs) {
    auto start = std::chrono::steady_clock::now();
    while (std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < secs) {
        sound_update();
        if (sound_get_volume_ex(source) == 0.0f) return true;  // no longer playing
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sound_stop_ex(source);
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    _async_init();
    if (argc < 3) {
        fprintf(stderr, "usage: sound_player sample|stream PATH [once|loop SECS]\n");
        return 2;
    }
    bool stream = strcmp(argv[1], "stream") == 0;
    sound_init();
    SoundHandle sound = stream ? sound_load_stream(argv[2]) : sound_load_sample(argv[2]);
    bool loop = stream && argc > 3 && strcmp(argv[3], "loop") == 0;
    double secs = stream && argc > 4 ? atof(argv[4]) : 10.0;
    SourceHandle source = sound_play_ex(sound, loop);
    bool finished = play_until_done(source, secs);
    printf("%s\n", finished ? "finished" : "stopped");
    sound_free(sound);
    sound_close();
    return 0;
}
