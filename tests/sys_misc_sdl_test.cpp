// Input, time and the system update, driven by real SDL events in a window
// under the test X server: mouse events pushed into SDL's queue, keys typed
// into the display with xdotool (SDL's key state follows the X server).
#include "korvo/sys_misc_sdl.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "input_window.h"
#include "korvo/async.h"
#include "korvo/korvo.h"
#include "private_display.h"
#include "test_util.h"

namespace {

void push_motion(uint16_t x, uint16_t y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = x;
    e.motion.y = y;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void push_button(bool down, uint8_t button) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = button;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void push_quit() {
    SDL_Event e = {};
    e.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void frame() { ASSERT_TRUE(system_update()); }

void xdo(const std::vector<std::string>& args) {
    auto r = testutil::run_process("/usr/bin/xdotool", args, ".");
    ASSERT_EQ(r.exit_status, 0) << r.err;
}

Vector2 vpos() {
    uint32_t x = 0, y = 0;
    mouse_pos(&x, &y);
    return {(float)x, (float)y};
}

class InputWindow : public testing::Test {
protected:
    void SetUp() override {
        // Alone in its display: no other test's pointer or keys reach the window.
        ASSERT_TRUE(display_.ok());
        open_input_window(960, 640, 480, 320);
        // Let the window's own start-up events (mapping, pointer entering) pass.
        for (int i = 0; i < 6; ++i) frame();
    }
    void TearDown() override {
        if (display_.ok()) close_input_window();
    }
    testutil::WindowLeakScope leaks_;
    PrivateDisplay display_;
};

}  // namespace

TEST_F(InputWindow, PointerReadsInVirtualCoordinatesTruncated) {
    struct Case {
        uint16_t x, y;
        Vector2 expect;
    } cases[] = {{101, 51, {50, 25}}, {0, 0, {0, 0}}, {1, 1, {0, 0}}, {959, 639, {479, 319}}};
    for (const auto& c : cases) {
        push_motion(c.x, c.y);
        frame();
        EXPECT_EQ(vpos(), c.expect) << c.x << "," << c.y;
        EXPECT_EQ(mouse_vec(), c.expect);
    }
}

TEST_F(InputWindow, ButtonsGoDownStayHeldAndGoUp) {
    struct Case {
        uint8_t sdl;
        MouseButton button;
    } cases[] = {{SDL_BUTTON_LEFT, MBTN_LEFT},
                 {SDL_BUTTON_MIDDLE, MBTN_MIDDLE},
                 {SDL_BUTTON_RIGHT, MBTN_RIGHT},
                 {6, MBTN_OTHER},
                 {9, MBTN_OTHER}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sdl);
        push_button(true, c.sdl);
        frame();
        EXPECT_TRUE(mouse_pressed(c.button));
        EXPECT_TRUE(mouse_down(c.button));
        EXPECT_FALSE(mouse_up(c.button));
        frame();
        EXPECT_TRUE(mouse_pressed(c.button));
        EXPECT_FALSE(mouse_down(c.button));
        push_button(false, c.sdl);
        frame();
        EXPECT_FALSE(mouse_pressed(c.button));
        EXPECT_TRUE(mouse_up(c.button));
        EXPECT_FALSE(mouse_down(c.button));
        frame();
        EXPECT_FALSE(mouse_up(c.button));
    }
}

TEST_F(InputWindow, WheelStepIsHeldForOneFrameWithoutARelease) {
    for (auto [sdl, button] : {std::pair{SDL_BUTTON_WHEELUP, MBTN_WHEELUP},
                               std::pair{SDL_BUTTON_WHEELDOWN, MBTN_WHEELDOWN}}) {
        // The wheel reports a press and its release together; the release is ignored.
        push_button(true, sdl);
        push_button(false, sdl);
        frame();
        EXPECT_TRUE(mouse_pressed(button)) << (int)sdl;
        EXPECT_TRUE(mouse_down(button));
        frame();
        EXPECT_FALSE(mouse_pressed(button)) << (int)sdl;
        // A press alone also lasts one frame.
        push_button(true, sdl);
        frame();
        EXPECT_TRUE(mouse_pressed(button));
        frame();
        EXPECT_FALSE(mouse_pressed(button));
    }
}

TEST_F(InputWindow, LeftButtonIsTheTouchAndAnyButtonMovesItsHitPosition) {
    EXPECT_EQ(touches_count(), 0u);
    EXPECT_EQ(touches_get(), nullptr);

    push_motion(20, 30);
    push_button(true, SDL_BUTTON_LEFT);
    const float pressed_at = time_s();
    frame();
    EXPECT_EQ(touches_count(), 1u);
    EXPECT_TRUE(touches_down());
    Touch* t = touches_get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->hit_pos, (Vector2{10, 15}));
    EXPECT_EQ(t->pos, (Vector2{10, 15}));
    EXPECT_FLOAT_EQ(t->hit_time, pressed_at);

    // Dragging moves the position, not the hit position.
    push_motion(101, 51);
    frame();
    t = touches_get();
    ASSERT_NE(t, nullptr);
    EXPECT_FALSE(touches_down());
    EXPECT_EQ(t->hit_pos, (Vector2{10, 15}));
    EXPECT_EQ(t->pos, (Vector2{50, 25}));

    // A right press there is no touch but moves the hit position and time.
    const float right_at = time_s();
    push_button(true, SDL_BUTTON_RIGHT);
    frame();
    EXPECT_EQ(touches_count(), 1u);
    t = touches_get();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->hit_pos, (Vector2{50, 25}));
    EXPECT_FLOAT_EQ(t->hit_time, right_at);
    EXPECT_GT(right_at, pressed_at);

    push_button(false, SDL_BUTTON_LEFT);
    frame();
    EXPECT_TRUE(touches_up());
    EXPECT_EQ(touches_count(), 0u);
    EXPECT_EQ(touches_get(), nullptr);

    // Right alone: held, but still no touch.
    push_button(false, SDL_BUTTON_RIGHT);
    push_motion(200, 100);
    push_button(true, SDL_BUTTON_RIGHT);
    frame();
    EXPECT_TRUE(mouse_pressed(MBTN_RIGHT));
    EXPECT_EQ(touches_count(), 0u);
    EXPECT_FALSE(touches_down());
    EXPECT_EQ(touches_get(), nullptr);
}

TEST_F(InputWindow, QuitReturnsFalseAndTheNextCallTakesTheRest) {
    push_motion(20, 20);
    push_quit();
    push_motion(40, 40);
    push_button(true, SDL_BUTTON_LEFT);
    const float before = time_ms();
    EXPECT_FALSE(system_update());
    EXPECT_EQ(vpos(), (Vector2{10, 10}));
    EXPECT_FALSE(mouse_pressed(MBTN_LEFT));
    EXPECT_EQ(time_ms(), before);  // no clock step for the interrupted frame
    EXPECT_TRUE(system_update());
    EXPECT_EQ(vpos(), (Vector2{20, 20}));
    EXPECT_TRUE(mouse_down(MBTN_LEFT));
    EXPECT_GT(time_ms(), before);
}

// A clock that moves only when the frame loop sleeps or naps.
uint32_t fake_ticks_ms = 0;
uint32_t fake_ticks(void) { return fake_ticks_ms; }
void fake_sleep(uint32_t ms) { fake_ticks_ms += ms; }
void fake_nap(void) { fake_ticks_ms += 1; }
const SystemClock fake_clock = {fake_ticks, fake_sleep, fake_nap};

TEST_F(InputWindow, FramesAreAtLeastSixteenMillisecondsAndScaleSlowsGameTime) {
    // At scale 1 the game clock is the tick count of the last frame, so the
    // frame periods can be read off it.
    float prev = time_ms();
    for (int i = 0; i < 10; ++i) {
        frame();
        EXPECT_GE(time_ms() - prev, 16.0f) << i;
        prev = time_ms();
    }
    EXPECT_LE(prev, (float)time_ms_current());
    EXPECT_FLOAT_EQ(time_s(), prev / 1000.0f);

    // On a clock that never overruns, every frame ends on its due tick.
    fake_ticks_ms = time_ms_current() + 1000;
    system_set_clock(&fake_clock);
    frame();
    time_scale(0.5f);
    for (int i = 0; i < 10; ++i) {
        const float before = time_ms();
        const uint32_t ticks = time_ms_current();
        frame();
        EXPECT_EQ(time_ms_current() - ticks, 16u) << i;
        EXPECT_EQ(time_ms() - before, 8.0f) << i;
        EXPECT_EQ(time_delta(), 16.0f);
    }
    time_scale(1.0f);
    system_set_clock(nullptr);
}

void push_active(uint8_t state, bool gain) {
    SDL_Event e = {};
    e.type = SDL_ACTIVEEVENT;
    e.active.gain = gain ? 1 : 0;
    e.active.state = state;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

int backgrounds = 0, foregrounds = 0;

// Losing the keyboard or being minimised sends the application to the
// background once; it comes back when it has both again. Minimised, the
// stack sleeps and a frame is held 100 ms.
TEST_F(InputWindow, FocusAndMinimisingSwitchBackgroundAndForegroundOnce) {
    backgrounds = foregrounds = 0;
    runstate_background_cb([] { backgrounds++; });
    runstate_foreground_cb([] { foregrounds++; });
    fake_ticks_ms = time_ms_current() + 1000;
    system_set_clock(&fake_clock);
    frame();  // frames from here on end exactly on their due tick
    struct Step {
        uint8_t state;
        bool gain;
        int backgrounds, foregrounds;
        bool focus, minimised;
        uint32_t frame_ms;
    } steps[] = {
        {SDL_APPINPUTFOCUS, false, 1, 0, false, false, 16},
        {SDL_APPACTIVE, false, 1, 0, false, true, 100},  // already in the background
        {SDL_APPACTIVE, true, 1, 0, false, false, 16},   // shown, still without the keyboard
        {SDL_APPINPUTFOCUS, true, 1, 1, true, false, 16},
        {SDL_APPACTIVE | SDL_APPINPUTFOCUS, false, 2, 1, false, true, 100},
        {SDL_APPACTIVE | SDL_APPINPUTFOCUS, true, 2, 2, true, false, 16},
        {SDL_APPMOUSEFOCUS, false, 2, 2, true, false, 16},  // the pointer left: nothing
    };
    for (const Step& st : steps) {
        SCOPED_TRACE(int(st.state) * 10 + st.gain);
        push_active(st.state, st.gain);
        const uint32_t ticks = time_ms_current();
        frame();
        EXPECT_EQ(backgrounds, st.backgrounds);
        EXPECT_EQ(foregrounds, st.foregrounds);
        EXPECT_EQ(app_has_focus(), st.focus);
        EXPECT_EQ(app_minimised(), st.minimised);
        EXPECT_EQ(korvo_is_sleeping(), st.minimised);
        EXPECT_EQ(time_ms_current() - ticks, st.frame_ms);
    }
    system_set_clock(nullptr);
    runstate_background_cb(nullptr);
    runstate_foreground_cb(nullptr);
}

TEST_F(InputWindow, FpsCountsTheFramesOfTheLastFullSecond) {
    const uint32_t start = time_ms_current();
    while (time_ms_current() - start < 2200) frame();
    // A window of just over a second holds at most 63 frames of 16 ms.
    EXPECT_GE(time_fps(), 1u);
    EXPECT_LE(time_fps(), 63u);
}

TEST_F(InputWindow, KeysTypedIntoTheDisplayGoDownOnceAndUpAfterRelease) {
    // Keyboard focus follows the pointer in a display without a window manager.
    xdo({"mousemove", "40", "40"});
    struct Case {
        const char* keysym;
        std::function<bool()> pressed, down, up;
    } cases[] = {
        {"z", [] { return key_pressed(KEY_A); }, [] { return key_down(KEY_A); },
         [] { return key_up(KEY_A); }},
        {"Escape", [] { return key_pressed(KEY_QUIT); }, [] { return key_down(KEY_QUIT); },
         [] { return key_up(KEY_QUIT); }},
        {"Left", [] { return key_pressed(KEY_LEFT); }, [] { return key_down(KEY_LEFT); },
         [] { return key_up(KEY_LEFT); }},
        {"q", [] { return char_pressed('q'); }, [] { return char_down('q'); },
         [] { return char_up('q'); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keysym);
        xdo({"keydown", c.keysym});
        int waited = 0;
        while (!c.pressed() && waited++ < 120) frame();
        ASSERT_TRUE(c.pressed());
        EXPECT_TRUE(c.down());
        EXPECT_FALSE(c.up());
        for (int i = 0; i < 2; ++i) {
            frame();
            EXPECT_TRUE(c.pressed());
            EXPECT_FALSE(c.down());
            EXPECT_FALSE(c.up());
        }
        xdo({"keyup", c.keysym});
        waited = 0;
        while (c.pressed() && waited++ < 120) frame();
        ASSERT_FALSE(c.pressed());
        EXPECT_TRUE(c.up());
        EXPECT_FALSE(c.down());
        frame();
        EXPECT_FALSE(c.up());
    }
}

TEST_F(InputWindow, KeyTappedWithinOneFrameGivesOnePressAndOneRelease) {
    // Pushed events never reach SDL's key state; the edges still count.
    for (SDLKey sym : {SDLK_q, SDLK_z}) {
        SDL_Event e = {};
        e.type = SDL_KEYDOWN;
        e.key.state = SDL_PRESSED;
        e.key.keysym.sym = sym;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
        e.type = SDL_KEYUP;
        e.key.state = SDL_RELEASED;
        ASSERT_EQ(SDL_PushEvent(&e), 0);
    }
    frame();
    EXPECT_TRUE(char_down('q'));
    EXPECT_TRUE(char_up('q'));
    EXPECT_TRUE(key_down(KEY_A));  // bound to z
    EXPECT_TRUE(key_up(KEY_A));
    EXPECT_FALSE(char_down('z' + 1));
    frame();
    EXPECT_FALSE(char_down('q'));
    EXPECT_FALSE(char_up('q'));
    EXPECT_FALSE(key_down(KEY_A));

    // A real tap typed into the display while no frame runs: press and
    // release arrive in the same update.
    xdo({"mousemove", "40", "40"});
    frame();
    xdo({"keydown", "x", "keyup", "x"});
    int downs = 0, ups = 0;
    for (int i = 0; i < 30; ++i) {
        frame();
        downs += char_down('x');
        ups += char_up('x');
    }
    EXPECT_EQ(downs, 1);
    EXPECT_EQ(ups, 1);
}

TEST_F(InputWindow, ClickWithinOneFrameGivesOneDownAndOneUp) {
    push_motion(30, 40);
    push_button(true, SDL_BUTTON_LEFT);
    push_button(false, SDL_BUTTON_LEFT);
    frame();
    EXPECT_TRUE(mouse_down(MBTN_LEFT));
    EXPECT_TRUE(mouse_up(MBTN_LEFT));
    EXPECT_FALSE(mouse_pressed(MBTN_LEFT));
    EXPECT_FALSE(mouse_down(MBTN_RIGHT));
    frame();
    EXPECT_FALSE(mouse_down(MBTN_LEFT));
    EXPECT_FALSE(mouse_up(MBTN_LEFT));
    // A held press is one down, then one up when released.
    push_button(true, SDL_BUTTON_RIGHT);
    frame();
    EXPECT_TRUE(mouse_down(MBTN_RIGHT));
    EXPECT_TRUE(mouse_pressed(MBTN_RIGHT));
    frame();
    EXPECT_FALSE(mouse_down(MBTN_RIGHT));
    push_button(false, SDL_BUTTON_RIGHT);
    frame();
    EXPECT_TRUE(mouse_up(MBTN_RIGHT));
    frame();
    EXPECT_FALSE(mouse_up(MBTN_RIGHT));
}

TEST_F(InputWindow, DueScheduledTasksRunWithinTheUpdate) {
    static int now_runs, later_runs;
    async_schedule([](void*) { ++now_runs; }, 0, nullptr);
    async_schedule([](void*) { ++later_runs; }, 60000, nullptr);
    EXPECT_EQ(now_runs, 0);
    frame();
    EXPECT_EQ(now_runs, 1);
    frame();
    EXPECT_EQ(now_runs, 1);
    EXPECT_EQ(later_runs, 0);
}

TEST(InputStubs, MobileServicesGiveTheirFixedAnswers) {
    EXPECT_EQ(orientation_current(), 2);
    EXPECT_FALSE(orientation_change());
    txtinput_start();
    txtinput_clear();
    EXPECT_EQ(txtinput_get(), nullptr);
    EXPECT_EQ(txtinput_end(), nullptr);
    EXPECT_FALSE(txtinput_did_end());
    runstate_background_cb(nullptr);
    runstate_foreground_cb([] {});
    acc_shake_cb([] {});
    EXPECT_EQ(time_get_scale(), 1.0f);
    EXPECT_EQ(key_binding(KEY_UP), 273u);
    EXPECT_EQ(key_binding(KEY_QUIT), 27u);
}

namespace {

Vector2 vpos_after_frame() {
    frame();
    return vpos();
}

}  // namespace

// The input seam without a window: what is injected reads as SDL's events do.
TEST(InputSeam, InjectedKeysAndButtonsReadLikeRealOnes) {
    fake_ticks_ms = 1000;
    system_set_clock(&fake_clock);
    ASSERT_TRUE(input_inject_key('q', true));
    frame();
    EXPECT_TRUE(char_down('q'));
    EXPECT_TRUE(char_pressed('q'));
    EXPECT_FALSE(char_up('q'));
    frame();  // held until its release is injected
    EXPECT_FALSE(char_down('q'));
    EXPECT_TRUE(char_pressed('q'));
    ASSERT_TRUE(input_inject_key('q', false));
    frame();
    EXPECT_TRUE(char_up('q'));
    EXPECT_FALSE(char_pressed('q'));

    // A tap within one frame: one press and one release, never held.
    input_inject_key(key_binding(KEY_QUIT), true);
    input_inject_key(key_binding(KEY_QUIT), false);
    frame();
    EXPECT_TRUE(key_down(KEY_QUIT));
    EXPECT_TRUE(key_up(KEY_QUIT));
    EXPECT_FALSE(key_pressed(KEY_QUIT));

    // The left button is the touch; a wheel step lasts one frame, its release ignored.
    input_inject_button(MBTN_LEFT, true);
    frame();
    EXPECT_TRUE(mouse_down(MBTN_LEFT));
    EXPECT_EQ(touches_count(), 1u);
    input_inject_button(MBTN_LEFT, false);
    frame();
    EXPECT_TRUE(mouse_up(MBTN_LEFT));
    EXPECT_EQ(touches_get(), nullptr);
    input_inject_button(MBTN_WHEELUP, true);
    input_inject_button(MBTN_WHEELUP, false);
    frame();
    EXPECT_TRUE(mouse_pressed(MBTN_WHEELUP));
    frame();
    EXPECT_FALSE(mouse_pressed(MBTN_WHEELUP));

    // Refused: key codes beyond the key table, buttons beyond the list, a full queue.
    EXPECT_FALSE(input_inject_key(400, true));
    EXPECT_FALSE(input_inject_button((MouseButton)(MBTN_OTHER + 1), true));
    for (uint32_t i = 0; i < INPUT_QUEUE_MAX; i++) ASSERT_TRUE(input_inject_key('a', i % 2 == 0));
    EXPECT_FALSE(input_inject_key('a', true));
    frame();
    EXPECT_TRUE(char_down('a'));
    EXPECT_TRUE(input_inject_key('a', true));  // the update emptied the queue
    system_set_clock(nullptr);
}

TEST_F(InputWindow, InjectedPointerReadsBackAsItsWholeVirtualPixelAndExactlyAsAVector) {
    // The window is 960 x 640 showing 480 x 320: two window pixels a virtual one.
    // mouse_pos reads whole pixels; mouse_vec the position given while it lies
    // in that pixel, else the whole pixel (clamped to the window).
    struct Case {
        Vector2 at, whole, exact;
    } cases[] = {
        {{50.7f, 25.2f}, {50, 25}, {50.7f, 25.2f}},
        {{0, 0}, {0, 0}, {0, 0}},
        {{479.9f, 319.9f}, {479, 319}, {479.9f, 319.9f}},
        {{-5, 900}, {0, 319}, {0, 319}},
        {{NAN, 3.5f}, {0, 3}, {0, 3}},
        {{1, 1}, {1, 1}, {1, 1}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(input_inject_pointer(c.at));
        const Vector2 got = vpos_after_frame();
        EXPECT_EQ(got.x, c.whole.x) << c.at.x;
        EXPECT_EQ(got.y, c.whole.y) << c.at.y;
        const Vector2 v = mouse_vec();
        EXPECT_EQ(v.x, c.exact.x) << c.at.x;
        EXPECT_EQ(v.y, c.exact.y) << c.at.y;
    }
    // The real pointer moving ends the exact reading.
    input_inject_pointer({20.5f, 10.5f});
    frame();
    EXPECT_EQ(mouse_vec().x, 20.5f);
    push_motion(100, 60);
    frame();
    EXPECT_EQ(mouse_vec().x, 50.0f);
    EXPECT_EQ(mouse_vec().y, 30.0f);
    // A press takes the pointer injected before it as its hit position.
    input_inject_pointer({100, 60});
    input_inject_button(MBTN_LEFT, true);
    frame();
    ASSERT_NE(touches_get(), nullptr);
    EXPECT_EQ(touches_get()->hit_pos.x, 100.0f);
    EXPECT_EQ(touches_get()->hit_pos.y, 60.0f);
    input_inject_button(MBTN_LEFT, false);
    frame();
}

TEST_F(InputWindow, IgnoringTheRealMouseDropsSdlsMouseEventsButNotInjectedOnes) {
    input_ignore_real_mouse(true);
    push_motion(10, 10);
    push_button(true, SDL_BUTTON_RIGHT);
    input_inject_pointer({200, 100});
    EXPECT_EQ(vpos_after_frame().x, 200.0f);
    EXPECT_FALSE(mouse_pressed(MBTN_RIGHT));
    input_inject_button(MBTN_RIGHT, true);
    frame();
    EXPECT_TRUE(mouse_pressed(MBTN_RIGHT));
    input_inject_button(MBTN_RIGHT, false);
    frame();

    input_ignore_real_mouse(false);
    push_button(true, SDL_BUTTON_RIGHT);
    frame();
    EXPECT_TRUE(mouse_pressed(MBTN_RIGHT));
    push_button(false, SDL_BUTTON_RIGHT);
    frame();
}
