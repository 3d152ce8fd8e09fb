// Replays of the bubble simulation: the seed, the level and, for every step,
// the buttons and the pointer, so that a headless run (simdrv.h) reproduces an
// attempt exactly.
//
// File format, version 1 (little-endian, no padding):
//
//   offset  size  field
//   0       4     magic "ZRPL"
//   4       4     u32 version (1)
//   8       4     u32 seed of the simulation's random generator
//   12      4     level name, NUL-padded (at most 3 characters)
//   16      16    u32 field width, field height, screen width, screen height
//   32      4     i32 screen class (1 large, 0 small)
//   36      4     u32 step count N
//   40      ...   N step records: one byte of buttons (bit 0 left, bit 1
//                 right; other bits must be 0); when it is not 0, two f32
//                 follow: the pointer x and y in virtual screen coordinates.
//
// Nothing may follow the last record. A step without buttons is one byte, so
// a minute of play is 3.6 KB at most 9 bytes a step (32 KB).
//
// Parsing checks the whole file before anything is returned; a damaged file
// gives `false` and a message, never a crash.
#pragma once

#include <cstddef>
#include <cstdint>

#include "korvo/darray.h"
#include "korvo/geometry.h"

constexpr uint32_t SIMREPLAY_VERSION = 1;
constexpr uint32_t SIMREPLAY_HEADER_SIZE = 40;
constexpr uint8_t SIMREPLAY_LEFT = 1;
constexpr uint8_t SIMREPLAY_RIGHT = 2;

struct SimReplayStep {
    uint8_t buttons;  // SIMREPLAY_LEFT | SIMREPLAY_RIGHT
    Vector2 pointer;  // virtual screen coordinates; (0, 0) when no button is held
};

struct SimReplay {
    uint32_t seed;
    char level[4];
    uint32_t field_w, field_h, screen_w, screen_h;
    int32_t scr_size;
    DArray steps;  // SimReplayStep; created by simreplay_create / simreplay_parse
};

// A replay without steps; release with simreplay_free.
void simreplay_create(SimReplay* replay, uint32_t seed, const char* level, uint32_t field_w,
                      uint32_t field_h, uint32_t screen_w, uint32_t screen_h, int32_t scr_size);
void simreplay_free(SimReplay* replay);
void simreplay_add_step(SimReplay* replay, const SimReplayStep* step);

// Parses a whole file image. On failure returns false, writes a one-line
// message to `error` (e.g. "replay version 2 is not supported (this program
// reads version 1)") and leaves `out` untouched.
bool simreplay_parse(const void* data, size_t size, SimReplay* out, char* error, size_t error_size);
// Reads and parses a file; a file that cannot be read is a false result too.
bool simreplay_load(const char* path, SimReplay* out, char* error, size_t error_size);
// The file image as a tracked block (MEM_FREE it); its length to *size.
uint8_t* simreplay_serialize(const SimReplay* replay, size_t* size);
// Writes the file; false when it cannot be written.
bool simreplay_save(const char* path, const SimReplay* replay);
