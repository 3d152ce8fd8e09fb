// An effects description of arbitrary text, read through the file layer from a
// scratch file: a damaged description is a normal, fatal outcome; a crash, an
// over-read or a leak is not. Every sound loads one small real WAV (the names
// in the text are not opened) through OpenAL's silent output; particles come
// from a fixed description. What loads is triggered and updated for a while.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "korvo/mfx.h"
#include "korvo/mml.h"
#include "korvo/particles.h"

namespace {

std::string g_wav, g_particles;
float g_now = 1.0f;

std::string write_fixture(const char* name, const std::string& bytes) {
    const std::string path = std::string("/tmp/korvo_") + std::to_string(getpid()) + "_" + name;
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) abort();
    fwrite(bytes.data(), 1, bytes.size(), f);
    fclose(f);
    return path;
}

std::string u32(uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

void setup_once() {
    static bool done = false;
    if (done) return;
    done = true;
    setenv("ALSOFT_DRIVERS", "null", 0);
    std::string samples(64, '\0');  // 32 frames of 16-bit mono silence
    g_wav = write_fixture("mfx_fuzz.wav", "RIFF" + u32(36 + 64) + "WAVEfmt " + u32(16) +
                                              std::string("\x01\x00\x01\x00", 4) + u32(22050) +
                                              u32(44100) + std::string("\x02\x00\x10\x00", 4) +
                                              "data" + u32(64) + samples);
    g_particles = write_fixture(
        "mfx_fuzz_particles.mml",
        "(particles _ (psystem spark (texture t.png) (tex_source \"0,0,8,8\")"
        " (max_particles 4) (duration 0.5) (direction 0) (emission_rate 10)"
        " (min_lifetime 0.2) (max_lifetime 0.2) (min_start_dir 0) (max_start_dir 0)"
        " (min_start_speed 1) (max_start_speed 1) (min_end_dir -101) (max_end_dir -101)"
        " (min_end_speed -101) (max_end_speed -101) (min_start_size 1) (max_start_size 1)"
        " (min_end_size -101) (max_end_size -101) (min_start_angle 0) (max_start_angle 0)"
        " (min_end_angle -101) (max_end_angle -101) (min_start_color \"1,1,1,1\")"
        " (max_start_color \"1,1,1,1\") (min_end_color \"0,0,0,0\") (max_end_color \"0,0,0,0\")))");
    atexit([] {
        unlink(g_wav.c_str());
        unlink(g_particles.c_str());
    });
    particles_set_tex_funcs([](const char*) -> TexHandle { return 0; }, [](TexHandle) {});
    mfx_set_sound_funcs([](const char*) { return sound_load_sample(g_wav.c_str()); }, nullptr);
    mfx_set_clock([] { return g_now; });
    sound_init();
}

// Triggers every effect the text names (as far as it parses as a document).
void trigger_all(const char* text) {
    MMLObject doc;
    if (!mml_deserialize(&doc, text)) return;
    const NodeIdx root = mml_root(&doc);
    Vector2 target{3.0f, 4.0f};
    float dir = 0.25f;
    uint32_t k = 0;
    for (NodeIdx n = mml_get_child(&doc, root, "effects"); n;
         n = mml_get_sibling(&doc, n, "effects")) {
        for (NodeIdx e = mml_get_first_child(&doc, n); e; e = mml_get_next(&doc, e)) {
            const char* name = mml_getval_str(&doc, e);
            if (k % 3 == 0) mfx_trigger(name);
            if (k % 3 == 1) mfx_trigger_ex(name, &target, dir);
            if (k % 3 == 2) mfx_trigger_follow(name, &target, &dir);
            ++k;
        }
    }
    for (NodeIdx n = mml_get_child(&doc, root, "sounds"); n;
         n = mml_get_sibling(&doc, n, "sounds")) {
        for (NodeIdx s = mml_get_first_child(&doc, n); s; s = mml_get_next(&doc, s)) {
            mfx_snd_play(mml_getval_str(&doc, s));
            mfx_snd_set_ambient(mml_getval_str(&doc, s), 0.5f);
        }
    }
    for (int i = 0; i < 20; ++i) {
        g_now += 0.1f;
        target.x += 1.0f;
        mfx_update();
        particles_update(g_now);
    }
    mml_free(&doc);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    setup_once();
    if (size > 1 << 14) return 0;
    const char* path = fuzz_scratch_file("mfx.mml", data, size);
    if (!path) return 0;
    const std::string text(reinterpret_cast<const char*>(data), size);  // stops at an inner zero
    const uint32_t before = mem_count();
    try {
        particles_init_ex(nullptr, g_particles.c_str(), 0);
        mfx_init(path);
        trigger_all(text.c_str());
    } catch (const FuzzFatal&) {
    }
    mfx_close();
    particles_close();
    sound_update();
    if (mem_count() != before) __builtin_trap();
    return 0;
}
