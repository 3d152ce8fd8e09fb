// Script module: the tables video (text, lines, blend modes, transforms,
// the background colour, fullscreen), tex (textures a script loads) and font.
//
// Handles: a texture or font a script loads is a full userdata {handle,
// live}; freeing clears `live`, and any later use (or a second free) is a
// script error. A script frees only what it loaded.
#include <cstring>

#include "korvo/font.h"
#include "korvo/gfx_utils.h"
#include "korvo/sys_gfx_sdl.h"
#include "korvo/sys_misc_sdl.h"
#include "tamsa/auxlib.h"
#include "tamsa/handles.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Number of drawing layers; valid layer arguments run from 0 to 15.
constexpr uint32_t kLayers = 16;
constexpr Color kWhite = 0xFFFFFFFF;
constexpr Color kBlack = 0xFF000000;

// Module state, reset by tamsa_open_video.
struct State {
    // Last matrix set for each layer by video.set_transform, six floats per layer.
    float transforms[kLayers][6] = {};
    bool video_initialized = false;  // the window was opened through video.init*
};
State S;

FontHandle check_font(lua_State* l, int idx) {
    return tamsa_check_live(l, idx, TAMSA_FONT_MT, "font")->handle;
}

// Reports failure instead of raising, so callers can fold the layer check into one combined
// argument error.
bool layer_ok(lua_State* l, int idx, uint32_t* out) {
    if (!lua_isnumber(l, idx)) return false;
    const lua_Integer v = lua_tointeger(l, idx);
    if (v < 0 || (uint64_t)v >= kLayers) return false;
    *out = (uint32_t)v;
    return true;
}

// luaL_error does not return, so layer is returned only when the check passed.
uint32_t check_layer(lua_State* l, int idx, const char* fn) {
    uint32_t layer = 0;
    if (!layer_ok(l, idx, &layer)) luaL_error(l, "bad argument provided to %s", fn);
    return layer;
}

// video

int s_video_native_resolution(lua_State* l) {
    uint32_t w = 0, h = 0;
    video_get_native_resolution(&w, &h);
    lua_pushinteger(l, w);
    lua_pushinteger(l, h);
    return 2;
}

// video.init, init_ex, init_exr: refused while a window is open, whether a
// script opened it (the flag) or the engine's start-up did (the engine owns
// it and closes it at shutdown).
void check_video_closed(lua_State* l) {
    if (S.video_initialized) luaL_error(l, "video already initialized");
    if (video_is_open()) luaL_error(l, "video is owned by the engine");
}

int s_video_init(lua_State* l) {
    // Arguments are checked before the window state, so a malformed call fails with the argument
    // error first.
    const lua_Integer w = luaL_checkinteger(l, 1);
    const lua_Integer h = luaL_checkinteger(l, 2);
    const char* caption = luaL_checkstring(l, 3);
    check_video_closed(l);
    video_init((uint32_t)w, (uint32_t)h, caption);
    S.video_initialized = true;
    return 0;
}

// Takes four integers, a caption and a fullscreen flag that reads false when missing. nearest
// selects video_init_exr instead of video_init_ex.
int init_ex(lua_State* l, bool nearest) {
    uint32_t v[4];
    for (int i = 0; i < 4; i++) v[i] = (uint32_t)luaL_checkinteger(l, i + 1);
    const char* caption = luaL_checkstring(l, 5);
    const bool fullscreen = lua_toboolean(l, 6);
    check_video_closed(l);
    if (nearest) {
        video_init_exr(v[0], v[1], v[2], v[3], caption, fullscreen);
    } else {
        video_init_ex(v[0], v[1], v[2], v[3], caption, fullscreen);
    }
    S.video_initialized = true;
    return 0;
}

int s_video_init_ex(lua_State* l) { return init_ex(l, false); }

int s_video_init_exr(lua_State* l) { return init_ex(l, true); }

// Closes only a window this module opened. While the engine owns the window the flag is clear, so
// this is an error.
int s_video_close(lua_State* l) {
    if (!S.video_initialized) return luaL_error(l, "video not initialized");
    video_close();
    S.video_initialized = false;
    return 0;
}

// video.set_fullscreen(on) -> whether the window now shows that mode;
// video.is_fullscreen(). Either window will do, the engine's or the script's.
int s_video_set_fullscreen(lua_State* l) {
    tamsa_check_nargs(l, "video.set_fullscreen", {1});
    if (!lua_isboolean(l, 1)) return luaL_error(l, "bad argument provided to video.set_fullscreen");
    if (!video_is_open()) return luaL_error(l, "video not initialized");
    lua_pushboolean(l, video_set_fullscreen(lua_toboolean(l, 1)));
    return 1;
}

int s_video_is_fullscreen(lua_State* l) {
    tamsa_check_nargs(l, "video.is_fullscreen", {0});
    lua_pushboolean(l, video_is_fullscreen());
    return 1;
}

// system_update runs before the frame is shown. Its result is returned so a script's loop can stop
// when it is false.
int s_video_present(lua_State* l) {
    const bool running = system_update();
    video_present();
    lua_pushboolean(l, running);
    return 1;
}

bool is_number(lua_State* l, int idx) { return lua_type(l, idx) == LUA_TNUMBER; }

bool is_color(lua_State* l, int idx) {
    Color c;
    return _check_color(l, idx, &c);
}

// Arguments are texture, layer, then 1 to 4 more; the layer is checked before the count. Forms:
// n=3 dest; n=4 dest+rot, src+dest or dest+colour; n=5 dest+rot+colour, src+dest+rot or
// src+dest+colour; n=6 all four.
int s_video_draw_rect(lua_State* l) {
    constexpr const char* bad = "bad argument provided to video.draw_rect";
    uint32_t layer = 0;
    if (!layer_ok(l, 2, &layer)) return luaL_error(l, bad);
    const int n = tamsa_check_nargs(l, "video.draw_rect", {3, 4, 5, 6});
    const TexHandle tex = tamsa_check_live(l, 1, TAMSA_TEX_MT, "texture")->handle;
    RectF src{}, dest{};
    bool has_src = false, rotated = false, ok = true;
    float rot = 0;
    Color c = kWhite;
    // Reads source (when there is one), destination, then optional rotation
    // and colour from argument `at` on.
    auto read = [&](bool with_src, int at, bool with_rot, bool with_color) {
        has_src = with_src;
        // ok is chained with &&, so after the first failed check the later ones are skipped. rot
        // may still be read, but the call then ends in an error.
        if (with_src) ok = ok && _check_rect(l, at++, &src);
        ok = ok && _get_dest(l, at++, &dest);
        if (with_rot) {
            ok = ok && is_number(l, at);
            rot = (float)lua_tonumber(l, at++);
            rotated = true;
        }
        if (with_color) ok = ok && _check_color(l, at, &c);
    };
    if (n == 3) {
        read(false, 3, false, false);
    } else if (n == 4) {
        RectF probe;
        // A number in slot 4 can only be a rotation. Otherwise a rectangle followed by a
        // destination means a source, and anything else is destination plus colour.
        if (is_number(l, 4)) {
            read(false, 3, true, false);
        } else if (_check_rect(l, 3, &probe) && _get_dest(l, 4, &probe)) {
            read(true, 3, false, false);
        } else {
            read(false, 3, false, true);
        }
    } else if (n == 5) {
        // Example: (tex, 0, point, 1.5, colour) passes this first test and reads destination,
        // rotation and colour.
        if (is_number(l, 4) && is_color(l, 5)) {
            read(false, 3, true, true);
        } else if (is_number(l, 5)) {
            read(true, 3, true, false);
        } else {
            read(true, 3, false, true);
        }
    } else {
        read(true, 3, true, true);
    }
    if (!ok) return luaL_error(l, bad);
    const RectF* source = has_src ? &src : nullptr;
    if (rotated) {
        video_draw_rect_rotated(tex, layer, source, &dest, rot, c);
    } else {
        video_draw_rect(tex, layer, source, &dest, c);
    }
    return 0;
}

// Arguments are texture, layer, optional source, centre, then rotation, scale and colour in that
// order with trailing ones optional. The count alone is ambiguous, so argument types decide which
// are present.
int s_video_draw_rect_centered(lua_State* l) {
    constexpr const char* bad = "bad argument provided to video.draw_rect_centered";
    uint32_t layer = 0;
    if (!layer_ok(l, 2, &layer)) return luaL_error(l, bad);
    const int n = tamsa_check_nargs(l, "video.draw_rect_centered", {3, 4, 5, 6, 7});
    const TexHandle tex = tamsa_check_live(l, 1, TAMSA_TEX_MT, "texture")->handle;
    RectF src{};
    Vector2 centre{};
    bool has_src = false, ok = true;
    float rot = 0, scale = 1;
    Color c = kWhite;
    // Arguments from 3 on: [source], centre, then the letters of `rest` in
    // order: 'r' rotation, 's' scale, 'c' colour.
    auto read = [&](bool with_src, const char* rest) {
        int at = 3;
        has_src = with_src;
        if (with_src) ok = ok && _check_rect(l, at++, &src);
        ok = ok && _check_vec2(l, at++, &centre);
        for (const char* p = rest; *p; p++, at++) {
            if (*p == 'c') {
                ok = ok && _check_color(l, at, &c);
                continue;
            }
            ok = ok && is_number(l, at);
            (*p == 'r' ? rot : scale) = (float)lua_tonumber(l, at);
        }
    };
    switch (n) {
        case 3: read(false, ""); break;
        case 4:
            if (is_number(l, 4)) {
                read(false, "r");
            } else if (is_color(l, 4)) {
                read(false, "c");
            } else {
                read(true, "");
            }
            break;
        case 5:
            // A number at 4 means no source: 4 is rotation, and 5 is scale if a number, else
            // colour. Otherwise 3 is the source and 5 is rotation or colour.
            if (is_number(l, 4)) {
                read(false, is_number(l, 5) ? "rs" : "rc");
            } else {
                read(true, is_number(l, 5) ? "r" : "c");
            }
            break;
        case 6:
            // Tried in order. Numbers at 5 and 6 mean source, centre, rotation, scale. Numbers at
            // 4 and 5 mean centre, rotation, scale, colour. Anything else is source, centre,
            // rotation, colour. Example: (tex, 0, src, centre, 0.5, 2) takes the first form.
            if (is_number(l, 5) && is_number(l, 6)) {
                read(true, "rs");
            } else if (is_number(l, 4) && is_number(l, 5)) {
                read(false, "rsc");
            } else {
                read(true, "rc");
            }
            break;
        default: read(true, "rsc"); break;
    }
    if (!ok) return luaL_error(l, bad);
    gfx_draw_textured_rect(tex, layer, has_src ? &src : nullptr, &centre, rot, scale, c);
    return 0;
}

int s_video_clear_color(lua_State* l) {
    Color c = kWhite;
    // Anything that is not a colour, including no argument, clears to white.
    if (!_check_color(l, 1, &c)) c = kWhite;
    video_clear_color(c);
    return 0;
}

// The layer comes first here, unlike the texture and text calls: layer, point a, point b, optional
// colour (white by default).
int s_video_draw_seg(lua_State* l) {
    const int n = tamsa_check_nargs(l, "video.draw_seg", {3, 4});
    uint32_t layer = 0;
    Vector2 a, b;
    Color c = kWhite;
    if (!layer_ok(l, 1, &layer) || !_check_vec2(l, 2, &a) || !_check_vec2(l, 3, &b) ||
        (n == 4 && !_check_color(l, 4, &c))) {
        return luaL_error(l, "bad argument provided to video.draw_seg");
    }
    video_draw_line(layer, &a, &b, c);
    return 0;
}

// Arguments are font, layer, text, position and an optional colour. Text defaults to black, not
// the white used for textures and segments.
int s_video_draw_text(lua_State* l) {
    const int n = tamsa_check_nargs(l, "video.draw_text", {4, 5});
    const FontHandle f = check_font(l, 1);
    // The font and text helpers raise their own errors before the combined check below.
    const char* text = luaL_checkstring(l, 3);
    uint32_t layer = 0;
    Vector2 pos;
    Color c = kBlack;
    if (!layer_ok(l, 2, &layer) || !_check_vec2(l, 4, &pos) ||
        (n == 5 && !_check_color(l, 5, &c))) {
        return luaL_error(l, "bad argument provided to video.draw_text");
    }
    font_draw(f, text, layer, &pos, c);
    return 0;
}

int s_video_draw_text_centered(lua_State* l) {
    const int n = tamsa_check_nargs(l, "video.draw_text_centered", {4, 5, 6});
    const FontHandle f = check_font(l, 1);
    const char* text = luaL_checkstring(l, 3);
    uint32_t layer = 0;
    Vector2 pos;
    float scale = 1;
    Color c = kBlack;
    bool ok = layer_ok(l, 2, &layer) && _check_vec2(l, 4, &pos);
    // A fifth argument is the scale if it is a number, otherwise a colour. With six, slot 5 must
    // be the scale and slot 6 the colour.
    if (ok && n == 5) {
        if (lua_type(l, 5) == LUA_TNUMBER) {
            scale = (float)lua_tonumber(l, 5);
        } else {
            ok = _check_color(l, 5, &c);
        }
    } else if (ok && n == 6) {
        ok = lua_type(l, 5) == LUA_TNUMBER && _check_color(l, 6, &c);
        // scale is read even when the check failed, but that path ends in the error below.
        scale = (float)lua_tonumber(l, 5);
    }
    if (!ok) return luaL_error(l, "bad argument provided to video.draw_text_centered");
    font_draw_ex(f, text, layer, &pos, scale, c);
    return 0;
}

int s_video_draw_text_rotated(lua_State* l) {
    const int n = tamsa_check_nargs(l, "video.draw_text_rotated", {5, 6, 7});
    const FontHandle f = check_font(l, 1);
    const char* text = luaL_checkstring(l, 3);
    uint32_t layer = 0;
    Vector2 pos;
    float scale = 1;
    Color c = kBlack;
    // The rotation at slot 5 is required. Slots 6 and 7 follow draw_text_centered's scale and
    // colour rules, shifted by one.
    bool ok = layer_ok(l, 2, &layer) && _check_vec2(l, 4, &pos) && lua_type(l, 5) == LUA_TNUMBER;
    const float rot = (float)lua_tonumber(l, 5);
    if (ok && n == 6) {
        if (lua_type(l, 6) == LUA_TNUMBER) {
            scale = (float)lua_tonumber(l, 6);
        } else {
            ok = _check_color(l, 6, &c);
        }
    } else if (ok && n == 7) {
        ok = lua_type(l, 6) == LUA_TNUMBER && _check_color(l, 7, &c);
        scale = (float)lua_tonumber(l, 6);
    }
    if (!ok) return luaL_error(l, "bad argument provided to video.draw_text_rotated");
    font_draw_rot(f, text, layer, &pos, scale, rot, c);
    return 0;
}

// Accepts only normal, add and multiply. Any other name is an error and the layer's mode is not
// touched.
int s_video_set_blendmode(lua_State* l) {
    const uint32_t layer = check_layer(l, 1, "video.set_blendmode");
    const char* name = luaL_checkstring(l, 2);
    BlendMode mode;
    if (strcmp(name, "normal") == 0) {
        mode = BM_NORMAL;
    } else if (strcmp(name, "add") == 0) {
        mode = BM_ADD;
    } else if (strcmp(name, "multiply") == 0) {
        mode = BM_MULTIPLY;
    } else {
        return luaL_error(l, "unrecognised blending mode");
    }
    video_set_blendmode(layer, mode);
    return 0;
}

int s_video_set_transform(lua_State* l) {
    const uint32_t layer = check_layer(l, 1, "video.set_transform");
    // A table fills the layer's slot in S.transforms from its entries 1 to 6 and passes that slot
    // on. Any other value, such as nil, passes null instead.
    if (lua_istable(l, 2)) {
        for (int i = 0; i < 6; i++) S.transforms[layer][i] = (float)tamsa_raw_number(l, 2, i + 1);
        video_set_transform(layer, S.transforms[layer]);
    } else {
        video_set_transform(layer, nullptr);
    }
    return 0;
}

// tex

int s_tex_load(lua_State* l) {
    const char* path = luaL_checkstring(l, 1);
    // Pushed with true, as font.load does. tex.free accepts a handle only through
    // tamsa_check_owned.
    tamsa_push_handle(l, TAMSA_TEX_MT, tex_load(path), true);
    return 1;
}

int s_tex_size(lua_State* l) {
    ScriptHandle* h = tamsa_check_live(l, 1, TAMSA_TEX_MT, "texture");
    uint32_t w = 0, hh = 0;
    tex_size(h->handle, &w, &hh);
    // Width and height come back as one vec2, not two numbers.
    _new_vec2(l, w, hh);
    return 1;
}

int s_tex_scale(lua_State* l) {
    ScriptHandle* h = tamsa_check_live(l, 1, TAMSA_TEX_MT, "texture");
    tex_scale(h->handle, (float)luaL_checknumber(l, 2));
    return 0;
}

int s_tex_free(lua_State* l) {
    ScriptHandle* h = tamsa_check_owned(l, 1, TAMSA_TEX_MT, "texture");
    tex_free(h->handle);
    h->live = false;
    return 0;
}

// font

int s_font_load(lua_State* l) {
    // With two arguments, a number is the scale and anything else must be the folder string. With
    // three, the order is scale then folder. folder stays null when not given.
    const int n = tamsa_check_nargs(l, "font.load", {1, 2, 3});
    const char* path = luaL_checkstring(l, 1);
    float scale = 1;
    const char* folder = nullptr;
    if (n == 2) {
        if (lua_type(l, 2) == LUA_TNUMBER) {
            scale = (float)lua_tonumber(l, 2);
        } else {
            folder = luaL_checkstring(l, 2);
        }
    } else if (n == 3) {
        scale = (float)luaL_checknumber(l, 2);
        folder = luaL_checkstring(l, 3);
    }
    tamsa_push_handle(l, TAMSA_FONT_MT, font_load_exp(path, scale, folder), true);
    return 1;
}

int s_font_size(lua_State* l) {
    const FontHandle f = check_font(l, 1);
    const char* text = luaL_checkstring(l, 2);
    // Returns two numbers: the width of this text and the font's height.
    lua_pushnumber(l, font_width(f, text));
    lua_pushnumber(l, font_height(f));
    return 2;
}

int s_font_rect(lua_State* l) {
    const int n = tamsa_check_nargs(l, "font.rect", {3, 4});
    const FontHandle f = check_font(l, 1);
    const char* text = luaL_checkstring(l, 2);
    // lua_getfield honours __index, so a vec2, whose components sit in slots 1 and 2, is looked up
    // through its metamethod. A missing field reads as 0.
    luaL_checktype(l, 3, LUA_TTABLE);
    lua_getfield(l, 3, "x");
    lua_getfield(l, 3, "y");
    const Vector2 centre = {(float)lua_tonumber(l, -2), (float)lua_tonumber(l, -1)};
    lua_pop(l, 2);
    // Scale defaults to 1 when only three arguments are given.
    const float scale = n == 4 ? (float)luaL_checknumber(l, 4) : 1.0f;
    const RectF r = font_rect_ex(f, text, &centre, scale);
    _new_rect(l, r.left, r.top, r.right, r.bottom);
    return 1;
}

int s_font_free(lua_State* l) {
    ScriptHandle* h = tamsa_check_owned(l, 1, TAMSA_FONT_MT, "font");
    font_free(h->handle);
    h->live = false;
    return 0;
}

const luaL_Reg video_functions[] = {
    {"native_resolution", s_video_native_resolution},
    {"init", s_video_init},
    {"init_ex", s_video_init_ex},
    {"init_exr", s_video_init_exr},
    {"close", s_video_close},
    {"set_fullscreen", s_video_set_fullscreen},
    {"is_fullscreen", s_video_is_fullscreen},
    {"present", s_video_present},
    {"draw_rect", s_video_draw_rect},
    {"draw_rect_centered", s_video_draw_rect_centered},
    {"clear_color", s_video_clear_color},
    {"draw_seg", s_video_draw_seg},
    {"draw_text", s_video_draw_text},
    {"draw_text_centered", s_video_draw_text_centered},
    {"draw_text_rotated", s_video_draw_text_rotated},
    {"set_blendmode", s_video_set_blendmode},
    {"set_transform", s_video_set_transform},
    {nullptr, nullptr},
};

const luaL_Reg tex_functions[] = {
    {"load", s_tex_load}, {"size", s_tex_size}, {"scale", s_tex_scale},
    {"free", s_tex_free}, {nullptr, nullptr},
};

const luaL_Reg font_functions[] = {
    {"load", s_font_load}, {"size", s_font_size}, {"rect", s_font_rect},
    {"free", s_font_free}, {nullptr, nullptr},
};

// Empty method list: the texture and font metatables carry no methods and are named in
// tamsa_check_live and tamsa_check_owned.
const luaL_Reg no_metamethods[] = {{nullptr, nullptr}};

}  // namespace

int tamsa_open_video(lua_State* l) {
    // Clears the stored transforms and the video_initialized flag each time the module opens, so a
    // fresh script state starts owning no window.
    S = {};
    // The metatables are created before the tables whose functions push and check handles of those
    // kinds.
    tamsa_new_metatable(l, TAMSA_TEX_MT, no_metamethods);
    tamsa_new_metatable(l, TAMSA_FONT_MT, no_metamethods);
    tamsa_register_table(l, "video", video_functions);
    tamsa_register_table(l, "tex", tex_functions);
    tamsa_register_table(l, "font", font_functions);
    return 0;
}
