// The bubble simulation's step: spawning, motion, the force fields, the
// reactions between touching balls, win and loss, and the delayed restart and
// next level. See sim.h for the contract.
#include <cmath>
#include <cstdint>
#include <cstring>

#include "korvo/coldet.h"
#include "korvo/darray.h"
#include "korvo/utils.h"
#include "zeppa2/sim.h"
#include "zeppa2/sim_core.h"

using namespace sim_core;

namespace {

constexpr uint32_t kRandomSpawnRepicks = 7;
// The force field's rings: between a light steel blue and a soft teal.
constexpr Color kFfieldColorA = 0xFFEBCDA8;
constexpr Color kFfieldColorB = 0xFFC4C282;
// The level clock takes at most this many seconds from one update: a frame
// that stalls (a loaded machine, a slow first frame) is not the player's time.
constexpr float kMaxClockStep = 0.1f;
// A time scale beyond these bounds only arises from dozens of stacked time
// balls; it is held there so positions stay finite.
constexpr float kTimeScaleMax = 1000.0f;
constexpr float kTimeScaleMin = 0.001f;

// clamp and std::fmin as the library computes them, inline: the field and
// motion loops run them for every ball they touch.
inline float clamp_in(float min, float max, float x) {
    // The order of arguments is (min, max, x). A NaN x fails both tests and comes back unchanged,
    // which is why callers still check the result for finiteness.
    if (x <= min) return min;
    // When max is not above min, min wins: clamp_in(1, 0, 5) gives 1.
    if (x > max) return max <= min ? min : max;
    return x;
}
// Returns the smaller value. When exactly one argument is NaN the other is returned, and the last
// line handles a NaN a.
inline float min_of(float a, float b) {
    if (a <= b) return a;
    if (a > b) return b;
    return a != a ? b : a;  // one is NaN: the other
}

}  // namespace

// ---- Spawning -----------------------------------------------------------------

namespace {

// Motion is position-Verlet: velocity lives only as pos - old_pos per step, so a per-second vel is
// divided by kStepRate. Doubles get a wider radius and twice the mass. Gravity and time balls take
// their size from s instead, and that branch overrides the double's values. For example, s = 1
// gives radius 20 and mass mass_increase_factor times the base mass, and a non-finite s counts as
// 0, giving radius 16.
SimBall make_ball(Vector2 pos, Vector2 vel, uint32_t flags, float t, float s) {
    const SimTuning& tw = S.tw;
    float spin = rnd_range(-tw.spawn_maxrot, tw.spawn_maxrot);
    float radius = SIM_BALL_RADIUS, mass = tw.ball_mass;
    if (flags & BALL_DOUBLE) {
        radius = SIM_BALL_RADIUS * SIM_PAIR_DISPLACEMENT;
        mass = 2.0f * tw.ball_mass;
    }
    if (flags & (BALL_GRAVITY | BALL_TIME)) {
        float p = clamp(0.0f, 2.0f, std::isfinite(s) ? s : 0.0f);
        radius = 16.0f + 4.0f * p;
        mass = std::pow(tw.mass_increase_factor, p) *
               ((flags & BALL_GRAVITY) ? tw.grav_mass : tw.ball_mass);
    }
    SimBall b{};
    b.pos = pos;
    b.old_pos = pos - vel / kStepRate;
    b.angle = 0.0f;
    // The angle starts at 0, so the first step turns the ball by spin / kStepRate.
    b.old_angle = -spin / kStepRate;
    b.radius = radius;
    b.inv_mass = 1.0f / mass;
    b.t = t;
    b.time_scale = 1.0f;
    b.flags = flags;
    return b;
}

}  // namespace

void sim_spawn(Vector2 pos, Vector2 vel, uint32_t flags, float t, float s) {
    if (!finite2(pos)) pos = {0, 0};
    if (!finite2(vel)) vel = {0, 0};
    pos.x = wrap_coord(pos.x, S.width);
    pos.y = wrap_coord(pos.y, S.height);
    SimBall b = make_ball(pos, vel, flags, t, s);
    darray_append(&S.spawns, &b);
}

// ---- Contact mechanics ------------------------------------------------------

namespace {

// Pushes a out of b (only a moves; its old_pos stays, so the push adds speed).
// Coincident centres separate along +x.
Vector2 move_ball_ex(const SimBall* a, const SimBall* b, Vector2* out) {
    Vector2 d;
    float sq = distance_sq(b->pos, a->pos, &d);
    // The separation is written out even when the balls do not overlap, because balls_join reads
    // it in both cases.
    if (out) *out = d;
    float rs = a->radius + b->radius;
    // Balls that do not overlap are left where they are.
    if (sq > rs * rs) return a->pos;
    float len = std::sqrt(sq);
    Vector2 n = len > 0.0f ? d / len : Vector2{1.0f, 0.0f};
    // The push is the overlap depth scaled by a's inverse mass, so heavier balls move less. For
    // example, radii 16 + 16 at distance 30 push a by 2 * inv_mass * overlap_resolve_factor.
    return a->pos + n * (a->inv_mass * (rs - len) * S.tw.overlap_resolve_factor);
}

// Builds the ball that replaces a and b. It sits midway along their separation, wrapped, with its
// angle along the line joining them and a spin equal to the sum of theirs. Its mass is the sum of
// their masses and its time scale is their average. Its velocity keeps their momentum: equal
// masses moving at (2,0) and (0,0) give (1,0). Flags stay zero for the caller to set.
void balls_merge(SimBall* out, const SimBall* a, const SimBall* b) {
    *out = SimBall{};
    Vector2 d;
    distance_sq(a->pos, b->pos, &d);
    float ma = mass_of(a), mb = mass_of(b);
    float u = 1.0f / (ma + mb);
    out->pos = a->pos + d / 2.0f;
    out->angle = std::atan2(d.y, d.x);
    out->old_angle = out->angle - (spin_of(a) + spin_of(b));
    out->radius = SIM_PAIR_DISPLACEMENT * a->radius;
    out->inv_mass = u;
    out->t = -1.0f;
    out->time_scale = (a->time_scale + b->time_scale) / 2.0f;
    out->pos.x = wrap_coord(out->pos.x, S.width);
    out->pos.y = wrap_coord(out->pos.y, S.height);
    Vector2 v = (vel_of(a) * ma + vel_of(b) * mb) * u;
    out->old_pos = out->pos - v;
}

void balls_bounce(SimBall* a, SimBall* b) {
    const SimTuning& tw = S.tw;
    Vector2 d, d_old;
    distance_sq(a->pos, b->pos, &d);
    distance_sq(a->old_pos, b->old_pos, &d_old);
    // This is how much the squared separation changed over the step. Only a fast enough closing
    // plays a collision effect; anything slower earns "gently". Two gravity balls meeting play
    // nothing.
    float change = std::fabs(vec2_length_sq(d) - vec2_length_sq(d_old));
    if (change > tw.collission_trigger_sqr_d) {
        const char* name = nullptr;
        bool both_grav = (a->flags & BALL_GRAVITY) && (b->flags & BALL_GRAVITY);
        if ((a->flags | b->flags) & BALL_TIME)
            name = "time+b";
        else if ((a->flags | b->flags) & BALL_GRAVITY)
            name = "grav+b";
        else
            name = "a+b";
        if (both_grav) name = nullptr;
        if (name) effect(name, a->pos + d / 2.0f, std::atan2(d.y, d.x));
    } else {
        achievement("gently");
    }

    Vector2 va = vel_of(a), vb = vel_of(b);
    // Places b's previous position next to a's unwrapped, so the sweep test sees both balls on the
    // same side of any wrap. Both sweeps use SIM_BALL_RADIUS whatever the balls' actual radii.
    Vector2 b_prev = a->pos + d - vb;  // b's previous position beside a
    float toi =
        circle_circle_test(&a->old_pos, SIM_BALL_RADIUS, &va, &b_prev, SIM_BALL_RADIUS, &vb);
    float len = vec2_length(d);
    // With no usable time of impact or no direction between the centres, the balls are only
    // separated. Only a moves, and the velocities are left as they were.
    if (toi <= 0.0f || !std::isfinite(toi) || len <= 0.0f) {
        a->pos = move_ball_ex(a, b, nullptr);
        wrap_ball(a);
        return;
    }
    Vector2 n = d / len;
    Vector2 tg = {n.y, -n.x};
    float ma = mass_of(a), mb = mass_of(b), m = ma + mb;
    float an = vec2_dot(va, n), at = vec2_dot(va, tg);
    float bn = vec2_dot(vb, n), bt = vec2_dot(vb, tg);
    // This is a one-dimensional elastic exchange along the normal, and the tangential parts are
    // kept. With equal masses, an = 1 and bn = 0 give an2 = 0 and bn2 = 1, so the balls swap
    // normal speeds.
    float an2 = (ma - mb) / m * an + 2.0f * mb / m * bn;
    float bn2 = (mb - ma) / m * bn + 2.0f * ma / m * an;
    Vector2 va2 = n * an2 + tg * at;
    Vector2 vb2 = n * bn2 + tg * bt;
    // toi is used as the fraction of the step before contact. Each ball moves with its old
    // velocity up to contact and with its new velocity for the rest. old_pos is then set so the
    // stored velocity is the new one.
    Vector2 pa = a->old_pos + va * toi + va2 * (1.0f - toi);
    Vector2 pb = b->old_pos + vb * toi + vb2 * (1.0f - toi);
    a->pos = pa;
    a->old_pos = pa - va2;
    b->pos = pb;
    b->old_pos = pb - vb2;
    wrap_ball(a);
    wrap_ball(b);

    float sa = vec2_length_sq(va), sb = vec2_length_sq(vb);
    bool a_slower = sa <= sb;
    float slow_before = a_slower ? sa : sb, fast_before = a_slower ? sb : sa;
    float slow_after = vec2_length_sq(a_slower ? va2 : vb2);
    // "conservator" is earned when a nearly still ball (squared speed under 0.5) is hit by one
    // with squared speed over 2 and leaves with at least 95% of the faster ball's squared speed.
    if (slow_before < 0.5f && fast_before > 2.0f && slow_after >= 0.95f * fast_before)
        achievement("conservator");
}

// o is the plain ball and s the gravity ball it sticks to. o is pushed clear of s, and then both
// get the momentum-weighted common velocity so they travel together. Only o is wrapped, because
// s's position is not changed here.
void balls_join(SimBall* o, SimBall* s) {
    const SimTuning& tw = S.tw;
    Vector2 vo = vel_of(o), vs = vel_of(s);
    Vector2 d_old;
    distance_sq(s->old_pos, o->old_pos, &d_old);
    Vector2 sep;
    o->pos = move_ball_ex(o, s, &sep);
    float change = std::fabs(vec2_length_sq(sep) - vec2_length_sq(d_old));
    bool any_time = ((o->flags | s->flags) & BALL_TIME) != 0;
    bool both_grav = (o->flags & BALL_GRAVITY) && (s->flags & BALL_GRAVITY);
    // Time balls need a closing twelve times the trigger before the join effect plays; other balls
    // need twice the trigger.
    float limit = (any_time ? 12.0f : 2.0f) * tw.collission_trigger_sqr_d;
    if (change > limit && !both_grav) {
        // The effect sits on the line between the centres, at o's share of the summed radii
        // measured from s.
        Vector2 p = s->pos + sep * (o->radius / (o->radius + s->radius));
        effect("grav_join", p, std::atan2(sep.y, sep.x));
    }
    float mo = mass_of(o), ms = mass_of(s);
    Vector2 v = (vo * mo + vs * ms) / (mo + ms);
    o->old_pos = o->pos - v;
    s->old_pos = s->pos - v;
    wrap_ball(o);
}

// True only when every slot in S.balls is dead and no spawn is queued or still scheduled by the
// level. Ghosts do not count, so merge_triple can call this on the very merge that empties the
// field.
bool solved_now() {
    uint32_t n = S.balls.size;
    for (uint32_t i = 0; i < n; i++)
        if (!ball_at(&S.balls, i)->dead) return false;
    return S.spawns.size == 0 && S.level.n_spawns == 0;
}

// s is the gravity or time ball and o the double it swallows. A double of s's colour grows s by 4
// in radius and raises its mass; the opposite colour shrinks it. A ball at radius 16 grows to 20
// and 24, and explodes on the third same-coloured double at 28. An opposite double takes radius 16
// to 12, and the ball vanishes at once. v is in per-second units, as sim_spawn expects.
void absorb(SimBall* s, SimBall* o) {
    const SimTuning& tw = S.tw;
    S.reactions++;
    o->dead = 1;
    Vector2 v = vel_of(s) * kStepRate;
    bool grav = (s->flags & BALL_GRAVITY) != 0;
    uint32_t colour = s->flags & BALL_WHITE;
    if (is_white(s) == is_white(o)) {
        s->inv_mass /= tw.mass_increase_factor;
        s->radius += 4.0f;
        if (s->cd_obj) {
            s->cd_obj->size.x = s->radius;
            s->cd_obj->dirty = 1;
        }
        if (s->radius > 24.0f) {
            s->dead = 1;
            // The exploding ball's collision circle is capped at radius 24 for the rest of this
            // pass.
            if (s->cd_obj) s->cd_obj->size.x = 24.0f;
            float r = SIM_BALL_RADIUS * std::sqrt(2.0f) * 1.4f;
            // Five plain balls of s's colour are spread evenly on a ring, starting at s's angle.
            // Each carries s's velocity plus half its offset, so they fly outwards.
            for (uint32_t i = 0; i < 5; i++) {
                float th = (float)i / 5.0f * 2.0f * kPi + s->angle;
                Vector2 off = {r * std::cos(th), r * std::sin(th)};
                sim_spawn(s->pos + off, v + off * 0.5f, colour, -1.0f, 0.0f);
            }
            effect(grav ? "grav_explode" : "time_explode", s->pos, s->angle);
        } else {
            effect(grav ? "grav_grow" : "time_grow", s->pos, s->angle);
        }
    } else {
        s->inv_mass *= tw.mass_increase_factor;
        s->radius -= 4.0f;
        if (s->cd_obj) {
            s->cd_obj->size.x = s->radius;
            s->cd_obj->dirty = 1;
        }
        if (s->radius < 16.0f) {
            s->dead = 1;
            // A vanishing ball leaves one plain ball of its colour with its velocity.
            sim_spawn(s->pos, v, colour, -1.0f, 0.0f);
            effect(grav ? "grav_vanish" : "time_vanish", s->pos, s->angle);
        } else {
            effect(grav ? "grav_shrink" : "time_shrink", s->pos, s->angle);
        }
    }
}

// Two plain balls of one colour become a double, queued in S.spawns, and the pair counts as one
// reaction.
void merge_singles(SimBall* a, SimBall* b) {
    S.reactions++;
    a->dead = b->dead = 1;
    SimBall m;
    balls_merge(&m, a, b);
    m.flags = (a->flags & BALL_WHITE) | BALL_DOUBLE;
    darray_append(&S.spawns, &m);
    effect("a+a", m.pos, m.angle);
}

// A double with a single, or two doubles, form a triple. The triple is not a ball: it goes to
// S.ghosts with a random spin and a birth time for ghost_lifetime, and it has no collision object.
void merge_triple(SimBall* a, SimBall* b) {
    S.reactions++;
    a->dead = b->dead = 1;
    SimBall m;
    balls_merge(&m, a, b);
    m.flags = (a->flags & BALL_WHITE) | BALL_TRIPLE;
    m.old_angle = m.angle - rnd_range(-S.tw.ghost_maxrot, S.tw.ghost_maxrot) / kStepRate;
    m.t = game_time();
    m.cd_obj = nullptr;
    darray_append(&S.ghosts, &m);
    if (is_double(a) && is_double(b)) {
        // Four make a triple plus one, so a plain ball of the same colour is spawned at the merge
        // point moving against the triple's velocity.
        sim_spawn(m.pos, vel_of(&m) * -kStepRate, a->flags & BALL_WHITE, -1.0f, 0.0f);
        effect("aa+aa", m.pos, m.angle);
    } else {
        effect("aa+a", m.pos, m.angle);
        if (solved_now()) effect("win", m.pos, m.angle);
    }
}

// Opposite colours with at least one double break into plain balls of alternating flags 0 and 1
// around their midpoint. Two doubles give six balls, with the even-numbered ones on a ring of half
// the radius; otherwise four balls are made. Each ball carries the pair's summed velocity plus
// half its offset.
void burst(SimBall* a, SimBall* b) {
    S.reactions++;
    a->dead = b->dead = 1;
    Vector2 d;
    distance_sq(a->pos, b->pos, &d);
    Vector2 c = a->pos + d / 2.0f;
    Vector2 v = (vel_of(a) + vel_of(b)) * kStepRate;
    float th0 = rnd_range(0.0f, 2.0f * kPi);
    bool two = is_double(a) && is_double(b);
    uint32_t n = two ? 6 : 4;
    float big_r = SIM_BALL_RADIUS * std::sqrt(2.0f) * (two ? 1.7f : 1.0f);
    for (uint32_t i = 0; i < n; i++) {
        float th = (float)i / (float)n * 2.0f * kPi + th0;
        float r = (two && i % 2 == 0) ? big_r / 2.0f : big_r;
        Vector2 off = {r * std::cos(th), r * std::sin(th)};
        sim_spawn(c + off, v + off * 0.5f, i % 2, -1.0f, 0.0f);
    }
    effect(two ? "aa+b" : "aa+bb", c, th0);
}

// A double's two centres; a single twice its own.
void centres(const SimBall* b, Vector2 out[2]) {
    if (!is_double(b)) {
        out[0] = out[1] = b->pos;
        return;
    }
    // The two lobes lie half a pair-displacement radius either side of pos, along the ball's
    // angle.
    float h = SIM_PAIR_DISPLACEMENT * SIM_BALL_RADIUS / 2.0f;
    Vector2 o = {h * std::cos(b->angle), h * std::sin(b->angle)};
    out[0] = b->pos + o;
    out[1] = b->pos - o;
}

// coldet_process calls this once per touching pair, and userdata is each ball's index in S.balls.
// The dead check stops a ball used up earlier in the same pass from reacting again.
void collission_cb(CDObj* oa, CDObj* ob) {
    SimBall* a = ball_at(&S.balls, oa->userdata);
    SimBall* b = ball_at(&S.balls, ob->userdata);
    if (a->dead || b->dead) return;
    // The broadphase sees a double as one circle. The pair only counts as touching when some pair
    // of lobe centres is closer than the summed radii.
    if (is_double(a) || is_double(b)) {
        Vector2 ca[2], cb[2];
        centres(a, ca);
        centres(b, cb);
        float rs = a->radius + b->radius;
        bool touch = false;
        for (int i = 0; i < 2 && !touch; i++)
            for (int j = 0; j < 2 && !touch; j++)
                if (distance_sq(ca[i], cb[j], nullptr) < rs * rs) touch = true;
        if (!touch) return;
    }
    if (is_special(a) || is_special(b)) {
        SimBall* s = is_special(a) ? a : b;
        SimBall* o = s == a ? b : a;
        // When a gravity ball meets a pure time ball, the gravity ball takes the role of s.
        if ((o->flags & BALL_GRAVITY) && (s->flags & BALL_TIME) && !(s->flags & BALL_GRAVITY)) {
            SimBall* t = s;
            s = o;
            o = t;
        }
        if (is_double(o)) {
            absorb(s, o);
            return;
        }
        // Only a black gravity ball captures plain balls; a white one falls through to the table
        // below.
        if (!(o->flags & BALL_GRAVITY) && (s->flags & BALL_GRAVITY) && !is_white(s)) {
            balls_join(o, s);
            return;
        }
    }
    bool same = is_white(a) == is_white(b);
    bool specials = is_special(a) || is_special(b);
    uint32_t doubles = (is_double(a) ? 1 : 0) + (is_double(b) ? 1 : 0);
    // For the same colour, plain singles merge into a double, and any double present makes a
    // triple. Any special ball just bounces. For opposite colours, singles bounce and any double
    // bursts.
    if (same) {
        if (!specials && doubles == 0)
            merge_singles(a, b);
        else if (!specials && doubles > 0)
            merge_triple(a, b);
        else
            balls_bounce(a, b);
    } else {
        if (doubles == 0)
            balls_bounce(a, b);
        else
            burst(a, b);
    }
}

// Runs for each ball the new spawn's circle meets, at most once per ball per query. Dead and
// gravity balls are left alone.
void spawn_cb(CDObj* obj) {
    SimBall* b = ball_at(&S.balls, obj->userdata);
    const SimBall* nb = &S.new_ball;
    if (!first_visit(obj->userdata)) return;
    if (b->dead || (b->flags & BALL_GRAVITY)) return;
    // Same-coloured plain balls and doubles stay: they will merge.
    if (!(b->flags & BALL_TIME) && (b->flags & BALL_WHITE) == S.spawn_color) return;
    // Other balls are pushed out of the spawn's place before it is put in.
    b->pos = move_ball_ex(b, nb, nullptr);
    wrap_ball(b);
}

// ---- Motion and fields ----------------------------------------------------------

void ball_step(SimBall* b) {
    const SimTuning& tw = S.tw;
    // A NaN scale passes through the clamp and is replaced here, and so is an infinite one.
    float ts = clamp_in(kTimeScaleMin, kTimeScaleMax, b->time_scale);
    if (!std::isfinite(b->time_scale)) ts = 1.0f;
    // pow(x, 1) is x exactly; most balls feel no time field.
    float k = ts == 1.0f ? tw.linear_damp : std::pow(tw.linear_damp, ts);
    // The force term is divided by 3600 after scaling by inverse mass.
    Vector2 d = (b->pos - b->old_pos) * k + b->force * (b->inv_mass / 3600.0f);
    if (!finite2(d)) d = {0, 0};
    float len = std::sqrt(vec2_length_sq(d));
    // The per-step displacement is capped at max_speed, keeping its direction.
    if (len > tw.max_speed) {
        achievement("terminal_velocity");
        d = d * (tw.max_speed / len);
    }
    // The time scale stretches only this step's displacement. old_pos keeps the unscaled d, so at
    // ts = 2 the ball moves 2d but its stored velocity stays d.
    b->pos = b->pos + d * ts;
    b->old_pos = b->pos - d;
    if (ts >= 8.0f && !(b->flags & BALL_TIME)) achievement("relativity");
    wrap_ball(b);
    float ka = ts == 1.0f ? tw.angular_damp : std::pow(tw.angular_damp, ts);
    float prev = b->angle;
    // This equals angle + ka * (angle - old_angle), so the spin is multiplied by ka each step.
    b->angle = b->angle * (1.0f + ka) - ka * b->old_angle;
    b->old_angle = prev;
    if (!std::isfinite(b->angle)) b->angle = b->old_angle = 0.0f;
    // Forces and time scales are cleared after use, so the fields must be applied again every
    // update before the motion pass.
    b->force = {0, 0};
    b->time_scale = 1.0f;
    if (b->cd_obj) b->cd_obj->offset = b->pos - b->cd_obj->pos;
}

// A non-finite contribution is dropped and the sum is kept.
void add_force(SimBall* b, Vector2 f) {
    if (finite2(f)) b->force = b->force + f;
}

// Fills S.hits with the objects a query of this circle meets, in its visiting
// order; returns how many.
uint32_t collect(Vector2 c, float radius) {
    // If the hits do not fit, S.hits grows to the reported count and the query runs again. The
    // loop relies on the query reporting the full count when its buffer is too small.
    for (;;) {
        uint32_t n = coldet_query_circle_collect(
            &S.cd, c.x, c.y, radius, kCdMask, static_cast<CDObj**>(S.hits.data), S.hits.reserved);
        if (n <= S.hits.reserved) return n;
        darray_reserve(&S.hits, n);
    }
}

// Gravity ball gi on every other live ball in reach, in the query's visiting
// order: each visit adds to both balls' forces and to the ambient volume, in
// that order, so that every sum is made as one visit at a time would.
void apply_gravity(uint32_t gi) {
    const SimTuning& tw = S.tw;
    SimBall* balls = ball_at(&S.balls, 0);
    SimBall* g = &balls[gi];
    const uint32_t n = collect(g->pos, tw.gravity_max_dist);
    CDObj* const* hits = static_cast<CDObj* const*>(S.hits.data);
    begin_query();
    uint32_t* stamps = static_cast<uint32_t*>(S.stamps.data);
    const uint32_t id = S.query_id;
    const float dm = tw.gravity_max_dist;
    const float strength = tw.gravity_strength * mass_of(g);
    const bool repel = is_white(g);
    const Vector2 gp = g->pos;
    const float gr = g->radius;
    // g's force is kept in a local sum and written back at the end. The loop skips g's own index,
    // so no write to g is lost.
    Vector2 gf = g->force;
    float volume = S.grav_volume;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t j = hits[k]->userdata;
        // The stamps make a ball reached through several hits count once per query.
        if (j == gi || stamps[j] == id) continue;
        stamps[j] = id;
        SimBall* b = &balls[j];
        if (b->dead) continue;
        Vector2 v;
        float d = std::sqrt(distance_sq(gp, b->pos, &v));
        // Balls overlapping g feel no pull.
        if (d <= gr + b->radius) continue;
        float f = clamp_in(0.0f, 1.0f, d / dm);
        // Each ball in reach raises the ambient volume by half its closeness, capped at 1.
        volume = min_of(1.0f, volume + (1.0f - f) / 2.0f);
        // For d inside the reach this is the fourth root of (dm - d) / dm, so the field fades to
        // zero at dm. For example, d = dm / 2 gives about 0.84.
        float w = std::sqrt(std::sqrt(min_of(std::fabs(d + dm), std::fabs(d - dm)) / dm));
        float force = strength * mass_of(b) / (d * d);
        if (repel) force = -force;
        Vector2 u = v / d;
        // g and b receive equal and opposite forces. A white gravity ball reverses the sign and
        // repels.
        Vector2 fg = u * (w * force), fb = u * (-w * force);
        if (finite2(fg)) gf = gf + fg;
        if (finite2(fb)) b->force = b->force + fb;
    }
    g->force = gf;
    S.grav_volume = volume;
}

// Time ball ti on every other live ball in reach: factors multiply into the
// balls' time scales in the query's visiting order.
void apply_time(uint32_t ti) {
    const SimTuning& tw = S.tw;
    SimBall* balls = ball_at(&S.balls, 0);
    const SimBall* t = &balls[ti];
    const uint32_t n = collect(t->pos, tw.time_max_dist);
    CDObj* const* hits = static_cast<CDObj* const*>(S.hits.data);
    begin_query();
    uint32_t* stamps = static_cast<uint32_t*>(S.stamps.data);
    const uint32_t id = S.query_id;
    const float dm = tw.time_max_dist;
    // lerp(q0, 1, f) = q0 + (1 - q0) f
    const float q0 = tw.time_strength * mass_of(t) / tw.ball_mass, dq = 1.0f - q0;
    const bool slow = is_white(t);
    const Vector2 tp = t->pos;
    float volume = S.time_volume;
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t j = hits[k]->userdata;
        if (j == ti || stamps[j] == id) continue;
        stamps[j] = id;
        SimBall* b = &balls[j];
        if (b->dead) continue;
        float d = std::sqrt(distance_sq(tp, b->pos, nullptr));
        float f = clamp_in(0.0f, 1.0f, d / dm);
        volume = min_of(1.0f, volume + (1.0f - f) / 2.0f);
        float q = q0 + dq * f;
        // A factor that is not positive and finite leaves the ball untouched. Factors from several
        // time balls compound, which is what kTimeScaleMax and kTimeScaleMin bound.
        if (!(q > 0.0f) || !std::isfinite(q)) continue;
        b->time_scale *= slow ? 1.0f / q : q;
    }
    S.time_volume = volume;
}

// The player's field at S.ffield_pos on the balls in reach.
void apply_ffield() {
    const SimTuning& tw = S.tw;
    const uint32_t n = collect(S.ffield_pos, tw.ffield_radius);
    CDObj* const* hits = static_cast<CDObj* const*>(S.hits.data);
    begin_query();
    for (uint32_t k = 0; k < n; k++) {
        const uint32_t j = hits[k]->userdata;
        SimBall* b = ball_at(&S.balls, j);
        if (!first_visit(j) || b->dead) continue;
        Vector2 v;
        float sq = distance_sq(S.ffield_pos, b->pos, &v);
        float l = tw.ffield_radius + b->radius;
        // A ball counts when its centre is within the field radius plus its own radius.
        if (!(sq < l * l) || sq <= 0.0f) continue;  // no direction at the very centre
        float len = std::sqrt(sq);
        float o = clamp_in(0.0f, 1.0f, len / l);
        // Pushing is strongest at the centre and fades to zero at the edge; pulling uses the same
        // magnitude with the opposite sign.
        float mag =
            S.ffield_push ? tw.ffield_strength * (1.0f - o) : tw.ffield_strength * (o - 1.0f);
        add_force(b, v * (mag / len));
    }
}

// ---- Scheduled calls ------------------------------------------------------------

void* attempt_tag() { return reinterpret_cast<void*>(static_cast<uintptr_t>(S.attempt)); }
// Scheduled calls carry the attempt number as their tag, so a call from an earlier attempt does
// nothing.
bool is_current(void* tag) {
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(tag)) == S.attempt;
}

void do_restart() {
    uint32_t n = S.balls.size;
    for (uint32_t i = 0; i < n; i++) {
        SimBall* b = ball_at(&S.balls, i);
        if (!b->dead) effect("lose_vanish", b->pos, b->angle);
    }
    LevelDef same = S.level_def;
    sim_reset_to(&same);
    // The counter rises after the reset, and the tenth restart earns "persistance".
    S.ac_persistance_count++;
    if (S.ac_persistance_count > 9) achievement("persistance");
}

void do_next() {
    const char* name = S.level.name;
    if (!S.ac_dynamics_failed && std::strcmp(name, "l8") == 0) achievement("dynamics");
    if (!S.ac_turns_failed && std::strcmp(name, "l1") == 0) achievement("turns");
    if (std::strcmp(name, "l9") == 0) achievement("bond");
    if (std::strcmp(name, "l15") == 0) achievement("repulsor");
    // With no next level, the current level is reset and the menu is pushed.
    const LevelDef* next = S.svc.level_next ? S.svc.level_next(name) : nullptr;
    if (next) {
        LevelDef copy = *next;
        sim_reset_to(&copy);
    } else {
        LevelDef same = S.level_def;
        sim_reset_to(&same);
        if (S.svc.states_push) S.svc.states_push("menu");
    }
}

void restart_cb(void* tag) {
    // Stale calls, and restarts no longer wanted, are ignored. While the simulation is inactive
    // the restart is deferred, and sim_update runs it on its next call.
    if (!is_current(tag) || !S.reset_level) return;
    if (!S.active) {
        S.did_not_reset = true;
        return;
    }
    do_restart();
}

void next_cb(void* tag) {
    // A stale call, or a level no longer solved, does nothing. While inactive, the move to the
    // next level is deferred to sim_update.
    if (!is_current(tag) || !S.is_solved) return;
    if (!S.active) {
        S.did_not_next = true;
        return;
    }
    do_next();
}

void schedule(SimTaskFunc f, float delay_ms) {
    if (!S.svc.schedule) return;
    // The delay is rounded to whole milliseconds and negative values become 0. Without a scheduler
    // service nothing is scheduled.
    long ms = std::lround(delay_ms);
    S.svc.schedule(f, ms < 0 ? 0u : (uint32_t)ms, attempt_tag());
}

}  // namespace

// ---- The step -----------------------------------------------------------------

void sim_flush_spawns(void) {
    // Each spawn takes the first dead slot. The slots before the one taken
    // are live, and nothing dies here, so the search goes on from there.
    uint32_t free_from = 0;
    for (uint32_t i = 0; i < S.spawns.size; i++) {
        S.new_ball = *ball_at(&S.spawns, i);
        S.spawn_color = S.new_ball.flags & BALL_WHITE;
        // begin_query starts a fresh visit stamp, so first_visit in spawn_cb counts each ball once
        // for this spawn.
        begin_query();
        coldet_query_circle(&S.cd, S.new_ball.pos.x, S.new_ball.pos.y, S.new_ball.radius, kCdMask,
                            spawn_cb);
        uint32_t slot = free_from;
        while (slot < S.balls.size && !ball_at(&S.balls, slot)->dead) slot++;
        free_from = slot + 1;
        // With no dead slot, the ball is appended and slot is the new last index.
        if (slot == S.balls.size) darray_append(&S.balls, &S.new_ball);
        SimBall* b = ball_at(&S.balls, slot);
        remove_circle(b);
        *b = S.new_ball;
        b->dead = 0;
        // The collision circle's userdata is the slot, which collission_cb uses to find the ball.
        b->cd_obj = coldet_new_circle(&S.cd, b->pos.x, b->pos.y, b->radius, kCdMask, slot);
    }
    S.spawns.size = 0;
}

namespace {

void step_leave_and_dev() {
    const SimServices& sv = S.svc;
    // Pausing is decided by the game screen's script; here only the
    // development gestures remain.
    uint32_t touches = sv.touch_count ? sv.touch_count() : 0;
    // The developer gestures only work in dev mode with scr_size 1. Six touches or the 'e' key
    // open the editor, seven touches show the tweaks, and 't' toggles them.
    if (S.cfg.dev && S.cfg.scr_size == 1) {
        if (touches == 6 || (sv.char_released && sv.char_released('e'))) {
            if (sv.states_push) sv.states_push("editor");
        }
        if (touches == 7) S.show_tweaks = true;
        if (sv.char_released && sv.char_released('t')) S.show_tweaks = !S.show_tweaks;
    }
}

void step_scheduled_spawns(float lt) {
    for (uint32_t i = 0; i < S.level.n_spawns;) {
        const SpawnDef& e = S.level.spawns[i];
        // A spawn whose time has not come stays, and a NaN time never comes.
        if (!(lt >= e.t)) {
            i++;
            continue;
        }
        Vector2 p = {S.width / 2.0f + e.pos.x, S.height / 2.0f + e.pos.y};
        // A spawn placed outside the field stays pending.
        if (!(p.x >= 0.0f && p.x < S.width && p.y >= 0.0f && p.y < S.height)) {
            i++;
            continue;
        }
        sim_spawn(p, e.vel, e.kind, lt, e.s);
        S.last_spawn_t = lt;
        // The entry is removed by moving the last one into its place. i is not advanced, so the
        // moved entry is checked next.
        S.level.spawns[i] = S.level.spawns[S.level.n_spawns - 1];
        S.level.n_spawns--;
        effect("spawn", p, 0.0f);
    }
}

void step_random_spawn(float lt) {
    // Random spawning starts only once every scheduled spawn is out, and stops once the level is
    // solved.
    if (S.level.n_spawns != 0 || S.is_solved) return;
    if (!(count_live() < S.level.random_at && lt > S.last_spawn_t + S.level.random_interval))
        return;
    uint32_t colour = rand_uint_ex(S.rng) & 1;
    Vector2 p{};
    // Up to kRandomSpawnRepicks + 1 positions are tried, keeping the first that touches nothing.
    // If all of them overlap, the last one is used.
    for (uint32_t pick = 0; pick <= kRandomSpawnRepicks; pick++) {
        p.y = rnd() * S.height;
        p.x = rnd() * S.width;
        if (coldet_query_circle(&S.cd, p.x, p.y, SIM_BALL_RADIUS, kCdMask, nullptr) == 0) break;
    }
    float speed = rnd() * S.tw.spawn_maxspeed;
    float dir = rnd() * 2.0f * kPi;
    sim_spawn(p, Vector2{std::cos(dir), std::sin(dir)} * speed, colour, lt, 0.0f);
    S.last_spawn_t = lt;
    effect("random_spawn", p, 0.0f);
}

void step_win_loss(float t) {
    if (S.is_solved) return;
    uint32_t live = 0, white = 0, black = 0;
    for (uint32_t i = 0; i < S.balls.size; i++) {
        const SimBall* b = ball_at(&S.balls, i);
        if (b->dead) continue;
        live++;
        if (is_white(b))
            white++;
        else
            black++;
    }
    if (white == 10 && black == 10)
        achievement("harmony");
    else if (white == 0 && black == 15)
        achievement("dark_matter");
    if (S.balls.size >= 30 && std::strcmp(S.level.name, "l3") == 0) achievement("multiplication");
    if (S.balls.size == 64) achievement("limitless");

    // The level is won when no ball is live and nothing is queued or scheduled; leftover ghosts do
    // not block this. The next level follows once the ghosts have faded, plus half a second: a
    // ghost_lifetime of 1.5 s gives 2000 ms.
    if (live == 0 && S.spawns.size == 0 && S.level.n_spawns == 0) {
        S.is_solved = true;
        schedule(next_cb, (float)std::lround(1000.0f * S.tw.ghost_lifetime) + 500.0f);
        S.win_t = t;
        if (S.svc.level_solve) {
            // whole seconds, as the HUD shows them
            S.svc.level_solve(S.level.name, S.reactions, (uint32_t)sim_level_time());
        }
        if (S.reactions > 1000) achievement("maximalist");
        return;
    }
    // A loss is only judged when random spawning tops up to at most two balls. Counting a double
    // as two, two or fewer units of plain mass can no longer make a triple. reset_level keeps this
    // from firing twice.
    if (!S.reset_level && S.spawns.size == 0 && S.level.n_spawns == 0 && S.level.random_at <= 2) {
        uint32_t sum = 0;
        for (uint32_t i = 0; i < S.balls.size; i++) {
            const SimBall* b = ball_at(&S.balls, i);
            if (b->dead || is_special(b)) continue;
            sum += is_double(b) ? 2 : 1;
        }
        if (sum <= 2) {
            S.reset_level = true;
            S.reset_t = t + S.tw.vignette_delay;
            // The restart is due halfway through the vignette, converted to milliseconds.
            schedule(restart_cb, (S.tw.vignette_delay + S.tw.vignette_duration / 2.0f) * 1000.0f);
        }
    }
}

void step_ffield(float t) {
    const SimServices& sv = S.svc;
    bool left = sv.button_held && sv.button_held(MBTN_LEFT);
    bool right = sv.button_held && sv.button_held(MBTN_RIGHT);
    if (!left && !right) return;
    // The pointer is turned into field coordinates, and a pointer outside the field does nothing.
    // The right button pushes, and the left pulls.
    Vector2 p = (sv.pointer ? sv.pointer() : Vector2{0, 0}) - S.screen_offset;
    if (!(p.x >= 0.0f && p.x < S.width && p.y >= 0.0f && p.y < S.height)) return;
    const SimTuning& tw = S.tw;
    S.ffield_pos = p;
    S.ffield_push = right;
    apply_ffield();
    bool near_recent = false;
    for (uint32_t i = 0; i < S.ffield_circle_count; i++) {
        const SimFfieldCircle& c = S.ffield_circles[i];
        if (distance_sq(c.pos, p, nullptr) < tw.touch_push_dist * tw.touch_push_dist &&
            t - c.t < tw.ffield_freq) {
            near_recent = true;
            break;
        }
    }
    // A new ring is only drawn when no ring made within ffield_freq seconds lies within
    // touch_push_dist. Rings stop being added at SIM_FFIELD_CIRCLES_MAX.
    if (!near_recent && S.ffield_circle_count < SIM_FFIELD_CIRCLES_MAX) {
        SimFfieldCircle& c = S.ffield_circles[S.ffield_circle_count++];
        c.pos = p;
        c.radius = tw.ffield_radius;
        c.t = t;
        c.attract = !right;
        c.color = color_lerp(kFfieldColorA, kFfieldColorB, rnd());
    }
    effect("force_field", p, 0.0f);
}

}  // namespace

void sim_update(void) {
    const SimTuning& tw = S.tw;
    step_leave_and_dev();

    float t = game_time();
    // A gap longer than kMaxClockStep moves the level start forward by the excess. A 0.5 s stall
    // shifts start_t by 0.4, so level time advances only 0.1.
    if (t - S.last_t > kMaxClockStep) S.start_t += t - S.last_t - kMaxClockStep;
    S.last_t = t;
    // Restarts and next-level calls that arrived while inactive run here, before anything moves.
    if (S.did_not_reset) {
        S.did_not_reset = false;
        do_restart();
    }
    if (S.did_not_next) {
        S.did_not_next = false;
        do_next();
    }
    if (S.svc.particles_update) S.svc.particles_update(t);

    float lt = t - S.start_t;
    step_scheduled_spawns(lt);
    step_random_spawn(lt);

    // Rings past their lifetime are removed by moving the last ring into their place; i stays, so
    // the moved ring is checked next.
    for (uint32_t i = 0; i < S.ffield_circle_count;) {
        if ((t - S.ffield_circles[i].t) / tw.ffield_lifetime >= 1.0f)
            S.ffield_circles[i] = S.ffield_circles[--S.ffield_circle_count];
        else
            i++;
    }
    if (S.ffield_circle_count >= 20) achievement("powerful");

    step_win_loss(t);
    step_ffield(t);

    // Every field is applied before any ball moves. grav_ball and time_ball end up holding the
    // last such ball's index.
    S.grav_volume = S.time_volume = 0.0f;
    for (uint32_t i = 0; i < S.balls.size; i++) {
        SimBall* b = ball_at(&S.balls, i);
        if (b->dead) continue;
        if (b->flags & BALL_GRAVITY) {
            S.grav_ball = i;
            apply_gravity(i);
        }
        if (b->flags & BALL_TIME) {
            S.time_ball = i;
            apply_time(i);
        }
    }
    if (S.balls.size > 0 && S.svc.ambient) {
        if (S.grav_volume > 0.1f) S.svc.ambient("GravityField.wav", S.grav_volume);
        if (S.time_volume > 0.1f) S.svc.ambient("TimeWarp.wav", S.time_volume);
    }

    uint32_t live = 0, moving = 0;
    for (uint32_t i = 0; i < S.balls.size; i++) {
        SimBall* b = ball_at(&S.balls, i);
        if (b->dead) continue;
        live++;
        ball_step(b);
        // A ball counts as moving when its squared step displacement exceeds 1.
        if (vec2_length_sq(b->pos - b->old_pos) > 1.0f) moving++;
    }
    if (moving >= 2) S.ac_turns_failed = true;
    if (moving < live) S.ac_dynamics_failed = true;

    // Ghosts move but never collide. They are removed once ghost_lifetime has passed since their
    // birth.
    for (uint32_t i = 0; i < S.ghosts.size;) {
        SimBall* g = ball_at(&S.ghosts, i);
        if (t - g->t >= tw.ghost_lifetime) {
            darray_remove_fast(&S.ghosts, i);
            continue;
        }
        ball_step(g);
        i++;
    }

    coldet_process(&S.cd, collission_cb);

    // Balls that died in collisions lose their circles before the queued spawns take the free
    // slots.
    for (uint32_t i = 0; i < S.balls.size; i++) {
        SimBall* b = ball_at(&S.balls, i);
        if (b->dead) remove_circle(b);
    }

    sim_flush_spawns();

    if (S.reactions != S.old_reactions) {
        // Reactions no more than 2 s apart form one chain. A chain longer than 45 s earns
        // "critical_mass".
        if (t - S.reaction_last_t < 2.0f) {
            S.reaction_last_t = t;
            if (t - S.reaction_start_t > 45.0f) achievement("critical_mass");
        } else {
            S.reaction_start_t = S.reaction_last_t = t;
        }
    }
    S.old_reactions = S.reactions;
}
