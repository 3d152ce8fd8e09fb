// The game's application hooks: start-up, the frame and shutdown. The script
// state stack drives every frame; the services that do not exist yet
// (particles, effects, the sprite sheet and the game's own script modules)
// join the start-up in their places as they arrive.
#include "korvo/keyval.h"
#include "korvo/korvo.h"
#include "korvo/log.h"
#include "korvo/sys_gfx_sdl.h"
#include "korvo/sys_misc_sdl.h"
#include "korvo/sys_snd_sdl.h"
#include "korvo/utils.h"
#include "tamsa/states.h"
#include "tamsa/tamsa.h"

namespace {

struct ScreenClass {
    const char* name;  // null: no log line
    uint32_t width, height;
    uint32_t virtual_width, virtual_height;
};

// The first row whose test holds on the native resolution wins.
ScreenClass choose_screen_class(uint32_t w, uint32_t h) {
    if (w == 1136 && h == 640) return {"iphone5", 1136, 640, 568, 320};
    if (w == 2048 && h == 1536) return {"retina ipad", 2048, 1536, 1024, 768};
    if (w < 960 || h < 640) return {"iphone", 480, 320, 480, 320};
    if (w < 1024 || h < 768) return {"retina iphone", 960, 640, 480, 320};
    return {nullptr, 1024, 768, 1024, 768};
}

}  // namespace

void korvo_preinit(void) { video_clear_color(0xFFBCBCBC); }

bool korvo_init(int argc, char** argv) {
    params_init(1, nullptr);
    rand_init(432);
    uint32_t w = 0, h = 0;
    video_get_native_resolution(&w, &h);
    LOG_INFO("Native resolution %u %u", w, h);
    ScreenClass screen = choose_screen_class(w, h);
    if (screen.name) LOG_INFO("%s", screen.name);
    video_init_ex(screen.width, screen.height, screen.virtual_width, screen.virtual_height, "zeppa",
                  false);
    sound_init();
    keyval_init("zeppa2_progress.db");
    tamsa_init();
    tamsa_params(argc, argv);
    // A main script that fails is reported and the game starts with an empty
    // stack, which ends it after one frame; the process then ends with status 1.
    if (!tamsa_states_init("zeppa2_scripts/main.lua")) korvo_set_exit_status(1);
    tamsa_states_start();
    return true;
}

bool korvo_update(void) {
    // The back key: on the last state it empties the stack and the step ends the loop.
    if (char_up('q')) tamsa_states_pop();
    sound_update();
    return true;
}

bool korvo_render(void) { return tamsa_states_step(); }

void korvo_close(void) {
    tamsa_states_end();
    tamsa_states_close();
    tamsa_close();
    keyval_close();
    sound_close();
    video_close();
}
