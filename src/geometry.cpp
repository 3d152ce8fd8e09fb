/*
 * Geometry helpers for axis-aligned and rotated rectangles, circles, triangles and segments, plus
 * easing, power-of-two, point-transform and color helpers. A rotated box (OBB) is a RectF plus an
 * angle about its centre. Tests either rotate the query point back into the box's frame
 * (rotate_back, then box_dist_sq) or build the four turned corners with obb_corners, which calls
 * gfx_transform. interval_collision supplies the 1-D overlap used by the rectangle tests and the
 * separating-axis test. rectf_sweep builds on rectf_raycast by casting from the leading corners of
 * the moving box, and raycasts return end when nothing is hit.
 */
#include "korvo/geometry.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace {

// Corners of the rectangle turned by angle about its centre, in perimeter
// order: top-left, top-right, bottom-right, bottom-left.
void obb_corners(const RectF* r, float angle, Vector2 out[4]) {
    Vector2 c = rectf_center(r);
    out[0] = Vector2{r->left, r->top} - c;
    out[1] = Vector2{r->right, r->top} - c;
    out[2] = Vector2{r->right, r->bottom} - c;
    out[3] = Vector2{r->left, r->bottom} - c;
    // Corners are first made relative to the centre because gfx_transform rotates about the origin
    // and then adds the offset, which turns them about the centre; scale 1 keeps the size.
    gfx_transform(out, 4, &c, angle, 1.0f);
}

// R(-angle) applied to v.
Vector2 rotate_back(Vector2 v, float angle) {
    // This is the transpose of the rotation gfx_transform applies, so it undoes a turn by the same
    // angle. Example: angle pi/2 maps (0,1) to (1,0), and gfx_transform with pi/2 maps (1,0) back
    // to (0,1).
    float cs = cosf(angle), sn = sinf(angle);
    return {v.x * cs + v.y * sn, -v.x * sn + v.y * cs};
}

// Squared distance from p to the box, counting only the amounts by which p
// lies outside the box's range on each axis.
float box_dist_sq(float left, float top, float right, float bottom, Vector2 p) {
    // On an axis where p lies inside the range the gap stays 0, so a point inside the box gives 0.
    // Example: box 0..10 by 0..10 and p=(13,14) give dx=3, dy=4, result 25.
    float dx = 0.0f, dy = 0.0f;
    if (p.x < left)
        dx = left - p.x;
    else if (p.x > right)
        dx = p.x - right;
    if (p.y < top)
        dy = top - p.y;
    else if (p.y > bottom)
        dy = p.y - bottom;
    return dx * dx + dy * dy;
}

// Truncation to a byte; values beyond the range saturate (NaN gives 0).
uint8_t to_byte(float x) {
    if (!(x > 0.0f)) return 0;
    if (x >= 255.0f) return 255;
    // The cast truncates toward zero, so 254.9 gives 254.
    return (uint8_t)x;
}

}  // namespace

float vec2_length(Vector2 a) { return sqrtf(vec2_length_sq(a)); }

Vector2 vec2_normalize(Vector2 a) {
    float len = vec2_length(a);
    // A zero vector has no direction, so zero is returned instead of dividing by zero; callers
    // such as rectf_raycast then see both components as zero.
    if (len == 0.0f) return {0.0f, 0.0f};
    return a / len;
}

bool rectf_contains_point(const RectF* r, const Vector2* p) {
    // Edges are inclusive. A rectangle with left > right or top > bottom contains no point.
    return r->left <= p->x && p->x <= r->right && r->top <= p->y && p->y <= r->bottom;
}

bool rectf_contains_point_rotscale(const RectF* r, float angle, float scale, const Vector2* p) {
    Vector2 c = rectf_center(r);
    // The point's offset from the centre is rotated by -angle and divided by scale, mapping it
    // into r's own frame. Example: r 0..10 square, angle 0, scale 2, p=(14,5) gives q=(9.5,5),
    // inside. scale must be nonzero.
    Vector2 q = c + rotate_back(*p - c, angle) / scale;
    return rectf_contains_point(r, &q);
}

bool rectf_inside_circle(const RectF* r, const Vector2* centre, float radius) {
    const Vector2 corners[4] = {
        {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
    float r2 = radius * radius;
    // Every corner must lie strictly inside the circle, so a corner exactly on it, or a NaN
    // distance, fails. A circle is convex, so four inside corners put the whole rectangle inside.
    for (const Vector2& c : corners)
        if (!(vec2_length_sq(c - *centre) < r2)) return false;
    return true;
}

bool rectf_circle_collision(const RectF* r, const Vector2* centre, float radius) {
    // box_dist_sq gives the squared distance from the centre to the nearest point of the
    // rectangle, so a circle that only touches an edge counts as colliding.
    return box_dist_sq(r->left, r->top, r->right, r->bottom, *centre) <= radius * radius;
}

bool interval_collision(float a1, float a2, float b1, float b2) {
    // Endpoints may come in either order. After sorting, the intervals overlap when one start lies
    // inside the other interval; touching ends count, e.g. [0,2] and [2,5].
    if (a1 > a2) std::swap(a1, a2);
    if (b1 > b2) std::swap(b1, b2);
    return (a1 <= b1 && b1 <= a2) || (b1 <= a1 && a1 <= b2);
}

bool rectf_rectf_collision(const RectF* a, const RectF* b) {
    // Axis-aligned rectangles overlap only when both their x ranges and their y ranges overlap.
    return interval_collision(a->left, a->right, b->left, b->right) &&
           interval_collision(a->top, a->bottom, b->top, b->bottom);
}

bool rectf_obb_circle_collision(const RectF* r, float angle, const Vector2* centre, float radius) {
    Vector2 c = rectf_center(r);
    // The circle centre is moved into the box's frame (centred and rotated by -angle). There the
    // box is the axis-aligned range -hw..hw by -hh..hh, and the closest-point test of
    // rectf_circle_collision applies.
    Vector2 d = rotate_back(*centre - c, angle);
    float hw = (r->right - r->left) / 2.0f, hh = (r->bottom - r->top) / 2.0f;
    return box_dist_sq(-hw, -hh, hw, hh, d) <= radius * radius;
}

bool rectf_obb_obb_collision(const RectF* a, float angle_a, const RectF* b, float angle_b) {
    Vector2 ca[4], cb[4];
    obb_corners(a, angle_a, ca);
    obb_corners(b, angle_b, cb);
    // Separating-axis test. For two rectangles the candidate axes are each box's two edge
    // directions: the unit vector at its angle and its perpendicular.
    float ua = cosf(angle_a), va = sinf(angle_a), ub = cosf(angle_b), vb = sinf(angle_b);
    const Vector2 axes[4] = {{ua, va}, {-va, ua}, {ub, vb}, {-vb, ub}};
    for (const Vector2& axis : axes) {
        // Each box's corners are projected on the axis to get its extent. Disjoint extents on any
        // single axis prove a gap between the boxes.
        float amin = FLT_MAX, amax = -FLT_MAX, bmin = FLT_MAX, bmax = -FLT_MAX;
        for (int i = 0; i < 4; ++i) {
            float pa = vec2_dot(ca[i], axis), pb = vec2_dot(cb[i], axis);
            amin = std::min(amin, pa);
            amax = std::max(amax, pa);
            bmin = std::min(bmin, pb);
            bmax = std::max(bmax, pb);
        }
        if (!interval_collision(amin, amax, bmin, bmax)) return false;
    }
    // Extents overlap on all four axes, touching included, so the boxes intersect.
    return true;
}

bool rectf_aabb_obb_collision(const RectF* a, const RectF* b, float angle_b) {
    // An axis-aligned box is an OBB with angle 0.
    return rectf_obb_obb_collision(a, 0.0f, b, angle_b);
}

RectF rectf_obb_bbox(const RectF* r, float angle) {
    Vector2 c[4];
    obb_corners(r, angle, c);
    // Starts from the first corner and widens with the other three, giving the tightest
    // axis-aligned box around the turned rectangle. Example: a 2x2 square turned by pi/4 gives a
    // box about 2.83 wide.
    RectF box = {c[0].x, c[0].y, c[0].x, c[0].y};
    for (int i = 1; i < 4; ++i) {
        box.left = std::min(box.left, c[i].x);
        box.top = std::min(box.top, c[i].y);
        box.right = std::max(box.right, c[i].x);
        box.bottom = std::max(box.bottom, c[i].y);
    }
    return box;
}

Vector2 rectf_center(const RectF* r) {
    return {(r->left + r->right) / 2.0f, (r->top + r->bottom) / 2.0f};
}

RectF rectf_bbox(const RectF* a, const RectF* b) {
    // Smallest rectangle that holds both a and b.
    return {std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right),
            std::max(a->bottom, b->bottom)};
}

uint32_t rectf_cut(const RectF* r, const RectF* cutter, RectF* out) {
    // Splits r into up to four pieces not covered by cutter; out must have room for four. Left and
    // right strips span r's full height, while the top and bottom strips cover only the x range
    // shared with cutter. Pieces without positive width and height are dropped. Example: r 0..10
    // square with cutter 4..6 by 4..6 yields left 0..4, top 4..6 by 0..4, bottom 4..6 by 6..10 and
    // right 6..10.
    if (!rectf_rectf_collision(r, cutter)) {
        out[0] = *r;
        return 1;
    }
    uint32_t n = 0;
    auto put = [&](RectF piece) {
        if (piece.right - piece.left > 0.0f && piece.bottom - piece.top > 0.0f) out[n++] = piece;
    };
    put({r->left, r->top, cutter->left, r->bottom});
    // The middle column is clipped to r so the top and bottom strips stay inside it.
    float x0 = std::max(r->left, cutter->left), x1 = std::min(r->right, cutter->right);
    put({x0, r->top, x1, cutter->top});
    put({x0, cutter->bottom, x1, r->bottom});
    put({cutter->right, r->top, r->right, r->bottom});
    return n;
}

Vector2 rectf_raycast(const RectF* r, const Vector2* start, const Vector2* end) {
    // Slab method on the unit direction d. entry and exit are distances along d where the ray lies
    // inside both the x slab and the y slab. If an axis's direction is below 0.0001 it gives no
    // bound, and the start must already lie in that slab. entry is clamped at 0, so a start inside
    // r hits at the start. Any miss returns end.
    Vector2 diff = *end - *start;
    float len_sq = vec2_length_sq(diff);
    Vector2 d = vec2_normalize(diff);
    float entry, exit;
    if (fabsf(d.x) < 0.0001f) {
        if (start->x < r->left || start->x > r->right) return *end;
        entry = 0.0f;
        exit = FLT_MAX;
    } else {
        float t1 = (r->left - start->x) / d.x, t2 = (r->right - start->x) / d.x;
        entry = std::max(std::min(t1, t2), 0.0f);
        exit = std::min(std::max(t1, t2), FLT_MAX);
        if (exit < entry) return *end;
    }
    if (fabsf(d.y) < 0.0001f) {
        if (start->y < r->top || start->y > r->bottom) return *end;
    } else {
        float t1 = (r->top - start->y) / d.y, t2 = (r->bottom - start->y) / d.y;
        entry = std::max(entry, std::max(std::min(t1, t2), 0.0f));
        exit = std::min(exit, std::min(std::max(t1, t2), FLT_MAX));
        if (exit < entry) return *end;
    }
    // The hit counts only when it is nearer than end (squared lengths compared), so a zero-length
    // segment always gives end. Example: start (0,5), end (20,5), r 10..15 by 0..10: t1=10, t2=15,
    // entry 10, hit (10,5).
    if (entry * entry < len_sq) return *start + d * entry;
    return *end;
}

Vector2 rectf_obb_raycast(const RectF* r, float angle, const Vector2* start, const Vector2* end) {
    // Crosses the ray segment with each turned edge via segment_intersect and keeps the crossing
    // nearest start; end is returned when no edge is crossed. When the start is inside the box,
    // only the edge where the segment leaves is crossed, so that exit point is returned.
    Vector2 c[4];
    obb_corners(r, angle, c);
    Segment ray = {*start, *end};
    Vector2 best = *end;
    float best_sq = FLT_MAX;
    for (int i = 0; i < 4; ++i) {
        // Edge i runs from the previous corner to corner i, so the four edges close the outline.
        Segment edge = {c[(i + 3) % 4], c[i]};
        Vector2 hit;
        if (!segment_intersect(&edge, &ray, &hit)) continue;
        float dist_sq = vec2_length_sq(hit - *start);
        if (dist_sq < best_sq) {
            best_sq = dist_sq;
            best = hit;
        }
    }
    return best;
}

Vector2 circle_raycast(const Vector2* centre, float radius, const Vector2* start,
                       const Vector2* end) {
    // m is the start relative to the centre and d the unit direction. Solving |m + t d| = radius
    // gives t = -b ± sqrt(b² - c).
    Vector2 m = *start - *centre;
    Vector2 d = vec2_normalize(*end - *start);
    float b = vec2_dot(m, d);
    float c = vec2_length_sq(m) - radius * radius;
    // A start outside the circle (c > 0) that points away from it (b > 0) can never hit.
    if (b > 0.0f && c > 0.0f) return *end;
    float disc = b * b - c;
    if (disc < 0.0f) return *end;
    // The nearer root, clamped at 0 so that a start inside the circle hits at the start. Example:
    // centre (0,0), radius 1, start (-3,0) toward (3,0) gives b=-3, c=8, disc=1, t=2, hit (-1,0).
    float t = std::max(-b - sqrtf(disc), 0.0f);
    Vector2 hit = *start + d * t;
    // The root lies on the unbounded ray, so the hit is kept only inside the bounding box of start
    // and end, that is, not beyond end.
    bool within_x = std::min(start->x, end->x) <= hit.x && hit.x <= std::max(start->x, end->x);
    bool within_y = std::min(start->y, end->y) <= hit.y && hit.y <= std::max(start->y, end->y);
    return within_x && within_y ? hit : *end;
}

Vector2 rectf_sweep(const RectF* obstacle, const RectF* moving, const Vector2* offset) {
    // Returns how far moving can travel along offset before it meets obstacle. Only corners facing
    // the motion are cast, each as a ray of length offset through rectf_raycast. The shortest
    // resulting move wins, or offset itself when no corner hits.
    const float ox = offset->x, oy = offset->y;
    struct Lead {
        Vector2 corner;
        bool leads;
    };
    // A corner leads when the offset has a component toward its side. Example: offset (3,0) casts
    // only the top-right and bottom-right corners.
    const Lead corners[4] = {
        {{moving->left, moving->top}, ox < 0.0f || oy < 0.0f},
        {{moving->right, moving->top}, ox > 0.0f || oy < 0.0f},
        {{moving->left, moving->bottom}, ox < 0.0f || oy > 0.0f},
        {{moving->right, moving->bottom}, ox > 0.0f || oy > 0.0f},
    };
    Vector2 best = *offset;
    float best_sq = vec2_length_sq(best);
    for (const Lead& l : corners) {
        if (!l.leads) continue;
        Vector2 to = l.corner + *offset;
        Vector2 move = rectf_raycast(obstacle, &l.corner, &to) - l.corner;
        float move_sq = vec2_length_sq(move);
        if (move_sq < best_sq) {
            best = move;
            best_sq = move_sq;
        }
    }

    // Sliding along a face the rectangle touches.
    constexpr float touch = 0.01f;
    // Purely vertical motion with a vertical side of moving within touch of the obstacle's
    // opposite side keeps the full offset, so the box slides along that face.
    if (ox == 0.0f && oy != 0.0f &&
        (fabsf(obstacle->left - moving->right) < touch ||
         fabsf(obstacle->right - moving->left) < touch))
        return *offset;
    // The same rule for purely horizontal motion along a top or bottom face.
    if (oy == 0.0f && ox != 0.0f &&
        (fabsf(obstacle->top - moving->bottom) < touch ||
         fabsf(obstacle->bottom - moving->top) < touch))
        return *offset;

    constexpr float min_move = 0.002f;
    // Moves of 0.002 or less become no move at all.
    if (best_sq <= min_move * min_move) return {0.0f, 0.0f};
    return best;
}

float circle_circle_test(const Vector2* c1, float r1, const Vector2* v1, const Vector2* c2,
                         float r2, const Vector2* v2) {
    // Finds the time of first contact within one step, as a fraction of the velocities. It returns
    // 0 when the circles already overlap and -1 when they do not meet by t=1. It works relative to
    // circle 1, with s the separation and v the relative velocity, and solves |s + v t| = r1 + r2.
    Vector2 s = *c2 - *c1;
    Vector2 v = *v2 - *v1;
    float r = r1 + r2;
    float c = vec2_length_sq(s) - r * r;
    if (c < 0.0f) return 0.0f;
    float vv = vec2_length_sq(v);
    // Almost no relative motion cannot close a gap that is still open.
    if (vv < 0.00001f) return -1.0f;
    float b = vec2_dot(v, s);
    // b >= 0 means the circles are not approaching.
    if (b >= 0.0f) return -1.0f;
    float disc = b * b - vv * c;
    if (disc < 0.0f) return -1.0f;
    // Earlier root. Example: s=(10,0), v=(-8,0), r=2 gives c=96, b=-80, vv=64, disc=256,
    // t=(80-16)/64=1.
    float t = (-b - sqrtf(disc)) / vv;
    return t <= 1.0f ? t : -1.0f;
}

bool tri_contains_point(const Triangle* t, const Vector2* p) {
    auto side = [p](Vector2 s, Vector2 e) {
        // Cross product of edge s→e with the vector s→p.
        return (e.x - s.x) * (p->y - s.y) - (e.y - s.y) * (p->x - s.x);
    };
    // p is inside when it lies on the non-negative side of all three edges, so points on an edge
    // count. This relies on a vertex order that makes the three values positive for interior
    // points.
    return side(t->p1, t->p2) >= 0.0f && side(t->p2, t->p3) >= 0.0f && side(t->p3, t->p1) >= 0.0f;
}

bool tri_rectf_collision(const Triangle* t, const RectF* r) {
    // Reports a collision when a triangle vertex lies in the rectangle or a rectangle corner lies
    // in the triangle; edges are not intersected.
    for (const Vector2* v : {&t->p1, &t->p2, &t->p3})
        if (rectf_contains_point(r, v)) return true;
    const Vector2 corners[4] = {
        {r->left, r->top}, {r->right, r->top}, {r->right, r->bottom}, {r->left, r->bottom}};
    for (const Vector2& c : corners)
        if (tri_contains_point(t, &c)) return true;
    return false;
}

Segment segment(Vector2 p1, Vector2 p2) { return {p1, p2}; }

float segment_length(const Segment* s) { return vec2_length(s->p2 - s->p1); }

float segment_point_dist(const Segment* s, const Vector2* p) {
    // Signed distance: its size is the distance to the nearest point of the segment, and it is
    // negative on the side where the cross product is non-negative. Example: segment (0,0)-(10,0)
    // and p=(5,3) give cross 30 and result -3.
    Vector2 a = s->p1, b = s->p2, d = b - a;
    float cross = d.x * (p->y - a.y) - d.y * (p->x - a.x);
    float sign = cross >= 0.0f ? -1.0f : 1.0f;
    float len = vec2_length(d);
    // A segment of no length is a point: the distance to it.
    if (len == 0.0f || vec2_dot(a - b, *p - a) > 0.0f) return sign * vec2_length(*p - a);
    // The first test catches p lying before a; this one catches p beyond b, where the nearest
    // point is b. Otherwise -cross/len is the perpendicular distance, carrying the same sign.
    if (vec2_dot(d, *p - b) > 0.0f) return sign * vec2_length(*p - b);
    return -cross / len;
}

bool segment_intersect(const Segment* s1, const Segment* s2, Vector2* out) {
    const float x1 = s1->p1.x, y1 = s1->p1.y, x2 = s1->p2.x, y2 = s1->p2.y;
    const float x3 = s2->p1.x, y3 = s2->p1.y, x4 = s2->p2.x, y4 = s2->p2.y;
    // Each segment becomes the line a x + b y = c, and the pair is solved by Cramer's rule.
    // Example: (0,0)-(2,2) against (0,2)-(2,0) gives det -8 and the point (1,1).
    float a1 = y2 - y1, b1 = x1 - x2, c1 = a1 * x1 + b1 * y1;
    float a2 = y4 - y3, b2 = x3 - x4, c2 = a2 * x3 + b2 * y3;
    float det = a1 * b2 - a2 * b1;
    // Near-parallel lines report no intersection, collinear overlapping segments included.
    if (fabsf(det) < 0.001f) return false;
    float x = (b2 * c1 - b1 * c2) / det, y = (a1 * c2 - a2 * c1) / det;
    auto between = [](float v, float e1, float e2) {
        return std::min(e1, e2) <= v && v <= std::max(e1, e2);
    };
    // A point on both lines lies on both segments when it is within each segment's x and y ranges.
    // out may be null when only the answer is wanted.
    if (!(between(x, x1, x2) && between(x, x3, x4) && between(y, y1, y2) && between(y, y3, y4)))
        return false;
    if (out) *out = {x, y};
    return true;
}

float lerp(float a, float b, float t) { return a + (b - a) * t; }

// Eases t with 3t² - 2t³, which has zero slope at t=0 and t=1; t=0.5 gives the midpoint.
float smoothstep(float a, float b, float t) { return a + (b - a) * (t * t * (3.0f - 2.0f * t)); }

float smootherstep(float a, float b, float t) {
    // Eases t with 6t⁵ - 15t⁴ + 10t³, which has zero first and second derivatives at both ends.
    return a + (b - a) * (t * t * t * (t * (6.0f * t - 15.0f) + 10.0f));
}

// Inverse of lerp: gives 0 at a and 1 at b; a must differ from b.
float normalize(float x, float a, float b) { return (x - a) / (b - a); }

// Argument order is min, max, x. When max <= min every x returns min.
float clamp(float min, float max, float x) {
    if (x <= min) return min;
    if (x > max) return max <= min ? min : max;
    return x;
}

// The tolerance is absolute, whatever the magnitude of the inputs.
bool feql(float a, float b) { return fabsf(a - b) < 0.00001f; }

// A power of two has exactly one bit set, so n & (n-1) clears it to zero; 0 is excluded by the
// first test.
bool is_pow2(uint32_t n) { return n != 0 && (n & (n - 1)) == 0; }

uint32_t next_pow2(uint32_t n) {
    // Gives the smallest power of two >= n. After the decrement, the shifts copy the highest set
    // bit into every lower bit, and adding 1 carries up to the next power. Example: 5 → 4 → 7 → 8,
    // while 8 → 7 → 7 → 8, so exact powers map to themselves.
    if (n <= 1) return 1;
    --n;
    n |= n >> 1;
    n |= n >> 2;
    n |= n >> 4;
    n |= n >> 8;
    n |= n >> 16;
    return n + 1;  // wraps to 0 above 2^31
}

void gfx_transform(Vector2* points, uint32_t count, const Vector2* offset, float rotation,
                   float scale) {
    // Works in place, in this order: scale each point, rotate it about the origin by rotation,
    // then add offset.
    float cs = cosf(rotation), sn = sinf(rotation);
    for (uint32_t i = 0; i < count; ++i) {
        float x = points[i].x * scale, y = points[i].y * scale;
        points[i] = {offset->x + (x * cs - y * sn), offset->y + (x * sn + y * cs)};
    }
}

// m is a 2x3 affine matrix stored row by row: m[0..2] produce x and m[3..5] produce y, with m[2]
// and m[5] as the translation.
void gfx_matmul(Vector2* points, uint32_t count, const float* m) {
    for (uint32_t i = 0; i < count; ++i) {
        float x = points[i].x, y = points[i].y;
        points[i] = {m[0] * x + m[1] * y + m[2], m[3] * x + m[4] * y + m[5]};
    }
}

Color hsv_to_rgb(float h, float s, float v, float a) {
    float rgb[3];
    // On failure the color 0x00FFFFFF comes back; in the byte order rgb_to_hsv reads, that is
    // white with zero alpha. Each component is scaled by 255, and to_byte saturates values out of
    // range.
    if (!hsv_to_rgb_components(h, s, v, rgb)) return 0x00FFFFFF;
    return color_rgba(to_byte(255.0f * rgb[0]), to_byte(255.0f * rgb[1]), to_byte(255.0f * rgb[2]),
                      to_byte(255.0f * a));
}

ColorHSV rgb_to_hsv(Color c) {
    // Byte order read here: red is the low byte, then green and blue, with alpha in the top byte.
    const float r = (float)(c & 0xFF) / 255.0f, g = (float)((c >> 8) & 0xFF) / 255.0f,
                b = (float)((c >> 16) & 0xFF) / 255.0f, a = (float)(c >> 24) / 255.0f;
    float hsv[3];
    rgb_to_hsv_components(r, g, b, hsv);
    return {hsv[0], hsv[1], hsv[2], a};
}

Color color_lerp(Color c1, Color c2, float t) {
    // A t of 0 or below, or NaN, gives c1, and t >= 1 gives c2 exactly.
    if (!(t > 0.0f)) return c1;
    if (t >= 1.0f) return c2;
    // Each byte moves (b-a)*w/256 toward c2, with w at most 254 here. Example: bytes 0 and 255
    // with t=0.5 give w=127 and 126.
    int w = (int)(255.0f * t);
    Color out = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        int a = (int)((c1 >> shift) & 0xFF), b = (int)((c2 >> shift) & 0xFF);
        int v = a + (((b - a) * w) >> 8);  // arithmetic shift: rounds down
        out |= (Color)(v & 0xFF) << shift;
    }
    return out;
}
