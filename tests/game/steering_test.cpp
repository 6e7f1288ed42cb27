// Which way the human's bike turns while the Left key is held, through the
// whole path a player's key takes: the binding fills the steer slot, main
// hands it to the bike (reversed or not), and the handling set up from the
// menus' default rows turns it into a lean and a turn on flat ground.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "game/config.h"
#include "game/controls.h"
#include "game/menu.h"
#include "race/bike.h"
#include "race/bike_control.h"
#include "race/bike_setup.h"
#include "race/race.h"
#include "race/world.h"
#include "tests/race/bike_fixture.h"
#include "tests/race/flat_terrain.h"
#include "track/gates.h"
#include "track/objects.h"

namespace {

constexpr int kTicksPerSecond = 128;

float speed_of(dBodyID b) {
    const dReal* v = dBodyGetLinearVel(b);
    return (float)std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
}

class SteeringRide : public bike_fixture::BikeTest {
protected:
    void SetUp() override {
        if (!bike_fixture::have_bike_shapes()) GTEST_SKIP() << "no generated bike shapes";
        bike_fixture::clear_world();
        saved_reverse_ = menu_reverse_steering.current;
    }
    void TearDown() override {
        bike_fixture::BikeTest::TearDown();
        menu_reverse_steering.current = saved_reverse_;
        gates_start_count = 0;
        statue_grid_free();
        world_free_statue_scratch();
        objects_free();
        world_tick_count = 0;
    }
    TestTerrain ground_{5, 4, 0.0f};  // flat, 256 ft square
    int saved_reverse_ = 0;
};

// Heading of the frame's motion: 0 straight on (-z), > 0 turned left.
float heading_of(const Bike* b) {
    const dReal* v = dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]);
    return (float)std::atan2(-v[0], -v[2]);
}

TEST_F(SteeringRide, HoldingLeftTurnsLeftByDefaultAndRightWithReversedSteeringOff) {
    // The default row reverses the steering.
    ASSERT_EQ(menu_reverse_steering.current, 1);
    struct Case {
        int reverse;  // choice of the Reversed Steering row
        float sign;   // +1 turned left, -1 turned right
    } cases[] = {{1, +1}, {0, -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reverse);
        world_tick_count = 0;
        menu_reverse_steering.current = c.reverse;
        Bike* b = place(0, SLOT_HUMAN, 128, 0, 200);
        ASSERT_NE(b, nullptr);
        config_apply_to_bike(b);
        bike_set_auto_shift(b, 1);
        ControlBinding bindings[CONTROL_BINDING_COUNT + 1];
        std::memcpy(bindings, control_bindings, sizeof bindings);
        ControlBinding* left = nullptr;
        ControlBinding* throttle = nullptr;
        for (ControlBinding* k = bindings; k->row; ++k) {
            if (k->row == &control_left) left = k;
            if (k->row == &control_throttle) throttle = k;
        }
        ASSERT_NE(left, nullptr);
        ASSERT_NE(throttle, nullptr);
        auto tick = [&] {
            float in[INPUT_VECTOR_SIZE] = {};
            controls_fill_slots(bindings, in);
            controls_drive_bike(b, in, menu_reverse_steering.current == 1);
            world_step();
        };
        // Straight up to 30 ft/s, then hold Left for two seconds.
        throttle->value = 1;
        for (int t = 0; t < 20 * kTicksPerSecond && speed_of(b->bodies[BIKE_BODY_FRAME]) < 30; t++) tick();
        ASSERT_GE(speed_of(b->bodies[BIKE_BODY_FRAME]), 30);
        ASSERT_NEAR(heading_of(b), 0, 0.05f);
        const float start = heading_of(b);
        throttle->value = 0.5f;
        left->value = 1;
        // Pure direct steering (the default) is a torque on the bars: the
        // front wheel first turns toward the held side, the bike leans the
        // other way, the bars follow the lean and the bike turns with it.
        float early = 0, turned = 0, lean = 0;
        for (int t = 1; t <= 2 * kTicksPerSecond; t++) {
            tick();
            if (t == kTicksPerSecond / 4) early = heading_of(b) - start;
            if (t == 3 * kTicksPerSecond / 4) {
                turned = heading_of(b) - start;
                lean = bike_lean_angle(b->bodies[BIKE_BODY_FRAME]);
            }
        }
        const float late = heading_of(b) - start;
        EXPECT_LT(early * c.sign, 0) << early;  // the counter-steering moment
        EXPECT_GT(turned * c.sign, 0.1f) << turned;
        EXPECT_GT(lean * c.sign, 0.5f) << lean;  // into the turn (left lean is positive)
        EXPECT_GT(late * c.sign, 0.02f) << late;
        clear();
    }
}

}  // namespace
