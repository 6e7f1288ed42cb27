/*
 * Reads a bike's joint angles, body velocities and wheel contacts and answers with forces, torques
 * and motor settings that the next dynamics step consumes. bike_control_tick is the entry point:
 * it may overwrite the dab and brake inputs, runs the helpers in a fixed order, then restores
 * those inputs. Between ticks the state lives in the Bike itself, chiefly gear, clutch_angle,
 * engine_speed and dab_amount. Motor settings stay in the joints until overwritten, whereas the
 * extra angular motors on the frame belong to the world's contact group. The steering, lean and
 * push functions at namespace level can also be called from outside.
 */
#include "race/bike_control.h"

#include <cmath>

#include "race/bike.h"
#include "race/lines_plan.h"
#include "race/bike_setup.h"
#include "race/contact_geom.h"
#include "race/world.h"
#include "track/gates.h"
#include "track/terrain.h"

// pickup_turn tests this for null before calling it, so a null hook drops the turn and leaves the
// work to roll_help.
void (*bike_pickup_target_hook)(Bike* bike, float out[3]) = lines_pickup_target;

namespace {

constexpr float PI = 3.14159265358979323846f;
constexpr float h = world_tick_seconds;

float clampf(float v, float lo, float hi) { return v < lo ? lo : (v > hi ? hi : v); }

// Angles of the clutch live in -pi..pi.
float wrap_once(float a) {
    // One correction is enough for the difference of two angles that each lie in -pi..pi. For
    // example 3 - (-3) = 6 becomes about -0.28, the short way round.
    if (a > PI)
        return a - 2 * PI;
    if (a < -PI)
        return a + 2 * PI;
    return a;
}

float wrap_fully(float a) {
    // An infinite angle would keep the loops below running forever, and a NaN would pass through
    // them into the stored clutch angle.
    if (!std::isfinite(a))
        return 0;
    while (a > PI)
        a -= 2 * PI;
    while (a < -PI)
        a += 2 * PI;
    return a;
}

bool touches(const BikeWheel& w) { return w.contact_depth > 0; }

// Compares squares to spare the root: the tyre slides when its surface moves faster than 2 ft/s at
// the contact.
bool slides(const BikeWheel& w) {
    const float* v = w.contact_vel;
    return v[0] * v[0] + v[1] * v[1] + v[2] * v[2] > 4;
}

// Roll (z) and pitch (x) rates: the frame's angular velocity in its own axes.
void frame_rates(dBodyID frame, float* roll, float* pitch) {
    const dReal* w = dBodyGetAngularVel(frame);
    dVector3 local;
    dBodyVectorFromWorld(frame, w[0], w[1], w[2], local);
    *roll = (float)local[2];
    *pitch = (float)local[0];
}

// Unit vector from steer_bottom to steer_top in the model's rest coordinates. The two points must
// differ, or the length to divide by is zero.
void steer_axis_rest(const Bike* bike, float s[3]) {
    const BikeModel& m = bike->model;
    for (int i = 0; i < 3; i++)
        s[i] = m.steer_top[i] - m.steer_bottom[i];
    float inv = 1 / std::sqrt(s[0] * s[0] + s[1] * s[1] + s[2] * s[2]);
    for (int i = 0; i < 3; i++)
        s[i] *= inv;
}

// ODE drives the joint toward velocity with at most max_force, so a max_force of 0 switches the
// motor off. The values persist in the joint, which is why a released brake has to be written as 0
// too.
void set_motor(dJointID j, bool slider, float velocity, float max_force) {
    if (slider) {
        dJointSetSliderParam(j, dParamVel, velocity);
        dJointSetSliderParam(j, dParamFMax, max_force);
    } else {
        dJointSetHingeParam(j, dParamVel, velocity);
        dJointSetHingeParam(j, dParamFMax, max_force);
    }
}

// A spring-damper as a motor pushing with force f.
void set_force_motor(dJointID j, bool slider, float f) {
    // The speed of 1000 is meant to be out of reach within a step, so the motor pushes with its
    // full limit, the size of f, and the sign of the speed gives the direction.
    set_motor(j, slider, f >= 0 ? 1000.0f : -1000.0f, std::fabs(f));
}

// Engine turns per turn of the rear wheel in the current gear.
float gear_total_ratio(const Bike* bike) {
    const BikeModel& m = bike->model;
    return m.primary_ratio * m.gear_ratio[bike->gear] * m.final_ratio;
}

// How far the clutch bites at this engine speed and wind-up.
float clutch_engagement(const Bike* bike, float rpm, float windup) {
    // With the wheel ahead of the engine (negative wind-up) or at high revs the lever alone
    // decides. Otherwise the clutch slips by itself at low revs: nothing at 5000 rpm, 0.5 at 6000,
    // full at 7000, and never more than the lever allows.
    if (windup < 0 || rpm > 7000)
        return bike->clutch;
    return std::fmin(bike->clutch, clampf((rpm - 5000) * 0.0005f, 0, 1));
}

// The nearest 500-rpm entry of the torque tables.
int torque_entry(float rpm) {
    // 1300 rpm gives 2.6 + 0.5 = 3.1, so entry 3 (1500 rpm); 1200 rpm gives 2.9, so entry 2. The
    // range tests come before the cast because converting an out-of-range float to int is
    // undefined; the negated test also catches NaN.
    float x = rpm * 0.002f + 0.5f;
    if (!(x >= 0))
        return 0;
    if (x >= BIKE_TORQUE_ENTRIES - 1)
        return BIKE_TORQUE_ENTRIES - 1;
    return (int)x;
}

// Ties the frame to the static world, with the axis given in world coordinates. The joint is made
// anew for each use and lasts until the contact group is emptied.
dJointID frame_angular_motor(Bike* bike, float ax, float ay, float az, float velocity, float max_torque) {
    dJointID j = dJointCreateAMotor(world_physics, world_contact_group);
    dJointAttach(j, bike->bodies[BIKE_BODY_FRAME], nullptr);
    dJointSetAMotorNumAxes(j, 1);
    dJointSetAMotorAxis(j, 0, 0, ax, ay, az);
    dJointSetAMotorParam(j, dParamVel, velocity);
    dJointSetAMotorParam(j, dParamFMax, max_torque);
    return j;
}

void steering_normal(Bike* bike) {
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    // d is the rider's share of the steering torque and s the stabilising share; they are summed
    // and limited at the end.
    float d = bike->steering_strength * bike->steer * bike->direct_steering;
    float s;
    float wf = (float)dJointGetHingeAngleRate(bike->joints[BIKE_JOINT_FRONT_AXLE]);
    // Roll can be steered against only while the front tyre grips and rolls; otherwise the other
    // branch just centres the fork.
    if (touches(bike->front_wheel) && wf > PI / 4) {
        float r, pitch;
        frame_rates(frame, &r, &pitch);
        float roll = r * bike->roll_damping;
        float vw = (bike->front_wheel.ring_radius + bike->front_wheel.tube_radius) * wf;
        if (vw < bike->slow_damping_speed) {
            // Fades the roll damping from slow_damping_factor at standstill to its full value at
            // slow_damping_speed, without a jump there.
            float t = clampf(vw / bike->slow_damping_speed, 0, 1);
            roll *= bike->slow_damping_factor + t * (1 - bike->slow_damping_factor);
        }
        float lean = bike_lean_angle(frame);
        // Equal signs mean the bike is still falling further over. Only then, and past the limit
        // angle, is damping raised; the factor starts at 1 at the limit, so the torque stays
        // continuous, and a bike coming upright is not held back.
        bool same_sign = (r >= 0) == (lean >= 0);
        if (same_sign && std::fabs(lean) > bike->roll_limit_angle)
            roll *= (std::fabs(lean) - bike->roll_limit_angle) * bike->roll_limit_factor + 1;
        s = roll + bike->leveling * lean;
        if (bike->direct_steering < 1) {
            // Steer to reach a roll rate that leans the bike toward the
            // commanded lean.
            float j = clampf((80 - bike->roll_damping) * 0.025f, 0, 1);
            // k falls from 1.125 at a roll damping of 40 to 0.875 at 80, so a strongly damped bike
            // is asked for slower rolls.
            float k = 0.875f + 0.25f * j;
            float target = clampf(2 * k * (-bike->steer * bike->roll_limit_angle - lean), -PI * k, PI * k);
            // Subtracts a dead band: roll rates within 0.125 rad/s of the target give c = 0, and c
            // reaches full strength at 0.375 rad/s off.
            float e = clampf(target - r, -0.125f, 0.125f);
            float c = clampf(4 * (r - target + e), -1, 1);
            // Blends by direct_steering: at 0 the lean controller steers alone, and toward 1 the
            // result approaches plain d, matching the case where this block is skipped.
            d = c * bike->steering_strength + bike->direct_steering * (d - c * bike->steering_strength);
        }
    } else {
        // Without rolling grip a spring pulls the steering back to straight ahead, and the rider's
        // torque counts only with the assist.
        s = -50 * (float)dJointGetHingeAngle(bike->joints[BIKE_JOINT_STEERING]);
        if (!(bike->assists & ASSIST_FREE_STEERING))
            d = 0;
    }
    bike_steer_torque(bike, clampf(1.5f * (s + d), -bike->max_steering_force, bike->max_steering_force));
}

void steering_arcade(Bike* bike) {
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    float lean = bike_lean_angle(frame);
    float target = -bike->steer * PI / 4;
    float j = clampf((bike->roll_damping - 40) * 0.025f, 0, 1);
    // Roll speed is proportional to the lean error up to 1/16 rad and constant beyond: 1.5 rad/s
    // at a roll damping of 40 or less, 1 rad/s at 80 or more. The taper keeps the motor from
    // overshooting the target lean.
    float speed = (1.5f - 0.5f * j) * 16 * std::fmin(std::fabs(lean - target), 1.0f / 16);
    if (!(lean < target))
        speed = -speed;
    const dReal* r = dBodyGetRotation(frame);
    frame_angular_motor(bike, (float)r[2], (float)r[6], (float)r[10], speed, 1000);
    // Steers the wheel into its own direction of travel, offset by up to half a radian by the
    // input.
    bike_steer_torque(bike, bike_steer_angle_control(bike, bike_front_slip_angle(bike) - 0.5f * bike->steer) *
                                bike->steering_strength);
    // Drag on a point far behind the frame turns the bike into its path.
    dVector3 p;
    dBodyGetRelPointVel(frame, 0, 0, 20, p);
    dBodyAddForceAtRelPos(frame, -0.25 * p[0], -0.25 * p[1], -0.25 * p[2], 0, 0, 20);
}

void auto_shift(Bike* bike) {
    float arm = (float)dJointGetHingeAngle(bike->joints[BIKE_JOINT_SWINGARM]);
    // Shifts only under throttle with the swingarm moved off the side its spring pushes toward.
    if (!(bike->assists & ASSIST_AUTO_SHIFT) || !(arm < -0.01f) || !(bike->throttle > 0) ||
        world_tick_count % 32 != 0)
        return;
    // A spinning or locked wheel says nothing useful about road speed, so no gear is chosen from
    // it.
    if (touches(bike->rear_wheel) && slides(bike->rear_wheel))
        return;
    float rate = (float)dJointGetHingeAngleRate(bike->joints[BIKE_JOINT_REAR_AXLE]);
    // Taken from the wheel rather than engine_speed, so a slipping clutch does not affect the
    // choice.
    float rpm = rate * gear_total_ratio(bike) * 60 / (2 * PI);
    int g;
    if (rpm < bike->model.shift_down_rpm)
        g = bike->gear - 1;
    else if (rpm > bike->model.shift_up_rpm)
        g = bike->gear + 1;
    else
        return;
    // g may be -1 when first gear asks for a lower one, so it must pass through bike_valid_gear
    // before it becomes an index.
    bike->gear = bike_valid_gear(bike, g);
}

// Clutch, engine torque and engine speed.
void drive_train(Bike* bike) {
    dBodyID rear = bike->bodies[BIKE_BODY_REAR_WHEEL];
    dBodyID swingarm = bike->bodies[BIKE_BODY_SWINGARM];
    float aw = (float)dJointGetHingeAngle(bike->joints[BIKE_JOINT_REAR_AXLE]);
    float rpm = bike_engine_rpm(bike);
    const float limit_angle = PI / 4;

    // The clutch is a torsion spring between the engine side and the wheel.
    float k = wrap_once(bike->clutch_angle - aw);
    // The clutch holds at most e times 45 degrees of wind-up. Anything more slips away by moving
    // the engine side toward the wheel.
    float e = clutch_engagement(bike, rpm, k);
    if (k > e * limit_angle)
        bike->clutch_angle = aw + e * limit_angle;
    if (k < -e * limit_angle)
        bike->clutch_angle = aw - e * limit_angle;
    float tc = k * e * 10000;
    // Rolling forward (-z) is a turn about -x, hence the minus sign for driving torque. The
    // swingarm takes the opposite torque, so the pair adds no net turn to the bike.
    dBodyAddRelTorque(rear, -tc, 0, 0);
    dBodyAddRelTorque(swingarm, tc, 0, 0);

    const BikeModel& m = bike->model;
    int i = torque_entry(rpm);
    // The throttle interpolates between the closed and open torque curves at this engine speed.
    float te = m.torque_closed[i] + bike->throttle * (m.torque_open[i] - m.torque_closed[i]);
    if (bike->assists & ASSIST_STOP_WHEELIES) {
        float roll, pitch;
        frame_rates(bike->bodies[BIKE_BODY_FRAME], &roll, &pitch);
        // A positive pitch rate raises the nose. Drive stays cut unless the nose is already
        // dropping faster than 1/32 rad/s; the minimum with 0 keeps engine braking.
        if (!touches(bike->front_wheel) && touches(bike->rear_wheel) && pitch > -1.0f / 32)
            te = std::fmin(te, 0.0f);
    }

    // The engine reacts to the wind-up left after the limit.
    float wind = wrap_once(bike->clutch_angle - aw);
    float e2 = clutch_engagement(bike, rpm, wind);
    float start = bike->clutch_angle;
    if (wind > e2 * limit_angle)
        start = aw + e2 * limit_angle;
    else if (wind < -e2 * limit_angle)
        start = aw - e2 * limit_angle;
    float g = gear_total_ratio(bike);
    if (!(g > 0))
        g = 1;  // a gear the model lacks never gets here; no division by zero anyway
    // The clutch angle is measured at wheel speed, so its torque reaches the engine divided by the
    // gear ratio, and the engine's speed is divided by the same ratio when the angle advances
    // below.
    bike->engine_speed += h * (te - wind * e2 * 10000 / g) / bike->engine_inertia;
    if (!std::isfinite(bike->engine_speed))
        bike->engine_speed = 0;
    bike->clutch_angle = wrap_fully(start + h * bike->engine_speed / g);
}

void brakes(Bike* bike) {
    float front = bike->front_brake * 250;
    if ((bike->assists & ASSIST_FRONT_ANTILOCK) && touches(bike->front_wheel) && slides(bike->front_wheel))
        front = 0;
    if ((bike->assists & ASSIST_STOP_WHEELIES) && touches(bike->front_wheel) && !touches(bike->rear_wheel))
        front = 0;
    float rear = bike->rear_brake * 250;
    if ((bike->assists & ASSIST_REAR_ANTILOCK) && touches(bike->rear_wheel) && slides(bike->rear_wheel))
        rear = 0;
    // A motor with target speed 0 can only oppose the spin, up to 250 at full lever, so it holds a
    // stopped wheel without driving it backward.
    set_motor(bike->joints[BIKE_JOINT_FRONT_AXLE], false, 0, front);
    set_motor(bike->joints[BIKE_JOINT_REAR_AXLE], false, 0, rear);
}

// Damps every turn of the front wheel but its spin.
void steering_damping(Bike* bike) {
    dBodyID wheel = bike->bodies[BIKE_BODY_FRONT_WHEEL];
    const dReal* w = dBodyGetAngularVel(wheel);
    dVector3 a;
    dBodyVectorToWorld(wheel, 1, 0, 0, a);
    // The part of the turn along the axle is the wheel's spin; subtracting it leaves what is
    // damped. The frame takes the opposite torque.
    dReal spin = w[0] * a[0] + w[1] * a[1] + w[2] * a[2];
    dReal t[3];
    for (int i = 0; i < 3; i++)
        t[i] = bike->steering_damping * (spin * a[i] - w[i]);
    dBodyAddTorque(wheel, t[0], t[1], t[2]);
    dBodyAddTorque(bike->bodies[BIKE_BODY_FRAME], -t[0], -t[1], -t[2]);
}

// Cancels on the frame the net force and torque the joints passed between
// the bodies in the last step.
void joint_reaction_balance(Bike* bike) {
    // For a perfect action and reaction pair the sums are zero, so what remains is the solver's
    // leftover. It reads the feedback of the last step and is meaningless before one has run.
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    dReal f[3] = {0, 0, 0}, t[3] = {0, 0, 0};
    for (int k = 0; k < BIKE_JOINT_COUNT; k++) {
        const dJointFeedback& fb = bike->joint_feedback[k];
        dBodyID b1 = dJointGetBody(bike->joints[k], 0);
        dBodyID b2 = dJointGetBody(bike->joints[k], 1);
        // Arms run from the frame's position, where the correction is applied. A missing body
        // means the joint's other side is the world, and its arm stays zero.
        dReal r1[3] = {0, 0, 0}, r2[3] = {0, 0, 0};
        if (b1) {
            const dReal* p1 = dBodyGetPosition(b1);
            for (int i = 0; i < 3; i++)
                r1[i] = p1[i] - p[i];
        }
        if (b2) {
            const dReal* p2 = dBodyGetPosition(b2);
            for (int i = 0; i < 3; i++)
                r2[i] = p2[i] - p[i];
        }
        for (int i = 0; i < 3; i++) {
            int a = (i + 1) % 3, b = (i + 2) % 3;
            f[i] += fb.f1[i] + fb.f2[i];
            t[i] += fb.t1[i] + fb.t2[i] + (r1[a] * fb.f1[b] - r1[b] * fb.f1[a]) +
                    (r2[a] * fb.f2[b] - r2[b] * fb.f2[a]);
        }
    }
    dBodyAddForce(frame, -f[0], -f[1], -f[2]);
    dBodyAddTorque(frame, -t[0], -t[1], -t[2]);
}

// Turning toward the racing line while a slow, leaning bike is picked up.
// Returns true when the bike is being lifted (no roll help then).
bool pickup_turn(Bike* bike, float lean, float s2) {
    float abs_lean = std::fabs(lean);
    // Needs a speed below 5 ft/s, a lean between 22.5 and 63 degrees, and at least one gate passed
    // on a track that has gates.
    if (!(s2 < 25) || !(abs_lean > PI / 8 && abs_lean < 0.35f * PI) || gates_checkpoint_count == 0 ||
        bike->gates_passed <= 0 || !bike_pickup_target_hook)
        return false;
    float target[3];
    bike_pickup_target_hook(bike, target);
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    const dReal* p = dBodyGetPosition(frame);
    for (int i = 0; i < 3; i++)
        target[i] -= (float)p[i];
    const dReal* r = dBodyGetRotation(frame);
    float hx = (float)r[2], hz = (float)r[10];
    float hl2 = hx * hx + hz * hz;
    // A frame pointing almost straight up or down has hardly any heading; its short vector is left
    // as it is instead of being blown up by the division.
    if (hl2 > 1.0f / 1024) {
        float inv = 1 / std::sqrt(hl2);
        hx *= inv;
        hz *= inv;
    }
    float along = target[0] * hx + target[2] * hz;  // > 0: the target lies behind
    float side = target[0] * hz - target[2] * hx;
    float weight = bike->total_mass * 320;
    // Lifts when the target is behind or at least a quarter as far to the side as ahead. With the
    // target 20 ft ahead, 5 ft to the side lifts at full torque, while 2 ft gives 2 / 5 = 0.4 of
    // it and no lift. In that second case along is negative, so the division is sound.
    bool lift = along >= 0 || -0.25f * along <= std::fabs(side);
    float max_torque = lift ? weight : std::fabs(side / (0.25f * along)) * weight;
    frame_angular_motor(bike, 0, 1, 0, side >= 0 ? -PI / 2 : PI / 2, max_torque);
    if (!lift)
        return false;
    const BikeWheel* wheels[2] = {&bike->front_wheel, &bike->rear_wheel};
    for (const BikeWheel* w : wheels)
        if (touches(*w))
            dBodyAddForce(w->body, 0, bike->total_mass * 32, 0);
    return true;
}

void roll_help(Bike* bike, float lean) {
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    float r, pitch;
    frame_rates(frame, &r, &pitch);
    float abs_lean = std::fabs(lean);
    // Aims for a roll rate back toward upright, 45 degrees a second, shrinking near upright: a
    // lean of 0.1 rad asks for 0.4 rad/s.
    float target = lean >= 0 ? -PI / 4 : PI / 4;
    if (abs_lean < PI / 16)
        target *= abs_lean * 16 / PI;
    float push = 0;
    // Pushes only while the bike rolls upright more slowly than that, so it is never thrown over
    // to the other side at speed.
    if (target > 0 && target > r)
        push = -400;
    else if (target < 0 && target < r)
        push = 400;
    if (abs_lean < PI / 32)
        push *= abs_lean * 32 / PI;
    const dReal* rot = dBodyGetRotation(frame);
    // Within 45 degrees of upright a sideways push above the origin rolls the bike; lying flatter,
    // the same strength lifts that point straight up.
    if (rot[5] >= 0.707)
        dBodyAddRelForceAtRelPos(frame, push, 0, 0, 0, 4, 0);
    else
        dBodyAddForceAtRelPos(frame, 0, std::fabs(push), 0, 0, 4, 0);
}

void dab(Bike* bike, float s2) {
    const dReal* rp = dBodyGetPosition(bike->bodies[BIKE_BODY_RIDER]);
    float centre[3] = {(float)rp[0], (float)rp[1], (float)rp[2]};
    float point[3], normal[3], depth;
    // The speed first: the probe is only needed for a slow bike.
    if (s2 > bike_dab_speed * bike_dab_speed ||
        !contact_sphere_terrain_probe(track_terrain, centre, bike->model.rider_pos[1] + 1, point, normal, &depth))
        return;
    // bike_control_tick takes 4 * h off again in the same tick, so the foot goes down and comes up
    // at the same net rate, in about a quarter of a second.
    bike->dab_amount = std::fmin(bike->dab_amount + 8 * h, 1.0f);
    if (bike->assists & ASSIST_ARCADE)
        return;
    float lean = bike_lean_angle(bike->bodies[BIKE_BODY_FRAME]);
    if (pickup_turn(bike, lean, s2))
        return;
    roll_help(bike, lean);
}

}  // namespace

void bike_steer_torque(Bike* bike, float torque) {
    float s[3];
    steer_axis_rest(bike, s);
    dVector3 a;
    dBodyVectorToWorld(bike->bodies[BIKE_BODY_FRAME], s[0], s[1], s[2], a);
    dBodyAddTorque(bike->bodies[BIKE_BODY_FRONT_WHEEL], a[0] * torque, a[1] * torque, a[2] * torque);
    dBodyAddTorque(bike->bodies[BIKE_BODY_FRAME], -a[0] * torque, -a[1] * torque, -a[2] * torque);
}

float bike_front_slip_angle(const Bike* bike) {
    const dReal* v = dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRONT_WHEEL]);
    dVector3 l;
    // The upper fork turns with the steering, so in its axes the sideways speed is simply x; g is
    // the backward speed at right angles to the steering axis. Moving 10 ft/s ahead and 1 to the
    // right gives about -0.1.
    dBodyVectorFromWorld(bike->bodies[BIKE_BODY_FORK_UPPER], v[0], v[1], v[2], l);
    float s[3];
    steer_axis_rest(bike, s);
    float vx = (float)l[0];
    float g = (float)l[1] * -s[2] + (float)l[2] * s[1];
    if (!(vx * vx + g * g > 1))
        return 0;
    return -std::atan2(vx, -g);
}

float bike_steer_angle_control(const Bike* bike, float target) {
    float a = (float)dJointGetHingeAngle(bike->joints[BIKE_JOINT_STEERING]);
    float w = (float)dJointGetHingeAngleRate(bike->joints[BIKE_JOINT_STEERING]);
    float c = target - a;
    float d;
    if (c < -0.25f) {
        // Equals the limit of the other branch, where 8 * (0.25 - 1/32) = 1.75, so the wanted rate
        // is capped alike on both sides. Subtracting the present rate w damps the hinge even
        // inside the dead band.
        d = -1.75f - w;
    } else {
        c = std::fmin(c, 0.25f);
        const float band = 1.0f / 32;
        c = c <= -band ? c + band : (c >= band ? c - band : 0);
        d = 8 * c - w;
    }
    const float band2 = 1.0f / 2400;
    d = d >= band2 ? d - band2 : (d <= -band2 ? d + band2 : 0);
    return clampf(d / 2, -2.0f / 3, 2.0f / 3);
}

float bike_lean_angle(dBodyID body) {
    const dReal* r = dBodyGetRotation(body);
    // Forward is the body's -z axis, up its y axis (columns of the rotation).
    float fx = (float)-r[2], fz = (float)-r[10];
    float ux = (float)r[1], uz = (float)r[9];
    float len = std::sqrt(fx * fx + fz * fz);
    if (!(len > 1e-4f))
        return 0;
    float sx = -fz / len, sz = fx / len;
    // c is the up axis measured along the rider's right: leaning 30 degrees right gives 0.5, and
    // acos(0.5) - 90 degrees = -30 degrees. The clamp keeps rounding from pushing acos into NaN.
    float c = clampf(ux * sx + uz * sz, -1, 1);
    return std::acos(c) - PI / 2;
}

void bike_push_toward_velocity(dBodyID body, float strength, const float target[3]) {
    const dReal* v = dBodyGetLinearVel(body);
    float d[3] = {(float)v[0] - target[0], (float)v[1] - target[1], (float)v[2] - target[2]};
    float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
    if (!(len >= 0.25f))
        return;
    // No force within 0.25 ft/s of the target, full strength from 1.5 ft/s off. The vertical
    // difference counts in the length, but the force stays horizontal.
    float k = -strength * clampf((len - 0.25f) * 0.8f, 0, 1) / len;
    dBodyAddForce(body, k * d[0], 0, k * d[2]);
}

void bike_control_tick(Bike* bike) {
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    // The assists below overwrite these inputs for this tick; without the restore at the end an
    // automatic brake would stay on as if the rider held it.
    const float saved_dab = bike->dab_input;
    const float saved_front = bike->front_brake;
    const float saved_rear = bike->rear_brake;
    const dReal* v = dBodyGetLinearVel(frame);
    const float s2 = (float)(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    const float slow2 = bike_slow_speed * bike_slow_speed;

    // Backing up overrides automatic dabbing.
    if (bike->back_up > 0 && s2 < slow2) {
        bike->dab_input = 1;
        const dReal* r = dBodyGetRotation(frame);
        // Swings between 0 and 2 over 128 ticks, so the bike is paddled backward (+z) in pushes of
        // up to 2 ft/s.
        float pulse = 1 + std::sin(2 * PI / 127 * (float)(world_tick_count & 127));
        float target[3] = {(float)r[2] * pulse, (float)r[6] * pulse, (float)r[10] * pulse};
        bike_push_toward_velocity(frame, 2000, target);
    } else if ((bike->assists & ASSIST_AUTO_DAB) && (bike->throttle == 0 || bike->clutch == 0) &&
               s2 < bike_dab_speed * bike_dab_speed) {
        bike->dab_input = 1;
        if (s2 < slow2) {
            bike->front_brake = 1;
            bike->rear_brake = 1;
            const float still[3] = {0, 0, 0};
            bike_push_toward_velocity(frame, 1000, still);
        }
    }

    // Rider seat: sits down while dabbing, else stands at about 0.66 of the
    // slider's range.
    const BikeModel& m = bike->model;
    dJointID seat = bike->joints[BIKE_JOINT_RIDER];
    if (bike->dab_input != 0) {
        set_motor(seat, true, -2.5f, 25);
    } else {
        // u is 0 at the low end of the slider and 1 at the high end. Speed and force grow with the
        // distance from 0.66: at u = 0 the seat rises at 2.5 with force 300, at u = 1 it sinks at
        // about 1.03 with force 306.
        float u = ((float)dJointGetSliderPosition(seat) - m.rider_low) / (m.rider_high - m.rider_low);
        if (u >= 0.75f)
            set_motor(seat, true, (0.66f - u) / 0.33f, 100 + (u - 0.66f) * 200 / 0.33f);
        else
            set_motor(seat, true, 1.25f * (0.66f - u) / 0.33f, 100 + (0.66f - u) * 100 / 0.33f);
    }

    // Suspension: springs preloaded against the extension stops.
    dJointID fork = bike->joints[BIKE_JOINT_FORK];
    // The spring's rest point lies travel / 16 beyond zero, so at position 0 and at rest it still
    // pushes with fork_travel * fork_spring / 16.
    float ff = -(float)dJointGetSliderPositionRate(fork) * m.fork_damping -
               ((float)dJointGetSliderPosition(fork) - m.fork_travel / 16) * m.fork_spring;
    set_force_motor(fork, true, ff);
    dJointID arm = bike->joints[BIKE_JOINT_SWINGARM];
    float fa = -(float)dJointGetHingeAngleRate(arm) * m.rear_damping -
               ((float)dJointGetHingeAngle(arm) - m.swingarm_travel / 16) * m.rear_spring;
    set_force_motor(arm, false, fa);

    if (bike->assists & ASSIST_ARCADE)
        steering_arcade(bike);
    else
        steering_normal(bike);

    // Shifting comes before the drive train so that the new ratio applies in this tick, and the
    // brakes come after the assists above have set their inputs.
    auto_shift(bike);
    drive_train(bike);
    brakes(bike);
    steering_damping(bike);
    joint_reaction_balance(bike);

    if (bike->dab_input != 0)
        dab(bike, s2);

    bike->dab_input = saved_dab;
    bike->front_brake = saved_front;
    bike->rear_brake = saved_rear;
    bike->dab_amount = std::fmax(bike->dab_amount - 4 * h, 0.0f);
}
