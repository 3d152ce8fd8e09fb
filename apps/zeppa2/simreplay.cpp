// Replay files of the bubble simulation. See simreplay.h for the format.
#include "zeppa2/simreplay.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "korvo/memory.h"

namespace {

// Every file opens with these four bytes; parse refuses any file whose first four differ, and
// serialize writes them first.
constexpr char kMagic[4] = {'Z', 'R', 'P', 'L'};
// 64 MiB: load refuses a longer file before allocating, so its length never reaches MEM_ALLOC.
constexpr size_t kMaxFile = 64u << 20;  // far beyond any real attempt

// Assembles the value byte by byte from little-endian order, so the result does not depend on the
// host's byte order or on the alignment of `p`.
uint32_t rd32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
// The float's bits travel as a little-endian u32; memcpy reinterprets them without breaking
// aliasing rules.
float rdf(const uint8_t* p) {
    uint32_t u = rd32(p);
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
void wr32(uint8_t* p, uint32_t v) {
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}
void wrf(uint8_t* p, float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    wr32(p, u);
}

// Formats `text` with up to two u32 arguments when a buffer is given, and always returns false, so
// a caller can `return fail(...)`; formats with fewer %u ignore the extra values.
bool fail(char* error, size_t n, const char* text, uint32_t a = 0, uint32_t b = 0) {
    if (error && n) std::snprintf(error, n, text, a, b);
    return false;
}

}  // namespace

void simreplay_create(SimReplay* r, uint32_t seed, const char* level, uint32_t field_w,
                      uint32_t field_h, uint32_t screen_w, uint32_t screen_h, int32_t scr_size) {
    *r = SimReplay{};
    r->seed = seed;
    // strncpy leaves a three-character name unterminated, hence the NUL written into the fourth
    // byte; a null level gives an empty name.
    std::strncpy(r->level, level ? level : "", 3);
    r->level[3] = '\0';
    r->field_w = field_w;
    r->field_h = field_h;
    r->screen_w = screen_w;
    r->screen_h = screen_h;
    r->scr_size = scr_size;
    r->steps = darray_create(sizeof(SimReplayStep), 0);
}

void simreplay_free(SimReplay* r) {
    // Only created steps are released; the reset then zeroes the replay, so a second free never
    // reaches darray_free.
    if (r->steps.data) darray_free(&r->steps);
    *r = SimReplay{};
}

void simreplay_add_step(SimReplay* r, const SimReplayStep* step) {
    SimReplayStep s = *step;
    // Unknown bits are dropped and a step without buttons gets pointer (0, 0), so a stored step
    // serializes to 1 or 9 bytes and parses back to the same values.
    s.buttons &= SIMREPLAY_LEFT | SIMREPLAY_RIGHT;
    if (!s.buttons) s.pointer = {0, 0};
    darray_append(&r->steps, &s);
}

bool simreplay_parse(const void* data, size_t size, SimReplay* out, char* error,
                     size_t error_size) {
    const uint8_t* p = static_cast<const uint8_t*>(data);
    // The 40-byte header must be whole before any field is read; null data is refused the same
    // way.
    if (size < SIMREPLAY_HEADER_SIZE || !p)
        return fail(error, error_size, "replay too short (%u bytes)", (uint32_t)size);
    if (std::memcmp(p, kMagic, 4) != 0) return fail(error, error_size, "not a replay file");
    uint32_t version = rd32(p + 4);
    if (version != SIMREPLAY_VERSION)
        return fail(error, error_size,
                    "replay version %u is not supported (this program reads version %u)", version,
                    SIMREPLAY_VERSION);
    // With byte 15 zero, the name read as a C string from byte 12 ends inside its four-byte field.
    if (p[15] != 0 || std::memchr(p + 12, 0, 4) == nullptr)
        return fail(error, error_size, "replay level name is not terminated");
    // N comes from the file, so the first pass checks every record against the bytes left before
    // anything is allocated.
    uint32_t n = rd32(p + 36);
    // First pass: check every record.
    size_t at = SIMREPLAY_HEADER_SIZE;
    for (uint32_t i = 0; i < n; i++) {
        // No button byte is left for step i: e.g. N = 3 with a 41-byte file fails at step 1.
        if (at >= size) return fail(error, error_size, "replay ends in step %u of %u", i, n);
        uint8_t b = p[at++];
        if (b & ~(SIMREPLAY_LEFT | SIMREPLAY_RIGHT))
            return fail(error, error_size, "replay step %u has unknown buttons 0x%x", i, b);
        if (b) {
            // Written as `size - at` so it cannot overflow; `at <= size` holds because `at < size`
            // before the increment.
            if (size - at < 8) return fail(error, error_size, "replay ends in step %u of %u", i, n);
            // NaN or infinite coordinates are refused, so every replayed pointer is finite.
            if (!std::isfinite(rdf(p + at)) || !std::isfinite(rdf(p + at + 4)))
                return fail(error, error_size, "replay step %u has a bad pointer", i);
            at += 8;
        }
    }
    // The format allows nothing after the last record.
    if (at != size)
        return fail(error, error_size, "replay has %u bytes after its last step",
                    (uint32_t)(size - at));
    // Built in a local so that `out` is only written once every check has passed.
    SimReplay r;
    simreplay_create(&r, rd32(p + 8), reinterpret_cast<const char*>(p + 12), rd32(p + 16),
                     rd32(p + 20), rd32(p + 24), rd32(p + 28), (int32_t)rd32(p + 32));
    // N records fit in the file, so N is bounded by its size; at least one slot is reserved.
    darray_reserve(&r.steps, n ? n : 1);
    at = SIMREPLAY_HEADER_SIZE;
    for (uint32_t i = 0; i < n; i++) {
        SimReplayStep s{};
        // Repeats the walk without checks; the first pass has proven every read in bounds.
        s.buttons = p[at++];
        if (s.buttons) {
            s.pointer = {rdf(p + at), rdf(p + at + 4)};
            at += 8;
        }
        darray_append(&r.steps, &s);
    }
    *out = r;
    return true;
}

uint8_t* simreplay_serialize(const SimReplay* r, size_t* size) {
    // The exact length up front, by the writer's rule: one button byte per step, plus 8 when any
    // button is set.
    size_t n = SIMREPLAY_HEADER_SIZE;
    for (uint32_t i = 0; i < r->steps.size; i++)
        n += static_cast<const SimReplayStep*>(darray_get(&r->steps, i))->buttons ? 9 : 1;
    uint8_t* out = static_cast<uint8_t*>(MEM_ALLOC(n));
    std::memcpy(out, kMagic, 4);
    wr32(out + 4, SIMREPLAY_VERSION);
    wr32(out + 8, r->seed);
    // Zeroing first NUL-pads the name; copying at most three characters keeps byte 15 zero, as
    // parse requires.
    std::memset(out + 12, 0, 4);
    std::memcpy(out + 12, r->level, strnlen(r->level, 3));
    wr32(out + 16, r->field_w);
    wr32(out + 20, r->field_h);
    wr32(out + 24, r->screen_w);
    wr32(out + 28, r->screen_h);
    // The i32 is stored as its bit pattern; parse casts it back.
    wr32(out + 32, (uint32_t)r->scr_size);
    wr32(out + 36, r->steps.size);
    size_t at = SIMREPLAY_HEADER_SIZE;
    for (uint32_t i = 0; i < r->steps.size; i++) {
        const SimReplayStep* s = static_cast<const SimReplayStep*>(darray_get(&r->steps, i));
        out[at++] = s->buttons;
        if (s->buttons) {
            wrf(out + at, s->pointer.x);
            wrf(out + at + 4, s->pointer.y);
            at += 8;
        }
    }
    *size = n;
    return out;
}

bool simreplay_load(const char* path, SimReplay* out, char* error, size_t error_size) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return fail(error, error_size, "cannot open the replay file");
    // The length comes from seeking to the end; a failing ftell returns a negative value, which is
    // refused.
    std::fseek(f, 0, SEEK_END);
    long len = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    if (len < 0 || (size_t)len > kMaxFile) {
        std::fclose(f);
        return fail(error, error_size, "replay file too large");
    }
    // At least one byte, so an empty file still gets a block; parse then calls it too short.
    uint8_t* buf = static_cast<uint8_t*>(MEM_ALLOC(len ? (size_t)len : 1));
    size_t got = std::fread(buf, 1, (size_t)len, f);
    std::fclose(f);
    // Parse runs only on a complete read; after a short read the next line writes the read
    // message.
    bool ok = got == (size_t)len && simreplay_parse(buf, got, out, error, error_size);
    if (got != (size_t)len) fail(error, error_size, "cannot read the replay file");
    MEM_FREE(buf);
    return ok;
}

bool simreplay_save(const char* path, const SimReplay* r) {
    size_t n = 0;
    uint8_t* data = simreplay_serialize(r, &n);
    FILE* f = std::fopen(path, "wb");
    // True only if the file opened and every byte was written; the fclose result counts too, since
    // buffered data is flushed there.
    bool ok = f && std::fwrite(data, 1, n, f) == n;
    if (f) ok = (std::fclose(f) == 0) && ok;
    // The serialized block is freed on every path, even when the file did not open.
    MEM_FREE(data);
    return ok;
}
