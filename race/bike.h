// One bike with its rider: a copy of its model row, seven dynamics bodies
// joined by six joints, the two wheel contact records, control inputs,
// engine and gearbox state, race and auto-pilot state, handling values,
// assets and flags.  Building, posing and freeing a bike live here too.
#pragma once
#include <ode/ode.h>

#include "race/bike_models.h"
#include "track/track.h"
#include "resources/util.h"

struct MeshPart;
struct Shape;

// Indices of Bike::bodies.
enum {
    BIKE_BODY_FRAME,
    BIKE_BODY_FRONT_WHEEL,
    BIKE_BODY_REAR_WHEEL,
    BIKE_BODY_FORK_UPPER,
    BIKE_BODY_FORK_LOWER,
    BIKE_BODY_SWINGARM,
    BIKE_BODY_RIDER,
    BIKE_BODY_COUNT
};

// Indices of Bike::joints and Bike::joint_feedback.
enum {
    BIKE_JOINT_FRONT_AXLE,   // hinge: fork lower, front wheel
    BIKE_JOINT_REAR_AXLE,    // hinge: swingarm, rear wheel
    BIKE_JOINT_STEERING,     // hinge: fork upper, frame
    BIKE_JOINT_FORK,         // slider: fork upper, fork lower
    BIKE_JOINT_SWINGARM,     // hinge: swingarm, frame
    BIKE_JOINT_RIDER,        // slider: rider, frame
    BIKE_JOINT_COUNT
};

// Assist bits of Bike::assists.
enum : unsigned char {
    ASSIST_FREE_STEERING = 0x01,   // direct steering also with the front wheel free or slow
    ASSIST_STOP_WHEELIES = 0x02,   // no drive in a wheelie, no front brake on the front alone
    ASSIST_FRONT_ANTILOCK = 0x04,  // front brake released while the front contact slides
    ASSIST_REAR_ANTILOCK = 0x08,   // rear brake released while the rear contact slides
    ASSIST_AUTO_SHIFT = 0x10,      // shifting every 32 ticks
    ASSIST_AUTO_DAB = 0x20,        // sit, brake and put a foot down when slow
    ASSIST_ARCADE = 0x40,          // motor-driven leaning, lean-scaled grip
};

// Bike::incident.
enum {
    INCIDENT_NONE = 0,
    INCIDENT_NEW = 1,    // a body part touched the ground, or the bike stands still
    INCIDENT_NOTED = 2,  // handled by race progress; cleared at the next gate
};

// Below this speed (ft/s) a bike counts as standing: backing up, braking to
// a halt, the pick-up help.
inline constexpr float bike_slow_speed = 5;
// Below this speed (ft/s) the rider puts a foot down.
inline constexpr float bike_dab_speed = 10;

// LinePoint, one point of a racing line, is the track's line-storage record.

struct BikeWheel {
    dBodyID body;
    float axle[3];            // in the wheel body's frame, always (1, 0, 0)
    float ring_radius;
    float tube_radius;
    float contact_pos[3];     // world contact point of this tick
    float contact_vel[3];     // tyre surface velocity at the contact point
    float contact_normal[3];
    float contact_depth;      // > 0: the wheel touches this tick
    dJointFeedback contact_feedback;
};

struct Bike {
    BikeModel model;
    dBodyID bodies[BIKE_BODY_COUNT];
    dJointID joints[BIKE_JOINT_COUNT];
    dJointFeedback joint_feedback[BIKE_JOINT_COUNT];
    BikeWheel front_wheel;
    BikeWheel rear_wheel;

    // Control inputs.
    float throttle;     // 0..1
    float clutch;       // 0..1, 1 = engaged (lever released)
    float front_brake;  // 0..1
    float rear_brake;   // 0..1
    float steer;        // -1..1
    float dab_input;    // 0..1: sit, foot down
    float dab_amount;   // 0..1: how far the foot is down (state)
    float back_up;      // 0..1

    int gear;           // 0..5 for first to sixth; there is no neutral
    int last_shift;     // last shift input: -1, 0 or 1

    float clutch_angle;    // engine side of the clutch, -pi..pi
    float engine_speed;    // rad/s
    float engine_inertia;

    // Race progress.
    int gates_passed;
    GrowArray gate_log;    // int: tick of each course position crossed

    // Racing lines.
    GrowArray recording[2];   // LinePoint, one per segment parity
    int recording_canceled;   // one bit per recording buffer
    GrowArray own_line;       // LinePoint: the robot's spliced line

    // Auto pilot.
    int next_segment;
    int line_index;
    int advance_tick;
    int headway_tick;      // last headway: an advance 10 ft or more from the last headway's place
    float headway_x, headway_z;  // where the bike was then (a fresh place in recovery makes no headway; nor does creeping)
    int locked_tick;       // recovering and touching another bike since this tick, -1 = not
    int fresh_tick;        // last fresh place on the line in recovery, -1 = none
    int stuck_count;
    int personality;       // row of autopilot_personalities, 0 = not a robot
    float reaction;        // seconds
    int line_ids[4];       // indexed by segment % 4

    float total_mass;

    // Handling values.
    float roll_damping;
    float leveling;
    float roll_limit_factor;
    float roll_limit_angle;  // radians
    float steering_damping;
    float steering_strength;
    float max_steering_force;
    float direct_steering;
    float slow_damping_speed;
    float slow_damping_factor;

    // Assets, in the order of the model's asset names.
    MeshPart* frame_mesh;
    Shape* frame_shape;
    int bike_texture;
    MeshPart* fork_upper_mesh;
    Shape* fork_upper_shape;
    MeshPart* fork_lower_mesh;
    Shape* fork_lower_shape;
    MeshPart* swingarm_mesh;
    Shape* swingarm_shape;
    MeshPart* front_wheel_mesh;
    Shape* front_wheel_shape;
    MeshPart* rear_wheel_mesh;
    Shape* rear_wheel_shape;
    int wheel_texture;
    MeshPart* torso_mesh;
    MeshPart* head_mesh;
    MeshPart* arm_upper_left_mesh;
    MeshPart* arm_upper_right_mesh;
    MeshPart* arm_lower_left_mesh;
    MeshPart* arm_lower_right_mesh;
    MeshPart* leg_upper_left_mesh;
    MeshPart* leg_upper_right_mesh;
    MeshPart* leg_lower_left_mesh;
    MeshPart* leg_lower_right_mesh;
    Shape* rider_shape;
    int rider_texture;
    MeshPart* side_plates_mesh;
    MeshPart* front_plate_mesh;
    MeshPart* back_plate_mesh;
    int number_texture;

    char number[8];      // rider number text, at most 7 characters
    int slot;            // gate slot 0..39
    int contact_tick;    // last tick of a bike-against-bike contact, -1 = none
    int incident;        // INCIDENT_*
    int finished;
    unsigned char assists;

    // Where the frame last was with a finite position, and its heading then
    // (see bike_keep_finite).
    float last_finite_pos[3];
    float last_finite_heading;
};

// Builds a bike of the named model for a gate slot; NULL when no model has
// that name.  Use it only after bike_reset_pose.
Bike* bike_create(const char* model_name, int slot, const char* number_text);
void bike_destroy(Bike* bike);

// Rest pose (standing upright at the origin, heading -z) and cleared state.
void bike_reset_pose(Bike* bike);
// Sets every body's rotation to the rotation by angle about the axis and
// turns every body position by it about the world origin; velocities stay.
void bike_rotate(Bike* bike, float ax, float ay, float az, float angle);
void bike_translate(Bike* bike, float dx, float dy, float dz);
void bike_disable_bodies(Bike* bike);
void bike_enable_bodies(Bike* bike);

// Hub sphere plus a ring of 16 tyre spheres, centred on the body origin.
void bike_set_wheel_mass(dBodyID body, const BikeModelWheel* wheel);

// Rotation matrix (row-major) of a unit quaternion w, x, y, z.
void bike_quat_to_matrix(float out[9], float w, float x, float y, float z);
// The rotation vector about axis that turns a toward a + d; written into
// axis (a is projected onto the plane of the rotation and normalised).
void bike_axis_rotation_vector(float axis[3], float a[3], const float d[3]);
// Angular velocity that turns orientation q0 into q1 within one tick
// (quaternions w, x, y, z).
void bike_quat_angular_velocity(float out[3], const double q0[4], const double q1[4]);

// After a dynamics step: remembers the frame position while every body is
// finite; when a body is not, prints a line on standard error and puts the
// bike back upright and at rest where its frame last was finite.  Returns 1
// when the bike had to be put back.
int bike_keep_finite(Bike* bike);

// Read accessors.
int bike_has_incident(const Bike* bike);       // incident and not finished
float bike_get_clutch(const Bike* bike);
dBodyID bike_get_rider_body(const Bike* bike);
int bike_get_gear(const Bike* bike);
const char* bike_get_model_name(const Bike* bike);
const char* bike_get_number_text(const Bike* bike);
float bike_get_rev_limit(const Bike* bike);
float bike_get_throttle(const Bike* bike);
int bike_has_finished(const Bike* bike);
int bike_is_two_stroke(const Bike* bike);
float bike_engine_rpm(const Bike* bike);
