// The screen classes: from the display's native resolution (or a forcing
// switch on the command line) to the window size, the virtual coordinate
// space and the asset set the game loads.
//
//   #  test (unsigned)       log line        window       virtual     sheet  particles size retina
//   1  w = 1136 and h = 640  "iphone5"       1136 x 640   568 x 320   640p   small      0    yes
//   2  w = 2048 and h = 1536 "retina ipad"   2048 x 1536  1024 x 768  1536p  large      1    yes
//   3  w < 960 or h < 640    "iphone"        480 x 320    480 x 320   320p   small      0    no
//   4  w < 1024 or h < 768   "retina iphone" 960 x 640    480 x 320   640p   small      0    yes
//   5  otherwise             (none)          1024 x 768   1024 x 768  768p   large      1    no
//
// Sheet NNN is "zeppa2_assets/sprsheet_NNN.mml"; particles "small" is
// "particles_small.mml", "large" is "particles.mml"; size is scr_size.
//
// Forcing switches: "-iphone5" (row 1), "-retinaipad" (row 2), "-iphone"
// (row 3), "-retina" (row 4), each tested before its row's size test, so the
// first row whose switch or size test holds wins.
#pragma once

#include <cstdint>

struct ScreenClass {
    const char* name;      // short name scripts see: "iphone5", ..., "ipad"
    const char* log_name;  // the start-up's log line; null for row 5
    uint32_t width, height;
    uint32_t virtual_width, virtual_height;
    const char* sprite_sheet;   // path of the sprite-sheet description
    const char* particle_file;  // particle description under "zeppa2_assets/"
    int scr_size;               // 1 large layouts, 0 phone layouts
    bool retina;                // double-density assets
};

// The class of a native resolution and a command line (argv[1..argc-1]; argv
// may be null when argc is 0 or 1).
ScreenClass screen_class_choose(uint32_t w, uint32_t h, int argc, char** argv);

// The class in use, for the scripts and the simulation's creation (set once
// at start-up).
void screen_class_set_current(const ScreenClass& c);
const ScreenClass& screen_class_current(void);
