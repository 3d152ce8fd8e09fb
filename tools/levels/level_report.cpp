// level_report: plays every stored replay headless and writes the level report
// (a Markdown table and a PNG plot of the difficulty curve); with --set-par it
// also sets each level's par and best values in the level list.
//
//   level_report --levels zeppa2_assets/levels.mml --replays replays
//                --search replays/search.txt --human replays/human.txt
//                --blind replays/blind.txt --md docs/levels.md
//                --png docs/levels.png [--set-par]
//
// Par values come from the human-like player (zeppa_player --mode human), M
// and R the larger of the two fields' median win time and median reactions:
//   par_time = ceil(1.25 * M + 2) seconds, par_reactions = ceil(1.25 * R) + 2;
// min_time and min_reactions are the better of the two fields' stored
// replays (time rounded down). Search effort and the blind players' results
// come from the player's output lines saved in --search and --blind.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/files.h"
#include "korvo/image.h"
#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/mml.h"
#include "zeppa2/simdrv.h"
#include "zeppa2/simreplay.h"

int easy_font_quads(const char* text, void* buffer, int size);  // easy_font.cpp

namespace {

struct FieldResult {
    bool have = false, won = false;
    float time = 0;
    uint32_t reactions = 0;
    int tries = 0, wins = 0;
    unsigned long long steps = 0;
};

struct HumanResult {
    int tries = 0, wins = 0;
    float median = 0, p75 = 0, reactions = 0;
};

struct BlindResult {
    int runs = 0, wins = 0, within = 0;
};

struct LevelRow {
    std::string name, kinds, comment, block;
    HumanResult human[2];
    BlindResult blind[2];
    uint32_t random_at = 0;
    FieldResult f[2];
    uint32_t par_time = 0, min_time = 0, par_reactions = 0, min_reactions = 0;
};

constexpr const char* kFieldNames[2] = {"480x320", "1024x768"};
constexpr uint32_t kFieldW[2] = {480, 1024}, kFieldH[2] = {320, 768};

std::string read_text(const char* path) {
    char* t = txtfile_read(path);
    std::string s = t;
    mem_free(t);
    return s;
}

// Kinds used by each level (in a fixed order) and its random spawning.
void read_levels(const char* path, std::vector<LevelRow>* rows) {
    std::string text = read_text(path);
    MMLObject mml{};
    if (!mml_deserialize(&mml, text.c_str())) {
        fprintf(stderr, "level_report: cannot parse %s\n", path);
        exit(1);
    }
    const char* order[] = {"w", "b", "dw", "db", "gw", "gb", "tw", "tb"};
    for (NodeIdx l = mml_get_first_child(&mml, mml_root(&mml)); l; l = mml_get_next(&mml, l)) {
        LevelRow row;
        row.name = mml_getval_str(&mml, l);
        const NodeIdx ra = mml_get_child(&mml, l, "random_at");
        if (ra) row.random_at = mml_getval_uint(&mml, ra);
        std::map<std::string, int> count;
        const NodeIdx sp = mml_get_child(&mml, l, "spawns");
        for (NodeIdx s = sp ? mml_get_first_child(&mml, sp) : 0; s; s = mml_get_next(&mml, s))
            ++count[mml_get_name(&mml, s)];
        for (const char* k : order)
            if (count[k])
                row.kinds += (row.kinds.empty() ? "" : " ") + std::to_string(count[k]) + k;
        rows->push_back(row);
    }
    mml_free(&mml);
    // The comment line above each level names its idea; a "## " line starts
    // a teaching block.
    std::istringstream in(text);
    std::string line, last_comment, block;
    size_t i = 0;
    while (std::getline(in, line)) {
        if (line.rfind("  ## ", 0) == 0)
            block = line.substr(5);
        else if (line.rfind("  # ", 0) == 0)
            last_comment = line.substr(4);
        if (line.rfind("  (level ", 0) == 0 && i < rows->size()) {
            (*rows)[i].block = block;
            (*rows)[i++].comment = last_comment;
        }
    }
}

void read_search(const char* path, std::vector<LevelRow>* rows) {
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[256];
    while (fgets(line, sizeof line, f)) {
        char name[8], field[16];
        int tries = 0, wins = 0;
        if (sscanf(line, "%7s %15s tries %d wins %d", name, field, &tries, &wins) != 4) continue;
        const char* st = strstr(line, "steps ");
        for (LevelRow& r : *rows)
            for (int k = 0; k < 2; ++k)
                if (r.name == name && !strcmp(field, kFieldNames[k])) {
                    r.f[k].tries = tries;
                    r.f[k].wins = wins;
                    r.f[k].steps = st ? strtoull(st + 6, nullptr, 10) : 0;
                }
    }
    fclose(f);
}

int field_index(const char* field) {
    for (int k = 0; k < 2; ++k)
        if (!strcmp(field, kFieldNames[k])) return k;
    return -1;
}

LevelRow* find_row(std::vector<LevelRow>* rows, const char* name) {
    for (LevelRow& r : *rows)
        if (r.name == name) return &r;
    return nullptr;
}

// "l7 480x320 human tries 40 wins 31 median 9.57 s p75 12.00 s reactions 6 ..."
void read_human(const char* path, std::vector<LevelRow>* rows) {
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[512];
    while (fgets(line, sizeof line, f)) {
        char name[8], field[16];
        HumanResult h;
        if (sscanf(line, "%7s %15s human tries %d wins %d median %f s p75 %f s reactions %f", name,
                   field, &h.tries, &h.wins, &h.median, &h.p75, &h.reactions) != 7)
            continue;
        LevelRow* r = find_row(rows, name);
        const int k = field_index(field);
        if (r && k >= 0) r->human[k] = h;
    }
    fclose(f);
}

// "l7 480x320 blind runs 36 wins 2 within-par 0 ..."
void read_blind(const char* path, std::vector<LevelRow>* rows) {
    FILE* f = fopen(path, "r");
    if (!f) return;
    char line[4096];
    while (fgets(line, sizeof line, f)) {
        char name[8], field[16];
        BlindResult b;
        if (sscanf(line, "%7s %15s blind runs %d wins %d within-par %d", name, field, &b.runs,
                   &b.wins, &b.within) != 5)
            continue;
        LevelRow* r = find_row(rows, name);
        const int k = field_index(field);
        if (r && k >= 0) r->blind[k] = b;
    }
    fclose(f);
}

void play_replays(const char* levels, const std::string& dir, std::vector<LevelRow>* rows) {
    for (int k = 0; k < 2; ++k) {
        SimDrvConfig c = simdrv_default_config();
        c.field_w = c.screen_w = kFieldW[k];
        c.field_h = c.screen_h = kFieldH[k];
        c.scr_size = k;
        c.levels_path = levels;
        c.record_events = false;
        for (LevelRow& r : *rows) {
            const std::string path = dir + "/" + kFieldNames[k] + "/" + r.name + ".zrpl";
            SimReplay rep{};
            char err[160];
            if (!simreplay_load(path.c_str(), &rep, err, sizeof err)) continue;
            simdrv_open(&c);  // a fresh driver per replay, as it was recorded
            r.f[k].have = simdrv_play(&rep, true);
            simreplay_free(&rep);
            const SimDrvOutcome o = simdrv_outcome();
            r.f[k].won = r.f[k].have && o.won;
            r.f[k].time = o.time;
            r.f[k].reactions = o.reactions;
            simdrv_close();
        }
    }
}

void set_par(std::vector<LevelRow>* rows) {
    for (LevelRow& r : *rows) {
        if (!r.human[0].wins || !r.human[1].wins) continue;
        const float m = std::max(r.human[0].median, r.human[1].median);
        const float reac = std::max(r.human[0].reactions, r.human[1].reactions);
        r.par_time = (uint32_t)std::ceil(1.25f * m + 2.0f);
        r.par_reactions = (uint32_t)std::ceil(1.25f * reac) + 2;
        if (r.f[0].won && r.f[1].won) {
            r.min_time = (uint32_t)std::floor(std::min(r.f[0].time, r.f[1].time));
            r.min_reactions = std::min(r.f[0].reactions, r.f[1].reactions);
        } else {
            r.min_time = r.par_time / 2;
            r.min_reactions = r.par_reactions / 2;
        }
        r.min_time = std::min(r.min_time, r.par_time);
        r.min_reactions = std::min(r.min_reactions, r.par_reactions);
    }
}

// Rewrites the par values on each level's first line of the list.
void write_par(const char* path, const std::vector<LevelRow>& rows) {
    std::string text = read_text(path);
    for (const LevelRow& r : rows) {
        if (!r.par_time) continue;
        const std::regex head("\\(level " + r.name + "\\b( \\((par_time|min_time|par_reactions|" +
                              "min_reactions) [0-9]+\\))*");
        char repl[160];
        snprintf(repl, sizeof repl,
                 "(level %s (par_time %u) (min_time %u) (par_reactions %u) (min_reactions %u)",
                 r.name.c_str(), r.par_time, r.min_time, r.par_reactions, r.min_reactions);
        text = std::regex_replace(text, head, std::string(repl),
                                  std::regex_constants::format_first_only);
    }
    FileHandle f = file_create(path);
    file_write(f, text.data(), text.size());
    file_close(f);
}

// Reads the par values back (for the table when --set-par is not given).
void read_par(const char* path, std::vector<LevelRow>* rows) {
    const std::string text = read_text(path);
    for (LevelRow& r : *rows) {
        const std::regex re("\\(level " + r.name +
                            " \\(par_time ([0-9]+)\\)( \\(min_time ([0-9]+)\\))? " +
                            "\\(par_reactions ([0-9]+)\\)( \\(min_reactions ([0-9]+)\\))?");
        std::smatch m;
        if (!std::regex_search(text, m, re)) continue;
        r.par_time = (uint32_t)std::stoul(m[1]);
        r.min_time = m[3].matched ? (uint32_t)std::stoul(m[3]) : r.par_time / 2;
        r.par_reactions = (uint32_t)std::stoul(m[4]);
        r.min_reactions = m[6].matched ? (uint32_t)std::stoul(m[6]) : r.par_reactions / 2;
    }
}

float difficulty(const LevelRow& r) {
    float rate = 0;
    for (int k = 0; k < 2; ++k)
        rate += r.human[k].tries ? (float)r.human[k].wins / (float)r.human[k].tries : 0;
    return 1 - rate / 2;
}

void write_md(const char* path, const std::vector<LevelRow>& rows) {
    std::string s =
        "# Levels\n\n"
        "Written by `tools/levels/level_report.sh`; do not edit.\n\n"
        "Three players play every level headless, on the 480x320 and the 1024x768 field:\n\n"
        "- **human**: the human-like player (`zeppa_player --mode human`, "
        "`apps/zeppa2/simplay.h`). Its hand moves at most one screen width per second, it "
        "sees the field 0.25 s late, re-plans five times a second, misses its aim by about 6 "
        "pixels and plans by the colour counts (only reactions after which everything can "
        "still vanish). Rate: share of its attempts won; median: its median winning time.\n"
        "- **fast**: the fast search (`zeppa_player --mode search`) with no human limits; "
        "its best win at each field is the stored replay under `replays/`, which the tests "
        "play back (seconds, reactions).\n"
        "- **blind**: twelve policies that never look at the field (no input; the left button "
        "held at the centre or at one of the four quarter points; the right button held at the "
        "centre or the upper left quarter point; the left button toggled every 0.5 s; left and "
        "right alternating every second; the left button circling the centre or sweeping "
        "across it), three seeds each: wins within par / wins within 120 s, both fields "
        "together.\n\n"
        "**Par** comes from the human player: with M and R the larger of the two fields' median "
        "winning time and median reactions, par time = ceil(1.25 M + 2) s and par reactions = "
        "ceil(1.25 R) + 2.\n\n"
        "**Difficulty** is 1 - the human player's win rate (both fields' mean). The levels come "
        "in teaching blocks, one idea each. Rule, held by the tests: within a block no level is "
        "harder than the next by more than 0.15; a block starts with a breather (its first "
        "level no harder than the last of the block before); the human player wins every level "
        "on each field in at least a quarter of its tries; no blind policy wins a level after "
        "the fifth within par and no input wins no level at all.\n\n"
        "![difficulty curve](levels.png)\n\n"
        "| level | idea | kinds | human 480x320 | human 1024x768 | fast 480x320 | "
        "fast 1024x768 | blind | difficulty | par time | par reactions |\n"
        "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n";
    char buf[1024];
    std::string block;
    for (const LevelRow& r : rows) {
        if (r.block != block) {
            block = r.block;
            s += "| **" + block + "** | | | | | | | | | | |\n";
        }
        std::string hum[2], fast[2];
        for (int k = 0; k < 2; ++k) {
            const HumanResult& h = r.human[k];
            snprintf(buf, sizeof buf, "%d/%d, %.1f s", h.wins, h.tries, h.median);
            hum[k] = h.tries ? buf : "";
            if (r.f[k].won) {
                snprintf(buf, sizeof buf, "%.2f s, %u", r.f[k].time, r.f[k].reactions);
                fast[k] = buf;
            } else {
                fast[k] = "not solved";
            }
        }
        const int within = r.blind[0].within + r.blind[1].within;
        const int ever = r.blind[0].wins + r.blind[1].wins;
        snprintf(buf, sizeof buf,
                 "| %s | %s | %s | %s | %s | %s | %s | %d / %d | %.2f | %u s | %u |\n",
                 r.name.c_str(), r.comment.c_str(), r.kinds.c_str(), hum[0].c_str(), hum[1].c_str(),
                 fast[0].c_str(), fast[1].c_str(), within, ever, difficulty(r), r.par_time,
                 r.par_reactions);
        s += buf;
    }
    FileHandle f = file_create(path);
    file_write(f, s.data(), s.size());
    file_close(f);
}

// ---- the plot ----

struct Plot {
    int w, h;
    std::vector<uint32_t> px;
    Plot(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_, 0xFFFFFFFF) {}
    void rect(float x0, float y0, float x1, float y1, uint32_t c) {
        for (int y = std::max(0, (int)std::floor(std::min(y0, y1)));
             y < std::min(h, (int)std::ceil(std::max(y0, y1))); ++y)
            for (int x = std::max(0, (int)std::floor(x0)); x < std::min(w, (int)std::ceil(x1)); ++x)
                px[(size_t)y * w + x] = c;
    }
    void text(float x, float y, const char* s, uint32_t c, float scale = 1.5f) {
        static char buf[60000];
        const int quads = easy_font_quads(s, buf, sizeof buf);
        const float* v = reinterpret_cast<const float*>(buf);
        for (int q = 0; q < quads; ++q) {
            const float* a = v + q * 16;  // 4 vertices of x, y, z, colour
            rect(x + a[0] * scale, y + a[1] * scale, x + a[8] * scale, y + a[9] * scale, c);
        }
    }
};

constexpr uint32_t kBlue = 0xFFB06020, kOrange = 0xFF2080E0, kGrey = 0xFF909090, kInk = 0xFF302820,
                   kLight = 0xFFE8E8E8, kRed = 0xFF2020D0;

void write_png(const char* path, const std::vector<LevelRow>& rows) {
    Plot p(1200, 790);
    const float left = 70, right = 1180, bar_w = (right - left) / 50.0f;
    struct Panel {
        const char* title;
        float top, bottom, vmax;
    };
    float tmax = 1;
    for (const LevelRow& r : rows) {
        tmax = std::max(tmax, (float)r.par_time);
        for (int k = 0; k < 2; ++k) tmax = std::max(tmax, r.human[k].median);
    }
    const Panel panels[3] = {
        {"difficulty: 1 - the human player's win rate (blocks of one idea)", 50, 270, 1},
        {"human median win time (s); grey: par time; dark: the fast search's replay", 330, 510,
         tmax},
        {"blind players: wins within par (red) and within 120 s (grey), 36 runs per field", 570,
         750, 36}};
    for (int pi = 0; pi < 3; ++pi) {
        const Panel& pn = panels[pi];
        const float vmax = pn.vmax;
        auto y_of = [&](float v) {
            return pn.bottom - (pn.bottom - pn.top) * std::min(1.0f, v / vmax);
        };
        p.text(left, pn.top - 22, pn.title, kInk, 2.0f);
        for (int g = 0; g <= 4; ++g) {
            const float y = pn.bottom - (pn.bottom - pn.top) * (float)g / 4;
            p.rect(left, y, right, y + 1, kLight);
            char lab[32];
            snprintf(lab, sizeof lab, pi == 0 ? "%.2f" : "%.0f", vmax * (float)g / 4);
            p.text(8, y - 5, lab, kInk);
        }
        for (size_t i = 0; i < rows.size() && i < 50; ++i) {
            const LevelRow& r = rows[i];
            const float x = left + bar_w * (float)i;
            if (i > 0 && r.block != rows[i - 1].block) p.rect(x - 1, pn.top, x, pn.bottom, kGrey);
            for (int k = 0; k < 2; ++k) {
                const HumanResult& h = r.human[k];
                const float bx = x + 2 + (bar_w - 4) / 2 * (float)k;
                const uint32_t col = k == 0 ? kBlue : kOrange;
                if (pi == 0) {
                    const float v = h.tries ? 1.0f - (float)h.wins / (float)h.tries : 1.0f;
                    p.rect(bx, y_of(v), bx + (bar_w - 4) / 2, pn.bottom, col);
                } else if (pi == 1) {
                    p.rect(bx, y_of(h.median), bx + (bar_w - 4) / 2, pn.bottom, col);
                    if (r.f[k].won) {
                        const float y = y_of(r.f[k].time);
                        p.rect(bx, y - 2, bx + (bar_w - 4) / 2, y + 2, kInk);
                    }
                } else {
                    p.rect(bx, y_of((float)r.blind[k].wins), bx + (bar_w - 4) / 2, pn.bottom,
                           kGrey);
                    p.rect(bx, y_of((float)r.blind[k].within), bx + (bar_w - 4) / 2, pn.bottom,
                           kRed);
                }
            }
            if (pi == 0) {
                const float y = y_of(difficulty(r));
                p.rect(x + 1, y - 1, x + bar_w - 1, y + 2, kInk);
            }
            if (pi == 1) {
                const float y = y_of((float)r.par_time);
                p.rect(x + 1, y - 1, x + bar_w - 1, y + 2, kGrey);
            }
            if (i % 5 == 4 || i == 0) {
                char lab[8];
                snprintf(lab, sizeof lab, "%zu", i + 1);
                p.text(x + 2, pn.bottom + 4, lab, kInk);
            }
        }
        p.rect(left, pn.bottom, right, pn.bottom + 1, kInk);
    }
    p.rect(820, 8, 834, 22, kBlue);
    p.text(840, 9, "480x320 field", kInk);
    p.rect(980, 8, 994, 22, kOrange);
    p.text(1000, 9, "1024x768 field", kInk);
    image_write_png(path, (uint32_t)p.w, (uint32_t)p.h, p.px.data());
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: level_report --levels LEVELS.mml --replays DIR --search FILE --human FILE\n"
            "                    --blind FILE --md OUT.md --png OUT.png [--set-par]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    const char *levels = nullptr, *search = nullptr, *md = nullptr, *png = nullptr,
               *human = nullptr, *blind = nullptr;
    std::string replays;
    bool setpar = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--set-par") {
            setpar = true;
            continue;
        }
        if (i + 1 >= argc) usage();
        const char* v = argv[++i];
        if (a == "--levels")
            levels = v;
        else if (a == "--replays")
            replays = v;
        else if (a == "--search")
            search = v;
        else if (a == "--human")
            human = v;
        else if (a == "--blind")
            blind = v;
        else if (a == "--md")
            md = v;
        else if (a == "--png")
            png = v;
        else
            usage();
    }
    if (!levels || replays.empty() || !search || !human || !blind || !md || !png) usage();
    _async_init();
    log_set_level(0);
    std::vector<LevelRow> rows;
    read_levels(levels, &rows);
    read_search(search, &rows);
    read_human(human, &rows);
    read_blind(blind, &rows);
    play_replays(levels, replays, &rows);
    if (setpar) {
        set_par(&rows);
        write_par(levels, rows);
    }
    read_par(levels, &rows);
    write_md(md, rows);
    write_png(png, rows);
    // Every stored replay must win within its level's par.
    int solved = 0;
    for (const LevelRow& r : rows) {
        bool ok = true;
        for (int k = 0; k < 2; ++k) {
            const bool in_par = r.f[k].won && r.f[k].time <= (float)r.par_time &&
                                r.f[k].reactions <= r.par_reactions;
            if (!in_par)
                printf("%s %s: the stored replay does not win within par\n", r.name.c_str(),
                       kFieldNames[k]);
            ok = ok && in_par;
        }
        solved += ok;
    }
    printf("%d of %zu levels proven within par at both field sizes\n", solved, rows.size());
    return solved == (int)rows.size() ? 0 : 1;
}
