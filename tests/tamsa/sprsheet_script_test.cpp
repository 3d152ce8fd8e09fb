// The script table sprsheet drawing into a real window (checked on the
// pixels read back), its handles, and the services of the game's start-up
// (sprite sheet, effects, store) that scripts may use but not open or close.
#include <gtest/gtest.h>

#include <string>

#include "content_window.h"
#include "korvo/keyval.h"
#include "korvo/memory.h"
#include "korvo/mfx.h"
#include "korvo/sprsheet.h"
#include "korvo/sys_snd_sdl.h"
#include "lua_helpers.h"
#include "tamsa/tamsa.h"
#include "test_util.h"

using namespace content;

namespace {

// Each test gets a 64 x 64 white image and a sheet with a 16 x 16 image s and a four-frame 8 x 8
// animation a, a host with the test helpers, and the sheet's path in the global sheet.
class ScriptSheets : public testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        write_png(dir_.file("white.png"), 64, 64, [](uint32_t, uint32_t) { return white; });
        // Frames advance by the 8-pixel offset: frame 2 starts at x = 2 * 8 = 16, which gives
        // rect(16, 0, 24, 8) in GettersAndHandles.
        testutil::write_file(sheet_, "(sprsheet _ (prefix \"" + dir_.path() +
                                         "/\") (img s (tex white.png) (src \"0,0,16,16\"))"
                                         " (anim a (tex white.png) (src \"0,0,8,8\") (frames 4)"
                                         " (offset \"8,0\")))");
        tamsa_init();
        run(kLuaTestHelpers);
        lua_State* l = tamsa_lua_state();
        lua_pushstring(l, sheet_.c_str());
        lua_setglobal(l, "sheet");
    }
    void TearDown() override {
        tamsa_close();
        // The host closes first, so every block it held counts as freed before the comparison.
        EXPECT_EQ(mem_count(), mem_before_);
    }
    // Runs a chunk; a script error fails the test with its text.
    void run(const char* code) {
        lua_State* l = tamsa_lua_state();
        const int status = luaL_dostring(l, code);
        EXPECT_EQ(status, 0) << lua_tostring(l, -1);
        // Drops any error message so each chunk starts on an empty stack.
        lua_settop(l, 0);
    }

    testutil::TempDir dir_;
    // Built from dir_, so dir_ must stay declared above it.
    const std::string sheet_ = dir_.file("sheet.mml");
    uint32_t mem_before_ = 0;
    WindowLeakScope leak_scope_;
};

}  // namespace

TEST_F(ScriptSheets, DrawsEveryForm) {
    open_window();
    run(R"lua(
        sprsheet.init(sheet)
        local h = sprsheet.get_handle("s")
        sprsheet.draw("s", 3, rect(10, 10, 30, 20), rgba(1, 0, 0, 1))   -- rectangle, tint
        sprsheet.draw(h, 3, vec2(40, 10))                               -- point: own size
        sprsheet.draw_centered(h, 3, vec2(100, 100), 0, 2, rgba(0, 0, 1, 1))  -- scale, tint
        sprsheet.draw_centered("s", 4, vec2(20, 100), rgba(0, 1, 0, 1))      -- tint only
        sprsheet.draw_centered("s", 4, vec2(60, 100), 0, 0.5)                 -- rotation, scale
        sprsheet.draw_anim("a", 2, 5, rect(70, 10, 90, 30), rgba(1, 0, 0, 1))
        sprsheet.draw_anim_centered("a", 3, 5, vec2(110, 50), 0, 2)
    )lua");
    video_present();
    // Centred boxes are the sprite size times the scale around the centre: 16 * 2 = 32 gives
    // 84..116 around (100, 100); tint only keeps 16, so 12..28 around (20, 100); 0.5 gives 8, so
    // 56..64 around (60, 100).
    expect_box(10, 10, 30, 20, red);
    // The point form draws at the sprite's own 16 x 16 size: 40..56 by 10..26.
    expect_box(40, 10, 56, 26, white);
    expect_box(84, 84, 116, 116, blue);
    expect_box(12, 92, 28, 108, green);
    expect_box(56, 96, 64, 104, white);
    expect_box(70, 10, 90, 30, red);
    // An 8 x 8 frame at scale 2 covers 16 pixels around (110, 50): 102..118 by 42..58.
    expect_box(102, 42, 118, 58, white);
    // The sheet is closed from the script before the window it draws into.
    run("sprsheet.close()");
    video_close();
}

TEST_F(ScriptSheets, GettersAndHandles) {
    open_window();
    run(R"lua(
        sprsheet.init(sheet)
        local t, r = sprsheet.get("s")
        assert(tostring(r) == "rect(0, 0, 16, 16)", tostring(r))
        assert(tex.size(t).x == 64, "the sheet's texture")
        local t2, r2 = sprsheet.get_anim(sprsheet.get_handle("a"), 2)
        assert(tostring(r2) == "rect(16, 0, 24, 8)", tostring(r2))
        assert(sprsheet.anim_frames("a") == 4)
        -- The sheet's texture is lent: the script cannot free it.
        expect_error("texture does not belong to the script", tex.free, t)
        local h = sprsheet.get_handle("s")
        sprsheet.close()
        -- Closing the sheet ends its handles and lent textures.
        expect_error("texture used after it was freed", tex.size, t)
        expect_error("sprite handle used after its sheet was closed", sprsheet.draw, h, 0, vec2(0, 0))
        expect_error("sprsheet not initialized", sprsheet.draw, "s", 0, vec2(0, 0))
        expect_error("sprsheet not initialized", sprsheet.close)
        sprsheet.init(sheet)
        expect_error("sprsheet already initialized", sprsheet.init, sheet)
        expect_error("sprite handle used after its sheet was closed", sprsheet.get, h)

        -- Argument errors: every form, its exact text.
        local cases = {
          {"sprsheet.draw", "s", 3},
          {"sprsheet.draw", "s", 3, vec2(0, 0), rgba(1, 1, 1, 1), 5},
          {"sprsheet.draw", "s", 16, vec2(0, 0)},
          {"sprsheet.draw", "s", -1, vec2(0, 0)},
          {"sprsheet.draw", "s", "x", vec2(0, 0)},
          {"sprsheet.draw", "s", 3, {1, 2, 3}},
          {"sprsheet.draw", "s", 3, vec2(0, 0), 5},
          {"sprsheet.draw", nil, 3, vec2(0, 0)},
          {"sprsheet.draw", t, 3, vec2(0, 0)},
          {"sprsheet.draw_anim", "a", 1, 3},
          {"sprsheet.draw_anim", "a", -1, 3, vec2(0, 0)},
          {"sprsheet.draw_anim", "a", 1, 99, vec2(0, 0)},
          {"sprsheet.draw_centered", "s", 3},
          {"sprsheet.draw_centered", "s", 3, rect(0, 0, 1, 1)},
          {"sprsheet.draw_centered", "s", 3, vec2(0, 0), "x"},
          {"sprsheet.draw_centered", "s", 3, vec2(0, 0), 0, "x"},
          {"sprsheet.draw_centered", "s", 3, vec2(0, 0), 0, 1, 5},
          {"sprsheet.draw_centered", "s", 3, vec2(0, 0), 0, 1, rgba(1, 1, 1, 1), 7},
          {"sprsheet.draw_anim_centered", "a", 0, 3},
          {"sprsheet.draw_anim_centered", "a", 0, 3, vec2(0, 0), 0, 1, 5},
          {"sprsheet.get_anim", "a", "x"},
        }
        for i, c in ipairs(cases) do
          local f = sprsheet[c[1]:match("%.(.*)")]
          expect_error("bad arguments to " .. c[1], f, unpack(c, 2, table.maxn(c)))
        end
        sprsheet.close()
    )lua");
    video_close();
}

// The sheet, the effects and the store of the game's start-up belong to the
// engine: a script uses them but cannot open them again or close them.
TEST_F(ScriptSheets, ServicesOwnedByTheEngine) {
    open_window();
    // Services are opened from C in the order the engine's start-up uses, and closed again in
    // reverse order after the script.
    sound_init();
    const std::string store = dir_.file("store.db"), fx = dir_.file("fx.mml");
    testutil::write_file(fx, "(mfx _ (sounds _) (effects _))");
    keyval_init(store.c_str());
    sprsheet_init(sheet_.c_str());
    mfx_init(fx.c_str());
    // Each service's init and close must fail from the script, while its other calls still work.
    run(R"lua(
        for _, name in ipairs({"keyval", "sprsheet", "mfx"}) do
          expect_error(name .. " is owned by the engine", _G[name].init, "x")
          expect_error(name .. " is owned by the engine", _G[name].close)
        end
        keyval.set("k", "v")
        assert(keyval.get("k", "") == "v")
        sprsheet.draw("s", 0, vec2(0, 0))
        mfx.snd_set_volume(0.5)
    )lua");
    mfx_close();
    sprsheet_close();
    keyval_close();
    sound_close();
    video_close();
}
