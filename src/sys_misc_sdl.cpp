#include "korvo/sys_misc_sdl.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <ctime>

#include "korvo/async.h"
#include "korvo/korvo.h"
#include "korvo/log.h"
#include "korvo/sys_gfx_sdl.h"

#ifdef __EMSCRIPTEN__
// The browser's SDL 1.2 has the function but its headers do not declare it.
extern "C" Uint8* SDL_GetKeyState(int* numkeys);
#endif

namespace {

constexpr uint32_t kFrameMs = 16;
// While the window is minimised nothing is drawn and frames are held this
// long: events, sound and scheduled tasks still run, at little cost.
constexpr uint32_t kHiddenFrameMs = 100;
constexpr int kKeystateSize = 400;
constexpr int kNButtons = 6;

enum class InjectedKind : uint8_t { pointer, button, key };
struct Injected {
    InjectedKind kind;
    bool down;
    uint32_t a, b;  // pointer: window x, y; button: MouseButton; key: code
    Vector2 exact;  // pointer: the virtual position given
};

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
    // Set while the window is minimised (the state stack then neither updates
    // nor draws).
    bool sleeping = false;
    bool has_focus = true;
    uint8_t keystate[kKeystateSize] = {}, old_keystate[kKeystateSize] = {};
    // Presses and releases seen as events during the last update: a key
    // tapped within one frame never shows in the sampled key state.
    uint8_t key_went_down[kKeystateSize] = {}, key_went_up[kKeystateSize] = {};
    uint8_t mousestate[kNButtons] = {}, old_mousestate[kNButtons] = {};
    // Button presses and releases seen as events during the last update: a
    // click shorter than a frame never shows in the sampled state.
    uint8_t button_went_down[kNButtons] = {}, button_went_up[kNButtons] = {};
    uint32_t mouse_x = 0, mouse_y = 0;
    // The virtual position of the last injected pointer, while no real motion
    // has moved the pointer since (pointer_exact).
    Vector2 exact_pointer{};
    bool pointer_exact = false;
    Vector2 touch_hitpos = {};
    float touch_hittime = 0;
    Touch touch = {};
    uint32_t last_time = 0;
    uint32_t last_frame_time = 0, last_fps_update = 0, fps_count = 0, fps = 0;
    float t_ms = 0;
    RunStateCallback enter_background_cb = nullptr, enter_foreground_cb = nullptr;
    // Synthetic input waiting for the next update, and the keys it holds.
    Injected injected[INPUT_QUEUE_MAX] = {};
    uint32_t n_injected = 0;
    uint8_t injected_keys[kKeystateSize] = {};
    bool ignore_real_mouse = false;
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

// The pointer in virtual pixels: whole ones, or the injected position with
// its fraction while that lies in the pixel the window reports.
Vector2 virtual_pointer() {
    uint32_t x, y;
    mouse_pos(&x, &y);
    const Vector2 e = S.exact_pointer;
    if (S.pointer_exact && std::floor(e.x) == (float)x && std::floor(e.y) == (float)y) return e;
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
    const uint32_t period = S.sleeping ? kHiddenFrameMs : kFrameMs;
    uint32_t now = frame_clock.ticks();
#ifdef __EMSCRIPTEN__
    // The browser calls each frame at its time and cannot be held up.
    return now;
#endif
    while (now - S.last_time < period) {
        const uint32_t remaining = period - (now - S.last_time);
        if (remaining > kWakeMarginMs) {
            frame_clock.sleep_ms(remaining - kWakeMarginMs);
        } else {
            frame_clock.nap();
        }
        now = frame_clock.ticks();
    }
    return now;
}

// The window went to the background (lost the keyboard or was minimised) or
// came back to the foreground: the scripts hear of it through the run-state
// callbacks, once per change.
void activity_changed(bool was_foreground) {
    const bool foreground = S.has_focus && !S.sleeping;
    if (foreground == was_foreground) return;
    if (!foreground && S.enter_background_cb) S.enter_background_cb();
    if (foreground && S.enter_foreground_cb) S.enter_foreground_cb();
}

void on_active_event(const SDL_ActiveEvent& e) {
    const bool was_foreground = S.has_focus && !S.sleeping;
    if (e.state & SDL_APPINPUTFOCUS) S.has_focus = e.gain != 0;
    if (e.state & SDL_APPACTIVE) {
        const bool hidden = e.gain == 0;
        if (hidden != S.sleeping)
            LOG_INFO("Window %s at frame %u", hidden ? "minimised" : "shown again",
                     video_get_frame());
        S.sleeping = hidden;
    }
    activity_changed(was_foreground);
}

// A pointer position from an SDL event. The browser's SDL reports a finger
// dragged off the canvas at negative positions; they read as its edge.
uint32_t event_coord(int32_t v) { return v < 0 ? 0u : (uint32_t)v; }

// The reactions to one event, SDL's or injected.
void pointer_moved(uint32_t x, uint32_t y) {
    S.mouse_x = x;
    S.mouse_y = y;
    S.pointer_exact = false;
}

void button_changed(MouseButton b, bool down) {
    if (down) {
        S.mousestate[b] = 1;
        S.button_went_down[b] = 1;
        S.touch_hitpos = virtual_pointer();
        S.touch_hittime = S.t_ms / 1000.0f;
        return;
    }
    // A wheel step is held for one frame and has no release.
    if (b == MBTN_WHEELUP || b == MBTN_WHEELDOWN) return;
    S.mousestate[b] = 0;
    S.button_went_up[b] = 1;
}

void key_changed(uint32_t code, bool down) {
    if (code >= kKeystateSize) return;
    if (down)
        S.key_went_down[code] = 1;
    else
        S.key_went_up[code] = 1;
}

// A window pixel that the pointer maps back to virtual pixel v.
uint32_t window_coord(float v, float factor, float window_size) {
    if (!(factor > 0.0f) || !std::isfinite(v)) return 0;
    float w = std::ceil(std::floor(v) / factor - 1e-3f);
    if (w < 0.0f) w = 0.0f;
    if (w > window_size - 1.0f) w = window_size - 1.0f;
    return (uint32_t)w;
}

bool inject(Injected e) {
    if (S.n_injected >= INPUT_QUEUE_MAX) return false;
    S.injected[S.n_injected++] = e;
    return true;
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

    for (uint32_t i = 0; i < S.n_injected; i++) {
        const Injected& e = S.injected[i];
        switch (e.kind) {
            case InjectedKind::pointer:
                pointer_moved(e.a, e.b);
                S.exact_pointer = e.exact;
                S.pointer_exact = true;
                break;
            case InjectedKind::button: button_changed((MouseButton)e.a, e.down); break;
            case InjectedKind::key:
                S.injected_keys[e.a] = e.down;
                key_changed(e.a, e.down);
                break;
        }
    }
    S.n_injected = 0;

    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_MOUSEMOTION:
                if (!S.ignore_real_mouse)
                    pointer_moved(event_coord(event.motion.x), event_coord(event.motion.y));
                break;
            case SDL_MOUSEBUTTONDOWN:
            case SDL_MOUSEBUTTONUP:
                if (S.ignore_real_mouse) break;
#ifdef __EMSCRIPTEN__
                // The browser makes a touch a press at the finger, with no
                // motion before it: the press carries the position.
                pointer_moved(event_coord(event.button.x), event_coord(event.button.y));
#endif
                button_changed(sdl_to_mbtn(event.button.button), event.type == SDL_MOUSEBUTTONDOWN);
                break;
            case SDL_KEYDOWN:
            case SDL_KEYUP:
                key_changed(key_code(event.key.keysym.sym), event.type == SDL_KEYDOWN);
                break;
            case SDL_ACTIVEEVENT: on_active_event(event.active); break;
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
    for (int k = 0; k < kKeystateSize; k++)
        if (S.injected_keys[k]) S.keystate[k] = 1;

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
bool app_has_focus(void) { return S.has_focus; }
bool app_minimised(void) { return S.sleeping; }

bool input_inject_pointer(Vector2 p) {
    const SDL_Surface* screen = SDL_GetVideoSurface();
    const float ww = screen ? (float)screen->w : 1.0f, wh = screen ? (float)screen->h : 1.0f;
    return inject({InjectedKind::pointer, false, window_coord(p.x, video_x_size_factor(), ww),
                   window_coord(p.y, video_y_size_factor(), wh), p});
}

bool input_inject_button(MouseButton button, bool down) {
    if ((uint32_t)button >= (uint32_t)kNButtons) return false;
    return inject({InjectedKind::button, down, (uint32_t)button, 0, {}});
}

bool input_inject_key(uint32_t code, bool down) {
    if (code >= (uint32_t)kKeystateSize) return false;
    return inject({InjectedKind::key, down, code, 0, {}});
}

void input_ignore_real_mouse(bool on) { S.ignore_real_mouse = on; }

void system_set_clock(const SystemClock* c) { frame_clock = c ? *c : default_clock; }
