// Particle systems: descriptions and their fatal messages, emission timing,
// the random draws of each new particle against the seeded generator, system
// lifetimes and memory reuse; drawing on pixels read back from a real window.
#include "korvo/particles.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "content_window.h"
#include "korvo/memory.h"
#include "korvo/utils.h"
#include "test_util.h"

using namespace content;

namespace {

// The properties of a system in file order, with values that emit nothing
// unusual: one white particle a tenth of a second, standing still.
const std::vector<std::pair<std::string, std::string>> kDefaults = {
    {"texture", "white.png"},
    {"tex_source", "0,0,8,8"},
    {"max_particles", "100"},
    {"duration", "1"},
    {"direction", "0"},
    {"emission_rate", "10"},
    {"min_lifetime", "1"},
    {"max_lifetime", "1"},
    {"min_start_dir", "0"},
    {"max_start_dir", "0"},
    {"min_start_speed", "0"},
    {"max_start_speed", "0"},
    {"min_end_dir", "-101"},
    {"max_end_dir", "-101"},
    {"min_end_speed", "-101"},
    {"max_end_speed", "-101"},
    {"min_start_size", "1"},
    {"max_start_size", "1"},
    {"min_end_size", "-101"},
    {"max_end_size", "-101"},
    {"min_start_angle", "0"},
    {"max_start_angle", "0"},
    {"min_end_angle", "-101"},
    {"max_end_angle", "-101"},
    {"min_start_color", "\"255,255,255,255\""},
    {"max_start_color", "\"255,255,255,255\""},
    {"min_end_color", "\"0,0,0,0\""},
    {"max_end_color", "\"0,0,0,0\""},
};

using Props = std::map<std::string, std::string>;

// A "psystem" node: the defaults with `over` replacing values; a value of "-"
// leaves the property out. `extra` is appended after the last property.
std::string psystem(const std::string& name, const Props& over = {},
                    const std::string& extra = "") {
    std::string s = "(psystem " + name;
    for (const auto& [key, value] : kDefaults) {
        auto it = over.find(key);
        const std::string v = it == over.end() ? value : it->second;
        if (v != "-") s += " (" + key + " " + v + ")";
    }
    return s + extra + ")";
}

// Textures without a window: each load hands out the next number.
uint32_t g_loaded = 0, g_freed = 0;
TexHandle stub_load(const char*) { return ++g_loaded; }
void stub_free(TexHandle) { ++g_freed; }

std::vector<PSystem*> g_finished;
void on_finish(PSystem* s) { g_finished.push_back(s); }

class Particles : public testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        g_loaded = g_freed = 0;
        g_finished.clear();
        particles_set_tex_funcs(stub_load, stub_free);
    }
    void TearDown() override {
        particles_close();
        particles_set_tex_funcs(nullptr, nullptr);
        EXPECT_EQ(mem_count(), mem_before_);
    }
    std::string write(const std::string& body, const std::string& root = "particles") {
        testutil::write_file(dir_.file("particles.mml"), "(" + root + " _ " + body + ")");
        return dir_.path() + "/";
    }
    uint32_t init(const std::string& body, uint32_t layer = 3) {
        return particles_init(write(body).c_str(), layer);
    }

    testutil::TempDir dir_;
    uint32_t mem_before_ = 0;
};

PSystem* spawn(const char* name, float x = 0, float y = 0, float dir = 0, bool relative = false,
               PSystemCallback cb = nullptr) {
    const Vector2 pos{x, y};
    return particles_spawn_ex(name, &pos, dir, relative, cb);
}

}  // namespace

TEST_F(Particles, DescriptionValuesAndUnits) {
    const std::string a = psystem("a",
                                  {{"direction", "1.5"},
                                   {"min_start_dir", "90"},
                                   {"max_end_angle", "180"},
                                   {"min_start_color", "\"1,2,3,4\""},
                                   {"max_start_color", "\"257,2,3,4\""},
                                   {"tex_source", "\"1,2,30,40\""}},
                                  " (particles_layer 9)");
    EXPECT_EQ(init(a), 1u);
    const PSystemDesc* d = particles_get_desc(0);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "a");
    EXPECT_FLOAT_EQ(d->direction, 1.5f);  // radians as written
    EXPECT_FLOAT_EQ(d->min_start_dir, 90 * 3.141592653f / 180);
    EXPECT_FLOAT_EQ(d->max_end_angle, 180 * 3.141592653f / 180);
    EXPECT_EQ(d->min_start_color, color_rgba(1, 2, 3, 4));
    EXPECT_EQ(d->max_start_color, color_rgba(1, 2, 3, 4));  // low 8 bits of 257
    EXPECT_FLOAT_EQ(d->tex_source.left, 1);
    EXPECT_FLOAT_EQ(d->tex_source.bottom, 40);
    EXPECT_EQ(d->layer, 9u);
    EXPECT_EQ(d->texture, 1u);
    EXPECT_EQ(particle_stats()->descs, 1u);
    EXPECT_EQ(particles_find_desc("b"), nullptr);
    particles_close();
    EXPECT_EQ(g_freed, 1u);

    // Texture in front of the rest, other nodes in between, default layer.
    std::string c = psystem("c", {{"max_particles", "7"}});
    c.insert(c.find("(duration"), "(note x) ");
    EXPECT_EQ(init(a + c), 2u);
    EXPECT_EQ(particles_find_desc("c")->max_particles, 7u);
    EXPECT_EQ(particles_find_desc("c")->layer, 3u);
}

TEST_F(Particles, DescriptionErrorsAreFatal) {
    std::string tex_late = psystem("t", {{"texture", "-"}});
    tex_late.insert(tex_late.find("(max_particles"), "(texture white.png) ");
    std::string dur_early = psystem("d", {{"duration", "-"}});
    dur_early.insert(dur_early.find("(max_particles"), "(duration 1) ");
    std::string many;
    for (int i = 0; i < 33; ++i) many += psystem("s" + std::to_string(i));
    const struct {
        std::string body, root, message;
    } cases[] = {
        {"(psystem", "particles", "Failed to deserialize particle description file"},
        {psystem("a"), "particle", "Invalid particle description file"},
        {psystem("a") + "(system b)", "particles", "Bad particle system description"},
        {psystem(std::string(33, 'n')), "particles", "Particle system name n{33} is too long"},
        {psystem("a", {{"texture", "-"}}), "particles",
         "Property texture is missing or in wrong place"},
        {tex_late, "particles", "Missing prop tex_source"},
        {dur_early, "particles", "Missing prop duration"},
        {psystem("a", {{"max_end_color", "-"}}), "particles", "Missing prop max_end_color"},
        {many, "particles", "Too many particle systems in particle description file"},
        {psystem("a", {}, " (particles_layer 16)"), "particles",
         "Particle system a: layer 16 is out of range"},
        {psystem("a", {{"max_particles", "262145"}}), "particles",
         "Particle system a: max_particles 262145 is too large"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        const std::string prefix = write(c.body, c.root);
        EXPECT_EXIT(particles_init(prefix.c_str(), 0), testing::ExitedWithCode(1), c.message);
    }
    EXPECT_EXIT(particles_init_ex(nullptr, dir_.file("absent.mml").c_str(), 0),
                testing::ExitedWithCode(1), "Unable to open file");
    // A name at the limit is fine, and nothing is loaded before the whole file is read.
    init(psystem(std::string(32, 'n')) + psystem("b"));
    EXPECT_EQ(g_loaded, 2u);
    EXPECT_EXIT(spawn("nope"), testing::ExitedWithCode(1),
                "Trying to spawn psystem with non-existing description");
    particles_close();
    init("");
    EXPECT_EXIT(spawn("nope"), testing::ExitedWithCode(1),
                "Trying to spawn psystem with non-existing description");
}

// Emission counts per update: interval 1 / rate spent from the accumulator
// while something remains above it.
TEST_F(Particles, EmissionTiming) {
    init(psystem("r10", {{"duration", "100"}, {"min_lifetime", "50"}, {"max_lifetime", "50"}}) +
         psystem("full", {{"duration", "100"},
                          {"max_particles", "3"},
                          {"min_lifetime", "50"},
                          {"max_lifetime", "50"}}));
    PSystem* s = spawn("r10");
    particles_update(5.0f);  // only starts the clock
    EXPECT_EQ(s->count, 0u);
    EXPECT_EQ(s->age, 0.0f);
    particles_update(5.25f);
    EXPECT_EQ(s->count, 2u);  // 0.25 - 0.1 = 0.15, 0.15 - 0.1 = 0.05
    EXPECT_NEAR(s->accumulator, 0.05f, 1e-5);
    particles_update(5.29f);  // 0.05 + 0.04 is not above 0.1
    EXPECT_EQ(s->count, 2u);
    particles_update(5.29f);  // no time passed: nothing happens
    EXPECT_EQ(s->count, 2u);
    particles_update(5.31f);
    EXPECT_EQ(s->count, 3u);

    // At the particle limit the emissions are spent and still counted.
    PSystem* f = spawn("full");
    const uint32_t emitted = particle_stats()->emitted_current;
    EXPECT_EQ(emitted, 3u);
    particles_update(6.26f);  // 0.95 s: 9 emissions each, and a new statistics second
    EXPECT_EQ(f->count, 3u);
    EXPECT_EQ(s->count, 12u);
    EXPECT_EQ(particle_stats()->systems_updated, 2u);
    EXPECT_EQ(particle_stats()->particles_live, 3u);  // counted before emitting
    EXPECT_EQ(particle_stats()->emitted_previous, 3u);
    EXPECT_EQ(particle_stats()->emitted_current, 18u);
    EXPECT_NEAR(f->accumulator, 0.05f, 1e-4);
    // A very high rate at the limit spends its emissions without looping on each.
    particles_close();
    init(psystem("fast", {{"duration", "100"},
                          {"max_particles", "2"},
                          {"emission_rate", "1e30"},
                          {"min_lifetime", "50"},
                          {"max_lifetime", "50"}}));
    f = spawn("fast");
    particles_update(1.0f);
    particles_update(2.0f);
    EXPECT_EQ(f->count, 2u);
    EXPECT_GT(particle_stats()->emitted_current, 1000000000u);
}

// Every value of a new particle against the generator's sequence, in the order
// the values are drawn; values that follow their start draw nothing.
TEST_F(Particles, RandomDrawOrder) {
    const Props ranged = {{"min_lifetime", "0.5"},
                          {"max_lifetime", "2"},
                          {"min_start_dir", "10"},
                          {"max_start_dir", "80"},
                          {"min_start_speed", "1"},
                          {"max_start_speed", "9"},
                          {"min_end_dir", "-120"},
                          {"max_end_dir", "-90"},
                          {"min_end_speed", "3"},
                          {"max_end_speed", "4"},
                          {"min_start_size", "0.5"},
                          {"max_start_size", "2"},
                          {"min_end_size", "-101"},
                          {"max_end_size", "5"},
                          {"min_start_angle", "-30"},
                          {"max_start_angle", "30"},
                          {"min_end_angle", "100"},
                          {"max_end_angle", "200"},
                          {"min_start_color", "\"10,20,30,40\""},
                          {"max_start_color", "\"200,150,100,250\""},
                          {"min_end_color", "\"0,0,0,1\""},
                          {"max_end_color", "\"255,0,0,0\""},
                          {"duration", "100"},
                          {"direction", "0.25"}};
    const Props following = {{"min_lifetime", "0.5"},
                             {"max_lifetime", "2"},
                             {"min_start_dir", "10"},
                             {"max_start_dir", "80"},
                             {"min_end_dir", "-120"},
                             {"max_end_dir", "-101"},
                             {"min_start_angle", "-30"},
                             {"max_start_angle", "30"},
                             {"min_end_angle", "-200"},
                             {"max_end_angle", "-100.5"},
                             {"min_start_color", "\"10,20,30,40\""},
                             {"duration", "100"}};
    init(psystem("ranged", ranged) + psystem("following", following));
    for (const char* name : {"ranged", "following"}) {
        SCOPED_TRACE(name);
        const PSystemDesc* d = particles_find_desc(name);
        const bool follow = std::string(name) == "following";
        rand_init(1234);
        PSystem* s = spawn(name, 7, 8, 0.5f);
        particles_update(1.0f);
        particles_update(1.55f);  // 5 particles, born at age 0.55
        ASSERT_EQ(s->count, 5u);

        rand_init(1234);
        const float sdir = 0.5f + d->direction;
        for (uint32_t i = 0; i < s->count; ++i) {
            const Particle& p = s->particles[i];
            Particle e{};
            e.birth = 0.55f;
            e.death = s->age + lerp(d->min_lifetime, d->max_lifetime, rand_float());
            e.start_dir = lerp(d->min_start_dir, d->max_start_dir, rand_float()) + sdir;
            e.start_speed = lerp(d->min_start_speed, d->max_start_speed, rand_float());
            e.start_color = color_lerp(d->min_start_color, d->max_start_color, rand_float());
            e.start_size = lerp(d->min_start_size, d->max_start_size, rand_float());
            e.start_angle = lerp(d->min_start_angle, d->max_start_angle, rand_float());
            e.end_dir =
                follow ? e.start_dir : lerp(d->min_end_dir, d->max_end_dir, rand_float()) + sdir;
            e.end_speed =
                follow ? e.start_speed : lerp(d->min_end_speed, d->max_end_speed, rand_float());
            e.end_color = follow ? e.start_color
                                 : color_lerp(d->min_end_color, d->max_end_color, rand_float());
            // For "ranged" one bound below -100 is not enough to follow.
            e.end_size =
                follow ? e.start_size : lerp(d->min_end_size, d->max_end_size, rand_float());
            e.end_angle =
                follow ? e.start_angle : lerp(d->min_end_angle, d->max_end_angle, rand_float());
            SCOPED_TRACE(i);
            EXPECT_NEAR(p.birth, s->age, 1e-6);
            EXPECT_EQ(p.death, e.death);
            EXPECT_EQ(p.pos, (Vector2{7, 8}));
            EXPECT_EQ(p.start_dir, e.start_dir);
            EXPECT_EQ(p.start_speed, e.start_speed);
            EXPECT_EQ(p.end_dir, e.end_dir);
            EXPECT_EQ(p.end_speed, e.end_speed);
            EXPECT_EQ(p.start_color, e.start_color);
            EXPECT_EQ(p.end_color, e.end_color);
            EXPECT_EQ(p.start_size, e.start_size);
            EXPECT_EQ(p.end_size, e.end_size);
            EXPECT_EQ(p.start_angle, e.start_angle);
            EXPECT_EQ(p.end_angle, e.end_angle);
        }
        // Nothing else was drawn.
        const uint32_t next = rand_uint();
        rand_init(1234);
        for (int k = 0; k < (follow ? 6 : 11) * 5; ++k) rand_float();
        EXPECT_EQ(rand_uint(), next);
        particles_close();
        init(psystem("ranged", ranged) + psystem("following", following));
    }
}

TEST_F(Particles, MotionAndDeath) {
    init(psystem("mover", {{"max_particles", "1"},
                           {"duration", "100"},
                           {"emission_rate", "1"},
                           {"min_lifetime", "2"},
                           {"max_lifetime", "2"},
                           {"min_start_dir", "90"},
                           {"max_start_dir", "90"},
                           {"min_start_speed", "10"},
                           {"max_start_speed", "10"},
                           {"min_end_dir", "0"},
                           {"max_end_dir", "0"},
                           {"min_end_speed", "30"},
                           {"max_end_speed", "30"}}));
    PSystem* s = spawn("mover", 100, 50);
    particles_update(1.0f);
    particles_update(2.5f);  // born at age 1.5, dies at 3.5
    ASSERT_EQ(s->count, 1u);
    particles_update(3.0f);  // half a second in: f = 0.25, the direction and speed lerped
    const float dir = lerp(90 * 3.141592653f / 180, 0, 0.25f), speed = lerp(10, 30, 0.25f);
    EXPECT_FLOAT_EQ(s->particles[0].pos.x, 100 + 0.5f * speed * cosf(dir));
    EXPECT_FLOAT_EQ(s->particles[0].pos.y, 50 + 0.5f * speed * sinf(dir));
    particles_update(4.5f);  // age 3.5 reaches the death: gone, a new one born
    EXPECT_EQ(s->count, 1u);
    EXPECT_FLOAT_EQ(s->particles[0].birth, 3.5f);
    EXPECT_EQ(particle_stats()->died_current + particle_stats()->died_previous, 1u);
}

// A system ends in the first update in which its age exceeds its duration and
// no particle is left; its callback runs then.
TEST_F(Particles, SystemEndsAndCallsBack) {
    init(psystem("short",
                 {{"emission_rate", "2"}, {"min_lifetime", "0.5"}, {"max_lifetime", "0.5"}}) +
         psystem("forever", {{"duration", "1e30"}, {"emission_rate", "0"}}));
    PSystem* s = spawn("short", 0, 0, 0, false, on_finish);
    PSystem* f = spawn("forever", 0, 0, 0, false, on_finish);
    particles_update(10.0f);
    particles_update(10.6f);  // age 0.6: one particle, dies at 1.1
    EXPECT_EQ(s->count, 1u);
    particles_update(10.9f);  // age 0.9
    EXPECT_TRUE(g_finished.empty());
    particles_update(11.2f);  // age 1.2: the particle dies, the system ends
    ASSERT_EQ(g_finished.size(), 1u);
    EXPECT_EQ(g_finished[0], s);
    EXPECT_EQ(particles_live_systems(), 1u);
    particles_update(100.0f);
    EXPECT_EQ(particles_live_systems(), 1u);
    EXPECT_EQ(f->count, 0u);
    // Close: live systems vanish without their callbacks.
    particles_close();
    EXPECT_EQ(g_finished.size(), 1u);
}

// Systems and particle arrays come back to the pool and the arena: a long run
// of spawns and ends takes no new memory once warmed up, whatever the order.
TEST_F(Particles, MemoryIsReused) {
    init(psystem("a", {{"max_particles", "500"},
                       {"duration", "0.2"},
                       {"min_lifetime", "0.05"},
                       {"max_lifetime", "0.3"}}) +
         psystem("big", {{"max_particles", "20000"},
                         {"duration", "0.5"},
                         {"emission_rate", "1000"},
                         {"min_lifetime", "0.1"},
                         {"max_lifetime", "0.2"}}));
    rand_init(7);
    float t = 1.0f;
    particles_update(t);
    auto run = [&](int frames) {
        for (int i = 0; i < frames; ++i) {
            if (i % 3 == 0) spawn("a", (float)i, 0);
            if (i % 40 == 0) spawn("big", 0, (float)i);
            t += 1.0f / 60;
            particles_update(t);
        }
    };
    run(600);
    MemStats before, after;
    mem_stats(&before);
    run(1200);
    mem_stats(&after);
    EXPECT_EQ(after.n_allocations, before.n_allocations);
    EXPECT_GT(particle_stats()->particles_live, 0u);
}

// Drawing, on pixels: size, colour and angle interpolated at mid-life; a
// relative system moved after spawning carries its particles along, another
// stays where its particles were born.
TEST(ParticlesDraw, PixelsAtMidLife) {
    [[maybe_unused]] WindowLeakScope leak_scope;
    testutil::TempDir dir;
    const uint32_t mem_before = mem_count();
    write_png(dir.file("white.png"), 8, 8, [](uint32_t, uint32_t) { return white; });
    const Props p = {{"tex_source", "\"0,0,8,2\""},
                     {"max_particles", "1"},
                     {"duration", "100"},
                     {"emission_rate", "1"},
                     {"min_lifetime", "2"},
                     {"max_lifetime", "2"},
                     {"min_start_size", "1"},
                     {"max_start_size", "1"},
                     {"min_end_size", "3"},
                     {"max_end_size", "3"},
                     {"min_end_angle", "180"},
                     {"max_end_angle", "180"},
                     {"min_start_color", "\"255,0,0,255\""},
                     {"max_start_color", "\"255,0,0,255\""},
                     {"min_end_color", "\"0,0,255,255\""},
                     {"max_end_color", "\"0,0,255,255\""}};
    testutil::write_file(
        dir.file("particles.mml"),
        "(particles _ " + psystem("bar", p) + psystem("top", p, "(particles_layer 12)") + ")");
    open_window();
    ASSERT_EQ(particles_init((dir.path() + "/").c_str(), 5), 2u);
    const Vector2 at_a{20, 30}, at_b{100, 20};
    PSystem* rel = particles_spawn_ex("bar", &at_a, 0, true, nullptr);
    particles_spawn("top", &at_b, 0);
    particles_update(1.0f);
    particles_update(2.5f);  // born at age 1.5
    rel->pos = Vector2{64, 64};
    particles_update(3.5f);  // f = 0.5: size 2 (16 x 4), angle 90 degrees
    particles_draw();
    video_present();
    EXPECT_EQ(rects_in_layer(5), 1u);
    EXPECT_EQ(rects_in_layer(12), 1u);
    const Color mid = color_lerp(color_rgba(255, 0, 0, 255), color_rgba(0, 0, 255, 255), 0.5f);
    expect_box(62, 56, 66, 72, mid);   // upright 4 x 16 about the moved system
    expect_box(98, 12, 102, 28, mid);  // where its particle was born
    EXPECT_EQ(pixel(20, 30), grey);
    particles_close();
    video_close();
    EXPECT_EQ(mem_count(), mem_before);
}
