// level_report: plays every stored replay headless and writes the level report
// (a Markdown table and a PNG plot of the difficulty curve); with --set-par it
// also sets each level's par and best values in the level list from the
// replays.
//
//   level_report --levels zeppa2_assets/levels.mml --replays replays
//                --search replays/search.txt --md docs/levels.md
//                --png docs/levels.png [--set-par]
//
// Par values: par_time = ceil(1.5 * slower best + 10) seconds, par_reactions
// = more reactions + max(3, half of them); min_time and min_reactions are
// the better of the two fields' best (time rounded down). Search effort comes
// from the player's output lines saved in --search.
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

struct LevelRow {
    std::string name, kinds, comment;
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
    // The comment line above each level names its idea.
    std::istringstream in(text);
    std::string line, last_comment;
    size_t i = 0;
    while (std::getline(in, line)) {
        const size_t c = line.find("# ");
        if (line.rfind("  # ", 0) == 0) last_comment = line.substr(c + 2);
        if (line.rfind("  (level ", 0) == 0 && i < rows->size())
            (*rows)[i++].comment = last_comment;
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
        if (!r.f[0].won || !r.f[1].won) continue;
        const float slow = std::max(r.f[0].time, r.f[1].time);
        const float fast = std::min(r.f[0].time, r.f[1].time);
        const uint32_t most = std::max(r.f[0].reactions, r.f[1].reactions);
        r.par_time = (uint32_t)std::ceil(1.5f * slow + 10.0f);
        r.min_time = (uint32_t)std::floor(fast);
        r.par_reactions = most + std::max(3u, most / 2);
        r.min_reactions = std::min(r.f[0].reactions, r.f[1].reactions);
    }
}

// Rewrites the par values on each level's first line of the list.
void write_par(const char* path, const std::vector<LevelRow>& rows) {
    std::string text = read_text(path);
    for (const LevelRow& r : rows) {
        if (!r.par_time) continue;
        const std::regex head("\\(level " + r.name + "( \\((par_time|min_time|par_reactions|" +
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

void write_md(const char* path, const std::vector<LevelRow>& rows) {
    std::string s =
        "# Levels\n\n"
        "Written by `tools/levels/level_report.sh`; do not edit. Best: the automated player's "
        "stored replay (seconds, reactions), played back headless; search: wins of the "
        "player's attempts in its last run and the steps it simulated. Kinds: w/b white "
        "and black singles, dw/db doubles, gw/gb gravity, tw/tb time bubbles.\n\n"
        "![difficulty curve](levels.png)\n\n"
        "| level | idea | kinds | random | best 480x320 | search 480x320 | best 1024x768 | "
        "search 1024x768 | par time | par reactions |\n"
        "| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |\n";
    char buf[512];
    for (const LevelRow& r : rows) {
        std::string cells[2][2];
        for (int k = 0; k < 2; ++k) {
            if (r.f[k].won) {
                snprintf(buf, sizeof buf, "%.2f s, %u", r.f[k].time, r.f[k].reactions);
                cells[k][0] = buf;
            } else {
                cells[k][0] = "not solved";
            }
            snprintf(buf, sizeof buf, "%d/%d, %llu steps", r.f[k].wins, r.f[k].tries, r.f[k].steps);
            cells[k][1] = buf;
        }
        snprintf(buf, sizeof buf, "| %s | %s | %s | %s | %s | %s | %s | %s | %u s | %u |\n",
                 r.name.c_str(), r.comment.c_str(), r.kinds.c_str(),
                 r.random_at ? std::to_string(r.random_at).c_str() : "", cells[0][0].c_str(),
                 cells[0][1].c_str(), cells[1][0].c_str(), cells[1][1].c_str(), r.par_time,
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
                   kLight = 0xFFE8E8E8;

void write_png(const char* path, const std::vector<LevelRow>& rows) {
    Plot p(1200, 790);
    const float left = 70, right = 1180, bar_w = (right - left) / 50.0f;
    struct Panel {
        const char* title;
        float top, bottom;
    };
    const Panel panels[3] = {
        {"best time (s); grey: par time", 50, 270},
        {"reactions of the best replay; grey: par reactions", 330, 510},
        {"search: share of the player's attempts that lost (difficulty)", 570, 750}};
    for (int pi = 0; pi < 3; ++pi) {
        const Panel& pn = panels[pi];
        float vmax = 1;
        for (const LevelRow& r : rows) {
            if (pi == 0) vmax = std::max(vmax, (float)r.par_time);
            if (pi == 1) vmax = std::max(vmax, (float)r.par_reactions);
            for (int k = 0; k < 2; ++k) {
                if (pi == 0) vmax = std::max(vmax, r.f[k].time);
                if (pi == 1) vmax = std::max(vmax, (float)r.f[k].reactions);
            }
        }
        if (pi == 2) vmax = 1;
        p.text(left, pn.top - 22, pn.title, kInk, 2.0f);
        for (int g = 0; g <= 4; ++g) {
            const float y = pn.bottom - (pn.bottom - pn.top) * (float)g / 4;
            p.rect(left, y, right, y + 1, kLight);
            char lab[32];
            snprintf(lab, sizeof lab, pi == 2 ? "%.2f" : "%.0f", vmax * (float)g / 4);
            p.text(8, y - 5, lab, kInk);
        }
        for (size_t i = 0; i < rows.size() && i < 50; ++i) {
            const LevelRow& r = rows[i];
            const float x = left + bar_w * (float)i;
            for (int k = 0; k < 2; ++k) {
                float v = 0;
                if (pi == 0) v = r.f[k].won ? r.f[k].time : 0;
                if (pi == 1) v = r.f[k].won ? (float)r.f[k].reactions : 0;
                if (pi == 2) v = r.f[k].tries ? 1.0f - (float)r.f[k].wins / (float)r.f[k].tries : 0;
                const float y = pn.bottom - (pn.bottom - pn.top) * std::min(1.0f, v / vmax);
                const float bx = x + 2 + (bar_w - 4) / 2 * (float)k;
                p.rect(bx, y, bx + (bar_w - 4) / 2, pn.bottom, k == 0 ? kBlue : kOrange);
            }
            if (pi < 2) {
                const float par = pi == 0 ? (float)r.par_time : (float)r.par_reactions;
                const float y = pn.bottom - (pn.bottom - pn.top) * std::min(1.0f, par / vmax);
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
            "usage: level_report --levels LEVELS.mml --replays DIR --search FILE --md OUT.md\n"
            "                    --png OUT.png [--set-par]\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    const char *levels = nullptr, *search = nullptr, *md = nullptr, *png = nullptr;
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
        else if (a == "--md")
            md = v;
        else if (a == "--png")
            png = v;
        else
            usage();
    }
    if (!levels || replays.empty() || !search || !md || !png) usage();
    _async_init();
    log_set_level(0);
    std::vector<LevelRow> rows;
    read_levels(levels, &rows);
    read_search(search, &rows);
    play_replays(levels, replays, &rows);
    if (setpar) {
        set_par(&rows);
        write_par(levels, rows);
    }
    read_par(levels, &rows);
    write_md(md, rows);
    write_png(png, rows);
    int solved = 0;
    for (const LevelRow& r : rows) solved += r.f[0].won && r.f[1].won;
    printf("%d of %zu levels proven at both field sizes\n", solved, rows.size());
    return 0;
}
