// zeppa_player: an automated player that searches pointer inputs solving the
// levels headless (through the simulation's driver) and keeps the best replay
// of every level and field size.
//
//   zeppa_player --levels zeppa2_assets/levels.mml --out replays [--tries N]
//                [--only l7] [--field 480x320|1024x768] [--max-seconds S]
//
// For each level and field it plays N attempts with a randomised greedy
// policy: every few steps it picks a goal (two bubbles of one colour to merge,
// a double to feed to a gravity or time bubble, or a double to burst on the
// other colour), weighted towards near ones, and pulls at the pair's midpoint,
// pulls at the special, or pushes the moving bubble from behind. The fastest
// win (fewest reactions on a tie) is written to OUT/WxH/NAME.zrpl, which is
// kept when it is better than the replay already there. One line per level
// and field goes to standard output:
//   l7 480x320 tries 40 wins 31 best 9.57 s reactions 4 steps 51234 kept new
// (`steps` counts every simulated step of the search; `kept` tells whether the
// stored replay is the new one or the old one).
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/log.h"
#include "zeppa2/levels.h"
#include "zeppa2/sim.h"
#include "zeppa2/simdrv.h"
#include "zeppa2/simreplay.h"

namespace {

struct Field {
    uint32_t w, h;
    int scr_size;
};
constexpr Field kFields[] = {{480, 320, 0}, {1024, 768, 1}};

// The policy's own generator (xorshift), apart from the simulation's.
struct Rng {
    uint64_t s;
    uint32_t next() {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return (uint32_t)(s >> 11);
    }
    float unit() { return (float)(next() & 0xFFFFFF) / 16777216.0f; }
    int below(int n) { return (int)(unit() * (float)n) % n; }
};

bool is_special(uint32_t f) { return (f & (BALL_GRAVITY | BALL_TIME)) != 0; }
bool is_double(uint32_t f) { return (f & BALL_DOUBLE) != 0; }
uint32_t colour(uint32_t f) { return f & BALL_WHITE; }

Vector2 wrap(Vector2 p, float w, float h) {
    p.x = std::fmod(std::fmod(p.x, w) + w, w);
    p.y = std::fmod(std::fmod(p.y, h) + h, h);
    return p;
}

struct Goal {
    uint32_t mover, target;  // ball indices
    int kind;                // 0 merge, 1 feed a special, 2 burst
    float dist;
};

// Policy parameters, drawn once per attempt.
struct Style {
    float temperature;  // distance scale of the goal choice
    float burst_weight;
    float push_share;  // share of "push from behind" actions
    int hold_min, hold_span;
    float behind;  // distance of the pushing pointer behind the mover
};

struct Attempt {
    bool won = false;
    float time = 0;
    uint32_t reactions = 0, steps = 0;
};

// One attempt of the level just started, until it is decided or max_steps ran.
Attempt play(const Field& f, Rng& rng, uint32_t max_steps) {
    Attempt out;
    Style st;
    st.temperature = 40.0f + 200.0f * rng.unit();
    st.burst_weight = 0.05f + 0.5f * rng.unit();
    st.push_share = 0.5f * rng.unit();
    st.hold_min = 6 + rng.below(20);
    st.hold_span = 1 + rng.below(40);
    st.behind = 15.0f + 50.0f * rng.unit();
    const float fw = (float)f.w, fh = (float)f.h;
    int hold = 0;
    SimDrvInput in{{0, 0}, 0};
    uint32_t mover = 0, target = 0;
    int action = 0;  // 0 pull midpoint, 1 pull at target, 2 push from behind
    while (!simdrv_outcome().decided && out.steps < max_steps) {
        uint32_t n = 0;
        const SimBall* balls = sim_balls(&n);
        if (hold <= 0 || mover >= n || target >= n || balls[mover].dead || balls[target].dead) {
            // Choose a new goal among all useful pairs.
            std::vector<Goal> goals;
            for (uint32_t i = 0; i < n; ++i) {
                if (balls[i].dead) continue;
                for (uint32_t j = 0; j < n; ++j) {
                    if (j == i || balls[j].dead) continue;
                    const uint32_t a = balls[i].flags, b = balls[j].flags;
                    int kind = -1;
                    if (!is_special(a) && !is_special(b)) {
                        if (j < i) continue;  // symmetric
                        if (colour(a) == colour(b))
                            kind = 0;
                        else if (is_double(a) || is_double(b))
                            kind = 2;
                    } else if (is_double(a) && is_special(b)) {
                        kind = 1;  // move the double i into the special j
                    }
                    if (kind < 0) continue;
                    const float d = std::sqrt(sim_distance(balls[i].pos, balls[j].pos, nullptr));
                    goals.push_back({i, j, kind, d});
                }
            }
            if (goals.empty()) {
                in = {{0, 0}, 0};
                hold = 10;
            } else {
                std::vector<float> w(goals.size());
                float total = 0;
                for (size_t g = 0; g < goals.size(); ++g) {
                    w[g] = std::exp(-goals[g].dist / st.temperature) *
                           (goals[g].kind == 2 ? st.burst_weight : 1.0f);
                    total += w[g];
                }
                float r = rng.unit() * total;
                size_t pick = 0;
                while (pick + 1 < goals.size() && r > w[pick]) r -= w[pick++];
                mover = goals[pick].mover;
                target = goals[pick].target;
                const float u = rng.unit();
                action = u < st.push_share ? 2 : (goals[pick].kind == 1 || u < 0.6f ? 1 : 0);
                hold = st.hold_min + rng.below(st.hold_span);
            }
        }
        if (hold > 0 && mover < n && target < n && !balls[mover].dead && !balls[target].dead) {
            Vector2 d;
            sim_distance(balls[mover].pos, balls[target].pos, &d);
            Vector2 p;
            uint8_t buttons = SIMDRV_LEFT;
            if (action == 0) {
                p = {balls[mover].pos.x + d.x * 0.5f, balls[mover].pos.y + d.y * 0.5f};
            } else if (action == 1) {
                p = balls[target].pos;
            } else {
                const float len = std::max(1e-3f, std::sqrt(d.x * d.x + d.y * d.y));
                p = {balls[mover].pos.x - d.x / len * st.behind,
                     balls[mover].pos.y - d.y / len * st.behind};
                buttons = SIMDRV_RIGHT;
            }
            p = wrap(p, fw, fh);
            const Vector2 off = sim_screen_offset();
            in = {{p.x + off.x, p.y + off.y}, buttons};
        }
        simdrv_step(&in);
        ++out.steps;
        --hold;
    }
    const SimDrvOutcome o = simdrv_outcome();
    out.won = o.won;
    out.time = o.time;
    out.reactions = o.reactions;
    return out;
}

bool better(const Attempt& a, const Attempt& b) {
    if (!b.won) return a.won;
    if (!a.won) return false;
    if (a.time != b.time) return a.time < b.time;
    return a.reactions < b.reactions;
}

// Plays a stored replay to measure it (false when there is none).
bool measure(const char* path, Attempt* out) {
    char err[160];
    SimReplay r{};
    if (!simreplay_load(path, &r, err, sizeof err)) return false;
    const bool ok = simdrv_play(&r, true);
    simreplay_free(&r);
    if (!ok) return false;
    const SimDrvOutcome o = simdrv_outcome();
    out->won = o.won;
    out->time = o.time;
    out->reactions = o.reactions;
    return true;
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: zeppa_player --levels LEVELS.mml --out DIR [--tries N] [--only NAME]\n"
            "                    [--field 480x320|1024x768] [--max-seconds S]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    const char* levels = nullptr;
    std::string out_dir, only, field_only;
    int tries = 40;
    float max_seconds = 120;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc) usage();
        const std::string a = argv[i];
        const char* v = argv[++i];
        if (a == "--levels")
            levels = v;
        else if (a == "--out")
            out_dir = v;
        else if (a == "--tries")
            tries = atoi(v);
        else if (a == "--only")
            only = v;
        else if (a == "--field")
            field_only = v;
        else if (a == "--max-seconds")
            max_seconds = (float)atof(v);
        else
            usage();
    }
    if (!levels || out_dir.empty() || tries < 1) usage();
    _async_init();
    log_set_level(0);
    mkdir(out_dir.c_str(), 0755);
    const uint32_t max_steps = (uint32_t)(max_seconds * 60);
    for (const Field& f : kFields) {
        const std::string fname = std::to_string(f.w) + "x" + std::to_string(f.h);
        if (!field_only.empty() && field_only != fname) continue;
        const std::string dir = out_dir + "/" + fname;
        mkdir(dir.c_str(), 0755);
        SimDrvConfig c = simdrv_default_config();
        c.field_w = c.screen_w = f.w;
        c.field_h = c.screen_h = f.h;
        c.scr_size = f.scr_size;
        c.seed = 1;
        c.levels_path = levels;
        c.record_events = false;
        c.record_replay = true;
        for (int n = 1; n <= 50; ++n) {
            const std::string name = "l" + std::to_string(n);
            if (!only.empty() && only != name) continue;
            const std::string path = dir + "/" + name + ".zrpl";
            Attempt best, stored;
            simdrv_open(&c);
            const bool have_stored = measure(path.c_str(), &stored) && stored.won;
            simdrv_close();
            Rng rng{0x9E3779B97F4A7C15ull ^ ((uint64_t)n << 20) ^ f.w};
            int wins = 0;
            uint64_t steps = 0;
            for (int t = 0; t < tries; ++t) {
                // Every attempt on a freshly opened driver: the simulation's
                // generator and clock then start as they do in a playback.
                simdrv_open(&c);
                if (!simdrv_start(name.c_str())) {
                    simdrv_close();
                    break;
                }
                const Attempt a = play(f, rng, max_steps);
                steps += a.steps;
                if (a.won) ++wins;
                if (better(a, best)) {
                    best = a;
                    if (!have_stored || better(best, stored))
                        if (!simreplay_save(path.c_str(), simdrv_replay())) {
                            fprintf(stderr, "zeppa_player: cannot write %s\n", path.c_str());
                            return 1;
                        }
                }
                simdrv_close();
            }
            const bool kept_new = best.won && (!have_stored || better(best, stored));
            const Attempt& shown = kept_new ? best : stored;
            if (shown.won)
                printf("%s %s tries %d wins %d best %.2f s reactions %u steps %llu kept %s\n",
                       name.c_str(), fname.c_str(), tries, wins, shown.time, shown.reactions,
                       (unsigned long long)steps, kept_new ? "new" : "old");
            else
                printf("%s %s tries %d wins 0 unsolved steps %llu\n", name.c_str(), fname.c_str(),
                       tries, (unsigned long long)steps);
            fflush(stdout);
        }
    }
    return 0;
}
