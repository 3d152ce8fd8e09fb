// Immediate-mode GUI: styles, the widget state table, widgets and stateless drawing.
#include "korvo/gui.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "korvo/gfx_utils.h"
#include "korvo/log.h"
#include "korvo/sys_misc_sdl.h"

namespace {

constexpr Color kWhite = 0xFFFFFFFF;
// Mixed into every widget key.
constexpr uint32_t kKeySalt = 0x4A55F113;
// A switch image this wide or narrower puts its label beside the image, and its click area grows
// by the text width.
constexpr float kSmallSwitchWidth = 80.0f;
// Longest asset prefix stored; path buffers in gui_default_style are sized from it.
constexpr uint32_t kMaxPrefix = 255;

// gui_default_style fills the texture and font with the resources it loads. The source rectangles
// meet gui_validate_desc's size rules, e.g. button up and down are both 128x24 and the slider knob
// and track are both 16 high.
constexpr GuiDesc kDefaultStyle = {
    0,
    0,
    0xFFFFFFFF,
    1,
    2,
    3,
    {1, 26, 129, 50},    // src_button_down
    {1, 1, 129, 25},     // src_button_up
    {1, 26, 129, 50},    // src_switch_on_up
    {1, 164, 129, 188},  // src_switch_on_down
    {1, 1, 129, 25},     // src_switch_off_up
    {1, 139, 129, 163},  // src_switch_off_down
    {1, 51, 197, 67},    // src_slider
    {34, 68, 66, 84},    // src_slider_knob_down
    {1, 68, 33, 84},     // src_slider_knob_up
};

// All module state lives in the single instance S, and gui_close resets it to these defaults.
struct State {
    GuiDesc style = {};
    bool installed = false;
    // The default style's resources, when this module loaded them.
    bool default_loaded = false;
    TexHandle default_tex = 0;
    FontHandle default_font = 0;
    char default_prefix[kMaxPrefix + 1] = {};
    // Table keyed by gui_widget_key, where key 0 marks a free slot and placement probes forward
    // from key mod GUI_STATE_SLOTS.
    WidgetState slots[GUI_STATE_SLOTS] = {};
    // Count of occupied slots, raised in find_state and lowered in reclaim.
    uint32_t unique_widgets = 0;
    float fadein = GUI_FADEIN_SPEED;
    float fadeout = GUI_FADEOUT_SPEED;
    bool has_focus = false;
    Vector2 focus = {};  // position of the widget with the keyboard focus
};
State S;

uint32_t hash32(uint32_t x) {
    // Mixes the bits of its input; applied to the widget type and to the raw bits of each
    // coordinate.
    uint32_t m = ((x ^ 61u) ^ (x >> 16)) * 1719420053u;
    return m ^ (m >> 15);
}

uint32_t float_bits(float f) {
    uint32_t u;
    // The copy exposes the bit pattern, so 0.0 and -0.0 give different keys.
    memcpy(&u, &f, sizeof u);
    return u;
}

bool same_pos(Vector2 a, Vector2 b) {
    // Bitwise equality, matching the key: -0.0 and 0.0 are different positions, and a NaN
    // coordinate matches itself.
    return float_bits(a.x) == float_bits(b.x) && float_bits(a.y) == float_bits(b.y);
}

float width(const RectF& r) { return r.right - r.left; }
float height(const RectF& r) { return r.bottom - r.top; }
bool same_size(const RectF& a, const RectF& b) {
    // Widths and heights are compared with feql's absolute tolerance.
    return feql(width(a), width(b)) && feql(height(a), height(b));
}

void require_init() {
    if (!S.installed) LOG_ERROR("GUI used before gui_init");
}

// Frees the slots not used for more than `frames` presented frames.
void reclaim(uint32_t now, uint32_t frames) {
    for (WidgetState& w : S.slots) {
        // The unsigned difference stays correct when the frame counter wraps. Clearing a slot sets
        // its key to 0, which frees it.
        if (w.key && now - w.last_used > frames) {
            w = WidgetState{};
            S.unique_widgets--;
        }
    }
}

WidgetState* free_slot(uint32_t key) {
    for (uint32_t i = 0; i < GUI_STATE_SLOTS; ++i) {
        // First free slot at or after key's home position, wrapping round; null when every slot is
        // taken.
        WidgetState& w = S.slots[(key + i) % GUI_STATE_SLOTS];
        if (!w.key) return &w;
    }
    return nullptr;
}

// The state slot of a widget, taken when the widget is new.
WidgetState* find_state(uint32_t type, Vector2 pos) {
    require_init();
    const uint32_t key = gui_widget_key(type, &pos);
    const uint32_t now = video_get_frame();
    // Every slot is scanned rather than stopping at an empty one, so slots cleared by reclaim do
    // not hide entries placed after them.
    for (uint32_t i = 0; i < GUI_STATE_SLOTS; ++i) {
        WidgetState& w = S.slots[(key + i) % GUI_STATE_SLOTS];
        // Key, type and exact position must all match, so widgets whose keys collide still get
        // separate slots.
        if (w.key == key && w.type == type && same_pos(w.pos, pos)) {
            w.last_used = now;
            return &w;
        }
    }
    // Above GUI_WARN_SLOTS, slots idle for GUI_SLOT_IDLE_FRAMES are dropped first; the warning is
    // logged only when that does not bring the count back down.
    if (S.unique_widgets > GUI_WARN_SLOTS) reclaim(now, GUI_SLOT_IDLE_FRAMES);
    if (S.unique_widgets > GUI_WARN_SLOTS) LOG_WARNING("More than 75%% of gui_state is being used");
    WidgetState* w = free_slot(key);
    if (!w) {
        // Full: as a last resort, the slots of widgets not drawn in this frame
        // or the one before go.
        reclaim(now, 1);
        w = free_slot(key);
    }
    if (w) {
        *w = WidgetState{key, type, pos, 0.0f, type == GUI_SLIDER ? 0.5f : 0.0f, now};
        S.unique_widgets++;
        return w;
    }
    LOG_ERROR("GUI hash map overflow");
}

Vector2 pointer() {
    uint32_t x, y;
    mouse_pos(&x, &y);
    return Vector2{(float)x, (float)y};
}

// An image at `dest`: whole when dest has no size (it takes its source size)
// or is as wide as the source; otherwise its ends (half its height each) keep
// their shape and its middle stretches.
void draw_image(const RectF& src, uint32_t layer, const RectF& dest, Color color) {
    const float dw = dest.right - dest.left, sw = width(src);
    // cap is half the source height, rounded down: the width kept unstretched at each end.
    // Example: a 128x24 source drawn 200 wide gives cap 12, ends of 12 and a middle stretched from
    // 104 to 176.
    const float cap = floorf(height(src) / 2.0f);
    // A dest.right of 0 marks a destination with no size. A destination narrower than the source,
    // or a source too narrow to hold two caps, is also drawn in one piece.
    if (dest.right == 0.0f || feql(dw, sw) || dw < sw || sw <= 2.0f * cap) {
        video_draw_rect(S.style.texture, layer, &src, &dest, color);
        return;
    }
    const RectF parts[3][2] = {
        {{src.left, src.top, src.left + cap, src.bottom},
         {dest.left, dest.top, dest.left + cap, dest.bottom}},
        {{src.left + cap, src.top, src.right - cap, src.bottom},
         {dest.left + cap, dest.top, dest.right - cap, dest.bottom}},
        {{src.right - cap, src.top, src.right, src.bottom},
         {dest.right - cap, dest.top, dest.right, dest.bottom}},
    };
    for (const auto& p : parts) video_draw_rect(S.style.texture, layer, &p[0], &p[1], color);
}

// Updates the widget's highlight (the pointer over `area`, or the keyboard
// focus on the widget) and draws its "up" and "down" images at `dest` by the
// fade.
void highlight(WidgetState* w, const RectF& area, const RectF& up, const RectF& down,
               const RectF& dest) {
    const Vector2 p = pointer();
    // The step is time_delta divided by 1000, so with a millisecond delta the fade speeds are per
    // second.
    const float step = time_delta() / 1000.0f;
    float fade = w->fade;
    if (rectf_contains_point(&area, &p) || (S.has_focus && same_pos(S.focus, w->pos)))
        fade += step * S.fadein;
    else
        fade -= step * S.fadeout;
    fade = fade > 1.0f ? 1.0f : (fade < 0.0f ? 0.0f : fade);
    w->fade = fade;
    // The up image is drawn opaque unless fully faded in, and the down image is drawn on the
    // second layer with alpha equal to the fade, so the two crossfade. At fade 0 only up is drawn;
    // at 1 only down.
    const uint32_t alpha = (uint32_t)(fade * 255.0f);
    if (alpha != 255) draw_image(up, S.style.first_layer, dest, kWhite);
    if (alpha != 0) draw_image(down, S.style.second_layer, dest, (alpha << 24) | 0x00FFFFFFu);
}

bool clicked(const RectF& area) {
    const Vector2 p = pointer();
    // True while the pointer is in area and mouse_down reports the left button.
    return rectf_contains_point(&area, &p) && mouse_down(MBTN_LEFT);
}

void draw_text(const char* text, float x, float y) {
    const Vector2 at{x, y};
    font_draw(S.style.font, text, S.style.text_layer, &at, S.style.text_color);
}

void draw_centred(const RectF& src, uint32_t layer, Vector2 centre, float scale, Color color) {
    gfx_draw_textured_rect(S.style.texture, layer, &src, &centre, 0.0f, scale, color);
}

void release_default() {
    if (!S.default_loaded) return;
    tex_free(S.default_tex);
    font_free(S.default_font);
    S.default_loaded = false;
    S.default_prefix[0] = 0;
}

}  // namespace

uint32_t gui_widget_key(uint32_t type, const Vector2* pos) {
    // The key comes from the type and the exact coordinate bits, so a widget keeps its state only
    // while it is drawn at the same position.
    uint32_t key =
        hash32(type) ^ hash32(float_bits(pos->x)) ^ hash32(float_bits(pos->y)) ^ kKeySalt;
    return key ? key : 1;  // 0 marks a free slot
}

void gui_default_style(GuiDesc* style, const char* prefix) {
    // gui.png and the font are loaded from prefix once and reused while the prefix stays the same;
    // a different prefix frees the earlier pair first. snprintf truncates a prefix that does not
    // fit the buffers.
    if (S.default_loaded && strcmp(S.default_prefix, prefix) != 0) release_default();
    if (!S.default_loaded) {
        char path[kMaxPrefix + 16];
        snprintf(path, sizeof path, "%s%s", prefix, "gui.png");
        S.default_tex = tex_load(path);
        snprintf(path, sizeof path, "%s%s", prefix, "nova.bft");
        S.default_font = font_load_exp(path, 1.0f, prefix);  // its texture sits beside it
        snprintf(S.default_prefix, sizeof S.default_prefix, "%s", prefix);
        S.default_loaded = true;
    }
    *style = kDefaultStyle;
    style->texture = S.default_tex;
    style->font = S.default_font;
}

void gui_init(const GuiDesc* style) {
    if (!gui_validate_desc(style)) LOG_ERROR("Invalid GUI style description");
    // Copies the style and empties the widget table, so calling it again discards every widget's
    // state.
    S.style = *style;
    S.installed = true;
    for (WidgetState& w : S.slots) w = WidgetState{};
    S.unique_widgets = 0;
}

void gui_close(void) {
    // Default resources are freed first, because resetting S clears the handles and flag needed to
    // free them.
    release_default();
    S = {};
}

bool gui_validate_desc(const GuiDesc* s) {
    // Layers must be at most GUI_MAX_LAYER and strictly rising from first to second to text.
    // Paired images must share their size, and the slider knob must be as tall as the track.
    if (s->first_layer > GUI_MAX_LAYER || s->second_layer > GUI_MAX_LAYER ||
        s->text_layer > GUI_MAX_LAYER)
        return false;
    if (!(s->first_layer < s->second_layer && s->second_layer < s->text_layer)) return false;
    if (!same_size(s->src_button_up, s->src_button_down)) return false;
    if (!same_size(s->src_switch_on_up, s->src_switch_on_down) ||
        !same_size(s->src_switch_on_up, s->src_switch_off_up) ||
        !same_size(s->src_switch_on_up, s->src_switch_off_down))
        return false;
    if (!same_size(s->src_slider_knob_up, s->src_slider_knob_down)) return false;
    return feql(height(s->src_slider_knob_up), height(s->src_slider));
}

void gui_label(const Vector2* pos, const char* text) {
    require_init();
    draw_text(text, floorf(pos->x), floorf(pos->y));
}

bool gui_button(const Vector2* pos, const char* text) {
    return gui_button_w(pos, width(S.style.src_button_up), text);
}

bool gui_button_w(const Vector2* pos, float w, const char* text) {
    WidgetState* wi = find_state(GUI_BUTTON, *pos);
    const RectF& up = S.style.src_button_up;
    const float iw = width(up), bh = height(up);
    // A button is never narrower than its image. At exactly the image width, dest has no size and
    // draw_image draws the image whole; wider, the middle stretches.
    const float bw = w > iw ? w : iw;
    const RectF area{pos->x, pos->y, pos->x + bw, pos->y + bh};
    const RectF dest = feql(bw, iw) ? RectF{pos->x, pos->y, 0.0f, 0.0f} : area;
    highlight(wi, area, up, S.style.src_button_down, dest);
    // Text is centred in the button and floored to whole pixels.
    draw_text(text, floorf(pos->x + (bw - font_width(S.style.font, text)) * 0.5f),
              floorf(pos->y + (bh - font_height(S.style.font)) * 0.5f));
    return clicked(area);
}

bool gui_switch(const Vector2* pos, const char* text) {
    WidgetState* w = find_state(GUI_SWITCH, *pos);
    const float sw = width(S.style.src_switch_on_up), sh = height(S.style.src_switch_on_up);
    const float tw = font_width(S.style.font, text);
    const bool small = sw <= kSmallSwitchWidth;
    const RectF area{pos->x, pos->y, pos->x + sw + (small ? tw : 0.0f), pos->y + sh};
    // The on/off state lives in the slot's value, and every call where clicked reports true flips
    // it.
    const bool on = w->value != 0.0f;
    highlight(w, area, on ? S.style.src_switch_on_up : S.style.src_switch_off_up,
              on ? S.style.src_switch_on_down : S.style.src_switch_off_down,
              RectF{pos->x, pos->y, 0.0f, 0.0f});
    // Small switches put the text 2 pixels inside the image's right end, inside the widened area;
    // larger ones centre the text on the image.
    const float tx = small ? floorf(pos->x + sw - 2.0f) : floorf(pos->x + (sw - tw) * 0.5f);
    draw_text(text, tx, floorf(pos->y + (sh - font_height(S.style.font)) * 0.5f));
    if (clicked(area)) w->value = on ? 0.0f : 1.0f;
    return w->value != 0.0f;
}

float gui_slider(const Vector2* pos) {
    WidgetState* w = find_state(GUI_SLIDER, *pos);
    const RectF& track = S.style.src_slider;
    const float tw = width(track), th = height(track);
    const RectF area{pos->x, pos->y, pos->x + tw, pos->y + th};
    const Vector2 p = pointer();
    // While mouse_pressed reports the left button over the track, value becomes the pointer's
    // fraction across it, 0 at the left edge and 1 at the right; tw > 0 guards the division.
    if (rectf_contains_point(&area, &p) && mouse_pressed(MBTN_LEFT) && tw > 0.0f)
        w->value = (p.x - pos->x) / tw;
    const RectF track_dest{pos->x, pos->y, 0.0f, 0.0f};
    video_draw_rect(S.style.texture, S.style.first_layer, &track, &track_dest, kWhite);
    const RectF& knob = S.style.src_slider_knob_up;
    const float kw = width(knob), kh = height(knob);
    // The knob moves over the track width less its own width. Example: track 196 and knob 32 at
    // value 0.5 put the knob's left edge at x + 82.
    const float x = pos->x + (tw - kw) * w->value;
    highlight(w, area, knob, S.style.src_slider_knob_down, RectF{x, pos->y, x + kw, pos->y + kh});
    return w->value;
}

// Reading or setting a state creates the slot when absent, just as drawing the widget at pos does.
bool gui_getstate_switch(const Vector2* pos) { return find_state(GUI_SWITCH, *pos)->value != 0.0f; }

void gui_setstate_switch(const Vector2* pos, bool state) {
    find_state(GUI_SWITCH, *pos)->value = state ? 1.0f : 0.0f;
}

float gui_getstate_slider(const Vector2* pos) { return find_state(GUI_SLIDER, *pos)->value; }

void gui_setstate_slider(const Vector2* pos, float value) {
    // The value is stored as given, without clamping.
    find_state(GUI_SLIDER, *pos)->value = value;
}

void gui_draw_label(const Vector2* centre, float scale, const char* text, Color color) {
    require_init();
    font_draw_ex(S.style.font, text, S.style.text_layer, centre, scale, color);
}

void gui_draw_button(const Vector2* centre, float scale, const char* text, bool pressed,
                     Color color) {
    require_init();
    draw_centred(pressed ? S.style.src_button_down : S.style.src_button_up, S.style.first_layer,
                 *centre, scale, color);
    font_draw_ex(S.style.font, text, S.style.text_layer, centre, scale, color);
}

void gui_draw_button_w(const Vector2* centre, float w, const char* text, bool pressed,
                       Color color) {
    require_init();
    const RectF& src = pressed ? S.style.src_button_down : S.style.src_button_up;
    const float bw = w > width(src) ? w : width(src), bh = height(src);
    const RectF dest{centre->x - bw * 0.5f, centre->y - bh * 0.5f, centre->x + bw * 0.5f,
                     centre->y + bh * 0.5f};
    draw_image(src, S.style.first_layer, dest, color);
    font_draw_ex(S.style.font, text, S.style.text_layer, centre, 1.0f, color);
}

void gui_draw_switch(const Vector2* centre, float scale, const char* text, bool on, Color color) {
    require_init();
    const RectF& src = on ? S.style.src_switch_on_up : S.style.src_switch_off_up;
    const float sw = width(S.style.src_switch_on_up);
    Vector2 image = *centre, label = *centre;
    // Small switches shift the image left by half the scaled text width and place the label to its
    // right, matching gui_switch's layout.
    if (sw <= kSmallSwitchWidth) {
        image.x -= scale * font_width(S.style.font, text) * 0.5f;
        label.x = centre->x + scale * (sw - 2.0f) * 0.5f;
    }
    draw_centred(src, S.style.first_layer, image, scale, color);
    font_draw_ex(S.style.font, text, S.style.text_layer, &label, scale, color);
}

void gui_draw_slider(const Vector2* centre, float scale, float value, Color color) {
    require_init();
    const float tw = width(S.style.src_slider), kw = width(S.style.src_slider_knob_up);
    draw_centred(S.style.src_slider, S.style.first_layer, *centre, scale, color);
    // Knob centre: the track's left edge (centre - tw/2), plus value times (tw - kw), plus half
    // the knob, all scaled. Example: tw 196, kw 32 and value 0 put it at centre.x - 82 * scale,
    // flush with the track's left end.
    const Vector2 knob{centre->x + scale * ((tw - kw) * value + kw * 0.5f - tw * 0.5f), centre->y};
    draw_centred(S.style.src_slider_knob_up, S.style.second_layer, knob, scale, color);
}

void gui_focus(const Vector2* pos) {
    // Null clears the focus. Otherwise the widget drawn at exactly pos, compared bitwise,
    // highlights as if hovered.
    S.has_focus = pos != nullptr;
    S.focus = pos ? *pos : Vector2{};
}

void gui_set_fade_speeds(float fadein, float fadeout) {
    // Rates at which highlight's fade rises and falls.
    S.fadein = fadein;
    S.fadeout = fadeout;
}

// Pointers into the module's single state; their contents change with widget calls, gui_init and
// gui_close.
const GuiDesc* gui_current_style(void) { return &S.style; }
const WidgetState* gui_state_slots(void) { return S.slots; }
uint32_t gui_unique_widgets(void) { return S.unique_widgets; }
