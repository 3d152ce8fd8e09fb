// Opens a 960 x 640 window over a 480 x 320 virtual space and logs the input
// the engine sees, one line per change, until Escape is released (or 30
// seconds pass). Tests drive it from outside with real pointer and key events.
#include <cstdio>

#include "../input_window.h"
#include "korvo/korvo.h"
#include "korvo/log.h"
#include "korvo/sys_misc_sdl.h"

namespace {
uint32_t last_x = ~0u, last_y = ~0u;
}

void korvo_preinit(void) {}

bool korvo_init(int, char**) {
    open_input_window(960, 640, 480, 320);
    LOG_INFO("ready");
    // The log is written at close; the driver waits for this line instead.
    printf("ready\n");
    fflush(stdout);
    return true;
}

bool korvo_update(void) {
    if (!system_update()) {
        LOG_INFO("quit requested");
        return false;
    }
    uint32_t x, y;
    mouse_pos(&x, &y);
    if (x != last_x || y != last_y) {
        LOG_INFO("pointer %u,%u", x, y);
        last_x = x;
        last_y = y;
    }
    for (uint32_t b = MBTN_LEFT; b <= MBTN_OTHER; ++b) {
        if (mouse_down((MouseButton)b)) LOG_INFO("button %u down at %u,%u", b, x, y);
        if (mouse_up((MouseButton)b)) LOG_INFO("button %u up", b);
    }
    if (touches_down()) {
        const Touch* t = touches_get();
        LOG_INFO("touch at %.0f,%.0f", t->hit_pos.x, t->hit_pos.y);
    }
    for (uint32_t k = KEY_UP; k <= KEY_QUIT; ++k) {
        if (key_down((Key)k)) LOG_INFO("key %u down", k);
        if (key_up((Key)k)) LOG_INFO("key %u up", k);
    }
    for (char c = 'a'; c <= 'z'; ++c)
        if (char_down(c)) LOG_INFO("char %c down", c);
    if (time_ms_current() > 30000) {
        LOG_INFO("timed out");
        return false;
    }
    return !key_up(KEY_QUIT);
}

bool korvo_render(void) {
    video_present();
    return true;
}

void korvo_close(void) {
    close_input_window();
    LOG_INFO("closed");
}
