/*
 * Picks a screen class from five fixed rows by command-line switch or window size, and keeps the
 * class in use; until screen_class_set_current runs, the current class is the last row.
 */
#include "zeppa2/screen_class.h"

#include <cstring>

namespace {

constexpr ScreenClass ROWS[5] = {
    {"iphone5", "iphone5", 1136, 640, 568, 320, "zeppa2_assets/sprsheet_640p.mml",
     "particles_small.mml", 0, true},
    {"retina ipad", "retina ipad", 2048, 1536, 1024, 768, "zeppa2_assets/sprsheet_1536p.mml",
     "particles.mml", 1, true},
    {"iphone", "iphone", 480, 320, 480, 320, "zeppa2_assets/sprsheet_320p.mml",
     "particles_small.mml", 0, false},
    {"retina iphone", "retina iphone", 960, 640, 480, 320, "zeppa2_assets/sprsheet_640p.mml",
     "particles_small.mml", 0, true},
    {"ipad", nullptr, 1024, 768, 1024, 768, "zeppa2_assets/sprsheet_768p.mml", "particles.mml", 1,
     false},
};

constexpr const char* SWITCHES[4] = {"-iphone5", "-retinaipad", "-iphone", "-retina"};

struct State {
    ScreenClass current = ROWS[4];
};
State S;

}  // namespace

ScreenClass screen_class_choose(uint32_t w, uint32_t h, int argc, char** argv) {
    auto has = [&](int row) {
        for (int i = 1; i < argc; i++) {
            // argv[0] is skipped; each of the first four rows has its switch in SWITCHES at the
            // same index.
            if (argv && argv[i] && strcmp(argv[i], SWITCHES[row]) == 0) return true;
        }
        return false;
    };
    // Checked in row order, first match wins: 1280x800 passes none of the size tests and gets the
    // last row, 1000x700 gets row 3.
    if (has(0) || (w == 1136 && h == 640)) return ROWS[0];
    if (has(1) || (w == 2048 && h == 1536)) return ROWS[1];
    if (has(2) || w < 960 || h < 640) return ROWS[2];
    if (has(3) || w < 1024 || h < 768) return ROWS[3];
    return ROWS[4];
}

void screen_class_set_current(const ScreenClass& c) { S.current = c; }

const ScreenClass& screen_class_current(void) { return S.current; }
