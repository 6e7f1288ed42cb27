// The world tick and its contact generation from the fixed mid-race scene
// of bench_scene.h with 1 to 40 robots.  One iteration is the same
// BENCH_TICKS ticks from the scene's state (put back outside the timing),
// so a reading does not depend on how long the benchmark runs.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

#include "bench/bench_scene.h"
#include "race/bike.h"
#include "race/contact.h"
#include "race/contact_geom.h"
#include "race/race.h"
#include "race/world.h"

namespace {

constexpr int BENCH_TICKS = 128;

void BM_WorldStep(benchmark::State& state) {
    const int riders = int(state.range(0));
    if (!bench_scene_set(BENCH_SCENE_MID_RACE, riders)) {
        state.SkipWithError(bench_scene_error());
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        bench_scene_set(BENCH_SCENE_MID_RACE, riders);
        state.ResumeTiming();
        for (int t = 0; t < BENCH_TICKS; t++)
            world_step();
    }
    state.counters["ticks_per_second"] = benchmark::Counter(BENCH_TICKS, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["tick_time"] =
        benchmark::Counter(BENCH_TICKS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// What the contact generation reads of a bike, and writes into the records
// that later pairs read.
struct TickPose {
    struct Body {
        dReal pos[3], quat[4], vel[3], spin[3];
    };
    std::vector<Body> bodies;
    std::vector<int> contact_ticks, incidents;
    int tick;
};

std::vector<Bike*> simulated_bikes() {
    std::vector<Bike*> out;
    for (int s = 0; s < RACE_SLOTS; s++)
        if (race_bikes[s] && (race_slot_kinds[s] == SLOT_HUMAN || race_slot_kinds[s] == SLOT_ROBOT))
            out.push_back(race_bikes[s]);
    return out;
}

TickPose save_pose() {
    TickPose p;
    p.tick = world_tick_count;
    for (Bike* b : simulated_bikes()) {
        for (dBodyID body : b->bodies) {
            TickPose::Body s;
            std::memcpy(s.pos, dBodyGetPosition(body), sizeof s.pos);
            std::memcpy(s.quat, dBodyGetQuaternion(body), sizeof s.quat);
            std::memcpy(s.vel, dBodyGetLinearVel(body), sizeof s.vel);
            std::memcpy(s.spin, dBodyGetAngularVel(body), sizeof s.spin);
            p.bodies.push_back(s);
        }
        p.contact_ticks.push_back(b->contact_tick);
        p.incidents.push_back(b->incident);
    }
    return p;
}

void load_pose(const TickPose& p) {
    world_tick_count = p.tick;
    size_t k = 0, i = 0;
    for (Bike* b : simulated_bikes()) {
        for (dBodyID body : b->bodies) {
            const TickPose::Body& s = p.bodies[k++];
            dBodySetPosition(body, s.pos[0], s.pos[1], s.pos[2]);
            dBodySetQuaternion(body, s.quat);
            dBodySetLinearVel(body, s.vel[0], s.vel[1], s.vel[2]);
            dBodySetAngularVel(body, s.spin[0], s.spin[1], s.spin[2]);
            dBodySetForce(body, 0, 0, 0);
            dBodySetTorque(body, 0, 0, 0);
        }
        b->contact_tick = p.contact_ticks[i];
        b->incident = p.incidents[i++];
    }
}

// The poses of the scene's next BENCH_TICKS ticks, found once per count.
const std::vector<TickPose>& race_poses(int riders) {
    static std::map<int, std::vector<TickPose>> cache;
    std::vector<TickPose>& poses = cache[riders];
    if (poses.empty()) {
        bench_scene_set(BENCH_SCENE_MID_RACE, riders);
        for (int t = 0; t < BENCH_TICKS; t++) {
            poses.push_back(save_pose());
            world_step();
        }
    }
    return poses;
}

// The contact generation of those ticks alone: ground, statues and bike
// pairs; with plain = 1 in the plain forms, without early rejection.
void contacts(benchmark::State& state, int plain) {
    const int riders = int(state.range(0));
    if (!bench_scene_set(BENCH_SCENE_MID_RACE, riders)) {
        state.SkipWithError(bench_scene_error());
        return;
    }
    const std::vector<TickPose>& poses = race_poses(riders);
    bench_scene_set(BENCH_SCENE_MID_RACE, riders);
    // Contacts a tick, counted outside the timing.
    static long joints;
    joints = 0;
    contact_joint_hook = [](const dContact*, dBodyID, dBodyID) { joints++; };
    for (const TickPose& p : poses) {
        load_pose(p);
        dJointGroupEmpty(world_contact_group);
        world_contacts();
    }
    contact_joint_hook = nullptr;
    contact_plain = plain;
    for (auto _ : state) {
        for (const TickPose& p : poses) {
            state.PauseTiming();
            load_pose(p);
            dJointGroupEmpty(world_contact_group);
            state.ResumeTiming();
            world_contacts();
        }
    }
    contact_plain = 0;
    dJointGroupEmpty(world_contact_group);
    state.counters["ticks_per_second"] = benchmark::Counter(BENCH_TICKS, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["tick_time"] =
        benchmark::Counter(BENCH_TICKS, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["joints_per_tick"] = double(joints) / BENCH_TICKS;
}

void BM_Contacts(benchmark::State& state) { contacts(state, 0); }
void BM_ContactsPlain(benchmark::State& state) { contacts(state, 1); }

BENCHMARK(BM_WorldStep)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Contacts)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ContactsPlain)->Arg(40)->Unit(benchmark::kMillisecond);

}  // namespace
