#include "korvo/sys_misc_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cstring>
#include <ctime>

#include "korvo/async.h"
#include "korvo/korvo.h"
#include "korvo/sys_gfx_sdl.h"

uint32_t keybindings[8] = {273, 274, 276, 275, 122, 120, 112, 27};
float t_scale = 1.0f;

// Set by a platform layer that can suspend the application; the desktop
// never does. Lives here, with the platform layer, so programs without the
// application hooks (tests, tools) can link everything that reads it.
bool korvo_sleeping = false;

namespace {

constexpr uint32_t FRAME_MS = 16;
constexpr int KEYSTATE_SIZE = 400;
constexpr int N_BUTTONS = 6;

uint8_t keystate[KEYSTATE_SIZE], old_keystate[KEYSTATE_SIZE];
uint8_t mousestate[N_BUTTONS], old_mousestate[N_BUTTONS];
uint32_t mouse_x, mouse_y;
Vector2 touch_hitpos;
float touch_hittime;
Touch touch;
uint32_t last_time;
uint32_t last_frame_time, last_fps_update, fps_count, fps;
float t_ms;
RunStateCallback enter_background_cb, enter_foreground_cb;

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
    t_ms += (float)(now - last_frame_time) * t_scale;
    last_frame_time = now;
    if (now > last_fps_update + 1000) {
        fps = fps_count;
        last_fps_update = now;
        fps_count = 1;
    } else {
        fps_count += 1;
    }
}

// Holds the frame until FRAME_MS ticks have passed since last_time and returns
// the tick count then. Sleeps through all but the last WAKE_MARGIN_MS, then
// watches the clock in short naps: the frame never ends early, ends within a
// fraction of a millisecond of its due tick even when a sleep overruns a
// little, and the core stays idle while it waits.
constexpr uint32_t WAKE_MARGIN_MS = 2;

uint32_t wait_frame_end() {
    uint32_t now = SDL_GetTicks();
    while (now - last_time < FRAME_MS) {
        const uint32_t remaining = FRAME_MS - (now - last_time);
        if (remaining > WAKE_MARGIN_MS) {
            SDL_Delay(remaining - WAKE_MARGIN_MS);
        } else {
            const timespec nap = {0, 100 * 1000};
            nanosleep(&nap, nullptr);
        }
        now = SDL_GetTicks();
    }
    return now;
}

}  // namespace

bool key_pressed(Key key) { return keystate[keybindings[key]] != 0; }
bool key_down(Key key) { return keystate[keybindings[key]] && !old_keystate[keybindings[key]]; }
bool key_up(Key key) { return !keystate[keybindings[key]] && old_keystate[keybindings[key]]; }

bool char_pressed(char c) { return keystate[(uint8_t)c] != 0; }
bool char_down(char c) { return keystate[(uint8_t)c] && !old_keystate[(uint8_t)c]; }
bool char_up(char c) { return !keystate[(uint8_t)c] && old_keystate[(uint8_t)c]; }

bool mouse_pressed(MouseButton b) { return mousestate[b] != 0; }
bool mouse_down(MouseButton b) { return mousestate[b] && !old_mousestate[b]; }
bool mouse_up(MouseButton b) { return !mousestate[b] && old_mousestate[b]; }

void mouse_pos(uint32_t* x, uint32_t* y) {
    *x = (uint32_t)((float)mouse_x * x_size_factor);
    *y = (uint32_t)((float)mouse_y * y_size_factor);
}

Vector2 mouse_vec(void) { return virtual_pointer(); }

uint32_t touches_count(void) { return mouse_pressed(MBTN_LEFT) ? 1 : 0; }
bool touches_down(void) { return mouse_down(MBTN_LEFT); }
bool touches_up(void) { return mouse_up(MBTN_LEFT); }

Touch* touches_get(void) {
    if (!mouse_pressed(MBTN_LEFT)) return nullptr;
    touch.hit_time = touch_hittime;
    touch.hit_pos = touch_hitpos;
    touch.pos = virtual_pointer();
    return &touch;
}

float time_ms(void) { return t_ms; }
float time_s(void) { return t_ms / 1000.0f; }
float time_delta(void) { return 16.0f; }
uint32_t time_fps(void) { return fps; }
void time_scale(float factor) { t_scale = factor; }
uint32_t time_ms_current(void) { return SDL_GetTicks(); }

bool system_update(void) {
    memcpy(old_mousestate, mousestate, sizeof mousestate);
    memcpy(old_keystate, keystate, sizeof keystate);
    mousestate[MBTN_WHEELUP] = 0;
    mousestate[MBTN_WHEELDOWN] = 0;

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_MOUSEMOTION:
                mouse_x = event.motion.x;
                mouse_y = event.motion.y;
                break;
            case SDL_MOUSEBUTTONDOWN:
                mousestate[sdl_to_mbtn(event.button.button)] = 1;
                touch_hitpos = virtual_pointer();
                touch_hittime = t_ms / 1000.0f;
                break;
            case SDL_MOUSEBUTTONUP:
                if (event.button.button == SDL_BUTTON_WHEELUP ||
                    event.button.button == SDL_BUTTON_WHEELDOWN)
                    break;
                mousestate[sdl_to_mbtn(event.button.button)] = 0;
                break;
            case SDL_QUIT: return false;
            default: break;
        }
    }

    int n_keys = 0;
    const Uint8* sdl_keys = SDL_GetKeyState(&n_keys);
    memcpy(keystate, sdl_keys, (size_t)std::clamp(n_keys, 0, KEYSTATE_SIZE));

    async_process_schedule();

    const uint32_t now = wait_frame_end();
    last_time = now;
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
void runstate_background_cb(RunStateCallback fn) { enter_background_cb = fn; }
void runstate_foreground_cb(RunStateCallback fn) { enter_foreground_cb = fn; }
void acc_shake_cb(ShakeCallback) {}
