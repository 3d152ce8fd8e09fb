#include "replay_input.h"

#include <SDL.h>

#include <cmath>
#include <cstring>

#include "korvo/log.h"
#include "korvo/sys_gfx_sdl.h"
#include "sim.h"
#include "simreplay.h"

namespace {

struct State {
    bool loaded = false;
    SimReplay replay{};
    uint64_t updates = 0;   // simulation updates since the last reset
    bool playing = false;   // feeding the replay's steps
    bool refused = false;   // recorded on other sizes: never played
    uint32_t next = 0;      // index of the step the next update takes
    bool delivered = true;  // the events of step `next` have been read
    uint8_t held = 0;       // buttons pushed down and not yet released
};
State S;

// While a replay plays, the real mouse's events are dropped as SDL reads
// them (a release of the click that started the level would otherwise land
// in the middle of the replay); pushed events do not pass the filter. The
// browser's SDL has no event filter: there the real mouse is not dropped.
#ifndef __EMSCRIPTEN__
int drop_real_mouse(const SDL_Event* e) {
    return e->type != SDL_MOUSEMOTION && e->type != SDL_MOUSEBUTTONDOWN &&
           e->type != SDL_MOUSEBUTTONUP;
}
#endif

void drop_real_mouse_while(bool on) {
#ifndef __EMSCRIPTEN__
    SDL_SetEventFilter(on ? drop_real_mouse : nullptr);
#else
    (void)on;
#endif
}

void set_playing(bool on) {
    S.playing = on;
    drop_real_mouse_while(on);
}

const SimReplayStep* step_at(uint32_t i) {
    return static_cast<const SimReplayStep*>(darray_get(&S.replay.steps, i));
}

// A window pixel that the platform layer maps back to virtual pixel v.
uint16_t window_coord(float v, float factor, float window_size) {
    if (!(factor > 0.0f) || !std::isfinite(v)) return 0;
    float w = std::ceil(std::floor(v) / factor - 1e-3f);
    if (w < 0.0f) w = 0.0f;
    if (w > window_size - 1.0f) w = window_size - 1.0f;
    return (uint16_t)w;
}

void push_button(uint8_t sdl_button, bool down, uint16_t x, uint16_t y) {
    SDL_Event e{};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.type = e.type;
    e.button.button = sdl_button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    SDL_PushEvent(&e);
}

// Pushes the events that make the platform layer's mouse show `buttons`
// held at `pointer`.
void push_input(uint8_t buttons, Vector2 pointer) {
    const float fx = video_x_size_factor(), fy = video_y_size_factor();
    const SDL_Surface* screen = SDL_GetVideoSurface();
    const float ww = screen ? (float)screen->w : 1.0f, wh = screen ? (float)screen->h : 1.0f;
    uint16_t x = 0, y = 0;
    if (buttons != 0) {
        x = window_coord(pointer.x, fx, ww);
        y = window_coord(pointer.y, fy, wh);
        SDL_Event e{};
        e.type = SDL_MOUSEMOTION;
        e.motion.type = SDL_MOUSEMOTION;
        e.motion.x = x;
        e.motion.y = y;
        SDL_PushEvent(&e);
    }
    const struct {
        uint8_t bit, sdl;
    } map[] = {{SIMREPLAY_LEFT, SDL_BUTTON_LEFT}, {SIMREPLAY_RIGHT, SDL_BUTTON_RIGHT}};
    for (const auto& m : map) {
        const bool want = (buttons & m.bit) != 0, has = (S.held & m.bit) != 0;
        if (want != has) push_button(m.sdl, want, x, y);
    }
    S.held = buttons;
    S.delivered = false;
}

void finish() {
    if (S.held) push_input(0, {0, 0});
    set_playing(false);
    LOG_INFO("Replay of level %s fed to its end (%u steps)", S.replay.level, S.next);
}

bool sizes_match() {
    const Vector2 field = sim_field_size(), screen = sim_screen_size();
    if (field.x == (float)S.replay.field_w && field.y == (float)S.replay.field_h &&
        screen.x == (float)S.replay.screen_w && screen.y == (float)S.replay.screen_h)
        return true;
    LOG_WARNING(
        "Replay recorded on a %ux%u field and a %ux%u screen; this game runs %gx%g and %gx%g: not "
        "played",
        S.replay.field_w, S.replay.field_h, S.replay.screen_w, S.replay.screen_h, field.x, field.y,
        screen.x, screen.y);
    return false;
}

}  // namespace

bool replay_input_open(const char* path, char* error, size_t error_size) {
    replay_input_close();
    SimReplay r{};
    if (!simreplay_load(path, &r, error, error_size)) return false;
    S.replay = r;
    S.loaded = true;
    return true;
}

void replay_input_close(void) {
    if (S.playing) drop_real_mouse_while(false);
    if (S.loaded) simreplay_free(&S.replay);
    S = State{};
}

bool replay_input_loaded(void) { return S.loaded; }

float replay_input_time(void) { return (float)((double)S.updates / 60.0); }

void replay_input_before_reset(const char* level) {
    if (!S.loaded) return;
    S.updates = 0;
    if (S.playing) {
        // The attempt was left for another: the rest of the replay is void.
        if (S.held) push_input(0, {0, 0});
        set_playing(false);
        LOG_INFO("Replay of level %s left after %u steps", S.replay.level, S.next);
    }
    if (S.refused || !level || std::strcmp(level, S.replay.level) != 0) return;
    if (!sizes_match()) {
        S.refused = true;
        return;
    }
    sim_reseed(S.replay.seed);
    set_playing(true);
    S.next = 0;
    LOG_INFO("Replay of level %s starts (%u steps)", S.replay.level, S.replay.steps.size);
    if (S.replay.steps.size == 0) {
        finish();
        return;
    }
    push_input(step_at(0)->buttons, step_at(0)->pointer);
}

void replay_input_frame(void) { S.delivered = true; }

bool replay_input_ready(void) { return !S.playing || S.delivered; }

void replay_input_after_update(void) {
    if (!S.loaded) return;
    S.updates++;
    if (!S.playing) return;
    S.next++;
    if (S.next >= S.replay.steps.size) {
        finish();
        return;
    }
    push_input(step_at(S.next)->buttons, step_at(S.next)->pointer);
}
