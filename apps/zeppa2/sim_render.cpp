// The bubble simulation's drawing: the field, the balls (wrapped across the
// edges), ghosts, force-field circles and vignettes. See sim.h.
#include <cmath>
#include <cstdint>

#include "korvo/sprsheet.h"
#include "korvo/tweakables.h"
#include "zeppa2/sim.h"
#include "zeppa2/sim_core.h"

using namespace sim_core;

namespace {

// Draws the sprite at p and, when p is within m of an edge, again shifted by the field's size, so
// a ball crossing an edge shows on both sides. Near a corner the x branches add the diagonal copy,
// for up to four draws. With w = 480 and m = 16, x = 5 adds a copy at x = 485.
void draw_wrapped(SprHandle spr, uint32_t layer, Vector2 p, float rot, float scale, Color tint,
                  float m) {
    const float w = S.width, h = S.height;
    auto draw = [&](Vector2 q) {
        Vector2 s = q + S.screen_offset;
        spr_draw_cntr_h(spr, layer, &s, rot, scale, tint);
    };
    draw(p);
    if (p.x < m) {
        draw({p.x + w, p.y});
        if (p.y < m)
            draw({p.x + w, p.y + h});
        else if (p.y > h - m)
            draw({p.x + w, p.y - h});
    }
    if (p.x > w - m) {
        draw({p.x - w, p.y});
        if (p.y < m)
            draw({p.x - w, p.y + h});
        else if (p.y > h - m)
            draw({p.x - w, p.y - h});
    }
    if (p.y < m) draw({p.x, p.y + h});
    if (p.y > h - m) draw({p.x, p.y - h});
}

// a is an alpha from 0 to 255, rounded into the top byte: 127.5 over 0xFFFFFF gives 0x80FFFFFF.
Color alpha_color(float a, Color rgb) { return ((Color)std::lround(a) << 24) | rgb; }

void render_ball(const SimBall* b, float time) {
    const SimTuning& tw = S.tw;
    // The kind bits index the sprite table directly. Combinations without an entry, such as 6
    // (gravity with double), and any value from 18 up are not drawn.
    if (b->flags >= 18 || !S.spr_ball_set[b->flags]) return;
    float tau = time - b->t;
    float s = 1.0f;
    // The grow-in runs only while tau is within spawn_anim_len and t is not negative, so balls
    // made by reactions (t = -1) appear at full size. The wobble overshoots the straight ramp: a =
    // 0.125 gives 0.125 x (1 + 0.875 x 1) ≈ 0.23, and a = 1 gives exactly 1.
    if (!(b->t < 0.0f || tau > tw.spawn_anim_len)) {
        float a = tau / tw.spawn_anim_len;
        s = a * (1.0f + (1.0f - a) * std::sin(4.0f * kPi * a));
    }
    float rot = (b->flags & (BALL_DOUBLE | BALL_TRIPLE)) ? b->angle : 0.0f;
    Color tint = 0xFFFFFFFF;
    float margin = b->radius;
    // Ghosts fade linearly to alpha 0 over ghost_lifetime, at a fixed scale and with twice the
    // margin.
    if (b->flags & BALL_TRIPLE) {
        float a = 255.0f * clamp(0.0f, 1.0f, 1.0f - tau / tw.ghost_lifetime);
        tint = alpha_color(a, 0xFFFFFF);
        margin = 2.0f * b->radius;
        s = 1.0f;
    }
    if (b->flags & BALL_GRAVITY) s = s * b->radius / 24.0f;
    // The pulse runs at time_pulse_speed times the mass over ball_mass, inverted for white balls.
    // The scale swings between 0.5 and 0.425 of the base, times radius / 16.
    if (b->flags & BALL_TIME) {
        float k = mass_of(b) / tw.ball_mass;
        if (is_white(b)) k = 1.0f / k;
        float base = s;
        s = (b->radius / SIM_BALL_RADIUS) *
            lerp(base / 2.0f, 0.85f * base / 2.0f,
                 (std::cos(time * tw.time_pulse_speed * k) + 1.0f) / 2.0f);
        margin = 64.0f;
    }
    draw_wrapped(S.spr_balls[b->flags], 2, b->pos, rot, s, tint, margin * s);
    if (b->flags & BALL_GRAVITY) {
        Color opaque = is_white(b) ? 0xFF000000 : 0xFFFFFFFF;
        Color clear = opaque & 0x00FFFFFF;
        // Six sparkles are spaced pi/3 apart in phase, and only those with a positive cosine are
        // drawn, fading in with it. At most three show at a time, black on a white ball and white
        // on a black one.
        for (int i = 1; i <= 6; i++) {
            float phi = time + (float)(i - 1) * kPi / 3.0f;
            float c = std::cos(phi);
            if (!(c > 0.0f)) continue;
            float size = lerp(0.2f * s, s, std::sin(phi) / 2.0f + 0.5f);
            float r = (time + b->t) * (float)i / 6.0f;
            draw_wrapped(S.spr_grav_in, 3, b->pos, r, size, color_lerp(clear, opaque, c),
                         margin * s);
        }
    }
}

}  // namespace

// Drawing layers are background 0, balls 2, sparkles and vignettes 3, and force-field circles 4.
// Nothing is drawn until lookup_sprites has run.
void sim_render_ex(bool no_vignettes) {
    if (!S.sprites) return;
    const SimTuning& tw = S.tw;
    float t = game_time();
    RectF screen = {0, 0, S.screen_w, S.screen_h};
    spr_draw_h(S.spr_background, 0, &screen, 0xFFFFFFFF);
    if (!no_vignettes) {
        float el = t - S.reset_t;
        if (el < tw.vignette_duration) {
            // Alpha follows sin(pi x elapsed / duration), rising and then falling: with a 5 s
            // duration it peaks at 255 after 2.5 s. The loss vignette is black; the win vignette
            // below is white and lasts 1 s.
            float a = 255.0f * std::sin(kPi * clamp(0.0f, 1.0f, el / tw.vignette_duration));
            spr_draw_h(S.spr_vignette, 3, &screen, alpha_color(a, 0));
        }
        el = t - S.win_t;
        if (el < SIM_WIN_VIGNETTE_DURATION) {
            float a = 255.0f * std::sin(kPi * clamp(0.0f, 1.0f, el / SIM_WIN_VIGNETTE_DURATION));
            spr_draw_h(S.spr_vignette, 3, &screen, alpha_color(a, 0xFFFFFF));
        }
    }
    for (uint32_t i = 0; i < S.balls.size; i++) {
        const SimBall* b = ball_at(&S.balls, i);
        // Live balls get level time, matching their t. Ghosts below get game time, matching
        // theirs.
        if (!b->dead) render_ball(b, t - S.start_t);
    }
    for (uint32_t i = 0; i < S.ghosts.size; i++) render_ball(ball_at(&S.ghosts, i), t);
    for (uint32_t i = 0; i < S.ffield_circle_count; i++) {
        const SimFfieldCircle& c = S.ffield_circles[i];
        float a = clamp(0.0f, 1.0f, (t - c.t) / tw.ffield_lifetime);
        float big = c.radius;
        // Pulling circles shrink from the full radius to half, and pushing ones grow from half to
        // full. The tint's alpha rises and falls with sin(pi x a).
        float r = c.attract ? lerp(big, big / 2.0f, a) : lerp(big / 2.0f, big, a);
        float scale = S.cfg.scr_size == 1 ? r / 128.0f * (S.cfg.retina ? 2.0f : 1.0f) : r / 64.0f;
        Color tint = color_lerp(c.color & 0x00FFFFFF, c.color, std::sin(kPi * a));
        draw_wrapped(S.spr_ffield, 4, c.pos, 0.0f, scale, tint, big);
    }
}

void sim_render(void) {
    // The panel is drawn only when it is both shown and loaded.
    if (S.show_tweaks && S.tweaks) tweaks_render(S.tweaks);
    sim_render_ex(false);
}

namespace sim_core {

// Ten kind combinations get a sprite and are marked as set. Setting S.sprites last enables
// sim_render_ex.
void lookup_sprites() {
    S.spr_background = sprsheet_get_handle("background");
    S.spr_vignette = sprsheet_get_handle("vignette");
    S.spr_grav_in = sprsheet_get_handle("g_sparkles");
    S.spr_ffield = sprsheet_get_handle("circle");
    const struct {
        uint32_t flags;
        const char* name;
    } names[] = {{0, "bubble_b"},        {1, "bubble_w"},  {2, "double_bubble_b"},
                 {3, "double_bubble_w"}, {4, "gravity_b"}, {5, "gravity_w"},
                 {8, "time_b"},          {9, "time_w"},    {16, "triple_bubble_b"},
                 {17, "triple_bubble_w"}};
    for (const auto& n : names) {
        S.spr_balls[n.flags] = sprsheet_get_handle(n.name);
        S.spr_ball_set[n.flags] = true;
    }
    S.sprites = true;
}

}  // namespace sim_core
