// Loads arbitrary bytes as a tweak file. A file that loads takes
// registrations of every type under its first entries' names (so types clash),
// overload switches, and a close that saves it; the saved file must load
// again and close without being rewritten. Nothing may stay allocated.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "korvo/tweakables.h"

namespace {

constexpr RectF kDest{0, 0, 400, 300};

std::string read_all(const char* path) {
    std::string out;
    FILE* f = fopen(path, "rb");
    if (!f) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    fclose(f);
    return out;
}

Tweaks* load(const char* path) {
    try {
        return tweaks_init(path, kDest, 0, FONT_POOL_SIZE);
    } catch (const FuzzFatal&) {
        return nullptr;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    const uint32_t live = mem_count();
    const char* path = fuzz_scratch_file("tweaks.mml", data, size);
    if (!path) return 0;
    Tweaks* t = load(path);
    if (!t) {
        if (mem_count() != live) abort();
        return 0;
    }
    // Names and sets taken from the file, copied before registrations move them.
    std::string groups[3], names[3], sets[3];
    const uint32_t n = t->vars.size < 3 ? t->vars.size : 3;
    for (uint32_t i = 0; i < n; ++i) {
        const TwVar* v = static_cast<const TwVar*>(darray_get(&t->vars, i));
        groups[i] = v->group;
        names[i] = v->name;
        sets[i] = v->overload;
    }
    float f = 0.5f;
    int32_t k = 3;
    bool b = true;
    for (uint32_t i = 0; i < n; ++i) {
        tweaks_group(t, groups[i].c_str());
        tweaks_float(t, names[i].c_str(), &f, 0.0f, 1.0f);
        tweaks_int(t, names[(i + 1) % n].c_str(), &k, 0, 9);
        tweaks_bool(t, names[(i + 2) % n].c_str(), &b);
    }
    for (uint32_t i = 0; i < n; ++i) {
        tweaks_overload(t, sets[i].c_str());
        for (uint32_t j = 0; j < t->vars.size; ++j)
            tweaks_slider_position(static_cast<const TwVar*>(darray_get(&t->vars, j)));
    }
    tweaks_close(t);
    if (mem_count() != live) abort();

    const std::string saved = read_all(path);
    t = load(path);
    if (!t) abort();  // what was saved must load
    tweaks_close(t);
    if (read_all(path) != saved) abort();  // and is left alone when unchanged
    if (mem_count() != live) abort();
    return 0;
}
