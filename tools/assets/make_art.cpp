// make_art: draws the game's sprites, interface art and icon as PNG files.
//
//   make_art --out DIR --scale K --bg W,H --circle R
//   make_art --gui FILE.png
//   make_art --icon FILE.png --size N
//   make_art --particles FILE.png
//
// The first form writes every sprite of one screen class into DIR at K texels
// per virtual unit (1 or 2): a plain bubble has radius 16 units, so 16 * K
// texels. The background is W x H texels and the force-field ring has radius
// R texels (its drawing scale differs between the screen classes). Every
// shape is a signed distance field sampled per texel, so edges are
// anti-aliased without supersampling; colours are composed premultiplied.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "korvo/async.h"
#include "korvo/image.h"

namespace {

constexpr float kPi = 3.14159265358979f;

struct V2 {
    float x, y;
};
struct RGBA {
    float r, g, b, a;  // straight (not premultiplied)
};

float clampf(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }
float mixf(float a, float b, float t) { return a + (b - a) * t; }
float smooth(float e0, float e1, float x) {
    const float t = clampf((x - e0) / (e1 - e0), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}
RGBA mix(RGBA a, RGBA b, float t) {
    return {mixf(a.r, b.r, t), mixf(a.g, b.g, t), mixf(a.b, b.b, t), mixf(a.a, b.a, t)};
}
// Coverage of a texel by the inside of a distance field (negative inside).
float cover(float sdf) { return clampf(0.5f - sdf, 0.0f, 1.0f); }

// Deterministic noise for dithering and scattering.
uint32_t hash32(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}
float rnd01(uint32_t i) { return (float)(hash32(i) & 0xFFFFFF) / 16777216.0f; }

struct Canvas {
    int w = 0, h = 0;
    std::vector<float> px;  // premultiplied RGBA
    Canvas(int w_, int h_) : w(w_), h(h_), px((size_t)w_ * h_ * 4, 0.0f) {}
    void over(int x, int y, RGBA c, float coverage) {
        const float a = clampf(c.a * coverage, 0.0f, 1.0f);
        if (a <= 0.0f) return;
        float* p = &px[((size_t)y * w + x) * 4];
        p[0] = c.r * a + p[0] * (1 - a);
        p[1] = c.g * a + p[1] * (1 - a);
        p[2] = c.b * a + p[2] * (1 - a);
        p[3] = a + p[3] * (1 - a);
    }
    // Calls f(x, y, centre of texel) for every texel; f returns colour and coverage.
    template <class F>
    void paint(F f) {
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                float cov = 0.0f;
                const RGBA c = f(V2{x + 0.5f, y + 0.5f}, cov);
                over(x, y, c, cov);
            }
    }
    void save(const std::string& path) const {
        std::vector<uint8_t> out((size_t)w * h * 4);
        for (size_t i = 0; i < (size_t)w * h; ++i) {
            const float a = px[i * 4 + 3];
            for (int c = 0; c < 3; ++c) {
                const float v = a > 0.0f ? px[i * 4 + c] / a : 0.0f;
                // A little dither keeps the soft gradients free of bands.
                const float d = (rnd01((uint32_t)(i * 4 + c)) - 0.5f) / 255.0f;
                out[i * 4 + c] = (uint8_t)lroundf(clampf(v + d, 0.0f, 1.0f) * 255.0f);
            }
            out[i * 4 + 3] = (uint8_t)lroundf(clampf(a, 0.0f, 1.0f) * 255.0f);
        }
        image_write_png(path.c_str(), (uint32_t)w, (uint32_t)h, out.data());
    }
};

// ---- distance fields (texel units) ----

float sd_circle(V2 p, V2 c, float r) { return std::hypot(p.x - c.x, p.y - c.y) - r; }
float sd_box(V2 p, V2 c, V2 half, float radius) {
    const float qx = std::fabs(p.x - c.x) - half.x + radius;
    const float qy = std::fabs(p.y - c.y) - half.y + radius;
    const float ox = std::max(qx, 0.0f), oy = std::max(qy, 0.0f);
    return std::hypot(ox, oy) + std::min(std::max(qx, qy), 0.0f) - radius;
}
float sd_segment(V2 p, V2 a, V2 b, float r) {
    const float px = p.x - a.x, py = p.y - a.y, bx = b.x - a.x, by = b.y - a.y;
    const float h = clampf((px * bx + py * by) / (bx * bx + by * by), 0.0f, 1.0f);
    return std::hypot(px - bx * h, py - by * h) - r;
}
// Convex or concave polygon (even-odd), exact distance.
float sd_poly(V2 p, const std::vector<V2>& v) {
    float d = 1e30f, s = 1.0f;
    for (size_t i = 0, j = v.size() - 1; i < v.size(); j = i++) {
        const float ex = v[j].x - v[i].x, ey = v[j].y - v[i].y;
        const float wx = p.x - v[i].x, wy = p.y - v[i].y;
        const float h = clampf((wx * ex + wy * ey) / (ex * ex + ey * ey), 0.0f, 1.0f);
        d = std::min(d, std::hypot(wx - ex * h, wy - ey * h));
        const bool c1 = p.y >= v[i].y, c2 = p.y<v[j].y, c3 = ex * wy> ey * wx;
        if ((c1 && c2 && c3) || (!c1 && !c2 && !c3)) s = -s;
    }
    return s * d;
}
std::vector<V2> star_points(V2 c, float outer, float inner, int n, float rot) {
    std::vector<V2> v;
    for (int i = 0; i < 2 * n; ++i) {
        const float a = rot + (float)i * kPi / (float)n - kPi / 2;
        const float r = (i % 2 == 0) ? outer : inner;
        v.push_back({c.x + r * std::cos(a), c.y + r * std::sin(a)});
    }
    return v;
}

// ---- bubbles ----

// The two kinds differ in more than colour: a white bubble carries a dark
// outline, a black bubble a thin light ring inside its edge.
struct BubbleStyle {
    bool white;
    float k;  // texels per unit
};

const V2 kLight = {-0.45f, -0.62f};  // towards the upper left

// Shades a union of spheres of radius r at the given centres, drawn into a
// canvas whose origin is offset by o. `pattern` may darken or tint the body.
template <class Pattern>
void draw_spheres(Canvas& cv, V2 o, const std::vector<V2>& centres, float r, BubbleStyle st,
                  Pattern pattern) {
    const float lz = std::sqrt(std::max(0.0f, 1.0f - kLight.x * kLight.x - kLight.y * kLight.y));
    cv.paint([&](V2 p, float& cov) -> RGBA {
        p.x -= o.x;
        p.y -= o.y;
        // Nearest sphere surface (largest height) and the union's distance.
        float best_h = -1.0f, sdf = 1e30f;
        V2 n = {0, 0};
        int which = 0;
        for (size_t i = 0; i < centres.size(); ++i) {
            const float dx = p.x - centres[i].x, dy = p.y - centres[i].y;
            const float dd = std::hypot(dx, dy);
            sdf = std::min(sdf, dd - r);
            const float h2 = r * r - std::min(dd * dd, r * r * 0.999f);
            const float h = std::sqrt(h2);
            if (h > best_h) {
                best_h = h;
                n = {dx / r, dy / r};
                which = (int)i;
            }
        }
        cov = cover(sdf);
        if (cov <= 0.0f) return {0, 0, 0, 0};
        const float nz = best_h / r;
        const float diff = clampf(n.x * kLight.x + n.y * kLight.y + nz * lz, 0.0f, 1.0f);
        const float fres = std::pow(1.0f - nz, 2.5f);
        // Mirror highlight: reflect the view ray (0,0,1) about n and compare with light.
        const float rx = 2 * nz * n.x, ry = 2 * nz * n.y, rz = 2 * nz * nz - 1;
        const float shine =
            std::pow(clampf(rx * kLight.x + ry * kLight.y + rz * lz, 0.0f, 1.0f), 60.0f);
        const float glow =
            std::pow(clampf(rx * kLight.x + ry * kLight.y + rz * lz, 0.0f, 1.0f), 8.0f);
        RGBA c;
        if (!st.white) {
            c = {0.09f, 0.10f, 0.13f, 1};
            c = mix(c, {0.20f, 0.22f, 0.28f, 1}, diff * 0.6f);
            c = mix(c, {0.45f, 0.52f, 0.64f, 1}, fres * 0.85f);
            // Bounce light from the lower right.
            const float back = clampf(-(n.x * kLight.x + n.y * kLight.y), 0.0f, 1.0f);
            c = mix(c, {0.38f, 0.44f, 0.56f, 1}, back * fres * 0.6f);
        } else {
            c = {0.80f, 0.83f, 0.88f, 1};
            c = mix(c, {0.98f, 0.98f, 1.0f, 1}, diff);
            c = mix(c, {0.62f, 0.66f, 0.74f, 1}, fres * 0.55f);
        }
        pattern(p, centres[(size_t)which], n, nz, c);
        c = mix(c, {1, 1, 1, 1}, glow * (st.white ? 0.25f : 0.18f));
        c = mix(c, {1, 1, 1, 1}, shine);
        if (st.white) {
            // Dark outline hugging the edge.
            const float w = 1.6f * st.k;
            const float line = cover(std::fabs(sdf + w * 0.5f) - w * 0.5f);
            c = mix(c, {0.16f, 0.18f, 0.24f, 1}, line * 0.95f);
        } else {
            // Thin light ring just inside the edge of every lobe.
            const float w = 0.9f * st.k;
            const float ring = cover(std::fabs(sdf + 3.2f * st.k) - w * 0.5f);
            c = mix(c, {0.85f, 0.9f, 1.0f, 1}, ring * 0.55f);
        }
        return c;
    });
}

void no_pattern(V2, V2, V2, float, RGBA&) {}

Canvas bubble(float k, int lobes, bool white) {
    const float r = 16 * k;
    std::vector<V2> c;
    float ext_x = r, ext_y = r;
    if (lobes == 1) c = {{0, 0}};
    if (lobes == 2) {
        // Centres 12 units either side of the middle (the pair displacement).
        c = {{-12 * k, 0}, {12 * k, 0}};
        ext_x = r + 12 * k;
    }
    if (lobes == 3) {
        const float d = 10 * k;
        for (int i = 0; i < 3; ++i) {
            const float a = -kPi / 2 + (float)i * 2 * kPi / 3;
            c.push_back({d * std::cos(a), d * std::sin(a)});
        }
        ext_x = ext_y = r + d;
    }
    // Two units of clear border, so a sprite has the same size in units in every set.
    const int pad = (int)(2 * k);
    Canvas cv((int)std::ceil(ext_x * 2) + pad * 2, (int)std::ceil(ext_y * 2) + pad * 2);
    draw_spheres(cv, {cv.w * 0.5f, cv.h * 0.5f}, c, r, {white, k}, no_pattern);
    return cv;
}

// A gravity ball of radius 24 units at scale 1 (drawn at radius / 24).
Canvas gravity(float k, bool white) {
    const float r = 24 * k;
    const int pad = (int)(2 * k);
    const int side = (int)std::ceil(r * 2) + pad * 2;
    Canvas cv(side, side);
    const RGBA arm = white ? RGBA{0.42f, 0.36f, 0.62f, 1} : RGBA{0.62f, 0.45f, 0.95f, 1};
    draw_spheres(
        cv, {side * 0.5f, side * 0.5f}, {{0, 0}}, r, {white, k},
        [&](V2 p, V2, V2, float nz, RGBA& c) {
            const float rho = std::hypot(p.x, p.y) / r;
            const float th = std::atan2(p.y, p.x);
            // Three spiral arms winding into the core.
            const float s = 0.5f + 0.5f * std::cos(3 * th + 9.0f * std::sqrt(rho));
            const float arms = std::pow(s, 3.0f) * smooth(1.0f, 0.25f, rho) * nz;
            c = mix(c, arm, arms * (white ? 0.55f : 0.7f));
            const float core = smooth(0.28f, 0.0f, rho);
            c = mix(c, white ? RGBA{0.30f, 0.24f, 0.48f, 1} : RGBA{0.9f, 0.82f, 1, 1}, core * 0.8f);
        });
    return cv;
}

// A time ball of radius 32 units at scale 1 (drawn at half scale), with a
// clock face and a faint halo around it.
Canvas timeball(float k, bool white) {
    const float r = 32 * k;
    const float halo = 40 * k;
    const int side = (int)std::ceil(halo * 2) + (int)(4 * k);
    Canvas cv(side, side);
    const V2 m = {side * 0.5f, side * 0.5f};
    const RGBA accent = white ? RGBA{0.75f, 0.5f, 0.12f, 1} : RGBA{0.35f, 0.92f, 0.85f, 1};
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float d = std::hypot(p.x - m.x, p.y - m.y);
        const float a = smooth(halo, r, d) * 0.35f * smooth(r - 2 * k, r + 2 * k, d);
        cov = a;
        return accent;
    });
    const float tick_w = 1.1f * k;
    draw_spheres(cv, m, {{0, 0}}, r, {white, k}, [&](V2 p, V2, V2, float, RGBA& c) {
        const float rho = std::hypot(p.x, p.y);
        // Twelve ticks, the quarters longer.
        float tick = 0.0f;
        for (int i = 0; i < 12; ++i) {
            const float a = (float)i * kPi / 6;
            const float inner = (i % 3 == 0) ? 0.62f : 0.72f;
            const V2 u = {std::cos(a), std::sin(a)};
            tick = std::max(tick, cover(sd_segment(p, {u.x * r * inner, u.y * r * inner},
                                                   {u.x * r * 0.82f, u.y * r * 0.82f},
                                                   tick_w * (i % 3 == 0 ? 1.5f : 1.0f))));
        }
        // Hands at ten past ten.
        const float ah = -kPi / 2 + 10.0f / 12 * 2 * kPi, am = -kPi / 2 + 2.0f / 12 * 2 * kPi;
        tick = std::max(
            tick, cover(sd_segment(p, {0, 0}, {std::cos(ah) * r * 0.42f, std::sin(ah) * r * 0.42f},
                                   2.0f * k)));
        tick = std::max(
            tick, cover(sd_segment(p, {0, 0}, {std::cos(am) * r * 0.62f, std::sin(am) * r * 0.62f},
                                   1.4f * k)));
        tick = std::max(tick, cover(rho - 3.2f * k));
        c = mix(c, accent, tick * 0.95f);
    });
    return cv;
}

// White glints around a ring; drawn over gravity balls, shrinking inwards.
Canvas sparkles(float k) {
    const float r = 24 * k;
    const int side = (int)std::ceil(r * 2) + (int)(4 * k);
    Canvas cv(side, side);
    const V2 m = {side * 0.5f, side * 0.5f};
    for (int i = 0; i < 7; ++i) {
        const float a = (float)i * 2 * kPi / 7 + 0.3f * rnd01(100 + i);
        const float dist = r * (0.62f + 0.3f * rnd01(200 + i));
        const V2 c = {m.x + dist * std::cos(a), m.y + dist * std::sin(a)};
        const float s = k * (3.0f + 2.5f * rnd01(300 + i));
        cv.paint([&](V2 p, float& cov) -> RGBA {
            const float dx = std::fabs(p.x - c.x) / s, dy = std::fabs(p.y - c.y) / s;
            const float star = std::sqrt(dx) + std::sqrt(dy);
            const float core = clampf((1.0f - star) * 2.5f, 0.0f, 1.0f);
            const float g = std::exp(-(dx * dx + dy * dy) * 2.5f) * 0.45f;
            cov = std::max(core, g);
            return {1, 1, 1, 1};
        });
    }
    return cv;
}

// The force-field ring, white (tinted when drawn), radius rr texels.
Canvas ffield_circle(float rr) {
    const int side = (int)std::ceil(rr * 2) + 4;
    Canvas cv(side, side);
    const V2 m = {side * 0.5f, side * 0.5f};
    const float w = std::max(1.5f, rr / 40);
    const float rc = rr - 4 * w;  // the ring's centre line; the glow fades out before the edge
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float d = std::hypot(p.x - m.x, p.y - m.y);
        const float ring = cover(std::fabs(d - rc) - w * 0.5f);
        const float glow = std::exp(-std::pow((d - rc) / (w * 1.5f), 2.0f)) * 0.45f;
        const float fill = std::pow(clampf(d / rc, 0.0f, 1.0f), 3.0f) * 0.16f * cover(d - rc);
        cov = clampf(ring * 0.9f + glow + fill, 0.0f, 1.0f);
        return {1, 1, 1, 1};
    });
    return cv;
}

Canvas vignette() {
    Canvas cv(256, 256);
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float x = (p.x / 128.0f - 1.0f), y = (p.y / 128.0f - 1.0f);
        const float d = std::sqrt(x * x + y * y) / std::sqrt(2.0f);
        cov = smooth(0.3f, 1.0f, d);
        return {1, 1, 1, 1};
    });
    return cv;
}

// A calm backdrop: a cool vertical gradient, a soft light from above and a
// few faint out-of-focus discs. Its look does not depend on its size.
Canvas background(int w, int h) {
    Canvas cv(w, h);
    const float u = (float)std::min(w, h);
    cv.paint([&](V2 p, float& cov) -> RGBA {
        cov = 1;
        const float ty = p.y / (float)h;
        RGBA c = mix({0.60f, 0.70f, 0.76f, 1}, {0.40f, 0.48f, 0.58f, 1}, ty);
        const float lx = (p.x / (float)w - 0.5f) * (float)w / u, ly = (p.y / (float)h + 0.15f);
        const float light = std::exp(-(lx * lx * 1.6f + ly * ly * 2.2f));
        c = mix(c, {0.80f, 0.86f, 0.88f, 1}, light * 0.35f);
        return c;
    });
    for (int i = 0; i < 14; ++i) {
        const V2 c = {rnd01(1000 + i) * w, rnd01(2000 + i) * h};
        const float r = u * (0.06f + 0.16f * rnd01(3000 + i));
        const float a = 0.035f + 0.04f * rnd01(4000 + i);
        cv.paint([&](V2 p, float& cov) -> RGBA {
            const float d = std::hypot(p.x - c.x, p.y - c.y);
            cov = a * smooth(r, r * 0.7f, d) * (0.7f + 0.3f * d / r);
            return {0.92f, 0.96f, 1.0f, 1};
        });
    }
    return cv;
}

// The menus' backdrop: the background with the vignette laid over it at 35 %
// (the white of the vignette sprite, stretched over the screen), in one
// picture so a menu frame fills the screen once. Half the background's size:
// both are soft enough that the magnified copy looks the same.
constexpr float kBackdropVignette = 0.35f;

Canvas backdrop(int w, int h) {
    Canvas cv = background(w, h);
    cv.paint([&](V2 p, float& cov) -> RGBA {
        // The vignette's own formula, its 256-texel square stretched to w x h.
        const float x = p.x / (w * 0.5f) - 1.0f, y = p.y / (h * 0.5f) - 1.0f;
        const float d = std::sqrt(x * x + y * y) / std::sqrt(2.0f);
        cov = kBackdropVignette * smooth(0.3f, 1.0f, d);
        return {1, 1, 1, 1};
    });
    return cv;
}

// ---- interface ----

const RGBA kInk = {0.13f, 0.16f, 0.22f, 1};

Canvas star(float k, bool filled) {
    const float s = 32 * k;
    Canvas cv((int)s + 2, (int)s + 2);
    const V2 m = {cv.w * 0.5f, cv.h * 0.5f + 1.0f * k};
    const auto pts = star_points(m, s * 0.48f, s * 0.21f, 5, 0);
    const float line = 1.4f * k;
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float d = sd_poly(p, pts) + line * 0.3f;
        cov = cover(d);
        if (!filled) {
            const float edge = cover(std::fabs(d + line * 0.5f) - line * 0.5f);
            RGBA c = mix({0.3f, 0.34f, 0.42f, 1}, {0.85f, 0.88f, 0.92f, 1}, edge);
            c.a = mixf(0.45f, 1.0f, edge);
            return c;
        }
        const float t = clampf((p.y - (m.y - s * 0.5f)) / s, 0.0f, 1.0f);
        RGBA c = mix({1.0f, 0.90f, 0.45f, 1}, {0.95f, 0.62f, 0.12f, 1}, t);
        const float edge = cover(std::fabs(d + line * 0.5f) - line * 0.5f);
        return mix(c, {0.55f, 0.32f, 0.05f, 1}, edge * 0.9f);
    });
    return cv;
}

Canvas lock(float k) {
    const float s = 32 * k;
    Canvas cv((int)s + 2, (int)s + 2);
    const V2 m = {cv.w * 0.5f, cv.h * 0.5f};
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float body = sd_box(p, {m.x, m.y + 5 * k}, {10 * k, 8 * k}, 2.5f * k);
        const float arc_d = std::hypot(p.x - m.x, p.y - (m.y - 3 * k));
        float shackle = std::fabs(arc_d - 6.5f * k) - 1.9f * k;
        if (p.y > m.y - 3 * k)
            shackle = std::max(shackle, std::fabs(std::fabs(p.x - m.x) - 6.5f * k) - 1.9f * k);
        const float d = std::min(body, shackle);
        cov = cover(d - 1.0f * k);
        const float t = clampf((p.y - m.y + 10 * k) / (20 * k), 0.0f, 1.0f);
        RGBA c = mix({0.86f, 0.89f, 0.94f, 1}, {0.56f, 0.62f, 0.72f, 1}, t);
        const float outline = cover(d);
        c = mix(kInk, c, outline);
        const float hole = cover(sd_circle(p, {m.x, m.y + 4 * k}, 2.2f * k));
        return mix(c, kInk, hole);
    });
    return cv;
}

Canvas panel(float k) {
    const int w = (int)(256 * k), h = (int)(192 * k);
    Canvas cv(w, h);
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float d =
            sd_box(p, {w * 0.5f, h * 0.5f}, {w * 0.5f - 2 * k, h * 0.5f - 2 * k}, 14 * k);
        cov = cover(d);
        const float t = p.y / (float)h;
        RGBA c = mix({0.20f, 0.25f, 0.32f, 0.86f}, {0.13f, 0.16f, 0.22f, 0.9f}, t);
        const float edge = cover(std::fabs(d + 1.0f * k) - 0.8f * k);
        return mix(c, {0.78f, 0.85f, 0.92f, 0.9f}, edge);
    });
    return cv;
}

Canvas level_button(float k, bool locked) {
    const float s = 56 * k;
    Canvas cv((int)s + 2, (int)s + 2);
    const V2 m = {cv.w * 0.5f, cv.h * 0.5f};
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float d = sd_box(p, m, {s * 0.5f - 1, s * 0.5f - 1}, 10 * k);
        cov = cover(d);
        const float t = clampf((p.y - m.y) / s + 0.5f, 0.0f, 1.0f);
        RGBA c = locked ? mix({0.42f, 0.46f, 0.52f, 0.8f}, {0.32f, 0.35f, 0.40f, 0.8f}, t)
                        : mix({0.28f, 0.58f, 0.66f, 0.95f}, {0.16f, 0.40f, 0.50f, 0.95f}, t);
        const float edge = cover(std::fabs(d + 1.0f * k) - 0.8f * k);
        return mix(c, {0.9f, 0.95f, 1.0f, 0.9f}, edge * 0.8f);
    });
    return cv;
}

enum class Icon { back, next, restart, menu, play, sound_on, sound_off, pause };

Canvas icon(float k, Icon which) {
    const float s = 40 * k;
    Canvas cv((int)s + 2, (int)s + 2);
    const V2 m = {cv.w * 0.5f, cv.h * 0.5f};
    const float lw = 1.5f;  // glyph stroke half width, units
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float disc = sd_circle(p, m, s * 0.5f - 1);
        cov = cover(disc);
        RGBA c = mix({0.22f, 0.27f, 0.35f, 0.85f}, {0.12f, 0.15f, 0.20f, 0.85f},
                     clampf((p.y - m.y) / s + 0.5f, 0.0f, 1.0f));
        c = mix(c, {0.85f, 0.9f, 0.96f, 0.9f}, cover(std::fabs(disc + 0.9f * k) - 0.6f * k));
        const V2 q = {(p.x - m.x) / k, (p.y - m.y) / k};  // glyph space, units
        float g = 1e9f;
        switch (which) {
            case Icon::back:
            case Icon::next: {
                const float f = which == Icon::back ? 1.0f : -1.0f;
                const V2 qq = {q.x * f, q.y};
                g = std::min(sd_segment(qq, {-7, 0}, {1, -8}, lw),
                             sd_segment(qq, {-7, 0}, {1, 8}, lw));
                g = std::min(g, sd_segment(qq, {-7, 0}, {9, 0}, lw));
                break;
            }
            case Icon::restart: {
                const float d = std::hypot(q.x, q.y);
                const float a = std::atan2(q.y, q.x);
                g = std::fabs(d - 8) - lw;
                if (a > -kPi / 2 && a < -kPi / 6) g = 1e9f;  // the gap
                g = std::min(g, sd_poly(q, {{-1.5f, -13}, {5.5f, -8.5f}, {-1.5f, -3.5f}}));
                break;
            }
            case Icon::menu:
                for (int i = -1; i <= 1; ++i)
                    g = std::min(g, sd_segment(q, {-8, i * 6.0f}, {8, i * 6.0f}, lw));
                break;
            case Icon::play: g = sd_poly(q, {{-5, -9}, {10, 0}, {-5, 9}}); break;
            case Icon::pause:
                g = std::min(sd_box(q, {-4.5f, 0}, {2.5f, 8.5f}, 1),
                             sd_box(q, {4.5f, 0}, {2.5f, 8.5f}, 1));
                break;
            case Icon::sound_on:
            case Icon::sound_off: {
                g = sd_poly(q, {{-11, -4}, {-6, -4}, {0, -10}, {0, 10}, {-6, 4}, {-11, 4}});
                if (which == Icon::sound_on) {
                    for (float rr : {5.5f, 10.0f}) {
                        const float d = std::hypot(q.x - 1, q.y);
                        float arc = std::fabs(d - rr) - lw * 0.8f;
                        if (q.x < 2 || std::fabs(q.y) > (q.x - 1) * 1.2f) arc = 1e9f;
                        g = std::min(g, arc);
                    }
                } else {
                    g = std::min(g, sd_segment(q, {4, -5}, {12, 5}, lw));
                    g = std::min(g, sd_segment(q, {4, 5}, {12, -5}, lw));
                }
                break;
            }
        }
        return mix(c, {1, 1, 1, 1}, cover(g * k));
    });
    return cv;
}

// ---- GUI style texture: fixed rectangles of the default style ----

void gui_pill(Canvas& cv, int l, int t, int r, int b, RGBA top, RGBA bottom, RGBA edge,
              float glow) {
    const V2 m = {(l + r) * 0.5f, (t + b) * 0.5f};
    const V2 half = {(r - l) * 0.5f - 0.5f, (b - t) * 0.5f - 0.5f};
    const float rad = std::min(half.x, half.y);
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x) {
            const V2 p = {x + 0.5f, y + 0.5f};
            const float d = sd_box(p, m, half, rad);
            const float tt = clampf((p.y - t) / (float)(b - t), 0.0f, 1.0f);
            RGBA c = mix(top, bottom, tt);
            // A soft gloss on the upper half.
            c = mix(c, {1, 1, 1, c.a}, smooth(0.55f, 0.0f, tt) * 0.18f);
            c = mix(c, edge, cover(std::fabs(d + 0.75f) - 0.6f) * edge.a);
            if (glow > 0) c = mix(c, {1, 1, 1, c.a}, glow * smooth(-rad, 0.0f, d) * 0.3f);
            cv.over(x, y, c, cover(d));
        }
}

Canvas gui_texture() {
    Canvas cv(256, 256);
    const RGBA slate_t = {0.36f, 0.44f, 0.55f, 0.95f}, slate_b = {0.24f, 0.30f, 0.39f, 0.95f};
    const RGBA teal_t = {0.20f, 0.66f, 0.70f, 0.97f}, teal_b = {0.10f, 0.46f, 0.52f, 0.97f};
    const RGBA edge = {0.85f, 0.92f, 0.98f, 0.75f};
    gui_pill(cv, 1, 1, 129, 25, slate_t, slate_b, edge, 0);  // button up, switch off
    gui_pill(cv, 1, 26, 129, 50, teal_t, teal_b, edge, 0);   // button down, switch on
    gui_pill(cv, 1, 139, 129, 163, mix(slate_t, {1, 1, 1, 1}, 0.15f),
             mix(slate_b, {1, 1, 1, 1}, 0.12f), {1, 1, 1, 0.9f}, 1);  // switch off, pressed
    gui_pill(cv, 1, 164, 129, 188, mix(teal_t, {1, 1, 1, 1}, 0.2f),
             mix(teal_b, {1, 1, 1, 1}, 0.15f), {1, 1, 1, 0.9f}, 1);  // switch on, pressed
    // Slider groove, 196 x 16 with a thin track through the middle.
    gui_pill(cv, 1, 55, 197, 63, {0.10f, 0.13f, 0.18f, 0.85f}, {0.22f, 0.27f, 0.34f, 0.85f},
             {0.80f, 0.88f, 0.95f, 0.6f}, 0);
    gui_pill(cv, 1, 68, 33, 84, {0.92f, 0.95f, 0.98f, 1}, {0.70f, 0.76f, 0.84f, 1},
             {0.2f, 0.25f, 0.32f, 0.9f}, 0);  // knob up
    gui_pill(cv, 34, 68, 66, 84, {0.55f, 0.92f, 0.95f, 1}, {0.25f, 0.70f, 0.76f, 1},
             {1, 1, 1, 0.95f}, 1);  // knob down
    return cv;
}

// The game icon: a black double and a white bubble on the backdrop.
Canvas game_icon(int size) {
    Canvas cv = background(size, size);
    Canvas out(size, size);
    const float s = (float)size;
    // Round the corners of the backdrop.
    out.paint([&](V2 p, float& cov) -> RGBA {
        cov = cover(sd_box(p, {s / 2, s / 2}, {s / 2 - 1, s / 2 - 1}, s * 0.18f));
        const float* q = &cv.px[((size_t)(int)p.y * size + (int)p.x) * 4];
        return {q[0], q[1], q[2], 1};
    });
    const float k = s / 110.0f;
    const float r = 16 * k;
    const V2 o1 = {s * 0.40f, s * 0.58f};
    const float a = -0.5f;
    draw_spheres(out, o1,
                 {{-12 * k * std::cos(a), -12 * k * std::sin(a)},
                  {12 * k * std::cos(a), 12 * k * std::sin(a)}},
                 r, {false, k}, no_pattern);
    draw_spheres(out, {s * 0.70f, s * 0.33f}, {{0, 0}}, r * 0.9f, {true, k}, no_pattern);
    return out;
}

// Soft round particle and a small four-pointed glint, side by side (64 x 32).
Canvas particles_texture() {
    Canvas cv(64, 32);
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float d = std::hypot(p.x - 16, p.y - 16) / 15.0f;
        cov = clampf(std::exp(-d * d * 3.0f) * smooth(1.0f, 0.8f, d) * 1.1f, 0.0f, 1.0f);
        return {1, 1, 1, 1};
    });
    cv.paint([&](V2 p, float& cov) -> RGBA {
        const float dx = std::fabs(p.x - 48) / 15, dy = std::fabs(p.y - 16) / 15;
        const float st = std::sqrt(dx) + std::sqrt(dy);
        cov = clampf((1.0f - st) * 2.0f, 0.0f, 1.0f) + std::exp(-(dx * dx + dy * dy) * 12) * 0.6f;
        cov = clampf(cov, 0.0f, 1.0f);
        return {1, 1, 1, 1};
    });
    // A ring for pops (32 x 32 at the right would overlap; the ring shares the
    // soft disc's row by living in the lower half of a taller texture later).
    return cv;
}

[[noreturn]] void usage() {
    fprintf(stderr,
            "usage: make_art --out DIR --scale K --bg W,H --circle R\n"
            "       make_art --gui FILE.png | --icon FILE.png --size N | --particles FILE.png\n");
    exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string out, gui, icon_path, particles;
    float k = 0;
    int bg_w = 0, bg_h = 0, icon_size = 256;
    float circle = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (i + 1 >= argc) usage();
        const char* v = argv[++i];
        if (a == "--out")
            out = v;
        else if (a == "--scale")
            k = (float)atof(v);
        else if (a == "--bg") {
            if (sscanf(v, "%d,%d", &bg_w, &bg_h) != 2) usage();
        } else if (a == "--circle")
            circle = (float)atof(v);
        else if (a == "--gui")
            gui = v;
        else if (a == "--icon")
            icon_path = v;
        else if (a == "--size")
            icon_size = atoi(v);
        else if (a == "--particles")
            particles = v;
        else
            usage();
    }
    _async_init();
    if (!gui.empty()) gui_texture().save(gui);
    if (!icon_path.empty()) game_icon(icon_size).save(icon_path);
    if (!particles.empty()) particles_texture().save(particles);
    if (out.empty()) return 0;
    if (k <= 0 || bg_w <= 0 || bg_h <= 0 || circle <= 0) usage();
    const std::string d = out + "/";
    background(bg_w, bg_h).save(d + "background.png");
    vignette().save(d + "vignette.png");
    backdrop(bg_w / 2, bg_h / 2).save(d + "backdrop.png");
    sparkles(k).save(d + "g_sparkles.png");
    ffield_circle(circle).save(d + "circle.png");
    const char* suffix[2] = {"_b", "_w"};
    for (int w = 0; w < 2; ++w) {
        bubble(k, 1, w).save(d + "bubble" + suffix[w] + ".png");
        bubble(k, 2, w).save(d + "double_bubble" + suffix[w] + ".png");
        bubble(k, 3, w).save(d + "triple_bubble" + suffix[w] + ".png");
        gravity(k, w).save(d + "gravity" + suffix[w] + ".png");
        timeball(k, w).save(d + "time" + suffix[w] + ".png");
    }
    star(k, true).save(d + "star.png");
    star(k, false).save(d + "star_empty.png");
    lock(k).save(d + "lock.png");
    panel(k).save(d + "panel.png");
    level_button(k, false).save(d + "level_button.png");
    level_button(k, true).save(d + "level_button_locked.png");
    const std::pair<Icon, const char*> icons[] = {
        {Icon::back, "icon_back"},         {Icon::next, "icon_next"},
        {Icon::restart, "icon_restart"},   {Icon::menu, "icon_menu"},
        {Icon::play, "icon_play"},         {Icon::pause, "icon_pause"},
        {Icon::sound_on, "icon_sound_on"}, {Icon::sound_off, "icon_sound_off"}};
    for (const auto& [which, name] : icons) icon(k, which).save(d + name + ".png");
    return 0;
}
