// Arbitrary bytes as a level description and as an editor level file, read
// through the file layer from a scratch file. A refused file is a normal, fatal
// outcome; a crash, an over-read or a leak is not. A description that loads is
// written back out from its records and must load into the same records.
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "korvo/keyval.h"
#include "korvo/memory.h"
#include "korvo/mml.h"
#include "zeppa2/levels.h"

namespace {

const char* kind_name(uint32_t kind) {
    static const char* const names[] = {"b", "w", "db", "dw", "gb", "gw", "", "", "tb", "tw"};
    if (kind >= 10 || !names[kind][0]) __builtin_trap();
    return names[kind];
}

std::string fmt_float(float v) {
    char buf[64];
    snprintf(buf, sizeof(buf), "%.9g", v);
    return buf;
}

std::string fmt_vec2(Vector2 v) { return fmt_float(v.x) + "," + fmt_float(v.y); }

void add(MMLObject* doc, NodeIdx parent, const char* name, const std::string& value) {
    mml_append(doc, parent, mml_node(doc, name, value.c_str()));
}

// The records as a description with every field written out.
std::string describe() {
    MMLObject doc;
    mml_empty(&doc);
    const NodeIdx root = mml_root(&doc);
    mml_set_name(&doc, root, "levels");
    for (uint32_t i = 0; i < levels_count(); ++i) {
        const LevelDef* l = levels_at(i);
        const NodeIdx node = mml_node(&doc, "level", l->name);
        mml_append(&doc, root, node);
        add(&doc, node, "random_at", std::to_string(l->random_at));
        add(&doc, node, "random_interval", fmt_float(l->random_interval));
        add(&doc, node, "par_time", std::to_string(l->par_time));
        add(&doc, node, "min_time", std::to_string(l->min_time));
        add(&doc, node, "par_reactions", std::to_string(l->par_reactions));
        add(&doc, node, "min_reactions", std::to_string(l->min_reactions));
        const NodeIdx spawns = mml_node(&doc, "spawns", "");
        mml_append(&doc, node, spawns);
        for (uint32_t s = 0; s < l->n_spawns; ++s) {
            const SpawnDef& d = l->spawns[s];
            const NodeIdx sn = mml_node(&doc, kind_name(d.kind), fmt_vec2(d.pos).c_str());
            mml_append(&doc, spawns, sn);
            add(&doc, sn, "vel", fmt_vec2(d.vel));
            add(&doc, sn, "t", fmt_float(d.t));
            add(&doc, sn, "s", fmt_float(d.s));
        }
    }
    char* text = mml_serialize(&doc);
    std::string out(text);
    mem_free(text);
    mml_free(&doc);
    return out;
}

bool same_float(float a, float b) { return a == b || (std::isnan(a) && std::isnan(b)); }

bool same_level(const LevelDef& a, const LevelDef& b) {
    if (strcmp(a.name, b.name) != 0 || a.n_spawns != b.n_spawns || a.random_at != b.random_at ||
        !same_float(a.random_interval, b.random_interval) || a.par_time != b.par_time ||
        a.min_time != b.min_time || a.par_reactions != b.par_reactions ||
        a.min_reactions != b.min_reactions)
        return false;
    for (uint32_t s = 0; s < a.n_spawns; ++s) {
        const SpawnDef& x = a.spawns[s];
        const SpawnDef& y = b.spawns[s];
        if (x.kind != y.kind || !same_float(x.pos.x, y.pos.x) || !same_float(x.pos.y, y.pos.y) ||
            !same_float(x.vel.x, y.vel.x) || !same_float(x.vel.y, y.vel.y) ||
            !same_float(x.t, y.t) || !same_float(x.s, y.s))
            return false;
    }
    return true;
}

// A second file beside the scratch input, removed at exit.
const char* side_file(const char* input, const std::string& text) {
    static const std::string path = std::string(input) + ".side";
    static const bool cleanup = atexit([] { unlink(path.c_str()); }) == 0;
    (void)cleanup;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return nullptr;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return path.c_str();
}

void check_round_trip(const char* input) {
    std::vector<LevelDef> first(levels_at(0), levels_at(0) + levels_count());
    const char* back = side_file(input, describe());
    if (!back) return;
    levels_reset(back);
    if (levels_count() != first.size()) __builtin_trap();
    for (uint32_t i = 0; i < first.size(); ++i)
        if (!same_level(first[i], *levels_at(i))) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    static bool store = false;
    if (!store) {
        // An empty store that is never written: the progress rules only read it here.
        store = true;
        keyval_init("/nonexistent/levels_fuzz.db");
    }
    const char* path = fuzz_scratch_file("levels_fuzz.mml", data, size);
    if (!path) return 0;
    const uint32_t before = mem_count();

    try {
        levels_reset(path);
        check_round_trip(path);
    } catch (const FuzzFatal&) {
    }
    levels_close();
    if (mem_count() != before) __builtin_trap();

    // The same bytes as an editor level over a small list.
    const char* list =
        side_file(path, "(levels _ (level l1) (level l2 (spawns _ (w \"1,1\"))) (level abc))");
    if (!list) return 0;
    levels_reset(list);
    try {
        levels_parse_ed(path);
        check_round_trip(path);
    } catch (const FuzzFatal&) {
    }
    levels_close();
    if (mem_count() != before) __builtin_trap();
    return 0;
}
