#include "race/world.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/bike.h"
#include "race/race.h"
#include "resources/util.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/dynamics_env.h"
#include "tests/race/flat_terrain.h"
#include "track/gates.h"
#include "track/objects.h"

namespace {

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
        objects_init();
        statue_grid_init();
        world_tick_count = 0;
        race_start_tick = 0;
        gates_start_count = 0;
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

TEST_F(WorldTick, StartBarIsSeatedBeforeTheDropFallsAfterItAndIsHeldByAContact) {
    size_t bar = statue_add(100, 0, 100, 0.5f, nullptr, nullptr, nullptr);
    gates_start_count = 1;
    gates_start_bar_statues[0] = (int)bar;
    gates_start_bar_angles[0] = 1;
    race_start_tick = 4;
    Statue* s = statue_at(bar);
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

TEST_F(WorldTick, BikesTouchStatuesReplayedBikesStayPut) {
    if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
    Bike* rider = place(0, SLOT_HUMAN, 60, 0, 60);
    Bike* replayed = place(5, SLOT_PLAYBACK, 90, 5, 60);
    ASSERT_TRUE(rider && replayed);
    bike_disable_bodies(replayed);
    // A post right in front of the rider's front wheel.
    std::string shp = bike_fixture::DataEnvironment::scratch("post.shp");
    testenv::write_file(shp, "1\n0 1 0\n1 0.5 2500 250\n");
    const dReal* fw = dBodyGetPosition(rider->bodies[BIKE_BODY_FRONT_WHEEL]);
    size_t post = statue_add((float)fw[0], 0, (float)fw[2] - 1.8f, 0, nullptr, nullptr, shp.c_str());
    statue_grid_rebuild();
    statue_at(post)->last_contact_tick = -1;
    const dReal* rp = dBodyGetPosition(replayed->bodies[BIKE_BODY_FRAME]);
    const float before = (float)rp[1];
    world_step();
    EXPECT_EQ(statue_at(post)->last_contact_tick, 0);
    EXPECT_EQ(world_tick_count, 1);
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

}  // namespace
