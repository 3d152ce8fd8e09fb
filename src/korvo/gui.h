// Immediate-mode GUI: labels, push buttons, on/off switches and horizontal
// sliders for menus and tuning panels.
//
// Each widget call draws the widget for this frame (queueing rectangles with
// the renderer) and returns its interaction result; the caller keeps no
// widget objects. The little state that persists between frames (highlight
// fade, switch and slider values) lives in a fixed table of GUI_STATE_SLOTS
// slots keyed by the widget's type and exact position: two widgets of the same
// type at the same position share one state. When more than GUI_WARN_SLOTS
// slots are in use, a new widget first reclaims the slots not used for
// GUI_SLOT_IDLE_FRAMES presented frames (about a second); when the table is
// full, those not used in this frame or the one before go as well. The mouse pointer and its left
// button stand in for the finger. Positions are virtual coordinates, `pos` the widget's top-left.
//
// Every image comes from the style's texture, text from its font. "up" images
// are drawn on first_layer, the "down" highlights over them on second_layer,
// faded in at gui_widget_fadein_speed and out at gui_widget_fadeout_speed
// (highlight per second); text goes to text_layer.
//
// Fatal texts:
//   "GUI hash map overflow"          (every slot used within this frame and
//                                     the one before)
//   "GUI used before gui_init"       (a widget or state call without a style)
//   "Invalid GUI style description"  (gui_init with a style that fails
//                                     gui_validate_desc)
// Warning: "More than 75% of gui_state is being used" on every new slot taken
// while more than GUI_WARN_SLOTS are in use.
#pragma once

#include <cstdint>

#include "korvo/font.h"
#include "korvo/geometry.h"
#include "korvo/sys_gfx_sdl.h"

constexpr uint32_t GUI_STATE_SLOTS = 131;
constexpr uint32_t GUI_WARN_SLOTS = 98;
// Frames (time_delta periods of 16 ms) a slot may go unused before it is
// reclaimed.
constexpr uint32_t GUI_SLOT_IDLE_FRAMES = 64;
constexpr uint32_t GUI_MAX_LAYER = 15;

// Highlight change per second.
constexpr float GUI_FADEIN_SPEED = 5.0f;
constexpr float GUI_FADEOUT_SPEED = 2.0f;

enum GuiWidgetType : uint32_t {
    GUI_BUTTON = 0,
    GUI_SWITCH = 1,
    GUI_SLIDER = 2,
};

// The style. Fields in the order the script API spells them.
struct GuiDesc {
    TexHandle texture;
    FontHandle font;
    Color text_color;
    uint32_t first_layer;
    uint32_t second_layer;
    uint32_t text_layer;
    RectF src_button_down;
    RectF src_button_up;
    RectF src_switch_on_up;
    RectF src_switch_on_down;
    RectF src_switch_off_up;
    RectF src_switch_off_down;
    RectF src_slider;
    RectF src_slider_knob_down;
    RectF src_slider_knob_up;
};

// One slot of the state table, exposed read-only for tests.
struct WidgetState {
    uint32_t key;  // 0 marks a free slot
    uint32_t type;
    Vector2 pos;         // the exact position the slot belongs to
    float fade;          // highlight strength 0..1
    float value;         // switch: 0 or 1; slider: position 0..1
    uint32_t last_used;  // frame counter of the last use
};

// Loads prefix + "gui.png" and prefix + "nova.bft" (once; later calls reuse
// them) and fills `style` with them and the default layers 1, 2, 3, white
// text and the default source rectangles. Loading failures are those of the
// renderer and the font loader.
void gui_default_style(GuiDesc* style, const char* prefix);
// Installs a copy of the style and empties the state table. A style that
// fails gui_validate_desc is fatal: "Invalid GUI style description".
void gui_init(const GuiDesc* style);
// Releases the default texture and font when this module loaded them (whatever
// style is installed) and uninstalls the style. Safe to call twice.
void gui_close(void);

// True when the style meets the invariants: layers at most GUI_MAX_LAYER and
// first < second < text; button up/down of one size; the four switch images
// of one size; both knob images of one size and as tall as the track.
bool gui_validate_desc(const GuiDesc* style);

void gui_label(const Vector2* pos, const char* text);
// True when the left button went down this frame over the button.
bool gui_button(const Vector2* pos, const char* text);
// The same, `width` units wide (never narrower than the button image): a wider
// button keeps the image's ends, half its height each, and stretches its middle.
bool gui_button_w(const Vector2* pos, float width, const char* text);
// The switch's state after this frame (a click flips it). A switch image at
// most 80 units wide is a small switch with its label to its right, and the
// label is clickable too.
bool gui_switch(const Vector2* pos, const char* text);
// The slider's value 0..1 after this frame (set by the pointer while the left
// button is held over the track).
float gui_slider(const Vector2* pos);

// The keyboard focus: the widget at exactly `pos` (any type) is highlighted
// as if the pointer were over it, until another position or null is given.
// Choosing it with a key is the caller's business.
void gui_focus(const Vector2* pos);

// State by position; a widget never seen gets a slot (off, or 0.5).
bool gui_getstate_switch(const Vector2* pos);
void gui_setstate_switch(const Vector2* pos, bool state);
float gui_getstate_slider(const Vector2* pos);
void gui_setstate_slider(const Vector2* pos, float value);

// Stateless drawing for custom layouts: images centred on `centre` at `scale`
// tinted by `color`, text centred on text_layer.
void gui_draw_label(const Vector2* centre, float scale, const char* text, Color color);
void gui_draw_button(const Vector2* centre, float scale, const char* text, bool pressed,
                     Color color);
// A button `width` units wide at scale 1 (never narrower than its image; a
// wider one stretches its middle as gui_button_w does).
void gui_draw_button_w(const Vector2* centre, float width, const char* text, bool pressed,
                       Color color);
void gui_draw_switch(const Vector2* centre, float scale, const char* text, bool on, Color color);
void gui_draw_slider(const Vector2* centre, float scale, float value, Color color);

// Tuning: highlight change per second (GUI_FADEIN_SPEED, GUI_FADEOUT_SPEED at
// start and after gui_close).
void gui_set_fade_speeds(float fadein, float fadeout);

// Read-only views for tests and tools.
const GuiDesc* gui_current_style(void);
const WidgetState* gui_state_slots(void);  // GUI_STATE_SLOTS entries
uint32_t gui_unique_widgets(void);
// The hash part of a widget's key.
uint32_t gui_widget_key(uint32_t type, const Vector2* pos);
