// Shared by the sprite sheet and font tests: a window whose pixels are read
// back, the asset tools run as real processes, and small fixture writers.
#pragma once

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "korvo/image.h"
#include "korvo/memory.h"
#include "korvo/sys_gfx_sdl.h"
#include "pixels.h"
#include "test_util.h"

namespace content {

constexpr int win = 128;
constexpr Color grey = color_rgba(128, 128, 128, 255);
constexpr Color white = color_rgba(255, 255, 255, 255);
constexpr Color red = color_rgba(255, 0, 0, 255);
constexpr Color green = color_rgba(0, 255, 0, 255);
constexpr Color blue = color_rgba(0, 0, 255, 255);

using testutil::WindowLeakScope;

// A win x win window over the same virtual space, nearest filtering so texel
// edges stay sharp.
inline void open_window() {
    video_clear_color(grey);
    video_init_exr(win, win, win, win, "content test", false);
}

// A window pixel (x right, y down) of the frame presented last.
inline Color pixel(int x, int y) { return testutil::read_pixel(x, y, win); }

// Every pixel of the half-open rectangle is `inside` and the one-pixel ring
// around it is not.
inline void expect_box(int left, int top, int right, int bottom, Color inside) {
    for (int y = top - 1; y <= bottom; ++y) {
        for (int x = left - 1; x <= right; ++x) {
            if (x < 0 || y < 0 || x >= win || y >= win) continue;
            const bool in = x >= left && x < right && y >= top && y < bottom;
            const Color got = pixel(x, y);
            if (in ? got != inside : got == inside) {
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << std::hex << got
                              << (in ? ", expected " : ", not expected ") << inside << " for box ("
                              << std::dec << left << ", " << top << ")-(" << right << ", " << bottom
                              << ")";
                return;
            }
        }
    }
}

// Rectangles queued into a layer in the frame presented last.
inline uint32_t rects_in_layer(uint32_t layer) { return video_stats()->layer_rects[layer]; }

// A PNG of w x h pixels; `paint` gives the colour at (x, y).
template <typename F>
void write_png(const std::string& path, uint32_t w, uint32_t h, F paint) {
    std::vector<Color> px(w * h);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) px[y * w + x] = paint(x, y);
    image_write_png(path.c_str(), w, h, px.data());
}

// Runs one of the asset tools; a failure stops the test.
inline void run_tool(const std::string& tool, const std::vector<std::string>& args,
                     const std::string& cwd) {
    const auto r = testutil::run_process(std::string(KORVO_TOOLS_DIR) + "/" + tool, args, cwd);
    ASSERT_EQ(r.exit_status, 0) << tool << " failed:\n" << r.out << r.err;
}

}  // namespace content
