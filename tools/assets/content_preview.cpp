// content_preview: draws a sample field with the shipped sprite sheet and fonts
// of one screen class through the engine's renderer and saves the frame as a
// PNG (for the README and for looking at the art in place).
//
//   content_preview --class 320p|640p|768p|1536p --out FILE.png
//
// Run from the repository root (the asset paths are relative to it), under a
// display (Xvfb will do).
#include <GL/gl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/font.h"
#include "korvo/image.h"
#include "korvo/sprsheet.h"
#include "korvo/sys_gfx_sdl.h"

namespace {

struct ScreenClass {
    const char* name;
    uint32_t win_w, win_h, virt_w, virt_h;
    const char* sheet;
    bool retina;
};
constexpr ScreenClass kClasses[] = {
    {"320p", 480, 320, 480, 320, "zeppa2_assets/sprsheet_320p.mml", false},
    {"640p", 960, 640, 480, 320, "zeppa2_assets/sprsheet_640p.mml", true},
    {"768p", 1024, 768, 1024, 768, "zeppa2_assets/sprsheet_768p.mml", false},
    {"1536p", 2048, 1536, 1024, 768, "zeppa2_assets/sprsheet_1536p.mml", true},
};

constexpr Color kWhite = 0xFFFFFFFF;

void ball(const char* name, float x, float y, float rot, float scale, Color tint = kWhite) {
    const Vector2 p = {x, y};
    spr_draw_cntr(name, 2, &p, rot, scale, tint);
}

}  // namespace

int main(int argc, char** argv) {
    const ScreenClass* sc = nullptr;
    std::string out;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!strcmp(argv[i], "--class"))
            for (const ScreenClass& c : kClasses)
                if (!strcmp(argv[i + 1], c.name)) sc = &c;
        if (!strcmp(argv[i], "--out")) out = argv[i + 1];
    }
    if (!sc || out.empty()) {
        fprintf(stderr, "usage: content_preview --class 320p|640p|768p|1536p --out FILE.png\n");
        return 2;
    }
    _async_init();
    video_clear_color(0xFFBCBCBC);
    video_init_ex(sc->win_w, sc->win_h, sc->virt_w, sc->virt_h, "zeppa", false);
    sprsheet_init(sc->sheet);
    const bool big = sc->virt_w > 480;
    const FontHandle title =
        font_load_exp(sc->retina ? "zeppa2_assets/title_2x.bft" : "zeppa2_assets/title_1x.bft",
                      sc->retina ? 0.5f : 1.0f, "zeppa2_assets/");
    const FontHandle text =
        font_load_exp(sc->retina ? "zeppa2_assets/text_2x.bft" : "zeppa2_assets/text_1x.bft",
                      sc->retina ? 0.5f : 1.0f, "zeppa2_assets/");
    const float w = (float)sc->virt_w, h = (float)sc->virt_h;
    const float cx = w / 2, cy = h / 2;

    const RectF full = {0, 0, w, h};
    spr_draw("background", 0, &full, kWhite);
    // A field in play: singles, doubles, a fading triple, gravity and time balls.
    ball("bubble_b", cx - 170, cy - 90, 0, 1);
    ball("bubble_b", cx - 120, cy + 95, 0, 1);
    ball("bubble_w", cx + 150, cy - 100, 0, 1);
    ball("bubble_w", cx + 40, cy + 110, 0, 1);
    ball("double_bubble_b", cx + 120, cy + 40, 0.6f, 1);
    ball("double_bubble_w", cx - 60, cy - 20, -0.4f, 1);
    ball("triple_bubble_w", cx - 190, cy + 20, 0.3f, 1, 0x80FFFFFF);
    ball("gravity_b", cx + 30, cy - 90, 0, 20.0f / 24);
    ball("gravity_w", cx + 200, cy + 110, 0, 16.0f / 24);
    ball("time_b", cx - 20, cy + 50, 0, 0.5f);
    ball("time_w", cx + 200, cy - 20, 0, 0.45f);
    // Sparkles of the black gravity ball, on the layer above the balls.
    for (int i = 0; i < 3; ++i) {
        const Vector2 p = {cx + 30, cy - 90};
        spr_draw_cntr("g_sparkles", 3, &p, 0.7f * (float)i, (20.0f / 24) * (0.4f + 0.3f * (float)i),
                      0xC0FFFFFF);
    }
    // The player's force field, pulling: an orange ring of radius 120.
    {
        const float r = 120;
        const float scale = big ? r / 128 * (sc->retina ? 2.0f : 1.0f) : r / 64;
        const Vector2 p = {cx - 60, cy - 20};
        spr_draw_cntr("circle", 4, &p, 0, scale, 0xB000A0FF);
    }
    // The interface: a title, level text, stars, icons.
    const Vector2 tp = {cx, 26};
    font_draw_ex(title, "zeppa", 6, &tp, 0.8f, 0xFFFFFFFF);
    const Vector2 lp = {12, h - 30};
    font_draw(text, "Level 12   0:27", 6, &lp, 0xFFFFFFFF);
    for (int i = 0; i < 3; ++i) {
        const Vector2 p = {w - 100 + 30.0f * (float)i, h - 20};
        spr_draw_cntr(i < 2 ? "star" : "star_empty", 6, &p, 0, 0.8f, kWhite);
    }
    const char* icons[] = {"icon_back", "icon_restart", "icon_sound_on"};
    for (int i = 0; i < 3; ++i) {
        const Vector2 p = {24 + 44.0f * (float)i, 24};
        spr_draw_cntr(icons[i], 6, &p, 0, 0.9f, kWhite);
    }
    video_present();

    std::vector<uint8_t> px((size_t)sc->win_w * sc->win_h * 4), flipped(px.size());
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, (GLsizei)sc->win_w, (GLsizei)sc->win_h, GL_RGBA, GL_UNSIGNED_BYTE,
                 px.data());
    const size_t row = (size_t)sc->win_w * 4;
    for (uint32_t y = 0; y < sc->win_h; ++y)
        memcpy(&flipped[y * row], &px[(sc->win_h - 1 - y) * row], row);
    for (size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    image_write_png(out.c_str(), sc->win_w, sc->win_h, flipped.data());
    font_free(title);
    font_free(text);
    sprsheet_close();
    video_close();
    return 0;
}
