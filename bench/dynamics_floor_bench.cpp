// The floor of the race's dynamics: n bikes built by bike_create, alone in a
// world of their own on flat ground, each held by the two wheel contacts a
// racing bike has in a tick, made directly as soft contact joints, and
// nothing but the dynamics step.  Every second of simulated time (outside
// the timing) the bikes are stood up again so the load stays that of bikes
// on their wheels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/bench_scene.h"
#include "race/bike.h"
#include "race/world.h"

namespace {

constexpr int TICKS_PER_STAND = 128;

void stand(const std::vector<Bike*>& bikes) {
    for (size_t i = 0; i < bikes.size(); i++) {
        bike_reset_pose(bikes[i]);
        // Sunk a little into the ground so both wheels touch.
        bike_translate(bikes[i], 12.0f * float(i), -0.05f, 0);
    }
}

// A wheel contact as the race makes it: the lowest point of the wheel
// against the plane y = 0, normal up, spring and damping by depth.
void wheel_contact(dWorldID world, dJointGroupID group, const BikeWheel& w) {
    const dReal* c = dBodyGetPosition(w.body);
    float depth = std::max(w.ring_radius + w.tube_radius - float(c[1]), 0.001f);
    float u = std::min(depth / w.tube_radius, 1.0f);
    float k = 24000 * u * u * u + 1000, damping = 2300 * u * u * u + 200;
    float h = world_tick_seconds, inv = 1 / (k * h + damping);
    dContact contact = {};
    contact.surface.mode = dContactApprox1 | dContactSoftERP | dContactSoftCFM | dContactFDir1;
    contact.surface.mu = 1;
    contact.surface.soft_erp = k * h * inv;
    contact.surface.soft_cfm = inv;
    contact.geom.pos[0] = c[0];
    contact.geom.pos[1] = c[1] - (w.ring_radius + w.tube_radius);
    contact.geom.pos[2] = c[2];
    contact.geom.normal[1] = 1;
    contact.geom.depth = depth;
    dVector3 axle;
    dBodyVectorToWorld(w.body, 1, 0, 0, axle);
    // normal x axle, the rolling direction.
    float fx = float(axle[2]), fz = float(-axle[0]);
    float len = std::sqrt(fx * fx + fz * fz);
    contact.fdir1[0] = len > 0 ? fx / len : 0;
    contact.fdir1[2] = len > 0 ? fz / len : 1;
    dJointID j = dJointCreateContact(world, group, &contact);
    dJointAttach(j, w.body, nullptr);
}

void BM_DynamicsFloor(benchmark::State& state) {
    if (!bench_env_ready()) {
        state.SkipWithError(bench_scene_error());
        return;
    }
    const int count = int(state.range(0));
    dWorldID world = dWorldCreate();
    dWorldSetGravity(world, 0, -32, 0);
    dJointGroupID group = dJointGroupCreate(0);
    // bike_create builds in world_physics: point it at this world meanwhile.
    dWorldID race_world = world_physics;
    world_physics = world;
    std::vector<Bike*> bikes;
    for (int i = 0; i < count; i++)
        if (Bike* b = bike_create(i % 2 ? "kx250f(2007)" : "crf250(2007)", i, "1"))
            bikes.push_back(b);
    world_physics = race_world;
    if (int(bikes.size()) != count) {
        state.SkipWithError("the bike models could not be built");
    } else {
        stand(bikes);
        int ticks = 0;
        for (auto _ : state) {
            for (Bike* b : bikes) {
                wheel_contact(world, group, b->front_wheel);
                wheel_contact(world, group, b->rear_wheel);
            }
            dWorldStep(world, world_tick_seconds);
            dJointGroupEmpty(group);
            if (++ticks == TICKS_PER_STAND) {
                state.PauseTiming();
                stand(bikes);
                ticks = 0;
                state.ResumeTiming();
            }
        }
        state.counters["ticks_per_second"] =
            benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    }
    for (Bike* b : bikes)
        bike_destroy(b);
    dJointGroupDestroy(group);
    dWorldDestroy(world);
}

BENCHMARK(BM_DynamicsFloor)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
