// Script module: the table gui (the default style, installing a style, the
// widgets and their stored states).
//
// The texture and font of the default style belong to the GUI module, so
// the handles gui.default_style gives are lent: a script cannot free them,
// and they die (any use is a script error) when the GUI releases them, at
// gui.close or when another folder's default style replaces them.
#include "korvo/gui.h"

#include "tamsa/auxlib.h"
#include "tamsa/handles.h"
#include "tamsa/modules.h"
#include "tamsa/values.h"

namespace {

// Registry key of the table holding every lent handle still alive.
constexpr const char* kLentKey = "_gui.lent";

struct Lent {
    TexHandle texture;
    FontHandle font;
    bool any;
};

struct State {
    Lent lent;  // the handles the lent values hold
};
State S;

struct RectField {
    const char* name;
    RectF GuiDesc::*field;
};
constexpr RectField kRects[] = {
    {"src_button_down", &GuiDesc::src_button_down},
    {"src_button_up", &GuiDesc::src_button_up},
    {"src_switch_on_up", &GuiDesc::src_switch_on_up},
    {"src_switch_on_down", &GuiDesc::src_switch_on_down},
    {"src_switch_off_up", &GuiDesc::src_switch_off_up},
    {"src_switch_off_down", &GuiDesc::src_switch_off_down},
    {"src_slider", &GuiDesc::src_slider},
    {"src_slider_knob_up", &GuiDesc::src_slider_knob_up},
    {"src_slider_knob_down", &GuiDesc::src_slider_knob_down},
};

struct LayerField {
    const char* name;
    uint32_t GuiDesc::*field;
};
constexpr LayerField kLayerFields[] = {
    {"first_layer", &GuiDesc::first_layer},
    {"second_layer", &GuiDesc::second_layer},
    {"text_layer", &GuiDesc::text_layer},
};

// Marks every lent handle dead and starts an empty list.
void kill_lent(lua_State* l) {
    lua_getfield(l, LUA_REGISTRYINDEX, kLentKey);
    if (lua_istable(l, -1)) {
        for (lua_pushnil(l); lua_next(l, -2); lua_pop(l, 1))
            static_cast<ScriptHandle*>(lua_touserdata(l, -2))->live = false;
    }
    lua_pop(l, 1);
    lua_newtable(l);
    lua_setfield(l, LUA_REGISTRYINDEX, kLentKey);
    S.lent = {};
}

// Pushes a lent handle value and records it.
void push_lent(lua_State* l, const char* mt, uint32_t handle) {
    tamsa_push_handle(l, mt, handle, false);
    lua_getfield(l, LUA_REGISTRYINDEX, kLentKey);
    lua_pushvalue(l, -2);
    lua_pushboolean(l, 1);
    lua_rawset(l, -3);
    lua_pop(l, 1);
}

void set_rect(lua_State* l, const char* name, const RectF& r) {
    _new_rect(l, r.left, r.top, r.right, r.bottom);
    lua_setfield(l, -2, name);
}

int s_gui_default_style(lua_State* l) {
    const char* folder = luaL_checkstring(l, 1);
    GuiDesc style;
    gui_default_style(&style, folder);
    if (S.lent.any && (S.lent.texture != style.texture || S.lent.font != style.font)) {
        kill_lent(l);
    }
    S.lent = {style.texture, style.font, true};

    lua_createtable(l, 0, 15);
    push_lent(l, TAMSA_TEX_MT, style.texture);
    lua_setfield(l, -2, "texture");
    push_lent(l, TAMSA_FONT_MT, style.font);
    lua_setfield(l, -2, "font");
    const Color c = style.text_color;
    _new_rgba(l, (c & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0, ((c >> 16) & 0xFF) / 255.0,
              (c >> 24) / 255.0);
    lua_setfield(l, -2, "text_color");
    for (const LayerField& f : kLayerFields) {
        lua_pushinteger(l, style.*f.field);
        lua_setfield(l, -2, f.name);
    }
    for (const RectField& f : kRects) set_rect(l, f.name, style.*f.field);
    return 1;
}

// The style table at idx as a GuiDesc; anything the GUI cannot use is the
// script error "bad guidesc".
GuiDesc read_style(lua_State* l, int idx) {
    constexpr const char* bad = "bad guidesc";
    if (!lua_istable(l, idx)) luaL_error(l, bad);
    GuiDesc style{};
    lua_getfield(l, idx, "texture");
    ScriptHandle* tex = tamsa_test_handle<ScriptHandle>(l, -1, TAMSA_TEX_MT);
    if (!tex) luaL_error(l, bad);
    if (!tex->live) luaL_error(l, "texture used after it was freed");
    style.texture = tex->handle;
    lua_getfield(l, idx, "font");
    style.font = tamsa_check_live(l, lua_gettop(l), TAMSA_FONT_MT, "font")->handle;
    lua_getfield(l, idx, "text_color");
    if (!_check_color(l, lua_gettop(l), &style.text_color)) luaL_error(l, bad);
    for (const LayerField& f : kLayerFields) {
        lua_getfield(l, idx, f.name);
        if (lua_type(l, -1) != LUA_TNUMBER) luaL_error(l, bad);
        const lua_Integer v = lua_tointeger(l, -1);
        if (v < 0 || v > (lua_Integer)GUI_MAX_LAYER) luaL_error(l, bad);
        style.*f.field = (uint32_t)v;
    }
    for (const RectField& f : kRects) {
        lua_getfield(l, idx, f.name);
        if (!_check_rect(l, lua_gettop(l), &(style.*f.field))) luaL_error(l, bad);
    }
    // A style the GUI would refuse is the script's error, not a fatal one.
    if (!gui_validate_desc(&style)) luaL_error(l, bad);
    return style;
}

int s_gui_init(lua_State* l) {
    const GuiDesc style = read_style(l, lua_gettop(l) > 0 ? lua_gettop(l) : 1);
    gui_init(&style);
    return 0;
}

int s_gui_close(lua_State* l) {
    gui_close();
    kill_lent(l);
    return 0;
}

Vector2 check_pos(lua_State* l) {
    Vector2 pos;
    if (!_check_vec2(l, 1, &pos)) luaL_error(l, "bad pos");
    return pos;
}

int s_gui_label(lua_State* l) {
    const Vector2 pos = check_pos(l);
    gui_label(&pos, luaL_checkstring(l, 2));
    return 0;
}

// gui.button(pos, text [, width])
int s_gui_button(lua_State* l) {
    const Vector2 pos = check_pos(l);
    const char* text = luaL_checkstring(l, 2);
    if (lua_isnoneornil(l, 3)) {
        lua_pushboolean(l, gui_button(&pos, text));
    } else {
        lua_pushboolean(l, gui_button_w(&pos, (float)luaL_checknumber(l, 3), text));
    }
    return 1;
}

// gui.focus(pos): the widget there shows the keyboard focus; gui.focus(nil)
// clears it.
int s_gui_focus(lua_State* l) {
    if (lua_isnoneornil(l, 1)) {
        gui_focus(nullptr);
        return 0;
    }
    const Vector2 pos = check_pos(l);
    gui_focus(&pos);
    return 0;
}

int s_gui_switch(lua_State* l) {
    const Vector2 pos = check_pos(l);
    lua_pushboolean(l, gui_switch(&pos, luaL_checkstring(l, 2)));
    return 1;
}

int s_gui_slider(lua_State* l) {
    const Vector2 pos = check_pos(l);
    lua_pushnumber(l, gui_slider(&pos));
    return 1;
}

int s_gui_switch_state(lua_State* l) {
    const Vector2 pos = check_pos(l);
    lua_pushboolean(l, gui_getstate_switch(&pos));
    return 1;
}

int s_gui_switch_set_state(lua_State* l) {
    const Vector2 pos = check_pos(l);
    gui_setstate_switch(&pos, lua_toboolean(l, 2));
    return 0;
}

int s_gui_slider_state(lua_State* l) {
    const Vector2 pos = check_pos(l);
    lua_pushnumber(l, gui_getstate_slider(&pos));
    return 1;
}

int s_gui_slider_set_state(lua_State* l) {
    const Vector2 pos = check_pos(l);
    gui_setstate_slider(&pos, (float)luaL_checknumber(l, 2));
    return 0;
}

// Stateless drawing (no state slot: for widgets that move, as a screen slides).
Color check_color_arg(lua_State* l, int idx) {
    Color c = 0xFFFFFFFF;
    if (!lua_isnoneornil(l, idx) && !_check_color(l, idx, &c)) luaL_error(l, "bad color");
    return c;
}

// gui.draw_button(centre, text [, width [, pressed [, color]]])
int s_gui_draw_button(lua_State* l) {
    const Vector2 centre = check_pos(l);
    const char* text = luaL_checkstring(l, 2);
    const float w = (float)luaL_optnumber(l, 3, 0);
    gui_draw_button_w(&centre, w, text, lua_toboolean(l, 4), check_color_arg(l, 5));
    return 0;
}

// gui.draw_switch(centre, text, on [, color])
int s_gui_draw_switch(lua_State* l) {
    const Vector2 centre = check_pos(l);
    gui_draw_switch(&centre, 1.0f, luaL_checkstring(l, 2), lua_toboolean(l, 3),
                    check_color_arg(l, 4));
    return 0;
}

// gui.draw_slider(centre, value [, color])
int s_gui_draw_slider(lua_State* l) {
    const Vector2 centre = check_pos(l);
    gui_draw_slider(&centre, 1.0f, (float)luaL_checknumber(l, 2), check_color_arg(l, 3));
    return 0;
}

const luaL_Reg functions[] = {
    {"default_style", s_gui_default_style},
    {"init", s_gui_init},
    {"close", s_gui_close},
    {"label", s_gui_label},
    {"button", s_gui_button},
    {"focus", s_gui_focus},
    {"draw_button", s_gui_draw_button},
    {"draw_switch", s_gui_draw_switch},
    {"draw_slider", s_gui_draw_slider},
    {"switch", s_gui_switch},
    {"slider", s_gui_slider},
    {"switch_state", s_gui_switch_state},
    {"switch_set_state", s_gui_switch_set_state},
    {"slider_state", s_gui_slider_state},
    {"slider_set_state", s_gui_slider_set_state},
    {nullptr, nullptr},
};

}  // namespace

int tamsa_open_gui(lua_State* l) {
    S = {};
    lua_newtable(l);
    lua_setfield(l, LUA_REGISTRYINDEX, kLentKey);
    tamsa_register_table(l, "gui", functions);
    return 0;
}
