// The renderer under a real window (Xvfb with Mesa when there is no screen):
// frames are drawn, presented and read back with glReadPixels.
#include "korvo/sys_gfx_sdl.h"

#include <GL/gl.h>
#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "korvo/image.h"
#include "korvo/memory.h"
#include "korvo/sys_misc_sdl.h"
#include "pixels.h"
#include "private_display.h"
#include "test_util.h"

using namespace testutil;

namespace {

using testutil::WindowLeakScope;

constexpr int win = 64;
constexpr Color grey = color_rgba(128, 128, 128, 255);
constexpr Color white = color_rgba(255, 255, 255, 255);

// A window pixel (x right, y down) of the frame presented last.
Color pixel(int x, int y) { return testutil::read_pixel(x, y, win); }

std::string rgb(Color c) {
    return std::to_string(c & 0xFF) + "," + std::to_string((c >> 8) & 0xFF) + "," +
           std::to_string((c >> 16) & 0xFF);
}

// Colour comparison with a little room for rounding in the blend units.
void expect_pixel(int x, int y, Color want) {
    Color got = pixel(x, y);
    for (int shift = 0; shift < 24; shift += 8) {
        int a = (got >> shift) & 0xFF, b = (want >> shift) & 0xFF;
        if (std::abs(a - b) > 2) {
            ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << rgb(got) << ", expected "
                          << rgb(want);
            return;
        }
    }
}

// A texture of w x h pixels of one colour, or of one colour per pixel.
TexHandle solid(uint32_t w, uint32_t h, Color c) {
    TexHandle t = tex_create(w, h);
    std::vector<Color> px(w * h, c);
    tex_blit(t, px.data(), 0, 0, w, h);
    return t;
}

RectF rect(float l, float t, float r, float b) { return RectF{l, t, r, b}; }

class Video : public testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        video_clear_color(grey);
        // Nearest filtering: texel edges stay sharp for the pixel checks.
        video_init_exr(win, win, win, win, "korvo test", false);
    }
    void TearDown() override {
        video_close();
        EXPECT_EQ(mem_count(), mem_before_);
    }
    void draw(TexHandle t, uint32_t layer, RectF dest, Color c, const RectF* src = nullptr) {
        video_draw_rect(t, layer, src, &dest, c);
    }
    void line(uint32_t layer, float x0, float y0, float x1, float y1, Color c) {
        Vector2 a{x0, y0}, b{x1, y1};
        video_draw_line(layer, &a, &b, c);
    }
    uint32_t mem_before_ = 0;
    WindowLeakScope leak_scope_;
};

}  // namespace

TEST_F(Video, LayerOrderLinesAndBlendModes) {
    TexHandle w = solid(4, 4, white);
    const Color red = color_rgba(255, 0, 0, 255), green = color_rgba(0, 255, 0, 255),
                blue = color_rgba(0, 0, 255, 255);
    // Queued out of layer order on purpose.
    draw(w, 2, rect(40, 0, 64, 16), white);
    draw(w, 1, rect(0, 0, 32, 16), green);
    draw(w, 0, rect(0, 0, 64, 16), red);
    line(1, 0, 8.5f, 64, 8.5f, blue);  // above layer 1's rectangles, below layer 2's

    video_set_blendmode(3, BM_MULTIPLY);
    draw(w, 3, rect(0, 20, 16, 36), color_rgba(128, 255, 0, 255));
    draw(w, 4, rect(16, 20, 32, 36), color_rgba(255, 0, 0, 128));  // normal, half alpha
    video_set_blendmode(5, BM_ADD);
    draw(w, 5, rect(32, 20, 48, 36), color_rgba(50, 0, 0, 255));
    // A layer without rectangles keeps the blend function in force (add).
    video_set_blendmode(6, BM_MULTIPLY);
    line(6, 0, 40.5f, 64, 40.5f, red);
    video_present();

    expect_pixel(4, 4, green);
    expect_pixel(36, 4, red);
    expect_pixel(50, 4, white);
    expect_pixel(16, 8, blue);
    expect_pixel(36, 8, blue);
    expect_pixel(50, 8, white);
    expect_pixel(8, 28, color_rgba(64, 128, 0, 255));    // multiply: 128 x 128 / 255
    expect_pixel(24, 28, color_rgba(191, 64, 64, 255));  // half of red over grey
    expect_pixel(40, 28, color_rgba(178, 128, 128, 255));
    expect_pixel(56, 28, grey);
    expect_pixel(20, 40, color_rgba(255, 128, 128, 255));  // added, not multiplied
    expect_pixel(20, 44, grey);

    const VideoStats* s = video_stats();
    EXPECT_EQ(s->frame, 1u);
    EXPECT_EQ(video_get_frame(), 1u);
    EXPECT_EQ(s->rects, 6u);
    EXPECT_EQ(s->lines, 2u);
    EXPECT_EQ(s->layers, 16u);
    EXPECT_EQ(s->layer_rects[1], 1u);
    EXPECT_EQ(s->layer_lines[6], 1u);
    EXPECT_EQ(s->sorted_layers, 0u);
    EXPECT_EQ(s->binds, 1u);  // one texture, bound once across all layers
    EXPECT_EQ(s->batches, 6u + 16u);

    // The queues are empty after presenting; blend modes stay set.
    video_present();
    EXPECT_EQ(video_stats()->rects, 0u);
    EXPECT_EQ(video_stats()->batches, 16u);
    EXPECT_EQ(video_get_frame(), 2u);
    expect_pixel(4, 4, grey);
    tex_free(w);
}

TEST_F(Video, RotationTintZeroSizeDestinationAndTextureScale) {
    const Color red = color_rgba(255, 0, 0, 255), blue = color_rgba(0, 0, 255, 255),
                green = color_rgba(0, 255, 0, 255);
    // 2 x 2: left column red, right column blue.
    TexHandle split = tex_create(2, 2);
    const Color split_px[4] = {red, blue, red, blue};
    tex_blit(split, split_px, 0, 0, 2, 2);
    // A quarter turn about the centre (32, 10): the right half ends up below.
    RectF d = rect(20, 8, 44, 12);
    video_draw_rect_rotated(split, 0, nullptr, &d, (float)M_PI / 2, white);

    // Source (0, 0, 32, 16) at (10, 30) with right = bottom = 0: (10, 30)-(42, 46).
    TexHandle big = solid(32, 16, white);
    RectF src = rect(0, 0, 32, 16);
    draw(big, 1, rect(10, 30, 0, 0), color_rgba(255, 255, 0, 255), &src);

    // Scale 2 without a source shows the texture's top-left quarter only.
    TexHandle quad = tex_create(4, 4);
    std::vector<Color> q(16, blue);
    q[0] = q[1] = q[4] = q[5] = green;
    tex_blit(quad, q.data(), 0, 0, 4, 4);
    tex_scale(quad, 2.0f);
    draw(quad, 2, rect(48, 48, 64, 64), white);
    video_present();

    expect_pixel(32, 0, red);
    expect_pixel(32, 20, blue);
    expect_pixel(24, 10, grey);
    expect_pixel(40, 10, grey);

    expect_pixel(10, 30, color_rgba(255, 255, 0, 255));
    expect_pixel(41, 45, color_rgba(255, 255, 0, 255));
    expect_pixel(42, 45, grey);
    expect_pixel(41, 46, grey);
    expect_pixel(9, 30, grey);

    expect_pixel(49, 49, green);
    expect_pixel(62, 62, green);
    tex_free(split);
    tex_free(big);
    tex_free(quad);
}

TEST_F(Video, LayerTransformsAndLines) {
    const Color green = color_rgba(0, 255, 0, 255), blue = color_rgba(0, 0, 255, 255);
    TexHandle w = solid(4, 4, white);
    const float shift[6] = {1, 0, 32, 0, 1, 16};  // translate by (32, 16)
    const float scale2[6] = {2, 0, 0, 0, 2, 0};   // double about the origin
    video_set_transform(1, shift);
    video_set_transform(2, scale2);
    draw(w, 1, rect(0, 0, 8, 8), green);
    line(1, 0, 20.5f, 8, 20.5f, blue);      // drawn at y 36.5, x 32..40
    draw(w, 2, rect(2, 24, 6, 28), white);  // drawn over (4, 48)-(12, 56)
    video_present();
    expect_pixel(36, 20, green);
    expect_pixel(4, 4, grey);
    expect_pixel(36, 36, blue);
    expect_pixel(4, 36, grey);
    expect_pixel(5, 49, white);
    expect_pixel(11, 55, white);
    expect_pixel(13, 55, grey);

    // Removing the transform draws in place again.
    video_set_transform(1, nullptr);
    draw(w, 1, rect(0, 0, 8, 8), green);
    video_present();
    expect_pixel(4, 4, green);
    expect_pixel(36, 20, grey);
    tex_free(w);
}

TEST_F(Video, SortingBatchesAndBindsThroughStats) {
    std::vector<TexHandle> tex;
    std::vector<Color> colours;
    for (uint32_t i = 0; i < 6; ++i) {
        colours.push_back(color_rgba((uint8_t)(40 * i), (uint8_t)(255 - 40 * i), 100, 255));
        tex.push_back(solid(2, 2, colours[i]));
        ASSERT_EQ(tex[i], i);
    }
    struct Frame {
        const char* name;
        std::vector<std::vector<uint32_t>> layers;  // texture per queued rectangle
        uint32_t top_colour;  // texture seen at (4, 4): drawn last in layer 0 (or 1)
        uint32_t binds, quad_batches, sorted_layers;
    };
    const Frame frames[] = {
        // Two rectangles stay as queued: 3 is drawn over 5. Layer 1's 5-3-5 is
        // drawn 3-5-5; texture 3 is still bound from layer 0.
        {"two kept, three sorted", {{5, 3}, {5, 3, 5}}, 5, 3, 4, 1},
        {"twelve alternating", {{2, 1, 2, 1, 2, 1, 2, 1, 2, 1, 2, 1}}, 1, 12, 12, 1},
        {"nine counting-sorted", {{2, 1, 0, 2, 1, 0, 2, 1, 0}}, 2, 3, 3, 1},
        {"grouped but unordered", {{2, 2, 2, 0, 0, 0, 1, 1, 1}}, 2, 3, 3, 1},
        {"as many changes as textures", {{1, 1, 1, 2, 2, 2, 0, 0, 0, 1}}, 1, 4, 4, 1},
        {"eight by insertion", {{4, 3, 2, 1, 0, 4, 3, 2}}, 4, 5, 5, 1},
    };
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        uint32_t count = 0;
        for (uint32_t layer = 0; layer < f.layers.size(); ++layer)
            for (uint32_t t : f.layers[layer]) {
                draw(tex[t], layer, rect(0, 0, 8, 8), white);
                ++count;
            }
        video_present();
        const VideoStats* s = video_stats();
        EXPECT_EQ(s->binds, f.binds);
        EXPECT_EQ(s->batches, f.quad_batches + 16);
        EXPECT_EQ(s->sorted_layers, f.sorted_layers);
        EXPECT_EQ(s->rects, count);
        EXPECT_EQ(s->layer_rects[0], f.layers[0].size());
        EXPECT_EQ(s->texture_slots, 6u);
        expect_pixel(4, 4, colours[f.top_colour]);
    }
    for (TexHandle t : tex) tex_free(t);
}

TEST_F(Video, TextureSlotsAreSharedByPathAndReused) {
    TempDir dir;
    const std::string path = dir.file("t.png");
    std::vector<Color> px(8 * 4, color_rgba(10, 200, 30, 255));
    image_write_png(path.c_str(), 8, 4, px.data());

    TexHandle a = tex_load(path.c_str());
    TexHandle b = tex_load(path.c_str());
    EXPECT_EQ(a, b);
    uint32_t w = 0, h = 0;
    tex_size(a, &w, &h);
    EXPECT_EQ(w, 8u);
    EXPECT_EQ(h, 4u);
    tex_free(a);  // one load still outstanding
    TexHandle other = tex_create(4, 4);
    EXPECT_NE(other, a);
    draw(a, 0, rect(0, 0, 8, 8), white);
    video_present();
    expect_pixel(4, 4, color_rgba(10, 200, 30, 255));

    tex_free(a);  // now released: the next texture takes the slot
    TexHandle reused = tex_create(2, 2);
    EXPECT_EQ(reused, a);
    // The filter sees the decoded pixels before upload.
    TexHandle filtered = tex_load_filter(path.c_str(), [](Color* p, uint32_t w, uint32_t h) {
        for (uint32_t i = 0; i < w * h; ++i) p[i] = color_rgba(250, 0, 250, 255);
    });
    EXPECT_EQ(filtered, 2u);
    draw(filtered, 0, rect(0, 0, 8, 8), white);
    video_present();
    expect_pixel(4, 4, color_rgba(250, 0, 250, 255));
    EXPECT_EQ(video_stats()->texture_slots, 3u);
    tex_free(other);
    tex_free(reused);

    // Textures left at close are reported, not fatal.
    testing::internal::CaptureStderr();
    video_close();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: Texture " + path + " still unfreed!"), std::string::npos) << err;
    EXPECT_NE(err.find("INFO: Video closed"), std::string::npos);
    video_init_exr(win, win, win, win, "korvo test", false);  // for TearDown
}

TEST(VideoWindow, VirtualSpaceIsStretchedOverTheWindow) {
    [[maybe_unused]] WindowLeakScope leak_scope;
    const uint32_t mem_before = mem_count();
    uint32_t nw = 0, nh = 0;
    video_get_native_resolution(&nw, &nh);
    EXPECT_GT(nw, 0u);
    EXPECT_GT(nh, 0u);
    video_clear_color(grey);
    video_init_exr(win, win / 2, 128, 128, "stretched", false);
    EXPECT_FLOAT_EQ(video_x_size_factor(), 2.0f);
    EXPECT_FLOAT_EQ(video_y_size_factor(), 4.0f);
    TexHandle w = solid(2, 2, white);
    RectF d{0, 0, 64, 128};  // left half of the virtual space
    video_draw_rect(w, 0, nullptr, &d, white);
    video_present();
    uint8_t p[4];
    glReadBuffer(GL_BACK);
    glReadPixels(16, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_EQ(p[0], 255);
    glReadPixels(48, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_EQ(p[0], 128);
    tex_free(w);
    video_close();
    EXPECT_EQ(mem_count(), mem_before);
}

// The probe's connection is the one the window opens on: the game connects to
// the display once, not twice, before its first frame.
TEST(VideoWindow, ProbeLeavesTheDisplayOpenForTheWindow) {
    [[maybe_unused]] WindowLeakScope leak_scope;
    const std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
    ASSERT_FALSE(display.empty());
    char error[128] = "";
    unsetenv("DISPLAY");
    EXPECT_EQ(video_probe_display(error, sizeof error), DisplayProbe::no_display);
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    setenv("DISPLAY", display.c_str(), 1);
    ASSERT_EQ(video_probe_display(error, sizeof error), DisplayProbe::ok) << error;
    EXPECT_NE(SDL_WasInit(SDL_INIT_VIDEO), 0u);
    video_clear_color(grey);
    video_init_exr(win, win, win, win, "probed", false);
    video_present();
    uint8_t p[4];
    glReadBuffer(GL_BACK);
    glReadPixels(8, 8, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    EXPECT_EQ(p[0], 128);
    video_close();
    EXPECT_EQ(SDL_WasInit(SDL_INIT_VIDEO), 0u);
}

TEST(VideoWindow, FatalErrors) {
    TempDir dir;
    const std::string odd = dir.file("odd.png"), rgb565 = dir.file("rgb565.kvi"),
                      junk = dir.file("junk.png");
    std::vector<Color> px(300 * 256, white);
    image_write_png(odd.c_str(), 300, 256, px.data());
    image_write_kvi_quick(rgb565.c_str(), 4, 4, IMAGE_FORMAT_RGB565, px.data());
    write_file(junk, "this is not an image");
    auto open = [] { video_init(win, win, "fatal"); };
    EXPECT_EXIT((open(), tex_create(48, 32)), testing::ExitedWithCode(1),
                "ERROR: Texture dimensions must be power of 2");
    EXPECT_EXIT((open(), tex_create(0, 4)), testing::ExitedWithCode(1),
                "ERROR: Texture dimensions must be power of 2");
    EXPECT_EXIT((open(), tex_create(1u << 20, 4)), testing::ExitedWithCode(1),
                "ERROR: Can't create texture so large!");
    EXPECT_EXIT((open(), tex_load(odd.c_str())), testing::ExitedWithCode(1),
                "odd.png: Texture dimensions is not power of 2");
    EXPECT_EXIT((open(), tex_load(rgb565.c_str())), testing::ExitedWithCode(1),
                "rgb565.kvi: Only RGBA8888 pixel format is supported");
    EXPECT_EXIT((open(), tex_load(junk.c_str())), testing::ExitedWithCode(1),
                "junk.png: Unable to decode image");
}

namespace {

// Moves the real pointer to a screen position and lets the window see it.
void pointer_to(int x, int y) {
    auto r =
        run_process("/usr/bin/xdotool", {"mousemove", std::to_string(x), std::to_string(y)}, ".");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (int i = 0; i < 4; ++i) system_update();
}

// Runs xdotool with "mousedown" or "mouseup" for the left button and lets
// the window see it.
void xdo(const char* what) {
    auto r = run_process("/usr/bin/xdotool", {what, "1"}, ".");
    ASSERT_EQ(r.exit_status, 0) << r.err;
    for (int i = 0; i < 4; ++i) system_update();
}

// Presses the left button: whether the press is seen as a press.
bool button_goes_down() {
    auto r = run_process("/usr/bin/xdotool", {"mousedown", "1"}, ".");
    for (int i = 0; i < 10; ++i) {
        system_update();
        if (mouse_down(MBTN_LEFT)) return r.exit_status == 0;
    }
    return false;
}

Vector2 pointer() {
    uint32_t x = 0, y = 0;
    mouse_pos(&x, &y);
    return {(float)x, (float)y};
}

}  // namespace

// A window smaller than the screen, switched on and off and on again: the
// texture loaded before draws the same pixels, the virtual space still fills
// the window and the pointer still reads in virtual coordinates.
TEST(VideoWindow, FullscreenKeepsTexturesAndTheVirtualSpace) {
    // Alone in its display: fullscreen covers the screen and grabs the pointer.
    PrivateDisplay display;
    ASSERT_TRUE(display.ok());
    [[maybe_unused]] WindowLeakScope leak_scope;
    const uint32_t mem_before = mem_count();
    TempDir dir;
    const std::string path = dir.file("quad.png");
    const Color red = color_rgba(255, 0, 0, 255), green = color_rgba(0, 255, 0, 255),
                blue = color_rgba(0, 0, 255, 255);
    std::vector<Color> px(4 * 4, red);  // left half red, right half green, one blue texel
    for (int y = 0; y < 4; ++y)
        for (int x = 2; x < 4; ++x) px[y * 4 + x] = green;
    px[3 * 4 + 0] = blue;
    image_write_png(path.c_str(), 4, 4, px.data());

    EXPECT_FALSE(video_is_fullscreen());
    EXPECT_FALSE(video_set_fullscreen(true));  // no window: nothing to switch
    EXPECT_FALSE(video_is_fullscreen());

    constexpr int w = 256, h = 192;  // over a 512 x 384 virtual space
    video_clear_color(grey);
    video_init_exr(w, h, 2 * w, 2 * h, "fullscreen", false);
    const TexHandle tex = tex_load(path.c_str());
    // The texture over the virtual rectangle (64, 64)-(320, 320): window
    // (32, 32)-(160, 160), 32 pixels a texel.
    auto frame = [&] {
        RectF d{64, 64, 320, 320};
        video_draw_rect(tex, 0, nullptr, &d, white);
        video_present();
        std::vector<Color> seen;
        for (auto [x, y] : {std::pair{40, 40},
                            {130, 40},
                            {40, 150},
                            {150, 150},
                            {20, 20},
                            {170, 100},
                            {w - 1, h - 1}})
            seen.push_back(testutil::read_pixel(x, y, h));
        return seen;
    };
    const std::vector<Color> before = frame();
    ASSERT_EQ(before, (std::vector<Color>{red, green, blue, green, grey, grey, grey}));

    struct Step {
        bool fullscreen;
        const char* log;
    } steps[] = {{true, "Switched to fullscreen"},
                 {true, nullptr},  // already so: nothing happens
                 {false, "Switched to windowed mode"},
                 {true, "Switched to fullscreen"}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.fullscreen ? "on" : "off");
        testing::internal::CaptureStderr();
        EXPECT_TRUE(video_set_fullscreen(s.fullscreen));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(video_is_fullscreen(), s.fullscreen);
        EXPECT_EQ(err.find("Switched"), s.log ? err.find(s.log) : std::string::npos) << err;
        EXPECT_FLOAT_EQ(video_x_size_factor(), 2.0f);
        EXPECT_FLOAT_EQ(video_y_size_factor(), 2.0f);
        for (int i = 0; i < 3; ++i) system_update();  // the switch's own events
        EXPECT_EQ(frame(), before);
        GLint viewport[4] = {};
        glGetIntegerv(GL_VIEWPORT, viewport);
        EXPECT_EQ(viewport[2], w);
        EXPECT_EQ(viewport[3], h);
    }

    // Fullscreen on a 1024 x 768 screen with no mode of the window's size:
    // the window shows centred, at (384, 288). Its centre is the centre of
    // the virtual space, and its corners are its corners.
    ASSERT_TRUE(video_is_fullscreen());
    struct Point {
        int screen_x, screen_y;
        Vector2 virt;
    } points[] = {{512, 384, {256, 192}},
                  {384, 288, {0, 0}},
                  {384 + 255, 288 + 191, {510, 382}},
                  {384 + 10, 288 + 100, {20, 200}}};
    for (const Point& p : points) {
        pointer_to(p.screen_x, p.screen_y);
        EXPECT_EQ(pointer(), p.virt) << p.screen_x << "," << p.screen_y;
    }

    // A click that switches: the switch ends the pointer grab that would have
    // brought the button's release to the window, so the release is lost. The
    // button must not stay down, and the next click must go down again.
    for (bool on : {false, true}) {
        SCOPED_TRACE(on ? "on" : "off");
        // Inside the window in the mode it is in (windowed: at the top left).
        pointer_to(on ? 100 : 484, on ? 100 : 388);
        ASSERT_TRUE(button_goes_down());
        EXPECT_TRUE(video_set_fullscreen(on));
        xdo("mouseup");
        EXPECT_FALSE(mouse_pressed(MBTN_LEFT));
        pointer_to(on ? 484 : 100, on ? 388 : 100);
        EXPECT_TRUE(button_goes_down());
        xdo("mouseup");
    }

    EXPECT_TRUE(video_set_fullscreen(false));
    tex_free(tex);
    video_close();
    EXPECT_FALSE(video_is_fullscreen());
    EXPECT_EQ(mem_count(), mem_before);
}

// A window the program does not own (SDL_WINDOWID: drawing into another
// program's window) cannot be switched in place: the mode stays, with a
// warning, and the textures keep drawing.
TEST(VideoWindow, FullscreenRefusedKeepsTheWindowAsItIs) {
    PrivateDisplay display;
    ASSERT_TRUE(display.ok());
    [[maybe_unused]] WindowLeakScope leak_scope;
    // Another program's window to draw into.
    const pid_t host = fork();
    if (host == 0) {
        execlp("xmessage", "xmessage", "-geometry", "64x64+0+0", "-name", "korvo-host", "host",
               (char*)nullptr);
        _exit(127);
    }
    std::string id;
    for (int i = 0; i < 100 && id.empty(); ++i) {
        usleep(50 * 1000);
        auto r = run_process("/usr/bin/xdotool", {"search", "--classname", "korvo-host"}, ".");
        if (r.exit_status == 0) id = split_lines(r.out).at(0);
    }
    ASSERT_FALSE(id.empty());
    const uint32_t mem_before = mem_count();
    setenv("SDL_WINDOWID", id.c_str(), 1);
    video_clear_color(grey);
    video_init_exr(win, win, win, win, "embedded", false);
    unsetenv("SDL_WINDOWID");
    TexHandle t = solid(4, 4, color_rgba(0, 0, 255, 255));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(video_set_fullscreen(true));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("WARNING: Unable to switch to fullscreen"), std::string::npos) << err;
    EXPECT_FALSE(video_is_fullscreen());
    RectF d{0, 0, 32, 32};
    video_draw_rect(t, 0, nullptr, &d, white);
    video_present();
    EXPECT_EQ(pixel(8, 8), color_rgba(0, 0, 255, 255));
    EXPECT_EQ(pixel(40, 40), grey);
    tex_free(t);
    video_close();
    EXPECT_EQ(mem_count(), mem_before);
    kill(host, SIGTERM);
    waitpid(host, nullptr, 0);
}

// The background colour and video_init_exr's nearest filtering last for the
// run: a window opened after a close still has them.
TEST(VideoWindow, BackgroundAndNearestFilteringOutlastAWindow) {
    [[maybe_unused]] WindowLeakScope leak_scope;
    const Color red = color_rgba(255, 0, 0, 255), blue = color_rgba(0, 0, 255, 255);
    video_clear_color(grey);
    video_init_exr(win, win, win, win, "first", false);
    video_close();
    video_init_ex(win, win, win, win, "second", false);
    TexHandle t = tex_create(2, 1);
    const Color px[2] = {red, blue};
    tex_blit(t, px, 0, 0, 2, 1);
    RectF d{0, 0, 64, 32};  // each texel 32 pixels wide
    video_draw_rect(t, 0, nullptr, &d, white);
    video_present();
    EXPECT_EQ(pixel(30, 10), red);  // linear filtering would blend in blue here
    EXPECT_EQ(pixel(33, 10), blue);
    EXPECT_EQ(pixel(30, 50), grey);
    tex_free(t);
    video_close();
}
