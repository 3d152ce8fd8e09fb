// Plays a level from a replay file headless and prints the outcome.
//
//   zeppa_replay [--digest] LEVELS.mml REPLAY
//
// The replay names the level, the seed and the field; LEVELS is the level
// list it was recorded with. The tuning values are the built-in ones. Output,
// one line:
//   won l3 time 12.35 s reactions 17 score 40 steps 741
//   lost l3 time 30.02 s reactions 9 steps 1801
//   unfinished l3 time 5.00 s reactions 2 steps 300
// With --digest the whole replay is played (past its outcome) and a second
// line follows: "digest " and 16 hex digits, a hash of every ball's state
// (position, previous position, angles, radius, mass, time scale, kind,
// liveness) after every step. Two builds that give the same digest for a
// replay moved every ball bit for bit alike.
// Exit status: 0 when played, 1 when the replay or the level cannot be used.
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "korvo/log.h"
#include "zeppa2/simdrv.h"
#include "zeppa2/simreplay.h"

namespace {

// FNV-1a over the bytes of the fields that make up a ball's state.
struct Digest {
    uint64_t h = 14695981039346656037ull;
    void add(const void* p, size_t n) {
        const unsigned char* b = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; i++) h = (h ^ b[i]) * 1099511628211ull;
    }
    void balls() {
        uint32_t n = 0;
        const SimBall* b = sim_balls(&n);
        add(&n, sizeof n);
        for (uint32_t i = 0; i < n; i++) {
            add(&b[i].pos, sizeof b[i].pos);
            add(&b[i].old_pos, sizeof b[i].old_pos);
            add(&b[i].angle, sizeof b[i].angle);
            add(&b[i].old_angle, sizeof b[i].old_angle);
            add(&b[i].radius, sizeof b[i].radius);
            add(&b[i].inv_mass, sizeof b[i].inv_mass);
            add(&b[i].time_scale, sizeof b[i].time_scale);
            add(&b[i].flags, sizeof b[i].flags);
            add(&b[i].dead, sizeof b[i].dead);
        }
    }
};

}  // namespace

int main(int argc, char** argv) {
    bool digest = argc == 4 && std::strcmp(argv[1], "--digest") == 0;
    if (digest) {
        argv++;
        argc--;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: zeppa_replay [--digest] LEVELS.mml REPLAY\n");
        return 1;
    }
    log_set_level(1);
    char err[160] = "";
    SimReplay replay{};
    if (!simreplay_load(argv[2], &replay, err, sizeof err)) {
        std::fprintf(stderr, "zeppa_replay: %s: %s\n", argv[2], err);
        return 1;
    }
    SimDrvConfig c = simdrv_default_config();
    c.field_w = replay.field_w;
    c.field_h = replay.field_h;
    c.screen_w = replay.screen_w;
    c.screen_h = replay.screen_h;
    c.scr_size = replay.scr_size;
    c.seed = replay.seed;
    c.levels_path = argv[1];
    c.record_events = false;
    if (c.field_w == 0 || c.field_h == 0 || c.field_w > 8192 || c.field_h > 8192 ||
        c.screen_w > 8192 || c.screen_h > 8192) {
        std::fprintf(stderr, "zeppa_replay: %s: bad field size %ux%u\n", argv[2], c.field_w,
                     c.field_h);
        simreplay_free(&replay);
        return 1;
    }
    simdrv_open(&c);
    int status = 0;
    Digest d;
    bool played = false;
    if (digest) {
        played = simdrv_start(replay.level);
        for (uint32_t i = 0; played && i < replay.steps.size; i++) {
            const SimReplayStep* rs =
                static_cast<const SimReplayStep*>(darray_get(&replay.steps, i));
            SimDrvInput in{rs->pointer, rs->buttons};
            simdrv_step(&in);
            d.balls();
        }
    } else {
        played = simdrv_play(&replay, true);
    }
    if (!played) {
        std::fprintf(stderr, "zeppa_replay: level %s is not in %s\n", replay.level, argv[1]);
        status = 1;
    } else {
        SimDrvOutcome o = simdrv_outcome();
        if (o.won)
            std::printf("won %s time %.2f s reactions %u score %u steps %u\n", replay.level, o.time,
                        o.reactions, o.score, o.steps);
        else if (o.lost)
            std::printf("lost %s time %.2f s reactions %u steps %u\n", replay.level, o.time,
                        o.reactions, o.steps);
        else
            std::printf("unfinished %s time %.2f s reactions %u steps %u\n", replay.level,
                        simdrv_time() - sim_start_time(), sim_reactions(), simdrv_steps());
        if (digest) std::printf("digest %016" PRIx64 "\n", d.h);
    }
    simdrv_close();
    simreplay_free(&replay);
    return status;
}
