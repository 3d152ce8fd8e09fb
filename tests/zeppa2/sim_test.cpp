// The bubble simulation, run headless through its driver: reactions set up as
// tiny levels or placed balls, forces, win and loss with the delayed calls,
// the mended faults (no NaN, stale calls, full circle table), long random runs
// for the bookkeeping invariants, determinism and replays.
#include "zeppa2/sim.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "korvo/memory.h"
#include "test_util.h"
#include "zeppa2/levels.h"
#include "zeppa2/simdrv.h"
#include "zeppa2/simreplay.h"

namespace {

// Field size of the default driver config. expect_finite_inside checks positions against it, and
// the wrap cases depend on it: 5 and 470 lie 15 apart across the edge because 470 - 480 - 5 = -15.
constexpr float W = 480, H = 320;

// A level that neither spawns nor loses: random spawning is on (so the loss
// test is off) but its interval never passes.
LevelDef quiet_level() {
    LevelDef l{};
    std::strcpy(l.name, "t");
    // Any random_at turns the loss test off. With an interval of 1e9 seconds no random ball ever
    // appears, even in the longest runs here: 300 steps, or 5 s at 60 steps a second.
    l.random_at = 3;
    l.random_interval = 1e9f;
    return l;
}

// sim_balls also returns dead slots. Only the live ones are copied out, so counts and indices
// refer to the balls a player would see.
std::vector<SimBall> live_balls() {
    uint32_t n = 0;
    const SimBall* b = sim_balls(&n);
    std::vector<SimBall> out;
    for (uint32_t i = 0; i < n; i++)
        if (!b[i].dead) out.push_back(b[i]);
    return out;
}

// A time of -1 places the ball at once without a spawn animation; the merge test sees t stay -1 on
// the result. Flushing makes the ball part of the next step.
void place(Vector2 pos, Vector2 vel, uint32_t flags, float size = 0) {
    sim_spawn(pos, vel, flags, -1.0f, size);
    sim_flush_spawns();
}

// Velocity is stored implicitly as the last move, so it is in units per step, not per second. A
// ball placed at 60 units a second moves 1 unit per step before damping, so its next move is
// linear_damp.
Vector2 vel(const SimBall& b) { return b.pos - b.old_pos; }

// These ASSERTs only leave this helper on failure. The calling test goes on, but the failure is
// still recorded. Wrapping must keep every coordinate in [0, W) and [0, H).
void expect_finite_inside(const SimBall& b) {
    ASSERT_TRUE(std::isfinite(b.pos.x) && std::isfinite(b.pos.y));
    ASSERT_TRUE(std::isfinite(b.old_pos.x) && std::isfinite(b.old_pos.y));
    ASSERT_TRUE(std::isfinite(b.angle) && std::isfinite(b.old_angle));
    ASSERT_GE(b.pos.x, 0.0f);
    ASSERT_LT(b.pos.x, W);
    ASSERT_GE(b.pos.y, 0.0f);
    ASSERT_LT(b.pos.y, H);
}

// Every test starts with the driver open on a quiet level. TearDown closes it and requires the
// memory count to return to its value before SetUp, so a test that closes the driver must open it
// again before it ends.
class Sim : public testing::Test {
protected:
    void SetUp() override {
        mem_before_ = mem_count();
        open(simdrv_default_config());
    }
    void TearDown() override {
        simdrv_close();
        EXPECT_EQ(mem_count(), mem_before_);
    }
    // The level can only be started on an open driver, so opening comes first.
    void open(SimDrvConfig c) {
        simdrv_open(&c);
        LevelDef l = quiet_level();
        simdrv_start_level(&l);
    }
    // The driver is closed before it is opened again. The bounce and absorb cases rely on this:
    // effect counts start from zero for each case.
    void reopen(SimDrvConfig c) {
        simdrv_close();
        open(c);
    }
    uint32_t effects(const char* name) { return simdrv_count(SIMDRV_EFFECT, name); }
    uint32_t achieved(const char* name) { return simdrv_count(SIMDRV_ACHIEVEMENT, name); }
    // The same input is fed for all n steps. The default input has no buttons held.
    void step(uint32_t n = 1, SimDrvInput in = {}) {
        for (uint32_t i = 0; i < n; i++) simdrv_step(&in);
    }
    uint32_t mem_before_ = 0;
};

TEST_F(Sim, ToroidalDistanceTakesTheShortestWrapAndTheFirstOfEqualOnes) {
    struct Case {
        Vector2 a, b, expect;
    } cases[] = {
        {{10, 10}, {20, 30}, {10, 20}},    // plain
        {{5, 100}, {470, 100}, {-15, 0}},  // across the left edge
        {{470, 100}, {5, 100}, {15, 0}},   // across the right edge
        {{100, 5}, {100, 310}, {0, -15}},  // across the top
        {{5, 5}, {475, 315}, {-10, -10}},  // through a corner
        {{0, 0}, {240, 0}, {240, 0}},      // a tie: plain comes first
        {{240, 0}, {0, 0}, {-240, 0}},     // tie again, plain
        {{0, 0}, {0, 160}, {0, 160}},      // vertical tie
    };
    for (const Case& c : cases) {
        Vector2 d{};
        // The result is the shortest vector from a to b, wrapping across the edges, and the return
        // value is its squared length. On a tie, as with 0 to 240 (W/2), the plain vector is
        // chosen over the wrapped one.
        float sq = sim_distance(c.a, c.b, &d);
        EXPECT_EQ(d.x, c.expect.x) << c.a.x << "," << c.a.y << " -> " << c.b.x << "," << c.b.y;
        EXPECT_EQ(d.y, c.expect.y);
        EXPECT_EQ(sq, vec2_length_sq(c.expect));
    }
}

TEST_F(Sim, TwoWhiteSinglesMergeIntoADoubleAtTheirMidpointWithTheMeanVelocity) {
    // The singles start 31 apart, which is less than twice the radius of 16, so they touch in the
    // first step.
    place({100, 100}, {60, 0}, BALL_WHITE);
    place({131, 100}, {0, 60}, BALL_WHITE);
    step();
    auto balls = live_balls();
    ASSERT_EQ(balls.size(), 1u);
    const SimBall& d = balls[0];
    EXPECT_EQ(d.flags, BALL_WHITE | BALL_DOUBLE);
    // A double has radius 24, against 16 for a single.
    EXPECT_EQ(d.radius, 24.0f);
    EXPECT_EQ(d.t, -1.0f);
    // Both moved one damped step before touching.
    float k = sim_tuning()->linear_damp;
    Vector2 a = {100 + k, 100}, b = {131, 100 + k};
    EXPECT_NEAR(d.pos.x, (a.x + b.x) / 2, 1e-4);
    EXPECT_NEAR(d.pos.y, (a.y + b.y) / 2, 1e-4);
    EXPECT_NEAR(vel(d).x, k / 2, 1e-4);
    EXPECT_NEAR(vel(d).y, k / 2, 1e-4);
    EXPECT_EQ(sim_reactions(), 1u);
    EXPECT_EQ(effects("a+a"), 1u);
}

TEST_F(Sim, DoubleAndSingleOfOneColourLeaveATripleGhostAndWinWhenLast) {
    place({100, 100}, {0, 0}, BALL_DOUBLE);
    // The centres are 30 apart and the radii sum to 24 + 16 = 40, so the balls overlap from the
    // start.
    place({100, 130}, {0, 0}, 0);  // below the double's centre: both of its halves touch it
    step();
    EXPECT_TRUE(live_balls().empty());
    uint32_t ng = 0;
    const SimBall* g = sim_ghosts(&ng);
    ASSERT_EQ(ng, 1u);
    EXPECT_EQ(g[0].flags, BALL_TRIPLE);
    EXPECT_EQ(effects("aa+a"), 1u);
    // The win effect fires in the reaction step itself, but the level only counts as solved after
    // the next step.
    EXPECT_EQ(effects("win"), 1u);
    step();
    EXPECT_TRUE(sim_is_solved());
    // The ghost fades out after ghost_lifetime.
    step(61);
    sim_ghosts(&ng);
    EXPECT_EQ(ng, 0u);
}

TEST_F(Sim, TwoDoublesLeaveATripleAndASingleThrownBack) {
    place({100, 100}, {60, 0}, BALL_DOUBLE);
    place({100, 140}, {60, 0}, BALL_DOUBLE);
    step();
    auto balls = live_balls();
    uint32_t ng = 0;
    const SimBall* g = sim_ghosts(&ng);
    ASSERT_EQ(ng, 1u);
    ASSERT_EQ(balls.size(), 1u);
    // Flags 0 means a plain black single, the colour of both doubles.
    EXPECT_EQ(balls[0].flags, 0u);
    // The ghost moves right; the single goes the other way.
    EXPECT_GT(vel(g[0]).x, 0.5f);
    EXPECT_LT(vel(balls[0]).x, -0.5f);
    EXPECT_EQ(effects("aa+aa"), 1u);
    EXPECT_EQ(effects("win"), 0u);
    EXPECT_EQ(sim_reactions(), 1u);
}

TEST_F(Sim, ASingleTouchingADoubleOfTheOtherColourBurstsIntoFour) {
    // Placed apart (a new ball pushes overlapping unlike balls away), the
    // single flies into the double's right half.
    place({200, 160}, {0, 0}, BALL_DOUBLE);
    // At -240 units a second the single moves 4 units per step, damped to 4k. It starts 42 from
    // the double's centre, and 24 + 16 = 40 is the touching distance.
    place({242, 160}, {-240, 0}, BALL_WHITE);
    step();
    auto balls = live_balls();
    ASSERT_EQ(balls.size(), 4u);
    float k = sim_tuning()->linear_damp;
    // The burst centre is the midpoint of the two centres at contact: 200, and 242 moved left by
    // 4k. For k = 1 that gives (200 + 238) / 2 = 219.
    Vector2 c = {(200 + 242 - 4 * k) / 2, 160};
    uint32_t white = 0;
    for (const SimBall& b : balls) {
        Vector2 d{};
        sim_distance(c, b.pos, &d);
        // Each of the four singles sits 16·√2 ≈ 22.63 from that centre, i.e. on the corners of a
        // 32-wide square around it.
        EXPECT_NEAR(vec2_length(d), 16 * std::sqrt(2.0f), 1e-3);
        white += b.flags & BALL_WHITE;
        EXPECT_EQ(b.flags & ~BALL_WHITE, 0u);
    }
    EXPECT_EQ(white, 2u);
    EXPECT_EQ(effects("aa+bb"), 1u);
    EXPECT_EQ(sim_reactions(), 1u);
}

TEST_F(Sim, TwoDoublesOfDifferentColoursBurstIntoSix) {
    place({200, 160}, {0, 0}, BALL_DOUBLE);
    // The centres start 50 apart, just over 24 + 24 = 48. The white double closes the gap by about
    // 4 in the first step.
    place({250, 160}, {-240, 0}, BALL_DOUBLE | BALL_WHITE);
    step();
    EXPECT_EQ(live_balls().size(), 6u);
    EXPECT_EQ(effects("aa+b"), 1u);
}

TEST_F(Sim, BouncesOfUnlikeBallsAndTheirEffects) {
    struct Case {
        uint32_t fa, fb;
        float gap;           // centre distance at the start (no overlap)
        float va, vb;        // units per second along x
        const char* effect;  // null: none
        bool gently;
    } cases[] = {
        {0, BALL_WHITE, 34, 120, -120, "a+b", false},
        // 32.3 -> 31.8: the squared distance changes by 32, at most 50.
        {0, BALL_WHITE, 32.3f, 0, -30, nullptr, true},
        {BALL_GRAVITY, BALL_GRAVITY | BALL_WHITE, 34, 120, -120, nullptr, false},
        {BALL_TIME, BALL_WHITE, 34, 120, -120, "time+b", false},
        {BALL_GRAVITY | BALL_WHITE, BALL_WHITE, 34, 120, -120, "grav+b", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect ? c.effect : "none");
        reopen(simdrv_default_config());
        sim_tuning()->gravity_strength = 0;  // keep the pair's approach as set
        place({200, 160}, {c.va, 0}, c.fa);
        place({200 + c.gap, 160}, {c.vb, 0}, c.fb);
        // In each case with a gap of 34, both balls move 2 units per step toward each other, so
        // one step closes the 34 to about 30, under 32. Neither a reaction nor an explosion may
        // result, only a bounce or nothing.
        step();
        EXPECT_EQ(live_balls().size(), 2u);
        EXPECT_EQ(sim_reactions(), 0u);
        for (const char* name : {"a+b", "time+b", "grav+b"})
            EXPECT_EQ(effects(name) > 0, c.effect && std::strcmp(name, c.effect) == 0) << name;
        EXPECT_EQ(achieved("gently") > 0, c.gently);
        for (const SimBall& b : live_balls()) expect_finite_inside(b);
    }
}

TEST_F(Sim, GravityBallsAbsorbDoubles) {
    struct Case {
        uint32_t g;  // gravity or time ball
        float size;
        uint32_t dbl;
        uint32_t singles;  // left afterwards
        const char* effect;
        float radius;  // of the ball when it survives
    } cases[] = {
        {BALL_GRAVITY, 0, BALL_DOUBLE | BALL_WHITE, 1, "grav_vanish", 0},
        {BALL_GRAVITY, 2, BALL_DOUBLE, 5, "grav_explode", 0},
        {BALL_GRAVITY, 1, BALL_DOUBLE, 0, "grav_grow", 24},
        {BALL_GRAVITY, 1, BALL_DOUBLE | BALL_WHITE, 0, "grav_shrink", 16},
        {BALL_TIME | BALL_WHITE, 0, BALL_DOUBLE, 1, "time_vanish", 0},
        {BALL_TIME | BALL_WHITE, 1, BALL_DOUBLE | BALL_WHITE, 0, "time_grow", 24},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.effect);
        reopen(simdrv_default_config());
        sim_tuning()->gravity_strength = 0;
        place({200, 160}, {0, 0}, c.g, c.size);
        // The special's radius is 16 + 4·size, and the double sits 2 units beyond touching. For
        // size 2 the double is placed at 200 + 16 + 8 + 26 = 250. At -480 units a second it moves
        // 8 units in the step and hits.
        place({200 + 16 + 4 * c.size + 26, 160}, {-480, 0}, c.dbl);
        step();
        EXPECT_EQ(effects(c.effect), 1u);
        EXPECT_EQ(sim_reactions(), 1u);
        auto balls = live_balls();
        uint32_t singles = 0;
        const SimBall* special = nullptr;
        for (const SimBall& b : balls) {
            // Singles are counted as balls that carry only the special's colour bit. The special
            // survives only if a ball with its exact flags is still there.
            if (b.flags == (c.g & BALL_WHITE)) singles++;
            if (b.flags == c.g) special = &b;
        }
        EXPECT_EQ(singles, c.singles);
        if (c.radius > 0) {
            ASSERT_NE(special, nullptr);
            EXPECT_EQ(special->radius, c.radius);
        } else {
            EXPECT_EQ(special, nullptr);
        }
    }
}

TEST_F(Sim, ATimeBallTouchingABlackGravityBallIsJoinedToIt) {
    sim_tuning()->gravity_strength = 0;
    place({200, 160}, {0, 0}, BALL_GRAVITY);
    // The balls start 30 apart, less than 32, so they touch in the first step. Joining gives them
    // one velocity, and it does not count as a reaction.
    place({230, 160}, {-60, 30}, BALL_TIME);
    step();
    auto balls = live_balls();
    ASSERT_EQ(balls.size(), 2u);
    // Both move on with one common velocity.
    EXPECT_NEAR(vel(balls[0]).x, vel(balls[1]).x, 1e-5);
    EXPECT_NEAR(vel(balls[0]).y, vel(balls[1]).y, 1e-5);
    EXPECT_EQ(sim_reactions(), 0u);
}

TEST_F(Sim, ABallLeavingAtTheRightComesBackAtTheLeftWithItsVelocity) {
    place({479, 100}, {120, 0}, 0);
    step();
    auto balls = live_balls();
    ASSERT_EQ(balls.size(), 1u);
    float k = sim_tuning()->linear_damp;
    // At 120 units a second the ball moves 2 damped units in a step, which takes it past 480. It
    // reappears at that overshoot, for k = 1 at 1, and its last move is still 2k.
    EXPECT_NEAR(balls[0].pos.x, 479 + 2 * k - W, 1e-4);
    EXPECT_NEAR(vel(balls[0]).x, 2 * k, 1e-4);
    EXPECT_EQ(balls[0].pos.y, 100);
}

TEST_F(Sim, LossSumsAndSpecialsThatBlockTheWin) {
    struct Case {
        std::vector<uint32_t> kinds;
        bool lost;
    } cases[] = {
        {{0}, true}, {{0, 0}, true},  {{0, 0, 0}, false},
        {{2}, true}, {{2, 0}, false}, {{0, 4, 8}, true},  // the specials do not count ...
        {{4}, true},
    };
    for (const Case& c : cases) {
        reopen(simdrv_default_config());
        // Unlike quiet_level, this level has no random spawning, so the loss test is on.
        LevelDef l{};
        std::strcpy(l.name, "x");
        simdrv_start_level(&l);
        float x = 40;
        for (uint32_t k : c.kinds) {
            place({x, 160}, {0, 0}, k);
            // Balls are placed 120 apart, so no pair touches and the outcome depends only on which
            // balls are present.
            x += 120;
        }
        sim_tuning()->gravity_strength = 0;
        step();
        EXPECT_EQ(sim_is_lost(), c.lost) << c.kinds.size();
        EXPECT_FALSE(sim_is_solved());  // ... but no win while one lives
    }
}

TEST_F(Sim, ALostLevelRestartsAfterTheVignetteAndAStaleCallIsIgnored) {
    LevelDef l{};
    std::strcpy(l.name, "x");
    l.n_spawns = 1;
    l.spawns[0] = {{0, 0}, {0, 0}, 0, 0, 0};
    simdrv_start_level(&l);
    step(2);  // spawned at the end of the first step, lost in the second
    EXPECT_TRUE(sim_is_lost());
    uint32_t first = sim_attempt();
    // vignette_delay + duration / 2 = 3.5 s after the loss.
    step(208);
    // This is one step before the scheduled restart, which then bumps the attempt number.
    EXPECT_EQ(sim_attempt(), first);
    step(1);
    EXPECT_EQ(sim_attempt(), first + 1);
    EXPECT_EQ(effects("lose_vanish"), 1u);

    // A new attempt begun by the player before the restart fires is left alone.
    step(2);
    ASSERT_TRUE(sim_is_lost());
    LevelDef other = quiet_level();
    simdrv_start_level(&other);
    uint32_t mine = sim_attempt();
    place({100, 100}, {0, 0}, 0);
    // 300 steps is 5 s, well past the 3.5 s delay. The restart belonging to the old attempt must
    // not replace the level started here.
    step(300);
    EXPECT_EQ(sim_attempt(), mine);
    EXPECT_EQ(live_balls().size(), 1u);
}

TEST_F(Sim, ASpawnOutsideTheFieldNeverSpawnsAndBlocksTheWin) {
    LevelDef l{};
    std::strcpy(l.name, "x");
    l.n_spawns = 2;
    l.spawns[0] = {{-1000, 0}, {0, 0}, 0, 0, 0};
    l.spawns[1] = {{0, 0}, {0, 0}, 0.5f, 0, BALL_WHITE};
    simdrv_start_level(&l);
    step(60);
    // The spawn at -1000 never comes. The one at 0.5 s has arrived by step 30 of these 60.
    EXPECT_EQ(live_balls().size(), 1u);
    EXPECT_EQ(effects("spawn"), 1u);
    EXPECT_FALSE(sim_is_solved());
    EXPECT_FALSE(sim_is_lost());
}

TEST_F(Sim, ScheduledSpawnsJoinAtTheirTimeWithTheSpawnAnimationTime) {
    LevelDef l{};
    std::strcpy(l.name, "x");
    l.n_spawns = 1;
    l.spawns[0] = {{10, -20}, {60, 0}, 0.5f, 1, BALL_GRAVITY};
    simdrv_start_level(&l);
    step(30);
    EXPECT_TRUE(live_balls().empty());
    step();
    auto balls = live_balls();
    ASSERT_EQ(balls.size(), 1u);
    // The radius 20 is 16 + 4·size with size 1. The spawn offset (10, -20) is taken from the field
    // centre (240, 160), which gives (250, 140).
    EXPECT_EQ(balls[0].radius, 20.0f);
    EXPECT_NEAR(balls[0].inv_mass, 1.0f / (6 * 1.3f), 1e-6);
    // The ball carries the spawn's time of 0.5 as its animation time.
    EXPECT_NEAR(balls[0].t, 0.5f, 1e-6);
    EXPECT_NEAR(balls[0].pos.x, 250, 1e-4);
    EXPECT_NEAR(balls[0].pos.y, 140, 1e-4);
}

TEST_F(Sim, TheForceFieldPullsEveryStepAndAddsCirclesAtMostEveryFfieldFreq) {
    place({300, 160}, {0, 0}, 0);
    // With the pointer 100 units to the left and the left button held, the ball should move left
    // every step.
    SimDrvInput in{{200, 160}, SIMDRV_LEFT};
    float last_x = 300;
    for (int i = 0; i < 30; i++) {
        step(1, in);
        float x = live_balls()[0].pos.x;
        EXPECT_LT(x, last_x) << i;  // pulled toward the pointer every step
        last_x = x;
    }
    EXPECT_EQ(effects("force_field"), 30u);
    uint32_t n = 0;
    sim_ffield_circles(&n);
    // 0.5 s of holding with ffield_freq 0.2: circles at 0, 0.2 and 0.4 s.
    EXPECT_EQ(n, 3u);

    // Pushing drives it away.
    float v0 = vel(live_balls()[0]).x;
    // The right button with the pointer on the same side makes the velocity grow toward +x, away
    // from the pointer.
    step(1, {{200, 160}, SIMDRV_RIGHT});
    EXPECT_GT(vel(live_balls()[0]).x, v0);
}

TEST_F(Sim, ThePointerOnABallsCentreAndCoincidentBallsGiveNoNaN) {
    place({200, 160}, {0, 0}, 0);
    place({200, 160}, {0, 0}, BALL_WHITE);  // same spot, unlike colour: bounce
    place({100, 100}, {0, 0}, BALL_GRAVITY);
    place({100, 100}, {0, 0}, BALL_WHITE);  // joined at one spot
    place({300, 100}, {0, 0}, BALL_GRAVITY);
    place({300, 100}, {0, 0}, BALL_GRAVITY | BALL_WHITE);
    // The pointer rests exactly on the centre of the coincident pair, so every direction the code
    // derives from a zero vector is exercised for 120 steps.
    SimDrvInput in{{200, 160}, SIMDRV_LEFT};
    for (int i = 0; i < 120; i++) {
        step(1, in);
        for (const SimBall& b : live_balls()) expect_finite_inside(b);
    }
    // None of these pairs reacts, so all six balls must still be there after 120 steps.
    EXPECT_EQ(live_balls().size(), 6u);
}

TEST_F(Sim, TheCircleTableHoldsThirtyTwoAndReportsPowerful) {
    // A lifetime of 1 s keeps every circle alive through the whole 60-step run, and the short freq
    // allows frequent additions. The pointer jumps to scattered spots, which fills the table to
    // its fixed size.
    sim_tuning()->ffield_lifetime = 1;
    sim_tuning()->ffield_freq = 0.05f;
    for (int i = 0; i < 60; i++) {
        float x = (float)((i * 137) % 480), y = (float)((i * 71) % 320);
        step(1, {{x, y}, SIMDRV_LEFT});
    }
    uint32_t n = 0;
    sim_ffield_circles(&n);
    EXPECT_EQ(n, SIM_FFIELD_CIRCLES_MAX);
    EXPECT_GT(achieved("powerful"), 0u);
}

TEST_F(Sim, TimeBallsScaleTheStepsOfBallsNearThem) {
    // A white time ball of mass 2 (ball_mass, size 0) with time_strength 2
    // slows a ball at distance d by q = lerp(2, 1, d / time_max_dist): the
    // ball travels 1/q of its step (half at the very centre, f = 0) and keeps
    // a velocity damped for that shorter step. A black one speeds it up.
    for (uint32_t colour : {BALL_WHITE, 0u}) {
        reopen(simdrv_default_config());
        sim_tuning()->time_max_dist = 300;
        place({200, 160}, {0, 0}, BALL_TIME | colour);
        place({200, 100}, {0, 60}, BALL_WHITE);
        step();
        float kd = sim_tuning()->linear_damp;
        // Worked numbers: the mover starts 60 from the time ball, so f = 60/300 = 0.2 and q =
        // lerp(2, 1, 0.2) = 1.8. A white time ball gives a step scale of 1/1.8 ≈ 0.556 and a black
        // one 1.8.
        float q = lerp(2.0f, 1.0f, 60.0f / 300.0f);
        float scale = colour ? 1 / q : q;
        bool seen = false;
        for (const SimBall& b : live_balls()) {
            if (b.flags != BALL_WHITE) continue;
            seen = true;
            // The damping is applied for a fraction of a step: kd raised to the scale. The ball's
            // move of 1 unit per step is damped and scaled, so pos moves by d·scale and the stored
            // move is d.
            float d = std::pow(kd, scale);
            EXPECT_NEAR(b.pos.y, 100 + d * scale, 1e-4);
            EXPECT_NEAR(vel(b).y, d, 1e-5);
        }
        EXPECT_TRUE(seen);
    }
}

TEST_F(Sim, ANextLevelCallWhileInactiveIsCarriedOutAfterReentering) {
    testutil::TempDir dir;
    testutil::write_file(dir.file("levels.mml"),
                         "(levels _ (level l1 (random_at 3) (random_interval 1000000))\n"
                         "          (level l2 (random_at 3) (random_interval 1000000)))\n");
    SimDrvConfig c = simdrv_default_config();
    std::string path = dir.file("levels.mml");
    c.levels_path = path.c_str();
    reopen(c);
    ASSERT_TRUE(simdrv_start("l1"));
    place({100, 100}, {0, 0}, BALL_DOUBLE);
    place({100, 130}, {0, 0}, 0);
    step(2);
    ASSERT_TRUE(sim_is_solved());
    EXPECT_EQ(simdrv_count(SIMDRV_SOLVE, "l1"), 1u);
    // While inactive, the driver keeps the scheduled next-level call instead of running it. It
    // runs only at the first step after reactivation.
    simdrv_set_active(false);  // the menu on top
    // 120 steps is 2 s, long enough for the call to come.
    step(120);                 // the call came and was deferred
    EXPECT_STREQ(sim_level(), "l1");
    simdrv_set_active(true);
    step();
    EXPECT_STREQ(sim_level(), "l2");
    EXPECT_GT(achieved("turns"), 0u);
}

TEST_F(Sim, LongRandomRunsKeepEveryInvariant) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        SimDrvConfig c = simdrv_default_config();
        c.seed = seed;
        reopen(c);
        LevelDef l{};
        std::strcpy(l.name, "r");
        l.random_at = 25;
        l.random_interval = 0.05f;
        l.n_spawns = 4;
        // Spawns at time 0 and 1 add the specials early, and random balls arrive every 0.05 s once
        // the level starts.
        l.spawns[0] = {{-100, 0}, {10, 0}, 0, 1, BALL_GRAVITY};
        l.spawns[1] = {{100, 0}, {0, 10}, 0, 0, BALL_GRAVITY | BALL_WHITE};
        l.spawns[2] = {{0, 80}, {0, 0}, 0, 1, BALL_TIME};
        l.spawns[3] = {{0, -80}, {0, 0}, 0, 0, BALL_TIME | BALL_WHITE};
        simdrv_start_level(&l);
        uint32_t last_reactions = 0;
        for (int i = 0; i < 3000; i++) {
            float a = (float)i * 0.01f;
            // The pointer moves on a curve around the field centre (240, 160) that stays inside
            // the field. The buttons go through three values, changing every 200 steps.
            SimDrvInput in{{240 + 150 * std::cos(a), 160 + 100 * std::sin(a * 1.3f)},
                           (uint8_t)((i / 200) % 3)};
            uint32_t ng0 = 0;
            sim_ghosts(&ng0);
            step(1, in);
            uint32_t n = 0;
            const SimBall* b = sim_balls(&n);
            uint32_t live = 0, dead = 0;
            for (uint32_t j = 0; j < n; j++) {
                if (b[j].dead) {
                    dead++;
                    // A dead slot must have released its collision object, and a live one must
                    // hold one.
                    EXPECT_EQ(b[j].cd_obj, nullptr);
                    continue;
                }
                live++;
                expect_finite_inside(b[j]);
                ASSERT_NE(b[j].cd_obj, nullptr);
            }
            ASSERT_EQ(live + dead, n);
            uint32_t ng = 0;
            const SimBall* g = sim_ghosts(&ng);
            for (uint32_t j = 0; j < ng; j++) {
                ASSERT_TRUE(std::isfinite(g[j].pos.x) && std::isfinite(g[j].pos.y));
            }
            // A reaction is counted once: every new reaction leaves its trace
            // (a ghost, a spawn effect or a changed ball), and the count never drops.
            ASSERT_GE(sim_reactions(), last_reactions);
            last_reactions = sim_reactions();
        }
        EXPECT_GT(sim_reactions(), 10u) << seed;
        uint32_t effects_total = 0;
        for (const char* e :
             {"a+a", "aa+a", "aa+aa", "aa+bb", "aa+b", "grav_grow", "grav_shrink", "grav_explode",
              "grav_vanish", "time_grow", "time_shrink", "time_explode", "time_vanish"})
            effects_total += effects(e);
        // Every reaction triggers exactly one reaction effect.
        EXPECT_EQ(effects_total, sim_reactions()) << seed;
    }
}

// ---- Determinism and replays ------------------------------------------------------

const char* LEVELS =
    "(levels _ (level l1 (random_at 12) (random_interval 0.2)\n"
    "  (spawns _ (gb \"0,0\" (s 1)) (tw \"100,50\") (db \"-100,-50\" (vel \"20,0\")))))\n";

// Runs 900 steps on level l1 with recording on and returns every slot, dead ones included, so the
// comparison also covers slot layout. With keep, the replay is serialized and parsed back into
// keep, which the caller must free.
std::vector<SimBall> run_recorded(const char* levels, uint32_t seed, SimReplay* keep) {
    SimDrvConfig c = simdrv_default_config();
    c.levels_path = levels;
    c.seed = seed;
    c.record_replay = true;
    simdrv_open(&c);
    EXPECT_TRUE(simdrv_start("l1"));
    for (int i = 0; i < 900; i++) {
        float a = (float)i * 0.02f;
        SimDrvInput in{{240 + 120 * std::cos(a), 160 + 90 * std::sin(a)}, (uint8_t)((i / 90) % 3)};
        simdrv_step(&in);
    }
    uint32_t n = 0;
    const SimBall* b = sim_balls(&n);
    std::vector<SimBall> out(b, b + n);
    if (keep) {
        size_t size = 0;
        uint8_t* data = simreplay_serialize(simdrv_replay(), &size);
        char err[128];
        EXPECT_TRUE(simreplay_parse(data, size, keep, err, sizeof err)) << err;
        // The serialized bytes are freed here, so the memory count can return to its start.
        MEM_FREE(data);
    }
    simdrv_close();
    return out;
}

// Comparison is byte by byte over the whole SimBall, so equality means bit-identical floats.
// cd_obj is cleared first because it holds a pointer, which can differ between runs.
void expect_identical(const std::vector<SimBall>& a, const std::vector<SimBall>& b) {
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); i++) {
        SimBall x = a[i], y = b[i];
        x.cd_obj = y.cd_obj = nullptr;
        EXPECT_EQ(std::memcmp(&x, &y, sizeof x), 0) << i;
    }
}

TEST_F(Sim, SameSeedLevelAndInputsGiveBitIdenticalBallsAndAReplayReproducesThem) {
    // run_recorded opens its own driver, so the fixture's driver must be closed first.
    simdrv_close();
    testutil::TempDir dir;
    std::string path = dir.file("levels.mml");
    testutil::write_file(path, LEVELS);
    SimReplay rep{};
    auto first = run_recorded(path.c_str(), 77, &rep);
    auto second = run_recorded(path.c_str(), 77, nullptr);
    expect_identical(first, second);
    EXPECT_FALSE(first.empty());
    auto other = run_recorded(path.c_str(), 78, nullptr);
    // A different seed must change the outcome: either the slot count or at least one position.
    bool differs = other.size() != first.size();
    for (size_t i = 0; !differs && i < first.size(); i++)
        differs = std::memcmp(&first[i].pos, &other[i].pos, sizeof(Vector2)) != 0;
    EXPECT_TRUE(differs);

    // Saved, loaded and played back: the same end state.
    ASSERT_TRUE(simreplay_save(dir.file("run.zrp").c_str(), &rep));
    simreplay_free(&rep);
    char err[128] = "";
    SimReplay loaded{};
    ASSERT_TRUE(simreplay_load(dir.file("run.zrp").c_str(), &loaded, err, sizeof err)) << err;
    EXPECT_EQ(loaded.seed, 77u);
    EXPECT_STREQ(loaded.level, "l1");
    // One step is recorded for each of the 900 driver steps.
    EXPECT_EQ(loaded.steps.size, 900u);
    SimDrvConfig c = simdrv_default_config();
    c.levels_path = path.c_str();
    c.seed = loaded.seed;
    simdrv_open(&c);
    // Playback starts from a driver opened with the replay's seed and the same level file. It must
    // end in the state of the recorded run.
    ASSERT_TRUE(simdrv_play(&loaded, false));
    uint32_t n = 0;
    const SimBall* b = sim_balls(&n);
    expect_identical(first, std::vector<SimBall>(b, b + n));
    simreplay_free(&loaded);
    // Reopen for TearDown.
    simdrv_close();
    open(simdrv_default_config());
}

TEST(SimReplayFile, DamagedFilesAreRefusedWithAClearMessage) {
    uint32_t before = mem_count();
    SimReplay r;
    // Seed 5 and level l7 are what the accepted case checks after parsing.
    simreplay_create(&r, 5, "l7", 480, 320, 480, 320, 0);
    SimReplayStep s1{0, {0, 0}}, s2{SIMREPLAY_LEFT, {12.5f, 30}};
    simreplay_add_step(&r, &s1);
    simreplay_add_step(&r, &s2);
    size_t size = 0;
    uint8_t* data = simreplay_serialize(&r, &size);
    // The two steps add 1 and 9 bytes after the header.
    EXPECT_EQ(size, SIMREPLAY_HEADER_SIZE + 1 + 9);
    simreplay_free(&r);

    // Each case edits a copy of the good bytes, so the cases are independent of each other.
    std::string good(reinterpret_cast<char*>(data), size);
    MEM_FREE(data);
    struct Case {
        std::string bytes;
        const char* message;  // part of the expected message; null: accepted
    } cases[] = {
        {good, nullptr},
        {good.substr(0, 20), "too short"},
        {"XRPL" + good.substr(4), "not a replay"},
        {good.substr(0, 4) + std::string("\x02\0\0\0", 4) + good.substr(8),
         "replay version 2 is not supported (this program reads version 1)"},
        {good.substr(0, size - 3), "ends in step 1 of 2"},
        {good + "x", "after its last step"},
        {good.substr(0, 40) + "\x04" + good.substr(41), "unknown buttons"},
        {good.substr(0, 12) + "abcd" + good.substr(16), "not terminated"},
    };
    for (const Case& c : cases) {
        char err[128] = "";
        SimReplay out{};
        // The parse must fail with a message that contains the expected text, or succeed and give
        // back the seed, the level and both steps.
        bool ok = simreplay_parse(c.bytes.data(), c.bytes.size(), &out, err, sizeof err);
        if (!c.message) {
            ASSERT_TRUE(ok) << err;
            EXPECT_EQ(out.seed, 5u);
            EXPECT_STREQ(out.level, "l7");
            ASSERT_EQ(out.steps.size, 2u);
            // Index 1 is the second step, the one with the left button and a pointer x of 12.5.
            auto* st = static_cast<const SimReplayStep*>(darray_get(&out.steps, 1));
            EXPECT_EQ(st->buttons, SIMREPLAY_LEFT);
            EXPECT_EQ(st->pointer.x, 12.5f);
            simreplay_free(&out);
        } else {
            EXPECT_FALSE(ok) << c.message;
            EXPECT_NE(std::string(err).find(c.message), std::string::npos) << err;
        }
    }
    // Every accepted parse is freed, so the count must match its start.
    EXPECT_EQ(mem_count(), before);
}

}  // namespace

namespace {

TEST(SimReplayTool, PlaysAReplayHeadlessAndPrintsTheOutcome) {
    testutil::TempDir dir;
    std::string levels = dir.file("levels.mml");
    testutil::write_file(levels,
                         "(levels _ (level l1 (par_time 20) (par_reactions 5)\n"
                         "  (spawns _ (db \"0,0\") (b \"0,30\" (t 0.5)))))\n");
    SimDrvConfig c = simdrv_default_config();
    c.levels_path = levels.c_str();
    c.seed = 9;
    c.record_replay = true;
    simdrv_open(&c);
    ASSERT_TRUE(simdrv_start("l1"));
    // Pull at the double for a while, then let go.
    for (int i = 0; i < 120; i++) {
        // The left button is held for the first 20 steps only, then the pointer is released.
        SimDrvInput in{{240, 200}, (uint8_t)(i < 20 ? SIMDRV_LEFT : 0)};
        simdrv_step(&in);
    }
    SimDrvOutcome o = simdrv_outcome();
    ASSERT_TRUE(o.won);
    std::string rep = dir.file("run.zrp");
    ASSERT_TRUE(simreplay_save(rep.c_str(), simdrv_replay()));
    simdrv_close();

    std::string tool = std::string(KORVO_TOOLS_DIR) + "/zeppa_replay";
    auto r = testutil::run_process(tool, {levels, rep}, dir.path());
    EXPECT_EQ(r.exit_status, 0) << r.err;
    char expect[128];
    // The tool's output must match this line character for character, including the time printed
    // to two decimals.
    std::snprintf(expect, sizeof expect, "won l1 time %.2f s reactions 1 score %u steps %u\n",
                  o.time, o.score, o.steps);
    EXPECT_EQ(r.out, expect);
    // 11 + (par_time 20 - whole seconds) + (par_reactions 5 - 1 reaction).
    EXPECT_EQ(o.score, 11u + (20u - (uint32_t)std::lround(o.time)) + 4u);

    // Another version is refused with a clear message.
    std::string bytes = testutil::read_file(rep);
    // Byte 4 is the one the parse test changes to make the version 2.
    bytes[4] = 2;
    testutil::write_file(rep, bytes);
    r = testutil::run_process(tool, {levels, rep}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("replay version 2 is not supported (this program reads version 1)"),
              std::string::npos)
        << r.err;
    // A level the list does not hold.
    testutil::write_file(levels, "(levels _ (level l2))\n");
    // The version is set back to 1, so the only remaining fault is the level missing from the new
    // list.
    bytes[4] = 1;
    testutil::write_file(rep, bytes);
    r = testutil::run_process(tool, {levels, rep}, dir.path());
    EXPECT_EQ(r.exit_status, 1);
    EXPECT_NE(r.err.find("level l1 is not in"), std::string::npos) << r.err;
}

}  // namespace
