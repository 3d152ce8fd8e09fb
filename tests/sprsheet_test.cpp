// Sprite sheets: a sheet made by the sheet packer from generated images, and
// hand-written descriptions for pivots, scales, animation layouts and every
// fatal message. Drawing is checked on pixels read back from a real window.
#include "korvo/sprsheet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "content_window.h"
#include "korvo/files.h"
#include "korvo/image.h"
#include "korvo/memory.h"
#include "test_util.h"

using namespace content;

namespace {

// Pixels of the packer's inputs: every texel differs from its neighbours.
Color ship_px(uint32_t x, uint32_t y) { return color_rgba(x * 8, y * 16, 100, 255); }
// Frame k of the 96-pixel strip (x / 16 = k) carries 40k in red, so a frame read from its
// neighbour's place fails the match.
Color boom_px(uint32_t x, uint32_t y) { return color_rgba(x / 16 * 40, x % 16 * 16, y * 16, 255); }
// Alpha is 200 rather than 255, so the match also checks that the packed sheet keeps alpha.
Color dot_px(uint32_t x, uint32_t y) { return color_rgba(10, 20 + x, 30 + y, 200); }

void expect_rect(const RectF& r, float l, float t, float rr, float b) {
    EXPECT_FLOAT_EQ(r.left, l);
    EXPECT_FLOAT_EQ(r.top, t);
    EXPECT_FLOAT_EQ(r.right, rr);
    EXPECT_FLOAT_EQ(r.bottom, b);
}

// Counts allocations before each test and checks after it that the count is back where it was, so
// every sheet, image and texture a test makes must be released.
class Sheets : public testing::Test {
protected:
    void SetUp() override {
        // Taken before white.png is written, so any memory the image writer keeps would show up in
        // TearDown as well.
        mem_before_ = mem_count();
        // The 64 x 64 white texture that every hand-written description draws from; its width of
        // 64 is what texture-based column counts divide.
        write_png(dir_.file("white.png"), 64, 64, [](uint32_t, uint32_t) { return white; });
    }
    void TearDown() override { EXPECT_EQ(mem_count(), mem_before_); }

    // Writes a description whose prefix is the test folder and returns its path.
    std::string sheet(const std::string& body, const std::string& name = "sheet.mml") {
        const std::string path = dir_.file(name);
        // The body goes inside the sprsheet node after a prefix of the test folder with a trailing
        // slash, so a description can name its textures by bare file name.
        testutil::write_file(path, "(sprsheet _ (prefix \"" + dir_.path() + "/\") " + body + ")");
        return path;
    }
    // Every test that calls this writes the same sheet.mml file, so a later call replaces the
    // earlier description.
    void init(const std::string& body) { sprsheet_init(sheet(body).c_str()); }

    testutil::TempDir dir_;
    uint32_t mem_before_ = 0;
    WindowLeakScope leak_scope_;
};

}  // namespace

// The packer's sheet: each entry's rectangle (and each frame's) holds exactly
// the pixels of its source image, the pivot is kept, handles follow the inputs.
TEST_F(Sheets, PackedSheetRoundTrip) {
    // The inputs are 32 x 16, a 96 x 16 strip that the test expects as six 16-pixel frames, and an
    // 8 x 8 dot whose pivot (2, 6) is checked below.
    write_png(dir_.file("ship.png"), 32, 16, ship_px);
    write_png(dir_.file("boom.png"), 96, 16, boom_px);
    write_png(dir_.file("dot.png"), 8, 8, dot_px);
    run_tool("sheet_packer",
             {"--tex", dir_.file("sheet.png"), "--desc", dir_.file("packed.mml"), "--prefix",
              dir_.path() + "/", "--scale", "2", "--preload", "dot", "ship=ship.png",
              "boom=boom.png@6", "dot=dot.png#2,6"},
             dir_.path());
    uint32_t w = 0, h = 0, format = 0;
    // The decoded sheet is released with free at the end of the test.
    auto* sheet_px =
        static_cast<Color*>(image_load(dir_.file("sheet.png").c_str(), &w, &h, &format));
    ASSERT_NE(sheet_px, nullptr);
    EXPECT_TRUE(is_pow2(w) && is_pow2(h));
    // Compares every pixel of a sheet rectangle with the source function, shifted by src_x so that
    // frame k of the strip is checked against columns 16k onwards. Rows are w pixels apart in the
    // sheet.
    auto same_pixels = [&](const RectF& r, uint32_t src_x, Color (*px)(uint32_t, uint32_t)) {
        for (uint32_t y = 0; y < (uint32_t)(r.bottom - r.top); ++y)
            for (uint32_t x = 0; x < (uint32_t)(r.right - r.left); ++x)
                if (sheet_px[((uint32_t)r.top + y) * w + (uint32_t)r.left + x] != px(src_x + x, y))
                    return false;
        return true;
    };

    open_window();
    sprsheet_init(dir_.file("packed.mml").c_str());
    // Handles follow the order of the name=file arguments: ship, boom, dot.
    EXPECT_EQ(sprsheet_get_handle("ship"), 0u);
    EXPECT_EQ(sprsheet_get_handle("boom"), 1u);
    EXPECT_EQ(sprsheet_get_handle("dot"), 2u);

    TexHandle tex, tex2;
    RectF src;
    Vector2 pivot;
    sprsheet_get("ship", &tex, &src);
    // The source rectangle keeps the image's own 32 x 16 pixels. Only the size reported below is
    // multiplied by the packer's scale of 2.
    EXPECT_EQ(src.right - src.left, 32);
    EXPECT_EQ(src.bottom - src.top, 16);
    EXPECT_TRUE(same_pixels(src, 0, ship_px));
    const Vector2 size = sprsheet_get_size("ship");
    EXPECT_FLOAT_EQ(size.x, 64);
    EXPECT_FLOAT_EQ(size.y, 32);

    EXPECT_EQ(sprsheet_get_anim_frames("boom"), 6u);
    for (uint32_t k = 0; k < 6; ++k) {
        sprsheet_get_anim("boom", k, &tex2, &src);
        // Every frame lies in the same texture as ship, so the whole sheet is a single texture.
        EXPECT_EQ(tex2, tex);
        EXPECT_EQ(src.right - src.left, 16);
        EXPECT_TRUE(same_pixels(src, 16 * k, boom_px)) << "frame " << k;
    }

    sprsheet_get_ex("dot", &tex2, &src, &pivot);
    EXPECT_TRUE(same_pixels(src, 0, dot_px));
    EXPECT_FLOAT_EQ(pivot.x, 2 * (4 - 2));  // scale x (middle - pivot)
    // y: the dot's middle is 4 and its pivot is 6, so 2 x (4 - 6) = -4. The offset is negative
    // when the pivot lies below the middle.
    EXPECT_FLOAT_EQ(pivot.y, 2 * (4 - 6));
    // The sheet is closed before the window, so its textures are released while the video system
    // is still open.
    free(sheet_px);
    sprsheet_close();
    video_close();
}

// A kvi sheet of the game's shapes (a screen-sized picture, its half-sized
// copy, large squares, many small tiles): it fits the smallest sheet that can
// hold it (2048 x 1024; packed in rows it needed twice that), every image
// keeps its own pixels, and no two lie closer than the padding or touch the
// edge.
TEST_F(Sheets, PackedKviSheetIsTightAndApart) {
    struct Img {
        std::string name;
        uint32_t w, h;
    };
    // A 1024 x 768 picture alone fills half of a 2048 x 1024 sheet. The rest must take the other
    // images.
    std::vector<Img> imgs = {{"bg", 1024, 768},
                             {"half", 512, 384},
                             {"ring", 260, 260},
                             {"vig", 256, 256},
                             {"panel", 256, 192}};
    // Tile sizes run from 34 to 60 wide and from 34 to 56 high. For example, i = 5 gives 34 + 35 %
    // 27 = 42 by 34 + 55 % 23 = 43.
    for (uint32_t i = 0; i < 24; ++i)
        imgs.push_back({"t" + std::to_string(i), 34 + (i * 7) % 27, 34 + (i * 11) % 23});
    // Every texel says which image and where it is.
    auto px = [](uint32_t i, uint32_t x, uint32_t y) {
        // Red holds the image index (29 images, at most 224). Green and blue hold the low bytes of
        // x and y, and alpha holds their high bits. For bg this is at most 128 + 3 x 16 + 2 = 178,
        // so no channel overflows.
        return color_rgba(i * 8, x & 255, y & 255, 128 + (x >> 8) * 16 + (y >> 8));
    };
    // A padding of 2 and a largest size of 2048 are the bounds that the distance and size checks
    // below rely on.
    std::vector<std::string> args = {"--tex",      dir_.file("sheet.kvi"),
                                     "--desc",     dir_.file("packed.mml"),
                                     "--prefix",   dir_.path() + "/",
                                     "--padding",  "2",
                                     "--max-size", "2048"};
    for (uint32_t i = 0; i < imgs.size(); ++i) {
        std::vector<Color> buf((size_t)imgs[i].w * imgs[i].h);
        for (uint32_t y = 0; y < imgs[i].h; ++y)
            for (uint32_t x = 0; x < imgs[i].w; ++x) buf[(size_t)y * imgs[i].w + x] = px(i, x, y);
        image_write_png(dir_.file(imgs[i].name + ".png").c_str(), imgs[i].w, imgs[i].h, buf.data());
        // Handles follow this argument order, so entry i of imgs is image i.
        args.push_back(imgs[i].name + "=" + imgs[i].name + ".png");
    }
    run_tool("sheet_packer", args, dir_.path());
    uint32_t w = 0, h = 0, format = 0;
    auto* sheet_px =
        static_cast<Color*>(image_load(dir_.file("sheet.kvi").c_str(), &w, &h, &format));
    ASSERT_NE(sheet_px, nullptr);
    EXPECT_EQ(format, IMAGE_FORMAT_RGBA8888);
    // Any other width or height means the images were placed less tightly than this layout needs.
    EXPECT_EQ(w, 2048u);
    EXPECT_EQ(h, 1024u);

    open_window();
    sprsheet_init(dir_.file("packed.mml").c_str());
    std::vector<RectF> rects;
    for (uint32_t i = 0; i < imgs.size(); ++i) {
        TexHandle tex;
        RectF r;
        sprsheet_get(imgs[i].name.c_str(), &tex, &r);
        ASSERT_EQ(r.right - r.left, imgs[i].w) << imgs[i].name;
        ASSERT_EQ(r.bottom - r.top, imgs[i].h) << imgs[i].name;
        // Each image keeps at least the 2-pixel padding from every sheet edge.
        EXPECT_TRUE(r.left >= 2 && r.top >= 2 && r.right + 2 <= w && r.bottom + 2 <= h)
            << imgs[i].name;
        // Counting mismatches instead of stopping at the first one makes a failure report how much
        // of an image is wrong.
        uint32_t wrong = 0;
        for (uint32_t y = 0; y < imgs[i].h; ++y)
            for (uint32_t x = 0; x < imgs[i].w; ++x)
                wrong += sheet_px[((uint32_t)r.top + y) * w + (uint32_t)r.left + x] != px(i, x, y);
        EXPECT_EQ(wrong, 0u) << imgs[i].name;
        for (uint32_t j = 0; j < rects.size(); ++j) {
            const RectF& o = rects[j];
            // Two rectangles are apart when a gap of at least 2 pixels separates them along x or
            // along y. Overlap on one axis alone is allowed.
            const bool apart = r.left >= o.right + 2 || o.left >= r.right + 2 ||
                               r.top >= o.bottom + 2 || o.top >= r.bottom + 2;
            EXPECT_TRUE(apart) << imgs[i].name << " and " << imgs[j].name;
        }
        // Each image is compared with every earlier one, so each pair is checked once.
        rects.push_back(r);
    }
    free(sheet_px);
    sprsheet_close();
    video_close();
}

// Placement on screen, from the queued rectangles' pixels.
TEST_F(Sheets, DrawPlacement) {
    // A white 32 x 16 source. Its middle, (16, 8), is where the pivot offsets are measured from.
    const std::string img = "(tex white.png) (src \"0,0,32,16\")";
    const struct {
        const char* what;
        std::string body;
        void (*draw)();
        int l, t, r, b;
    } cases[] = {
        // Pivot (4, 4) at scale 2: offset (24, 8), the 64 x 32 rectangle centred on (124, 108).
        {"pivot", "(scale 2) (img s " + img + " (cntr \"4,4\"))",
         [] {
             const Vector2 p{100, 100};
             spr_draw_cntr("s", 0, &p, 0.0f, 1.0f, white);
         },
         92, 92, 156, 124},
        // The call's scale sizes the sprite but not the pivot offset.
        {"call scale", "(scale 2) (img s " + img + " (cntr \"4,4\"))",
         [] {
             // Scale 0.5 gives a 32 x 16 rectangle, while the offset stays (24, 8) from the
             // sheet's scale 2. The centre is therefore (124, 108) again, giving a box of 108..140
             // by 100..116.
             const Vector2 p{100, 100};
             // Handle 0 is s, the only entry in this description.
             spr_draw_cntr_h(0, 0, &p, 0.0f, 0.5f, white);
         },
         108, 100, 140, 116},
        // Turned half way round, the offset points the other way.
        {"rotated pivot", "(scale 2) (img s " + img + " (cntr \"4,4\"))",
         [] {
             const Vector2 p{100, 100};
             // Turned by pi, the offset (24, 8) becomes (-24, -8). The centre moves to (76, 92),
             // and the 64 x 32 box spans 44..108 by 76..108.
             spr_draw_cntr("s", 0, &p, (float)std::numbers::pi, 1.0f, white);
         },
         44, 76, 108, 108},
        {"no pivot", "(img s " + img + ")",
         [] {
             const Vector2 p{50, 50};
             // With the sheet at scale 1, the call's scale of 2 makes 64 x 32 centred on (50, 50):
             // 18..82 by 34..66.
             spr_draw_cntr("s", 0, &p, 0.0f, 2.0f, white);
         },
         18, 34, 82, 66},
        // Destination (10, 10, 0, 0) at scale 0.5 takes the scaled source size.
        {"natural size", "(scale 0.5) (img s " + img + ")",
         [] {
             const RectF d{10, 10, 0, 0};
             // A zero right and bottom mean the natural size: 32 x 16 x 0.5 = 16 x 8 from (10,
             // 10).
             spr_draw("s", 0, &d, white);
         },
         10, 10, 26, 18},
        {"explicit dest", "(scale 0.5) (img s " + img + ")",
         [] {
             const RectF d{5, 6, 20, 30};
             // A full destination is drawn exactly as given, whatever the sheet's scale.
             spr_draw_h(0, 0, &d, white);
         },
         5, 6, 20, 30},
        {"anim natural size",
         "(scale 2) (anim a (tex white.png) (src \"0,0,16,8\") (frames 6) (offset \"16,0\"))",
         [] {
             const RectF d{3, 4, 0, 0};
             // Frame 5's 16 x 8 source at scale 2 fills 32 x 16 from (3, 4), so the frame does not
             // change the size.
             spr_draw_anim("a", 5, 0, &d, white);
         },
         3, 4, 35, 20},
        {"anim centred",
         "(scale 2) (anim a (tex white.png) (src \"0,0,16,8\") (frames 6) (offset \"16,0\"))",
         [] {
             const Vector2 p{64, 64};
             // Frame 3 at the call's scale of 1.5 on top of the sheet's scale 2 gives 48 x 24
             // centred on (64, 64): 40..88 by 52..76.
             spr_draw_anim_cntr_h(0, 3, 0, &p, 0.0f, 1.5f, white);
         },
         40, 52, 88, 76},
    };
    // Each case gets its own window and sheet, so no queued rectangle or texture carries over from
    // the previous case.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        open_window();
        init(c.body);
        c.draw();
        video_present();
        // Exactly one rectangle queued in layer 0, so the box seen comes from this one draw.
        EXPECT_EQ(rects_in_layer(0), 1u);
        expect_box(c.l, c.t, c.r, c.b, white);
        sprsheet_close();
        video_close();
    }
}

TEST_F(Sheets, DescriptionReading) {
    // Only both pivot components negative mean "no pivot"; the pivot uses the
    // scale read before the entry, sizes the last scale; other nodes are skipped
    // and take no handle; a repeated name finds the first entry; the last
    // prefix serves every entry.
    const std::string path = sheet(
        "(scale 2) (img neg (tex white.png) (src \"0,0,32,16\") (cntr \"-1,5\"))"
        "(note \"not an entry\")"
        "(img none (tex white.png) (src \"0,0,32,16\") (cntr \"-1,-5\"))"
        "(scale 4) (img late (tex white.png) (src \"2,2,12,7\") (cntr \"0,0\"))"
        "(img dup (tex white.png) (src \"1,1,2,2\")) (img dup (tex white.png) (src \"3,3,4,4\"))"
        "(prefix \"" +
        dir_.path() + "/\") (scale 0.25)");
    // Replaces the leading "(sprsheet _ " (12 characters) so that a prefix pointing nowhere comes
    // first. Textures load only because the last prefix wins.
    testutil::write_file(
        path, "(sprsheet _ (prefix \"nowhere/\")" + testutil::read_file(path).substr(12));
    open_window();
    sprsheet_init(path.c_str());
    TexHandle tex;
    RectF src;
    Vector2 pivot;
    const struct {
        const char* name;
        SprHandle handle;
        float px, py;
    } cases[] = {{"neg", 0, 2 * (16 + 1), 2 * (8 - 5)},
                 {"none", 1, 0, 0},
                 {"late", 2, 4 * 7, 4 * 4},
                 {"dup", 3, 0, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(sprsheet_get_handle(c.name), c.handle) << c.name;
        sprsheet_get_ex_h(c.handle, &tex, &src, &pivot);
        EXPECT_FLOAT_EQ(pivot.x, c.px) << c.name;
        EXPECT_FLOAT_EQ(pivot.y, c.py) << c.name;
    }
    sprsheet_get("dup", &tex, &src);
    expect_rect(src, 1, 1, 2, 2);
    // Handle 4 reaches the second dup, which the name cannot find.
    sprsheet_get_h(4, &tex, &src);
    expect_rect(src, 3, 3, 4, 4);
    const Vector2 size = sprsheet_get_size_h(2);
    // Sizes use the last scale, 0.25, even though it comes after every entry: late's 10 x 5 source
    // becomes 2.5 x 1.25.
    EXPECT_FLOAT_EQ(size.x, 0.25f * 10);
    EXPECT_FLOAT_EQ(size.y, 0.25f * 5);
    sprsheet_close();
    video_close();
}

// Frame rectangles: from the grid when it has columns and rows, otherwise
// columns = integer part of (texture width - left) / offset.x.
TEST_F(Sheets, AnimationFrames) {
    const struct {
        const char* layout;
        uint32_t frame;
        float l, t, r, b;
    } cases[] = {
        {"(src \"0,0,16,16\") (grid \"4,2\")", 5, 16, 16, 32, 32},
        {"(src \"0,0,16,16\") (grid \"4,2\")", 0, 0, 0, 16, 16},
        {"(src \"0,0,16,16\")", 5, 16, 16, 32, 32},  // 64 / 16 = 4 columns
        {"(src \"0,0,16,16\")", 3, 48, 0, 64, 16},
        {"(src \"0,0,16,16\") (grid \"3.6,1.4\")", 5, 16, 16, 32, 32},  // rounds to 4 x 1
        {"(src \"0,0,16,16\") (grid \"2,0\")", 5, 16, 16, 32, 32},      // no rows: from the texture
        {"(src \"8,4,18,8\")", 5, 28, 8, 38, 12},                       // (64 - 8) / 16 = 3 columns
        {"(src \"0,0,16,16\") (grid \"-3,2\")", 5, 16, 16, 32, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.layout);
        open_window();
        // Every case has 6 frames and steps 16 pixels across. Only the source and grid change.
        init(std::string("(anim a (tex white.png) (frames 6) (offset \"16,0\") ") + c.layout + ")");
        TexHandle tex;
        RectF src;
        // The frame count comes from the frames field whatever the layout.
        EXPECT_EQ(sprsheet_get_anim_frames_h(0), 6u);
        sprsheet_get_anim("a", c.frame, &tex, &src);
        expect_rect(src, c.l, c.t, c.r, c.b);
        sprsheet_close();
        video_close();
    }
}

// Entries load on first use, preloaded ones at start-up; sizes need no texture.
// Entries sharing a file share one texture, released once per entry at close.
TEST_F(Sheets, LoadingAndSharedTextures) {
    // gone.png and later.png are copies of white.png with their own paths, so they get their own
    // textures.
    testutil::write_file(dir_.file("gone.png"), testutil::read_file(dir_.file("white.png")));
    testutil::write_file(dir_.file("later.png"), testutil::read_file(dir_.file("white.png")));
    open_window();
    init(
        "(img a (tex white.png) (src \"0,0,8,8\")) (img b (tex white.png) (src \"8,8,16,16\"))"
        "(img g (tex gone.png) (src \"0,0,4,4\")) (img l (tex later.png) (src \"0,0,4,4\"))"
        "(preload \"g,a\")");
    // Both files go away after init. g was preloaded and survives, while l is loaded only when
    // first used.
    file_remove(dir_.file("gone.png").c_str());
    file_remove(dir_.file("later.png").c_str());
    TexHandle ta, tb, tg;
    RectF src;
    sprsheet_get("a", &ta, &src);
    sprsheet_get("b", &tb, &src);
    sprsheet_get("g", &tg, &src);  // loaded before its file went away
    // a and b name the same file, so they share one texture. g's own path gives it another.
    EXPECT_EQ(ta, tb);
    EXPECT_NE(ta, tg);
    // The size comes from the source rectangle alone, so it works although l's file is gone.
    const Vector2 size = sprsheet_get_size("l");
    EXPECT_FLOAT_EQ(size.x, 4);
    // EXPECT_EXIT runs the failing lookup in a child process, so this process still has its sheet
    // to close.
    EXPECT_EXIT(sprsheet_get("l", &ta, &src), testing::ExitedWithCode(1),
                "Unable to open file .*later.png");
    sprsheet_close();
    // Both references to white.png are gone: its slot is the first free one.
    const TexHandle fresh = tex_create(4, 4);
    EXPECT_EQ(fresh, std::min(ta, tg));
    tex_free(fresh);
    video_close();
}

// Each case rewrites bad.mml and runs sprsheet_init in a child process that must exit with code 1
// and print the matching message.
TEST_F(Sheets, FatalDescriptions) {
    const struct {
        const char* text;  // whole file
        const char* message;
    } cases[] = {
        {"(sprsheet _ (img a (tex x.png)", "Unable to parse sprsheet desc .*bad.mml"},
        {"(sheet _ (img a (tex x.png)))", "Invalid sprsheet desc .*bad.mml"},
        {"(sprsheet _ (img a))", "No 'tex' field in sprsheet img a"},
        {"(sprsheet _ (img a (src \"0,0,1,1\")))", "No 'tex' field in sprsheet img a"},
        {"(sprsheet _ (anim b (src 0,0,1,1) (frames 3) (offset 1,0)))",
         "No 'tex' field in sprsheet img b"},
        {"(sprsheet _ (anim b (tex x.png) (frames 3)))", "No 'offset' field in sprsheet anim b"},
        {"(sprsheet _ (anim b (tex x.png) (frames 3) (offset 0,0)))",
         "No 'offset' field in sprsheet anim b"},
        {"(sprsheet _ (anim b (tex x.png) (offset 0,1)))",
         "No/wrong 'frames' field in sprsheet anim b"},
        {"(sprsheet _ (anim b (tex x.png) (offset 0,1) (frames 1)))",
         "No/wrong 'frames' field in sprsheet anim b"},
        {"(sprsheet _ (img a (tex x.png)) (preload \"zz,a\"))",
         "Item zz in preload list is undefined!"},
        {"(sprsheet _ (prefix "
         "\"0123456789012345678901234567890123456789012345678901234567890123\"))",
         "prefix .* is longer than 63 characters"},
    };
    for (const auto& c : cases) {
        const std::string path = dir_.file("bad.mml");
        testutil::write_file(path, c.text);
        EXPECT_EXIT(sprsheet_init(path.c_str()), testing::ExitedWithCode(1), c.message) << c.text;
    }
    // A description file that does not exist stops the program as well.
    EXPECT_EXIT(sprsheet_init(dir_.file("absent.mml").c_str()), testing::ExitedWithCode(1),
                "Unable to open file");
}

TEST_F(Sheets, FatalLookups) {
    const std::string body =
        "(img s (tex white.png) (src \"0,0,8,8\"))"
        "(anim a (tex white.png) (src \"0,0,16,16\") (frames 6) (offset \"16,0\") (grid \"4,2\"))"
        "(anim w (tex white.png) (src \"56,0,72,16\") (frames 2) (offset \"16,0\"))";
    // No window is open: names, handles and kinds are checked before any texture is needed.
    init(body);
    TexHandle tex;
    RectF src;
    const Vector2 p{0, 0};
    EXPECT_EQ(sprsheet_get_handle("s"), 0u);
    EXPECT_EXIT(sprsheet_get_handle("nope"), testing::ExitedWithCode(1),
                "Sprite nope does not exist");
    EXPECT_EXIT(spr_draw_cntr("nope", 0, &p, 0, 1, white), testing::ExitedWithCode(1),
                "Sprite nope does not exist");
    EXPECT_EXIT(sprsheet_get("a", &tex, &src), testing::ExitedWithCode(1),
                "Sprite is an animation");
    EXPECT_EXIT(spr_draw_cntr_h(1, 0, &p, 0, 1, white), testing::ExitedWithCode(1),
                "Sprite is an animation");
    EXPECT_EXIT(sprsheet_get_anim("s", 0, &tex, &src), testing::ExitedWithCode(1),
                "Anim is a sprite");
    EXPECT_EXIT(sprsheet_get_anim_frames("s"), testing::ExitedWithCode(1), "Anim is a sprite");
    // The frame lookup needs a texture, so the child opens a window first. Frames run from 0 to 5,
    // and 6 is one past the end.
    EXPECT_EXIT((open_window(), sprsheet_get_anim("a", 6, &tex, &src)), testing::ExitedWithCode(1),
                "Trying to get 6 frame out of 6");
    // (64 - 56) / 16 has integer part 0.
    EXPECT_EXIT((open_window(), sprsheet_get_anim("w", 0, &tex, &src)), testing::ExitedWithCode(1),
                "Anim in texture white.png has a really weird size/place");
    // Each fatal call ran in a child process, so this process still holds the sheet and closes it.
    sprsheet_close();
}
