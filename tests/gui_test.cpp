// The immediate-mode GUI and the tweakables panel in a real window under a
// test X server of their own: pointer moves and clicks are SDL events taken
// by system_update, and what the widgets drew is checked on pixels read back.
// The style texture (tests/data/gui/gui.png) fills every default source
// rectangle with its own colour, so a pixel tells which image lies there.
#include "korvo/gui.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "korvo/log.h"
#include "korvo/memory.h"
#include "korvo/sys_misc_sdl.h"
#include "korvo/tweakables.h"
#include "private_display.h"
#include "test_util.h"

using namespace testutil;

namespace {

constexpr int kWinW = 640, kWinH = 480;
constexpr Color kGrey = color_rgba(128, 128, 128, 255);
// The fixture texture's colours.
constexpr Color kButtonUp = color_rgba(255, 0, 0, 255);    // also switch off up
constexpr Color kButtonDown = color_rgba(0, 255, 0, 255);  // also switch on up
constexpr Color kTrack = color_rgba(0, 0, 255, 255);
constexpr Color kKnobUp = color_rgba(255, 255, 0, 255);
constexpr Color kKnobDown = color_rgba(255, 0, 255, 255);
constexpr Color kSwitchOffDown = color_rgba(0, 255, 255, 255);

const std::string kPrefix = std::string(KORVO_SOURCE_DIR) + "/tests/data/gui/";

// A style that needs no loaded resources, for the state table tests.
GuiDesc plain_style() {
    GuiDesc s{};
    s.font = FONT_POOL_SIZE;
    s.first_layer = 1;
    s.second_layer = 2;
    s.text_layer = 3;
    s.src_button_up = s.src_button_down = RectF{0, 0, 128, 24};
    s.src_switch_on_up = s.src_switch_on_down = s.src_switch_off_up = s.src_switch_off_down =
        RectF{0, 0, 128, 24};
    s.src_slider = RectF{0, 0, 196, 16};
    s.src_slider_knob_up = s.src_slider_knob_down = RectF{0, 0, 32, 16};
    return s;
}

std::string rgb(Color c) {
    char buf[32];
    snprintf(buf, sizeof buf, "%u,%u,%u", c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
    return buf;
}

void push_motion(int x, int y) {
    SDL_Event e = {};
    e.type = SDL_MOUSEMOTION;
    e.motion.x = (uint16_t)x;
    e.motion.y = (uint16_t)y;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

void push_button(bool down) {
    SDL_Event e = {};
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    ASSERT_EQ(SDL_PushEvent(&e), 0);
}

const WidgetState* slot_of(uint32_t type, Vector2 pos) {
    const WidgetState* slots = gui_state_slots();
    for (uint32_t i = 0; i < GUI_STATE_SLOTS; ++i)
        if (slots[i].key && slots[i].type == type && slots[i].pos == pos) return &slots[i];
    return nullptr;
}

// A window of kWinW x kWinH over the same virtual space with the default style
// loaded from the fixture folder.
class GuiWindow : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(display_.ok());
        live_ = mem_count();
        video_clear_color(kGrey);
        video_init_exr(kWinW, kWinH, kWinW, kWinH, "gui test", false);
        gui_default_style(&style_, kPrefix.c_str());
        gui_init(&style_);
        push_motion(kWinW - 1, kWinH - 1);  // the pointer away from every widget
        for (int i = 0; i < 4; ++i) input();
    }
    void TearDown() override {
        if (!display_.ok()) return;
        gui_close();
        video_close();
        EXPECT_EQ(mem_count(), live_);
    }
    // Takes this frame's events.
    void input() { ASSERT_TRUE(system_update()); }
    // A window pixel (x right, y down) of the frame presented last.
    static Color pixel(int x, int y) {
        uint8_t p[4] = {};
        glReadBuffer(GL_BACK);
        glReadPixels(x, kWinH - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return color_rgba(p[0], p[1], p[2], 255);
    }
    // Whether any pixel of the rectangle differs from the background.
    static bool drawn_in(int left, int top, int right, int bottom) {
        for (int y = top; y < bottom; ++y)
            for (int x = left; x < right; ++x)
                if (pixel(x, y) != kGrey) return true;
        return false;
    }

    WindowLeakScope leaks_;
    PrivateDisplay display_;
    GuiDesc style_{};
    uint32_t live_ = 0;
};

}  // namespace

TEST(Gui, WidgetKeyMixesTypeAndPosition) {
    // The key of the hash on its own: fixed values of the mixing function.
    const Vector2 a{100, 300}, b{300, 100};
    EXPECT_EQ(gui_widget_key(GUI_BUTTON, &a), gui_widget_key(GUI_BUTTON, &b));  // symmetric
    EXPECT_NE(gui_widget_key(GUI_BUTTON, &a), gui_widget_key(GUI_SWITCH, &a));
    const Vector2 origin{0, 0};
    EXPECT_NE(gui_widget_key(GUI_BUTTON, &origin), 0u);
}

TEST(Gui, StateByPositionKeepsMirroredPositionsApart) {
    GuiDesc s = plain_style();
    gui_init(&s);
    const Vector2 a{100, 300}, b{300, 100};
    EXPECT_FALSE(gui_getstate_switch(&a));
    gui_setstate_switch(&a, true);
    EXPECT_TRUE(gui_getstate_switch(&a));
    EXPECT_FALSE(gui_getstate_switch(&b));           // same key, its own slot
    EXPECT_FLOAT_EQ(gui_getstate_slider(&a), 0.5f);  // never drawn
    gui_setstate_slider(&b, 0.25f);
    EXPECT_FLOAT_EQ(gui_getstate_slider(&b), 0.25f);
    EXPECT_FLOAT_EQ(gui_getstate_slider(&a), 0.5f);
    EXPECT_EQ(gui_unique_widgets(), 4u);  // switch a, switch b, slider a, slider b
    gui_close();
}

TEST(Gui, MoreThan98SlotsWarnOnEveryNewWidget) {
    TempDir dir;
    const std::string log = dir.file("gui.log");
    ASSERT_TRUE(log_init(log.c_str(), 2));
    GuiDesc s = plain_style();
    gui_init(&s);
    auto warnings = [&] {
        fflush(nullptr);  // the log is buffered
        std::string text = read_file(log);
        size_t n = 0;
        for (size_t at = 0;
             (at = text.find("More than 75% of gui_state is being used", at)) != std::string::npos;
             ++at)
            ++n;
        return n;
    };
    for (int i = 0; i < 99; ++i) {
        const Vector2 p{(float)i, 0};
        gui_getstate_slider(&p);
    }
    EXPECT_EQ(warnings(), 0u);  // the 99th logs nothing
    const Vector2 hundredth{0, 1};
    gui_getstate_slider(&hundredth);
    EXPECT_EQ(warnings(), 1u);
    gui_getstate_slider(&hundredth);  // a known widget: no new slot
    EXPECT_EQ(warnings(), 1u);
    const Vector2 next{0, 2};
    gui_getstate_slider(&next);
    EXPECT_EQ(warnings(), 2u);
    gui_close();
    log_close();
}

TEST(Gui, StyleInvariants) {
    struct Case {
        const char* what;
        void (*change)(GuiDesc*);
        bool valid;
    } cases[] = {
        {"plain", [](GuiDesc*) {}, true},
        {"layer 15", [](GuiDesc* s) { s->text_layer = 15; }, true},
        {"layer 16", [](GuiDesc* s) { s->text_layer = 16; }, false},
        {"first = second", [](GuiDesc* s) { s->first_layer = 2; }, false},
        {"second > text", [](GuiDesc* s) { s->second_layer = 4; }, false},
        {"button sizes", [](GuiDesc* s) { s->src_button_down.right = 120; }, false},
        {"button moved",
         [](GuiDesc* s) {
             s->src_button_down = RectF{5, 40, 133, 64};
         },
         true},
        {"switch sizes", [](GuiDesc* s) { s->src_switch_off_down.bottom = 20; }, false},
        {"knob sizes", [](GuiDesc* s) { s->src_slider_knob_down.right = 30; }, false},
        {"knob height",
         [](GuiDesc* s) { s->src_slider_knob_up.bottom = s->src_slider_knob_down.bottom = 20; },
         false},
    };
    for (const Case& c : cases) {
        GuiDesc s = plain_style();
        c.change(&s);
        EXPECT_EQ(gui_validate_desc(&s), c.valid) << c.what;
    }
}

TEST(GuiDeath, FatalTexts) {
    const Vector2 p{10, 10};
    EXPECT_EXIT(gui_button(&p, "x"), testing::ExitedWithCode(1), "GUI used before gui_init");
    EXPECT_EXIT(gui_getstate_slider(&p), testing::ExitedWithCode(1), "GUI used before gui_init");
    GuiDesc bad = plain_style();
    bad.first_layer = 20;
    bad.second_layer = 21;
    bad.text_layer = 22;
    EXPECT_EXIT(gui_init(&bad), testing::ExitedWithCode(1), "Invalid GUI style description");
    auto overflow = [] {
        GuiDesc s = plain_style();
        gui_init(&s);
        for (int i = 0; i <= (int)GUI_STATE_SLOTS; ++i) {
            const Vector2 q{(float)i, 5};
            gui_getstate_switch(&q);
        }
    };
    EXPECT_EXIT(overflow(), testing::ExitedWithCode(1), "GUI hash map overflow");
}

TEST_F(GuiWindow, DefaultStyleLoadsOnceAndCloseFreesOnce) {
    EXPECT_TRUE(gui_validate_desc(&style_));
    EXPECT_EQ(style_.text_color, 0xFFFFFFFFu);
    EXPECT_EQ(style_.src_slider.right, 197.0f);
    // More calls than the font pool has slots reuse the loaded texture and font.
    for (uint32_t i = 0; i < FONT_POOL_SIZE + 1; ++i) {
        GuiDesc again{};
        gui_default_style(&again, kPrefix.c_str());
        EXPECT_EQ(again.font, style_.font);
        EXPECT_EQ(again.texture, style_.texture);
    }
    EXPECT_GT(font_height(style_.font), 0.0f);
    // A custom style installed later does not stop the default's release.
    GuiDesc custom = style_;
    custom.text_layer = 9;
    gui_init(&custom);
    gui_close();
    EXPECT_EQ(font_height(style_.font), 0.0f);  // released
    gui_close();                                // a second close frees nothing twice
    // A whole cycle gives back what it took.
    const uint32_t before = mem_count();
    for (int i = 0; i < 2; ++i) gui_default_style(&style_, kPrefix.c_str());
    gui_init(&style_);
    gui_close();
    EXPECT_EQ(mem_count(), before);
    gui_default_style(&style_, kPrefix.c_str());  // TearDown closes this one
}

TEST_F(GuiWindow, HoverFadesTheHighlightInAndOut) {
    const Vector2 pos{40, 40};
    const int px = 100, py = 52;  // a pixel of the button, away from its text
    auto frame = [&] {
        input();
        gui_button(&pos, "");
        video_present();
    };
    frame();
    EXPECT_EQ(rgb(pixel(px, py)), rgb(kButtonUp));
    push_motion(60, 50);
    frame();
    EXPECT_FLOAT_EQ(slot_of(GUI_BUTTON, pos)->fade, 0.08f);  // 16 ms x 5 per second
    for (int i = 1; i < 12; ++i) frame();
    EXPECT_LT(slot_of(GUI_BUTTON, pos)->fade, 1.0f);
    frame();  // the 13th frame over it: only the "down" image
    EXPECT_EQ(slot_of(GUI_BUTTON, pos)->fade, 1.0f);
    EXPECT_EQ(rgb(pixel(px, py)), rgb(kButtonDown));
    EXPECT_EQ(video_stats()->layer_rects[style_.first_layer], 0u);
    EXPECT_EQ(video_stats()->layer_rects[style_.second_layer], 1u);

    push_motion(400, 400);
    frame();
    EXPECT_NEAR(slot_of(GUI_BUTTON, pos)->fade, 1.0f - 0.032f, 1e-6);
    for (int i = 1; i < 31; ++i) frame();
    EXPECT_GT(slot_of(GUI_BUTTON, pos)->fade, 0.0f);
    frame();  // 32 frames away: back to the "up" image alone
    EXPECT_EQ(slot_of(GUI_BUTTON, pos)->fade, 0.0f);
    EXPECT_EQ(rgb(pixel(px, py)), rgb(kButtonUp));
    EXPECT_EQ(video_stats()->layer_rects[style_.second_layer], 0u);
}

TEST_F(GuiWindow, TwoButtonsAtOnePositionShareTheirHighlight) {
    const Vector2 pos{40, 40};
    push_motion(60, 50);
    input();
    gui_button(&pos, "");
    gui_button(&pos, "");
    video_present();
    EXPECT_FLOAT_EQ(slot_of(GUI_BUTTON, pos)->fade, 0.16f);
    EXPECT_EQ(gui_unique_widgets(), 1u);
}

TEST_F(GuiWindow, ButtonReportsTheFrameTheButtonWentDownOverIt) {
    const Vector2 pos{40, 40};
    struct Step {
        int x, y;
        int button;  // 1 press, -1 release, 0 nothing
        bool clicked;
    } steps[] = {
        {60, 50, 1, true},     // down over it
        {60, 50, 0, false},    // held: not again
        {60, 50, -1, false},   // released
        {300, 50, 1, false},   // down beside it
        {300, 50, -1, false},  //
        {167, 63, 1, true},    // the bottom-right corner counts
        {167, 63, -1, false},
    };
    for (const Step& s : steps) {
        push_motion(s.x, s.y);
        if (s.button) push_button(s.button > 0);
        input();
        EXPECT_EQ(gui_button(&pos, "Go"), s.clicked) << s.x << "," << s.y << " " << s.button;
        video_present();
    }
}

TEST_F(GuiWindow, SwitchLabelPlacementAndClickArea) {
    // A switch image at most 80 wide has its label beside it, clickable too;
    // a wider one carries its label on it.
    struct Case {
        float width;
        int click_x;  // beside the image, over the label's extension
        bool flips;
    } cases[] = {{80, 150, true}, {128, 180, false}};
    const char* text = "Sound on";
    for (const Case& c : cases) {
        GuiDesc s = style_;
        for (RectF* r : {&s.src_switch_on_up, &s.src_switch_on_down, &s.src_switch_off_up,
                         &s.src_switch_off_down})
            r->right = r->left + c.width;
        gui_init(&s);
        const Vector2 pos{40, 100};
        const float tw = font_width(s.font, text);
        ASSERT_GT(tw, 30.0f);
        push_motion(c.click_x, 110);
        push_button(true);
        input();
        EXPECT_EQ(gui_switch(&pos, text), c.flips) << c.width;
        video_present();
        // The label: beside the image from pos.x + w - 2, or centred on it.
        const float tx = c.width <= 80 ? 40 + c.width - 2 : floorf(40 + (c.width - tw) * 0.5f);
        const int ty = (int)floorf(100 + (24 - font_height(s.font)) * 0.5f);
        EXPECT_TRUE(drawn_in((int)tx, ty, (int)(tx + tw), ty + (int)font_height(s.font)));
        if (c.width <= 80) {
            EXPECT_TRUE(drawn_in((int)(40 + c.width), 100, (int)(tx + tw), 124));
            EXPECT_FALSE(drawn_in((int)(tx + tw) + 2, 100, (int)(tx + tw) + 40, 124));
        }
        push_button(false);
        input();
        EXPECT_EQ(gui_switch(&pos, text), c.flips);  // the state stays
        video_present();
    }
}

TEST_F(GuiWindow, SwitchImagesFollowItsState) {
    const Vector2 pos{40, 100};
    input();
    gui_switch(&pos, "");
    video_present();
    EXPECT_EQ(rgb(pixel(100, 110)), rgb(kButtonUp));  // off up
    gui_setstate_switch(&pos, true);
    input();
    EXPECT_TRUE(gui_switch(&pos, ""));
    video_present();
    EXPECT_EQ(rgb(pixel(100, 110)), rgb(kButtonDown));  // on up
    // Fully highlighted while off: only the "off down" image.
    gui_setstate_switch(&pos, false);
    push_motion(100, 110);
    for (int i = 0; i < 13; ++i) {
        input();
        gui_switch(&pos, "");
        video_present();
    }
    EXPECT_EQ(rgb(pixel(60, 110)), rgb(kSwitchOffDown));
}

TEST_F(GuiWindow, SliderKnobTrackAndDragging) {
    const Vector2 pos{20, 150};
    input();
    EXPECT_FLOAT_EQ(gui_slider(&pos), 0.5f);
    video_present();
    // Track 196 wide, knob 32: at 0.5 the knob's left edge is at pos.x + 82.
    EXPECT_EQ(rgb(pixel(101, 158)), rgb(kTrack));
    EXPECT_EQ(rgb(pixel(102, 158)), rgb(kKnobUp));
    EXPECT_EQ(rgb(pixel(133, 158)), rgb(kKnobUp));
    EXPECT_EQ(rgb(pixel(134, 158)), rgb(kTrack));

    // Holding the button over the track moves the value with the pointer.
    push_motion(69, 155);
    push_button(true);
    input();
    EXPECT_FLOAT_EQ(gui_slider(&pos), 49.0f / 196.0f);
    video_present();
    push_motion(216, 155);
    input();
    EXPECT_FLOAT_EQ(gui_slider(&pos), 1.0f);
    video_present();
    push_motion(300, 155);  // off the track: the value stays
    input();
    EXPECT_FLOAT_EQ(gui_slider(&pos), 1.0f);
    video_present();
    push_button(false);
    push_motion(200, 158);
    for (int i = 0; i < 13; ++i) {
        input();
        gui_slider(&pos);
        video_present();
    }
    EXPECT_EQ(rgb(pixel(200, 158)), rgb(kKnobDown));  // knob at the right end: 184..216
    EXPECT_EQ(rgb(pixel(180, 158)), rgb(kTrack));     // the track is never highlighted
}

// A button wider than its image stretches over the width (ends kept) and
// takes clicks there; the keyboard focus highlights a widget as hovering does.
TEST_F(GuiWindow, WideButtonAndKeyboardFocus) {
    const Vector2 pos{40, 40};
    push_motion(320, 50);  // beyond the image's 128 units, inside the 300
    push_button(true);
    input();
    EXPECT_TRUE(gui_button_w(&pos, 300, ""));
    video_present();
    EXPECT_EQ(video_stats()->layer_rects[style_.first_layer], 3u);  // ends and middle
    EXPECT_NE(rgb(pixel(330, 52)), rgb(kGrey));  // the up image, a little highlighted
    EXPECT_EQ(rgb(pixel(345, 52)), rgb(kGrey));
    push_button(false);
    push_motion(kWinW - 1, kWinH - 1);
    input();
    gui_button_w(&pos, 300, "");
    video_present();
    const float after_hover = slot_of(GUI_BUTTON, pos)->fade;
    gui_focus(&pos);
    input();
    gui_button_w(&pos, 300, "");
    video_present();
    EXPECT_NEAR(slot_of(GUI_BUTTON, pos)->fade, after_hover + 0.08f, 1e-6);
    gui_focus(nullptr);
    input();
    gui_button_w(&pos, 300, "");
    video_present();
    EXPECT_NEAR(slot_of(GUI_BUTTON, pos)->fade, after_hover + 0.08f - 0.032f, 1e-6);
    // Stateless, 300 wide around (320, 240): 170..470.
    const Vector2 c{320, 240};
    const uint32_t used = gui_unique_widgets();
    input();
    gui_draw_button_w(&c, 300, "", false, 0xFFFFFFFF);
    video_present();
    EXPECT_EQ(rgb(pixel(172, 240)), rgb(kButtonUp));
    EXPECT_EQ(rgb(pixel(167, 240)), rgb(kGrey));
    EXPECT_EQ(gui_unique_widgets(), used);
}

TEST_F(GuiWindow, StatelessDrawing) {
    const Vector2 c{320, 240};
    input();
    gui_draw_button(&c, 1.0f, "", false, 0xFFFFFFFF);
    video_present();
    EXPECT_EQ(rgb(pixel(257, 229)), rgb(kButtonUp));
    EXPECT_EQ(rgb(pixel(255, 229)), rgb(kGrey));  // 128 x 24 centred: 256..384, 228..252
    EXPECT_EQ(gui_unique_widgets(), 0u);          // no state taken
    input();
    gui_draw_button(&c, 2.0f, "", true, 0xFFFFFFFF);
    video_present();
    EXPECT_EQ(rgb(pixel(195, 220)), rgb(kButtonDown));  // scaled: 192..448, 216..264
    input();
    gui_draw_slider(&c, 1.0f, 1.0f, 0xFFFFFFFF);
    video_present();
    EXPECT_EQ(rgb(pixel(400, 240)), rgb(kKnobUp));  // the knob's right end: 386..418
    EXPECT_EQ(rgb(pixel(380, 240)), rgb(kTrack));
    input();
    gui_draw_label(&c, 1.0f, "Hello", 0xFFFFFFFF);
    video_present();
    EXPECT_TRUE(drawn_in(300, 230, 340, 250));
    EXPECT_FALSE(drawn_in(200, 200, 280, 280));
}

TEST_F(GuiWindow, IdleSlotsAreReclaimed) {
    // A menu sliding in takes new positions every frame; slots not used for
    // about a second make room for them.
    for (int f = 0; f < 400; ++f) {
        for (int i = 0; i < 3; ++i) {
            const Vector2 p{(float)f * 0.5f, 100.0f + 40.0f * (float)i};
            gui_button(&p, "");
        }
        video_present();
    }
    EXPECT_LE(gui_unique_widgets(), GUI_STATE_SLOTS);
    // One new widget a frame: slots idle for about a second are enough.
    for (int f = 0; f < 200; ++f) {
        const Vector2 p{(float)f, 200.0f};
        gui_button(&p, "");
        video_present();
    }
    EXPECT_LE(gui_unique_widgets(), GUI_WARN_SLOTS + 1);
    // A widget in use every frame keeps its state through the reclaiming.
    const Vector2 keep{500, 20};
    gui_setstate_switch(&keep, true);
    for (int f = 0; f < 200; ++f) {
        gui_switch(&keep, "");
        const Vector2 p{(float)f, 300.0f};
        gui_button(&p, "");
        video_present();
    }
    EXPECT_TRUE(gui_getstate_switch(&keep));
}

// ---- The tweakables panel ----------------------------------------------------

class TweaksPanel : public GuiWindow {
protected:
    void SetUp() override {
        GuiWindow::SetUp();
        std::string text = "(tweakables _ (group big";
        for (int i = 0; i < 8; ++i)
            text += " (int r" + std::to_string(i) + " (= 5) (min 0) (max 10))";
        text += ") (group small (float f (= 1) (min 0) (max 2))))";
        write_file(dir_.file("t.mml"), text);
        t_ = tweaks_init(dir_.file("t.mml").c_str(), RectF{20, 60, 600, 460}, 5, style_.font);
        t_->rows_per_page = 7;
        for (int i = 0; i < 8; ++i) {
            tweaks_group(t_, "big");
            tweaks_int(t_, ("r" + std::to_string(i)).c_str(), &vars_[i], 0, 10);
        }
        ASSERT_EQ(vars_[0], 5);
    }
    void TearDown() override {
        tweaks_close(t_);
        GuiWindow::TearDown();
    }
    void frame() {
        input();
        tweaks_render(t_);
        video_present();
    }
    Vector2 page_slider() const { return Vector2{20 + t_->label_width + 8, 60}; }
    // The value slider of row r of the page.
    Vector2 row_slider(int r) const {
        return Vector2{20 + t_->label_width + 28, 60 + 22.0f * (float)(r + 1)};
    }

    TempDir dir_;
    Tweaks* t_ = nullptr;
    int32_t vars_[8] = {};
};

TEST_F(TweaksPanel, PagesAndTheirTitles) {
    frame();
    EXPECT_EQ(t_->page, 0);
    EXPECT_STREQ(t_->page_title, "page: big 1");
    EXPECT_EQ(tweaks_page_count(t_), 3u);  // big 1-7, big 8, small
    const Vector2 ps = page_slider();
    EXPECT_FLOAT_EQ(gui_getstate_slider(&ps), 0.0f);
    // Seven rows: a value slider for each, none for an eighth.
    for (int r = 0; r < 7; ++r) EXPECT_NE(slot_of(GUI_SLIDER, row_slider(r)), nullptr) << r;
    EXPECT_EQ(slot_of(GUI_SLIDER, row_slider(7)), nullptr);

    gui_setstate_slider(&ps, 0.5f);
    frame();
    EXPECT_EQ(t_->page, 1);
    EXPECT_STREQ(t_->page_title, "page: big 2");
    EXPECT_STREQ(static_cast<TwVar*>(darray_get(&t_->vars, t_->page_first))->name, "r7");
    gui_setstate_slider(&ps, 1.0f);  // at most the last page
    frame();
    EXPECT_EQ(t_->page, 2);
    EXPECT_STREQ(t_->page_title, "page: small 1");
    EXPECT_TRUE(drawn_in(20, 60, 60, 74));  // the title
}

TEST_F(TweaksPanel, IntSliderFollowsThePointer) {
    frame();
    const Vector2 s = row_slider(2);
    EXPECT_FLOAT_EQ(gui_getstate_slider(&s), 0.5f);  // 5 in 0..10
    const int x = (int)ceilf(s.x + 0.76f * 196.0f);
    push_motion(x, (int)s.y + 8);
    push_button(true);
    frame();
    EXPECT_EQ(vars_[2], 7);
    push_button(false);
    frame();
    EXPECT_EQ(vars_[2], 7);
    EXPECT_EQ(vars_[1], 5);
}

TEST_F(TweaksPanel, ClickingANameAddsAndRemovesOverloadEntries) {
    frame();
    const int name_x = 22, name_y = 60 + 22 * 1 + 4;  // row 0: r0
    // With "default" active a click changes nothing.
    push_motion(name_x, name_y);
    push_button(true);
    frame();
    push_button(false);
    frame();
    EXPECT_EQ(t_->vars.size, 9u);

    tweaks_overload(t_, "fast");
    push_button(true);
    frame();
    push_button(false);
    frame();
    ASSERT_EQ(t_->vars.size, 10u);
    TwVar* v = tweaks_find(t_, "big", "r0", "fast");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->target, &vars_[0]);
    EXPECT_EQ(v, static_cast<TwVar*>(t_->vars.data));  // before the default entry
    EXPECT_EQ(tweaks_page_count(t_), 3u);              // still one row
    vars_[0] = 9;
    tweaks_overload(t_, nullptr);
    EXPECT_EQ(vars_[0], 5);
    tweaks_overload(t_, "fast");
    EXPECT_EQ(vars_[0], 9);

    push_button(true);  // again: the entry goes and the default value is back
    frame();
    push_button(false);
    frame();
    EXPECT_EQ(t_->vars.size, 9u);
    EXPECT_EQ(tweaks_find(t_, "big", "r0", "fast"), nullptr);
    EXPECT_EQ(vars_[0], 5);
}
