// Drawing of the simulation, checked on pixels read back from a real window
// with a small test sprite sheet (tests/data/sim/): every ball sprite is a
// 32 x 32 white square, the background blue. The 128 x 128 window shows a
// 256 x 256 virtual screen (two units a pixel) with a 192 x 192 field at
// (32, 32).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "content_window.h"
#include "korvo/memory.h"
#include "korvo/sprsheet.h"
#include "zeppa2/sim.h"
#include "zeppa2/simdrv.h"

using namespace content;

namespace {

constexpr Color bg = color_rgba(0, 0, 255, 255);
constexpr uint32_t SCREEN = 256, FIELD = 192;

class SimRender : public testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        std::string src = std::string(KORVO_SOURCE_DIR) + "/tests/data/sim/";
        testutil::write_file(dir_.file("sheet.png"), testutil::read_file(src + "sheet.png"));
        std::string mml = testutil::read_file(src + "sheet.mml");
        size_t at = mml.find("(sprsheet _");
        ASSERT_NE(at, std::string::npos);
        mml.insert(at + 11, " (prefix \"" + dir_.path() + "/\")");
        testutil::write_file(dir_.file("sheet.mml"), mml);
        video_clear_color(grey);
        video_init_exr(win, win, SCREEN, SCREEN, "sim test", false);
        sprsheet_init(dir_.file("sheet.mml").c_str());
    }
    void TearDown() override {
        simdrv_close();
        sprsheet_close();
        video_close();
        EXPECT_EQ(mem_count(), mem_before_);
    }
    // With `held`, the level keeps a spawn outside the field that never
    // comes, so it is neither won nor lost; otherwise it is decided by the
    // placed balls.
    void open_sim(bool held = true) {
        SimDrvConfig c = simdrv_default_config();
        c.screen_w = c.screen_h = SCREEN;
        c.field_w = c.field_h = FIELD;
        c.sprites = true;
        simdrv_open(&c);
        LevelDef l{};
        std::strcpy(l.name, "r");
        if (held) {
            l.n_spawns = 1;
            l.spawns[0].pos = {-1000, 0};
        }
        simdrv_start_level(&l);
    }
    void frame(bool no_vignettes = false) {
        sim_render_ex(no_vignettes);
        video_present();
    }
    void steps(uint32_t n) {
        for (uint32_t i = 0; i < n; i++) simdrv_step(nullptr);
    }
    // Width of the white run through the window's row y.
    int white_width(int y) {
        int n = 0;
        for (int x = 0; x < win; x++) n += pixel(x, y) == white;
        return n;
    }
    testutil::TempDir dir_;
    WindowLeakScope leak_scope_;
    uint32_t mem_before_ = 0;
};

TEST_F(SimRender, TheSpawnAnimationGrowsFromNothingWithAWobble) {
    open_sim();
    steps(120);                               // the clock reads 2 s
    sim_spawn({96, 96}, {0, 0}, 0, 2.0f, 0);  // the window's centre
    sim_flush_spawns();
    frame();
    EXPECT_EQ(white_width(64), 0);
    EXPECT_EQ(pixel(10, 10), bg);
    steps(15);  // 2.25 s: a = 0.5, scale 0.5: 16 units
    frame();
    EXPECT_EQ(white_width(64), 8);
    steps(15);  // 2.5 s: full size, 32 units
    frame();
    EXPECT_EQ(white_width(64), 16);
    expect_box(56, 56, 72, 72, white);
}

TEST_F(SimRender, ABallNearTheLeftEdgeIsAlsoDrawnPastTheRightEdge) {
    open_sim();
    sim_spawn({5, 96}, {0, 0}, BALL_WHITE, -1.0f, 0);
    sim_flush_spawns();
    frame();
    // Main copy centred at 32 + 5 units, wrapped copy at 32 + 192 + 5 = 229.
    EXPECT_EQ(pixel(18, 64), white);
    EXPECT_EQ(pixel(114, 64), white);
    EXPECT_EQ(pixel(64, 64), bg);
    EXPECT_EQ(pixel(124, 64), bg);
}

TEST_F(SimRender, TheLoseVignetteFadesInAndOutAndTheFlagHidesIt) {
    open_sim(false);
    // A single black ball: lost at once; the vignette starts after the delay.
    sim_spawn({20, 20}, {0, 0}, 0, -1.0f, 0);
    sim_flush_spawns();
    steps(1);
    ASSERT_TRUE(sim_is_lost());
    frame();
    EXPECT_EQ(pixel(100, 100), bg);  // still within vignette_delay
    // Half-way through vignette_duration (1 + 2.5 s after the loss): alpha 255, black.
    steps(209);
    frame();
    EXPECT_EQ(pixel(100, 100), color_rgba(0, 0, 0, 255));
    frame(true);
    EXPECT_EQ(pixel(100, 100), bg);
}

TEST_F(SimRender, AWinShowsTheWhiteVignetteAndTheGhostFades) {
    open_sim(false);
    sim_spawn({96, 96}, {0, 0}, BALL_DOUBLE, -1.0f, 0);
    sim_spawn({96, 126}, {0, 0}, 0, -1.0f, 0);
    sim_flush_spawns();
    steps(1);  // merged into a fading triple ghost
    uint32_t ng = 0;
    sim_ghosts(&ng);
    ASSERT_EQ(ng, 1u);
    steps(1);
    ASSERT_TRUE(sim_is_solved());
    frame(true);
    Color early = pixel(64, 71);
    EXPECT_GT(early & 0xFF, 200u);  // nearly opaque white ghost over blue
    steps(30);                      // half the ghost's life: about half faded
    frame(true);
    Color mid = pixel(64, 71);
    EXPECT_GT(mid & 0xFF, 90u);
    EXPECT_LT(mid & 0xFF, 170u);
    EXPECT_EQ(pixel(4, 4), bg);  // the flag hides the win vignette
    frame(false);
    Color lit = pixel(4, 4);  // the white win vignette near its peak
    EXPECT_GT(lit & 0xFF, 200u);
}

}  // namespace
