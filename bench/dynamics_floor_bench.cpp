// The floor of the race's dynamics: n bikes built by bike_create, alone in a
// world of their own on flat ground, each held by the two wheel contacts a
// racing bike has in a tick, made directly as soft contact joints, and
// nothing but the dynamics step.  The joints' motors are set once by the
// bike control as when riding (their settings last), so the joints carry
// the rows they carry in a race.  Every second of simulated time (outside
// the timing) the bikes are stood up again so the load stays that of bikes
// on their wheels.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "bench/bench_scene.h"
#include "race/bike.h"
#include "race/bike_control.h"
#include "race/bike_setup.h"
#include "race/world.h"

namespace {

constexpr int TICKS_PER_STAND = 128;

// A wheel contact as the race makes it: the lowest point of the wheel
// against the plane y = 0, normal up, spring and damping by depth.
void wheel_contact(dWorldID world, dJointGroupID group, BikeWheel& w) {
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
    dJointSetFeedback(j, &w.contact_feedback);
    // What the bike control reads of its wheels' contacts.
    dVector3 v;
    dBodyGetPointVel(w.body, contact.geom.pos[0], contact.geom.pos[1], contact.geom.pos[2], v);
    for (int i = 0; i < 3; i++) {
        w.contact_pos[i] = float(contact.geom.pos[i]);
        w.contact_normal[i] = float(contact.geom.normal[i]);
        w.contact_vel[i] = float(v[i]);
    }
    w.contact_depth = depth;
}

void stand(dWorldID world, dJointGroupID group, const std::vector<Bike*>& bikes) {
    for (size_t i = 0; i < bikes.size(); i++) {
        Bike* b = bikes[i];
        bike_reset_pose(b);
        // Sunk a little into the ground so both wheels touch.
        bike_translate(b, 12.0f * float(i), -0.05f, 0);
        bike_set_throttle(b, 0.5f);
        bike_set_clutch(b, 1);
    }
    // The control makes its one-step joints in the race's world and group.
    dWorldID race_world = world_physics;
    dJointGroupID race_group = world_contact_group;
    world_physics = world;
    world_contact_group = group;
    for (Bike* b : bikes) {
        wheel_contact(world, group, b->front_wheel);
        wheel_contact(world, group, b->rear_wheel);
        bike_control_tick(b);
    }
    world_physics = race_world;
    world_contact_group = race_group;
    dJointGroupEmpty(group);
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
        stand(world, group, bikes);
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
                stand(world, group, bikes);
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
