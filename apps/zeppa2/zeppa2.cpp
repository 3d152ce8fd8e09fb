// The game's application hooks: start-up, the frame and shutdown. The start
// chooses a screen class from the display (or from a forcing switch), opens
// every service in a fixed order and hands the frames to the script state
// stack; the shutdown closes them in the reverse sense, the window last.
#include <chrono>
#include <cstring>

#include "korvo/keyval.h"
#include "korvo/korvo.h"
#include "korvo/log.h"
#include "korvo/mfx.h"
#include "korvo/particles.h"
#include "korvo/sprsheet.h"
#include "korvo/sys_gfx_sdl.h"
#include "korvo/sys_misc_sdl.h"
#include "korvo/sys_snd_sdl.h"
#include "korvo/utils.h"
#include "tamsa/states.h"
#include "tamsa/tamsa.h"
#include "zeppa2/bind_zeppa2.h"
#include "zeppa2/cmdline.h"
#include "zeppa2/datadir.h"
#include "zeppa2/replay_input.h"
#include "zeppa2/screen_class.h"

void korvo_preinit(void) { video_clear_color(0xFFBCBCBC); }

bool korvo_init(int argc, char** argv) {
    datadir_enter_assets();
    params_init(1, nullptr);
    rand_init(432);
    uint32_t w = 0, h = 0;
    video_get_native_resolution(&w, &h);
    LOG_INFO("Native resolution %u %u", w, h);
    // The class-forcing switches are read from the command line as the
    // program received it, since the parameter list was emptied above.
    const ScreenClass chosen = screen_class_choose(w, h, argc, argv);
    if (chosen.log_name) LOG_INFO("%s", chosen.log_name);
    LOG_INFO("Screen class %s: window %ux%u, virtual screen %ux%u, sprite sheet %s", chosen.name,
             chosen.width, chosen.height, chosen.virtual_width, chosen.virtual_height,
             chosen.sprite_sheet);
    screen_class_set_current(chosen);
    video_init_ex(chosen.width, chosen.height, chosen.virtual_width, chosen.virtual_height, "zeppa",
                  cmdline_current().window == WindowMode::fullscreen);
    sound_init();
    datadir_open_store();
    particles_init_ex("zeppa2_assets/", chosen.particle_file, 4);
    mfx_init("zeppa2_assets/effects.mml");
    tamsa_init();
    tamsa_params(argc, argv);
    tamsa_register(bind_open_zeppa2);
    sprsheet_init(chosen.sprite_sheet);
    // A main script that fails is reported and the game starts with an empty
    // stack, which ends it after one frame; the process then ends with status 1.
    if (!tamsa_states_init("zeppa2_scripts/main.lua")) korvo_set_exit_status(1);
    tamsa_states_start();
    return true;
}

bool korvo_update(void) {
    // The back key: on the last state it empties the stack and the step ends the loop.
    if (char_up('q')) tamsa_states_pop();
    // The events of the last frame have been read: a replay's next step may run.
    replay_input_frame();
    mfx_update();
    sound_update();
    return true;
}

bool korvo_render(void) {
    particles_draw();
    const uint32_t presented = video_get_frame();
    const bool go_on = tamsa_states_step();
    // For the start-up benchmark (bench/startup.sh), which stamps the same clock before exec.
    if (presented == 0 && video_get_frame() == 1)
        LOG_INFO("First frame drawn at %.1f ms of the monotonic clock",
                 std::chrono::duration<double, std::milli>(
                     std::chrono::steady_clock::now().time_since_epoch())
                     .count());
    return go_on;
}

void korvo_close(void) {
    datadir_enter_data();
    tamsa_states_end();
    tamsa_states_close();
    sprsheet_close();
    tamsa_close();
    replay_input_close();
    mfx_close();
    particles_close();
    keyval_close();
    sound_close();
    video_close();
}
