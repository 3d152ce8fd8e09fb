// Sprite animation: named frame sequences over sprite-sheet animations.
//
// Description (MML): root "anims"; each child is one animation whose value is
// its name:
//   (anim hero (fps 10) (start_seq idle)
//     (seq idle (frames "0 1 2") (on_finish loop))
//     (seq jump (frames "3 4") (on_finish play.idle)))
// "fps" (a whole number above 0) and "start_seq" are required, as are
// "frames" (whitespace-separated numbers 0..255, at least one) and
// "on_finish" ("stop", "loop" or "play." + a sequence of the same animation)
// of every "seq".
//
// Times are seconds of game time (time_s). An instance keeps no timer: every
// frame query computes the frame from the time given; a time before the
// sequence began counts as its start.
//
// Fatal texts: "Unable to parse anim desc %s", "Invalid anim desc %s",
// "Anim %s already exists.", "Seq %s already exists.",
// "No such seq %s to start in", "No such seq %s to play",
// "Anim %s has no fps", "Anim %s has no start_seq", "Seq %s has no frames",
// "Invalid frame %s in seq %s", "Invalid on_finish %s in seq %s",
// "No such anim %s", "No such seq %s" (new and play with unknown names).
// Sequence keys in messages are "anim$seq".
#pragma once

#include <cstdint>

#include "korvo/geometry.h"
#include "korvo/sprsheet.h"

constexpr uint32_t ANIM_LOOP = 1;
constexpr uint32_t ANIM_STOP = 2;
constexpr uint32_t ANIM_PLAY = 3;

struct AnimSeq {
    const uint8_t* frames;
    uint32_t count;
    uint32_t on_finish;   // ANIM_LOOP, ANIM_STOP or ANIM_PLAY
    const AnimSeq* next;  // ANIM_PLAY only
};

struct AnimDesc {
    uint32_t fps;
    const AnimSeq* start;
    const AnimSeq* seqs;
    uint32_t seq_count;
};

struct Anim {
    const char* name;
    const AnimDesc* desc;
    const AnimSeq* seq;
    float start;  // seconds: when the current sequence began
};

// Replaces any loaded set (a failed load is fatal and leaves nothing behind).
void anim_init(const char* path);
// Frees the descriptions and every instance.
void anim_close(void);

Anim* anim_new(const char* name);
Anim* anim_new_ex(const char* name, float time);
void anim_del(Anim* anim);

void anim_play(Anim* anim, const char* seq_name);
void anim_play_ex(Anim* anim, const char* seq_name, float time);

uint32_t anim_frame(Anim* anim);
// Follows "play." chains, moving the instance to the sequence playing at `time`.
uint32_t anim_frame_ex(Anim* anim, float time);

void anim_draw(Anim* anim, const char* sprite, uint32_t layer, const Vector2* pos, float rotation,
               float scale, Color tint);
void anim_draw_ex(Anim* anim, float time, const char* sprite, uint32_t layer, const Vector2* pos,
                  float rotation, float scale, Color tint);
void anim_draw_h(Anim* anim, SprHandle sprite, uint32_t layer, const Vector2* pos, float rotation,
                 float scale, Color tint);
void anim_draw_h_ex(Anim* anim, float time, SprHandle sprite, uint32_t layer, const Vector2* pos,
                    float rotation, float scale, Color tint);

// Whether `anim` is a live instance of this set (scripts hand pointers back).
bool anim_valid(const Anim* anim);

// Read-only views for tests.
uint32_t anim_count_descs(void);
uint32_t anim_count_seqs(void);
uint32_t anim_count_frames(void);
// Whether the name is a defined animation / anim$seq key.
bool anim_exists(const char* name);
bool anim_seq_exists(const char* name, const char* seq_name);
