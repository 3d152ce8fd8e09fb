// zeppa_player: an automated player that searches pointer inputs solving the
// levels headless (through the simulation's driver) and keeps the best replay
// of every level and field size.
//
//   zeppa_player --levels zeppa2_assets/levels.mml --out replays [--tries N]
//                [--only l7[,l8...]] [--field 480x320|1024x768] [--max-seconds S]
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
//
// Other modes: `human` (the human-like player, the source of par), `blind`
// (the blind players' wins), and two for designing levels: `eval` prints a
// level's human win rates, medians, the par they give and the blind wins
// within par (times --blind-margin, default 1); `tune` jitters the spawns
// (kept inside the 480 x 320 field) and writes back to LEVELS.mml each layout
// that scores better: the human player's lower win rate (a rate under 0.3
// costs double), less half a point per blind win and a hundredth per second
// of the slower median. --human-tries sets the human attempts per field (24,
// as the report plays), --target-rate the rate at which tuning stops once no
// blind player wins, --tune-seed another sequence of moves.
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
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
#include "zeppa2/simplay.h"
#include "zeppa2/simreplay.h"

namespace {

struct Field {
    uint32_t w, h;
    int scr_size;
};
constexpr Field kFields[] = {{480, 320, 0}, {1024, 768, 1}};

using Rng = SimPlayRng;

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

// Copies the named level of the loaded list (left as it is when there is none).
void get_level(const char* name, LevelDef* out) {
    if (const LevelDef* d = levels_find(name)) *out = *d;
}

// A win counts for the stored replay only within the level's par (when the
// level has par values yet).
LevelDef g_par{};
bool in_par(const Attempt& a) {
    return a.won && (g_par.par_time == 0 || a.time <= (float)g_par.par_time) &&
           (g_par.par_reactions == 0 || a.reactions <= g_par.par_reactions);
}

bool better(const Attempt& a, const Attempt& b) {
    if (!in_par(b)) return in_par(a);
    if (!in_par(a)) return false;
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
            "                    [--field 480x320|1024x768] [--max-seconds S]\n"
            "                    [--mode search|human|blind|eval|tune] [--jobs J --job K]\n"
            "                    [--human-tries N] [--target-rate R] [--blind-stop N]\n"
            "                    [--blind-margin F] [--tune-seed N]\n");
    exit(2);
}

struct Options {
    const char* levels = nullptr;
    std::string out_dir, only, field_only, mode = "search";
    int tries = 40, jobs = 1, job = 0, human_tries = 12;
    float max_seconds = 120, target_rate = 0.8f;
    uint64_t tune_seed = 0;  // another sequence of tuning moves
};

SimDrvConfig config_for(const Field& f, const char* levels, uint32_t seed) {
    SimDrvConfig c = simdrv_default_config();
    c.field_w = c.screen_w = f.w;
    c.field_h = c.screen_h = f.h;
    c.scr_size = f.scr_size;
    c.seed = seed;
    c.levels_path = levels;
    c.record_events = false;
    c.record_replay = true;
    return c;
}

// The fast search of one level and field; keeps the best replay.
bool search_level(const Options& o, const Field& f, const std::string& fname,
                  const std::string& name, const std::string& path) {
    const uint32_t max_steps = (uint32_t)(o.max_seconds * 60);
    SimDrvConfig c = config_for(f, o.levels, 1);
    Attempt best, stored;
    simdrv_open(&c);
    g_par = LevelDef{};
    get_level(name.c_str(), &g_par);
    const bool have_stored = measure(path.c_str(), &stored) && in_par(stored);
    simdrv_close();
    Rng rng{0x9E3779B97F4A7C15ull ^ ((uint64_t)std::stoi(name.substr(1)) << 20) ^ f.w};
    int wins = 0;
    uint64_t steps = 0;
    for (int t = 0; t < o.tries; ++t) {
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
                    return false;
                }
        }
        simdrv_close();
    }
    const bool kept_new = in_par(best) && (!have_stored || better(best, stored));
    const Attempt& shown = kept_new ? best : stored;
    if (in_par(shown))
        printf("%s %s tries %d wins %d best %.2f s reactions %u steps %llu kept %s\n", name.c_str(),
               fname.c_str(), o.tries, wins, shown.time, shown.reactions, (unsigned long long)steps,
               kept_new ? "new" : "old");
    else
        printf("%s %s tries %d wins 0 unsolved steps %llu\n", name.c_str(), fname.c_str(), o.tries,
               (unsigned long long)steps);
    return true;
}

float percentile(std::vector<float> v, float q) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const float pos = q * (float)(v.size() - 1);
    const size_t i = (size_t)pos;
    if (i + 1 >= v.size()) return v.back();
    return v[i] + (v[i + 1] - v[i]) * (pos - (float)i);
}

// The human-like player: win rate, median win time and reactions; its best
// win within par on the replays' seed replaces a worse stored replay.
bool human_level(const Options& o, const Field& f, const std::string& fname,
                 const std::string& name, const std::string& path) {
    const uint32_t max_steps = (uint32_t)(o.max_seconds * 60);
    std::vector<float> times, reactions;
    Attempt stored;
    bool have_stored = false;
    {
        SimDrvConfig c = config_for(f, o.levels, 1);
        simdrv_open(&c);
        g_par = LevelDef{};
        get_level(name.c_str(), &g_par);
        have_stored = measure(path.c_str(), &stored) && in_par(stored);
        simdrv_close();
    }
    uint64_t steps = 0;
    for (int t = 0; t < o.tries; ++t) {
        // The simulation's seed changes between attempts, as it does between
        // a player's attempts in the game; seed 1 is the replays' seed.
        const uint32_t seed = 1 + (uint32_t)t % 3;
        SimDrvConfig c = config_for(f, o.levels, seed);
        simdrv_open(&c);
        LevelDef def{};
        if (!simdrv_start(name.c_str())) {
            simdrv_close();
            return true;
        }
        get_level(name.c_str(), &def);
        SimHumanParams hp;
        // Not tied to the level's name: a level keeps its results when the
        // levels are reordered.
        hp.seed = (uint64_t)t * 7919 + f.w;
        const SimPlayResult r = simplay_human(&hp, &def, max_steps);
        steps += r.steps;
        if (r.won) {
            times.push_back(r.time);
            reactions.push_back((float)r.reactions);
            // A win on the replays' seed is a replay candidate like the
            // search's (puzzle levels are often beyond the search).
            Attempt a;
            a.won = true, a.time = r.time, a.reactions = r.reactions;
            if (seed == 1 && (!have_stored || better(a, stored))) {
                if (!simreplay_save(path.c_str(), simdrv_replay())) {
                    fprintf(stderr, "zeppa_player: cannot write %s\n", path.c_str());
                    return false;
                }
                stored = a;
                have_stored = true;
            }
        }
        simdrv_close();
    }
    printf(
        "%s %s human tries %d wins %zu median %.2f s p75 %.2f s reactions %.0f p75 %.0f "
        "steps %llu\n",
        name.c_str(), fname.c_str(), o.tries, times.size(), percentile(times, 0.5f),
        percentile(times, 0.75f), percentile(reactions, 0.5f), percentile(reactions, 0.75f),
        (unsigned long long)steps);
    return true;
}

// The blind players on three seeds: wins within par (and at all, in
// --max-seconds) per level and field.
void blind_level(const Options& o, const Field& f, const std::string& fname,
                 const std::string& name) {
    const uint32_t max_steps = (uint32_t)(o.max_seconds * 60);
    int within = 0, ever = 0, runs = 0;
    std::string names;
    for (uint32_t seed = 1; seed <= 3; ++seed)
        for (uint32_t p = 0; p < SIMPLAY_BLIND_COUNT; ++p) {
            SimDrvConfig c = config_for(f, o.levels, seed);
            c.record_replay = false;
            simdrv_open(&c);
            LevelDef def{};
            if (!simdrv_start(name.c_str())) {
                simdrv_close();
                return;
            }
            get_level(name.c_str(), &def);
            const SimPlayResult r = simplay_blind(p, max_steps);
            simdrv_close();
            ++runs;
            if (!r.won) continue;
            ++ever;
            const bool in_par = def.par_time == 0 || r.time <= (float)def.par_time;
            if (in_par) {
                ++within;
                char buf[64];
                snprintf(buf, sizeof buf, " %s/%u:%.1fs", simplay_blind_name(p), seed, r.time);
                names += buf;
            }
        }
    printf("%s %s blind runs %d wins %d within-par %d%s\n", name.c_str(), fname.c_str(), runs, ever,
           within, names.c_str());
}

// ---- level design helper: evaluate a level, tune its layout ----

struct Eval {
    float rate[2] = {0, 0}, median[2] = {0, 0}, reactions[2] = {0, 0};
    uint32_t par = 0;
    int blind_within = 0, blind_runs = 0;
    std::string blind_names;
    float score = -1e9f;
};

// The par time rule (the level report applies the same one).
uint32_t par_time_of(float slower_median) {
    return (uint32_t)std::ceil(1.25f * slower_median + 2.0f);
}

int o_blind_stop = 4;  // blind wins after which an evaluation stops counting
// Blind runs count as wins up to this multiple of par: a margin that keeps a
// tuned layout blind-proof when par or the simulation moves a little.
float o_blind_margin = 1.0f;

// The blind players on both fields and three seeds: runs won, no input at
// all within 120 s, the others within `cap_s` seconds. Stops counting at
// `stop` wins.
int blind_wins(const LevelDef& def, float cap_s, bool tutorial, int stop, int* runs,
               std::string* names) {
    int within = 0;
    for (int k = 0; k < 2; ++k)
        for (uint32_t seed = 1; seed <= 3; ++seed)
            for (uint32_t p = 0; p < SIMPLAY_BLIND_COUNT; ++p) {
                if (tutorial && p != BLIND_NONE) continue;
                if (within >= stop) return within;  // bad enough: no need to count further
                SimDrvConfig c = config_for(kFields[k], nullptr, seed);
                c.record_replay = false;
                simdrv_open(&c);
                simdrv_start_level(&def);
                const uint32_t cap = p == BLIND_NONE ? 120 * 60 : (uint32_t)(cap_s * 60) + 1;
                const SimPlayResult r = simplay_blind(p, cap);
                simdrv_close();
                if (runs) ++*runs;
                if (r.won && (p == BLIND_NONE || r.time <= cap_s)) {
                    ++within;
                    if (names) {
                        char buf[64];
                        snprintf(buf, sizeof buf, " %s/%u/%d:%.1f", simplay_blind_name(p), seed, k,
                                 r.time);
                        *names += buf;
                    }
                }
            }
    return within;
}

Eval evaluate(const LevelDef& def, int tries, bool tutorial, float max_seconds) {
    Eval e;
    const uint32_t max_steps = (uint32_t)(max_seconds * 60);
    for (int k = 0; k < 2; ++k) {
        std::vector<float> times, reactions;
        for (int t = 0; t < tries; ++t) {
            SimDrvConfig c = config_for(kFields[k], nullptr, 1 + (uint32_t)t % 3);
            c.record_replay = false;
            simdrv_open(&c);
            simdrv_start_level(&def);
            SimHumanParams hp;
            // The same attempts as the human mode's, so the par found here
            // is the par the report sets.
            hp.seed = (uint64_t)t * 7919 + kFields[k].w;
            const SimPlayResult r = simplay_human(&hp, &def, max_steps);
            simdrv_close();
            if (r.won) times.push_back(r.time), reactions.push_back((float)r.reactions);
        }
        e.rate[k] = (float)times.size() / (float)tries;
        e.median[k] = percentile(times, 0.5f);
        e.reactions[k] = percentile(reactions, 0.5f);
    }
    if (e.rate[0] == 0 || e.rate[1] == 0) {
        e.score = -100 + e.rate[0] + e.rate[1];
        return e;
    }
    e.par = par_time_of(std::max(e.median[0], e.median[1]));
    e.blind_within = blind_wins(def, (float)e.par * o_blind_margin, tutorial, o_blind_stop,
                                &e.blind_runs, &e.blind_names);
    // A level the human player wins in fewer than a quarter of its tries on
    // either field is far worse than a slow one.
    const float rate = std::min(e.rate[0], e.rate[1]);
    e.score = rate - 2.0f * std::max(0.0f, 0.3f - rate) - 0.5f * (float)e.blind_within -
              0.01f * std::max(e.median[0], e.median[1]);
    return e;
}

void print_eval(const char* name, const Eval& e) {
    printf("%s human %.2f/%.2f median %.1f/%.1f s reactions %.0f/%.0f par %u blind %d/%d%s\n", name,
           e.rate[0], e.rate[1], e.median[0], e.median[1], e.reactions[0], e.reactions[1], e.par,
           e.blind_within, e.blind_runs, e.blind_names.c_str());
}

std::string fmt_num(float v) {
    char b[32];
    if (std::fabs(v - std::round(v)) < 1e-4f)
        snprintf(b, sizeof b, "%d", (int)std::lround(v));
    else
        snprintf(b, sizeof b, "%g", v);
    return b;
}

const char* kind_code(uint32_t k) {
    switch (k) {
        case KIND_WHITE: return "w";
        case KIND_DOUBLE_BLACK: return "db";
        case KIND_DOUBLE_WHITE: return "dw";
        case KIND_GRAVITY_BLACK: return "gb";
        case KIND_GRAVITY_WHITE: return "gw";
        case KIND_TIME_BLACK: return "tb";
        case KIND_TIME_WHITE: return "tw";
        default: return "b";
    }
}

// Rewrites the spawns of one level in the list, keeping everything else.
void write_spawns(const char* path, const LevelDef& def) {
    FILE* f = fopen(path, "rb");
    std::string text;
    char buf[4096];
    size_t n;
    while (f && (n = fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    if (f) fclose(f);
    const std::string head = std::string("(level ") + def.name;
    size_t at = text.find(head);
    while (at != std::string::npos && !std::isspace((unsigned char)text[at + head.size()]))
        at = text.find(head, at + 1);
    if (at == std::string::npos) return;
    const size_t sp = text.find("(spawns _", at);
    int depth = 0;
    size_t end = sp;
    for (; end < text.size(); ++end) {
        if (text[end] == '(') ++depth;
        if (text[end] == ')' && --depth == 0) break;
    }
    std::string out = "(spawns _\n";
    for (uint32_t i = 0; i < def.n_spawns; ++i) {
        const SpawnDef& d = def.spawns[i];
        out += std::string("      (") + kind_code(d.kind) + " " + fmt_num(d.pos.x) + "," +
               fmt_num(d.pos.y);
        if (d.vel.x != 0 || d.vel.y != 0)
            out += " (vel " + fmt_num(d.vel.x) + "," + fmt_num(d.vel.y) + ")";
        if (d.t != 0) out += " (t " + fmt_num(d.t) + ")";
        if (d.s != 0) out += " (s " + fmt_num(d.s) + ")";
        out += ")\n";
    }
    out += "    )";
    text = text.substr(0, sp) + out + text.substr(end + 1);
    f = fopen(path, "wb");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
}

float spawn_radius(uint32_t kind, float s) {
    if (kind & (BALL_GRAVITY | BALL_TIME)) return 16 + 4 * std::clamp(s, 0.0f, 2.0f);
    return (kind & BALL_DOUBLE) ? 24.0f : 16.0f;
}

bool layout_ok(const LevelDef& d) {
    for (uint32_t i = 0; i < d.n_spawns; ++i) {
        const SpawnDef& a = d.spawns[i];
        const float ra = spawn_radius(a.kind, a.s);
        // the spawn's circle inside [0, 480) x [0, 320) around the centre
        if (a.pos.x < -(240 - ra) || a.pos.x > 239 - ra || a.pos.y < -(160 - ra) ||
            a.pos.y > 159 - ra)
            return false;
        for (uint32_t j = 0; j < i; ++j) {
            const SpawnDef& b = d.spawns[j];
            if (b.t != a.t) continue;
            const float dx = a.pos.x - b.pos.x, dy = a.pos.y - b.pos.y;
            const float r = ra + spawn_radius(b.kind, b.s) + 6;
            if (dx * dx + dy * dy < r * r) return false;
        }
    }
    return true;
}

void tune_level(const Options& o, const std::string& name) {
    SimDrvConfig c = config_for(kFields[0], o.levels, 1);
    c.record_replay = false;
    simdrv_open(&c);
    LevelDef def{};
    get_level(name.c_str(), &def);
    simdrv_close();
    if (!def.name[0]) return;
    const bool tutorial = std::stoi(name.substr(1)) <= 5;
    Eval best = evaluate(def, o.human_tries, tutorial, o.max_seconds);
    print_eval(name.c_str(), best);
    fflush(stdout);
    if (o.mode == "eval") return;
    Rng rng{0x2545F4914F6CDD1Dull ^ (uint64_t)std::stoi(name.substr(1)) ^ (o.tune_seed << 8)};
    auto normal = [&rng]() {
        const float u = std::max(rng.unit(), 1e-7f), v = rng.unit();
        return std::sqrt(-2.0f * std::log(u)) * std::cos(6.2831853f * v);
    };
    LevelDef cur = def;
    for (int round = 0; round < o.tries; ++round) {
        const float sigma = 50.0f * (1.0f - 0.7f * (float)round / (float)o.tries);
        LevelDef cand = cur;
        for (int attempt = 0; attempt < 50; ++attempt) {
            cand = cur;
            for (uint32_t i = 0; i < cand.n_spawns; ++i) {
                if (rng.unit() < 0.5f) continue;
                SpawnDef& d = cand.spawns[i];
                d.pos.x = std::round(d.pos.x + sigma * normal());
                d.pos.y = std::round(d.pos.y + sigma * normal());
                // kept inside the small field
                const float r = spawn_radius(d.kind, d.s);
                d.pos.x = std::clamp(d.pos.x, -(240 - r), 239 - r);
                d.pos.y = std::clamp(d.pos.y, -(160 - r), 159 - r);
                if (d.vel.x != 0 || d.vel.y != 0) {
                    d.vel.x = std::round(d.vel.x + 0.3f * sigma * normal());
                    d.vel.y = std::round(d.vel.y + 0.3f * sigma * normal());
                }
            }
            if (layout_ok(cand)) break;
            cand = cur;
        }
        // A layout that more blind players win than the best one (at a par a
        // little above the best one's) is not worth the human player's time.
        if (best.par > 0 && blind_wins(cand, 1.2f * (float)best.par * o_blind_margin, tutorial,
                                       best.blind_within + 1, nullptr, nullptr) > best.blind_within)
            continue;
        const Eval e = evaluate(cand, o.human_tries, tutorial, o.max_seconds);
        if (e.score >= best.score) {
            best = e;
            cur = cand;
            printf("  round %d: ", round);
            print_eval(name.c_str(), e);
            fflush(stdout);
            write_spawns(o.levels, cur);
        }
        if (best.blind_within == 0 && std::min(best.rate[0], best.rate[1]) >= o.target_rate) break;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        if (i + 1 >= argc) usage();
        const std::string a = argv[i];
        const char* v = argv[++i];
        if (a == "--levels")
            o.levels = v;
        else if (a == "--out")
            o.out_dir = v;
        else if (a == "--tries")
            o.tries = atoi(v);
        else if (a == "--only")
            o.only = v;
        else if (a == "--field")
            o.field_only = v;
        else if (a == "--max-seconds")
            o.max_seconds = (float)atof(v);
        else if (a == "--mode")
            o.mode = v;
        else if (a == "--jobs")
            o.jobs = atoi(v);
        else if (a == "--job")
            o.job = atoi(v);
        else if (a == "--human-tries")
            o.human_tries = atoi(v);
        else if (a == "--target-rate")
            o.target_rate = (float)atof(v);
        else if (a == "--blind-stop")
            o_blind_stop = atoi(v);
        else if (a == "--tune-seed")
            o.tune_seed = strtoull(v, nullptr, 10);
        else if (a == "--blind-margin")
            o_blind_margin = (float)atof(v);
        else
            usage();
    }
    if (!o.levels || o.out_dir.empty() || o.tries < 1 || o.jobs < 1 || o.job < 0 || o.job >= o.jobs)
        usage();
    if (o.mode != "search" && o.mode != "human" && o.mode != "blind" && o.mode != "eval" &&
        o.mode != "tune")
        usage();
    _async_init();
    log_set_level(0);
    if (o.mode == "eval" || o.mode == "tune") {
        for (int n = 1; n <= 50; ++n) {
            const std::string name = "l" + std::to_string(n);
            if (!o.only.empty() && ("," + o.only + ",").find("," + name + ",") == std::string::npos)
                continue;
            if (n % o.jobs != o.job) continue;
            tune_level(o, name);
        }
        return 0;
    }
    mkdir(o.out_dir.c_str(), 0755);
    for (const Field& f : kFields) {
        const std::string fname = std::to_string(f.w) + "x" + std::to_string(f.h);
        if (!o.field_only.empty() && o.field_only != fname) continue;
        const std::string dir = o.out_dir + "/" + fname;
        mkdir(dir.c_str(), 0755);
        for (int n = 1; n <= 50; ++n) {
            const std::string name = "l" + std::to_string(n);
            if (!o.only.empty() && ("," + o.only + ",").find("," + name + ",") == std::string::npos)
                continue;
            if (n % o.jobs != o.job) continue;
            const std::string path = dir + "/" + name + ".zrpl";
            bool ok = true;
            if (o.mode == "search")
                ok = search_level(o, f, fname, name, path);
            else if (o.mode == "human")
                ok = human_level(o, f, fname, name, path);
            else
                blind_level(o, f, fname, name);
            if (!ok) return 1;
            fflush(stdout);
        }
    }
    return 0;
}
