// The game's shipped content: every sprite sheet, font, sound, description
// and tuning file under zeppa2_assets/ loads through the engine's own
// readers, and holds what the start-up, the simulation and the effects name.
#define STB_VORBIS_HEADER_ONLY
#include <gtest/gtest.h>
#include <stb/stb_vorbis.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "content_window.h"
#include "korvo/files.h"
#include "korvo/font.h"
#include "korvo/image.h"
#include "korvo/memory.h"
#include "korvo/mfx.h"
#include "korvo/mml.h"
#include "korvo/particles.h"
#include "korvo/sprsheet.h"
#include "korvo/sys_snd_sdl.h"
#include "korvo/wav.h"

namespace {

const char* const kSimSprites[] = {
    "background", "vignette",        "g_sparkles",      "circle",         "bubble_b",
    "bubble_w",   "double_bubble_b", "double_bubble_w", "gravity_b",      "gravity_w",
    "time_b",     "time_w",          "triple_bubble_b", "triple_bubble_w"};

const char* const kUiSprites[] = {"star",          "star_empty",          "lock",      "panel",
                                  "level_button",  "level_button_locked", "icon_back", "icon_next",
                                  "icon_restart",  "icon_menu",           "icon_play", "icon_pause",
                                  "icon_sound_on", "icon_sound_off"};

// Every effect the simulation triggers.
const char* const kSimEffects[] = {
    "spawn",       "random_spawn", "a+a",          "aa+a",         "aa+aa",     "aa+bb",
    "aa+b",        "win",          "grav_explode", "time_explode", "grav_grow", "time_grow",
    "grav_vanish", "time_vanish",  "grav_shrink",  "time_shrink",  "time+b",    "grav+b",
    "a+b",         "grav_join",    "force_field",  "lose_vanish"};

const char* const kTweaks[] = {"max_speed",
                               "ball_mass",
                               "grav_mass",
                               "linear_damp",
                               "angular_damp",
                               "mass_increase_factor",
                               "collission_trigger_sqr_d",
                               "overlap_resolve_factor",
                               "ffield_strength",
                               "ffield_radius",
                               "ffield_freq",
                               "ffield_lifetime",
                               "gravity_max_dist",
                               "gravity_strength",
                               "time_max_dist",
                               "time_strength",
                               "time_pulse_speed",
                               "spawn_anim_len",
                               "spawn_maxspeed",
                               "spawn_maxrot",
                               "ghost_lifetime",
                               "ghost_maxrot",
                               "vignette_delay",
                               "vignette_duration",
                               "touch_push_dist"};

// One screen class's sheet and the factor that turns a force-field radius
// into the "circle" sprite's drawing scale.
struct SheetClass {
    const char* path;
    float circle_scale_per_unit;
};
const SheetClass kSheets[] = {{"zeppa2_assets/sprsheet_320p.mml", 1.0f / 64},
                              {"zeppa2_assets/sprsheet_640p.mml", 1.0f / 64},
                              {"zeppa2_assets/sprsheet_768p.mml", 1.0f / 128},
                              {"zeppa2_assets/sprsheet_1536p.mml", 2.0f / 128}};

// Runs in the source tree, where the asset paths are relative to.
class Content : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(chdir(KORVO_SOURCE_DIR), 0);
        mem_before_ = mem_count();
    }
    void TearDown() override { EXPECT_EQ(mem_count(), mem_before_); }
    uint32_t mem_before_ = 0;
};

// A parsed MML file, released at scope end.
struct Doc {
    MMLObject mml{};
    bool ok = false;
    explicit Doc(const char* path) {
        char* text = txtfile_read(path);
        ok = mml_deserialize(&mml, text);
        mem_free(text);
    }
    ~Doc() {
        if (ok) mml_free(&mml);
    }
    NodeIdx root() { return mml_root(&mml); }
    std::vector<NodeIdx> children(NodeIdx n) {
        std::vector<NodeIdx> out;
        for (NodeIdx c = mml_get_first_child(&mml, n); c; c = mml_get_next(&mml, c))
            out.push_back(c);
        return out;
    }
    std::string name(NodeIdx n) { return mml_get_name(&mml, n); }
    std::string value(NodeIdx n) { return mml_getval_str(&mml, n); }
};

// 16-bit samples of a WAV file, every channel interleaved.
std::vector<int16_t> wav_samples(const std::string& path, WavFile** keep = nullptr) {
    WavFile* w = wav_load(path.c_str());
    std::vector<int16_t> s(w->data_size / 2);
    if (w->bits_per_sample == 16) memcpy(s.data(), w->data, s.size() * 2);
    if (keep)
        *keep = w;
    else
        wav_free(w);
    return s;
}

// The largest step between neighbouring samples of one channel, and the
// step from the last sample back to the first (the loop point).
void loop_steps(const std::vector<int16_t>& s, int channels, int channel, int* inner, int* seam) {
    *inner = 0;
    const size_t n = s.size() / (size_t)channels;
    for (size_t i = 1; i < n; ++i)
        *inner =
            std::max(*inner, std::abs(s[i * channels + channel] - s[(i - 1) * channels + channel]));
    *seam = std::abs(s[channel] - s[(n - 1) * channels + channel]);
}

}  // namespace

// Every sprite the simulation and the menus use exists in all four sets, its
// texture loads, and it has the same size in virtual units in every set (the
// retina sets have twice the texels at half the sheet scale).
TEST_F(Content, SpriteSheetsHoldEverySpriteAtOneSizeInEveryClass) {
    [[maybe_unused]] content::WindowLeakScope leaks;
    content::open_window();
    std::map<std::string, Vector2> first_size;
    for (const SheetClass& sc : kSheets) {
        SCOPED_TRACE(sc.path);
        sprsheet_init(sc.path);
        std::vector<const char*> names(std::begin(kSimSprites), std::end(kSimSprites));
        names.insert(names.end(), std::begin(kUiSprites), std::end(kUiSprites));
        for (const char* name : names) {
            const SprHandle h = sprsheet_get_handle(name);
            TexHandle tex;
            RectF src;
            sprsheet_get_h(h, &tex, &src);
            EXPECT_GT(src.right - src.left, 0) << name;
            const Vector2 size = sprsheet_get_size_h(h);
            if (!strcmp(name, "background") || !strcmp(name, "vignette") || !strcmp(name, "circle"))
                continue;  // stretched over the screen, or scaled per class below
            auto [it, fresh] = first_size.emplace(name, size);
            if (!fresh) {
                EXPECT_NEAR(size.x, it->second.x, 1.0f) << name;
                EXPECT_NEAR(size.y, it->second.y, 1.0f) << name;
            }
        }
        // A plain bubble is 32 units across (radius 16), a gravity ball's sprite
        // 48 (drawn at radius / 24), a time ball's body 64 (drawn at half
        // scale); each sprite has two units of clear border.
        EXPECT_NEAR(sprsheet_get_size("bubble_w").x, 36, 0.5f);
        EXPECT_NEAR(sprsheet_get_size("double_bubble_b").x, 60, 0.5f);
        EXPECT_NEAR(sprsheet_get_size("double_bubble_b").y, 36, 0.5f);
        EXPECT_NEAR(sprsheet_get_size("gravity_b").x, 52, 0.5f);
        EXPECT_GE(sprsheet_get_size("time_w").x, 64);
        // The force-field ring, drawn at this class's scale for a field of
        // radius 160, spans the field's diameter (and a thin border).
        EXPECT_NEAR(sprsheet_get_size("circle").x * 160 * sc.circle_scale_per_unit, 320, 12);
        sprsheet_close();
    }
    video_close();
}

// The GUI style's texture: every fixed rectangle of the default style is
// painted (its centre texel is opaque) and the rest of the texture is free.
TEST_F(Content, GuiTextureFillsTheDefaultStyleRectangles) {
    uint32_t w = 0, h = 0, format = 0;
    uint32_t* px = static_cast<uint32_t*>(image_load("zeppa2_assets/gui.png", &w, &h, &format));
    ASSERT_NE(px, nullptr);
    ASSERT_EQ(w, 256u);
    ASSERT_EQ(h, 256u);
    const RectF rects[] = {{1, 26, 129, 50},   {1, 1, 129, 25},  {1, 164, 129, 188},
                           {1, 139, 129, 163}, {1, 51, 197, 67}, {34, 68, 66, 84},
                           {1, 68, 33, 84}};
    for (const RectF& r : rects) {
        const uint32_t cx = (uint32_t)((r.left + r.right) / 2),
                       cy = (uint32_t)((r.top + r.bottom) / 2);
        EXPECT_GE(px[cy * w + cx] >> 24, 200u) << r.left << "," << r.top;
    }
    EXPECT_EQ(px[230 * w + 230] >> 24, 0u);
    free(px);
}

// Fonts the GUI, the tuning panel and the menus load.
TEST_F(Content, FontsLoadAndMeasureText) {
    [[maybe_unused]] content::WindowLeakScope leaks;
    content::open_window();
    for (const char* f :
         {"nova.bft", "varela.bft", "text_1x.bft", "text_2x.bft", "title_1x.bft", "title_2x.bft"}) {
        SCOPED_TRACE(f);
        const FontHandle font =
            font_load_exp((std::string("zeppa2_assets/") + f).c_str(), 1.0f, "zeppa2_assets/");
        EXPECT_GT(font_width(font, "Level 12"), font_width(font, "Level"));
        EXPECT_GT(font_height(font), 10);
        font_free(font);
    }
    EXPECT_TRUE(file_exists("zeppa2_assets/DejaVu-LICENSE.txt"));
    video_close();
}

// The effects description defines every effect the simulation triggers; each
// sound it names is a WAV the sound module reads, below full scale; each
// particle system it names exists in both particle descriptions.
TEST_F(Content, EffectsNameOnlyExistingSoundsAndParticleSystems) {
    Doc fx("zeppa2_assets/effects.mml");
    ASSERT_TRUE(fx.ok);
    ASSERT_EQ(fx.name(fx.root()), "mfx");
    std::set<std::string> sounds, effects, systems;
    std::string prefix;
    for (NodeIdx n : fx.children(fx.root())) {
        if (fx.name(n) == "prefix") prefix = fx.value(n);
        if (fx.name(n) == "sounds")
            for (NodeIdx s : fx.children(n)) sounds.insert(fx.value(s));
        if (fx.name(n) == "effects")
            for (NodeIdx e : fx.children(n)) {
                effects.insert(fx.value(e));
                for (NodeIdx sub : fx.children(e)) {
                    if (fx.name(sub) == "sound")
                        EXPECT_TRUE(sounds.count(fx.value(sub))) << fx.value(sub);
                    else if (fx.name(sub) == "particles")
                        systems.insert(fx.value(sub));
                    else
                        ADD_FAILURE() << "sub-effect " << fx.name(sub);
                }
            }
    }
    for (const char* e : kSimEffects) EXPECT_TRUE(effects.count(e)) << e;
    EXPECT_TRUE(sounds.count("GravityField.wav"));
    EXPECT_TRUE(sounds.count("TimeWarp.wav"));
    for (const std::string& s : sounds) {
        SCOPED_TRACE(s);
        WavFile* w = nullptr;
        const std::vector<int16_t> samples = wav_samples(prefix + s, &w);
        EXPECT_EQ(w->bits_per_sample, 16);
        EXPECT_EQ(w->channels, 1);
        EXPECT_EQ(w->sample_rate, 44100u);
        wav_free(w);
        int peak = 0;
        for (int16_t v : samples) peak = std::max(peak, std::abs((int)v));
        EXPECT_GT(peak, 3000);
        EXPECT_LT(peak, 24000);  // headroom for several sounds at once
    }
    for (const char* file : {"zeppa2_assets/particles.mml", "zeppa2_assets/particles_small.mml"}) {
        SCOPED_TRACE(file);
        Doc ps(file);
        ASSERT_TRUE(ps.ok);
        ASSERT_EQ(ps.name(ps.root()), "particles");
        std::set<std::string> defined;
        for (NodeIdx n : ps.children(ps.root())) {
            defined.insert(ps.value(n));
            const NodeIdx tex = mml_get_child(&ps.mml, n, "texture");
            ASSERT_NE(tex, 0u);
            EXPECT_TRUE(file_exists(("zeppa2_assets/" + ps.value(tex)).c_str()));
        }
        EXPECT_LE(defined.size(), 32u);
        for (const std::string& s : systems) EXPECT_TRUE(defined.count(s)) << s;
    }
}

// The ambient sounds and the music loop without a seam: the step across the
// loop point is no larger than the largest step inside the sound, and the
// music's length fills the stream's buffers exactly, so no silence is padded.
TEST_F(Content, LoopsRepeatWithoutASeam) {
    for (const char* f : {"zeppa2_assets/GravityField.wav", "zeppa2_assets/TimeWarp.wav",
                          "zeppa2_assets/FieldHum.wav"}) {
        SCOPED_TRACE(f);
        const std::vector<int16_t> s = wav_samples(f);
        int inner = 0, seam = 0;
        loop_steps(s, 1, 0, &inner, &seam);
        EXPECT_LE(seam, inner);
    }
    int channels = 0, rate = 0;
    short* pcm = nullptr;
    const int frames = stb_vorbis_decode_filename(KORVO_SOURCE_DIR "/zeppa2_assets/music.ogg",
                                                  &channels, &rate, &pcm);
    ASSERT_GT(frames, 0);
    EXPECT_EQ(channels, 2);
    EXPECT_EQ(rate, 44100);
    EXPECT_EQ(frames % 8192, 0);
    std::vector<int16_t> s(pcm, pcm + (size_t)frames * channels);
    free(pcm);
    for (int c = 0; c < 2; ++c) {
        int inner = 0, seam = 0;
        loop_steps(s, 2, c, &inner, &seam);
        EXPECT_LE(seam, inner);
    }
}

// Both tuning files hold the 25 simulation values in order, in group "sim",
// each inside its range.
TEST_F(Content, TweakFilesHoldEverySimulationValueInRange) {
    for (const char* file : {"zeppa2_assets/tweaks.mml", "zeppa2_assets/tweaks_small.mml"}) {
        SCOPED_TRACE(file);
        Doc tw(file);
        ASSERT_TRUE(tw.ok);
        ASSERT_EQ(tw.name(tw.root()), "tweakables");
        const std::vector<NodeIdx> groups = tw.children(tw.root());
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(tw.value(groups[0]), "sim");
        const std::vector<NodeIdx> vars = tw.children(groups[0]);
        ASSERT_EQ(vars.size(), std::size(kTweaks));
        for (size_t i = 0; i < vars.size(); ++i) {
            EXPECT_EQ(tw.name(vars[i]), "float");
            EXPECT_EQ(tw.value(vars[i]), kTweaks[i]);
            const float v = mml_getval_float(&tw.mml, mml_get_child(&tw.mml, vars[i], "="));
            const float lo = mml_getval_float(&tw.mml, mml_get_child(&tw.mml, vars[i], "min"));
            const float hi = mml_getval_float(&tw.mml, mml_get_child(&tw.mml, vars[i], "max"));
            EXPECT_LE(lo, v) << kTweaks[i];
            EXPECT_LE(v, hi) << kTweaks[i];
        }
    }
}

// The level list: fifty levels "l1".."l50" in order, each with at most 64
// spawns of known kinds, every spawn (with its radius) inside the smallest
// field the game uses, 480 x 320, so it spawns at every screen class.
TEST_F(Content, LevelsAreFiftyAndEverySpawnLiesInsideTheSmallField) {
    Doc lv("zeppa2_assets/levels.mml");
    ASSERT_TRUE(lv.ok);
    ASSERT_EQ(lv.name(lv.root()), "levels");
    const std::vector<NodeIdx> levels = lv.children(lv.root());
    ASSERT_EQ(levels.size(), 50u);
    const std::set<std::string> kinds = {"b", "w", "db", "dw", "gb", "gw", "tb", "tw"};
    for (size_t i = 0; i < levels.size(); ++i) {
        const std::string name = lv.value(levels[i]);
        SCOPED_TRACE(name);
        EXPECT_EQ(name, "l" + std::to_string(i + 1));
        const NodeIdx par = mml_get_child(&lv.mml, levels[i], "par_time");
        ASSERT_NE(par, 0u);
        EXPECT_GT(mml_getval_float(&lv.mml, par), 0);
        const NodeIdx spawns = mml_get_child(&lv.mml, levels[i], "spawns");
        ASSERT_NE(spawns, 0u);
        const std::vector<NodeIdx> list = lv.children(spawns);
        EXPECT_GE(list.size(), 2u);
        EXPECT_LE(list.size(), 64u);
        for (NodeIdx s : list) {
            const std::string kind = lv.name(s);
            EXPECT_TRUE(kinds.count(kind)) << kind;
            const NodeIdx size_node = mml_get_child(&lv.mml, s, "s");
            const float size = size_node ? mml_getval_float(&lv.mml, size_node) : 0.0f;
            EXPECT_GE(size, 0);
            EXPECT_LE(size, 2);
            float r = kind[0] == 'd' ? 24 : 16;
            if (kind[0] == 'g' || kind[0] == 't') r = 16 + 4 * size;
            const Vector2 p = mml_getval_vec2(&lv.mml, s);
            const float x = 240 + p.x, y = 160 + p.y;
            EXPECT_TRUE(x - r >= 0 && x + r < 480 && y - r >= 0 && y + r < 320)
                << kind << " at " << p.x << "," << p.y;
        }
    }
}

namespace {
float fake_now = 1.0f;
float fake_clock() { return fake_now; }
}  // namespace

// The effects and particle descriptions load through their real modules at
// both screen classes' particle files, and every effect the simulation
// triggers plays: each spawns particle systems that live and then end.
TEST_F(Content, EveryEffectLoadsAndSpawnsItsParticles) {
    [[maybe_unused]] content::WindowLeakScope leaks;
    content::open_window();
    sound_init();
    for (const char* file : {"particles.mml", "particles_small.mml"}) {
        SCOPED_TRACE(file);
        EXPECT_EQ(particles_init_ex("zeppa2_assets/", file, 4), 9u);
        mfx_init("zeppa2_assets/effects.mml");
        mfx_preload();  // every sound file loads
        mfx_set_clock(fake_clock);
        auto advance = [](float seconds) {
            for (int i = 0; i < (int)(seconds * 60); ++i) {
                fake_now += 1.0f / 60;
                mfx_update();
                particles_update(fake_now);
                sound_update();
            }
        };
        advance(0.1f);
        for (const char* name : kSimEffects) {
            SCOPED_TRACE(name);
            const Vector2 at = {64, 64};
            mfx_trigger_ex(name, &at, 0.5f);
            advance(0.1f);
            EXPECT_GT(particle_stats()->systems_updated, 0u);
            EXPECT_GT(particle_stats()->particles_live, 0u);
            advance(3.0f);  // everything it spawned has ended
            EXPECT_EQ(particle_stats()->systems_updated, 0u);
        }
        mfx_set_clock(nullptr);
        mfx_close();
        particles_close();
    }
    sound_close();
    video_close();
}
