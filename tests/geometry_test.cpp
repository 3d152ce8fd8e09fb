/*
 * Unit tests for the geometry library: point, circle and rectangle collisions, rotated rectangles,
 * ray and circle casts, sweeps, cuts, triangles, segments, scalar helpers, point transforms and
 * colour conversions. Fixed cases pin exact behaviour at edges and corners. Seeded random checks
 * compare rotated functions at angle zero against the plain ones, rotated overlap against point
 * sampling, and raycasts against a stepped walk. The helpers and the Rng at the top are shared by
 * all the tests.
 */
#include "korvo/geometry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Float pi, so angles such as pi / 2 are built in float, like the library's angle parameters.
constexpr float pi = std::numbers::pi_v<float>;

// Compares each component against an absolute tolerance, 1e-4 by default.
void expect_near(Vector2 got, Vector2 want, float tol = 1e-4f) {
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
}

// Compares all four edges with one absolute tolerance; passing 0 demands exact equality.
void expect_rect(const RectF& got, const RectF& want, float tol = 1e-4f) {
    EXPECT_NEAR(got.left, want.left, tol);
    EXPECT_NEAR(got.top, want.top, tol);
    EXPECT_NEAR(got.right, want.right, tol);
    EXPECT_NEAR(got.bottom, want.bottom, tol);
}

// A fixed seed makes every run draw the same cases, so an index printed on failure reproduces it.
struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    float uniform(float a, float b) { return std::uniform_real_distribution<float>(a, b)(gen); }
    // Half-integers keep every sum, difference and halving exact.
    float half(int lo, int hi) {
        // Draws an integer in [2 lo, 2 hi] and halves it, giving a multiple of 0.5 in [lo, hi]: a
        // draw of 7 gives 3.5.
        return (float)std::uniform_int_distribution<int>(2 * lo, 2 * hi)(gen) / 2.0f;
    }
    RectF half_rect() {
        // Left and top fall in [-6, 6] and width and height in [0, 6]. Right is never less than
        // left, and zero-width or zero-height rectangles do occur.
        float l = half(-6, 6), t = half(-6, 6);
        return {l, t, l + half(0, 6), t + half(0, 6)};
    }
};

// A negative amount shrinks the rectangle. In the sampling test, half-heights of at least 0.1 keep
// a rectangle shrunk by 0.1 from inverting.
RectF grow(const RectF& r, float by) {
    return {r.left - by, r.top - by, r.right + by, r.bottom + by};
}

}  // namespace

// Points on edges and corners count as contained; being 0.001 outside does not.
TEST(Geometry, RectAndCircleTests) {
    RectF r = {0, 0, 4, 10};
    for (Vector2 p : {Vector2{0, 0}, Vector2{4, 10}, Vector2{4, 5}, Vector2{2, 0}})
        EXPECT_TRUE(rectf_contains_point(&r, &p));
    for (Vector2 p : {Vector2{-0.001f, 5}, Vector2{2, 10.001f}})
        EXPECT_FALSE(rectf_contains_point(&r, &p));

    // Touching counts; a corner counts by the distance to it.
    struct CircleCase {
        Vector2 c;
        float radius;
        bool collides;
    };
    // From (6, 5) the right edge x = 4 is 2 away, so radius 2 touches it. From (7, 14) the nearest
    // corner, (4, 10), is sqrt(9 + 16) = 5 away. A small circle wholly inside still collides.
    const CircleCase circles[] = {
        {{6, 5}, 2, true},       {{6, 5}, 1.99f, false}, {{7, 14}, 5, true},
        {{7, 14}, 4.99f, false}, {{2, 5}, 0.1f, true},
    };
    for (const CircleCase& c : circles) {
        EXPECT_EQ(rectf_circle_collision(&r, &c.c, c.radius), c.collides) << c.c.x << "," << c.c.y;
        // A rotated rectangle at angle 0 must give the same answer.
        EXPECT_EQ(rectf_obb_circle_collision(&r, 0, &c.c, c.radius), c.collides);
    }

    // Inside a circle: every corner strictly inside. All four corners of q are
    // 5 from its centre.
    RectF q = {0, 0, 6, 8};
    Vector2 centre = {3, 4}, off = {3.5f, 4};
    EXPECT_FALSE(rectf_inside_circle(&q, &centre, 5));
    EXPECT_TRUE(rectf_inside_circle(&q, &centre, 5.001f));
    // From (3.5, 4) the left corners are sqrt(3.5^2 + 4^2), about 5.32, away.
    EXPECT_FALSE(rectf_inside_circle(&q, &off, 5.001f));  // the left corners are outside

    // shares_edge touches r along x = 4 and corner touches it only at the point (4, 10); both
    // count. A gap of 0.01 does not.
    RectF shares_edge = {4, 2, 8, 3}, apart = {4.01f, 2, 8, 3}, corner = {4, 10, 5, 11};
    EXPECT_TRUE(rectf_rectf_collision(&r, &shares_edge));
    EXPECT_TRUE(rectf_rectf_collision(&r, &corner));
    EXPECT_FALSE(rectf_rectf_collision(&r, &apart));
    EXPECT_TRUE(interval_collision(5, 1, 2, 3));  // ordered first
    EXPECT_TRUE(interval_collision(2, 3, 5, 1));
    // Ordered, these are [2, 3] and [3.5, 9], which are apart.
    EXPECT_FALSE(interval_collision(3, 2, 3.5f, 9));

    RectF a = {0, 0, 2, 2}, b = {1, 1, 5, 3};
    // The bounding box is the union of both; b's centre is the midpoint of (1, 1) and (5, 3).
    expect_rect(rectf_bbox(&a, &b), {0, 0, 5, 3});
    expect_near(rectf_center(&b), {3, 2});
}

// With half-integer inputs, every rotated or scaled variant at angle 0 and scale 1 must match its
// plain counterpart exactly over 5000 cases, and the rotated bounding box must equal the rectangle
// edge for edge.
TEST(Geometry, RotatedAtAngleZeroAgreesWithPlain) {
    Rng rng(11);
    for (int i = 0; i < 5000; ++i) {
        RectF a = rng.half_rect(), b = rng.half_rect();
        Vector2 p = {rng.half(-7, 13), rng.half(-7, 13)};
        float radius = rng.half(0, 4);
        ASSERT_EQ(rectf_contains_point_rotscale(&a, 0, 1, &p), rectf_contains_point(&a, &p));
        ASSERT_EQ(rectf_obb_circle_collision(&a, 0, &p, radius),
                  rectf_circle_collision(&a, &p, radius));
        bool plain = rectf_rectf_collision(&a, &b);
        ASSERT_EQ(rectf_obb_obb_collision(&a, 0, &b, 0), plain);
        ASSERT_EQ(rectf_aabb_obb_collision(&a, &b, 0), plain);
        RectF box = rectf_obb_bbox(&a, 0);
        ASSERT_EQ(box.left, a.left);
        ASSERT_EQ(box.top, a.top);
        ASSERT_EQ(box.right, a.right);
        ASSERT_EQ(box.bottom, a.bottom);

        // Casts from outside, off the edge lines (a cast along an edge touches
        // it for its whole length, which only the slab cast reports).
        Vector2 s = {rng.half(-9, 15) + 0.25f, rng.half(-9, 15) + 0.25f};
        // The 0.25 offset keeps the start off every half-integer edge line. Starts inside a, and
        // degenerate rectangles, are skipped, and the two casts are compared within 1e-3 rather
        // than exactly.
        Vector2 e = {rng.half(-9, 15), rng.half(-9, 15)};
        if (rectf_contains_point(&a, &s) || a.left == a.right || a.top == a.bottom) continue;
        Vector2 want = rectf_raycast(&a, &s, &e), got = rectf_obb_raycast(&a, 0, &s, &e);
        ASSERT_NEAR(got.x, want.x, 1e-3f) << i;
        ASSERT_NEAR(got.y, want.y, 1e-3f) << i;
    }
}

// r's centre is (2, 1). A quarter turn swaps its half-extents to 1 and 2, giving x from 1 to 3 and
// y from -1 to 3.
TEST(Geometry, RotatedRectangles) {
    // A 4 x 2 rectangle turned a quarter covers the 2 x 4 area about its centre.
    RectF r = {0, 0, 4, 2};
    expect_rect(rectf_obb_bbox(&r, pi / 2), {1, -1, 3, 3});
    for (Vector2 p : {Vector2{1.1f, -0.9f}, Vector2{2.9f, 2.9f}, Vector2{2, 1}})
        EXPECT_TRUE(rectf_contains_point_rotscale(&r, pi / 2, 1, &p));
    // (0.5, 1) and (3.5, 1) lie inside the unrotated r but outside the turned one.
    for (Vector2 p : {Vector2{0.5f, 1}, Vector2{3.5f, 1}, Vector2{2, 3.1f}})
        EXPECT_FALSE(rectf_contains_point_rotscale(&r, pi / 2, 1, &p));
    RectF tall = {1, -1, 3, 3};
    // The turned r only spans x from 1 to 3, so it never reaches beside at 3.5.
    RectF beside = {3.5f, 0, 4, 2};  // overlaps the unrotated one only
    EXPECT_TRUE(rectf_obb_obb_collision(&r, pi / 2, &tall, 0));
    EXPECT_FALSE(rectf_aabb_obb_collision(&beside, &r, pi / 2));
    // (2, 3.5) is 0.5 below the turned bottom edge y = 3, so radius 0.6 reaches it and 0.4 does
    // not.
    Vector2 c = {2, 3.5f};
    EXPECT_TRUE(rectf_obb_circle_collision(&r, pi / 2, &c, 0.6f));
    EXPECT_FALSE(rectf_obb_circle_collision(&r, pi / 2, &c, 0.4f));

    // Scale grows the rectangle about its centre.
    Vector2 far = {5, 1};
    EXPECT_FALSE(rectf_contains_point_rotscale(&r, 0, 1, &far));
    EXPECT_TRUE(rectf_contains_point_rotscale(&r, 0, 1.5f, &far));

    // Thin rectangles crossed like an X collide; moved apart so that only
    // their bounding boxes overlap, they do not.
    RectF thin = {-5, -0.5f, 5, 0.5f}, other = {1, 5.5f, 11, 6.5f};
    EXPECT_TRUE(rectf_obb_obb_collision(&thin, pi / 4, &thin, -pi / 4));
    RectF box_a = rectf_obb_bbox(&thin, pi / 4), box_b = rectf_obb_bbox(&other, -pi / 4);
    // Asserting this first ensures the negative check below tests more than bounding-box overlap.
    ASSERT_TRUE(rectf_rectf_collision(&box_a, &box_b));
    EXPECT_FALSE(rectf_obb_obb_collision(&thin, pi / 4, &other, -pi / 4));

    // The cast meets the turned edges: from the left at y = 1 it enters at x = 1.
    Vector2 s = {-10, 1}, e = {10, 1};
    expect_near(rectf_obb_raycast(&r, pi / 2, &s, &e), {1, 1});
    Vector2 e_short = {0.5f, 1};
    expect_near(rectf_obb_raycast(&r, pi / 2, &s, &e_short), e_short);
}

// Against a sampling of both boxes: when shrunk boxes share a sample point the
// boxes overlap; when grown boxes share none they are apart (the grid is finer
// than the growth). Cases in between are too close to touching to judge.
TEST(Geometry, ObbObbAgainstPointSampling) {
    // The margin, 0.1, exceeds the grid step, 0.07.
    constexpr float margin = 0.1f, step = 0.07f;
    // Walks a grid over a in its own frame, turns and places each sample by a's centre and angle,
    // and reports whether b, turned by its own angle, contains any of them.
    auto sampled_overlap = [&](const RectF& a, float aa, const RectF& b, float ab) {
        Vector2 c = rectf_center(&a);
        float hw = (a.right - a.left) / 2, hh = (a.bottom - a.top) / 2;
        // The half-step slack keeps rounding from dropping the last sample, and min clamps that
        // sample onto the edge, so the far edges are always sampled.
        for (float u = -hw; u <= hw + step / 2; u += step) {
            for (float v = -hh; v <= hh + step / 2; v += step) {
                Vector2 p = {std::min(u, hw), std::min(v, hh)};
                gfx_transform(&p, 1, &c, aa, 1);
                if (rectf_contains_point_rotscale(&b, ab, 1, &p)) return true;
            }
        }
        return false;
    };
    Rng rng(3);
    int judged = 0;
    for (int i = 0; i < 400; ++i) {
        auto random_rect = [&] {
            float cx = rng.uniform(-3, 3), cy = rng.uniform(-3, 3);
            float hw = rng.uniform(0.3f, 2.5f), hh = rng.uniform(0.1f, 1.5f);
            return RectF{cx - hw, cy - hh, cx + hw, cy + hh};
        };
        RectF a = random_rect(), b = random_rect();
        float aa = rng.uniform(-pi, pi), ab = rng.uniform(-pi, pi);
        bool got = rectf_obb_obb_collision(&a, aa, &b, ab);
        if (sampled_overlap(grow(a, -margin), aa, grow(b, -margin), ab)) {
            ASSERT_TRUE(got) << i;
            ++judged;
        } else if (!sampled_overlap(grow(a, margin), aa, grow(b, margin), ab)) {
            ASSERT_FALSE(got) << i;
            ++judged;
        }
    }
    // At least 300 of the 400 cases must be decidable, so the test cannot pass by skipping most of
    // them.
    EXPECT_GT(judged, 300);
}

// A missed cast returns its end and a cast starting inside returns its start; otherwise it returns
// the entry point.
TEST(Geometry, RaycastAgainstWalk) {
    RectF r = {0, 0, 4, 10};
    Vector2 s = {-10, 5}, e = {10, 5};
    EXPECT_EQ(rectf_raycast(&r, &s, &e), (Vector2{0, 5}));
    s = {-10, 20}, e = {10, 20};
    EXPECT_EQ(rectf_raycast(&r, &s, &e), e);
    s = {2, 5}, e = {10, 5};
    EXPECT_EQ(rectf_raycast(&r, &s, &e), s);  // starts inside
    s = {-10, 5}, e = {-1, 5};
    EXPECT_EQ(rectf_raycast(&r, &s, &e), e);  // stops short
    s = {2, -10}, e = {2, 30};
    EXPECT_EQ(rectf_raycast(&r, &s, &e), (Vector2{2, 0}));  // vertical
    // A zero-length cast, here inside r, returns its end, which is also its start.
    s = e = {1, 1};
    EXPECT_EQ(rectf_raycast(&r, &s, &e), e);

    // The true entry lies between the last outside and the first inside sample.
    constexpr int steps = 4000;
    Rng rng(7);
    int hits = 0, misses = 0;
    for (int i = 0; i < 2000; ++i) {
        float l = rng.uniform(-5, 5), t = rng.uniform(-5, 5);
        RectF box = {l, t, l + rng.uniform(0.5f, 6), t + rng.uniform(0.5f, 6)};
        Vector2 a = {rng.uniform(-10, 10), rng.uniform(-10, 10)};
        Vector2 b = {rng.uniform(-10, 10), rng.uniform(-10, 10)};
        float len = vec2_length(b - a);
        int first = -1, inside = 0;
        float nearest = INFINITY;
        for (int k = 0; k <= steps; ++k) {
            Vector2 p = a + (b - a) * ((float)k / steps);
            Vector2 q = {std::clamp(p.x, box.left, box.right),
                         std::clamp(p.y, box.top, box.bottom)};
            // nearest is the closest the walk comes to the box, found by clamping each sample onto
            // it.
            nearest = std::min(nearest, vec2_length(p - q));
            if (rectf_contains_point(&box, &p)) {
                if (first < 0) first = k;
                ++inside;
            }
        }
        Vector2 got = rectf_raycast(&box, &a, &b);
        // Grazing cases, with one or two inside samples, and near misses within 0.05 are left
        // unjudged. Every judged hit must also lie on the box within 1e-3.
        if (inside >= 3) {
            float dist = vec2_length(got - a), tol = 1e-3f * len + 1e-4f;
            float lo = first == 0 ? 0 : len * (first - 1) / steps;
            ASSERT_GE(dist, lo - tol) << i;
            ASSERT_LE(dist, len * first / steps + tol) << i;
            ASSERT_LE(std::abs(got.x - std::clamp(got.x, box.left, box.right)), 1e-3f) << i;
            ASSERT_LE(std::abs(got.y - std::clamp(got.y, box.top, box.bottom)), 1e-3f) << i;
            ++hits;
        } else if (inside == 0 && nearest > 0.05f) {
            ASSERT_EQ(got, b) << i;
            ++misses;
        }
    }
    EXPECT_GT(hits, 300);
    EXPECT_GT(misses, 300);
}

// The circle is the unit circle at the origin; a cast from below, starting at (0, 5), enters at
// its top, (0, 1).
TEST(Geometry, CircleCastsAndMovingCircles) {
    Vector2 c = {0, 0};
    struct Case {
        Vector2 s, e, want;
    };
    const Case cases[] = {
        {{-5, 0}, {5, 0}, {-1, 0}},      // enters at the left
        {{0.5f, 0}, {5, 0}, {0.5f, 0}},  // starts inside
        {{-5, 2}, {5, 2}, {5, 2}},       // passes by
        {{-5, 0}, {-3, 0}, {-3, 0}},     // stops short
        {{5, 0}, {10, 0}, {10, 0}},      // moves away
        {{0, 5}, {0, -5}, {0, 1}},
    };
    for (const Case& k : cases) expect_near(circle_raycast(&c, 1, &k.s, &k.e), k.want);

    Vector2 still = {0, 0}, far = {10, 0};
    Vector2 fast = {-16, 0}, slow = {-4, 0}, away = {3, 0};
    // With the second circle starting at (10, 0), a move of -16 closes the centres to distance 2
    // after 8, half the move, giving 0.5. A move of -4 stops 6 away, and a move away or no move
    // never touches; all of these give -1.
    EXPECT_EQ(circle_circle_test(&c, 1, &still, &far, 1, &fast), 0.5f);
    EXPECT_EQ(circle_circle_test(&c, 1, &still, &far, 1, &slow), -1.0f);
    EXPECT_EQ(circle_circle_test(&c, 1, &still, &far, 1, &away), -1.0f);
    EXPECT_EQ(circle_circle_test(&c, 1, &still, &far, 1, &still), -1.0f);
    Vector2 near = {1.5f, 0};
    // Circles that already overlap give 0.
    EXPECT_EQ(circle_circle_test(&c, 1, &still, &near, 1, &away), 0.0f);  // already overlap
}

// The result is how much of the offset the moving rectangle can travel before the obstacle stops
// it. Resting on an edge blocks only a move into it.
TEST(Geometry, Sweep) {
    struct Case {
        RectF obstacle, moving;
        Vector2 offset, want;
    };
    const RectF ground = {0, 0, 10, 10}, on_top = {1, -2, 3, 0};
    // In the fourth case the right edge, at 2, stops against the obstacle at 5 after moving 3; the
    // diagonal case stops at (2, 2), where its corner meets (4, 4).
    const Case cases[] = {
        {ground, on_top, {5, 0}, {5, 0}},    // slides along the top
        {ground, on_top, {0, 3}, {0, 0}},    // pushes into it
        {ground, on_top, {0, -3}, {0, -3}},  // leaves it
        {{5, -1, 7, 3}, {0, 0, 2, 2}, {10, 0}, {3, 0}},
        {{4, 4, 8, 8}, {0, 0, 2, 2}, {4, 4}, {2, 2}},
        {{-7, -1, -5, 3}, {0, 0, 2, 2}, {-10, 0}, {-5, 0}},
        {{2.001f, -1, 5, 3}, {0, 0, 2, 2}, {1, 0}, {0, 0}},  // too small a move
        {{2.01f, -1, 5, 3}, {0, 0, 2, 2}, {1, 0}, {0.01f, 0}},
        {{2, 5, 4, 7}, {0, 0, 2, 2}, {0, 10}, {0, 10}},  // beside it: slides past
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.offset.x << "," << k.offset.y);
        expect_near(rectf_sweep(&k.obstacle, &k.moving, &k.offset), k.want);
    }
}

// The pieces come in a fixed order: the full-height left strip, then the middle strip above the
// cutter, then the one below it, then the full-height right strip. They are compared exactly. A
// cutter outside r returns r unchanged, and one covering it returns nothing.
TEST(Geometry, Cut) {
    struct Case {
        RectF r, cutter;
        std::vector<RectF> want;
    };
    const RectF r = {0, 0, 10, 10};
    const Case cases[] = {
        {r, {3, 3, 6, 6}, {{0, 0, 3, 10}, {3, 0, 6, 3}, {3, 6, 6, 10}, {6, 0, 10, 10}}},
        {r, {20, 20, 30, 30}, {r}},
        {r, {-1, -1, 11, 11}, {}},
        // The cutter covers the left edge: no strip of negative width.
        {r, {-5, 2, 4, 8}, {{0, 0, 4, 2}, {0, 8, 4, 10}, {4, 0, 10, 10}}},
        {r, {0, 0, 10, 5}, {{0, 5, 10, 10}}},
    };
    for (const Case& k : cases) {
        RectF out[4];
        uint32_t n = rectf_cut(&k.r, &k.cutter, out);
        ASSERT_EQ(n, k.want.size());
        for (uint32_t i = 0; i < n; ++i) expect_rect(out[i], k.want[i], 0);
    }
}

// The vertex (10, 0) and the edge point (0, 3) count as inside t. With the vertices listed in the
// other order, even the interior point (1, 1) is not contained, so containment depends on winding.
TEST(Geometry, TrianglesAndSegments) {
    Triangle t = {{0, 0}, {10, 0}, {0, 10}}, reversed = {{0, 0}, {0, 10}, {10, 0}};
    for (Vector2 p : {Vector2{1, 1}, Vector2{5, 5}, Vector2{0, 3}, Vector2{10, 0}})
        EXPECT_TRUE(tri_contains_point(&t, &p));
    for (Vector2 p : {Vector2{6, 6}, Vector2{-1, 1}}) EXPECT_FALSE(tri_contains_point(&t, &p));
    Vector2 in = {1, 1}, edge = {0, 3};
    EXPECT_FALSE(tri_contains_point(&reversed, &in));
    EXPECT_FALSE(tri_contains_point(&reversed, &edge));

    RectF holds_vertex = {9, -1, 11, 1}, corner_inside = {2, 2, 20, 20}, apart = {8, 8, 9, 9};
    RectF crossing = {-1, 4, 11, 5};  // crosses two edges, no vertex or corner inside
    // holds_vertex contains the vertex (10, 0), and corner_inside's corner (2, 2) lies inside t.
    EXPECT_TRUE(tri_rectf_collision(&t, &holds_vertex));
    EXPECT_TRUE(tri_rectf_collision(&t, &corner_inside));
    EXPECT_FALSE(tri_rectf_collision(&t, &apart));
    EXPECT_FALSE(tri_rectf_collision(&t, &crossing));

    Segment s = segment({0, 0}, {4, 0});
    EXPECT_EQ(segment_length(&s), 4.0f);
    struct DistCase {
        Vector2 p;
        float want;
    };
    // The distance is signed by side: points at y = 3 give -3 and at y = -3 give 3. Past an end it
    // is measured to the end point, so (7, -4) is sqrt(3^2 + 4^2) = 5 from (4, 0).
    const DistCase dists[] = {
        {{2, 3}, -3}, {{2, -3}, 3}, {{-3, 4}, -5}, {{7, -4}, 5}, {{2, 0}, 0},
    };
    for (const DistCase& d : dists) EXPECT_FLOAT_EQ(segment_point_dist(&s, &d.p), d.want);
    // A zero-length segment gives the distance to its point: (4, 5) minus (1, 1) is (3, 4), which
    // is 5 long. Only the magnitude is checked.
    Segment dot = segment({1, 1}, {1, 1});
    Vector2 p = {4, 5};
    EXPECT_FLOAT_EQ(std::abs(segment_point_dist(&dot, &p)), 5);

    Vector2 hit = {-1, -1};
    Segment a = segment({0, 0}, {1, 1}), b = segment({1, 1}, {2, 0});
    // Segments meeting only at a shared end point intersect, and the hit is written there. A null
    // hit pointer is accepted.
    EXPECT_TRUE(segment_intersect(&a, &b, &hit));
    EXPECT_EQ(hit, (Vector2{1, 1}));
    Segment c = segment({0, 2}, {2, 0}), d = segment({0, 0}, {2, 2});
    EXPECT_TRUE(segment_intersect(&c, &d, nullptr));
    EXPECT_TRUE(segment_intersect(&c, &d, &hit));
    EXPECT_EQ(hit, (Vector2{1, 1}));
    Segment e = segment({0, 0}, {10, 0}), nearly = segment({0, -0.00004f}, {10, 0.00004f});
    EXPECT_FALSE(segment_intersect(&e, &nearly, &hit));  // crosses at x = 5, |det| = 0.0008
    Segment short_one = segment({0, 2}, {0.9f, 1.1f});
    // short_one ends at (0.9, 1.1), just short of the lines' crossing at (1, 1).
    EXPECT_FALSE(segment_intersect(&short_one, &d, &hit));
}

TEST(Geometry, NumbersAndTransforms) {
    EXPECT_EQ(lerp(2, 4, 0.5f), 3);
    EXPECT_EQ(lerp(0, 10, 1.5f), 15);
    // smoothstep is a + (b - a) t^2 (3 - 2t); at t = 2 that gives -40. smootherstep at 0.25 is
    // 6/1024 - 15/256 + 10/64 = 0.103515625.
    EXPECT_EQ(smoothstep(0, 10, 2), 10 * 4 * (3 - 4));  // no clamping
    EXPECT_EQ(smoothstep(0, 10, 0.5f), 5);
    EXPECT_EQ(smootherstep(0, 10, 0.5f), 5);
    EXPECT_FLOAT_EQ(smootherstep(0, 1, 0.25f), 0.103515625f);
    EXPECT_EQ(normalize(3, 2, 4), 0.5f);
    EXPECT_EQ(clamp(0, 1, 2), 1);
    EXPECT_EQ(clamp(0, 1, -1), 0);
    EXPECT_EQ(clamp(0, 1, 0.25f), 0.25f);
    // When the lower bound exceeds the upper, the lower bound wins whatever the value.
    EXPECT_EQ(clamp(5, 1, 7), 5);
    EXPECT_EQ(clamp(5, 1, 3), 5);
    // feql accepts a difference of 9e-6 and rejects one of 2e-5.
    EXPECT_TRUE(feql(1, 1.000009f));
    EXPECT_FALSE(feql(1, 1.00002f));
    EXPECT_FALSE(is_pow2(0));
    EXPECT_TRUE(is_pow2(1));
    EXPECT_TRUE(is_pow2(0x80000000u));
    EXPECT_FALSE(is_pow2(6));
    // Zero rounds up to 1, exact powers map to themselves, and anything past 2^31 yields 0.
    const uint32_t pow2[][2] = {{0, 1},          {1, 1},   {2, 2},    {3, 4},
                                {5, 8},          {64, 64}, {65, 128}, {0x80000000u, 0x80000000u},
                                {0x80000001u, 0}};
    for (auto [n, want] : pow2) EXPECT_EQ(next_pow2(n), want) << n;

    Vector2 pts[2] = {{1, 0}, {0, 1}};
    Vector2 offset = {10, 20};
    // Each point is scaled by 2, turned by the angle, then offset: (1, 0) becomes (0, 2) and then
    // (10, 22), while (0, 1) becomes (-2, 0) and then (8, 20).
    gfx_transform(pts, 2, &offset, pi / 2, 2);
    expect_near(pts[0], {10, 22});  // positive angles turn clockwise on screen (y down)
    expect_near(pts[1], {8, 20});

    Vector2 m_pts[2] = {{1, 2}, {3, 4}};
    // Row one gives x' = y + 5 and row two y' = x - 5, so (1, 2) becomes (7, -4).
    const float swap_and_shift[6] = {0, 1, 5, 1, 0, -5};  // both rows read the old point
    gfx_matmul(m_pts, 2, swap_and_shift);
    EXPECT_EQ(m_pts[0], (Vector2{7, -4}));
    EXPECT_EQ(m_pts[1], (Vector2{9, -2}));
}

// Colours pack alpha in the top byte and red in the low byte, and a channel of 0.5 comes out as
// 0x7F. Hues below 0 or at 1.2 give 0x00FFFFFF.
TEST(Geometry, ColourConversions) {
    struct HsvCase {
        float h, s, v, a;
        Color want;
    };
    const HsvCase cases[] = {
        {0, 1, 1, 1, 0xFF0000FF},        {1, 1, 1, 1, 0xFF0000FF},
        {1.0f / 3, 1, 1, 1, 0xFF00FF00}, {2.0f / 3, 1, 1, 0.5f, 0x7FFF0000},
        {0.5f, 0, 0.5f, 1, 0xFF7F7F7F},  {0.9f, 0, 1, 0, 0x00FFFFFF},
        {0.5f, 1, 1, 1, 0xFFFFFF00},     {1.0f / 12, 1, 1, 1, 0xFF007FFF},
        {-0.1f, 1, 1, 1, 0x00FFFFFF},    {1.2f, 1, 1, 1, 0x00FFFFFF},
        {1.1f, 1, 1, 1, 0xFF0099FF},  // the sixth sector repeats the first
        {0, 1, 2, -1, 0x000000FF},    // out-of-range values saturate
    };
    for (const HsvCase& c : cases)
        EXPECT_EQ(hsv_to_rgb(c.h, c.s, c.v, c.a), c.want) << c.h << " " << c.s << " " << c.v;

    // A grey has hue and saturation 0, and its value is the channel byte over 255.
    ColorHSV grey = rgb_to_hsv(0xFF808080);
    EXPECT_EQ(grey.h, 0);
    EXPECT_EQ(grey.s, 0);
    EXPECT_FLOAT_EQ(grey.v, 128 / 255.0f);
    EXPECT_EQ(grey.a, 1);
    ColorHSV black = rgb_to_hsv(0xFF000000);
    EXPECT_EQ(black.v, 0);
    EXPECT_EQ(black.a, 1);
    // Alpha 0x80 with full red and blue is magenta, at hue 5/6.
    ColorHSV magenta = rgb_to_hsv(0x80FF00FF);
    EXPECT_FLOAT_EQ(magenta.h, 5.0f / 6);
    EXPECT_EQ(magenta.s, 1);
    EXPECT_FLOAT_EQ(magenta.a, 128 / 255.0f);

    // Both ways round, every channel within a byte.
    auto close = [](Color x, Color y) {
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs((int)((x >> shift) & 0xFF) - (int)((y >> shift) & 0xFF)) > 1) return false;
        return true;
    };
    // The grid runs 52 red, 86 green and 52 blue steps, about 232000 colours, with alpha varied as
    // r xor b.
    for (uint32_t r = 0; r < 256; r += 5) {
        for (uint32_t g = 0; g < 256; g += 3) {
            for (uint32_t b = 0; b < 256; b += 5) {
                Color c = color_rgba(r, g, b, (uint8_t)(r ^ b));
                ColorHSV hsv = rgb_to_hsv(c);
                ASSERT_TRUE(close(hsv_to_rgb(hsv.h, hsv.s, hsv.v, hsv.a), c)) << std::hex << c;
            }
        }
    }
    Rng rng(9);
    // Random HSV values are turned into colours first, so the round trip is judged in bytes, where
    // HSV values that differ can give the same colour.
    for (int i = 0; i < 20000; ++i) {
        Color c =
            hsv_to_rgb(rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1), rng.uniform(0, 1));
        ColorHSV hsv = rgb_to_hsv(c);
        ASSERT_TRUE(close(hsv_to_rgb(hsv.h, hsv.s, hsv.v, hsv.a), c)) << std::hex << c;
    }

    // Results are pinned byte for byte. The midpoint from 0 to 0xFF gives 0x7E but from 0xFF to 0
    // gives 0x80, and t below 0 returns the first colour.
    EXPECT_EQ(color_lerp(0x00000000, 0xFFFFFFFF, 0.5f), 0x7E7E7E7Eu);
    EXPECT_EQ(color_lerp(0xFFFFFFFF, 0x00000000, 0.5f), 0x80808080u);
    EXPECT_EQ(color_lerp(0x11223344, 0x55667788, 0), 0x11223344u);
    EXPECT_EQ(color_lerp(0x11223344, 0x55667788, -3), 0x11223344u);
    EXPECT_EQ(color_lerp(0x11223344, 0x55667788, 1), 0x55667788u);
    EXPECT_EQ(color_lerp(0x000000FF, 0x00000000, 0.9999f), 0x00000001u);  // stays short
    EXPECT_EQ(color_lerp(0x00FF0010, 0x00000020, 0.25f), 0x00C00013u);
}
