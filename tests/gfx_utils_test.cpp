// Drawing utilities: outline geometry and the pixel-buffer operations, the
// latter checked against plain per-pixel loops written from the definitions.
#include "korvo/gfx_utils.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "korvo/memory.h"
#include "test_util.h"

namespace {

// Returns byte i of a colour, with i = 0 the lowest byte; the blit test reads the red value that
// color_rgba puts in its first argument through i = 0.
uint8_t ch(Color c, int i) { return (uint8_t)(c >> (8 * i)); }

// Every pixel takes a full 32-bit draw, so all four channels vary, and a given seed always gives
// the same image.
std::vector<Color> random_image(uint32_t w, uint32_t h, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Color> img(w * h);
    for (auto& p : img) p = rng();
    return img;
}

// The blur as defined: two clamped 7-tap passes, integer division after each.
std::vector<Color> reference_blur(std::vector<Color> img, uint32_t w, uint32_t h) {
    // Pass 0 reads img and writes tmp along x; pass 1 reads tmp and writes img along y, so img
    // ends up holding the two-pass result that is returned.
    std::vector<Color> tmp(img.size());
    for (int pass = 0; pass < 2; ++pass) {
        const std::vector<Color>& in = pass == 0 ? img : tmp;
        std::vector<Color>& out = pass == 0 ? tmp : img;
        std::vector<Color> result(img.size());
        for (uint32_t y = 0; y < h; ++y)
            for (uint32_t x = 0; x < w; ++x) {
                Color c = 0;
                for (int i = 0; i < 4; ++i) {
                    uint32_t sum = 0;
                    for (int k = 0; k < 7; ++k) {
                        // Only the coordinate of the current pass gets the tap's shift; the other
                        // stays on the pixel itself.
                        int sx = (int)x, sy = (int)y;
                        (pass == 0 ? sx : sy) += gaussian_shifts[k];
                        // Clamping repeats the edge pixel for taps that fall outside, so a 1-wide
                        // or 1-high image still reads seven taps.
                        sx = std::clamp(sx, 0, (int)w - 1);
                        sy = std::clamp(sy, 0, (int)h - 1);
                        sum += gaussian_kernel[k] * ch(in[sy * w + sx], i);
                    }
                    // Each channel is divided and rounded down on its own, so the integer result
                    // differs from a single rounding after both passes.
                    c |= (Color)(sum / 42) << (8 * i);
                }
                result[y * w + x] = c;
            }
        out = result;
    }
    return img;
}

}  // namespace

TEST(GfxBlur, SingleWhitePixelSpreadsByTheKernel) {
    const uint32_t blocks = mem_count();
    // With one bright pixel in a black row, each output byte is 255 times the weight of the single
    // tap that reaches the bright pixel, divided by 42 and rounded down.
    std::vector<Color> img(7, 0);
    img[3] = 0xFFFFFFFF;
    // A 7x1 image: the test expects the vertical pass over a single row to leave the horizontal
    // result as it is.
    gfx_blur(img.data(), 7, 1);
    const uint8_t expect[7] = {12, 24, 48, 85, 48, 24, 12};
    for (int x = 0; x < 7; ++x)
        for (int i = 0; i < 4; ++i) EXPECT_EQ(ch(img[x], i), expect[x]) << x << " channel " << i;
    // The same pixel in a column blurs the same way downward.
    std::vector<Color> col(7, 0);
    col[3] = 0xFFFFFFFF;
    gfx_blur(col.data(), 1, 7);
    // Multiplying by 0x01010101 copies the expected byte into all four channels, since all four
    // started at 255.
    for (int y = 0; y < 7; ++y) EXPECT_EQ(col[y], expect[y] * 0x01010101u) << y;
    // The count of memory blocks must match the one taken at the start, so any scratch space
    // gfx_blur takes is released before it returns.
    EXPECT_EQ(mem_count(), blocks);
}

TEST(GfxBlur, MatchesTheDefinitionOnRandomImagesOfManyShapes) {
    const uint32_t blocks = mem_count();
    // The shapes include 1x1, single rows and columns, and sides shorter than the seven taps,
    // where clamping decides most taps.
    const uint32_t sizes[][2] = {{1, 1}, {2, 3}, {5, 1}, {1, 9}, {7, 7}, {33, 17}, {64, 5}};
    for (auto [w, h] : sizes) {
        // The seed differs per shape, so each size gets its own repeatable image.
        auto img = random_image(w, h, w * 100 + h);
        auto expect = reference_blur(img, w, h);
        gfx_blur(img.data(), w, h);
        EXPECT_EQ(img, expect) << w << "x" << h;
    }
    EXPECT_EQ(mem_count(), blocks);
}

TEST(GfxDownscale, AveragesTwoByTwoBlocksAndDropsOddEdges) {
    const uint32_t blocks = mem_count();
    // Only the top-left 2x2 block feeds the single output pixel of a 3x3 image; the white third
    // row and column are dropped.
    const Color img3[9] = {color_rgba(0, 10, 255, 3),
                           color_rgba(4, 20, 255, 3),
                           0xFFFFFFFF,
                           color_rgba(8, 30, 255, 3),
                           color_rgba(13, 41, 251, 255),
                           0xFFFFFFFF,
                           0xFFFFFFFF,
                           0xFFFFFFFF,
                           0xFFFFFFFF};
    Color* out = gfx_downscale(img3, 3, 3);
    // Sums per channel: red 0+4+8+13 = 25 gives 6, green 101 gives 25, blue 1016 gives 254, alpha
    // 264 gives 66, each a division by 4 rounded down.
    EXPECT_EQ(out[0], color_rgba(25 / 4, 101 / 4, 1016 / 4, 264 / 4));
    // The result is a new buffer from the memory module and is released with MEM_FREE.
    MEM_FREE(out);

    // Odd sides lose their last row or column; 1x5 halves to zero width, so for it only the
    // allocation and its release are exercised.
    for (auto [w, h] : {std::pair<uint32_t, uint32_t>{8, 6}, {9, 7}, {1, 5}, {33, 2}}) {
        auto img = random_image(w, h, w + h);
        Color* small = gfx_downscale(img.data(), w, h);
        for (uint32_t y = 0; y < h / 2; ++y)
            for (uint32_t x = 0; x < w / 2; ++x) {
                Color expect = 0;
                for (int i = 0; i < 4; ++i) {
                    uint32_t s = ch(img[2 * y * w + 2 * x], i) + ch(img[2 * y * w + 2 * x + 1], i) +
                                 ch(img[(2 * y + 1) * w + 2 * x], i) +
                                 ch(img[(2 * y + 1) * w + 2 * x + 1], i);
                    // The sum of four bytes is at most 1020, so the shift by 2 always gives a
                    // byte.
                    expect |= (s >> 2) << (8 * i);
                }
                // Rows of the result are w / 2 pixels apart.
                ASSERT_EQ(small[y * (w / 2) + x], expect)
                    << w << "x" << h << " at " << x << "," << y;
            }
        MEM_FREE(small);
    }
    EXPECT_EQ(mem_count(), blocks);
}

TEST(GfxBlend, SourceAlphaWeighsColourAndDestinationKeepsItsAlpha) {
    struct Case {
        Color dst, src, expect;
    } cases[] = {
        {color_rgba(10, 20, 30, 40), color_rgba(200, 100, 50, 255), color_rgba(200, 100, 50, 40)},
        {color_rgba(10, 20, 30, 40), color_rgba(200, 100, 50, 0), color_rgba(10, 20, 30, 40)},
        // (200*128 + 0*127)/255 = 100, (0*128 + 255*127)/255 = 127
        {color_rgba(0, 255, 0, 255), color_rgba(200, 0, 255, 128), color_rgba(100, 127, 128, 255)},
    };
    // Full source alpha replaces the colour, zero alpha keeps the destination, and in every case
    // the result's alpha is the destination's.
    for (const auto& c : cases) EXPECT_EQ(gfx_blend(c.dst, c.src), c.expect) << std::hex << c.src;
}

TEST(GfxBlit, TilesShiftsAndCutsTheSource) {
    // A 4x2 opaque source whose pixels are numbered 1..8 in the red channel.
    Color src[8];
    // Row 0 of the source holds reds 1 to 4 and row 1 holds 5 to 8.
    for (int i = 0; i < 8; ++i) src[i] = color_rgba((uint8_t)(i + 1), 0, 0, 255);
    auto red_row = [](const std::vector<Color>& d, uint32_t w, uint32_t y) {
        std::vector<int> r;
        for (uint32_t x = 0; x < w; ++x) r.push_back(ch(d[y * w + x], 0));
        return r;
    };
    struct Case {
        // x and y place the source's top-left corner in the destination; ox and oy shift which
        // source pixel lands there, wrapping over the 4x2 tile. For ox = 1, destination column 0
        // takes source column (0 - 1) mod 4 = 3, which is red 4.
        int x, y, ox, oy;
        std::vector<int> row0, row1;  // red of the 6x2 destination's rows (0 = untouched)
    } cases[] = {
        {0, 0, 0, 0, {1, 2, 3, 4, 0, 0}, {5, 6, 7, 8, 0, 0}},
        {-2, 0, 0, 0, {3, 4, 0, 0, 0, 0}, {7, 8, 0, 0, 0, 0}},
        {4, 0, 0, 0, {0, 0, 0, 0, 1, 2}, {0, 0, 0, 0, 5, 6}},
        {0, -1, 0, 0, {5, 6, 7, 8, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {0, 0, 1, 0, {4, 1, 2, 3, 0, 0}, {8, 5, 6, 7, 0, 0}},
        {0, 0, 0, 1, {5, 6, 7, 8, 0, 0}, {1, 2, 3, 4, 0, 0}},
        {-1, 0, 1, 0, {1, 2, 3, 0, 0, 0}, {5, 6, 7, 0, 0, 0}},
        // Offsets beyond the tile or negative wrap like any other shift.
        {0, 0, 5, 0, {4, 1, 2, 3, 0, 0}, {8, 5, 6, 7, 0, 0}},
        {0, 0, -1, 0, {2, 3, 4, 1, 0, 0}, {6, 7, 8, 5, 0, 0}},
        {6, 0, 0, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
        {-4, 0, 0, 0, {0, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        // The destination starts opaque black with red 0, so a 0 in the expected rows marks a
        // pixel the blit did not write.
        std::vector<Color> dst(12, 0xFF000000);
        gfx_blit_ex(dst.data(), 6, 2, src, 4, 2, c.x, c.y, c.ox, c.oy);
        EXPECT_EQ(red_row(dst, 6, 0), c.row0)
            << c.x << "," << c.y << " offset " << c.ox << "," << c.oy;
        EXPECT_EQ(red_row(dst, 6, 1), c.row1)
            << c.x << "," << c.y << " offset " << c.ox << "," << c.oy;
    }
    // Plain blit blends: a half-transparent source mixes with the destination.
    std::vector<Color> dst(1, color_rgba(0, 0, 0, 7));
    const Color half = color_rgba(255, 255, 255, 128);
    gfx_blit(dst.data(), 1, 1, &half, 1, 1, 0, 0);
    // (255 x 128) / 255 = 128 for each colour channel, while the destination's alpha of 7 stays.
    EXPECT_EQ(dst[0], color_rgba(128, 128, 128, 7));
}

TEST(GfxPixels, SampleClampsAndFillCoversHalfOpenRectangle) {
    const Color img[6] = {1, 2, 3, 4, 5, 6};  // 3x2
    struct Case {
        int x, y;
        Color expect;
    } samples[] = {{0, 0, 1}, {2, 1, 6}, {-5, 0, 1}, {9, 0, 3}, {1, -1, 2}, {1, 7, 5}, {-1, 9, 4}};
    for (const auto& s : samples) EXPECT_EQ(gfx_sample_img(img, 3, 2, s.x, s.y), s.expect);

    std::vector<Color> buf(4 * 3, 0);
    // The rectangle 1,1 to 3,3 fills columns 1 and 2 of rows 1 and 2; column 3 stays 0, so the far
    // edge is excluded.
    gfx_fill(buf.data(), 4, 3, 7, 1, 1, 3, 3);
    EXPECT_EQ(buf, (std::vector<Color>{0, 0, 0, 0, 0, 7, 7, 0, 0, 7, 7, 0}));
    // A rectangle reaching past the buffer is cut to it.
    std::vector<Color> guarded(4 * 3 + 4, 0);
    gfx_fill(guarded.data(), 4, 3, 9, 2, 2, 100, 100);
    // Elements 8 to 11 are row 2, where columns 2 and 3 take the 9, followed by the four guard
    // pixels.
    EXPECT_EQ(std::vector<Color>(guarded.begin() + 8, guarded.end()),
              (std::vector<Color>{0, 0, 9, 9, 0, 0, 0, 0}));
}

TEST(GfxOutlines, CircleOfThirteenLinesCloses) {
    const Vector2 c = {100, 50};
    Segment s[13];
    gfx_circle_lines(&c, 20, 13, s);
    // The first segment starts at angle 0, the centre plus the radius along x.
    EXPECT_FLOAT_EQ(s[0].p1.x, 120);
    EXPECT_FLOAT_EQ(s[0].p1.y, 50);
    for (int i = 0; i < 13; ++i) {
        // Index 12 wraps to 0, so the last segment must end where the first begins.
        const Segment& next = s[(i + 1) % 13];
        EXPECT_NEAR(s[i].p2.x, next.p1.x, 1e-3) << i;
        EXPECT_NEAR(s[i].p2.y, next.p1.y, 1e-3) << i;
        EXPECT_NEAR(vec2_length(s[i].p1 - c), 20, 1e-3);
    }
}

TEST(GfxOutlines, RotatedScaledRectangleTurnsAboutItsCentre) {
    const RectF r = {10, 20, 30, 30};  // centre (20, 25), half size 10 x 5
    Vector2 p[4];
    gfx_rect_rotscale_corners(&r, 0, 1, p);
    EXPECT_EQ(p[0], (Vector2{10, 20}));
    EXPECT_EQ(p[2], (Vector2{30, 30}));
    // A quarter turn clockwise on screen, doubled: left-top (-10,-5) goes to (10,-20).
    gfx_rect_rotscale_corners(&r, 1.5707963f, 2, p);
    // Each corner is the centre (20, 25) plus the rotated, doubled half size: left-top gives (20 +
    // 10, 25 - 20) = (30, 5).
    const Vector2 expect[4] = {{30, 5}, {30, 45}, {10, 45}, {10, 5}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(p[i].x, expect[i].x, 1e-4) << i;
        EXPECT_NEAR(p[i].y, expect[i].y, 1e-4) << i;
    }
}

TEST(GfxSaveTga, WritesTheBufferThroughTheImageWriter) {
    testutil::TempDir dir;
    const Color px[2] = {color_rgba(1, 2, 3, 4), color_rgba(5, 6, 7, 8)};
    gfx_save_tga(dir.file("a.tga").c_str(), px, 2, 1);
    std::string data = testutil::read_file(dir.file("a.tga"));
    // A TGA file has an 18-byte header, followed here by 2 pixels of 4 bytes each.
    ASSERT_EQ(data.size(), 18u + 8u);
    // Byte 12 is the low byte of the width, 2; byte 16 is the bit depth, 32 for four 8-bit
    // channels.
    EXPECT_EQ((uint8_t)data[12], 2);
    EXPECT_EQ((uint8_t)data[16], 32);
}

#include <GL/gl.h>

#include "input_window.h"

namespace {

class GfxWindow : public testing::Test {
protected:
    // Each test gets a new 320x240 window, closed again in TearDown, so no video state is carried
    // from one test to the next.
    void SetUp() override { open_input_window(320, 240, 320, 240); }
    void TearDown() override { close_input_window(); }
};

}  // namespace

TEST_F(GfxWindow, OutlinesQueueTheirLines) {
    const Vector2 c = {50, 50};
    const Vector2 poly[5] = {{0, 0}, {10, 0}, {10, 10}, {5, 15}, {0, 10}};
    const RectF r = {10, 10, 40, 30};
    const Triangle t = {{0, 0}, {10, 0}, {0, 10}};
    gfx_draw_circle(1, &c, 20, 0xFFFFFFFF);
    gfx_draw_circle_ex(2, &c, 20, 0xFFFFFFFF, 0);
    gfx_draw_point(3, &c, 0xFFFFFFFF);
    gfx_draw_rect(4, &r, 0xFFFFFFFF);
    gfx_draw_rect_rotscale(5, &r, 0.3f, 2, 0xFFFFFFFF);
    gfx_draw_poly(6, poly, 5, 0xFFFFFFFF);
    gfx_draw_poly(7, poly, 1, 0xFFFFFFFF);
    gfx_draw_poly(8, poly, 0, 0xFFFFFFFF);
    gfx_draw_tri(9, &t, 0xFFFFFFFF);
    video_present();
    // The plain circle queues 13 lines and circle_ex with 0 as its last argument queues none; a
    // point takes 2 lines, a one-vertex polygon 1 and an empty polygon none.
    const uint32_t expect[10] = {0, 13, 0, 2, 4, 4, 5, 1, 0, 3};
    for (uint32_t layer = 0; layer < 10; ++layer)
        EXPECT_EQ(video_stats()->layer_lines[layer], expect[layer]) << layer;
}

TEST_F(GfxWindow, TexturedRectOfEmptySourceShowsTheWholeTextureScaled) {
    const TexHandle tex = tex_create(32, 16);
    std::vector<Color> white(32 * 16, 0xFFFFFFFF);
    tex_blit(tex, white.data(), 0, 0, 32, 16);
    video_clear_color(0xFF000000);
    const RectF empty = {0, 0, 0, 0};
    const Vector2 centre = {100, 100};
    gfx_draw_textured_rect(tex, 0, &empty, &centre, 0, 2, 0xFFFFFFFF);
    video_present();
    // Whole texture 32 x 16 at scale 2: (68, 84) to (132, 116).
    std::vector<uint8_t> rgba(320 * 240 * 4);
    // Mesa's software winsys copies on swap: the back buffer keeps the frame.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, 320, 240, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // glReadPixels counts rows from the bottom, so row 239 - y is window row y; byte 0 of each
    // pixel is red.
    auto red = [&](int x, int y) { return rgba[((239 - y) * 320 + x) * 4]; };
    struct Case {
        int x, y;
        bool inside;
    } cases[] = {{69, 85, true},    {131, 115, true}, {100, 100, true}, {66, 100, false},
                 {134, 100, false}, {100, 82, false}, {100, 118, false}};
    // The white texture over the black clear colour gives red near 255 inside and near 0 outside,
    // so 128 separates them.
    for (const auto& c : cases) EXPECT_EQ(red(c.x, c.y) > 128, c.inside) << c.x << "," << c.y;
    tex_free(tex);
}
