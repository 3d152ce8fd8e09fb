// A particle description of arbitrary text, read through the file layer from a
// scratch file: a damaged description is a normal, fatal outcome; a crash, an
// over-read, a hang or a leak is not. What loads is spawned and run for a few
// updates (textures come from a stand-in, as no window is open).
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "korvo/particles.h"

namespace {
TexHandle no_texture(const char*) { return 0; }
void no_free(TexHandle) {}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    particles_set_tex_funcs(no_texture, no_free);
    const char* path = fuzz_scratch_file("particles.mml", data, size);
    if (!path) return 0;
    const uint32_t before = mem_count();
    try {
        const uint32_t count = particles_init_ex(nullptr, path, 2);
        if (count > PARTICLES_MAX_DESCS) __builtin_trap();
        for (uint32_t i = 0; i < count; ++i) {
            const PSystemDesc* d = particles_get_desc(i);
            if (d->layer >= VIDEO_LAYERS) __builtin_trap();
            if (d->max_particles > 4096) continue;  // keeps each run small
            const Vector2 pos{1.0f, 2.0f};
            particles_spawn_ex(d->name, &pos, 0.5f, i & 1, nullptr);
        }
        for (int k = 1; k <= 8; ++k) particles_update(0.3f * (float)k);
        for (uint32_t i = 0; const PSystem* s = particles_live_system(i); ++i)
            if (s->count > s->desc->max_particles) __builtin_trap();
    } catch (const FuzzFatal&) {
    }
    particles_close();
    if (mem_count() != before) __builtin_trap();
    return 0;
}
