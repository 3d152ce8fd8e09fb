// The game's start-up table of screen classes and its script modules csim
// and clevels, driven from Lua in a real script host with a real store and
// level list.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "korvo/keyval.h"
#include "korvo/memory.h"
#include "tamsa/tamsa.h"
#include "test_util.h"
#include "zeppa2/achievements.h"
#include "zeppa2/bind_zeppa2.h"
#include "zeppa2/game_sim.h"
#include "zeppa2/levels.h"
#include "zeppa2/screen_class.h"
#include "zeppa2/sim.h"

using namespace testutil;

namespace {

// Each row gives a display size and extra switches, then the screen class expected back: its name,
// window size, virtual size, sprite sheet, size index and retina flag. A size that is not an exact
// match falls to a smaller class. For example, 2048x1535 is one pixel short of the retina ipad
// row, so it gets ipad. 1366x768 and 1920x1080 also get ipad.
TEST(ScreenClass, NativeSizesAndSwitches) {
    struct Case {
        uint32_t w, h;
        std::vector<const char*> args;
        const char* name;
        uint32_t win_w, win_h, vw, vh;
        const char* sheet;
        int scr_size;
        bool retina;
    };
    const char* s640 = "zeppa2_assets/sprsheet_640p.mml";
    const Case cases[] = {
        {1136, 640, {}, "iphone5", 1136, 640, 568, 320, s640, 0, true},
        {1920, 1080, {}, "ipad", 1024, 768, 1024, 768, "zeppa2_assets/sprsheet_768p.mml", 1, false},
        {1366, 768, {}, "ipad", 1024, 768, 1024, 768, "zeppa2_assets/sprsheet_768p.mml", 1, false},
        {1280, 720, {}, "retina iphone", 960, 640, 480, 320, s640, 0, true},
        {800, 600, {}, "iphone", 480, 320, 480, 320, "zeppa2_assets/sprsheet_320p.mml", 0, false},
        {2048,
         1536,
         {},
         "retina ipad",
         2048,
         1536,
         1024,
         768,
         "zeppa2_assets/sprsheet_1536p.mml",
         1,
         true},
        {2048, 1535, {}, "ipad", 1024, 768, 1024, 768, "zeppa2_assets/sprsheet_768p.mml", 1, false},
        // forcing switches, each tested before its row's size test
        {1920, 1080, {"-iphone5"}, "iphone5", 1136, 640, 568, 320, s640, 0, true},
        {1920,
         1080,
         {"-retinaipad"},
         "retina ipad",
         2048,
         1536,
         1024,
         768,
         "zeppa2_assets/sprsheet_1536p.mml",
         1,
         true},
        {1920,
         1080,
         {"-x", "-iphone"},
         "iphone",
         480,
         320,
         480,
         320,
         "zeppa2_assets/sprsheet_320p.mml",
         0,
         false},
        {1920, 1080, {"-retina"}, "retina iphone", 960, 640, 480, 320, s640, 0, true},
        // an earlier row's size test wins over a later row's switch
        {1136, 640, {"-iphone"}, "iphone5", 1136, 640, 568, 320, s640, 0, true},
    };
    // argv always starts with a program name, as a real command line does, so the row's switches
    // begin at argv[1]. The casts only drop const to match the char** parameter.
    for (const Case& c : cases) {
        std::vector<char*> argv = {(char*)"zeppa"};
        for (const char* a : c.args) argv.push_back((char*)a);
        const ScreenClass s = screen_class_choose(c.w, c.h, (int)argv.size(), argv.data());
        // The label names only the size, so the switch rows, which all use 1920x1080, are told
        // apart by their expected class name.
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        EXPECT_STREQ(s.name, c.name);
        EXPECT_EQ(s.width, c.win_w);
        EXPECT_EQ(s.height, c.win_h);
        EXPECT_EQ(s.virtual_width, c.vw);
        EXPECT_EQ(s.virtual_height, c.vh);
        EXPECT_STREQ(s.sprite_sheet, c.sheet);
        EXPECT_EQ(s.scr_size, c.scr_size);
        EXPECT_EQ(s.retina, c.retina);
        // Only the ipad class is expected to carry no log name; every other row must have one.
        EXPECT_EQ(s.log_name == nullptr, std::string(c.name) == "ipad");
    }
}

// The three records cover the module's reads. l1 has both par values. l2 has a par time only, a
// velocity, a time and a third spawn kind. l3 is bare. This lets counts, spawn fields and derived
// minimums be checked from Lua.
const char* const kLevels = R"((levels _
  (level l1 (par_time 20) (par_reactions 4) (spawns _ (w -40,0) (w 40,0)))
  (level l2 (par_time 30) (spawns _ (b -40,0) (b 40,0 (vel 3,0) (t 1)) (gw 0,60 (s 1))))
  (level l3)))";

class GameModule : public ::testing::Test {
protected:
    // The memory count is taken first so teardown can compare against it. The store is opened
    // before the level list reads progress from it. The level file is written before clevels.reset
    // loads it. The bindings are registered before run is called.
    void SetUp() override {
        mem_before_ = mem_count();
        keyval_init(store_.c_str());  // the store keeps the path, not a copy
        write_file(dir_.file("levels.mml"), kLevels);
        tamsa_init();
        tamsa_register(bind_open_zeppa2);
        // headless: no sprites, no tweak file, the level list for levels
        SimConfig base{};
        base.seed = 7;
        // The lambda captures nothing, so it converts to a plain function pointer. It copies the
        // named record from the same list that clevels.reset loaded and reports whether the name
        // exists.
        base.services.level_get = [](const char* name, LevelDef* out) {
            const LevelDef* found = levels_find(name);
            if (found) *out = *found;
            return found != nullptr;
        };
        game_sim_set_base(&base);
        run("clevels.reset('" + dir_.file("levels.mml") + "')");
    }
    // Levels and achievements are closed before the store they read and write. The final check
    // requires the allocation count to be back where SetUp found it.
    void TearDown() override {
        game_sim_set_base(nullptr);
        tamsa_close();
        levels_close();
        achievements_close();
        keyval_close();
        EXPECT_EQ(mem_count(), mem_before_);
    }
    // Runs a chunk in a protected call; returns the error text or "".
    std::string run(const std::string& code) {
        lua_State* l = tamsa_lua_state();
        // A failed load and a failed call both leave their message on top of the stack. It is
        // copied into a std::string before lua_pop, which may free the Lua string.
        if (luaL_loadstring(l, code.c_str()) != 0 || lua_pcall(l, 0, 0, 0) != 0) {
            std::string err = lua_tostring(l, -1);
            lua_pop(l, 1);
            return err;
        }
        return "";
    }
    TempDir dir_;
    std::string store_ = dir_.file("progress.db");
    uint32_t mem_before_ = 0;
};

// On a fresh store only l1 is unlocked and nothing has a score. l2's min_time is derived as half
// its par time, 30 -> 15. The achievement list has 19 entries, none earned, so next_earned gives
// nil.
TEST_F(GameModule, LevelFunctionsAndTheirArgumentChecks) {
    EXPECT_EQ(run(R"(
        assert(clevels.count() == 3)
        assert(clevels.name_n(2) == "l2")
        assert(clevels.is_unlocked("l1") and not clevels.is_unlocked("l2"))
        assert(clevels.is_unlocked_n(1) and not clevels.is_unlocked_n(3))
        local first = clevels.first_unsolved()
        assert(first == "l1")
        assert(clevels.score_n(1) == 0 and clevels.total_score() == 0)
        local t, s = clevels.best("l1")
        assert(t == 0 and s == 0)
        local l2 = clevels.level("l2")
        assert(l2.par_time == 30 and l2.min_time == 15 and #l2.spawns == 3)
        assert(l2.spawns[2].kind == "b" and l2.spawns[2].vx == 3 and l2.spawns[2].t == 1)
        assert(l2.spawns[3].kind == "gw" and l2.spawns[3].s == 1)
        local list = clevels.achievements()
        assert(#list == 19 and list[1].name and list[1].title and list[1].earned == false)
        assert(clevels.next_earned() == nil)
    )"),
              "");
    // Each chunk must fail with Lua's "bad argument" text. The causes are a missing or wrongly
    // typed argument, a level number outside 1..3, an unknown level name, or wrong argument types
    // passed to csim or parse_ed.
    const std::string bad[] = {
        "clevels.is_unlocked()", "clevels.is_unlocked_n('x')",
        "clevels.score_n(0)",    "clevels.score_n(4)",
        "clevels.name_n(9)",     "clevels.reset()",
        "clevels.level('l9')",   "csim.reset(nil)",
        "csim.init(1, 2, 3)",    "clevels.parse_ed({})",
    };
    for (const std::string& code : bad) {
        EXPECT_NE(run(code).find("bad argument"), std::string::npos) << code;
    }
}

// The progress is written from C++ and read back through the script module. Solving l1 unlocks l2
// and l3. The score traced for l1 (par 20 s, par 4 reactions, minimums 10 and 2): base 11 + (20 -
// 10) + (4 - 2) = 23, which is also the maximum, so score_n gives 1.
TEST_F(GameModule, SolvingShowsInProgressAndFirstUnsolvedIsACopy) {
    level_solve("l1", 2, 10);
    EXPECT_EQ(run(R"(
        local a = clevels.first_unsolved()
        assert(a == "l2", a)
        assert(clevels.is_unlocked("l2") and clevels.is_unlocked_n(3))
        local t, s = clevels.best("l1")
        assert(t == 10 and s == 11 + 10 + 2, s)
        assert(clevels.score_n(1) > 0.99)
    )"),
              "");
    // Solving l2 moves the first unsolved level on to l3, which the next chunk reads into b.
    level_solve("l2", 0, 1);
    // the earlier result is a script string of its own, not the module's buffer
    EXPECT_EQ(run("local b = clevels.first_unsolved(); assert(b == 'l3')"), "");
}

TEST_F(GameModule, SimulationThroughTheScriptModule) {
    // csim.init takes the screen size, then the field size. reset picks the level, enter starts
    // it, and five updates advance it. Status must still show zero reactions and neither a win nor
    // a loss.
    EXPECT_EQ(run(R"(
        csim.init(1024.9, 768, 1000, 768)
        csim.reset("l2")
        assert(csim.level() == "l2")
        csim.enter()
        for i = 1, 5 do csim.update() end
        local s = csim.status()
        assert(s.level == "l2" and s.par_time == 30 and s.reactions == 0)
        assert(s.solved == false and s.lost == false)
        csim.leave()
    )"),
              "");
    // 1024.9 was passed as 1024: the field sits 12 units in from the screen's edge
    EXPECT_EQ(sim_screen_offset().x, 12.0f);
    // The simulation is closed through the script, so teardown's memory check sees it freed.
    EXPECT_EQ(run("csim.close()"), "");
}

}  // namespace
