// Runs every tests/tamsa/*.lua file in a fresh script host opened with
// tamsa_init, so modules are tested the way scripts use them. A file passes
// when it runs to its end; assertions raise script errors. The helpers of
// lua_helpers.h (eq, near, expect_error) are globals of every test file, and
// so are the test_* functions of `test_globals`: reading back window pixels, real
// input events, what the sound output played, and opening services as the
// engine's start-up does. A file whose first line holds "needs: display"
// runs in an X server of its own, so its pointer and keys reach only its
// window. Sound goes to OpenAL's wave writer, into test_wave.
#include <GL/gl.h>
#include <SDL.h>
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "korvo/gui.h"
#include "korvo/memory.h"
#include "korvo/particles.h"
#include "korvo/sys_gfx_sdl.h"
#include "korvo/sys_snd_sdl.h"
#include "lua_helpers.h"
#include "private_display.h"
#include "tamsa/tamsa.h"
#include "test_util.h"
#include "wav_builder.h"

namespace {

// test_pixel(x, y): red, green, blue (0..255) of a window pixel (x right, y
// down) of the frame presented last.
int t_pixel(lua_State* l) {
    const int x = (int)luaL_checkinteger(l, 1), y = (int)luaL_checkinteger(l, 2);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    uint8_t p[4] = {};
    glReadBuffer(GL_BACK);
    glReadPixels(x, viewport[3] - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    for (int i = 0; i < 3; i++) lua_pushinteger(l, p[i]);
    return 3;
}

// test_xdo(args...): runs xdotool in the test's display.
int t_xdo(lua_State* l) {
    std::vector<std::string> args;
    for (int i = 1; i <= lua_gettop(l); i++) args.push_back(luaL_checkstring(l, i));
    const auto r = testutil::run_process("/usr/bin/xdotool", args, ".");
    if (r.exit_status != 0) return luaL_error(l, "xdotool failed: %s", r.err.c_str());
    return 0;
}

void push_event(lua_State* l, SDL_Event* e) {
    if (SDL_PushEvent(e) != 0) luaL_error(l, "SDL_PushEvent failed");
}

// test_motion(x, y), test_button(down, sdl_button), test_quit(): SDL events
// system_update takes at the next frame.
int t_motion(lua_State* l) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = (uint16_t)luaL_checkinteger(l, 1);
    e.motion.y = (uint16_t)luaL_checkinteger(l, 2);
    push_event(l, &e);
    return 0;
}

int t_button(lua_State* l) {
    const bool down = lua_toboolean(l, 1);
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = (uint8_t)luaL_checkinteger(l, 2);
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    push_event(l, &e);
    return 0;
}

int t_quit(lua_State* l) {
    SDL_Event e = {};
    e.type = SDL_QUIT;
    push_event(l, &e);
    return 0;
}

// test_tone(path, seconds, hz): writes a 16-bit mono WAV of a sine at 44100 Hz.
int t_tone(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    const uint32_t frames = (uint32_t)(luaL_checknumber(l, 2) * 44100);
    const double hz = luaL_checknumber(l, 3);
    using namespace wavbuild;
    testutil::write_file(path, riff({fmt(1, 44100, 16), data_chunk(sine16(44100, hz, frames))}));
    return 0;
}

// test_copy(from, to): copies a file byte for byte.
int t_copy(lua_State* l) {
    testutil::write_file(luaL_checkstring(l, 2), testutil::read_file(luaL_checkstring(l, 1)));
    return 0;
}

// test_listen(path): seconds from the first to the last audible frame of the
// wave writer's capture (left channel) and the peak amplitude.
int t_listen(lua_State* l) {
    const std::string d = testutil::read_file(luaL_checkstring(l, 1));
    uint32_t rate = 0;
    std::vector<float> left;
    auto u32at = [&](size_t p) {
        uint32_t v;
        memcpy(&v, d.data() + p, 4);
        return v;
    };
    for (size_t pos = 12; pos + 8 <= d.size();) {
        uint32_t size = u32at(pos + 4);
        if (d.compare(pos, 4, "fmt ") == 0) rate = u32at(pos + 12);
        if (d.compare(pos, 4, "data") == 0) {
            size = std::min<uint32_t>(size, (uint32_t)(d.size() - pos - 8));
            for (size_t i = 0; i + 8 <= size; i += 8) {
                float v;
                memcpy(&v, d.data() + pos + 8 + i, 4);
                left.push_back(v);
            }
        }
        pos += 8 + size + (size & 1);
    }
    size_t first = 0, last = 0;
    bool any = false;
    float peak = 0;
    for (size_t i = 0; i < left.size(); ++i) {
        peak = std::max(peak, std::fabs(left[i]));
        if (std::fabs(left[i]) > 0.01f) {
            if (!any) first = i;
            last = i;
            any = true;
        }
    }
    lua_pushnumber(l, any && rate ? double(last - first + 1) / rate : 0);
    lua_pushnumber(l, peak);
    return 2;
}

// test_engine_open(name) / test_engine_close(name): opens or closes "video"
// (a 128 x 128 window), "sound" or "particles" (folder, layer as further
// arguments) from C, as the game's start-up does.
int t_engine_open(lua_State* l) {
    const std::string name = luaL_checkstring(l, 1);
    if (name == "video") {
        video_init(128, 128, "engine");
    } else if (name == "sound") {
        sound_init();
    } else if (name == "particles") {
        particles_init(luaL_checkstring(l, 2), (uint32_t)luaL_checkinteger(l, 3));
    } else {
        return luaL_error(l, "no service %s", name.c_str());
    }
    return 0;
}

int t_engine_close(lua_State* l) {
    const std::string name = luaL_checkstring(l, 1);
    if (name == "video") {
        video_close();
    } else if (name == "sound") {
        sound_close();
    } else if (name == "particles") {
        particles_close();
    } else {
        return luaL_error(l, "no service %s", name.c_str());
    }
    return 0;
}

const luaL_Reg test_globals[] = {
    {"test_pixel", t_pixel},
    {"test_xdo", t_xdo},
    {"test_motion", t_motion},
    {"test_button", t_button},
    {"test_quit", t_quit},
    {"test_tone", t_tone},
    {"test_copy", t_copy},
    {"test_listen", t_listen},
    {"test_engine_open", t_engine_open},
    {"test_engine_close", t_engine_close},
    {nullptr, nullptr},
};

// Closes what a failed script left open, so the memory check still means
// something.
void close_services() {
    gui_close();
    if (particles_is_open()) particles_close();
    if (sound_is_open()) sound_close();
    if (video_is_open()) video_close();
}

// The software GL driver is loaded and unloaded again with every window a
// file opens and closes. Pinned, it stays a known module for the leak
// checker at exit, whose suppressions name it (unloaded, its few bytes of
// per-load state show up as leaks of an unknown module).
void pin_gl_driver() {
    static const bool pinned = [] {
        for (const char* p : {"/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", "swrast_dri.so"}) {
            if (dlopen(p, RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE)) return true;
        }
        return false;
    }();
    (void)pinned;
}

bool needs_display(const std::string& path) {
    std::ifstream in(path);
    std::string first;
    std::getline(in, first);
    return first.find("needs: display") != std::string::npos;
}

std::vector<std::string> lua_test_files() {
    std::vector<std::string> files;
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(KORVO_SOURCE_DIR) + "/tests/tamsa")) {
        if (entry.path().extension() == ".lua") files.push_back(entry.path().stem().string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

class LuaScript : public testing::TestWithParam<std::string> {};

TEST_P(LuaScript, RunsToTheEnd) {
    const std::string path = std::string(KORVO_SOURCE_DIR) + "/tests/tamsa/" + GetParam() + ".lua";
    std::unique_ptr<PrivateDisplay> display;
    pin_gl_driver();
    if (needs_display(path)) {
        display = std::make_unique<PrivateDisplay>();
        ASSERT_TRUE(display->ok());
    }
    // Each test runs in its own process, before any OpenAL call.
    testutil::TempDir tmp;
    const std::string conf = tmp.file("alsoft.conf"), wave = tmp.file("out.wav");
    testutil::write_file(conf, "[general]\ndrivers=wave\n[wave]\nfile=" + wave + "\n");
    setenv("ALSOFT_DRIVERS", "wave", 1);
    setenv("ALSOFT_CONF", conf.c_str(), 1);

    uint32_t blocks = mem_count();
    tamsa_init();
    lua_State* l = tamsa_lua_state();
    ASSERT_EQ(luaL_dostring(l, kLuaTestHelpers), 0);
    for (const luaL_Reg* g = test_globals; g->name; g++) lua_register(l, g->name, g->func);
    lua_pushstring(l, (std::string(KORVO_SOURCE_DIR) + "/tests/data/").c_str());
    lua_setglobal(l, "test_data");
    lua_pushstring(l, (tmp.path() + "/").c_str());
    lua_setglobal(l, "test_tmp");
    lua_pushstring(l, wave.c_str());
    lua_setglobal(l, "test_wave");
    lua_getglobal(l, "debug");
    lua_getfield(l, -1, "traceback");
    int status = luaL_loadfile(l, path.c_str());
    if (status == 0) status = lua_pcall(l, 0, 0, -2);
    std::string error = status ? lua_tostring(l, -1) : "";
    lua_settop(l, 0);
    tamsa_close();
    close_services();
    EXPECT_EQ(status, 0) << error;
    EXPECT_EQ(mem_count(), blocks);
}

INSTANTIATE_TEST_SUITE_P(Tamsa, LuaScript, testing::ValuesIn(lua_test_files()),
                         [](const testing::TestParamInfo<std::string>& info) {
                             return info.param;
                         });

}  // namespace
