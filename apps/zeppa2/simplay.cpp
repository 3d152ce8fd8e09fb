// Automated players over the headless driver. See simplay.h.
#include "zeppa2/simplay.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "zeppa2/sim.h"

namespace {

// Indexed by policy number; simplay_blind_name checks the index against SIMPLAY_BLIND_COUNT before
// reading, so the list must stay in the same order as the policy constants.
constexpr const char* kBlindNames[SIMPLAY_BLIND_COUNT] = {"none",
                                                          "left-centre",
                                                          "right-centre",
                                                          "left-upper-left",
                                                          "left-upper-right",
                                                          "left-lower-left",
                                                          "left-lower-right",
                                                          "right-upper-left",
                                                          "toggle-centre",
                                                          "alternate-centre",
                                                          "circle",
                                                          "sweep"};

using Rng = SimPlayRng;

// A ball counts as special when it carries either the gravity or the time flag.
bool is_special(uint32_t f) { return (f & (BALL_GRAVITY | BALL_TIME)) != 0; }
bool is_double(uint32_t f) { return (f & BALL_DOUBLE) != 0; }
// The masked colour bit indexes the two-entry singles and doubles arrays of SimPlayCounts
// throughout this file.
uint32_t colour(uint32_t f) { return f & BALL_WHITE; }

// std::fmod keeps the sign of v, so negative results are shifted up by one size: v = -10, size =
// 480 gives 470; v = 500 gives 20.
float wrapf(float v, float size) {
    v = std::fmod(v, size);
    return v < 0 ? v + size : v;
}

// Before a decision, the time and reactions are read live from the simulation: the attempt's time
// so far is the game clock minus its start time.
SimPlayResult result_now(uint32_t steps) {
    const SimDrvOutcome o = simdrv_outcome();
    SimPlayResult r{};
    r.won = o.won;
    r.lost = o.lost;
    r.time = o.decided ? o.time : simdrv_time() - sim_start_time();
    r.reactions = o.decided ? o.reactions : sim_reactions();
    r.steps = steps;
    return r;
}

// ---- the colour count check ----

using Memo = std::unordered_map<uint64_t, uint8_t>;  // fewest reactions to clear

// Builds a memo key for a count field: 6 bits per single and double count (both colours), a 3-bit
// special count, 7 bits per special, and the pending flag in the lowest bit, 56 bits in all.
uint64_t pack(const SimPlayCounts& c) {
    uint64_t k = 0;
    for (int i = 0; i < 2; i++) k = (k << 6) | c.singles[i], k = (k << 6) | c.doubles[i];
    // Specials in a fixed order, so equal fields give equal keys.
    uint32_t codes[4];
    // Each special becomes its colour above a 6-bit doubled radius, rounded and clamped to 0..63;
    // a radius of 18.5 gives 37.
    for (uint32_t i = 0; i < c.n_specials; i++)
        codes[i] = (c.special_white[i] << 6) |
                   (uint32_t)std::clamp((int)std::lround(c.special_radius[i] * 2), 0, 63);
    // Sorting makes the key independent of the order the specials were counted or swapped in by
    // remove_special.
    std::sort(codes, codes + c.n_specials);
    k = (k << 3) | c.n_specials;
    for (uint32_t i = 0; i < c.n_specials; i++) k = (k << 7) | codes[i];
    return (k << 1) | (c.pending ? 1 : 0);
}

// Cleared means no single, double or special of either colour remains.
bool cleared(const SimPlayCounts& c) {
    return c.singles[0] + c.singles[1] + c.doubles[0] + c.doubles[1] + c.n_specials == 0;
}
// With spawns still pending nothing is lost yet; otherwise a double counts as two balls, and two
// or fewer balls left is a loss, e.g. one double alone (2) is lost, one double and one single (3)
// is not. Specials add nothing here.
bool lost(const SimPlayCounts& c) {
    if (c.pending || cleared(c)) return false;
    return c.singles[0] + c.singles[1] + 2 * (c.doubles[0] + c.doubles[1]) <= 2;
}

// Removes special k by moving the last special into its place, so the order of specials changes.
void remove_special(SimPlayCounts* c, uint32_t k) {
    c->n_specials--;
    c->special_white[k] = c->special_white[c->n_specials];
    c->special_radius[k] = c->special_radius[c->n_specials];
}

// A double of colour `col` fed to special k.
void feed(SimPlayCounts* c, uint32_t col, uint32_t k) {
    // Same colour grows the special by 4 and it breaks into 5 singles of its colour once past 24
    // (20 -> 24 stays, 24 -> 28 breaks); the other colour shrinks it by 4 and below 16 it leaves
    // one single (16 -> 12).
    c->doubles[col]--;
    const uint32_t sc = c->special_white[k];
    if (sc == col) {
        c->special_radius[k] += 4;
        if (c->special_radius[k] > 24) {
            remove_special(c, k);
            c->singles[sc] += 5;
        }
    } else {
        c->special_radius[k] -= 4;
        if (c->special_radius[k] < 16) {
            remove_special(c, k);
            c->singles[sc] += 1;
        }
    }
}

// Every field one reaction can make of `c` (none when it is cleared or lost).
void next_fields(const SimPlayCounts& c, std::vector<SimPlayCounts>* out) {
    // Lists one count field for each reaction the counts allow; the rules match after_goal, which
    // applies a single chosen reaction.
    out->clear();
    for (uint32_t col = 0; col < 2; col++) {
        const uint32_t o = 1 - col;
        SimPlayCounts n;
        // Two singles of a colour make a double; a double and a single of one colour both vanish;
        // two doubles of one colour leave one single.
        if (c.singles[col] >= 2) n = c, n.singles[col] -= 2, n.doubles[col]++, out->push_back(n);
        if (c.doubles[col] >= 1 && c.singles[col] >= 1)
            n = c, n.doubles[col]--, n.singles[col]--, out->push_back(n);
        if (c.doubles[col] >= 2) n = c, n.doubles[col] -= 2, n.singles[col]++, out->push_back(n);
        // A double meeting a single of the other colour: net the double is gone, its colour gains
        // two singles and the other colour one.
        if (c.doubles[col] >= 1 && c.singles[o] >= 1) {
            n = c, n.doubles[col]--, n.singles[o]--, n.singles[col] += 2, n.singles[o] += 2;
            out->push_back(n);
        }
        // Two doubles of different colours become three singles of each; only added in the col ==
        // 0 pass so the pair is listed once.
        if (col == 0 && c.doubles[0] >= 1 && c.doubles[1] >= 1) {
            n = c, n.doubles[0]--, n.doubles[1]--, n.singles[0] += 3, n.singles[1] += 3;
            out->push_back(n);
        }
        // One field per special the double of this colour could be fed to.
        for (uint32_t k = 0; k < c.n_specials && c.doubles[col] >= 1; k++) {
            n = c;
            feed(&n, col, k);
            out->push_back(n);
        }
    }
}

// Both the 'no way found' result and the depth limit of the search; it fits the uint8_t values of
// the memo.
constexpr int kNoWay = 99;

// The fewest reactions that clear `c` (kNoWay: none found), by a breadth-first
// walk over count fields; results are kept in the memo.
int reactions_to_clear(const SimPlayCounts& c, Memo* memo) {
    // Cleared and lost fields are answered without touching the memo; only the starting field of a
    // search gets an entry.
    if (cleared(c)) return 0;
    if (lost(c)) return kNoWay;
    const uint64_t key = pack(c);
    auto it = memo->find(key);
    if (it != memo->end()) return it->second;
    std::vector<SimPlayCounts> frontier{c}, next, moves;
    // Visited keys are local to this search; the memo stores just the final depth, including
    // kNoWay for fields found unsolvable or too large.
    std::unordered_map<uint64_t, bool> visited{{key, true}};
    int found = kNoWay;
    // Breadth-first by depth, so the first depth at which a cleared field appears is the fewest
    // reactions.
    for (int depth = 1; depth < kNoWay && !frontier.empty() && found == kNoWay; depth++) {
        next.clear();
        for (const SimPlayCounts& f : frontier) {
            next_fields(f, &moves);
            for (const SimPlayCounts& m : moves) {
                if (cleared(m)) {
                    found = depth;
                    break;
                }
                // Fields with more than 30 singles of a colour are pruned, which also keeps every
                // count within its 6 bits in pack.
                if (lost(m) || m.singles[0] > 30 || m.singles[1] > 30) continue;
                if (visited.emplace(pack(m), true).second) next.push_back(m);
            }
            if (found != kNoWay) break;
        }
        // Past 20000 visited fields the search gives up and the field is recorded as kNoWay, i.e.
        // treated as not winnable.
        if (visited.size() > 20000) break;
        frontier.swap(next);
    }
    (*memo)[key] = (uint8_t)found;
    return found;
}

// True when the breadth-first search found any sequence of reactions that clears the field.
bool winnable(const SimPlayCounts& c, Memo* memo) { return reactions_to_clear(c, memo) < kNoWay; }

// ---- the human-like player ----

struct Seen {
    // Index into the sim_balls array at the time the field was seen.
    uint32_t slot;
    uint32_t flags;
    // vel is pos minus old_pos, so it is the movement of the last step in field units.
    Vector2 pos, vel;  // vel: per step
    float radius;
};

struct Goal {
    // Goals name balls by slot and are found again with find_seen, which also requires the flags
    // to match.
    uint32_t mover, target;  // slots
    uint32_t mover_flags, target_flags;
    // Kind 1 always has the double as mover and the special as target.
    int kind;  // 0 merge, 1 feed a special, 2 burst
    // Lower is better: choose_goal weights goals by exp(-score / temperature).
    float score;
};

// Matching the flags as well as the slot means a slot reused by a ball of another kind counts as
// gone.
const Seen* find_seen(const std::vector<Seen>& seen, uint32_t slot, uint32_t flags) {
    for (const Seen& s : seen)
        if (s.slot == slot && s.flags == flags) return &s;
    return nullptr;
}

// The counts after the goal's reaction.
SimPlayCounts after_goal(SimPlayCounts c, const Goal& g, const std::vector<Seen>& seen) {
    // Applies the goal's reaction to the counts with the same rules as next_fields; when the
    // counts do not allow that reaction they are returned unchanged.
    const uint32_t a = g.mover_flags, b = g.target_flags;
    // The counted specials carry no slot, so the one of the target's colour with the radius
    // closest to the seen special's is fed.
    if (g.kind == 1) {
        // Find the special among the counted ones by colour and radius.
        const Seen* s = find_seen(seen, g.target, b);
        uint32_t best = 0;
        float bd = 1e9f;
        for (uint32_t k = 0; k < c.n_specials; k++)
            if (c.special_white[k] == colour(b) && std::fabs(c.special_radius[k] - s->radius) < bd)
                bd = std::fabs(c.special_radius[k] - s->radius), best = k;
        if (c.n_specials && c.doubles[colour(a)]) feed(&c, colour(a), best);
        return c;
    }
    const uint32_t ca = colour(a), cb = colour(b);
    const bool da = is_double(a), db = is_double(b);
    // Same colour: two singles, two doubles, or one double with one single, in that order of
    // checks.
    if (ca == cb) {
        if (!da && !db && c.singles[ca] >= 2)
            c.singles[ca] -= 2, c.doubles[ca]++;
        else if (da && db && c.doubles[ca] >= 2)
            c.doubles[ca] -= 2, c.singles[ca]++;
        else if (c.doubles[ca] >= 1 && c.singles[ca] >= 1)
            c.doubles[ca]--, c.singles[ca]--;
    } else if (da && db) {
        // Doubles of different colours: three singles of each.
        if (c.doubles[0] && c.doubles[1])
            c.doubles[0]--, c.doubles[1]--, c.singles[0] += 3, c.singles[1] += 3;
    } else {
        // A double and a single of different colours; dc is the double's colour, sc the single's.
        const uint32_t dc = da ? ca : cb, sc = 1 - dc;
        if (c.doubles[dc] && c.singles[sc])
            c.doubles[dc]--, c.singles[sc]--, c.singles[dc] += 2, c.singles[sc] += 2;
    }
    return c;
}

// A simulated player that sees the field with a reaction delay, keeps a goal pair of bubbles to
// bring together, and moves a pointer with limited speed and aiming error.
struct Human {
    SimHumanParams p;
    const LevelDef* level;
    Rng rng{1};
    Vector2 field, screen, offset;
    // Holds delay + 1 fields so the one seen delay steps ago is still present when recalled.
    std::vector<std::vector<Seen>> ring;  // seen fields of the last steps
    // Both in steps; simplay_human sets them from reaction_s and replan_s.
    uint32_t delay = 15, period = 12;
    // The pointer position in screen coordinates, moved towards aim by hand_step each step.
    Vector2 hand{0, 0};
    Vector2 aim{0, 0};
    // Buttons to press once the hand has come near the aim.
    uint8_t aim_buttons = 0;
    bool has_goal = false;
    Goal goal{};
    // Step after which plan chooses a new goal even when the current one still holds.
    uint32_t goal_until = 0;
    // Distance behind the mover of the push candidate in plan; redrawn with each goal.
    float behind = 30;
    // Softmax temperature over goal scores; higher makes the choice more random.
    float temperature = 120;
    float style = 1;  // how much the choice of where to hold wavers
    // Memo of reactions_to_clear, kept for the whole run since count fields repeat between plans.
    Memo memo;

    // Stores the live balls of the current step in the ring slot for this step.
    void see(uint32_t step) {
        std::vector<Seen>& v = ring[step % ring.size()];
        v.clear();
        uint32_t n = 0;
        const SimBall* balls = sim_balls(&n);
        for (uint32_t i = 0; i < n; i++) {
            if (balls[i].dead) continue;
            Vector2 vel = {balls[i].pos.x - balls[i].old_pos.x,
                           balls[i].pos.y - balls[i].old_pos.y};
            v.push_back({i, balls[i].flags, balls[i].pos, vel, balls[i].radius});
        }
    }

    // The field as remembered from `delay` steps ago, moved on to now.
    std::vector<Seen> recall(uint32_t step) {
        // Early in the attempt fewer than delay steps exist, so the oldest field is used and moved
        // on only by the steps that passed.
        const uint32_t back = std::min(step, delay);
        // Each ball is moved on by its last seen velocity in a straight line, wrapping at the
        // field edges.
        std::vector<Seen> v = ring[(step - back) % ring.size()];
        for (Seen& s : v) {
            s.pos.x = wrapf(s.pos.x + s.vel.x * (float)back, field.x);
            s.pos.y = wrapf(s.pos.y + s.vel.y * (float)back, field.y);
        }
        return v;
    }

    // Counts what is on the field plus every spawn of the level not yet due, which also sets
    // pending.
    SimPlayCounts counts_of(const std::vector<Seen>& seen, float level_t) {
        SimPlayCounts c{};
        for (const Seen& s : seen) {
            if (is_special(s.flags)) {
                // At most four specials are counted; any more are left out of the counts.
                if (c.n_specials < 4) {
                    c.special_white[c.n_specials] = colour(s.flags);
                    c.special_radius[c.n_specials++] = s.radius;
                }
            } else if (is_double(s.flags)) {
                c.doubles[colour(s.flags)]++;
            } else {
                c.singles[colour(s.flags)]++;
            }
        }
        // Spawns at or before level_t have happened and are already among the seen balls.
        for (uint32_t i = 0; i < level->n_spawns; i++) {
            const SpawnDef& d = level->spawns[i];
            if (d.t <= level_t) continue;
            c.pending = true;
            const uint32_t k = d.kind;
            if (k & (BALL_GRAVITY | BALL_TIME)) {
                if (c.n_specials < 4) {
                    c.special_white[c.n_specials] = k & 1;
                    // A spawned special's radius is 16 + 4 * s with s clamped to 0..2, so 16 to
                    // 24; s = 1 gives 20.
                    c.special_radius[c.n_specials++] = 16 + 4 * std::clamp(d.s, 0.0f, 2.0f);
                }
            } else if (k & BALL_DOUBLE) {
                c.doubles[k & 1]++;
            } else {
                c.singles[k & 1]++;
            }
        }
        return c;
    }

    // Collects every reacting pair, filters them by whether the field stays clearable, then picks
    // one at random weighted by score.
    void choose_goal(const std::vector<Seen>& seen, float level_t, uint32_t step) {
        std::vector<Goal> goals;
        for (const Seen& a : seen)
            for (const Seen& b : seen) {
                // Pairs are taken in both orders so a double can be the mover towards a special;
                // two specials, or a special with a single, never make a goal.
                if (&a == &b) continue;
                int kind = -1;
                if (!is_special(a.flags) && !is_special(b.flags)) {
                    // Two ordinary bubbles are taken once, by address order within seen.
                    if (&b < &a) continue;  // symmetric
                    if (colour(a.flags) == colour(b.flags))
                        kind = 0;
                    else if (is_double(a.flags) || is_double(b.flags))
                        kind = 2;
                } else if (is_double(a.flags) && is_special(b.flags)) {
                    kind = 1;
                }
                if (kind < 0) continue;
                // sim_distance returns a squared distance, hence the square roots.
                const float d = std::sqrt(sim_distance(a.pos, b.pos, nullptr));
                // The hand is in screen coordinates; subtracting the offset gives field
                // coordinates.
                Vector2 h{hand.x - offset.x, hand.y - offset.y};
                const float dh = std::sqrt(sim_distance(h, a.pos, nullptr));
                goals.push_back({a.slot, b.slot, a.flags, b.flags, kind, d + 0.3f * dh});
            }
        if (goals.empty()) {
            has_goal = false;
            return;
        }
        // Careful: keep to goals after which everything can still vanish.
        const SimPlayCounts now = counts_of(seen, level_t);
        // Fields of levels with random spawns are not checked for whether they can still be
        // cleared.
        const bool random_level = level->random_at > 0;
        if (!random_level && winnable(now, &memo)) {
            std::vector<Goal> good;
            const int left = reactions_to_clear(now, &memo);
            for (Goal g : goals) {
                const SimPlayCounts next = after_goal(now, g, seen);
                // Goals after which the field can no longer be cleared are dropped.
                if (!cleared(next) && (lost(next) || !winnable(next, &memo))) continue;
                // A way round costs: the shortest way first.
                g.score += 120.0f * (float)(1 + reactions_to_clear(next, &memo) - left);
                // The current goal is favoured by 60 so the choice does not flip between
                // near-equal goals.
                if (has_goal && g.mover == goal.mover && g.target == goal.target) g.score -= 60;
                // What the reaction leaves where the two meet should not sit
                // beside a bubble it would meet badly.
                const Seen* a = find_seen(seen, g.mover, g.mover_flags);
                const Seen* b = find_seen(seen, g.target, g.target_flags);
                Vector2 v;
                sim_distance(a->pos, b->pos, &v);
                const Vector2 mid{a->pos.x + v.x * 0.5f, a->pos.y + v.y * 0.5f};
                // Only a merge of two singles leaves a new double of radius 24 at the midpoint.
                if (g.kind == 0 && !is_double(a->flags) && !is_double(b->flags)) {
                    Seen product = *a;
                    product.flags = colour(a->flags) | BALL_DOUBLE;
                    product.slot = ~0u;
                    product.pos = mid;
                    product.radius = 24;
                    for (const Seen& o : seen) {
                        if (&o == a || &o == b) continue;
                        const float gap =
                            std::sqrt(sim_distance(mid, o.pos, nullptr)) - o.radius - 24;
                        // Bystanders within 120 px of the double's edge that it would meet
                        // harmfully add up to 600 each, more the closer they are.
                        if (gap < 120 && harmful(next, product, o, seen))
                            g.score += 5.0f * (120 - gap);
                    }
                }
                good.push_back(g);
            }
            // When every goal would spoil the field the unfiltered list is kept.
            if (!good.empty()) goals.swap(good);
        }
        std::vector<float> w(goals.size());
        float total = 0;
        // With temperature 120, scores 100 and 220 weigh about 0.43 and 0.16, so the first is
        // picked about 73% of the time.
        for (size_t i = 0; i < goals.size(); i++)
            total += w[i] = std::exp(-goals[i].score / temperature);
        float r = rng.unit() * total;
        size_t pick = 0;
        while (pick + 1 < goals.size() && r > w[pick]) r -= w[pick++];
        goal = goals[pick];
        has_goal = true;
        // Goal held 120 to 240 steps.
        goal_until = step + (uint32_t)(120 + rng.unit() * 120);  // 2 to 4 s
        // Push distance behind the mover, 20 to 60.
        behind = 20 + 40 * rng.unit();
    }

    // What a touch of a and b would do: 0 nothing bad, 1 a way round (more
    // reactions than the shortest way), 2 a field that cannot be cleared.
    int harm_of(const SimPlayCounts& now, const Seen& a, const Seen& b,
                const std::vector<Seen>& seen) {
        // Builds the goal a touch of a and b would act as, with the same rules as choose_goal, but
        // a special and a double may come in either order.
        Goal g{a.slot, b.slot, a.flags, b.flags, -1, 0};
        const bool sa = is_special(a.flags), sb = is_special(b.flags);
        if (!sa && !sb) {
            if (colour(a.flags) == colour(b.flags))
                g.kind = 0;
            else if (is_double(a.flags) || is_double(b.flags))
                g.kind = 2;
        } else if (sa != sb) {
            const Seen& sp = sa ? a : b;
            const Seen& o = sa ? b : a;
            if (is_double(o.flags)) g = {o.slot, sp.slot, o.flags, sp.flags, 1, 0};
        }
        // Touches that cause no reaction, such as two specials or singles of different colours,
        // are harmless.
        if (g.kind < 0) return 0;
        const SimPlayCounts next = after_goal(now, g, seen);
        if (cleared(next)) return 0;
        if (lost(next) || !winnable(next, &memo)) return 2;
        // A useful reaction lowers the remaining count by one, so equal or more is a way round: 3
        // needed now and 2 after gives 0, 3 after gives 1.
        return reactions_to_clear(next, &memo) >= reactions_to_clear(now, &memo) ? 1 : 0;
    }
    bool harmful(const SimPlayCounts& now, const Seen& a, const Seen& b,
                 const std::vector<Seen>& seen) {
        return harm_of(now, a, b, seen) == 2;
    }

    // Runs every period steps on the delayed, extrapolated field and sets aim and aim_buttons;
    // hand_step then carries them out each step.
    void plan(uint32_t step) {
        const std::vector<Seen> seen = recall(step);
        const float level_t = simdrv_time() - sim_start_time();
        const SimPlayCounts now = counts_of(seen, level_t);
        // Careful play needs a level without random spawns and a field that can still be cleared.
        const bool careful = level->random_at == 0 && winnable(now, &memo);
        // Two bubbles about to meet badly come first: push between them.
        if (careful) {
            float worst = 1e9f;
            Vector2 between{0, 0};
            // Looks for the pair nearest to a harmful meeting within the next 30 steps.
            for (size_t i = 0; i < seen.size(); i++)
                for (size_t j = i + 1; j < seen.size(); j++) {
                    const Seen &a = seen[i], &b = seen[j];
                    Vector2 v;
                    const float dd = std::sqrt(sim_distance(a.pos, b.pos, &v));
                    const float gap = dd - a.radius - b.radius;
                    if (gap > 90) continue;
                    // Rate at which the pair closes, the relative velocity along their separation,
                    // in px per step.
                    const float closing =
                        dd > 0 ? ((a.vel.x - b.vel.x) * v.x + (a.vel.y - b.vel.y) * v.y) / dd : 0;
                    // Gap expected in 30 steps: a gap of 40 closing at 1.2 px per step gives 40 -
                    // 36 = 4, below the 12 that triggers a push.
                    const float soon = gap - std::max(0.0f, closing) * 30;
                    if (soon > 12 || soon >= worst || !harmful(now, a, b, seen)) continue;
                    worst = soon;
                    between = {a.pos.x + v.x * 0.5f, a.pos.y + v.y * 0.5f};
                }
            // A push between the pair outranks any goal for this plan.
            if (worst < 1e9f) {
                aim_buttons = SIMDRV_RIGHT;
                set_aim(between);
                return;
            }
        }
        // The goal's balls are looked up in the current recalled field; either is null if its slot
        // is gone or now holds another kind of ball.
        const Seen* m = has_goal ? find_seen(seen, goal.mover, goal.mover_flags) : nullptr;
        const Seen* t = has_goal ? find_seen(seen, goal.target, goal.target_flags) : nullptr;
        // An unexpired goal is re-checked, since the field may have changed so that it no longer
        // leaves a clearable field.
        if (m && t && careful && step < goal_until) {
            // Keep the goal while it is still a good one.
            const SimPlayCounts next = after_goal(now, goal, seen);
            if (!cleared(next) && (lost(next) || !winnable(next, &memo))) m = t = nullptr;
        }
        // A new goal is chosen when a ball is gone, the goal spoiled the field, or its time ran
        // out.
        if (!m || !t || step >= goal_until) {
            choose_goal(seen, level_t, step);
            m = has_goal ? find_seen(seen, goal.mover, goal.mover_flags) : nullptr;
            t = has_goal ? find_seen(seen, goal.target, goal.target_flags) : nullptr;
        }
        if (!m || !t) {
            aim_buttons = 0;
            return;
        }
        Vector2 d;
        sim_distance(m->pos, t->pos, &d);
        // Clamped away from zero so the unit direction below stays finite when the two overlap.
        const float dist = std::max(1e-3f, std::sqrt(d.x * d.x + d.y * d.y));
        const Vector2 u{d.x / dist, d.y / dist};
        // About to touch and closing in: let go, so nothing else is drawn in.
        const float closing = (m->vel.x - t->vel.x) * u.x + (m->vel.y - t->vel.y) * u.y;
        // Within 10 px of touching and closing faster than 0.3 px per step, the buttons are
        // released.
        if (dist < m->radius + t->radius + 10 && closing > 0.3f) {
            aim_buttons = 0;
            return;
        }
        // Where to hold the button: the point that brings the two together
        // fastest while disturbing the other bubbles least.
        const float reach = 160 + SIM_BALL_RADIUS;
        // Bystanders that would meet the pair badly weigh more.
        std::vector<float> harm(seen.size(), 0.5f);
        // Bystander weights: 3 when touching a goal ball, or the double the merge makes, would
        // leave an unclearable field, 1.5 for a way round, else 0.5.
        if (careful) {
            // Two singles become a double: what would meet the double badly?
            const bool makes_double =
                goal.kind == 0 && !is_double(m->flags) && !is_double(t->flags);
            Seen product = *m;
            product.flags = colour(m->flags) | BALL_DOUBLE;
            product.slot = ~0u;
            const SimPlayCounts after = after_goal(now, goal, seen);
            for (size_t i = 0; i < seen.size(); i++) {
                if (&seen[i] == m || &seen[i] == t) continue;
                // Both bubbles of the goal are checked against each bystander.
                int worst =
                    std::max(harm_of(now, seen[i], *m, seen), harm_of(now, seen[i], *t, seen));
                if (makes_double) worst = std::max(worst, harm_of(after, product, seen[i], seen));
                harm[i] = worst == 2 ? 3.0f : (worst == 1 ? 1.5f : 0.5f);
            }
        }
        // The field's pull on a bubble at point q, as its share of the
        // strongest pull, along the direction `dir` (negative: away).
        auto along = [&](Vector2 q, const Seen& o, Vector2 dir, bool push) {
            Vector2 v;
            const float dq = std::sqrt(sim_distance(o.pos, q, &v));  // from o to q
            // Pull weight falls linearly from 1 at o's centre to 0 at 160 px past its radius.
            const float w = std::max(0.0f, 1 - dq / (160 + o.radius));
            // Closer than 1 px there is no direction, so no pull is counted.
            if (dq < 1) return 0.0f;
            // Cosine between the direction from o to q and dir; a push reverses it.
            const float c = (v.x * dir.x + v.y * dir.y) / dq;
            return w * (push ? -c : c);
        };
        auto others_at = [&](Vector2 q) {
            float others = 0;
            for (size_t i = 0; i < seen.size(); i++) {
                const Seen& o = seen[i];
                if (&o == m || &o == t) continue;
                const float dq = std::sqrt(sim_distance(q, o.pos, nullptr));
                others += std::max(0.0f, 1 - dq / reach) * harm[i];
            }
            return others;
        };
        float best = -1e9f;
        // Defaults used only if no candidate beats the starting score.
        Vector2 q = t->pos;
        uint8_t buttons = SIMDRV_LEFT;
        // Candidates: leading the mover towards the target, along the pair,
        // beside its middle, beyond the target; pushing from behind the mover.
        const Vector2 nrm{-u.y, u.x};
        const Vector2 mid{m->pos.x + d.x * 0.5f, m->pos.y + d.y * 0.5f};
        // The lead point sits at most 50 px in front of the mover, less when the pair is close.
        const float lead = std::min(50.0f, dist * 0.5f);
        const Vector2 cands[11] = {{m->pos.x + u.x * lead, m->pos.y + u.y * lead},
                                   {m->pos.x + d.x * 0.25f, m->pos.y + d.y * 0.25f},
                                   mid,
                                   {m->pos.x + d.x * 0.75f, m->pos.y + d.y * 0.75f},
                                   t->pos,
                                   {t->pos.x + u.x * 40, t->pos.y + u.y * 40},
                                   {mid.x + nrm.x * 45, mid.y + nrm.y * 45},
                                   {mid.x - nrm.x * 45, mid.y - nrm.y * 45},
                                   {mid.x + nrm.x * 90, mid.y + nrm.y * 90},
                                   {mid.x - nrm.x * 90, mid.y - nrm.y * 90},
                                   {m->pos.x - u.x * behind, m->pos.y - u.y * behind}};
        const Vector2 back{-u.x, -u.y};
        for (int i = 0; i < 11; i++) {
            // Only the last candidate, behind the mover, is pressed with the push button.
            const bool push = i == 10;
            const Vector2 c = cands[i];
            // How fast the two close in: the mover drawn towards the target,
            // the target towards the mover (a special is heavy and moves less).
            const float to_t = along(c, *m, u, push);
            // The target's pull towards the mover counts a third when it is a special.
            const float to_m = along(c, *t, back, push) * (is_special(t->flags) ? 0.33f : 1.0f);
            const float gain = to_t + to_m;
            // Closing gain minus weighted bystander disturbance, with noise scaled by style so the
            // choice of point varies.
            const float score = gain - 0.8f * others_at(c) + 0.3f * rng.normal() * style;
            if (score > best) best = score, q = c, buttons = push ? SIMDRV_RIGHT : SIMDRV_LEFT;
        }
        aim_buttons = buttons;
        set_aim(q);
    }

    // Aims at a field point, with the hand's error.
    void set_aim(Vector2 q) {
        // The point is wrapped into the field first, then moved to screen coordinates by the
        // offset.
        q = {wrapf(q.x, field.x), wrapf(q.y, field.y)};
        // Normal error of aim_sd pixels on each axis, then kept inside the screen.
        aim = {q.x + offset.x + p.aim_sd * rng.normal(), q.y + offset.y + p.aim_sd * rng.normal()};
        aim.x = std::clamp(aim.x, 0.0f, screen.x - 1);
        aim.y = std::clamp(aim.y, 0.0f, screen.y - 1);
    }

    SimDrvInput hand_step() {
        // hand_speed is in screen widths per second: 2 on a 480 wide screen moves 16 px per step.
        const float speed = p.hand_speed * screen.x / 60.0f;
        const float dx = aim.x - hand.x, dy = aim.y - hand.y;
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len <= speed) {
            hand = aim;
        } else {
            hand.x += dx / len * speed;
            hand.y += dy / len * speed;
        }
        // Far travel with the button lifted, so the field does not drag
        // everything along the way.
        const uint8_t b = len > 3 * SIM_BALL_RADIUS ? 0 : aim_buttons;
        return {hand, b};
    }
};

}  // namespace

// Out-of-range policies are named "?".
const char* simplay_blind_name(uint32_t policy) {
    return policy < SIMPLAY_BLIND_COUNT ? kBlindNames[policy] : "?";
}

SimDrvInput simplay_blind_input(uint32_t policy, uint32_t step, Vector2 screen, Vector2 field) {
    // Corner policies aim a quarter of the field away from the screen centre on each axis.
    const Vector2 c{screen.x / 2, screen.y / 2};
    const float qx = field.x / 4, qy = field.y / 4;
    const float t = (float)step / 60.0f;
    switch (policy) {
        case BLIND_LEFT_CENTRE: return {c, SIMDRV_LEFT};
        case BLIND_RIGHT_CENTRE: return {c, SIMDRV_RIGHT};
        case BLIND_LEFT_UPPER_LEFT: return {{c.x - qx, c.y - qy}, SIMDRV_LEFT};
        case BLIND_LEFT_UPPER_RIGHT: return {{c.x + qx, c.y - qy}, SIMDRV_LEFT};
        case BLIND_LEFT_LOWER_LEFT: return {{c.x - qx, c.y + qy}, SIMDRV_LEFT};
        case BLIND_LEFT_LOWER_RIGHT: return {{c.x + qx, c.y + qy}, SIMDRV_LEFT};
        case BLIND_RIGHT_UPPER_LEFT: return {{c.x - qx, c.y - qy}, SIMDRV_RIGHT};
        // Left button held for 30 steps, then released for 30.
        case BLIND_TOGGLE_CENTRE: return {c, (step / 30) % 2 == 0 ? SIMDRV_LEFT : (uint8_t)0};
        case BLIND_ALTERNATE_CENTRE: return {c, (step / 60) % 2 == 0 ? SIMDRV_LEFT : SIMDRV_RIGHT};
        case BLIND_CIRCLE: {
            // One turn every 4 seconds on a circle whose radius is a quarter of the field height.
            const float a = t / 4.0f * 6.2831853f;
            return {{c.x + field.y / 4 * std::cos(a), c.y + field.y / 4 * std::sin(a)},
                    SIMDRV_LEFT};
        }
        case BLIND_SWEEP: {
            // A 6-second cycle: u rises from 0 to 1 and back, so at 1.5 s u = 0.5 and the pointer
            // is near the centre.
            const float ph = std::fmod(t / 6.0f, 1.0f);  // there and back
            const float u = ph < 0.5f ? ph * 2 : 2 - ph * 2;
            // x runs across the field width, centred on the screen centre.
            return {{c.x - field.x / 2 + u * (field.x - 1), c.y}, SIMDRV_LEFT};
        }
        // Any policy without a case leaves the pointer at the centre with no buttons.
        default: return {c, 0};
    }
}

SimPlayResult simplay_blind(uint32_t policy, uint32_t max_steps) {
    const Vector2 screen = sim_screen_size(), field = sim_field_size();
    uint32_t step = 0;
    // Steps are counted here, not taken from the driver, so a result covers only the steps of this
    // call.
    while (!simdrv_outcome().decided && step < max_steps) {
        const SimDrvInput in = simplay_blind_input(policy, step, screen, field);
        simdrv_step(&in);
        step++;
    }
    return result_now(step);
}

SimPlayResult simplay_human(const SimHumanParams* params, const LevelDef* level,
                            uint32_t max_steps) {
    Human h;
    h.p = *params;
    h.level = level;
    // The player's seed is mixed into the generator state by a multiply and add, so nearby seeds
    // give different runs.
    h.rng.s = params->seed * 0x9E3779B97F4A7C15ull + 0x632BE59BD9B4E019ull;
    h.field = sim_field_size();
    h.screen = sim_screen_size();
    h.offset = sim_screen_offset();
    // Reaction time in steps, at least 1.
    h.delay = std::max(1u, (uint32_t)std::lround(params->reaction_s * 60));
    h.period = std::max(1u, (uint32_t)std::lround(params->replan_s * 60));
    // One more slot than the delay, so recall still finds the field seen delay steps ago.
    h.ring.resize(h.delay + 1);
    h.hand = {h.screen.x / 2, h.screen.y * 0.9f};  // the hand starts resting below the middle
    h.aim = h.hand;
    // Each player draws its own temperature, 60 to 180, and style, 0.2 to 1.2.
    h.temperature = 60 + 120 * h.rng.unit();
    h.style = 0.2f + h.rng.unit();
    uint32_t step = 0;
    // The first plan waits for the eyes: nothing is done before the first
    // reaction time has passed.
    uint32_t next_plan = h.delay;
    while (!simdrv_outcome().decided && step < max_steps) {
        // The field is seen before planning so the ring holds this step's view.
        h.see(step);
        // Plans come every period steps after the first one, and the hand moves towards the last
        // aim on every step.
        if (step >= next_plan) {
            h.plan(step);
            next_plan = step + h.period;
        }
        const SimDrvInput in = h.hand_step();
        simdrv_step(&in);
        step++;
    }
    return result_now(step);
}

bool simplay_winnable(const SimPlayCounts* counts) {
    // A fresh memo for each call, so nothing is kept between calls.
    Memo memo;
    return winnable(*counts, &memo);
}

// Counts the live balls and the spawns not yet due at level_t, without delay or extrapolation.
SimPlayCounts simplay_counts_now(const LevelDef* level, float level_t) {
    Human h;
    h.level = level;
    h.field = sim_field_size();
    // One slot is enough: see(0) writes it and counts_of reads it directly.
    h.ring.resize(1);
    h.see(0);
    return h.counts_of(h.ring[0], level_t);
}
