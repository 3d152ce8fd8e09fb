/*
 * Feeds a loaded recorded attempt into the platform layer's input, one step per simulation update,
 * and keeps the replay clock. replay_input_before_reset starts the feed on the replay's level and
 * sizes and queues step 0. replay_input_frame marks a step's events read, replay_input_ready lets
 * the next update run only then, and replay_input_after_update counts the update and queues the
 * next step or ends the feed, releasing held buttons.
 */
#include "zeppa2/replay_input.h"

#include <cstring>

#include "korvo/log.h"
#include "korvo/sys_misc_sdl.h"
#include "zeppa2/simreplay.h"

namespace {

struct State {
    bool loaded = false;
    SimReplay replay{};
    uint64_t updates = 0;   // simulation updates since the last reset
    bool playing = false;   // feeding the replay's steps
    // Once set, the replay is not played again until replay_input_close clears all state.
    bool refused = false;   // recorded on other sizes: never played
    uint32_t next = 0;      // index of the step the next update takes
    bool delivered = true;  // the events of step `next` have been read
    uint8_t held = 0;       // buttons pushed down and not yet released
};
State S;

void set_playing(bool on) {
    S.playing = on;
    input_ignore_real_mouse(on);
}

const SimReplayStep* step_at(uint32_t i) {
    return static_cast<const SimReplayStep*>(darray_get(&S.replay.steps, i));
}

// Queues the input that makes the platform layer's mouse show `buttons` held
// at `pointer`.
void push_input(uint8_t buttons, Vector2 pointer) {
    // The pointer moves only while a button is down; a step with no buttons leaves it where it
    // was.
    if (buttons != 0) input_inject_pointer(pointer);
    const struct {
        uint8_t bit;
        MouseButton button;
    } map[] = {{SIMREPLAY_LEFT, MBTN_LEFT}, {SIMREPLAY_RIGHT, MBTN_RIGHT}};
    for (const auto& m : map) {
        const bool want = (buttons & m.bit) != 0, has = (S.held & m.bit) != 0;
        // With LEFT held and a step holding LEFT and RIGHT, only a RIGHT press is injected.
        if (want != has) input_inject_button(m.button, want);
    }
    S.held = buttons;
    // The next update now waits until replay_input_frame reports these events read.
    S.delivered = false;
}

void finish() {
    if (S.held) push_input(0, {0, 0});
    set_playing(false);
    LOG_INFO("Replay of level %s fed to its end (%u steps)", S.replay.level, S.next);
}

bool sizes_match(Vector2 field, Vector2 screen) {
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
    // Loads into a local, so a failed load leaves S as replay_input_close left it.
    if (!simreplay_load(path, &r, error, error_size)) return false;
    S.replay = r;
    S.loaded = true;
    return true;
}

void replay_input_close(void) {
    if (S.playing) input_ignore_real_mouse(false);
    if (S.loaded) simreplay_free(&S.replay);
    S = State{};
}

bool replay_input_loaded(void) { return S.loaded; }

// 90 updates give 1.5 s, whatever the frame rate.
float replay_input_time(void) { return (float)((double)S.updates / 60.0); }

bool replay_input_before_reset(const char* level, Vector2 field, Vector2 screen, uint32_t* seed) {
    if (!S.loaded) return false;
    // The clock restarts on every reset while a replay is loaded, whatever the level.
    S.updates = 0;
    if (S.playing) {
        // The attempt was left for another: the rest of the replay is void.
        if (S.held) push_input(0, {0, 0});
        set_playing(false);
        LOG_INFO("Replay of level %s left after %u steps", S.replay.level, S.next);
    }
    if (S.refused || !level || std::strcmp(level, S.replay.level) != 0) return false;
    if (!sizes_match(field, screen)) {
        S.refused = true;
        return false;
    }
    *seed = S.replay.seed;
    set_playing(true);
    S.next = 0;
    LOG_INFO("Replay of level %s starts (%u steps)", S.replay.level, S.replay.steps.size);
    // An empty replay ends at once but still returns true, so the level is still reseeded.
    if (S.replay.steps.size == 0) {
        finish();
        return true;
    }
    push_input(step_at(0)->buttons, step_at(0)->pointer);
    return true;
}

void replay_input_frame(void) { S.delivered = true; }

bool replay_input_ready(void) { return !S.playing || S.delivered; }

void replay_input_after_update(void) {
    if (!S.loaded) return;
    S.updates++;
    if (!S.playing) return;
    S.next++;
    // With 3 steps, step 0 is queued at reset and steps 1 and 2 after the first two updates; the
    // third update brings next to 3 and ends the feed.
    if (S.next >= S.replay.steps.size) {
        finish();
        return;
    }
    push_input(step_at(S.next)->buttons, step_at(S.next)->pointer);
}
