// Builds a level from the input (kinds, positions, velocities, sizes, spawn
// times, raw floats included) and runs a few hundred steps with pointer input
// taken from the rest of the input: no crash, no NaN, every ball inside the
// field.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "korvo/memory.h"
#include "zeppa2/simdrv.h"

namespace {

// Reader hands out the input bytes front to back. Once they run out, every read yields zero, so a
// short input still builds a whole level and runs all 400 steps.
struct Reader {
    const uint8_t* p;
    size_t n;
    uint8_t u8() {
        if (!n) return 0;
        n--;
        return *p++;
    }
    // Assembles four bytes, lowest first, into raw float bits, so any bit pattern can come out,
    // NaN, infinities and denormals included. Bytes past the end read as zero.
    float f32() {
        uint32_t u = 0;
        for (int i = 0; i < 4; i++) u |= (uint32_t)u8() << (8 * i);
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    // Maps a byte onto [-range, range) in steps of range/128: byte 0 gives -range, 128 gives 0 and
    // 255 gives 127/128 of range. With range 260, byte 192 gives 130.
    float small(float range) { return ((float)u8() - 128.0f) / 128.0f * range; }
};

// Live balls must have finite current and previous positions and lie in [0, 480) x [0, 320). Dead
// balls are skipped, and ghosts only need finite positions.
void check_balls() {
    uint32_t n = 0;
    const SimBall* b = sim_balls(&n);
    for (uint32_t i = 0; i < n; i++) {
        if (b[i].dead) continue;
        if (!std::isfinite(b[i].pos.x) || !std::isfinite(b[i].pos.y)) abort();
        if (!std::isfinite(b[i].old_pos.x) || !std::isfinite(b[i].old_pos.y)) abort();
        if (b[i].pos.x < 0 || b[i].pos.x >= 480 || b[i].pos.y < 0 || b[i].pos.y >= 320) abort();
    }
    const SimBall* g = sim_ghosts(&n);
    for (uint32_t i = 0; i < n; i++)
        if (!std::isfinite(g[i].pos.x) || !std::isfinite(g[i].pos.y)) abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_setup();
    // Taken after fuzz_setup, so the leak check at the end counts only what the simulator
    // allocates.
    uint32_t before = mem_count();
    Reader r{data, size};
    SimDrvConfig c = simdrv_default_config();
    c.seed = r.u8();
    c.record_events = false;
    simdrv_open(&c);
    LevelDef l{};
    std::strcpy(l.name, "f");
    // random_at ranges over 0..7 and random_interval over 0 to 1.875 in eighths.
    l.random_at = r.u8() % 8;
    l.random_interval = (float)(r.u8() % 16) / 8.0f;
    // Bit 0 of mode picks raw or bounded spawn values; bit 1 switches the simulator inactive at
    // step 200 and active again at step 300.
    uint8_t mode = r.u8();
    // n never exceeds LEVEL_MAX_SPAWNS, so l.spawns cannot overflow; the loop below also stops
    // early when the input runs out.
    uint32_t n = r.u8() % (LEVEL_MAX_SPAWNS + 1);
    static const uint32_t kinds[] = {0, 1, 2, 3, 4, 5, 8, 9};
    for (uint32_t i = 0; i < n && r.n; i++) {
        SpawnDef& s = l.spawns[l.n_spawns++];
        s.kind = kinds[r.u8() % 8];
        if (mode & 1) {  // raw floats: NaN, infinities, huge values
            s.pos = {r.f32(), r.f32()};
            s.vel = {r.f32(), r.f32()};
            s.t = r.f32();
            s.s = r.f32();
        } else {
            s.pos = {r.small(260), r.small(180)};
            s.vel = {r.small(400), r.small(400)};
            // Spawn times run from 0 to 31/16 in sixteenths.
            s.t = (float)(r.u8() % 32) / 16.0f;
            s.s = r.small(3);
        }
    }
    simdrv_start_level(&l);
    for (uint32_t step = 0; step < 400; step++) {
        SimDrvInput in{};
        // Each step reads three bytes, so input is taken only while three remain; otherwise the
        // step gets an all-zero input.
        if (r.n >= 3) {
            in.buttons = r.u8() % 4;
            // Pointer x spans -16 to 494 and y -16 to 341, just past the 480 x 320 field on every
            // side.
            in.pointer = {(float)r.u8() * 2.0f - 16.0f, (float)r.u8() * 1.4f - 16.0f};
        }
        if ((mode & 2) && step == 200) simdrv_set_active(false);
        if ((mode & 2) && step == 300) simdrv_set_active(true);
        simdrv_step(&in);
        check_balls();
    }
    simdrv_close();
    if (mem_count() != before) abort();
    return 0;
}
