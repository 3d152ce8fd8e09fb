// Input, time and the per-frame system update.
//
// `system_update` runs once per frame: it takes SDL's events, records keys and
// mouse buttons, runs the scheduled tasks that are due, holds the frame to
// 16 ms and advances the game clock. Between updates the rest of the engine asks
// edge and level questions about keys and buttons and reads the pointer in
// virtual coordinates. The left mouse button is the only touch.
#pragma once

#include <cstdint>

#include "korvo/geometry.h"

enum Key : uint32_t {
    KEY_UP = 0,
    KEY_DOWN = 1,
    KEY_LEFT = 2,
    KEY_RIGHT = 3,
    KEY_A = 4,
    KEY_B = 5,
    KEY_PAUSE = 6,
    KEY_QUIT = 7,
};

// SDL key code bound to the key.
uint32_t key_binding(Key key);

enum MouseButton : uint32_t {
    MBTN_LEFT = 0,
    MBTN_RIGHT = 1,
    MBTN_MIDDLE = 2,
    MBTN_WHEELUP = 3,
    MBTN_WHEELDOWN = 4,
    MBTN_OTHER = 5,
};

struct Touch {
    float hit_time;   // game time in seconds when the touch began
    Vector2 hit_pos;  // virtual position where it began
    Vector2 pos;      // current virtual position
};

// Keys: held this frame; went down this frame; went up this frame.
bool key_pressed(Key key);
bool key_down(Key key);
bool key_up(Key key);
// The same for the key whose SDL key code is the character (lower-case letters
// and digits are their own codes).
bool char_pressed(char c);
bool char_down(char c);
bool char_up(char c);

// Held now; pressed / released during the last update. A click that starts
// and ends within one frame is both down and up in that frame (not pressed).
bool mouse_pressed(MouseButton button);
bool mouse_down(MouseButton button);
bool mouse_up(MouseButton button);
// The pointer in virtual coordinates, truncated toward zero.
void mouse_pos(uint32_t* x, uint32_t* y);
Vector2 mouse_vec(void);

// 1 while the left button is held, else 0.
uint32_t touches_count(void);
bool touches_down(void);
bool touches_up(void);
// Null when the left button is not held; otherwise touches_count() entries.
Touch* touches_get(void);

// Game time (scaled): milliseconds and seconds.
float time_ms(void);
float time_s(void);
// The frame period system_update holds: always 16 ms.
float time_delta(void);
// Frames counted in the last completed window of just over one second.
uint32_t time_fps(void);
// Game-time speed factor (1.0 at start).
void time_scale(float factor);
float time_get_scale(void);
// Wall-clock milliseconds since SDL started.
uint32_t time_ms_current(void);

// One frame: events, keys, scheduled tasks, pacing, clock. False when the
// window was asked to close (the rest of the frame's work is left for the next
// call). While the window is minimised the frame is held 100 ms instead of 16
// and korvo_is_sleeping() is true (the state stack then draws nothing); the
// log says "Window minimised at frame N" and "Window shown again at frame N"
// with the count of presented frames.
bool system_update(void);

// Synthetic input: events queued here are read by the next system_update,
// before SDL's, exactly as it reads SDL's (edges, held state, the touch and
// its hit position). Replays, tests and hosts whose input does not come
// through SDL use it. At most INPUT_QUEUE_MAX events wait at once; one more
// is refused (false).
constexpr uint32_t INPUT_QUEUE_MAX = 64;
// Moves the pointer to the window pixel that reads back as the virtual
// position truncated toward zero (clamped to the window; 0, 0 without one).
// `mouse_pos` then reads that whole pixel; `mouse_vec` and the touch read the
// position exactly as given while it lies inside that pixel (a replay's
// pointer keeps its fraction), until the real pointer moves.
bool input_inject_pointer(Vector2 virtual_pos);
bool input_inject_button(MouseButton button, bool down);
// `code` is the SDL key code (a lower-case letter or digit is its own
// character; codes from 400 on are refused). An injected key is held from
// its press to its release.
bool input_inject_key(uint32_t code, bool down);
// While on, the real mouse's motion and buttons are dropped as SDL's events
// are read; injected ones still count. Off by default.
void input_ignore_real_mouse(bool on);

// The clock system_update holds frames with and time_ms_current reads: SDL's
// tick count, SDL_Delay and a nap of 0.1 ms by default. A test may put its own
// in (null restores the default).
struct SystemClock {
    uint32_t (*ticks)(void);        // milliseconds
    void (*sleep_ms)(uint32_t ms);  // at least ms
    void (*nap)(void);              // a fraction of a millisecond
};
void system_set_clock(const SystemClock* clock);

// Mobile services, fixed answers on the desktop, and the window's activity.
using RunStateCallback = void (*)(void);
using ShakeCallback = void (*)(void);
int orientation_current(void);
bool orientation_change(void);
void txtinput_start(void);
const char* txtinput_get(void);
const char* txtinput_end(void);
bool txtinput_did_end(void);
void txtinput_clear(void);
// The background callback runs (from system_update) when the window loses the
// keyboard focus or is minimised, the foreground one when it has both back.
void runstate_background_cb(RunStateCallback fn);
void runstate_foreground_cb(RunStateCallback fn);
// The window has the keyboard focus; the window is minimised.
bool app_has_focus(void);
bool app_minimised(void);
void acc_shake_cb(ShakeCallback fn);
