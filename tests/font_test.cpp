// Bitmap fonts: hand-made ".bft" files over a texture of coloured blocks for
// exact placement (pixels read back from a real window), and fonts baked by the
// font baker from DejaVu Sans for the tool and the module together.
#include "korvo/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "content_window.h"
#include "korvo/image.h"
#include "korvo/memory.h"
#include "test_util.h"

using namespace content;

namespace {

constexpr const char* dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

struct Rec {
    int16_t code, x, y, w, h, xoff, yoff, advance;
};

void put16(std::string* out, int v) {
    out->push_back((char)(v & 0xFF));
    out->push_back((char)((v >> 8) & 0xFF));
}

std::string bft(int height, const std::string& tex, const std::vector<Rec>& recs,
                const char* magic = "FONT") {
    std::string out(magic, 4);
    put16(&out, height);
    put16(&out, (int)tex.size());
    out += tex;
    put16(&out, (int)recs.size());
    for (const Rec& r : recs)
        for (int v : {r.code, r.x, r.y, r.w, r.h, r.xoff, r.yoff, r.advance}) put16(&out, v);
    return out;
}

std::vector<Rec> read_bft(const std::string& data, int* height, std::string* tex) {
    auto u16 = [&](size_t at) { return (int)(uint8_t)data[at] | (int)(uint8_t)data[at + 1] << 8; };
    *height = u16(4);
    const int len = u16(6);
    *tex = data.substr(8, len);
    const int n = u16(8 + len);
    std::vector<Rec> recs(n);
    for (int i = 0; i < n; ++i) {
        int16_t f[8];
        for (int k = 0; k < 8; ++k) f[k] = (int16_t)u16(10 + len + 16 * i + 2 * k);
        recs[i] = Rec{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7]};
    }
    return recs;
}

// Texture "blocks.png", 128 x 16: rows 0-7 red at x < 4, green at 4 <= x < 8,
// white elsewhere; rows 8-15 white.
Color block_colour(uint32_t x, uint32_t y) {
    if (y < 8 && x < 4) return red;
    if (y < 8 && x < 8) return green;
    return white;
}

// Glyphs of the hand-made font. No space: the loader adds one that borrows
// the advance of 'a'.
const std::vector<Rec> glyphs = {
    {'A', 0, 0, 4, 8, 1, 2, 6},
    {'B', 4, 0, 4, 8, 0, 0, 4},
    {'W', 0, 8, 101, 8, 0, 0, 101},
    {'a', 8, 0, 3, 5, 0, 3, 5},
    {0xE9, 12, 0, 2, 2, 0, 0, 7},             // e acute
    {(int16_t)0x8041, 20, 0, 2, 2, 0, 0, 9},  // stored negative: never matches
};

class Fonts : public testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        write_png(dir_.file("blocks.png"), 128, 16, block_colour);
        prefix_ = dir_.path() + "/";
    }
    void TearDown() override { EXPECT_EQ(mem_count(), mem_before_); }

    // Writes a font file and returns its path.
    std::string font_file(const std::string& name, const std::vector<Rec>& recs, int height = 8) {
        const std::string path = dir_.file(name);
        testutil::write_file(path, bft(height, "blocks.png", recs));
        return path;
    }
    FontHandle load(const std::string& path, float scale = 1.0f) {
        return font_load_exp(path.c_str(), scale, prefix_.c_str());
    }

    testutil::TempDir dir_;
    std::string prefix_;
    uint32_t mem_before_ = 0;
    WindowLeakScope leak_scope_;
};

}  // namespace

// Widths in any glyph order: unknown and invalid characters add nothing, the
// added space borrows the advance of 'a', codes above 32767 never match.
TEST_F(Fonts, WidthsInEveryRecordOrder) {
    open_window();
    std::vector<Rec> descending = glyphs, shuffled = glyphs;
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(7));
    std::sort(descending.begin(), descending.end(),
              [](const Rec& a, const Rec& b) { return (uint16_t)a.code > (uint16_t)b.code; });
    const struct {
        const char* text;
        float width;
    } cases[] = {
        {"", 0},
        {"a a", 15},
        {"AB", 10},
        {"A?B", 10},
        {"\xC3\xA9", 7},
        {"\xE8\x81\x81", 0},
        {"A\xFF"
         "B",
         10},
        {"  ", 10},
    };
    for (const std::vector<Rec>& order : {glyphs, descending, shuffled}) {
        const std::vector<Rec>* recs = &order;
        FontHandle f = load(font_file("f.bft", *recs));
        FontHandle f2 = load(font_file("f2.bft", *recs, 9), 2.0f);
        for (const auto& c : cases) {
            EXPECT_FLOAT_EQ(font_width(f, c.text), c.width) << c.text;
            EXPECT_FLOAT_EQ(font_width(f2, c.text), 2 * c.width) << c.text;
        }
        EXPECT_FLOAT_EQ(font_height(f), 8.0f);
        EXPECT_FLOAT_EQ(font_height(f2), 18.0f);
        font_free(f2);
        font_free(f);
    }
    video_close();
}

// A space in the file keeps its own advance, or borrows 'a's when it has none;
// without 'a' a missing space stays at 0.
TEST_F(Fonts, SpaceAdvance) {
    open_window();
    std::vector<Rec> with_space = glyphs, zero_space = glyphs, no_a;
    with_space.push_back({' ', 0, 0, 0, 0, 0, 0, 3});
    zero_space.insert(zero_space.begin() + 2, {' ', 0, 0, 0, 0, 0, 0, 0});
    for (const Rec& r : glyphs)
        if (r.code != 'a') no_a.push_back(r);
    const struct {
        const std::vector<Rec>* recs;
        float width;  // of "A A"
    } cases[] = {{&with_space, 15}, {&zero_space, 17}, {&no_a, 12}};
    for (const auto& c : cases) {
        FontHandle f = load(font_file("s.bft", *c.recs));
        EXPECT_FLOAT_EQ(font_width(f, "A A"), c.width);
        font_free(f);
    }
    video_close();
}

TEST_F(Fonts, DrawPlacesGlyphsAndSkipsSpaces) {
    open_window();
    FontHandle f = load(font_file("f.bft", glyphs));
    FontHandle f2 = load(font_file("f2.bft", glyphs), 2.0f);
    const Vector2 at{10, 20}, at2{40, 40};
    font_draw(f, "A ?B", 0, &at, white);  // '?' is unknown: no advance
    font_draw(f2, "B", 1, &at2, white);
    video_present();
    EXPECT_EQ(rects_in_layer(0), 2u);
    EXPECT_EQ(rects_in_layer(1), 1u);
    expect_box(11, 22, 15, 30, red);    // A: pen 0 plus its offsets
    expect_box(21, 20, 25, 28, green);  // B: after 6 for A and 5 for the space
    expect_box(40, 40, 48, 56, green);  // twice the size
    font_free(f2);
    font_free(f);
    video_close();
}

// Text 101 units wide centred at x = 50 starts at floor(-0.5) = -1.
TEST_F(Fonts, CentredDrawIsFlooredRectIsNot) {
    open_window();
    FontHandle f = load(font_file("f.bft", glyphs));
    const Vector2 centre{50, 60};
    font_draw_ex(f, "W", 0, &centre, 1.0f, white);
    font_draw_ex(f, "", 0, &centre, 1.0f, white);
    video_present();
    EXPECT_EQ(rects_in_layer(0), 1u);
    expect_box(-1, 56, 100, 64, white);

    const struct {
        float scale;
        RectF want;
    } cases[] = {{1, {-0.5f, 56, 100.5f, 64}}, {2, {-51, 52, 151, 68}}, {0, {50, 60, 50, 60}}};
    for (const auto& c : cases) {
        const RectF r = font_rect_ex(f, "W", &centre, c.scale);
        EXPECT_FLOAT_EQ(r.left, c.want.left);
        EXPECT_FLOAT_EQ(r.top, c.want.top);
        EXPECT_FLOAT_EQ(r.right, c.want.right);
        EXPECT_FLOAT_EQ(r.bottom, c.want.bottom);
    }
    font_free(f);
    video_close();
}

// "A B" (15 wide, 8 high) turned a quarter clockwise about (64, 64.5): the
// glyphs run downward, the space still advancing the pen.
TEST_F(Fonts, RotatedTextFollowsTheTurnedBaseline) {
    open_window();
    FontHandle f = load(font_file("f.bft", glyphs));
    const Vector2 centre{64, 64.5f};
    font_draw_rot(f, "A B", 0, &centre, 1.0f, (float)std::numbers::pi / 2, white);
    video_present();
    EXPECT_EQ(rects_in_layer(0), 2u);
    expect_box(58, 58, 66, 62, red);    // A centred on (62, 60), 8 x 4 once turned
    expect_box(60, 68, 68, 72, green);  // B centred on (64, 70): 6 + 5 further down
    font_free(f);
    video_close();
}

TEST_F(Fonts, PoolOfFourReusesFreedSlots) {
    open_window();
    const std::string path = font_file("f.bft", glyphs);
    FontHandle h[4];
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(h[i] = load(path), i);
    font_free(1);
    EXPECT_FLOAT_EQ(font_width(1, "A"), 0.0f);
    EXPECT_FLOAT_EQ(font_height(1), 0.0f);
    EXPECT_FLOAT_EQ(font_width(4, "A"), 0.0f);
    EXPECT_FLOAT_EQ(font_width(0xFFFFFFFFu, "A"), 0.0f);
    EXPECT_EQ(load(path), 1u);
    EXPECT_EXIT(load(path), testing::ExitedWithCode(1), "Font pool overflow");
    for (FontHandle i : {3u, 0u, 2u, 1u}) font_free(i);
    EXPECT_EQ(load(path), 0u);
    font_free(0);
    video_close();
}

TEST_F(Fonts, DamagedFilesAreFatal) {
    const std::string bad_magic = dir_.file("magic.bft");
    testutil::write_file(bad_magic, bft(8, "blocks.png", glyphs, "FNOT"));
    const std::string long_name = dir_.file("long.bft");
    testutil::write_file(long_name, bft(8, std::string(64, 'x'), glyphs));
    std::string cut = bft(8, "blocks.png", glyphs);
    cut.resize(cut.size() - 3);
    const std::string truncated = dir_.file("cut.bft");
    testutil::write_file(truncated, cut);
    const std::string no_texture = dir_.file("notex.bft");
    testutil::write_file(no_texture, bft(8, "missing.png", glyphs));

    EXPECT_EXIT(load(bad_magic), testing::ExitedWithCode(1), "Trying to load invalid font file");
    EXPECT_EXIT(load(long_name), testing::ExitedWithCode(1), "longer than 63 bytes");
    EXPECT_EXIT(load(dir_.file("absent.bft")), testing::ExitedWithCode(1), "Unable to open file");
    EXPECT_EXIT((open_window(), load(truncated)), testing::ExitedWithCode(1), "Unexpected EOF");
    EXPECT_EXIT((open_window(), load(no_texture)), testing::ExitedWithCode(1),
                "Unable to open file .*missing.png");
}

// The baker's default set from DejaVu Sans: glyphs sorted, inside a
// power-of-two texture, not overlapping, and every covered texel belongs to a
// glyph; the module then measures with the baked advances.
TEST_F(Fonts, BakedDefaultSet) {
    run_tool("font_baker", {"--font", dejavu, "--size", "16", "--out", dir_.file("sans.bft")},
             dir_.path());
    int height = 0;
    std::string tex;
    const auto recs = read_bft(testutil::read_file(dir_.file("sans.bft")), &height, &tex);
    EXPECT_EQ(tex, "sans.png");
    EXPECT_GE(height, 16);
    EXPECT_LE(height, 24);

    uint32_t w = 0, h = 0, format = 0;
    auto* px = static_cast<uint32_t*>(image_load(dir_.file(tex).c_str(), &w, &h, &format));
    ASSERT_NE(px, nullptr);
    EXPECT_TRUE(is_pow2(w) && is_pow2(h));
    std::vector<int> owner(w * h, -1);
    for (size_t i = 0; i < recs.size(); ++i) {
        const Rec& r = recs[i];
        if (i > 0) {
            EXPECT_LT(recs[i - 1].code, r.code);
        }
        ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.x + r.w <= (int)w && r.y + r.h <= (int)h) << r.code;
        EXPECT_FALSE(r.x == 0 && r.y == 0) << "glyph at the texture corner";
        bool inked = false;
        for (int y = r.y; y < r.y + r.h; ++y)
            for (int x = r.x; x < r.x + r.w; ++x) {
                EXPECT_EQ(owner[y * w + x], -1) << "glyphs " << owner[y * w + x] << " and " << i;
                owner[y * w + x] = (int)i;
                inked |= (px[y * w + x] >> 24) != 0;
            }
        if (r.w * r.h > 0) {
            EXPECT_TRUE(inked) << r.code;
        }
    }
    for (uint32_t i = 0; i < w * h; ++i)
        if (owner[i] < 0) {
            ASSERT_EQ(px[i] >> 24, 0u) << "stray ink at " << i % w << "," << i / w;
        }
    free(px);

    auto find = [&](int code) {
        return std::find_if(recs.begin(), recs.end(), [&](const Rec& r) { return r.code == code; });
    };
    for (int code : {0x20, 0x41, 0x7A, 0x7E, 0xE9, 0xFF, 0x141, 0x17F, 0x2026, 0x20AC})
        EXPECT_NE(find(code), recs.end()) << std::hex << code;
    EXPECT_GT(find(' ')->advance, 0);

    open_window();
    FontHandle f = load(dir_.file("sans.bft"));
    EXPECT_FLOAT_EQ(font_width(f, "AV\xC5\x81"),
                    find('A')->advance + find('V')->advance + find(0x141)->advance);
    EXPECT_FLOAT_EQ(font_height(f), (float)height);
    const Vector2 at{4, 4};
    font_draw(f, "Hello, world", 0, &at, white);
    video_present();
    EXPECT_EQ(rects_in_layer(0), 11u);
    font_free(f);
    video_close();
}

// A glyph list without a space: the loader adds one borrowing 'a'. Codes the
// 16-bit records cannot hold and glyphs the font lacks are left out.
TEST_F(Fonts, BakedGlyphListWithoutSpace) {
    testutil::write_file(dir_.file("chars.txt"), "Zo\xC3\xAB\n");
    run_tool("font_baker",
             {"--font", dejavu, "--size", "12", "--out", dir_.file("abc.bft"), "--texture",
              "abc_tex.png", "--ranges", "61-63,FB01,E000", "--chars", dir_.file("chars.txt")},
             dir_.path());
    int height = 0;
    std::string tex;
    const auto recs = read_bft(testutil::read_file(dir_.file("abc.bft")), &height, &tex);
    EXPECT_EQ(tex, "abc_tex.png");
    std::vector<int> codes;
    for (const Rec& r : recs) codes.push_back(r.code);
    EXPECT_EQ(codes, (std::vector<int>{'Z', 'a', 'b', 'c', 'o', 0xEB}));

    open_window();
    FontHandle f = load(dir_.file("abc.bft"));
    const float a = font_width(f, "a");
    EXPECT_GT(a, 0.0f);
    EXPECT_FLOAT_EQ(font_width(f, "a a"), 3 * a);
    font_free(f);
    video_close();
}
