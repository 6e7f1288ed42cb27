/*
 * Builds complete bikes with ODE bodies and joints and checks their masses, default values, rest
 * pose, movement, reset and recovery from non-finite state, along with the quaternion helpers.
 * Most tests get their bike from make_bike, which creates it and puts it in the rest pose, and an
 * owning pointer destroys it at the end of the test. The shape tests at the end do not simulate:
 * they work out by hand where the collision spheres lie for a given suspension, rider and lean
 * position, then compare heights above the ground.
 */
#include "race/bike.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "resources/shape.h"
#include "tests/race/bike_env.h"

namespace {

constexpr float PI = 3.14159265358979323846f;

// Bodies and joints belong to the bike, so it has to go through bike_destroy rather than delete.
// unique_ptr does not call the deleter for a null pointer.
struct BikeDeleter {
    void operator()(Bike* b) const { bike_destroy(b); }
};
using BikePtr = std::unique_ptr<Bike, BikeDeleter>;

// An unknown model gives an empty pointer, and the pose reset is skipped for it. The slot is fixed
// at 3, which the defaults test relies on.
BikePtr make_bike(const char* model, const char* number = "7") {
    testing::internal::CaptureStderr();  // meshes are missing here
    Bike* b = bike_create(model, 3, number);
    testing::internal::GetCapturedStderr();
    if (b)
        bike_reset_pose(b);
    return BikePtr(b);
}

// ODE requires a body's centre of mass to be at its origin, so the offset c has to be exactly zero
// before the mass is of use. This check runs for each body whose mass is read.
double body_mass(dBodyID b) {
    dMass m;
    dBodyGetMass(b, &m);
    EXPECT_EQ(m.c[0], 0);
    EXPECT_EQ(m.c[1], 0);
    EXPECT_EQ(m.c[2], 0);
    return m.mass;
}

// The tolerance covers float table values being stored and turned in ODE's own number type.
// Callers pass a wider one after repeated rotations far from the origin.
void expect_pos(dBodyID b, float x, float y, float z, double tol = 1e-5) {
    const dReal* p = dBodyGetPosition(b);
    EXPECT_NEAR(p[0], x, tol);
    EXPECT_NEAR(p[1], y, tol);
    EXPECT_NEAR(p[2], z, tol);
}

TEST(Bike, MassesOfEveryModelAreCentredAndAddUp) {
    // The model list ends with a null pointer, so a newly added model is tested without a change
    // here.
    for (int i = 0; bike_models[i]; i++) {
        const BikeModel& m = *bike_models[i];
        SCOPED_TRACE(m.name);
        BikePtr bike = make_bike(m.name);
        ASSERT_TRUE(bike);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_BODY_FRAME]), m.frame_mass, 1e-6);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_BODY_FRONT_WHEEL]),
                    m.front_wheel.hub_mass + m.front_wheel.tire_mass, 1e-6);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_BODY_REAR_WHEEL]),
                    m.rear_wheel.hub_mass + m.rear_wheel.tire_mass, 1e-6);
        // Both fork halves weigh the full fork_mass, and the swingarm weighs twice swingarm_mass,
        // so the table values for these parts are per piece and not per pair.
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_BODY_FORK_UPPER]), m.fork_mass, 1e-6);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_BODY_FORK_LOWER]), m.fork_mass, 1e-6);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_BODY_SWINGARM]), 2 * m.swingarm_mass, 1e-6);
        EXPECT_NEAR(body_mass(bike->bodies[BIKE_BODY_RIDER]), m.rider_mass, 1e-6);
    }
    BikePtr crf = make_bike("crf250");
    EXPECT_FLOAT_EQ(crf->total_mass, 12.68625f);
}

// The wheel's tyre ring gives it a larger moment about the axle than a
// solid sphere of the same mass, equal about the two other axes.
TEST(Bike, WheelInertiaIsARing) {
    BikePtr bike = make_bike("crf250");
    dMass m;
    dBodyGetMass(bike->bodies[BIKE_BODY_FRONT_WHEEL], &m);
    const BikeModelWheel& w = bike->model.front_wheel;
    // The hub counts as a solid sphere, 0.4 m r². The tyre adds its tube term to a ring term: m R²
    // about the axle, but half of that about a diameter, which is why I[5] below uses 0.5.
    double hub = 0.4 * w.hub_mass * w.hub_radius * w.hub_radius;
    double tyre = w.tire_mass * (0.4 * w.tube_radius * w.tube_radius + w.ring_radius * w.ring_radius);
    EXPECT_NEAR(m.I[0], hub + tyre, 1e-6);           // about the axle (x)
    EXPECT_NEAR(m.I[5], m.I[10], 1e-7);              // y and z alike
    EXPECT_NEAR(m.I[5], hub + w.tire_mass * (0.4 * w.tube_radius * w.tube_radius +
                                              0.5 * w.ring_radius * w.ring_radius), 1e-6);
    // ODE pads matrix rows to four entries, so 0, 5 and 10 are the diagonal and 1 is the x-y
    // product. Zero there means the axle is a principal axis.
    EXPECT_NEAR(m.I[1], 0, 1e-9);
}

// Both an unknown name and a null name must give null instead of a half-built bike. The remaining
// checks fix the values a new bike has before any setter is called, so changing a default means
// changing this test as well.
TEST(Bike, CreateSetsDefaultsAndUnknownModelsGiveNull) {
    EXPECT_EQ(bike_create("cr500", 0, "1"), nullptr);
    EXPECT_EQ(bike_create(nullptr, 0, "1"), nullptr);
    BikePtr bike = make_bike("kx125", "148");
    EXPECT_STREQ(bike_get_model_name(bike.get()), "kx125");
    EXPECT_STREQ(bike_get_number_text(bike.get()), "148");
    EXPECT_EQ(bike->slot, 3);
    EXPECT_EQ(bike->assists, ASSIST_FREE_STEERING | ASSIST_FRONT_ANTILOCK);
    EXPECT_EQ(bike->roll_damping, 60);
    EXPECT_EQ(bike->leveling, 20);
    EXPECT_EQ(bike->roll_limit_factor, 10);
    EXPECT_FLOAT_EQ(bike->roll_limit_angle, PI / 4);
    EXPECT_EQ(bike->steering_damping, 45);
    EXPECT_EQ(bike->steering_strength, 75);
    EXPECT_EQ(bike->max_steering_force, 400);
    EXPECT_EQ(bike->direct_steering, 1);
    EXPECT_EQ(bike->slow_damping_speed, 0);
    EXPECT_EQ(bike->slow_damping_factor, 1);
    EXPECT_EQ(bike->contact_tick, -1);
    EXPECT_FLOAT_EQ(bike->engine_inertia, 5.0f / 1024);
    EXPECT_EQ(bike->front_wheel.body, bike->bodies[BIKE_BODY_FRONT_WHEEL]);
    EXPECT_EQ(bike->rear_wheel.ring_radius, 0.75f);
    EXPECT_EQ(bike->front_wheel.axle[0], 1);
    EXPECT_EQ(bike->gate_log.count, 0u);
    EXPECT_EQ(bike->gate_log.element_size, sizeof(int));
    EXPECT_EQ(bike->own_line.element_size, sizeof(LinePoint));
    EXPECT_EQ(bike_get_rider_body(bike.get()), bike->bodies[BIKE_BODY_RIDER]);
    EXPECT_EQ(bike_is_two_stroke(bike.get()), 1);
    EXPECT_EQ(bike_get_rev_limit(bike.get()), 12750);
    // Finite rotation mode makes ODE integrate large turns per step more accurately, which matters
    // for fast-spinning wheels. The slower-turning frame stays in the cheaper default mode.
    EXPECT_TRUE(dBodyGetFiniteRotationMode(bike->bodies[BIKE_BODY_FRONT_WHEEL]));
    EXPECT_TRUE(dBodyGetFiniteRotationMode(bike->bodies[BIKE_BODY_REAR_WHEEL]));
    EXPECT_FALSE(dBodyGetFiniteRotationMode(bike->bodies[BIKE_BODY_FRAME]));
    // ODE keeps the address of the feedback struct and writes joint forces there during a step.
    // Since that storage lies inside the Bike, the record must not move or be freed while its
    // joints exist.
    for (int k = 0; k < BIKE_JOINT_COUNT; k++)
        EXPECT_EQ(dJointGetFeedback(bike->joints[k]), &bike->joint_feedback[k]);
}

TEST(Bike, NumberTextIsCutToSevenCharacters) {
    // Ten digits go in and seven come out, "0123456", followed by the terminator. The text is
    // shortened without failing the creation, and an empty number is accepted too.
    BikePtr bike = make_bike("crf250", "0123456789");
    EXPECT_STREQ(bike->number, "0123456");
    BikePtr empty = make_bike("crf250", "");
    EXPECT_STREQ(empty->number, "");
}

TEST(Bike, MissingMeshesAreReported) {
    testing::internal::CaptureStderr();
    Bike* bike = bike_create("rm125", 0, "5");
    std::string err = testing::internal::GetCapturedStderr();
    ASSERT_NE(bike, nullptr);
    const struct { MeshPart* mesh; const char* path; } meshes[] = {
        {bike->frame_mesh, "@rm125_frame.zn"},         {bike->side_plates_mesh, "@rm125_side_plates.zn"},
        {bike->fork_upper_mesh, "@rm125_fork_upper.zn"}, {bike->front_plate_mesh, "@rm125_front_plate.zn"},
        {bike->fork_lower_mesh, "@rm125_fork_lower.zn"}, {bike->swingarm_mesh, "@rm125_swingarm.zn"},
        {bike->front_wheel_mesh, "@front_wheel.zn"},     {bike->rear_wheel_mesh, "@rear_wheel.zn"},
    };
    for (const auto& m : meshes) {
        // The message is demanded only for a mesh that did not load, so the test gives the same
        // result whether or not the mesh files are installed.
        if (!m.mesh) {
            EXPECT_NE(err.find(std::string("Can't load ") + m.path + "\n"), std::string::npos) << m.path;
        }
    }
    EXPECT_EQ(err.find("torso"), std::string::npos);  // the rider's meshes fail silently
    // The shapes come from the data folder.
    ASSERT_NE(bike->rider_shape, nullptr);
    EXPECT_STREQ(shape_name(bike->rider_shape), "@generic_rider.shp");
    EXPECT_NE(bike->front_wheel_shape, nullptr);
    bike_destroy(bike);
}

// Joint angles and slider positions are measured from the pose in which the joints were set up.
// All of them reading zero here shows that the reset puts the bodies back in exactly that pose.
TEST(Bike, RestPoseIsEveryJointsZero) {
    BikePtr bike = make_bike("yz250f");
    const BikeModel& m = bike->model;
    expect_pos(bike->bodies[BIKE_BODY_FRAME], 0, 1.98f, 3.6f);
    expect_pos(bike->bodies[BIKE_BODY_FORK_UPPER], m.steer_top[0], m.steer_top[1], m.steer_top[2]);
    expect_pos(bike->bodies[BIKE_BODY_FORK_LOWER], m.steer_bottom[0], m.steer_bottom[1], m.steer_bottom[2]);
    expect_pos(bike->bodies[BIKE_BODY_REAR_WHEEL], 0, 1.04f, 6);
    expect_pos(bike->bodies[BIKE_BODY_RIDER], 0, 3.5f, 3.72f);
    const dJointID* j = bike->joints;
    EXPECT_NEAR(dJointGetHingeAngle(j[BIKE_JOINT_FRONT_AXLE]), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(j[BIKE_JOINT_STEERING]), 0, 1e-9);
    EXPECT_NEAR(dJointGetHingeAngle(j[BIKE_JOINT_SWINGARM]), 0, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(j[BIKE_JOINT_FORK]), 0, 1e-9);
    EXPECT_NEAR(dJointGetSliderPosition(j[BIKE_JOINT_RIDER]), 0, 1e-9);
    // Stops.
    EXPECT_FLOAT_EQ(dJointGetHingeParam(j[BIKE_JOINT_STEERING], dParamLoStop), -PI / 4);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(j[BIKE_JOINT_STEERING], dParamHiStop), PI / 4);
    // The rest pose sits at the upper stop of the fork, so from rest it can compress by up to 1
    // but not extend. The rider's slider, in contrast, can move both ways from zero.
    EXPECT_FLOAT_EQ(dJointGetSliderParam(j[BIKE_JOINT_FORK], dParamLoStop), -1);
    EXPECT_FLOAT_EQ(dJointGetSliderParam(j[BIKE_JOINT_FORK], dParamHiStop), 0);
    EXPECT_FLOAT_EQ(dJointGetHingeParam(j[BIKE_JOINT_SWINGARM], dParamLoStop), -0.55f);
    EXPECT_FLOAT_EQ(dJointGetSliderParam(j[BIKE_JOINT_RIDER], dParamLoStop), -0.6666667f);
    EXPECT_FLOAT_EQ(dJointGetSliderParam(j[BIKE_JOINT_RIDER], dParamHiStop), 0.5f);
    // The fork slides along the steering axis: compressing moves the lower
    // leg up that axis and reads as a negative position.
    dBodyID lower = bike->bodies[BIKE_BODY_FORK_LOWER];
    // This pointer shows the body's live position. The new coordinates are computed from it before
    // the call below overwrites it, so no copy is needed.
    const dReal* p = dBodyGetPosition(lower);
    // The vector runs from the lower to the upper end of the steering axis. Dividing by its length
    // makes the shift exactly 0.5 along the axis, whatever the distance between the two ends.
    float s[3] = {m.steer_top[0] - m.steer_bottom[0], m.steer_top[1] - m.steer_bottom[1],
                  m.steer_top[2] - m.steer_bottom[2]};
    float len = std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    dBodySetPosition(lower, p[0], p[1] + 0.5 * s[1] / len, p[2] + 0.5 * s[2] / len);
    EXPECT_NEAR(dJointGetSliderPosition(j[BIKE_JOINT_FORK]), -0.5, 1e-6);
    bike_reset_pose(bike.get());
    EXPECT_NEAR(dJointGetSliderPosition(j[BIKE_JOINT_FORK]), 0, 1e-9);
}

// Rotation is about the world origin, so the order of the two calls matters. A quarter turn about
// y sends (x, y, z) to (z, y, -x): the frame goes from (0, 1.98, 3.6) to (3.6, 1.98, 0), and the
// move then takes it to (13.6, 3.98, 0).
TEST(Bike, RotateThenTranslatePlacesTheBike) {
    BikePtr bike = make_bike("crf250");
    bike_rotate(bike.get(), 0, 1, 0, PI / 2);
    bike_translate(bike.get(), 10, 2, 0);
    expect_pos(bike->bodies[BIKE_BODY_FRAME], 10 + 3.6f, 3.98f, 0);
    // The columns of the matrix are the body's axes in world coordinates. Entries 0, 4 and 8 are
    // its x axis, and 2, 6 and 10 its z axis.
    const dReal* r = dBodyGetRotation(bike->bodies[BIKE_BODY_FRAME]);
    EXPECT_NEAR(r[0], 0, 1e-6);   // x axis turned to -z
    EXPECT_NEAR(r[8], -1, 1e-6);
    EXPECT_NEAR(r[2], 1, 1e-6);   // z axis (rearward) turned to +x
    // The joints still read zero: the bike moved as one piece.
    EXPECT_NEAR(dJointGetHingeAngle(bike->joints[BIKE_JOINT_STEERING]), 0, 1e-6);
    EXPECT_NEAR(dJointGetSliderPosition(bike->joints[BIKE_JOINT_RIDER]), 0, 1e-5);
    // A second rotation replaces the orientation but turns positions again.
    bike_rotate(bike.get(), 0, 1, 0, PI / 2);
    // The position (13.6, 3.98, 0) is turned again to (0, 3.98, -13.6), while the orientation is
    // still one quarter turn. Had the turns added up, r[2] below would be 0 instead of 1.
    expect_pos(bike->bodies[BIKE_BODY_FRAME], 0, 3.98f, -13.6f, 1e-4);
    r = dBodyGetRotation(bike->bodies[BIKE_BODY_REAR_WHEEL]);
    EXPECT_NEAR(r[2], 1, 1e-6);
}

// Fields are given values that differ from their reset state first, so a field the reset forgets
// shows up. Race progress, controls, logs and motion are cleared, whereas settings made through
// the handling and assist setters survive.
TEST(Bike, ResetPoseClearsTheRaceState) {
    BikePtr bike = make_bike("crf250");
    Bike* b = bike.get();
    b->gear = 3;
    b->last_shift = 1;
    b->throttle = b->clutch = b->front_brake = b->rear_brake = b->dab_input = b->dab_amount = b->back_up = 1;
    b->steer = -1;
    b->engine_speed = 900;
    b->clutch_angle = 2;
    b->gates_passed = 4;
    int tick = 5;
    grow_append(&b->gate_log, &tick);
    // Only the element count is checked afterwards, so the contents of this line point do not
    // matter.
    grow_append(&b->own_line, nullptr);
    b->personality = 2;
    b->line_ids[3] = 9;
    b->incident = INCIDENT_NOTED;
    b->finished = 1;
    b->contact_tick = 40;
    b->roll_damping = 5;
    b->assists = ASSIST_ARCADE;
    dBodySetLinearVel(b->bodies[BIKE_BODY_RIDER], 1, 2, 3);
    bike_translate(b, 5, 5, 5);
    bike_reset_pose(b);
    EXPECT_EQ(b->gear, 0);
    EXPECT_EQ(b->last_shift, 0);
    EXPECT_EQ(b->throttle + b->clutch + b->front_brake + b->rear_brake + b->dab_input + b->dab_amount +
                  b->back_up + b->steer, 0);
    EXPECT_EQ(b->engine_speed, 0);
    EXPECT_EQ(b->clutch_angle, 0);
    EXPECT_EQ(b->gates_passed, 0);
    EXPECT_EQ(b->gate_log.count, 0u);
    EXPECT_EQ(b->own_line.count, 0u);
    EXPECT_EQ(b->personality, 0);
    EXPECT_EQ(b->line_ids[3], 0);
    EXPECT_EQ(b->incident, INCIDENT_NONE);
    EXPECT_EQ(b->finished, 0);
    EXPECT_EQ(b->contact_tick, -1);
    EXPECT_EQ(b->roll_damping, 5);       // handling values and assists stay
    EXPECT_EQ(b->assists, ASSIST_ARCADE);
    expect_pos(b->bodies[BIKE_BODY_RIDER], 0, 3.5f, 3.72f);
    EXPECT_EQ(dBodyGetLinearVel(b->bodies[BIKE_BODY_RIDER])[1], 0);
}

TEST(Bike, DisableAndEnable) {
    BikePtr bike = make_bike("crf250");
    bike_disable_bodies(bike.get());
    for (dBodyID b : bike->bodies)
        EXPECT_FALSE(dBodyIsEnabled(b));
    bike_enable_bodies(bike.get());
    for (dBodyID b : bike->bodies)
        EXPECT_TRUE(dBodyIsEnabled(b));
}

TEST(Bike, QuaternionMatrixMatchesTheLibrary) {
    // The scalar part comes first. All four are unit quaternions, which the conversion formula
    // relies on; the last is (1, 2, 3, 4) divided by the square root of 30.
    const double qs[][4] = {{1, 0, 0, 0}, {0.5, 0.5, 0.5, 0.5}, {0.9238795, 0, 0.3826834, 0},
                            {0.1825742, 0.3651484, 0.5477226, 0.7302967}};
    for (const auto& q : qs) {
        float m[9];
        bike_quat_to_matrix(m, (float)q[0], (float)q[1], (float)q[2], (float)q[3]);
        dMatrix3 r;
        dQuaternion dq = {q[0], q[1], q[2], q[3]};
        dRfromQ(r, dq);
        // The bike's matrix is packed three to a row, while ODE's rows have a fourth padding
        // entry, hence the different strides of 3 and 4.
        for (int row = 0; row < 3; row++)
            for (int col = 0; col < 3; col++)
                EXPECT_NEAR(m[row * 3 + col], r[row * 4 + col], 1e-6);
    }
}

// The result is the turn between the two orientations as an axis times an angle, multiplied by 128
// steps per second. A quarter turn in one step thus gives PI / 2 * 128, about 201 radians per
// second.
TEST(Bike, AngularVelocityBetweenOrientations) {
    float w[3];
    const double id[4] = {1, 0, 0, 0};
    bike_quat_angular_velocity(w, id, id);
    EXPECT_EQ(w[0], 0);
    EXPECT_EQ(w[1], 0);
    EXPECT_EQ(w[2], 0);
    const double s = std::sqrt(0.5);
    // A quaternion holds the cosine and sine of half the angle, so 0.005 in the last row stands
    // for a turn of 0.01, or 1.28 per second. The negative z part has to give a negative rate, not
    // a long turn the other way.
    const struct { double q1[4]; float w[3]; } cases[] = {
        {{s, 0, s, 0}, {0, PI / 2 * 128, 0}},
        {{s, s, 0, 0}, {PI / 2 * 128, 0, 0}},
        {{s, 0, 0, -s}, {0, 0, -PI / 2 * 128}},
        {{std::cos(0.005), std::sin(0.005), 0, 0}, {0.01f * 128, 0, 0}},
    };
    for (const auto& c : cases) {
        bike_quat_angular_velocity(w, id, c.q1);
        // The tolerance grows with the expected value: about 0.4 for a rate of 201, but 0.002 for
        // a component that should be zero.
        for (int i = 0; i < 3; i++)
            EXPECT_NEAR(w[i], c.w[i], 2e-3 * (1 + std::fabs(c.w[i]))) << i;
    }
    // From a turned start: a small turn about y.
    const double q0[4] = {s, s, 0, 0};
    dQuaternion a = {q0[0], q0[1], q0[2], q0[3]}, turn, q1;
    dQFromAxisAndAngle(turn, 0, 1, 0, 0.02);
    // The small turn is multiplied on the left, so it happens about the world y axis after the
    // first orientation. The expected (0, 2.56, 0) is therefore in world coordinates; in the
    // body's own axes the same motion would lie along -z.
    dQMultiply0(q1, turn, a);
    const double q1d[4] = {q1[0], q1[1], q1[2], q1[3]};
    bike_quat_angular_velocity(w, q0, q1d);
    EXPECT_NEAR(w[0], 0, 0.02);
    EXPECT_NEAR(w[1], 0.02f * 128, 0.02);
    EXPECT_NEAR(w[2], 0, 0.02);
}

TEST(Bike, AxisRotationVectorHasNoNaN) {
    // The first argument is read as the axis and overwritten with the result. An axis of zero
    // length has no direction, so dividing by its length would give NaN; a zero vector is required
    // instead.
    float n[3] = {0, 0, 0}, a[3] = {1, 0, 0};
    const float d[3] = {0, 1, 0};
    bike_axis_rotation_vector(n, a, d);
    EXPECT_EQ(n[0], 0);
    EXPECT_EQ(n[1], 0);
    EXPECT_EQ(n[2], 0);
    float n2[3] = {0, 0, 2}, a2[3] = {0, 0, 1};  // a along the axis: nothing to turn
    bike_axis_rotation_vector(n2, a2, d);
    for (float v : n2)
        EXPECT_TRUE(std::isfinite(v));
}

TEST(Bike, ABikeThatLeavesTheFiniteWorldIsPutBack) {
    BikePtr bike = make_bike("crf250");
    bike_rotate(bike.get(), 0, 1, 0, 1.0f);
    bike_translate(bike.get(), 50, 3, -20);
    // A healthy bike must be reported as 0. The position read next is therefore the one that the
    // later repair has to restore.
    EXPECT_EQ(bike_keep_finite(bike.get()), 0);
    const dReal* f = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    // Copies are needed because f points at the body's live position, which is about to become
    // NaN.
    float fx = (float)f[0], fy = (float)f[1], fz = (float)f[2];
    // The damage is spread over two bodies, a velocity in one and a position in another, so
    // looking at the frame's position alone would not undo it all.
    dBodySetLinearVel(bike->bodies[BIKE_BODY_SWINGARM], NAN, 0, 0);
    dBodySetPosition(bike->bodies[BIKE_BODY_FRAME], NAN, 0, 0);
    testing::internal::CaptureStderr();
    EXPECT_EQ(bike_keep_finite(bike.get()), 1);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("put back"), std::string::npos);
    expect_pos(bike->bodies[BIKE_BODY_FRAME], fx, fy, fz, 1e-4);
    // The whole bike has to stand still after the repair, not just the body that had the NaN.
    for (dBodyID b : bike->bodies) {
        const dReal* v = dBodyGetLinearVel(b);
        EXPECT_EQ(v[0], 0);
    }
    // Same heading as before, upright, joints at zero.
    const dReal* r = dBodyGetRotation(bike->bodies[BIKE_BODY_FRAME]);
    // Entry 5 is the height part of the body's up axis, so 1 means upright. For a turn t about y,
    // entries 2 and 10 are sin t and cos t, and atan2 recovers the 1.0 radian set at the start.
    EXPECT_NEAR(r[5], 1, 1e-6);
    EXPECT_NEAR(std::atan2(r[2], r[10]), 1.0, 1e-5);
    EXPECT_NEAR(dJointGetSliderPosition(bike->joints[BIKE_JOINT_FORK]), 0, 1e-5);
    EXPECT_EQ(bike_keep_finite(bike.get()), 0);
}

// ---- The collision shapes against the geometry of the bike table. ----

// A pose of the rest-frame bike: suspension compression (0..1 of the
// travel), rider slider position and lean.  Body frames are placed by hand
// from the table's joint geometry, with both wheels kept on the ground.
struct Pose {
    // This is a fraction, scaled by the model's fork and swingarm travel, while rider is a
    // distance along the slider in the model's units.
    float compression;
    float rider;
    float lean;  // radians, positive toward the rider's right
};

// Here y is the height after pitch, lift and lean, with the ground at 0. The body index lets
// lowest pick out the spheres of one part.
struct Placed {
    int body;
    float x, y, z, radius;
};

// A positive angle turns y toward z: (0, 1, 0) at PI / 2 becomes (0, 0, 1). The arrays p and out
// must be different, because out[1] is written before p[1] is read for out[2].
void rot_x(float a, const float p[3], float out[3]) {
    float c = std::cos(a), s = std::sin(a);
    out[0] = p[0];
    out[1] = p[1] * c - p[2] * s;
    out[2] = p[1] * s + p[2] * c;
}

// Each sphere goes from body coordinates to the bike's rest frame, is pitched and lifted so the
// wheels stay on the ground, and is then leaned. The order matters, since the pitch is worked out
// for an upright bike. The five part shapes must be loaded, because they are dereferenced without
// a check.
std::vector<Placed> place_spheres(const Bike* bike, const Pose& pose) {
    const BikeModel& m = bike->model;
    float axis[3] = {m.steer_top[0] - m.steer_bottom[0], m.steer_top[1] - m.steer_bottom[1],
                     m.steer_top[2] - m.steer_bottom[2]};
    float al = std::sqrt(axis[0] * axis[0] + axis[1] * axis[1] + axis[2] * axis[2]);
    float ra[3] = {m.rider_axis[0], m.rider_axis[1], m.rider_axis[2]};
    float rl = std::sqrt(ra[0] * ra[0] + ra[1] * ra[1] + ra[2] * ra[2]);
    float fork_up = pose.compression * m.fork_travel;
    // The angle is negative so that compression raises the wheel: with z pointing rearward, a
    // point 2 behind the pivot turned by -0.5 rises by 2 * sin(0.5), about 0.96.
    float arm = -pose.compression * m.swingarm_travel;
    // In the frame's rest coordinates: each body's point -> bike point.
    auto to_bike = [&](int body, const float local[3], float out[3]) {
        float p[3];
        switch (body) {
        case BIKE_BODY_FORK_LOWER:
            for (int i = 0; i < 3; i++)
                out[i] = m.steer_bottom[i] + local[i] + fork_up * axis[i] / al;
            return;
        case BIKE_BODY_SWINGARM:
            // The point is first made relative to the pivot, because rot_x turns about the origin;
            // the pivot is added back after the turn.
            for (int i = 0; i < 3; i++)
                p[i] = m.swingarm_pos[i] + local[i] - m.swingarm_pivot[i];
            rot_x(arm, p, out);
            for (int i = 0; i < 3; i++)
                out[i] += m.swingarm_pivot[i];
            return;
        case BIKE_BODY_RIDER:
            for (int i = 0; i < 3; i++)
                out[i] = m.rider_pos[i] + local[i] + pose.rider * ra[i] / rl;
            return;
        case BIKE_BODY_FORK_UPPER:
            for (int i = 0; i < 3; i++)
                out[i] = m.steer_top[i] + local[i];
            return;
        default:
            for (int i = 0; i < 3; i++)
                out[i] = m.frame_pos[i] + local[i];
        }
    };
    // Pitch and lift the frame so that both axles stay at their rest heights.
    const float zero[3] = {0, 0, 0};
    float front[3], rear[3], rear_rel[3];
    // The front axle moves with the lower fork leg, so it is expressed relative to that body and
    // sent through the same mapping as the leg's spheres. The rear axle is treated likewise with
    // the swingarm.
    float front_local[3] = {m.front_wheel.axle_pos[0] - m.steer_bottom[0],
                            m.front_wheel.axle_pos[1] - m.steer_bottom[1],
                            m.front_wheel.axle_pos[2] - m.steer_bottom[2]};
    to_bike(BIKE_BODY_FORK_LOWER, front_local, front);
    for (int i = 0; i < 3; i++)
        rear_rel[i] = m.rear_wheel.axle_pos[i] - m.swingarm_pos[i];
    to_bike(BIKE_BODY_SWINGARM, rear_rel, rear);
    (void)zero;
    // Compression changes both the distance between the axles and their height difference. The
    // frame is rigid, so len is kept, and wz is the horizontal distance left once the axles have
    // their rest height difference wy.
    float dy = rear[1] - front[1], dz = rear[2] - front[2];
    float len = std::sqrt(dy * dy + dz * dz);
    float wy = m.rear_wheel.axle_pos[1] - m.front_wheel.axle_pos[1];
    float wz = std::sqrt(len * len - wy * wy);
    // Turning by a lowers the slope angle of the axle line by a, so the pitch is the present slope
    // minus the wanted one. With dy 0.3, dz 4 and wy 0 it is about 0.075, and the rear axle comes
    // level with the front.
    float pitch = std::atan2(dy, dz) - std::atan2(wy, wz);
    float front_turned[3];
    rot_x(pitch, front, front_turned);
    // Lifting the front axle to its rest height also puts the rear one right, as the pitch has
    // already fixed the difference between them.
    float ty = m.front_wheel.axle_pos[1] - front_turned[1];
    // Lean about the line under the tyres' rings.
    const float ground_line = 0.27f;
    std::vector<Placed> out;
    const Shape* shapes[] = {bike->frame_shape, bike->fork_upper_shape, bike->fork_lower_shape,
                             bike->swingarm_shape, bike->rider_shape};
    const int bodies[] = {BIKE_BODY_FRAME, BIKE_BODY_FORK_UPPER, BIKE_BODY_FORK_LOWER, BIKE_BODY_SWINGARM,
                          BIKE_BODY_RIDER};
    for (int k = 0; k < 5; k++) {
        const Shape* src = shapes[k]->source;
        for (size_t i = 0; i < src->count; i++) {
            const ShapeSphere& s = src->spheres[i];
            float local[3] = {s.x, s.y, s.z}, b[3], t[3];
            to_bike(bodies[k], local, b);
            rot_x(pitch, b, t);
            t[1] += ty;
            float c = std::cos(pose.lean), sn = std::sin(pose.lean);
            // A positive lean moves what is above the line toward +x. At PI / 2 the height becomes
            // 0.27 - x, so a sphere centre at x = 0.5 ends at -0.23; negative heights mean the
            // part would reach into the ground.
            float x = t[0] * c + (t[1] - ground_line) * sn;
            float y = -t[0] * sn + (t[1] - ground_line) * c + ground_line;
            out.push_back({bodies[k], x, y, t[2], s.radius});
        }
    }
    return out;
}

// Lowest point over the spheres of one body.
float lowest(const std::vector<Placed>& spheres, int body) {
    // The start value is above any real part, so the first matching sphere replaces it. A body
    // without spheres gives 1e9 back.
    float low = 1e9f;
    for (const Placed& p : spheres)
        if (p.body == body)
            low = std::fmin(low, p.y - p.radius);
    return low;
}

TEST(BikeShapes, WheelsAreRingsOfTyreSpheres) {
    BikePtr bike = make_bike("crf250");
    const struct { const Shape* shape; const BikeWheel* wheel; } wheels[] = {
        {bike->front_wheel_shape, &bike->front_wheel}, {bike->rear_wheel_shape, &bike->rear_wheel}};
    for (const auto& w : wheels) {
        ASSERT_NE(w.shape, nullptr);
        const Shape* s = w.shape->source;
        ASSERT_GE(s->count, 12u);
        for (size_t i = 0; i < s->count; i++) {
            // The centres must lie in the plane x = 0, square to the axle, so that spinning the
            // wheel does not make its outline wobble.
            const ShapeSphere& sp = s->spheres[i];
            EXPECT_EQ(sp.x, 0);
            EXPECT_NEAR(std::hypot(sp.y, sp.z), w.wheel->ring_radius, 1e-5);
            EXPECT_NEAR(sp.radius, w.wheel->tube_radius, 1e-5);
        }
        // Neighbours overlap, so no gap lets another bike's sphere through.
        float gap = 2 * PI * w.wheel->ring_radius / s->count;
        // The spacing is measured along the arc, which is slightly longer than the straight
        // distance, so the check errs on the strict side. A ring of 0.75 with 12 spheres has a
        // spacing of about 0.39 and needs a tube radius above 0.196.
        EXPECT_LT(gap, 2 * w.wheel->tube_radius);
        // The bounding radius has to reach the outer edge of the tyre, or a contact there could be
        // ruled out before the spheres are compared.
        EXPECT_NEAR(s->bound_radius, w.wheel->ring_radius + w.wheel->tube_radius, 1e-5);
    }
}

TEST(BikeShapes, PartsClearTheGroundWhileRiding) {
    BikePtr bike = make_bike("crf250");
    ASSERT_TRUE(bike->frame_shape && bike->fork_upper_shape && bike->fork_lower_shape &&
                bike->swingarm_shape && bike->rider_shape);
    // The lowest slider position stands for the seated rider, and 0 for the standing one.
    const float low = bike->model.rider_low;
    const Pose riding[] = {
        {0, 0, 0},           {1, 0, 0},           {1, low, 0},          // full travel, standing and seated
        {0, 0, 0.87f},       {0, 0, -0.87f},      {0, low, 0.87f},      // 50 degrees of lean
        {0.5f, 0, PI / 4},   {0.5f, 0, -PI / 4},  {1, 0, 0.5f},
        // Full travel at racing lean (the steering controller leans to 45
        // degrees at full steer), standing and seated.
        {1, 0, PI / 4},      {1, 0, -PI / 4},     {1, low, PI / 4},     {1, low, -PI / 4},
        {1, 0, 0.87f},       {1, 0, -0.87f},
    };
    // The frame is not held to this clearance, and the wheels are left out because they are meant
    // to touch the ground.
    const int parts[] = {BIKE_BODY_FORK_UPPER, BIKE_BODY_FORK_LOWER, BIKE_BODY_SWINGARM, BIKE_BODY_RIDER};
    for (const Pose& pose : riding) {
        SCOPED_TRACE(testing::Message() << "compression " << pose.compression << " rider " << pose.rider
                                        << " lean " << pose.lean);
        std::vector<Placed> spheres = place_spheres(bike.get(), pose);
        for (int body : parts)
            EXPECT_GT(lowest(spheres, body), 0.05f) << "body " << body;
    }
}

TEST(BikeShapes, TheRiderTouchesFirstWhenTheBikeLiesOnItsSide) {
    BikePtr bike = make_bike("crf250");
    // Both sides are tried, since the shapes need not be mirror images of each other.
    for (float side : {1.0f, -1.0f}) {
        std::vector<Placed> spheres = place_spheres(bike.get(), {0, 0, side * PI / 2});
        float rider = lowest(spheres, BIKE_BODY_RIDER);
        // The pose is purely geometric and nothing holds the bike up, so the part that reaches
        // deepest below 0 is the one that would touch first in a real fall. The margin of 0.25
        // keeps the rider clearly ahead of the machine.
        EXPECT_LT(rider, -0.25f);
        for (int body : {BIKE_BODY_FRAME, BIKE_BODY_FORK_UPPER, BIKE_BODY_FORK_LOWER, BIKE_BODY_SWINGARM})
            EXPECT_LT(rider, lowest(spheres, body)) << "body " << body;
        // Already well before lying flat.
        std::vector<Placed> low = place_spheres(bike.get(), {0, 0, side * 1.35f});
        EXPECT_LT(lowest(low, BIKE_BODY_RIDER), 0);
    }
}

}  // namespace
