#include "korvo/sys_misc_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "korvo/async.h"
#include "korvo/korvo.h"
#include "korvo/sys_gfx_sdl.h"

#ifdef __EMSCRIPTEN__
// The browser's SDL 1.2 has the function but its headers do not declare it.
extern "C" Uint8* SDL_GetKeyState(int* numkeys);
#endif

namespace {

constexpr uint32_t kFrameMs = 16;
constexpr int kKeystateSize = 400;
constexpr int kNButtons = 6;

uint32_t sdl_ticks(void) { return SDL_GetTicks(); }
void sdl_sleep(uint32_t ms) { SDL_Delay(ms); }
void short_nap(void) {
    const timespec nap = {0, 100 * 1000};
    nanosleep(&nap, nullptr);
}
const SystemClock default_clock = {sdl_ticks, sdl_sleep, short_nap};

// Everything the platform layer keeps between frames.
struct State {
    uint32_t keybindings[8] = {273, 274, 276, 275, 122, 120, 112, 27};
    float t_scale = 1.0f;
    // Set by a platform layer that can suspend the application; the desktop
    // never does.
    bool sleeping = false;
    uint8_t keystate[kKeystateSize] = {}, old_keystate[kKeystateSize] = {};
    // Presses and releases seen as events during the last update: a key
    // tapped within one frame never shows in the sampled key state.
    uint8_t key_went_down[kKeystateSize] = {}, key_went_up[kKeystateSize] = {};
    uint8_t mousestate[kNButtons] = {}, old_mousestate[kNButtons] = {};
    // Button presses and releases seen as events during the last update: a
    // click shorter than a frame never shows in the sampled state.
    uint8_t button_went_down[kNButtons] = {}, button_went_up[kNButtons] = {};
    uint32_t mouse_x = 0, mouse_y = 0;
    Vector2 touch_hitpos = {};
    float touch_hittime = 0;
    Touch touch = {};
    uint32_t last_time = 0;
    uint32_t last_frame_time = 0, last_fps_update = 0, fps_count = 0, fps = 0;
    float t_ms = 0;
    RunStateCallback enter_background_cb = nullptr, enter_foreground_cb = nullptr;
};
State S;
// The clock seam; kept until changed.
SystemClock frame_clock = default_clock;

// The browser's SDL numbers the keys without a character as scan code + 1024
// (the up arrow is 1106); the arrows get SDL 1.2's codes (up 273), the other
// such keys stay outside the key table.
constexpr uint32_t kBrowserArrows[4] = {1106, 1105, 1103, 1104};  // up, down, right, left

uint32_t key_code(uint32_t sym) {
#ifdef __EMSCRIPTEN__
    for (uint32_t i = 0; i < 4; i++)
        if (sym == kBrowserArrows[i]) return 273 + i;
#endif
    return sym;
}

MouseButton sdl_to_mbtn(uint8_t button) {
    switch (button) {
        case SDL_BUTTON_LEFT: return MBTN_LEFT;
        case SDL_BUTTON_MIDDLE: return MBTN_MIDDLE;
        case SDL_BUTTON_RIGHT: return MBTN_RIGHT;
        case SDL_BUTTON_WHEELUP: return MBTN_WHEELUP;
        case SDL_BUTTON_WHEELDOWN: return MBTN_WHEELDOWN;
        default: return MBTN_OTHER;
    }
}

Vector2 virtual_pointer() {
    uint32_t x, y;
    mouse_pos(&x, &y);
    return {(float)x, (float)y};
}

void time_update(uint32_t now) {
    S.t_ms += (float)(now - S.last_frame_time) * S.t_scale;
    S.last_frame_time = now;
    if (now > S.last_fps_update + 1000) {
        S.fps = S.fps_count;
        S.last_fps_update = now;
        S.fps_count = 1;
    } else {
        S.fps_count += 1;
    }
}

// Holds the frame until kFrameMs ticks have passed since S.last_time and returns
// the tick count then. Sleeps through all but the last kWakeMarginMs, then
// watches the clock in short naps: the frame never ends early, ends within a
// fraction of a millisecond of its due tick even when a sleep overruns a
// little, and the core stays idle while it waits.
constexpr uint32_t kWakeMarginMs = 2;

uint32_t wait_frame_end() {
    uint32_t now = frame_clock.ticks();
#ifdef __EMSCRIPTEN__
    // The browser calls each frame at its time and cannot be held up.
    return now;
#endif
    while (now - S.last_time < kFrameMs) {
        const uint32_t remaining = kFrameMs - (now - S.last_time);
        if (remaining > kWakeMarginMs) {
            frame_clock.sleep_ms(remaining - kWakeMarginMs);
        } else {
            frame_clock.nap();
        }
        now = frame_clock.ticks();
    }
    return now;
}

}  // namespace

uint32_t key_binding(Key key) { return S.keybindings[key]; }

namespace {
bool code_down(uint32_t k) {
    return k < kKeystateSize && (S.key_went_down[k] || (S.keystate[k] && !S.old_keystate[k]));
}
bool code_up(uint32_t k) {
    return k < kKeystateSize && (S.key_went_up[k] || (!S.keystate[k] && S.old_keystate[k]));
}
}  // namespace

bool key_pressed(Key key) { return S.keystate[S.keybindings[key]] != 0; }
bool key_down(Key key) { return code_down(S.keybindings[key]); }
bool key_up(Key key) { return code_up(S.keybindings[key]); }

bool char_pressed(char c) { return S.keystate[(uint8_t)c] != 0; }
bool char_down(char c) { return code_down((uint8_t)c); }
bool char_up(char c) { return code_up((uint8_t)c); }

bool mouse_pressed(MouseButton b) { return S.mousestate[b] != 0; }
bool mouse_down(MouseButton b) {
    return S.button_went_down[b] || (S.mousestate[b] && !S.old_mousestate[b]);
}
bool mouse_up(MouseButton b) {
    return S.button_went_up[b] || (!S.mousestate[b] && S.old_mousestate[b]);
}

void mouse_pos(uint32_t* x, uint32_t* y) {
    *x = (uint32_t)((float)S.mouse_x * video_x_size_factor());
    *y = (uint32_t)((float)S.mouse_y * video_y_size_factor());
}

Vector2 mouse_vec(void) { return virtual_pointer(); }

uint32_t touches_count(void) { return mouse_pressed(MBTN_LEFT) ? 1 : 0; }
bool touches_down(void) { return mouse_down(MBTN_LEFT); }
bool touches_up(void) { return mouse_up(MBTN_LEFT); }

Touch* touches_get(void) {
    if (!mouse_pressed(MBTN_LEFT)) return nullptr;
    S.touch.hit_time = S.touch_hittime;
    S.touch.hit_pos = S.touch_hitpos;
    S.touch.pos = virtual_pointer();
    return &S.touch;
}

float time_ms(void) { return S.t_ms; }
float time_s(void) { return S.t_ms / 1000.0f; }
float time_delta(void) { return 16.0f; }
uint32_t time_fps(void) { return S.fps; }
void time_scale(float factor) { S.t_scale = factor; }
float time_get_scale(void) { return S.t_scale; }
uint32_t time_ms_current(void) { return frame_clock.ticks(); }

bool system_update(void) {
    memcpy(S.old_mousestate, S.mousestate, sizeof S.mousestate);
    memcpy(S.old_keystate, S.keystate, sizeof S.keystate);
    S.mousestate[MBTN_WHEELUP] = 0;
    S.mousestate[MBTN_WHEELDOWN] = 0;
    memset(S.key_went_down, 0, sizeof S.key_went_down);
    memset(S.key_went_up, 0, sizeof S.key_went_up);
    memset(S.button_went_down, 0, sizeof S.button_went_down);
    memset(S.button_went_up, 0, sizeof S.button_went_up);

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_MOUSEMOTION:
                S.mouse_x = event.motion.x;
                S.mouse_y = event.motion.y;
                break;
            case SDL_MOUSEBUTTONDOWN:
                S.mousestate[sdl_to_mbtn(event.button.button)] = 1;
                S.button_went_down[sdl_to_mbtn(event.button.button)] = 1;
                S.touch_hitpos = virtual_pointer();
                S.touch_hittime = S.t_ms / 1000.0f;
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_WHEELUP ||
                    event.button.button == SDL_BUTTON_WHEELDOWN)
                    break;
                S.mousestate[sdl_to_mbtn(event.button.button)] = 0;
                S.button_went_up[sdl_to_mbtn(event.button.button)] = 1;
                break;
            case SDL_KEYDOWN:
                if (key_code(event.key.keysym.sym) < kKeystateSize)
                    S.key_went_down[key_code(event.key.keysym.sym)] = 1;
                break;
            case SDL_KEYUP:
                if (key_code(event.key.keysym.sym) < kKeystateSize)
                    S.key_went_up[key_code(event.key.keysym.sym)] = 1;
                break;
            case SDL_QUIT: return false;
            default: break;
        }
    }

    int n_keys = 0;
    const Uint8* sdl_keys = SDL_GetKeyState(&n_keys);
    memcpy(S.keystate, sdl_keys, (size_t)std::clamp(n_keys, 0, kKeystateSize));
#ifdef __EMSCRIPTEN__
    for (uint32_t code : kBrowserArrows) S.keystate[key_code(code)] = sdl_keys[code];
#endif

    async_process_schedule();

    const uint32_t now = wait_frame_end();
    S.last_time = now;
    time_update(now);
    return true;
}

int orientation_current(void) { return 2; }
bool orientation_change(void) { return false; }
void txtinput_start(void) {}
const char* txtinput_get(void) { return nullptr; }
const char* txtinput_end(void) { return nullptr; }
bool txtinput_did_end(void) { return false; }
void txtinput_clear(void) {}
void runstate_background_cb(RunStateCallback fn) { S.enter_background_cb = fn; }
void runstate_foreground_cb(RunStateCallback fn) { S.enter_foreground_cb = fn; }
void acc_shake_cb(ShakeCallback) {}

bool korvo_is_sleeping(void) { return S.sleeping; }

void system_set_clock(const SystemClock* c) { frame_clock = c ? *c : default_clock; }
