// Frame cost of the layered renderer against a minimal immediate-mode loop
// drawing the same sprites in the same window and context.
//
// Each frame queues N rotated, tinted 32x32 sprites cut from 256x256 textures
// (one texture, or four interleaved sprite by sprite) and presents it. The
// reference loop draws the same quads straight to OpenGL in queued order,
// binding a texture whenever it changes, and swaps; for four textures it also
// runs with the sprites grouped by texture beforehand (row "4g": 4 binds). All
// series alternate in short rounds so that load from other processes falls on
// them alike; the figures are medians of milliseconds per presented frame.
//
//   video_bench [frames per N]        (under xvfb-run when there is no screen)
#include <GL/gl.h>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>
#include <vector>

#include "korvo/async.h"
#include "korvo/log.h"
#include "korvo/sys_gfx_sdl.h"

namespace {

constexpr uint32_t win_w = 800, win_h = 600, tex_size_px = 256, cell = 32;

struct Sprite {
    float x, y, rotation;
    Color color;
    uint32_t cell_x, cell_y, texture;  // texture: 0..3
};

std::vector<Sprite> make_sprites(uint32_t n, uint32_t textures, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> px(0, win_w - cell), py(0, win_h - cell),
        rot(-3.14159f, 3.14159f);
    std::vector<Sprite> s(n);
    for (uint32_t i = 0; i < n; ++i) {
        s[i] = Sprite{px(rng),
                      py(rng),
                      rot(rng),
                      (Color)(rng() | 0xFF000000u),
                      (uint32_t)(rng() % 8) * cell,
                      (uint32_t)(rng() % 8) * cell,
                      i % textures};
    }
    return s;
}

std::vector<Color> texture_pixels(uint32_t variant) {
    std::vector<Color> p(tex_size_px * tex_size_px);
    for (uint32_t y = 0; y < tex_size_px; ++y)
        for (uint32_t x = 0; x < tex_size_px; ++x)
            p[y * tex_size_px + x] = color_rgba((uint8_t)(x + variant * 60), (uint8_t)y,
                                                (uint8_t)((x ^ y) * 3), (x + y) % 32 ? 255 : 128);
    return p;
}

// Process CPU time (every thread, so Mesa's rasteriser threads too): steadier
// than wall time on a machine shared with other jobs. Wall time is kept too.
struct Stamp {
    double wall, cpu;
};

Stamp now() {
    timespec w, c;
    clock_gettime(CLOCK_MONOTONIC, &w);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &c);
    return {w.tv_sec * 1e3 + w.tv_nsec / 1e6, c.tv_sec * 1e3 + c.tv_nsec / 1e6};
}

Stamp ms_since(Stamp t0) {
    Stamp t = now();
    return {t.wall - t0.wall, t.cpu - t0.cpu};
}

Stamp renderer_frame(const std::vector<Sprite>& sprites, const TexHandle* tex, uint32_t* binds) {
    Stamp t0 = now();
    for (const Sprite& s : sprites) {
        RectF src{(float)s.cell_x, (float)s.cell_y, (float)(s.cell_x + cell),
                  (float)(s.cell_y + cell)};
        RectF dst{s.x, s.y, s.x + cell, s.y + cell};
        video_draw_rect_rotated(tex[s.texture], 3, &src, &dst, s.rotation, s.color);
    }
    video_present();
    Stamp ms = ms_since(t0);
    *binds = video_stats()->binds;
    return ms;
}

// What a program without the renderer would write: one quad list, a bind
// whenever the next sprite's texture differs.
Stamp reference_frame(const std::vector<Sprite>& sprites, const GLuint* tex, uint32_t* binds) {
    Stamp t0 = now();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    const float inv = 1.0f / tex_size_px;
    uint32_t bound = ~0u, n_binds = 0;
    glBegin(GL_QUADS);
    for (const Sprite& s : sprites) {
        if (s.texture != bound) {
            glEnd();
            glBindTexture(GL_TEXTURE_2D, tex[s.texture]);
            bound = s.texture;
            ++n_binds;
            glBegin(GL_QUADS);
        }
        glColor4ub(s.color & 0xFF, (s.color >> 8) & 0xFF, (s.color >> 16) & 0xFF, s.color >> 24);
        const float cx = s.x + cell / 2.0f, cy = s.y + cell / 2.0f, h = cell / 2.0f;
        const float c = cosf(s.rotation), sn = sinf(s.rotation);
        const float u0 = s.cell_x * inv, v0 = s.cell_y * inv, u1 = (s.cell_x + cell) * inv,
                    v1 = (s.cell_y + cell) * inv;
        const float dx[4] = {-h, h, h, -h}, dy[4] = {-h, -h, h, h};
        const float u[4] = {u0, u1, u1, u0}, v[4] = {v0, v0, v1, v1};
        for (int k = 0; k < 4; ++k) {
            glTexCoord2f(u[k], v[k]);
            glVertex2f(cx + dx[k] * c - dy[k] * sn, cy + dx[k] * sn + dy[k] * c);
        }
    }
    glEnd();
    SDL_GL_SwapBuffers();
    *binds = n_binds;
    return ms_since(t0);
}

double median(const std::vector<Stamp>& stamps, bool cpu) {
    std::vector<double> v;
    for (const Stamp& s : stamps) v.push_back(cpu ? s.cpu : s.wall);
    std::sort(v.begin(), v.end());
    return v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    const int frames_arg = argc > 1 ? atoi(argv[1]) : 0;
    _async_init();
    log_set_level(1);
    video_init(win_w, win_h, "video bench");
    printf("GL_RENDERER: %s\n", (const char*)glGetString(GL_RENDERER));

    TexHandle tex[4];
    GLuint ref_tex[4];
    for (uint32_t i = 0; i < 4; ++i) {
        std::vector<Color> px = texture_pixels(i);
        tex[i] = tex_create(tex_size_px, tex_size_px);
        tex_blit(tex[i], px.data(), 0, 0, tex_size_px, tex_size_px);
        glGenTextures(1, &ref_tex[i]);
        glBindTexture(GL_TEXTURE_2D, ref_tex[i]);
        glTexImage2D(GL_TEXTURE_2D, 0, 4, tex_size_px, tex_size_px, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                     px.data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    }

    printf("median ms per presented frame, CPU time of the process (wall time in brackets)\n");
    printf("%7s %4s %22s %22s %13s %6s %9s %14s\n", "sprites", "tex", "renderer", "reference",
           "ratio", "binds", "ref binds", "4-tex / 1-tex");
    const uint32_t counts[] = {1000, 5000, 20000, 50000};
    for (uint32_t n : counts) {
        const std::vector<Sprite> sprites[2] = {make_sprites(n, 1, n), make_sprites(n, 4, n + 1)};
        const int frames = frames_arg > 0 ? frames_arg : (n <= 1000 ? 16 : n <= 5000 ? 12 : 6);
        // Four series (renderer and reference, one and four textures), run in
        // alternating rounds of two frames after one warm-up frame each.
        // The four-texture sprites grouped by texture: the best a hand-written
        // loop can do (4 binds), at the price of changing the drawing order.
        std::vector<Sprite> grouped = sprites[1];
        std::stable_sort(grouped.begin(), grouped.end(),
                         [](const Sprite& a, const Sprite& b) { return a.texture < b.texture; });
        std::vector<Stamp> ms[2][2], ms_grouped;
        uint32_t grouped_binds = 0;
        uint32_t binds[2][2] = {};
        for (int t = 0; t < 2; ++t) {
            renderer_frame(sprites[t], tex, &binds[t][0]);
            reference_frame(sprites[t], ref_tex, &binds[t][1]);
        }
        while ((int)ms[0][0].size() < frames) {
            for (int t = 0; t < 2; ++t) {
                for (int k = 0; k < 2; ++k) {
                    ms[t][0].push_back(renderer_frame(sprites[t], tex, &binds[t][0]));
                    ms[t][1].push_back(reference_frame(sprites[t], ref_tex, &binds[t][1]));
                }
                if (t) {
                    for (int k = 0; k < 2; ++k)
                        ms_grouped.push_back(reference_frame(grouped, ref_tex, &grouped_binds));
                }
            }
        }
        const double single = median(ms[0][0], true), single_wall = median(ms[0][0], false);
        for (int t = 0; t < 2; ++t) {
            const double a = median(ms[t][0], true), b = median(ms[t][1], true);
            const double aw = median(ms[t][0], false), bw = median(ms[t][1], false);
            printf("%7u %4u %9.2f (%9.2f) %9.2f (%9.2f) %5.3f (%5.3f) %6u %9u", n, t ? 4u : 1u, a,
                   aw, b, bw, a / b, aw / bw, binds[t][0], binds[t][1]);
            if (t) printf(" %5.3f (%5.3f)", a / single, aw / single_wall);
            if (t) {
                const double g = median(ms_grouped, true), gw = median(ms_grouped, false);
                printf("\n%7u %4s %22s %9.2f (%9.2f) %5.3f (%5.3f) %6s %9u", n, "4g", "", g, gw,
                       a / g, aw / gw, "", grouped_binds);
            }
            printf("\n");
        }
        fflush(stdout);
    }
    for (uint32_t i = 0; i < 4; ++i) tex_free(tex[i]);
    glDeleteTextures(4, ref_tex);
    video_close();
    return 0;
}
