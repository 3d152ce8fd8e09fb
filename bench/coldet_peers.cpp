// The collision benchmark's peers: two physics engines from Debian packages,
// each stepping the scenes of coldet_scene.h. Built only when installed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "coldet_scene.h"

#ifdef KORVO_BENCH_BOX2D
#include <box2d/box2d.h>
#endif
#ifdef KORVO_BENCH_CHIPMUNK
#include <chipmunk/chipmunk.h>
#endif

namespace {

using namespace coldet_bench;

#ifdef KORVO_BENCH_BOX2D
// Dynamic circle bodies, zero gravity, the default step (1/60 s, 8 velocity
// and 3 position iterations); 32 units to the metre. Bodies leaving the field
// are put back on its other side, as the game wraps them.
void BM_box2d(benchmark::State& state) {
    const Scene& s = scene(state.range(0));
    constexpr float k = 1.0f / 32.0f;
    b2World world(b2Vec2(0, 0));
    std::vector<b2Body*> bodies;
    b2CircleShape shape;
    shape.m_radius = kRadius * k;
    for (size_t i = 0; i < s.x.size(); ++i) {
        b2BodyDef def;
        def.type = b2_dynamicBody;
        def.position.Set(s.x[i] * k, s.y[i] * k);
        def.linearVelocity.Set(s.vx[i] * k * 60, s.vy[i] * k * 60);
        b2Body* b = world.CreateBody(&def);
        b->CreateFixture(&shape, 1.0f);
        bodies.push_back(b);
    }
    const float w = s.width * k, h = s.height * k;
    double collide_ms = 0;
    uint64_t frames = 0;
    for (auto _ : state) {
        world.Step(1.0f / 60.0f, 8, 3);
        collide_ms += world.GetProfile().collide;
        state.PauseTiming();
        for (b2Body* b : bodies) {
            b2Vec2 p = b->GetPosition();
            if (p.x < 0 || p.x >= w || p.y < 0 || p.y >= h) {
                p.x = fmodf(fmodf(p.x, w) + w, w);
                p.y = fmodf(fmodf(p.y, h) + h, h);
                b->SetTransform(p, 0);
            }
        }
        state.ResumeTiming();
        ++frames;
    }
    state.counters["collide_ms"] = collide_ms / (double)frames;
}
BENCHMARK(BM_box2d)->Apply(scenes);
#endif

#ifdef KORVO_BENCH_CHIPMUNK
// Dynamic circle bodies in a space using its spatial hash (2r cells), zero
// gravity, one step per frame; wrapped like the Box2D scene.
void BM_chipmunk(benchmark::State& state) {
    const Scene& s = scene(state.range(0));
    cpSpace* space = cpSpaceNew();
    cpSpaceSetGravity(space, cpvzero);
    cpSpaceUseSpatialHash(space, kCell, (int)s.x.size() * 2);
    std::vector<cpBody*> bodies;
    std::vector<cpShape*> shapes;
    for (size_t i = 0; i < s.x.size(); ++i) {
        cpBody* b =
            cpSpaceAddBody(space, cpBodyNew(1.0, cpMomentForCircle(1.0, 0, kRadius, cpvzero)));
        cpBodySetPosition(b, cpv(s.x[i], s.y[i]));
        cpBodySetVelocity(b, cpv(s.vx[i] * 60, s.vy[i] * 60));
        shapes.push_back(cpSpaceAddShape(space, cpCircleShapeNew(b, kRadius, cpvzero)));
        bodies.push_back(b);
    }
    for (auto _ : state) {
        cpSpaceStep(space, 1.0 / 60.0);
        state.PauseTiming();
        for (cpBody* b : bodies) {
            cpVect p = cpBodyGetPosition(b);
            if (p.x < 0 || p.x >= s.width || p.y < 0 || p.y >= s.height) {
                p.x = fmod(fmod(p.x, s.width) + s.width, s.width);
                p.y = fmod(fmod(p.y, s.height) + s.height, s.height);
                cpBodySetPosition(b, p);
            }
        }
        state.ResumeTiming();
    }
    for (cpShape* sh : shapes) {
        cpSpaceRemoveShape(space, sh);
        cpShapeFree(sh);
    }
    for (cpBody* b : bodies) {
        cpSpaceRemoveBody(space, b);
        cpBodyFree(b);
    }
    cpSpaceFree(space);
}
BENCHMARK(BM_chipmunk)->Apply(scenes);
#endif

}  // namespace
