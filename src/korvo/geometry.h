// 2D math: containment and collision tests, casts and sweeps, interpolation,
// point transforms and colour conversions. Everything is pure and computes in
// single precision. Coordinates: y downward, angles in radians.
#pragma once

#include <cmath>
#include <cstdint>

// 32-bit colour 0xAABBGGRR: red in the lowest byte, alpha in the highest.
using Color = uint32_t;

constexpr Color color_rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
    return (Color)r | ((Color)g << 8) | ((Color)b << 16) | ((Color)a << 24);
}

struct Vector2 {
    float x, y;
};

struct RectF {
    float left, top, right, bottom;
};

struct Segment {
    Vector2 p1, p2;
};

struct Triangle {
    Vector2 p1, p2, p3;
};

// A colour in HSV form, every component 0 to 1 (h = 1 is the hue of h = 0).
struct ColorHSV {
    float h, s, v, a;
};

constexpr Vector2 operator+(Vector2 a, Vector2 b) { return {a.x + b.x, a.y + b.y}; }
constexpr Vector2 operator-(Vector2 a, Vector2 b) { return {a.x - b.x, a.y - b.y}; }
constexpr Vector2 operator-(Vector2 a) { return {-a.x, -a.y}; }
constexpr Vector2 operator*(Vector2 a, float s) { return {a.x * s, a.y * s}; }
constexpr Vector2 operator/(Vector2 a, float s) { return {a.x / s, a.y / s}; }
constexpr bool operator==(Vector2 a, Vector2 b) { return a.x == b.x && a.y == b.y; }
constexpr float vec2_dot(Vector2 a, Vector2 b) { return a.x * b.x + a.y * b.y; }
constexpr float vec2_length_sq(Vector2 a) { return a.x * a.x + a.y * a.y; }
float vec2_length(Vector2 a);
// The unit vector in a's direction; (0, 0) stays (0, 0).
Vector2 vec2_normalize(Vector2 a);

// Rectangles and circles. "Inside" includes the edges unless stated.
bool rectf_contains_point(const RectF* r, const Vector2* p);
// The point in the rectangle rotated by angle and scaled by scale about its centre.
bool rectf_contains_point_rotscale(const RectF* r, float angle, float scale, const Vector2* p);
// All four corners strictly inside the circle.
bool rectf_inside_circle(const RectF* r, const Vector2* centre, float radius);
bool rectf_circle_collision(const RectF* r, const Vector2* centre, float radius);
// Each interval is ordered first; ends included.
bool interval_collision(float a1, float a2, float b1, float b2);
bool rectf_rectf_collision(const RectF* a, const RectF* b);
// Rotated rectangles: the rectangle turned by the angle about its own centre.
bool rectf_obb_circle_collision(const RectF* r, float angle, const Vector2* centre, float radius);
bool rectf_obb_obb_collision(const RectF* a, float angle_a, const RectF* b, float angle_b);
bool rectf_aabb_obb_collision(const RectF* a, const RectF* b, float angle_b);
RectF rectf_obb_bbox(const RectF* r, float angle);
Vector2 rectf_center(const RectF* r);
RectF rectf_bbox(const RectF* a, const RectF* b);
// Subtracts cutter from r: writes 0 to 4 non-empty pieces to out (room for
// four) and returns their count; r itself when the two do not collide.
uint32_t rectf_cut(const RectF* r, const RectF* cutter, RectF* out);

// Casts and sweeps. A cast returns the first point of the segment start-end in
// the shape, or end when it misses.
Vector2 rectf_raycast(const RectF* r, const Vector2* start, const Vector2* end);
Vector2 rectf_obb_raycast(const RectF* r, float angle, const Vector2* start, const Vector2* end);
Vector2 circle_raycast(const Vector2* centre, float radius, const Vector2* start,
                       const Vector2* end);
// How far moving can travel along offset before it touches obstacle.
Vector2 rectf_sweep(const RectF* obstacle, const RectF* moving, const Vector2* offset);
// The fraction of one step (0 to 1) at which two moving circles first touch:
// 0 when they already overlap, -1 when they do not touch within the step.
float circle_circle_test(const Vector2* c1, float r1, const Vector2* v1, const Vector2* c2,
                         float r2, const Vector2* v2);

// Triangles and segments.
// On the non-negative side of P1->P2, P2->P3 and P3->P1 (edges count).
bool tri_contains_point(const Triangle* t, const Vector2* p);
// Looks only at triangle vertices and rectangle corners.
bool tri_rectf_collision(const Triangle* t, const RectF* r);
Segment segment(Vector2 p1, Vector2 p2);
float segment_length(const Segment* s);
// Signed distance: negative on the left of p1->p2 (cross product >= 0).
float segment_point_dist(const Segment* s, const Vector2* p);
// Whether the segments cross (ends included); the point goes to out if given.
bool segment_intersect(const Segment* s1, const Segment* s2, Vector2* out);

// Interpolation and numbers; none of the interpolations clamps t.
float lerp(float a, float b, float t);
float smoothstep(float a, float b, float t);
float smootherstep(float a, float b, float t);
float normalize(float x, float a, float b);
// The value comes last; min wins when max <= min.
float clamp(float min, float max, float x);
bool feql(float a, float b);
bool is_pow2(uint32_t n);
// The smallest power of two >= n (1 for n <= 1); 0 when none fits (n > 2^31).
uint32_t next_pow2(uint32_t n);

// Point transforms, in place.
// p becomes offset + R(rotation)(scale * p).
void gfx_transform(Vector2* points, uint32_t count, const Vector2* offset, float rotation,
                   float scale);
// x' = m0 x + m1 y + m2, y' = m3 x + m4 y + m5.
void gfx_matmul(Vector2* points, uint32_t count, const float* m);

// Colour conversions. Byte channels truncate toward zero (values outside 0..1
// saturate). A hue without a sector (below 0, from 7/6 on, NaN) with s != 0
// gives 0x00FFFFFF.
Color hsv_to_rgb(float h, float s, float v, float a);
ColorHSV rgb_to_hsv(Color c);

// The formulas behind both, on components that are not clamped (float for the
// byte forms, double for scripts). `rgb` is untouched and the result false
// when the hue has no sector.
template <class T>
bool hsv_to_rgb_components(T h, T s, T v, T rgb[3]) {
    if (s == 0) {
        rgb[0] = rgb[1] = rgb[2] = v;
        return true;
    }
    const T x = 6 * h;
    if (!(x >= 0 && x < 7)) return false;
    const T fl = std::floor(x);
    const T f = x - fl;
    const T p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
    const T sectors[6][3] = {{v, t, p}, {q, v, p}, {p, v, t}, {p, q, v}, {t, p, v}, {v, p, q}};
    const T* c = sectors[(int)fl % 6];
    rgb[0] = c[0], rgb[1] = c[1], rgb[2] = c[2];
    return true;
}
// Hue (0 to 1, 0 for greys), saturation and value; black (a maximum of 0)
// is 0, 0, 0.
template <class T>
void rgb_to_hsv_components(T r, T g, T b, T hsv[3]) {
    T max = r, min = r;
    if (g > max) max = g;
    if (b > max) max = b;
    if (g < min) min = g;
    if (b < min) min = b;
    hsv[0] = 0, hsv[1] = 0, hsv[2] = max;
    if (max == 0) return;
    const T d = max - min;
    hsv[1] = d / max;
    if (d == 0) return;
    T h;
    if (r == max)
        h = (g - b) / d;
    else if (g == max)
        h = 2 + (b - r) / d;
    else
        h = 4 + (r - g) / d;
    h /= 6;
    if (h < 0) h += 1;
    hsv[0] = h;
}
// t <= 0 gives c1, t >= 1 gives c2; in between each channel moves by
// floor((c2 - c1) * trunc(255 t) / 256).
Color color_lerp(Color c1, Color c2, float t);
