// The two field sizes the level tests play every level on, and the headless
// driver's set-up for one of them (the shipped level list, no event records).
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <string>

#include "zeppa2/simdrv.h"

struct FieldSize {
    uint32_t w, h;
    int scr_size;
};

inline SimDrvConfig level_field_config(const FieldSize& f) {
    SimDrvConfig c = simdrv_default_config();
    c.field_w = c.screen_w = f.w;
    c.field_h = c.screen_h = f.h;
    c.scr_size = f.scr_size;
    c.levels_path = "zeppa2_assets/levels.mml";
    c.record_events = false;
    return c;
}

// A test over both fields, run from the source folder (the level list, the replays).
class LevelFieldTest : public testing::TestWithParam<FieldSize> {
protected:
    void SetUp() override { ASSERT_EQ(chdir(KORVO_SOURCE_DIR), 0); }
};

inline constexpr FieldSize kLevelFields[] = {{480, 320, 0}, {1024, 768, 1}};

// "480x320", the name of a field's test.
inline std::string level_field_name(const testing::TestParamInfo<FieldSize>& i) {
    return std::to_string(i.param.w) + "x" + std::to_string(i.param.h);
}
