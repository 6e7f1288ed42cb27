#include "race/bike_control.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "race/bike.h"
#include "race/bike_setup.h"
#include "tests/race/bike_env.h"
#include "track/gates.h"
#include "track/terrain.h"

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr float h = world_tick_seconds;

float rpm_to_rad(float rpm) { return rpm * 2 * PI / 60; }

// A bike high in the air: no wheel touches, nothing but the control tick
// and gravity acts on it.
class BikeControl : public ::testing::Test {
protected:
    Bike* bike = nullptr;

    void SetUp() override { make("crf250"); }
    void TearDown() override { drop(); }

    void make(const char* model) {
        drop();
        testing::internal::CaptureStderr();
        bike = bike_create(model, 0, "1");
        testing::internal::GetCapturedStderr();
        ASSERT_NE(bike, nullptr);
        bike_reset_pose(bike);
        bike_translate(bike, 0, 1000, 0);
        world_tick_count = 0;
    }
    void drop() {
        if (bike)
            bike_destroy(bike);
        bike = nullptr;
        dJointGroupEmpty(world_contact_group);
    }
    // One tick as the world runs it: the step, then the control.
    void tick() {
        ASSERT_NE(dWorldStep(world_physics, h), 0);
        dJointGroupEmpty(world_contact_group);
        bike_control_tick(bike);
        world_tick_count++;
    }
    dBodyID body(int i) const { return bike->bodies[i]; }
    dJointID joint(int i) const { return bike->joints[i]; }
    float gear_ratio() const {
        const BikeModel& m = bike->model;
        return m.primary_ratio * m.gear_ratio[bike->gear] * m.final_ratio;
    }
};

TEST_F(BikeControl, FirstTickOfTheEngine) {
    bike_set_throttle(bike, 1);
    bike_control_tick(bike);
    // Full-throttle torque 5 at standstill: h * 5 / (5/1024) = 8 rad/s.
    EXPECT_FLOAT_EQ(bike->engine_speed, 8);
    EXPECT_NEAR(bike->clutch_angle, h * 8 / gear_ratio(), 1e-7);
    make("cr125");
    bike_control_tick(bike);  // closed throttle: torque 2
    EXPECT_FLOAT_EQ(bike->engine_speed, 3.2f);
    EXPECT_EQ(bike->gear, 0);
    EXPECT_EQ(bike->dab_input, 0);
}

// With the clutch pulled the engine revs freely until the torque curve runs
// out, which is at the rev limit of every model.
TEST_F(BikeControl, FreeRevReachesTheRevLimitOfEveryModel) {
    for (int i = 0; bike_models[i]; i++) {
        make(bike_models[i]->name);
        SCOPED_TRACE(bike->model.name);
        bike_set_throttle(bike, 1);
        float top = 0;
        for (int t = 0; t < 400; t++) {
            bike_control_tick(bike);
            top = std::fmax(top, bike_engine_rpm(bike));
        }
        float limit = bike->model.rev_limit_rpm;
        EXPECT_GE(bike_engine_rpm(bike), limit - 50);
        EXPECT_LT(top, limit + 500);
        // Closing the throttle: engine braking down to where the closed curve is 0.
        bike_set_throttle(bike, 0);
        for (int t = 0; t < 2000; t++)
            bike_control_tick(bike);
        EXPECT_GE(bike_engine_rpm(bike), 1700);
        EXPECT_LT(bike_engine_rpm(bike), 1750);
    }
}

TEST_F(BikeControl, IdleFromStandstill) {
    for (int t = 0; t < 600; t++)
        bike_control_tick(bike);
    EXPECT_GE(bike_engine_rpm(bike), 750);
    EXPECT_LT(bike_engine_rpm(bike), 800);
}

TEST_F(BikeControl, TorqueTableEntriesByRpm) {
    const struct { float rpm; int entry; } cases[] = {
        {0, 0}, {249, 0}, {251, 1}, {749, 1}, {751, 2}, {5000, 10}, {24249, 48}, {24251, 49}, {40000, 49},
        {-3000, 0},
    };
    const BikeModel& m = bike->model;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rpm);
        for (float throttle : {0.0f, 1.0f, 0.25f}) {
            bike->engine_speed = rpm_to_rad(c.rpm);
            bike->clutch = 0;
            bike_set_throttle(bike, throttle);
            float before = bike->engine_speed;
            bike_control_tick(bike);
            float te = m.torque_closed[c.entry] + throttle * (m.torque_open[c.entry] - m.torque_closed[c.entry]);
            EXPECT_NEAR(bike->engine_speed - before, h * te / m.engine_inertia, 1e-3);
        }
    }
}

struct ClutchCase {
    const char* name;
    float rpm, windup, clutch;
    float wheel_torque;    // about the rear wheel's own x axis
    float limited_windup;  // clutch_angle - wheel angle after the limit
};

TEST_F(BikeControl, ClutchCases) {
    const float quarter = PI / 4;
    const ClutchCase cases[] = {
        {"below 5000 rpm the clutch does not bite", 3000, 0.1f, 1, 0, 0},
        {"the wheel driving the engine always bites", 3000, -0.1f, 1, 1000, -0.1f},
        {"above 7000 rpm: full bite, wind-up limited", 8000, 1, 1, -10000, quarter},
        {"between 5000 and 7000 rpm it bites in part", 6000, 0.5f, 1, -2500, 0.5f * quarter},
        {"a half-pulled lever", 9000, 0.2f, 0.5f, -1000, 0.2f},
        {"lever pulled", 9000, 0.3f, 0, 0, 0},
    };
    for (const ClutchCase& c : cases) {
        SCOPED_TRACE(c.name);
        make("kx250f");
        bike_set_clutch(bike, c.clutch);
        bike->engine_speed = rpm_to_rad(c.rpm);
        bike->clutch_angle = c.windup;  // the wheel's hinge angle is 0 at rest
        float speed = bike->engine_speed;
        bike_control_tick(bike);
        const dReal* t = dBodyGetTorque(body(BIKE_BODY_REAR_WHEEL));
        EXPECT_NEAR(t[0], c.wheel_torque, 1e-2);
        EXPECT_NEAR(t[1], 0, 1e-6);
        EXPECT_NEAR(dBodyGetTorque(body(BIKE_BODY_SWINGARM))[0], -c.wheel_torque, 1e-2);
        // The engine reacts to the wind-up left after the limit.
        const BikeModel& m = bike->model;
        float g = gear_ratio();
        float rpm = c.rpm;
        int i = (int)(rpm * 0.002f + 0.5f);
        float te = m.torque_closed[i];
        float e = c.limited_windup == 0 ? 0 : c.wheel_torque / (-c.windup * 10000);
        float new_speed = speed + h * (te - c.limited_windup * e * 10000 / g) / m.engine_inertia;
        EXPECT_NEAR(bike->engine_speed, new_speed, 1e-2);
        EXPECT_NEAR(bike->clutch_angle, c.limited_windup + h * new_speed / g, 1e-4);
    }
}

// In first gear with the clutch out, the engine drives the rear wheel
// forward (a positive hinge rate) and is held back by it.
TEST_F(BikeControl, EngagedClutchSpinsTheWheel) {
    bike_set_clutch(bike, 1);
    bike_set_throttle(bike, 1);
    bike->engine_speed = rpm_to_rad(8000);
    for (int t = 0; t < 64; t++)
        tick();
    float wheel_rate = (float)dJointGetHingeAngleRate(joint(BIKE_JOINT_REAR_AXLE));
    EXPECT_GT(wheel_rate, 10);
    // Engine and wheel turn together through the gearing.
    EXPECT_NEAR(bike->engine_speed / gear_ratio(), wheel_rate, 0.1f * wheel_rate);
}

// The 2007 four-stroke curves give only 5 ft-lb up to 5250 rpm against the
// closed curve's -4 at 5000 rpm: below throttle 4/9 the engine settles at
// 4750 rpm, short of where the clutch starts to bite, and never drives the
// wheel; just above it the clutch bites, but with little torque to spare.
TEST_F(BikeControl, PartThrottleBelowTheBiteNeverDrivesTheWheel) {
    for (float throttle : {0.4f, 0.5f}) {
        SCOPED_TRACE(throttle);
        make("crf250(2007)");
        bike_set_clutch(bike, 1);
        bike_set_throttle(bike, throttle);
        float top = 0;
        for (int t = 0; t < 6 * 128; t++) {
            tick();
            top = std::fmax(top, bike_engine_rpm(bike));
        }
        float wheel_rate = (float)dJointGetHingeAngleRate(joint(BIKE_JOINT_REAR_AXLE));
        if (throttle < 4.0f / 9) {
            EXPECT_LT(top, 4750 + 10);
            EXPECT_GT(bike_engine_rpm(bike), 4700);
            EXPECT_NEAR(wheel_rate, 0, 1e-3);
        } else {
            EXPECT_GT(top, 5000);
            EXPECT_GT(wheel_rate, 1);
        }
    }
}

TEST_F(BikeControl, WheelieStopCutsDriveOnlyWhileTheNoseRises) {
    for (float pitch_rate : {0.5f, 0.0f, -0.5f}) {
        SCOPED_TRACE(pitch_rate);
        make("crf250");
        bike_set_stop_wheelies(bike, 1);
        bike_set_throttle(bike, 1);
        bike->engine_speed = rpm_to_rad(8000);
        bike->rear_wheel.contact_depth = 0.1f;  // on the rear wheel alone
        dBodySetAngularVel(body(BIKE_BODY_FRAME), pitch_rate, 0, 0);
        float before = bike->engine_speed;
        bike_control_tick(bike);
        if (pitch_rate > -1.0f / 32)
            EXPECT_LE(bike->engine_speed, before);
        else
            EXPECT_GT(bike->engine_speed, before + 10);
    }
}

TEST_F(BikeControl, BrakesAndAntilock) {
    struct Case {
        const char* name;
        unsigned char assists;
        float front_depth, rear_depth, slide;
        float front_torque, rear_torque;
    };
    const Case cases[] = {
        {"in the air", 0, 0, 0, 0, 250, 250},
        {"front antilock on a sliding front", ASSIST_FRONT_ANTILOCK, 0.1f, 0.1f, 3, 0, 250},
        {"front antilock while gripping", ASSIST_FRONT_ANTILOCK, 0.1f, 0.1f, 1.9f, 250, 250},
        {"rear antilock on a sliding rear", ASSIST_REAR_ANTILOCK, 0.1f, 0.1f, 3, 250, 0},
        {"no rear antilock: always brakes", ASSIST_FRONT_ANTILOCK, 0, 0.1f, 3, 250, 250},
        {"stoppie stop on the front alone", ASSIST_STOP_WHEELIES, 0.1f, 0, 0, 0, 250},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make("crf250");
        bike->assists = c.assists;
        bike_set_front_brake(bike, 1);
        bike_set_rear_brake(bike, 1);
        bike->front_wheel.contact_depth = c.front_depth;
        bike->rear_wheel.contact_depth = c.rear_depth;
        bike->front_wheel.contact_vel[2] = bike->rear_wheel.contact_vel[2] = c.slide;
        bike_control_tick(bike);
        EXPECT_EQ(dJointGetHingeParam(joint(BIKE_JOINT_FRONT_AXLE), dParamFMax), c.front_torque);
        EXPECT_EQ(dJointGetHingeParam(joint(BIKE_JOINT_REAR_AXLE), dParamFMax), c.rear_torque);
        EXPECT_EQ(dJointGetHingeParam(joint(BIKE_JOINT_FRONT_AXLE), dParamVel), 0);
    }
    make("crf250");
    bike_set_rear_brake(bike, 0.5f);
    bike_control_tick(bike);
    EXPECT_EQ(dJointGetHingeParam(joint(BIKE_JOINT_REAR_AXLE), dParamFMax), 125);
}

TEST_F(BikeControl, AutoDabBrakesForOneTickAndRestoresTheInputs) {
    bike_set_auto_dab(bike, 1);
    bike_control_tick(bike);
    EXPECT_EQ(dJointGetHingeParam(joint(BIKE_JOINT_FRONT_AXLE), dParamFMax), 250);
    EXPECT_EQ(dJointGetHingeParam(joint(BIKE_JOINT_REAR_AXLE), dParamFMax), 250);
    EXPECT_FLOAT_EQ(dJointGetSliderParam(joint(BIKE_JOINT_RIDER), dParamVel), -2.5f);  // sits down
    EXPECT_FLOAT_EQ(dJointGetSliderParam(joint(BIKE_JOINT_RIDER), dParamFMax), 25);
    EXPECT_EQ(bike->dab_input, 0);
    EXPECT_EQ(bike->front_brake, 0);
    EXPECT_EQ(bike->rear_brake, 0);
    // Throttle open and clutch out: no dab.
    make("crf250");
    bike_set_auto_dab(bike, 1);
    bike_set_throttle(bike, 0.5f);
    bike_set_clutch(bike, 1);
    bike_control_tick(bike);
    EXPECT_EQ(dJointGetHingeParam(joint(BIKE_JOINT_FRONT_AXLE), dParamFMax), 0);
    EXPECT_GT(dJointGetSliderParam(joint(BIKE_JOINT_RIDER), dParamVel), 0);  // stands up
}

TEST_F(BikeControl, BackingUpOnlyWhenSlow) {
    // Moving forward (-z) at 6 ft/s: nothing; at 4 ft/s it pushes backward
    // and overrides the automatic dab.
    for (float speed : {6.0f, 4.0f}) {
        SCOPED_TRACE(speed);
        make("crf250");
        bike_set_auto_dab(bike, 1);
        bike_set_back_up(bike, 1);
        dBodySetLinearVel(body(BIKE_BODY_FRAME), 0, 0, -speed);
        bike_control_tick(bike);
        const dReal* f = dBodyGetForce(body(BIKE_BODY_FRAME));
        float seat = (float)dJointGetSliderParam(joint(BIKE_JOINT_RIDER), dParamVel);
        float brake = (float)dJointGetHingeParam(joint(BIKE_JOINT_REAR_AXLE), dParamFMax);
        if (speed > bike_slow_speed) {
            EXPECT_NEAR(f[2], 0, 1e-6);
            EXPECT_EQ(brake, 0);               // auto dab above 5 ft/s does not brake
            EXPECT_FLOAT_EQ(seat, -2.5f);      // but sits down (below 10 ft/s)
        } else {
            // Target: the frame's z axis at pulse 1 (tick 0); the velocity
            // difference (0, 0, -5) is far above the dead zone.
            EXPECT_NEAR(f[0], 0, 1e-6);
            EXPECT_NEAR(f[1], 0, 1e-6);
            EXPECT_NEAR(f[2], 2000, 1e-3);
            EXPECT_FLOAT_EQ(seat, -2.5f);
            EXPECT_EQ(brake, 0);
        }
        EXPECT_EQ(bike->dab_input, 0);
    }
}

TEST_F(BikeControl, SuspensionPreloadAgainstTheExtensionStop) {
    bike_control_tick(bike);
    EXPECT_EQ(dJointGetSliderParam(joint(BIKE_JOINT_FORK), dParamVel), 1000);
    EXPECT_FLOAT_EQ(dJointGetSliderParam(joint(BIKE_JOINT_FORK), dParamFMax), 576.0f / 16);
    EXPECT_EQ(dJointGetHingeParam(joint(BIKE_JOINT_SWINGARM), dParamVel), 1000);
    EXPECT_NEAR(dJointGetHingeParam(joint(BIKE_JOINT_SWINGARM), dParamFMax), 1166.4f * 0.55f / 16, 1e-3);
    // Free in the air the springs hold both at full extension.
    for (int t = 0; t < 128; t++)
        tick();
    EXPECT_NEAR(dJointGetSliderPosition(joint(BIKE_JOINT_FORK)), 0, 0.02);
    EXPECT_NEAR(dJointGetHingeAngle(joint(BIKE_JOINT_SWINGARM)), 0, 0.02);
    // The rider settles near 0.66 of the seat's travel.
    const BikeModel& m = bike->model;
    float u = ((float)dJointGetSliderPosition(joint(BIKE_JOINT_RIDER)) - m.rider_low) / (m.rider_high - m.rider_low);
    EXPECT_NEAR(u, 0.66f, 0.05f);
}

// In the air with free steering the direct steering torque acts, mirrored
// for opposite inputs.
TEST_F(BikeControl, SteeringInTheAirIsMirrored) {
    float torque[2][3];
    for (int k = 0; k < 2; k++) {
        make("crf250");
        bike_set_steer(bike, k == 0 ? 0.5f : -0.5f);
        bike_control_tick(bike);
        const dReal* t = dBodyGetTorque(body(BIKE_BODY_FRONT_WHEEL));
        for (int i = 0; i < 3; i++)
            torque[k][i] = (float)t[i];
        const dReal* f = dBodyGetTorque(body(BIKE_BODY_FRAME));
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(f[i], -t[i], 1e-4);
    }
    // 1.5 * strength 75 * 0.5 along the steering axis.
    float len = std::sqrt(torque[0][0] * torque[0][0] + torque[0][1] * torque[0][1] + torque[0][2] * torque[0][2]);
    EXPECT_NEAR(len, 56.25f, 1e-3);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(torque[0][i], -torque[1][i], 1e-4);
    // Without free steering the bars only centre.
    make("crf250");
    bike->assists = 0;
    bike_set_steer(bike, 1);
    bike_control_tick(bike);
    const dReal* t = dBodyGetTorque(body(BIKE_BODY_FRONT_WHEEL));
    EXPECT_NEAR(t[0] * t[0] + t[1] * t[1] + t[2] * t[2], 0, 1e-9);
}

TEST_F(BikeControl, SteerAngleControl) {
    const struct { float target, result; } cases[] = {
        {0, 0}, {0.02f, 0}, {-0.02f, 0}, {0.25f, 2.0f / 3}, {1, 2.0f / 3}, {-0.5f, -2.0f / 3},
        {0.1f, (8 * (0.1f - 1.0f / 32) - 1.0f / 2400) / 2}, {-0.1f, (8 * (-0.1f + 1.0f / 32) + 1.0f / 2400) / 2},
    };
    for (const auto& c : cases)
        EXPECT_NEAR(bike_steer_angle_control(bike, c.target), c.result, 1e-6) << c.target;
}

TEST_F(BikeControl, LeanAngle) {
    dBodyID frame = body(BIKE_BODY_FRAME);
    EXPECT_NEAR(bike_lean_angle(frame), 0, 1e-6);
    const struct { float ax, ay, az, angle, lean; } cases[] = {
        {0, 0, 1, 0.3f, 0.3f},      // up axis toward -x: leaning left
        {0, 0, 1, -0.5f, -0.5f},    // toward the rider's right: negative
        {0, 1, 0, 1.2f, 0},         // heading alone
        {1, 0, 0, 0.4f, 0},         // pitch alone
        {1, 0, 0, PI / 2, 0},       // forward axis vertical: 0, not NaN
    };
    for (const auto& c : cases) {
        dMatrix3 r;
        dRFromAxisAndAngle(r, c.ax, c.ay, c.az, c.angle);
        dBodySetRotation(frame, r);
        float lean = bike_lean_angle(frame);
        EXPECT_TRUE(std::isfinite(lean));
        EXPECT_NEAR(lean, c.lean, 1e-5) << c.ax << c.ay << c.az << " " << c.angle;
    }
    // Heading and lean together.
    dQuaternion yaw, roll, both;
    dQFromAxisAndAngle(yaw, 0, 1, 0, 2.0);
    dQFromAxisAndAngle(roll, 0, 0, 1, 0.4);
    dQMultiply0(both, yaw, roll);
    dBodySetQuaternion(frame, both);
    EXPECT_NEAR(bike_lean_angle(frame), 0.4f, 1e-5);
}

TEST_F(BikeControl, FrontSlipAngle) {
    dBodyID wheel = body(BIKE_BODY_FRONT_WHEEL);
    dBodySetLinearVel(wheel, 0, 0, -20);
    EXPECT_NEAR(bike_front_slip_angle(bike), 0, 1e-6);
    dBodySetLinearVel(wheel, 0.5f, 0, -0.5f);  // below 1 ft/s
    EXPECT_EQ(bike_front_slip_angle(bike), 0);
    dBodySetLinearVel(wheel, 3, 0, -20);
    float s = bike_front_slip_angle(bike);
    EXPECT_LT(s, -0.1f);
    dBodySetLinearVel(wheel, -3, 0, -20);
    EXPECT_NEAR(bike_front_slip_angle(bike), -s, 1e-6);
}

TEST_F(BikeControl, PushTowardVelocity) {
    dBodyID frame = body(BIKE_BODY_FRAME);
    const float still[3] = {0, 0, 0};
    dBodySetLinearVel(frame, 0.2f, 0, 0);
    bike_push_toward_velocity(frame, 1000, still);
    EXPECT_EQ(dBodyGetForce(frame)[0], 0);
    dBodySetLinearVel(frame, 3, 4, 0);
    bike_push_toward_velocity(frame, 1000, still);
    const dReal* f = dBodyGetForce(frame);
    EXPECT_NEAR(f[0], -600, 1e-3);
    EXPECT_EQ(f[1], 0);  // never vertical
    EXPECT_EQ(f[2], 0);
    // Near the target the push fades: d = 1 gives (1 - 0.25) * 0.8 of it.
    make("crf250");
    frame = body(BIKE_BODY_FRAME);
    const float target[3] = {0, 0, 2};
    dBodySetLinearVel(frame, 0, 0, 3);
    bike_push_toward_velocity(frame, 1000, target);
    EXPECT_NEAR(dBodyGetForce(frame)[2], -600, 1e-3);
}

TEST_F(BikeControl, ArcadeLeansWithAMotorThatLastsOneStep) {
    bike_set_arcade(bike, 1);
    bike_set_steer(bike, 1);
    bike_control_tick(bike);
    // One angular motor on the frame, in the contact group.
    dBodyID frame = body(BIKE_BODY_FRAME);
    int motors = 0;
    for (int i = 0; i < dBodyGetNumJoints(frame); i++)
        if (dJointGetType(dBodyGetJoint(frame, i)) == dJointTypeAMotor)
            motors++;
    EXPECT_EQ(motors, 1);
    dJointGroupEmpty(world_contact_group);
    motors = 0;
    for (int i = 0; i < dBodyGetNumJoints(frame); i++)
        if (dJointGetType(dBodyGetJoint(frame, i)) == dJointTypeAMotor)
            motors++;
    EXPECT_EQ(motors, 0);
    // Steering right leans it right over a few ticks.
    for (int t = 0; t < 64; t++)
        tick();
    EXPECT_LT(bike_lean_angle(frame), -0.5f);
    EXPECT_GT(bike_lean_angle(frame), -PI / 4 - 0.05f);
}

// ---- Dabbing on a flat terrain under the bike. ----

class BikeDab : public BikeControl {
protected:
    std::vector<float> heights = std::vector<float>(17 * 17, 0.0f);
    Terrain saved;
    void SetUp() override {
        BikeControl::SetUp();
        saved.heights = track_terrain->heights;
        saved.size = track_terrain->size;
        saved.cell = track_terrain->cell;
        track_terrain->heights = heights.data();
        track_terrain->size = 17;
        track_terrain->cell = 2;
        bike_reset_pose(bike);  // standing on the ground at the origin
        bike_translate(bike, 16, 0, 16);
    }
    void TearDown() override {
        track_terrain->heights = saved.heights;
        track_terrain->size = saved.size;
        track_terrain->cell = saved.cell;
        BikeControl::TearDown();
    }
};

TEST_F(BikeDab, FootGoesDownWhileSlowAndUpOtherwise) {
    bike_set_dab_input(bike, 1);
    bike_control_tick(bike);
    EXPECT_FLOAT_EQ(bike->dab_amount, 4 * h);
    for (int t = 0; t < 100; t++)
        bike_control_tick(bike);
    EXPECT_FLOAT_EQ(bike->dab_amount, 1 - 4 * h);
    // Too fast: the foot comes up.
    dBodySetLinearVel(body(BIKE_BODY_FRAME), 0, 0, -11);
    bike_control_tick(bike);
    EXPECT_FLOAT_EQ(bike->dab_amount, 1 - 8 * h);
    // High above the ground: no foot down either.
    make("crf250");
    bike_set_dab_input(bike, 1);
    bike_control_tick(bike);
    EXPECT_EQ(bike->dab_amount, 0);
}

TEST_F(BikeDab, RollHelpPushesALeaningBikeUp) {
    for (float lean : {0.3f, -0.3f}) {
        SCOPED_TRACE(lean);
        make("crf250");
        bike_reset_pose(bike);
        bike_rotate(bike, 0, 0, 1, lean);
        bike_translate(bike, 16, 0, 16);
        bike_set_dab_input(bike, 1);
        bike_control_tick(bike);
        // (+-400, 0, 0) in frame axes at the frame point (0, 4, 0): it turns
        // the top of the bike back over its wheels.
        const dReal* f = dBodyGetForce(body(BIKE_BODY_FRAME));
        dVector3 local;
        dBodyVectorFromWorld(body(BIKE_BODY_FRAME), f[0], f[1], f[2], local);
        EXPECT_NEAR(local[0], lean > 0 ? 400 : -400, 1e-3);
        EXPECT_NEAR(local[1], 0, 1e-3);
        const dReal* t = dBodyGetTorque(body(BIKE_BODY_FRAME));
        EXPECT_LT(t[2] * lean, 0);  // rolls toward upright
    }
}

}  // namespace

namespace {

float pickup_target[3];
void target_hook(Bike*, float out[3]) {
    for (int i = 0; i < 3; i++)
        out[i] = pickup_target[i];
}

int frame_motors(Bike* bike, dJointID* found) {
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    int n = 0;
    for (int i = 0; i < dBodyGetNumJoints(frame); i++) {
        dJointID j = dBodyGetJoint(frame, i);
        if (dJointGetType(j) == dJointTypeAMotor) {
            *found = j;
            n++;
        }
    }
    return n;
}

class BikePickup : public BikeDab {
protected:
    Checkpoint gate{};
    void SetUp() override {
        BikeDab::SetUp();
        gates_checkpoints = &gate;
        gates_checkpoint_count = 1;
        bike_pickup_target_hook = target_hook;
    }
    void TearDown() override {
        gates_checkpoints = nullptr;
        gates_checkpoint_count = 0;
        bike_pickup_target_hook = nullptr;
        BikeDab::TearDown();
    }
    // A bike leaning 0.6 rad, standing at (16, 0, 16) heading -z.
    void lean_bike() {
        make("crf250");
        bike_reset_pose(bike);
        bike_rotate(bike, 0, 0, 1, 0.6f);
        bike_translate(bike, 16, 0, 16);
        bike->gates_passed = 1;
        bike->front_wheel.contact_depth = 0.1f;
        bike_set_dab_input(bike, 1);
    }
    // The target at an offset (x, z) from the frame.
    void set_target(float dx, float dz) {
        const dReal* p = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
        pickup_target[0] = (float)p[0] + dx;
        pickup_target[1] = 0;
        pickup_target[2] = (float)p[2] + dz;
    }
};

TEST_F(BikePickup, TurnsTowardATargetBehindAndLiftsTheBike) {
    lean_bike();
    set_target(5, 10);  // to the right and behind
    bike_control_tick(bike);
    dJointID motor = nullptr;
    ASSERT_EQ(frame_motors(bike, &motor), 1);
    dVector3 axis;
    dJointGetAMotorAxis(motor, 0, axis);
    EXPECT_NEAR(axis[1], 1, 1e-9);
    EXPECT_FLOAT_EQ(dJointGetAMotorParam(motor, dParamVel), -PI / 2);  // turning right
    EXPECT_NEAR(dJointGetAMotorParam(motor, dParamFMax), bike->total_mass * 320, 1e-3);
    // The touching front wheel is lifted with the bike's weight; the rear
    // (not touching) is not.
    EXPECT_NEAR(dBodyGetForce(bike->bodies[BIKE_BODY_FRONT_WHEEL])[1], bike->total_mass * 32, 1e-3);
    EXPECT_NEAR(dBodyGetForce(bike->bodies[BIKE_BODY_REAR_WHEEL])[1], 0, 1e-6);
    // No roll help while lifting.
    EXPECT_NEAR(dBodyGetForce(bike->bodies[BIKE_BODY_FRAME])[0], 0, 1e-6);
}

TEST_F(BikePickup, ATargetNearlyAheadTurnsGentlyAndRollHelps) {
    lean_bike();
    set_target(-1, -20);  // slightly left, well ahead
    bike_control_tick(bike);
    dJointID motor = nullptr;
    ASSERT_EQ(frame_motors(bike, &motor), 1);
    EXPECT_FLOAT_EQ(dJointGetAMotorParam(motor, dParamVel), PI / 2);  // turning left
    // |side / (0.25 along)| of the full torque: side 1, along -20.
    EXPECT_NEAR(dJointGetAMotorParam(motor, dParamFMax), 0.2 * bike->total_mass * 320, 1e-2);
    EXPECT_NEAR(dBodyGetForce(bike->bodies[BIKE_BODY_FRONT_WHEEL])[1], 0, 1e-6);
    dVector3 local;
    const dReal* f = dBodyGetForce(bike->bodies[BIKE_BODY_FRAME]);
    dBodyVectorFromWorld(bike->bodies[BIKE_BODY_FRAME], f[0], f[1], f[2], local);
    EXPECT_NEAR(local[0], 400, 1e-3);
}

TEST_F(BikePickup, NoTurnBeforeTheFirstGateOrWithoutGates) {
    lean_bike();
    bike->gates_passed = 0;
    bike_control_tick(bike);
    dJointID motor = nullptr;
    EXPECT_EQ(frame_motors(bike, &motor), 0);
    lean_bike();
    gates_checkpoint_count = 0;
    bike_control_tick(bike);
    EXPECT_EQ(frame_motors(bike, &motor), 0);
}

}  // namespace

namespace {

// Put back upright, never with its wheels under the ground.
TEST_F(BikeDab, ABikeLyingWhenItLeftTheWorldIsPutBackOnItsWheels) {
    bike_reset_pose(bike);
    bike_rotate(bike, 0, 0, 1, 1.4f);
    bike_translate(bike, 16, 0.3f, 16);
    ASSERT_EQ(bike_keep_finite(bike), 0);
    dBodySetPosition(bike->bodies[BIKE_BODY_RIDER], 0, NAN, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(bike_keep_finite(bike), 1);
    testing::internal::GetCapturedStderr();
    const dReal* f = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    EXPECT_NEAR(f[1], bike->model.frame_pos[1], 1e-5);  // flat ground at 0
    EXPECT_NEAR(dBodyGetPosition(bike->bodies[BIKE_BODY_REAR_WHEEL])[1], bike->model.rear_wheel.axle_pos[1], 1e-5);
    EXPECT_NEAR(bike_lean_angle(bike->bodies[BIKE_BODY_FRAME]), 0, 1e-6);
}

}  // namespace
