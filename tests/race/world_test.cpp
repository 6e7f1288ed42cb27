#include "race/world.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "race/autopilot.h"
#include "race/bike.h"
#include "race/bike_control.h"
#include "race/bike_setup.h"
#include "race/contact.h"
#include "race/contact_geom.h"
#include "race/lines.h"
#include "race/lines_plan.h"
#include "race/race.h"
#include "resources/util.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/contact_forms.h"
#include "tests/race/dynamics_env.h"
#include "tests/race/flat_terrain.h"
#include "tests/support/testenv.h"
#include "track/gates.h"
#include "track/objects.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

constexpr int ticks_per_second = 128;

TEST(World, CreatedWithGravityAndAContactGroup) {
    ASSERT_NE(world_physics, nullptr);
    ASSERT_NE(world_contact_group, nullptr);
    dVector3 g;
    dWorldGetGravity(world_physics, g);
    EXPECT_EQ(g[0], 0);
    EXPECT_EQ(g[1], -32);
    EXPECT_EQ(g[2], 0);
    EXPECT_EQ(world_tick_seconds * 128, 1.0f);
}

TEST(World, AFreeBodyFallsAtThirtyTwoFeetPerSecondSquared) {
    dBodyID b = dBodyCreate(world_physics);
    dMass m;
    dMassSetSphereTotal(&m, 1, 1);
    dBodySetMass(b, &m);
    for (int i = 0; i < 128; i++)
        ASSERT_NE(dWorldStep(world_physics, world_tick_seconds), 0);
    EXPECT_NEAR(dBodyGetLinearVel(b)[1], -32, 1e-9);
    dBodyDestroy(b);
}

// A misuse the library would end the process for reaches the hook instead.
TEST(World, LibraryMisuseReachesTheFailureHook) {
    dBodyID b = dBodyCreate(world_physics);
    dMass m;
    dMassSetSphereTotal(&m, 1, 1);
    dMassTranslate(&m, 0.5, 0, 0);  // the centre of mass must be the body origin
    testing::internal::CaptureStderr();
    EXPECT_THROW(dBodySetMass(b, &m), std::runtime_error);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("ODE"), std::string::npos) << err;
    dBodyDestroy(b);
}

TEST(World, ContactGroupEmptiesItsJoints) {
    dBodyID b = dBodyCreate(world_physics);
    dContact c{};
    c.geom.normal[1] = 1;
    c.geom.depth = 0.1;
    dJointID j = dJointCreateContact(world_physics, world_contact_group, &c);
    dJointAttach(j, b, nullptr);
    EXPECT_EQ(dBodyGetNumJoints(b), 1);
    dJointGroupEmpty(world_contact_group);
    EXPECT_EQ(dBodyGetNumJoints(b), 0);
    dBodyDestroy(b);
}

// --- the world tick ---

class WorldTick : public bike_fixture::BikeTest {
protected:
    void SetUp() override {
        bike_fixture::clear_world();
    }
    void TearDown() override {
        bike_fixture::BikeTest::TearDown();
        gates_start_count = 0;
        statue_grid_free();
        world_free_statue_scratch();
        objects_free();
        world_tick_count = 0;
    }
    TestTerrain ground_{5, 4, 0.0f};  // extent 256
};

std::vector<int> near(float x, float z) {
    size_t n = 0;
    const int* list = world_statues_near(x, z, &n);
    return std::vector<int>(list, list + n);
}

TEST_F(WorldTick, StatuesNearARiderComeFromTheCellsUnderItsSquare) {
    // Cells are 24 ft wide from x = 32; cell 4 spans 128..152.
    auto put = [](int row, int col, std::initializer_list<int> ids) {
        for (int id : ids) grow_append(&statue_grid[row][col], &id);
    };
    put(4, 4, {1, 5, 9});
    put(4, 3, {2, 5, 7});
    put(3, 3, {0, 9});
    put(3, 4, {5, 11});
    put(0, 0, {3});
    put(7, 7, {4, 6});
    EXPECT_EQ(near(140, 140), (std::vector<int>{1, 5, 9}));             // one cell
    EXPECT_EQ(near(130, 140), (std::vector<int>{1, 2, 5, 7, 9}));       // across a column border
    EXPECT_EQ(near(130, 130), (std::vector<int>{0, 1, 2, 5, 7, 9, 11}));  // four cells
    // Outside the middle three quarters: the border cells.
    EXPECT_EQ(near(-500, 10), (std::vector<int>{3}));
    EXPECT_EQ(near(1e9f, 300), (std::vector<int>{4, 6}));
    EXPECT_EQ(near(NAN, NAN), (std::vector<int>{3}));
}

TEST_F(WorldTick, SpeedComparatorSortsTheFastestFirst) {
    Bike* bikes[3] = {place(0, SLOT_HUMAN, 50, 0, 50), place(1, SLOT_ROBOT, 80, 0, 50),
                      place(2, SLOT_ROBOT, 110, 0, 50)};
    ASSERT_TRUE(bikes[0] && bikes[1] && bikes[2]);
    const float speeds[3] = {3, 40, 12};
    for (int i = 0; i < 3; i++)
        dBodySetLinearVel(bikes[i]->bodies[BIKE_BODY_RIDER], 0, 0, -speeds[i]);
    Bike* order[3] = {bikes[0], bikes[1], bikes[2]};
    heap_sort(order, 3, sizeof(Bike*), world_cmp_bike_speed);
    EXPECT_EQ(order[0], bikes[1]);
    EXPECT_EQ(order[1], bikes[2]);
    EXPECT_EQ(order[2], bikes[0]);
    EXPECT_EQ(world_cmp_bike_speed(&order[0], &order[0]), 0);
}

// Bodies joined by the contact joints of one tick (0 is the ground).
std::vector<std::pair<dBodyID, dBodyID>> joined;
void record_joint(const dContact*, dBodyID first, dBodyID second) { joined.emplace_back(first, second); }

int owner(Bike* const* bikes, int n, dBodyID body) {
    for (int i = 0; i < n; i++)
        for (dBodyID b : bikes[i]->bodies)
            if (b == body) return i;
    return -1;
}

// Three bikes in a heap, in slot order slowest, fastest, middle: the world
// tick pairs them fastest first, so the fastest two are joined by joints and
// the slowest one meets both as forces.
TEST_F(WorldTick, BikePairsAreTakenFastestFirst) {
    if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
    Bike* bikes[3] = {place(0, SLOT_HUMAN, 60, 0, 60), place(1, SLOT_ROBOT, 60.5f, 0, 60.5f),
                      place(2, SLOT_ROBOT, 59.5f, 0, 59.6f)};
    ASSERT_TRUE(bikes[0] && bikes[1] && bikes[2]);
    const float speeds[3] = {1, 9, 5};
    for (int i = 0; i < 3; i++)
        dBodySetLinearVel(bikes[i]->bodies[BIKE_BODY_RIDER], 0, 0, -speeds[i]);
    joined.clear();
    contact_joint_hook = record_joint;
    world_step();
    contact_joint_hook = nullptr;
    int between[3][3] = {};
    for (const auto& j : joined) {
        int a = owner(bikes, 3, j.first), b = owner(bikes, 3, j.second);
        if (a >= 0 && b >= 0 && a != b) between[std::min(a, b)][std::max(a, b)]++;
    }
    EXPECT_GT(between[1][2], 0);
    EXPECT_EQ(between[0][1], 0);
    EXPECT_EQ(between[0][2], 0);
    // All three touched a bike in this tick.
    for (Bike* b : bikes) EXPECT_EQ(b->contact_tick, 0);
}

// The one start gate's bar, up, with the drop at tick 4.
Statue* start_bar(float yaw) {
    size_t bar = statue_add(100, 0, 100, yaw, nullptr, nullptr, nullptr);
    gates_start_count = 1;
    gates_start_bar_statues[0] = (int)bar;
    gates_start_bar_angles[0] = 1;
    race_start_tick = 4;
    return statue_at(bar);
}

TEST_F(WorldTick, StartBarIsSeatedBeforeTheDropFallsAfterItAndIsHeldByAContact) {
    Statue* s = start_bar(0.5f);
    auto tilt = [&] { return std::atan2(s->rotation[5], s->rotation[4]); };  // about the bar's x axis
    for (int i = 0; i < 4; i++) world_step();
    EXPECT_EQ(world_tick_count, 4);
    EXPECT_EQ(gates_start_bar_angles[0], 1);
    EXPECT_NEAR(std::fabs(tilt()), 3 * M_PI / 16, 1e-5);
    // Held while a bike touches it in the tick.
    s->last_contact_tick = 4;
    world_step();
    EXPECT_EQ(gates_start_bar_angles[0], 1);
    for (int i = 0; i < 8; i++) world_step();
    EXPECT_NEAR(gates_start_bar_angles[0], 0.5f, 1e-6);
    for (int i = 0; i < 20; i++) world_step();
    EXPECT_EQ(gates_start_bar_angles[0], 0);
    EXPECT_NEAR(tilt(), 0, 1e-6);
    // Flat ground: the bar's frame is the rotation about y by its yaw.
    EXPECT_NEAR(s->rotation[0], std::cos(0.5f), 1e-6);
    EXPECT_NEAR(s->rotation[2], std::sin(0.5f), 1e-6);
}

// A touch holds a bar up only until 10 s after the drop; from then on it
// falls and is seated as it goes, touched or not.
TEST_F(WorldTick, ATouchHoldsABarOnlyUntilTenSecondsAfterTheDrop) {
    Statue* s = start_bar(0);
    auto touched_step = [&] {
        s->last_contact_tick = world_tick_count;
        world_step();
    };
    const int held_until = race_start_tick + 10 * ticks_per_second;
    while (world_tick_count <= held_until) touched_step();
    EXPECT_EQ(gates_start_bar_angles[0], 1);
    for (int i = 0; i < 8; i++) touched_step();
    EXPECT_NEAR(gates_start_bar_angles[0], 0.5f, 1e-6);
    EXPECT_NEAR(std::atan2(s->rotation[5], s->rotation[4]), 0.5 * 3 * M_PI / 16, 1e-5);
    for (int i = 0; i < 8; i++) touched_step();
    EXPECT_EQ(gates_start_bar_angles[0], 0);
    EXPECT_NEAR(s->rotation[5], 0, 1e-6);
}

TEST_F(WorldTick, BikesTouchStatuesReplayedBikesStayPut) {
    if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
    Bike* rider = place(0, SLOT_HUMAN, 60, 0, 60);
    Bike* replayed = place(5, SLOT_PLAYBACK, 90, 5, 60);
    ASSERT_TRUE(rider && replayed);
    bike_disable_bodies(replayed);
    bike_set_auto_dab(rider, 1);
    // One tick first: straight out of its rest pose, before any control tick,
    // a bike's fork and swingarm sit exactly on their extension stops with
    // no spring motor set, and a contact pressing it then makes the solver
    // report "LCP internal error, s <= 0" and drop that step's forces.
    world_step();
    // A post right in front of the rider's front wheel.
    std::string shp = bike_fixture::DataEnvironment::scratch("post.shp");
    testenv::write_file(shp, "1\n0 1 0\n1 0.5 2500 250\n");
    const dReal* fw = dBodyGetPosition(rider->bodies[BIKE_BODY_FRONT_WHEEL]);
    size_t post = statue_add((float)fw[0], 0, (float)fw[2] - 2.0f, 0, nullptr, nullptr, shp.c_str());
    statue_grid_rebuild();
    statue_at(post)->last_contact_tick = -1;
    const dReal* rp = dBodyGetPosition(replayed->bodies[BIKE_BODY_FRAME]);
    const float before = (float)rp[1];
    world_step();
    EXPECT_EQ(statue_at(post)->last_contact_tick, 1);
    EXPECT_EQ(world_tick_count, 2);
    EXPECT_EQ((float)dBodyGetPosition(replayed->bodies[BIKE_BODY_FRAME])[1], before);
}

TEST_F(WorldTick, ABikeThatLeavesTheFiniteWorldIsPutBackOnItsFeet) {
    Bike* bike = place(0, SLOT_HUMAN, 70, 0, 70);
    ASSERT_NE(bike, nullptr);
    for (int i = 0; i < 4; i++) world_step();
    const float x = (float)dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME])[0];
    dBodySetLinearVel(bike->bodies[BIKE_BODY_SWINGARM], NAN, 0, 0);
    testing::internal::CaptureStderr();
    world_step();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("put back"), std::string::npos) << err;
    for (dBodyID b : bike->bodies) {
        const dReal* p = dBodyGetPosition(b);
        const dReal* v = dBodyGetLinearVel(b);
        for (int i = 0; i < 3; i++) {
            EXPECT_TRUE(std::isfinite(p[i]));
            EXPECT_TRUE(std::isfinite(v[i]));
        }
    }
    EXPECT_NEAR(dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME])[0], x, 0.01);
    for (int i = 0; i < 4; i++) world_step();
    EXPECT_TRUE(std::isfinite(dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME])[1]));
}

// --- riding on flat ground ---

float speed_of(dBodyID b) {
    const dReal* v = dBodyGetLinearVel(b);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

// Sum of the ground's push on both wheels along their contact normals.
float wheel_loads(const Bike* b) {
    float sum = 0;
    for (const BikeWheel* w : {&b->front_wheel, &b->rear_wheel})
        if (w->contact_depth > 0)
            sum += (float)(w->contact_feedback.f1[0] * w->contact_normal[0] +
                           w->contact_feedback.f1[1] * w->contact_normal[1] +
                           w->contact_feedback.f1[2] * w->contact_normal[2]);
    return sum;
}

class FlatRide : public WorldTick {
protected:
    void SetUp() override {
        if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
        WorldTick::SetUp();
    }
    Bike* ride(float ground = 0, float lean = 0) {
        Bike* b = bike_create("crf250(2007)", 0, "7");
        EXPECT_NE(b, nullptr);
        bike_reset_pose(b);
        if (lean != 0) bike_rotate(b, 0, 0, 1, lean);
        bike_translate(b, 128, ground, 128);
        race_bikes[0] = b;
        race_slot_kinds[0] = SLOT_HUMAN;
        return b;
    }
    dBodyID frame(const Bike* b) { return b->bodies[BIKE_BODY_FRAME]; }
    // Full throttle with the clutch in until the frame is this fast.
    void speed_up(Bike* b, float target) {
        bike_set_auto_shift(b, 1);
        bike_set_throttle(b, 1);
        bike_set_clutch(b, 1);
        for (int t = 0; t < 20 * ticks_per_second && speed_of(frame(b)) < target; t++) world_step();
        ASSERT_GE(speed_of(frame(b)), target);
    }
};

TEST_F(FlatRide, StandingWithAutoDabStaysUpAndStillOnItsWheels) {
    Bike* b = ride();
    bike_set_auto_dab(b, 1);
    for (int t = 0; t < 2 * ticks_per_second; t++) world_step();
    const dReal* p = dBodyGetPosition(frame(b));
    const float start[3] = {(float)p[0], (float)p[1], (float)p[2]};
    for (int t = 0; t < 8 * ticks_per_second; t++) {
        world_step();
        ASSERT_LT(std::fabs(bike_lean_angle(frame(b))), 0.01f) << t;
        ASSERT_LT(speed_of(frame(b)), 0.05f) << t;
    }
    p = dBodyGetPosition(frame(b));
    for (int i = 0; i < 3; i++) EXPECT_NEAR(p[i], start[i], 0.02) << i;
    const float weight = b->total_mass * 32;
    EXPECT_NEAR(wheel_loads(b), weight, 0.02f * weight);
    EXPECT_EQ(b->incident, INCIDENT_NONE);
}

TEST_F(FlatRide, StandingWithoutAutoDabFallsAndRaisesAnIncident) {
    Bike* b = ride(0, 0.02f);
    float lean = 0;
    for (int t = 0; t < 10 * ticks_per_second && b->incident == INCIDENT_NONE; t++) {
        world_step();
        lean = bike_lean_angle(frame(b));
    }
    EXPECT_EQ(b->incident, INCIDENT_NEW);
    EXPECT_GT(std::fabs(lean), 0.8f);
}

TEST_F(FlatRide, DroppedFromTwoFeetTheSuspensionStaysInItsStopsAndSettles) {
    Bike* b = ride(2);
    bike_set_auto_dab(b, 1);
    const float tol = 0.02f;
    float lowest_fork = 0, lowest_arm = 0;
    for (int t = 0; t < 4 * ticks_per_second; t++) {
        world_step();
        float fork = (float)dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK]);
        float arm = (float)dJointGetHingeAngle(b->joints[BIKE_JOINT_SWINGARM]);
        ASSERT_GE(fork, -b->model.fork_travel - tol) << t;
        ASSERT_LE(fork, tol) << t;
        ASSERT_GE(arm, -b->model.swingarm_travel - tol) << t;
        ASSERT_LE(arm, tol) << t;
        lowest_fork = std::fmin(lowest_fork, fork);
        lowest_arm = std::fmin(lowest_arm, arm);
    }
    // The landing really used the suspension, and it came to rest.
    EXPECT_LT(lowest_fork, -0.25f * b->model.fork_travel);
    EXPECT_LT(lowest_arm, -0.25f * b->model.swingarm_travel);
    const float fork = (float)dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK]);
    for (int t = 0; t < ticks_per_second / 2; t++) world_step();
    EXPECT_NEAR(dJointGetSliderPosition(b->joints[BIKE_JOINT_FORK]), fork, 1e-3);
    EXPECT_LT(speed_of(frame(b)), 0.01f);
    EXPECT_EQ(b->incident, INCIDENT_NONE);
}

TEST_F(FlatRide, FullThrottleInFirstGearIsHeldAtTheRevLimit) {
    Bike* b = ride();
    bike_set_throttle(b, 1);
    bike_set_clutch(b, 1);
    const float limit = bike_get_rev_limit(b);
    float top = 0, at5 = 0;
    for (int t = 0; t < 6 * ticks_per_second; t++) {
        world_step();
        top = std::fmax(top, bike_engine_rpm(b));
        if (t == 5 * ticks_per_second) at5 = speed_of(frame(b));
        ASSERT_EQ(b->gear, 0);
    }
    EXPECT_LE(top, 1.03f * limit);
    EXPECT_GE(bike_engine_rpm(b), 0.95f * limit);
    // No faster once at the limit.
    EXPECT_NEAR(speed_of(frame(b)), at5, 0.02f * at5);
    EXPECT_GT(at5, 20);
}

TEST_F(FlatRide, FullThrottleWithAutoShiftReachesFifthGear) {
    Bike* b = ride();
    bike_set_auto_shift(b, 1);
    bike_set_throttle(b, 1);
    bike_set_clutch(b, 1);
    const float limit = bike_get_rev_limit(b);
    int top_gear = 0, last_gear = 0;
    for (int t = 0; t < 12 * ticks_per_second && top_gear < 4; t++) {
        world_step();
        ASSERT_LE(bike_engine_rpm(b), 1.03f * limit) << t;
        ASSERT_GE(b->gear, last_gear) << "shifted down at tick " << t;
        last_gear = b->gear;
        top_gear = std::max(top_gear, b->gear);
    }
    EXPECT_EQ(top_gear, 4);
    EXPECT_EQ(b->incident, INCIDENT_NONE);
}

TEST_F(FlatRide, BrakingFromFiftyWithBothAntilocksStopsWithinTheGripLimit) {
    Bike* b = ride();
    speed_up(b, 50);
    bike_set_front_antilock(b, 1);
    bike_set_rear_antilock(b, 1);
    bike_set_throttle(b, 0);
    bike_set_clutch(b, 0);
    bike_set_front_brake(b, 1);
    bike_set_rear_brake(b, 1);
    const float v0 = speed_of(frame(b));
    const dReal* p = dBodyGetPosition(frame(b));
    const float z0 = (float)p[2];
    const float g = 32, mu = 1;  // tile grip 1
    std::vector<float> speeds{v0};
    for (int t = 0; t < 8 * ticks_per_second && speeds.back() > 0.25f; t++) {
        world_step();
        speeds.push_back(speed_of(frame(b)));
        ASSERT_LT(std::fabs(bike_lean_angle(frame(b))), 0.1f) << t;
    }
    ASSERT_LE(speeds.back(), 0.25f) << "did not stop";
    // Over every eighth of a second the bike slows by no more than grip allows.
    const size_t w = ticks_per_second / 8;
    for (size_t i = 0; i + w < speeds.size(); i++)
        EXPECT_LE((speeds[i] - speeds[i + w]) * 8, 1.05f * mu * g) << i;
    float dist = z0 - (float)dBodyGetPosition(frame(b))[2];
    EXPECT_GE(dist, 0.95f * v0 * v0 / (2 * mu * g));
    EXPECT_LT(dist, 3 * v0 * v0 / (2 * mu * g));  // and it really braked
    EXPECT_EQ(b->incident, INCIDENT_NONE);
}

TEST_F(FlatRide, SteeringLeftAndRightGiveMirrorImageLeansAndHeadings) {
    float lean[2], heading[2];
    const float steer[2] = {0.5f, -0.5f};
    for (int k = 0; k < 2; k++) {
        world_tick_count = 0;
        Bike* b = ride();
        speed_up(b, 40);
        bike_set_throttle(b, 0.5f);
        bike_set_direct_steering(b, 0);  // the balancing steering controller
        bike_set_steer(b, steer[k]);
        for (int t = 0; t < 2 * ticks_per_second; t++) world_step();
        lean[k] = bike_lean_angle(frame(b));
        const dReal* v = dBodyGetLinearVel(frame(b));
        heading[k] = (float)std::atan2(-v[0], -v[2]);  // 0 = straight on, > 0 = turned left
        EXPECT_EQ(b->incident, INCIDENT_NONE);
        clear();
    }
    // Steering right leans right (negative) and turns right.
    EXPECT_LT(lean[0], -0.2f);
    EXPECT_LT(heading[0], -0.1f);
    EXPECT_NEAR(lean[0], -lean[1], 0.01f);
    EXPECT_NEAR(heading[0], -heading[1], 0.01f);
}

// --- the start of a race on brackmoor ---

class BrackmoorStart : public bike_fixture::BikeTest {
protected:
    void SetUp() override {
        if (!bike_fixture::have_bike_shapes() ||
            !testenv::file_exists(std::string(RT_DIST_DIR) + "/brackmoor/timing_gates"))
            GTEST_SKIP() << "no generated brackmoor";
        track_name = "brackmoor";
        track_load();
        ASSERT_TRUE(track_loaded);
        ASSERT_GE(gates_start_count, 3u);
        world_tick_count = 0;
        race_start_tick = 256;
        for (size_t k = 0; k < gates_start_count; k++) gates_start_bar_angles[k] = 1;
    }
    void TearDown() override {
        bike_fixture::BikeTest::TearDown();
        lines_clear_all();
        lines_loaded_skill = -1;
        if (track_loaded) track_unload();
        gates_start_count = 0;
        world_tick_count = 0;
        race_start_tick = 0;
    }
    // Stands a bike on start gate k, as low as it goes without touching.
    Bike* on_gate(int k) {
        Bike* b = on_start_place(k, SLOT_HUMAN);
        bike_set_auto_dab(b, 1);
        return b;
    }
    // Distance of the frame ahead of its gate, along the gate's heading.
    float ahead(const Bike* b, int k) {
        const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
        float a = gates_start_headings[k];
        return float((p[0] - gates_start_points[k][0]) * -std::sin(a) + (p[2] - gates_start_points[k][2]) * -std::cos(a));
    }
    Statue* bar(int k) { return statue_at((size_t)gates_start_bar_statues[k]); }
};

TEST_F(BrackmoorStart, BarsFallAtTheDropUnlessABikeHoldsThem) {
    Bike* waiting = on_gate(0);
    Bike* pushing = on_gate(2);
    bike_set_throttle(pushing, 0.6f);
    bike_set_clutch(pushing, 1);
    float pushed_before = -1e9f;
    for (int t = 0; t <= race_start_tick; t++) {
        world_step();
        pushed_before = std::fmax(pushed_before, ahead(pushing, 2));
    }
    // The bar holds the bike back: it stays within its gate.
    EXPECT_LT(pushed_before, 3);
    EXPECT_EQ(gates_start_bar_angles[0], 1);
    // The free bar is down 1/8 s after the drop; the pushed one stays up
    // while the bike touches it.
    for (int t = 0; t < 17; t++) {
        world_step();
        if (bar(2)->last_contact_tick == world_tick_count - 1) {
            EXPECT_EQ(gates_start_bar_angles[2], 1) << t;
        }
    }
    EXPECT_EQ(gates_start_bar_angles[0], 0);
    EXPECT_EQ(bar(2)->last_contact_tick, world_tick_count - 1);
    EXPECT_EQ(gates_start_bar_angles[2], 1);

    // Away from the gate: the waiting bike rides over its fallen bar.
    bike_set_throttle(waiting, 0.7f);
    bike_set_clutch(waiting, 1);
    for (int t = 0; t < 3 * ticks_per_second; t++) {
        world_step();
        for (dBodyID body : waiting->bodies)
            ASSERT_TRUE(std::isfinite(dBodyGetPosition(body)[1])) << t;
    }
    EXPECT_GT(ahead(waiting, 0), 10);
    EXPECT_GT(waiting->front_wheel.contact_depth + waiting->rear_wheel.contact_depth, 0);
}

// A bike pushing against its bar through the drop holds it for 10 s; then
// the bar falls all the same, and the bike, handed to the auto pilot, rides
// off and finishes a lap.
TEST_F(BrackmoorStart, ABarHeldThroughTheDropFallsTenSecondsLater) {
    if (!bike_fixture::have_brackmoor_lines())
        GTEST_SKIP() << "no generated lines";
    lines_loaded_skill = 1;
    lines_read_file();
    lines_prune();
    lines_plan_all();
    lines_forget_use();
    const int k = 3;
    Bike* b = on_gate(k);
    bike_set_arcade(b, 1);  // upright while it pushes
    bike_set_throttle(b, 0.6f);
    bike_set_clutch(b, 1);
    const int held_until = race_start_tick + 10 * ticks_per_second;
    while (world_tick_count <= held_until) world_step();
    EXPECT_EQ(bar(k)->last_contact_tick, held_until);
    EXPECT_EQ(gates_start_bar_angles[k], 1);
    while (world_tick_count <= held_until + 16) world_step();  // 10.125 s after the drop
    EXPECT_EQ(gates_start_bar_angles[k], 0);

    race_slot_kinds[k] = SLOT_ROBOT;
    autopilot_set_personality(b, "pello");
    const int lap = int(gates_first_lap_count);
    for (int t = 0; t < 200 * ticks_per_second && b->gates_passed < lap; t++) world_step();
    EXPECT_GE(b->gates_passed, lap);
    EXPECT_GT(ahead(b, k), 10);
}

// --- the contacts of a race: the fast forms against the plain ones ---

// A robot race on brackmoor with a human's bike lying on its side in the
// field's way.  At a few hundred ticks, from the gates through the start to
// the first corners, the contacts of the tick are made twice, once in the
// plain forms and once in the fast ones, into a group of their own, and
// must come out the same: every joint (bodies, point, normal, depth,
// surface) in the same order, every force pair, the bikes' and statues'
// contact records.  The race itself goes on untouched.
class RaceContacts : public bike_fixture::BikeTest {
protected:
    void SetUp() override {
        if (!bike_fixture::have_bike_shapes() || !bike_fixture::have_brackmoor_lines())
            GTEST_SKIP() << "no generated brackmoor";
        track_name = "brackmoor";
        world_tick_count = 0;
    }
    void TearDown() override {
        race_free();
        bike_fixture::BikeTest::TearDown();
        if (track_loaded) track_unload();
        world_tick_count = 0;
    }
};

TEST_F(RaceContacts, FastFormsMakeTheContactsOfThePlainForms) {
    int lineup[RACE_SLOTS] = {};
    lineup[0] = GATE_HUMAN;
    for (int s = 1; s < 16; s++) lineup[s] = GATE_ROBOT;
    race_reset(lineup, 0, 0, 0, 3);
    ASSERT_TRUE(track_loaded);
    // The human's bike on its side a little ahead of the gates.
    Bike* fallen = race_bikes[0];
    ASSERT_NE(fallen, nullptr);
    const float* gate = gates_start_points[3];
    float ahead[2] = {-std::sin(gates_start_headings[3]) * 25, -std::cos(gates_start_headings[3]) * 25};
    float y = terrain_height_at(track_terrain, gate[0] + ahead[0], gate[2] + ahead[1]);
    for (int i = 0; i < 64; i++, y += 0.25f) {
        bike_reset_pose(fallen);
        bike_rotate(fallen, 0, 0, 1, 1.3f);
        bike_translate(fallen, gate[0] + ahead[0], y, gate[2] + ahead[1]);
        if (!bike_ground_contacts(fallen)) break;
    }
    dJointGroupEmpty(world_contact_group);

    dJointGroupID scratch = dJointGroupCreate(0);
    const int end = race_start_tick + 12 * ticks_per_second;
    int samples = 0, bike_joints = 0, part_joints = 0, force_pairs = 0, statue_touches = 0;
    while (world_tick_count < end) {
        // The gates every 32 ticks, the start and the ride away every 5th.
        int every = world_tick_count < race_start_tick - 64 ? 32 : 5;
        if (world_tick_count % every == 0) {
            samples++;
            std::vector<dReal> before = contact_forms::forces();
            std::vector<int> ticks = contact_forms::statue_ticks();
            contact_forms::Pass plain = contact_forms::run(1, scratch, world_contacts);
            contact_forms::Pass fast = contact_forms::run(0, scratch, world_contacts);
            SCOPED_TRACE(world_tick_count);
            contact_forms::expect_same(fast, plain);
            if (HasFatalFailure()) return;

            for (auto [first, second] : plain.bodies) {
                bike_joints += first && second;
                bool wheel = false;
                for (Bike* b : contact_forms::race_bike_list())
                    wheel |= first == b->front_wheel.body || first == b->rear_wheel.body;
                part_joints += !second && !wheel;
            }
            for (size_t k = 0; k < before.size(); k += 6)
                force_pairs += plain.forces[k + 3] != before[k + 3] || plain.forces[k + 4] != before[k + 4];
            for (size_t k = 0; k < ticks.size(); k++) statue_touches += plain.statue_ticks[k] != ticks[k];
        }
        world_step();
    }
    dJointGroupDestroy(scratch);
    // What the comparison covered: bike pairs as joints and as forces,
    // statues (the start bars), parts on the ground.
    EXPECT_GE(samples, 300);
    EXPECT_GT(bike_joints, 0);
    EXPECT_GT(force_pairs, 0);
    EXPECT_GT(statue_touches, 0);
    EXPECT_GT(part_joints, 0);
}

// --- the statue skip on its bound ---

// A bike in the air over a flat ground 4096 ft wide, with its farthest
// sphere (the rider's head) facing a statue's farthest sphere along a
// horizontal line.
class StatueBound : public bike_fixture::BikeTest {
protected:
    void SetUp() override {
        if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
        bike_fixture::clear_world();
        group_ = dJointGroupCreate(0);
    }
    void TearDown() override {
        if (group_) dJointGroupDestroy(group_);
        bike_fixture::BikeTest::TearDown();
        statue_grid_free();
        world_free_statue_scratch();
        objects_free();
        world_tick_count = 0;
    }
    TestTerrain ground_{5, 64, 0.0f};
    dJointGroupID group_ = nullptr;
};

// The statue a step inside and outside the distance at which the two
// spheres touch and the skip's bound (the statue's bounding radius, the
// bike's reach and CONTACT_REACH_MARGIN): the world tick's contacts in the
// plain and the fast form agree, and only the first touches, which the skip
// must let through.
TEST_F(StatueBound, StatueSkipKeepsEveryStatueThatTouches) {
    Bike* bike = place(0, SLOT_HUMAN, 0, 0, 0);
    ASSERT_NE(bike, nullptr);
    double far[3];
    const double extent = contact_forms::bike_farthest_sphere(bike, far);
    // A post with a knob: the knob reaches farthest from the statue's origin.
    std::string shp = bike_fixture::DataEnvironment::scratch("knob.shp");
    testenv::write_file(shp, "2\n0 0 0\n0.6 0.5 2500 250\n0.8 0.5 0.2\n0.4 0.5 2500 250\n");
    const size_t index = statue_add(0, 0, 0, 0, nullptr, nullptr, shp.c_str());
    Statue* statue = statue_at(index);
    ASSERT_TRUE(statue && statue->shape);
    const double statue_origin[3] = {0, 0, 0};
    double knob[3];
    const double knob_reach = contact_forms::farthest_sphere(statue->shape, statue_origin, knob);

    enum { TOUCH, SKIP };
    const char* const names[] = {"touch", "skip"};
    for (const auto& origin : contact_forms::bound_origins)
        for (const auto& u : contact_forms::bound_directions)
            for (int bound : {TOUCH, SKIP})
                for (double step : contact_forms::bound_steps) {
                    SCOPED_TRACE(testing::Message() << "origin " << origin[0] << " direction " << u[0] << "," << u[2]
                                                    << " bound " << names[bound] << " step " << step);
                    contact_forms::pose_aimed(bike, BIKE_BODY_FRAME, far, u, origin);
                    float centre[3];
                    const float reach = bike_reach(bike, centre);
                    double gap = extent + knob_reach;
                    if (bound == SKIP) gap = double(reach + statue->shape->bound_radius + CONTACT_REACH_MARGIN);
                    double at[3];
                    contact_forms::beyond(at, bike->bodies[BIKE_BODY_FRAME], u, gap + step);
                    statue->x = float(at[0]);
                    statue->y = float(at[1]);
                    statue->z = float(at[2]);
                    const double back[3] = {-u[0], -u[1], -u[2]};
                    double r[9];
                    contact_forms::aim_rotation(r, knob, back);
                    for (int k = 0; k < 9; k++) statue->rotation[k] = float(r[k]);
                    statue->last_contact_tick = -1;
                    statue_grid_rebuild();

                    contact_forms::Pass plain = contact_forms::run(1, group_, world_contacts);
                    contact_forms::Pass fast = contact_forms::run(0, group_, world_contacts);
                    contact_forms::expect_same(fast, plain);
                    if (bound == TOUCH && step < 0) {
                        EXPECT_GT(contact_forms::joints_between(plain, bike->bodies[BIKE_BODY_RIDER], nullptr), 0);
                        EXPECT_EQ(plain.statue_ticks[index], world_tick_count);
                    } else {
                        EXPECT_TRUE(plain.contacts.empty()) << plain.contacts.size();
                        EXPECT_EQ(plain.statue_ticks[index], -1);
                    }
                }
}

}  // namespace
