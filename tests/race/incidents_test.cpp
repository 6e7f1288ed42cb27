#include "race/incidents.h"

#include <gtest/gtest.h>

#include "race/bike.h"
#include "race/bike_setup.h"
#include "race/contact.h"
#include "race/race.h"
#include "race/world.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/dynamics_env.h"
#include "tests/race/flat_terrain.h"
#include "track/gates.h"
#include "track/objects.h"

namespace {

constexpr int SECOND = 128;

class Incidents : public bike_fixture::BikeTest {
protected:
    void SetUp() override {
        if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
        bike_fixture::clear_world();
        incidents_watch_begin();
    }
    void TearDown() override {
        incidents_watch_end();
        bike_fixture::BikeTest::TearDown();
        statue_grid_free();
        world_free_statue_scratch();
        objects_free();
        world_tick_count = 0;
    }
    // Upright on its wheels with a foot down, or lying on its side.
    Bike* stand(int slot, float x, float z) {
        Bike* b = place(slot, SLOT_HUMAN, x, 0, z);
        bike_set_auto_dab(b, 1);
        return b;
    }
    void lay_down(Bike* b, float x, float z) {
        bike_reset_pose(b);
        bike_rotate(b, 0, 0, 1, 1.5f);
        bike_translate(b, x, 1, z);
    }
    void run(int ticks) {
        for (int t = 0; t < ticks; t++) {
            world_step();
            incidents_watch_tick();
        }
    }
    TestTerrain ground_{6, 4, 0.0f};  // extent 512
};

// A bike that goes down is one incident however long it lies; it is alone
// only with no other bike near it.
TEST_F(Incidents, ABikeOnItsSideIsOneIncidentAloneOrNot) {
    stand(0, 100, 100);
    Bike* fallen = stand(1, 300, 300);
    run(SECOND);
    EXPECT_EQ(incidents_tally.incidents, 0) << "riders upright on their wheels";

    lay_down(fallen, 300, 300);
    run(4 * SECOND);
    EXPECT_EQ(incidents_tally.incidents, 1);
    EXPECT_EQ(incidents_tally.alone, 1);

    // Up again for longer than the quiet time, then down beside the other.
    bike_reset_pose(fallen);
    bike_translate(fallen, 106, 0, 100);
    bike_set_auto_dab(fallen, 1);
    run(int(INCIDENTS_QUIET_SECONDS + 1) * SECOND);
    EXPECT_EQ(incidents_tally.incidents, 1);
    lay_down(fallen, 106, 100);
    run(SECOND);
    EXPECT_EQ(incidents_tally.incidents, 2);
    EXPECT_EQ(incidents_tally.alone, 1);
}

// Only racing bikes count: not before the gate drop, not after the finish.
TEST_F(Incidents, NotBeforeTheStartNorAfterTheFinish) {
    race_start_tick = 10 * SECOND;
    Bike* b = stand(0, 200, 200);
    lay_down(b, 200, 200);
    run(SECOND);
    EXPECT_EQ(incidents_tally.incidents, 0);

    world_tick_count = race_start_tick;
    b->finished = 1;
    run(SECOND);
    EXPECT_EQ(incidents_tally.incidents, 0);

    // A crash that began before the start stays uncounted while it lasts.
    b->finished = 0;
    run(SECOND);
    EXPECT_EQ(incidents_tally.incidents, 0);
    bike_reset_pose(b);
    bike_translate(b, 200, 0, 200);
    bike_set_auto_dab(b, 1);
    run(int(INCIDENTS_QUIET_SECONDS + 1) * SECOND);
    lay_down(b, 200, 200);
    run(SECOND);
    EXPECT_EQ(incidents_tally.incidents, 1);

    incidents_watch_end();
    EXPECT_EQ(contact_joint_hook, nullptr);
}

}  // namespace
