/*
 * Runs one robot race, copies its global state at two moments and writes a copy back whenever a
 * scene is asked for. bench_scene_set returns the bikes parked by the last call, runs the race if
 * the scene is not yet held, restores it with put_back and thins the field with pick. take and
 * put_back mirror each other, so state added to one belongs in the other. The copies hold raw
 * pointers to live bikes, so bench_scene_forget must be called before that race is freed or
 * replaced.
 */
#include "bench/bench_scene.h"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "race/bike.h"
#include "race/lines.h"
#include "race/menu_values.h"
#include "race/race.h"
#include "race/roost.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/fs.h"
#include "resources/rng.h"
#include "track/objects.h"
#include "track/track.h"

namespace {

// Not cleared by a later success, so it means something only after a call has returned false.
std::string error_text;

struct BodyState {
    dReal pos[3], quat[4], vel[3], spin[3], force[3], torque[3];
    int enabled;
};

// A one-step angular motor of the control tick, alive across the tick boundary.
struct MotorState {
    dBodyID body;
    dVector3 axis;
    dReal velocity, max_torque;
};

// A saved value is known only by its place in this list, which save_bike and load_bike walk in the
// same order.
constexpr int JOINT_PARAMS[] = {dParamLoStop, dParamHiStop, dParamVel, dParamFMax, dParamFudgeFactor,
                                dParamBounce, dParamCFM, dParamStopERP, dParamStopCFM};
constexpr int PARAM_COUNT = int(sizeof JOINT_PARAMS / sizeof JOINT_PARAMS[0]);

struct BikeState {
    Bike* bike;
    // A byte copy, pointers and array headers included; the elements of the arrays are kept apart
    // in arrays.
    Bike record;
    std::vector<unsigned char> arrays[4];  // gate_log, recording[0], recording[1], own_line
    BodyState bodies[BIKE_BODY_COUNT];
    dReal params[BIKE_JOINT_COUNT][PARAM_COUNT];
    std::vector<MotorState> motors;
};

struct Snapshot {
    bool taken = false;
    int tick;
    RngState rng;
    int slot_kinds[RACE_SLOTS];
    int halfway_lap, final_lap;
    StandingsRow standings[40], results[40];
    int standings_count, results_final;
    float bar_angles[40];
    std::vector<int> statue_ticks;
    std::vector<LineCacheEntry> lines;
    std::vector<int> plans;
    int next_id;
    DirtClod clods[ROOST_CLOD_COUNT];
    DirtClod *active, *free_list;
    std::vector<Billboard> clod_billboards;
    std::vector<BikeState> bikes;
};

Snapshot scenes[2];
// By slot: the bikes pick took out of race_bikes, null where none is parked.
Bike* parked[RACE_SLOTS];

GrowArray* bike_arrays(Bike* b, int i) {
    GrowArray* a[4] = {&b->gate_log, &b->recording[0], &b->recording[1], &b->own_line};
    return a[i];
}

void save_body(dBodyID b, BodyState* s) {
    // ODE's three-component vectors carry a fourth padding element; sizing by the destination
    // copies just the first three.
    std::memcpy(s->pos, dBodyGetPosition(b), sizeof s->pos);
    std::memcpy(s->quat, dBodyGetQuaternion(b), sizeof s->quat);
    std::memcpy(s->vel, dBodyGetLinearVel(b), sizeof s->vel);
    std::memcpy(s->spin, dBodyGetAngularVel(b), sizeof s->spin);
    std::memcpy(s->force, dBodyGetForce(b), sizeof s->force);
    std::memcpy(s->torque, dBodyGetTorque(b), sizeof s->torque);
    s->enabled = dBodyIsEnabled(b);
}

void load_body(dBodyID b, const BodyState& s) {
    dBodySetPosition(b, s.pos[0], s.pos[1], s.pos[2]);
    dBodySetQuaternion(b, s.quat);
    dBodySetLinearVel(b, s.vel[0], s.vel[1], s.vel[2]);
    dBodySetAngularVel(b, s.spin[0], s.spin[1], s.spin[2]);
    dBodySetForce(b, s.force[0], s.force[1], s.force[2]);
    dBodySetTorque(b, s.torque[0], s.torque[1], s.torque[2]);
    if (s.enabled)
        dBodyEnable(b);
    else
        dBodyDisable(b);
}

// A joint that is not a slider is taken for a hinge, here and in set_param.
dReal get_param(dJointID j, int p) {
    return dJointGetType(j) == dJointTypeSlider ? dJointGetSliderParam(j, p) : dJointGetHingeParam(j, p);
}

void set_param(dJointID j, int p, dReal v) {
    if (dJointGetType(j) == dJointTypeSlider)
        dJointSetSliderParam(j, p, v);
    else
        dJointSetHingeParam(j, p, v);
}

void save_bike(Bike* b, BikeState* s) {
    s->bike = b;
    std::memcpy(static_cast<void*>(&s->record), b, sizeof *b);
    for (int i = 0; i < 4; i++) {
        const GrowArray* a = bike_arrays(b, i);
        const auto* data = static_cast<const unsigned char*>(a->data);
        // Only the elements in use are copied, counted in bytes: 3 elements of 12 bytes give 36.
        s->arrays[i].assign(data, data + a->count * a->element_size);
    }
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        save_body(b->bodies[i], &s->bodies[i]);
    for (int j = 0; j < BIKE_JOINT_COUNT; j++)
        for (int p = 0; p < PARAM_COUNT; p++)
            s->params[j][p] = get_param(b->joints[j], JOINT_PARAMS[p]);
    // The control tick leaves its angular motors in the contact group for
    // the next step: keep them to make them again.
    s->motors.clear();
    // Only motors attached to the frame are found, and only their axis 0 is kept, which is all
    // load_bike makes again.
    dBodyID frame = b->bodies[BIKE_BODY_FRAME];
    for (int k = 0; k < dBodyGetNumJoints(frame); k++) {
        dJointID j = dBodyGetJoint(frame, k);
        if (dJointGetType(j) != dJointTypeAMotor)
            continue;
        MotorState m;
        m.body = frame;
        dJointGetAMotorAxis(j, 0, m.axis);
        m.velocity = dJointGetAMotorParam(j, dParamVel);
        m.max_torque = dJointGetAMotorParam(j, dParamFMax);
        s->motors.push_back(m);
    }
}

void load_bike(const BikeState& s) {
    Bike* b = s.bike;
    // The record holds the array headers of save time. The bike's present ones are set aside and
    // put back after the copy, so it keeps the buffers it has now and gets the saved elements
    // appended to them.
    GrowArray kept[4];
    for (int i = 0; i < 4; i++)
        kept[i] = *bike_arrays(b, i);
    std::memcpy(static_cast<void*>(b), &s.record, sizeof *b);
    for (int i = 0; i < 4; i++) {
        GrowArray* a = bike_arrays(b, i);
        *a = kept[i];
        grow_clear(a);
        for (size_t at = 0; at < s.arrays[i].size(); at += a->element_size)
            grow_append(a, s.arrays[i].data() + at);
    }
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        load_body(b->bodies[i], s.bodies[i]);
    for (int j = 0; j < BIKE_JOINT_COUNT; j++) {
        // Open the stops first so that neither one refuses its saved value.
        set_param(b->joints[j], dParamLoStop, -dInfinity);
        set_param(b->joints[j], dParamHiStop, dInfinity);
        for (int p = 0; p < PARAM_COUNT; p++)
            set_param(b->joints[j], JOINT_PARAMS[p], s.params[j][p]);
    }
    for (const MotorState& m : s.motors) {
        // Made in the contact group, so the group's next emptying destroys them. Attaching to null
        // ties the body to the world, and the second 0 of the axis call means global coordinates.
        dJointID j = dJointCreateAMotor(world_physics, world_contact_group);
        dJointAttach(j, m.body, nullptr);
        dJointSetAMotorNumAxes(j, 1);
        dJointSetAMotorAxis(j, 0, 0, m.axis[0], m.axis[1], m.axis[2]);
        dJointSetAMotorParam(j, dParamVel, m.velocity);
        dJointSetAMotorParam(j, dParamFMax, m.max_torque);
    }
}

void take(Snapshot* s) {
    s->tick = world_tick_count;
    s->rng = rng_state;
    std::memcpy(s->slot_kinds, race_slot_kinds, sizeof s->slot_kinds);
    s->halfway_lap = race_halfway_lap;
    s->final_lap = race_final_lap;
    std::memcpy(s->standings, race_standings, sizeof s->standings);
    std::memcpy(s->results, race_results, sizeof s->results);
    s->standings_count = race_standings_count;
    s->results_final = race_results_final;
    std::memcpy(s->bar_angles, gates_start_bar_angles, sizeof s->bar_angles);
    s->statue_ticks.clear();
    for (size_t i = 0; i < track_statues.count; i++)
        s->statue_ticks.push_back(statue_at(i)->last_contact_tick);
    s->lines.assign(lines_cache, lines_cache + lines_segment_count * LINE_ENTRIES);
    s->plans.assign(lines_plans, lines_plans + 3 * lines_segment_count);
    s->next_id = lines_next_id;
    std::memcpy(static_cast<void*>(s->clods), roost_clods, sizeof s->clods);
    s->active = roost_active;
    s->free_list = roost_free;
    s->clod_billboards.clear();
    // Clods without a billboard are skipped, so the list is packed and its third entry need not
    // belong to the third clod.
    for (const DirtClod& c : roost_clods)
        if (Billboard* b = billboard_at((size_t)c.billboard))
            s->clod_billboards.push_back(*b);
    s->bikes.clear();
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (race_bikes[slot]) {
            s->bikes.emplace_back();
            save_bike(race_bikes[slot], &s->bikes.back());
        }
    s->taken = true;
}

void put_back(const Snapshot& s) {
    // Must come before load_bike, which makes the saved motors in this same group; emptying it
    // afterwards would destroy them.
    dJointGroupEmpty(world_contact_group);
    world_tick_count = s.tick;
    rng_state = s.rng;
    std::memcpy(race_slot_kinds, s.slot_kinds, sizeof s.slot_kinds);
    race_halfway_lap = s.halfway_lap;
    race_final_lap = s.final_lap;
    std::memcpy(race_standings, s.standings, sizeof s.standings);
    std::memcpy(race_results, s.results, sizeof s.results);
    race_standings_count = s.standings_count;
    race_results_final = s.results_final;
    std::memcpy(gates_start_bar_angles, s.bar_angles, sizeof s.bar_angles);
    for (size_t i = 0; i < track_statues.count && i < s.statue_ticks.size(); i++)
        statue_at(i)->last_contact_tick = s.statue_ticks[i];
    // Robots learn nothing: every line keeps its points, only its counts move.
    std::copy(s.lines.begin(), s.lines.end(), lines_cache);
    std::copy(s.plans.begin(), s.plans.end(), lines_plans);
    lines_next_id = s.next_id;
    std::memcpy(static_cast<void*>(roost_clods), s.clods, sizeof s.clods);
    roost_active = s.active;
    roost_free = s.free_list;
    // The clods are already restored, so their billboard indices are the saved ones and k meets
    // the packed list in the order take wrote it.
    size_t k = 0;
    for (const DirtClod& c : roost_clods)
        if (Billboard* b = billboard_at((size_t)c.billboard))
            if (k < s.clod_billboards.size())
                *b = s.clod_billboards[k++];
    for (const BikeState& b : s.bikes)
        load_bike(b);
}

// Puts back only the pointers. The slot kinds and enabled bodies that pick changed come back with
// put_back, which reaches the bikes through its own saved pointers.
void unpark() {
    for (int slot = 0; slot < RACE_SLOTS; slot++)
        if (parked[slot]) {
            race_bikes[slot] = parked[slot];
            parked[slot] = nullptr;
        }
}

// Keeps `riders` bikes, evenly down the standings, in race_bikes.
void pick(int riders) {
    int order[RACE_SLOTS];
    int count = 0;
    if (race_standings_count == RACE_SLOTS) {
        for (int r = 0; r < RACE_SLOTS; r++)
            order[count++] = race_standings[r].slot;
    } else {
        for (int slot = 0; slot < RACE_SLOTS; slot++)
            order[count++] = slot;
    }
    bool keep[RACE_SLOTS] = {};
    // With 40 in the order and 3 riders the indices are 0, 13 and 26. k stays below riders, so the
    // index stays below count, and index 0 is always kept.
    for (int k = 0; k < riders; k++)
        keep[order[k * count / riders]] = true;
    for (int slot = 0; slot < RACE_SLOTS; slot++) {
        if (keep[slot] || !race_bikes[slot])
            continue;
        parked[slot] = race_bikes[slot];
        race_bikes[slot] = nullptr;
        race_slot_kinds[slot] = SLOT_PLAYBACK;
        // Emptying the slot does not take the bodies out of the dynamics world, so they are
        // disabled to keep them out of its step.
        bike_disable_bodies(parked[slot]);
    }
}

bool run_race() {
    int lineup[RACE_SLOTS];
    for (int& gate : lineup)
        gate = GATE_ROBOT;
    world_tick_count = 0;
    race_reset(lineup, 0, 0, 0, 1000);
    if (!track_loaded || !lines_cache) {
        error_text = "brackmoor or its lines could not be loaded (generate the data first)";
        return false;
    }
    take(&scenes[BENCH_SCENE_GATE]);
    // Both scenes come from this one run, the gate scene before the first world_step. With a tick
    // of 1/128 s the loop would stop 60 * 128 = 7680 ticks after race_start_tick.
    while (world_tick_count < race_start_tick + int(BENCH_SCENE_SECONDS / world_tick_seconds))
        world_step();
    take(&scenes[BENCH_SCENE_MID_RACE]);
    return true;
}

}  // namespace

bool bench_user_folder() {
    // 0 is not tried, 1 ready, -1 failed. It is set to -1 before the work, so a failure is
    // remembered and not tried again.
    static int state = 0;
    if (state)
        return state > 0;
    state = -1;
    // mkdtemp writes the final name over the X's, so the array must be writable; it is static
    // because the exit handler reads it.
    static char home[] = "/tmp/rutline-bench-XXXXXX";
    if (!mkdtemp(home))
        return false;
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    });
    setenv("XDG_DATA_HOME", home, 1);
    setenv("RT_HOME", RT_DIST_DIR, 1);
    fs_reset();
    state = 1;
    return true;
}

bool bench_env_ready() {
    static int state = 0;
    if (state)
        return state > 0;
    state = -1;
    if (!bench_user_folder()) {
        error_text = "no temporary user folder";
        return false;
    }
    if (!world_init_dynamics()) {
        error_text = "no dynamics world";
        return false;
    }
    world_create();
    static const char* folders[] = {"brackmoor", nullptr};
    menu_values_one_track(folders);
    menu_skill.current = 1;
    // put_back relies on this: it takes the lines' points as unchanged by the run.
    lines_learn = 0;
    state = 1;
    return true;
}

bool bench_scene_set(BenchScene scene, int riders) {
    if (!bench_env_ready())
        return false;
    // Checked before unpark, so a bad count leaves the present field as it is.
    if (riders < 1 || riders > BENCH_SCENE_RIDERS) {
        error_text = "a scene has 1 to 40 riders";
        return false;
    }
    // pick chooses only among the bikes in race_bikes, so those parked by the last call must
    // return first.
    unpark();
    if (!scenes[scene].taken && !run_race())
        return false;
    put_back(scenes[scene]);
    // Must follow put_back, which restores the standings pick reads and would overwrite the slot
    // kinds it sets.
    pick(riders);
    return true;
}

const char* bench_scene_error() { return error_text.c_str(); }

void bench_scene_forget() {
    unpark();
    // Clearing taken makes the next bench_scene_set run the race again, and no pointer to a bike
    // of the old race is left here.
    for (Snapshot& s : scenes)
        s = Snapshot();
}
