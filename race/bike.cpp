#include "race/bike.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "race/world.h"
#include "resources/mesh.h"
#include "resources/shape.h"
#include "resources/tex.h"
#include "track/terrain.h"

namespace {

constexpr float PI = 3.14159265358979323846f;

// dBodySetMass insists on a centre of mass exactly at the body origin; sums
// of symmetric parts leave rounding residue, so move the mass there and clear
// what is left.
void set_mass_centred(dBodyID body, dMass* m) {
    // dMassTranslate also corrects the inertia for the shift, so the tensor stays about the centre
    // of mass. Zeroing c alone would not do that.
    dMassTranslate(m, -m->c[0], -m->c[1], -m->c[2]);
    m->c[0] = m->c[1] = m->c[2] = 0;
    dBodySetMass(body, m);
}

// Models the fork as two upright cylinders, each with half of fork_mass, set half the spacing to
// either side. The upper and lower fork bodies are both given this same mass.
void set_fork_mass(dBodyID body, const BikeModel& m) {
    dMass sum, leg;
    dMassSetZero(&sum);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetCylinderTotal(&leg, m.fork_mass / 2, 2, m.fork_spacing / 8, m.fork_length * 2 / 3);
        dMassTranslate(&leg, side * m.fork_spacing / 2, 0, 0);
        dMassAdd(&sum, &leg);
    }
    // Line the legs up with the steering axis.
    float dy = m.steer_bottom[1] - m.steer_top[1];
    float dz = m.steer_bottom[2] - m.steer_top[2];
    dMatrix3 r;
    // The cylinders start along y, and a turn about x by atan(dz / dy) lays them along the
    // steering line. With dy = -1 and dz = -0.5 the angle is about 26.6 degrees, which takes y to
    // (0, 0.894, 0.447), parallel to that line. The ratio makes it irrelevant which end is higher.
    dRFromAxisAndAngle(r, 1, 0, 0, std::atan(dz / dy));
    dMassRotate(&sum, r);
    set_mass_centred(body, &sum);
}

// Models the swingarm as two square bars, as long as the distance from pivot to rear axle and half
// the frame width to either side.
void set_swingarm_mass(dBodyID body, const BikeModel& m) {
    float dy = m.rear_wheel.axle_pos[1] - m.swingarm_pivot[1];
    float dz = m.rear_wheel.axle_pos[2] - m.swingarm_pivot[2];
    float length = std::sqrt(dy * dy + dz * dz);
    float side_len = m.frame_box[0] / 4;
    dMass sum, arm;
    dMassSetZero(&sum);
    for (int side = -1; side <= 1; side += 2) {
        dMassSetBoxTotal(&arm, m.swingarm_mass, side_len, side_len, length);
        dMassTranslate(&arm, side * m.frame_box[0] / 2, 0, 0);
        dMassAdd(&sum, &arm);
    }
    dMatrix3 r;
    // The bars start along z. A positive turn about x tips +z towards -y, hence the minus sign to
    // make them follow the slope dy / dz.
    dRFromAxisAndAngle(r, 1, 0, 0, -std::atan(dy / dz));
    dMassRotate(&sum, r);
    set_mass_centred(body, &sum);
}

// Anchor and axis are in world coordinates. ODE stores them relative to the attached bodies, so
// the bodies must already be in place and attached before either is set; the angle then reads zero
// in that pose.
dJointID make_hinge(dBodyID first, dBodyID second, const float anchor[3], float ax, float ay,
                    float az) {
    dJointID j = dJointCreateHinge(world_physics, nullptr);
    dJointAttach(j, first, second);
    dJointSetHingeAnchor(j, anchor[0], anchor[1], anchor[2]);
    dJointSetHingeAxis(j, ax, ay, az);
    return j;
}

// As with the hinge, position zero is the pose in which the axis is set, so low and high are
// distances from the rest pose. A bounce of 0 makes the stops absorb the impact instead of
// throwing the part back.
dJointID make_slider(dBodyID first, dBodyID second, float ax, float ay, float az, float low,
                     float high) {
    dJointID j = dJointCreateSlider(world_physics, nullptr);
    dJointAttach(j, first, second);
    dJointSetSliderAxis(j, ax, ay, az);
    dJointSetSliderParam(j, dParamBounce, 0);
    dJointSetSliderParam(j, dParamLoStop, low);
    dJointSetSliderParam(j, dParamHiStop, high);
    return j;
}

// World position of a body in the rest pose, pointing into the bike's own model copy. That copy
// must be filled in first. The rider is the default case.
const float* rest_position(const Bike* bike, int body) {
    const BikeModel& m = bike->model;
    switch (body) {
    case BIKE_BODY_FRAME: return m.frame_pos;
    case BIKE_BODY_FRONT_WHEEL: return m.front_wheel.axle_pos;
    case BIKE_BODY_REAR_WHEEL: return m.rear_wheel.axle_pos;
    case BIKE_BODY_FORK_UPPER: return m.steer_top;
    case BIKE_BODY_FORK_LOWER: return m.steer_bottom;
    case BIKE_BODY_SWINGARM: return m.swingarm_pos;
    default: return m.rider_pos;
    }
}

// Sets pose and velocities only; engine, inputs and race state are left to the caller. With every
// rotation at identity, the bodies are in the state bike_rotate expects.
void put_at_rest(Bike* bike) {
    dMatrix3 identity;
    dRSetIdentity(identity);
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodyID b = bike->bodies[i];
        const float* p = rest_position(bike, i);
        dBodySetPosition(b, p[0], p[1], p[2]);
        dBodySetRotation(b, identity);
        dBodySetLinearVel(b, 0, 0, 0);
        dBodySetAngularVel(b, 0, 0, 0);
    }
}

// Gives null when the mesh is not available, whether or not it is reported, so the caller stores
// the null and carries on.
MeshPart* load_mesh(const char* path, bool report) {
    MeshPart* mesh = mesh_get(path);
    if (!mesh && report)
        std::fprintf(stderr, "Can't load %s\n", path);
    return mesh;
}

void init_wheel(BikeWheel* w, dBodyID body, const BikeModelWheel& mw) {
    w->body = body;
    // The axle is the x axis, which matches the hinge axes and the identity rotation of the rest
    // pose.
    w->axle[0] = 1;
    w->axle[1] = 0;
    w->axle[2] = 0;
    w->ring_radius = mw.ring_radius;
    w->tube_radius = mw.tube_radius;
}

// Squared length of k, enough for comparing lengths without a square root.
float cross_dot_sq(const float k[3]) { return k[0] * k[0] + k[1] * k[1] + k[2] * k[2]; }

void cross(float out[3], const float a[3], const float b[3]) {
    // Computed into locals first, so out may be the same array as a or b.
    float x = a[1] * b[2] - a[2] * b[1];
    float y = a[2] * b[0] - a[0] * b[2];
    float z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

float dot(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// Checks position, orientation and both velocities, since a NaN or infinity in one of them spreads
// to the others in later steps.
bool body_finite(dBodyID b) {
    const dReal* p = dBodyGetPosition(b);
    const dReal* q = dBodyGetQuaternion(b);
    const dReal* v = dBodyGetLinearVel(b);
    const dReal* w = dBodyGetAngularVel(b);
    for (int i = 0; i < 3; i++)
        if (!std::isfinite(p[i]) || !std::isfinite(v[i]) || !std::isfinite(w[i]))
            return false;
    for (int i = 0; i < 4; i++)
        if (!std::isfinite(q[i]))
            return false;
    return true;
}

}  // namespace

// Returns null for an unknown model before anything is allocated. The caller owns the result and
// releases it with bike_destroy.
Bike* bike_create(const char* model_name, int slot, const char* number_text) {
    const BikeModel* model = bike_models_find(model_name);
    if (!model)
        return nullptr;
    // Zeroed memory, so a field not set below starts at 0 or null.
    Bike* bike = static_cast<Bike*>(xcalloc(1, sizeof(Bike)));
    const char* const* names = model->asset_names;

    bike->frame_shape = shape_instance_new(names[BIKE_ASSET_FRAME_SHAPE]);
    bike->fork_upper_shape = shape_instance_new(names[BIKE_ASSET_FORK_UPPER_SHAPE]);
    bike->fork_lower_shape = shape_instance_new(names[BIKE_ASSET_FORK_LOWER_SHAPE]);
    bike->swingarm_shape = shape_instance_new(names[BIKE_ASSET_SWINGARM_SHAPE]);
    bike->rider_shape = shape_instance_new(names[BIKE_ASSET_RIDER_SHAPE]);
    bike->front_wheel_shape = shape_instance_new(names[BIKE_ASSET_FRONT_WHEEL_SHAPE]);
    bike->rear_wheel_shape = shape_instance_new(names[BIKE_ASSET_REAR_WHEEL_SHAPE]);

    bike->frame_mesh = load_mesh(names[BIKE_ASSET_FRAME_MESH], true);
    bike->side_plates_mesh = load_mesh(names[BIKE_ASSET_SIDE_PLATES_MESH], true);
    bike->fork_upper_mesh = load_mesh(names[BIKE_ASSET_FORK_UPPER_MESH], true);
    bike->front_plate_mesh = load_mesh(names[BIKE_ASSET_FRONT_PLATE_MESH], true);
    bike->fork_lower_mesh = load_mesh(names[BIKE_ASSET_FORK_LOWER_MESH], true);
    bike->swingarm_mesh = load_mesh(names[BIKE_ASSET_SWINGARM_MESH], true);
    bike->front_wheel_mesh = load_mesh(names[BIKE_ASSET_FRONT_WHEEL_MESH], true);
    bike->rear_wheel_mesh = load_mesh(names[BIKE_ASSET_REAR_WHEEL_MESH], true);

    bike->bike_texture = tex_load(names[BIKE_ASSET_BIKE_TEXTURE]);
    bike->wheel_texture = tex_load(names[BIKE_ASSET_WHEEL_TEXTURE]);
    bike->rider_texture = tex_load(names[BIKE_ASSET_RIDER_TEXTURE]);
    // Keeps at most 7 characters and always terminates them, so "12345678" becomes "1234567". A
    // null number_text is replaced before strncpy sees it.
    std::strncpy(bike->number, number_text ? number_text : "", 7);
    bike->number[7] = 0;
    bike->number_texture = tex_create_label(bike->number, 128, 128);

    // The rider's parts load without a message when absent, unlike the bike's own meshes above.
    bike->torso_mesh = load_mesh(names[BIKE_ASSET_TORSO_MESH], false);
    bike->back_plate_mesh = load_mesh(names[BIKE_ASSET_BACK_PLATE_MESH], false);
    bike->head_mesh = load_mesh(names[BIKE_ASSET_HEAD_MESH], false);
    bike->arm_upper_left_mesh = load_mesh(names[BIKE_ASSET_ARM_UPPER_LEFT], false);
    bike->arm_upper_right_mesh = load_mesh(names[BIKE_ASSET_ARM_UPPER_RIGHT], false);
    bike->arm_lower_left_mesh = load_mesh(names[BIKE_ASSET_ARM_LOWER_LEFT], false);
    bike->arm_lower_right_mesh = load_mesh(names[BIKE_ASSET_ARM_LOWER_RIGHT], false);
    bike->leg_upper_left_mesh = load_mesh(names[BIKE_ASSET_LEG_UPPER_LEFT], false);
    bike->leg_upper_right_mesh = load_mesh(names[BIKE_ASSET_LEG_UPPER_RIGHT], false);
    bike->leg_lower_left_mesh = load_mesh(names[BIKE_ASSET_LEG_LOWER_LEFT], false);
    bike->leg_lower_right_mesh = load_mesh(names[BIKE_ASSET_LEG_LOWER_RIGHT], false);

    // Must come before put_at_rest, which reads the positions from this copy. The bike keeps its
    // own values from here on.
    bike->model = *model;
    const BikeModel& m = bike->model;
    bike->engine_inertia = m.engine_inertia;

    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        bike->bodies[i] = dBodyCreate(world_physics);
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    dBodyID front = bike->bodies[BIKE_BODY_FRONT_WHEEL];
    dBodyID rear = bike->bodies[BIKE_BODY_REAR_WHEEL];
    dBodyID fork_upper = bike->bodies[BIKE_BODY_FORK_UPPER];
    dBodyID fork_lower = bike->bodies[BIKE_BODY_FORK_LOWER];
    dBodyID swingarm = bike->bodies[BIKE_BODY_SWINGARM];
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    // ODE's default update treats each step's turn as small and loses accuracy on a fast-spinning
    // body, so the wheels use the finite rotation update.
    dBodySetFiniteRotationMode(front, 1);
    dBodySetFiniteRotationMode(rear, 1);
    // The joints below take their anchors and zero positions from this pose, so it has to be set
    // before they are made.
    put_at_rest(bike);

    dMass mass;
    dMassSetBoxTotal(&mass, m.frame_mass, m.frame_box[0], m.frame_box[1], m.frame_box[2]);
    set_mass_centred(frame, &mass);
    bike_set_wheel_mass(front, &m.front_wheel);
    bike_set_wheel_mass(rear, &m.rear_wheel);
    set_fork_mass(fork_upper, m);
    set_fork_mass(fork_lower, m);
    set_swingarm_mass(swingarm, m);

    init_wheel(&bike->front_wheel, front, m.front_wheel);
    init_wheel(&bike->rear_wheel, rear, m.rear_wheel);

    // Steering axis from bottom to top, shared by the steering hinge and the fork slider so that
    // the fork slides along the line it steers about.
    float sx = m.steer_top[0] - m.steer_bottom[0];
    float sy = m.steer_top[1] - m.steer_bottom[1];
    float sz = m.steer_top[2] - m.steer_bottom[2];
    dJointID* j = bike->joints;
    j[BIKE_JOINT_FRONT_AXLE] = make_hinge(fork_lower, front, m.front_wheel.axle_pos, 1, 0, 0);
    j[BIKE_JOINT_REAR_AXLE] = make_hinge(swingarm, rear, m.rear_wheel.axle_pos, 1, 0, 0);
    j[BIKE_JOINT_STEERING] = make_hinge(fork_upper, frame, m.steer_top, sx, sy, sz);
    // The steering can turn 45 degrees to either side of straight ahead.
    dJointSetHingeParam(j[BIKE_JOINT_STEERING], dParamLoStop, -PI / 4);
    dJointSetHingeParam(j[BIKE_JOINT_STEERING], dParamHiStop, PI / 4);
    // The rest pose is one end of the travel: the position runs from -fork_travel to 0. The
    // swingarm hinge below is limited in the same way, with an angle.
    j[BIKE_JOINT_FORK] = make_slider(fork_upper, fork_lower, sx, sy, sz, -m.fork_travel, 0);
    j[BIKE_JOINT_SWINGARM] = make_hinge(swingarm, frame, m.swingarm_pivot, 1, 0, 0);
    dJointSetHingeParam(j[BIKE_JOINT_SWINGARM], dParamBounce, 0);
    dJointSetHingeParam(j[BIKE_JOINT_SWINGARM], dParamLoStop, -m.swingarm_travel);
    dJointSetHingeParam(j[BIKE_JOINT_SWINGARM], dParamHiStop, 0);
    // The radius of 1 only shapes the inertia, which is 0.4 times the mass for a solid sphere. It
    // sets no collision size.
    dMassSetSphereTotal(&mass, m.rider_mass, 1);
    set_mass_centred(rider, &mass);
    j[BIKE_JOINT_RIDER] = make_slider(rider, frame, m.rider_axis[0], m.rider_axis[1], m.rider_axis[2],
                                      m.rider_low, m.rider_high);
    // ODE writes each joint's forces into these structs during a step. They live inside the bike,
    // so the joints must be gone before the bike is freed.
    for (int k = 0; k < BIKE_JOINT_COUNT; k++)
        dJointSetFeedback(j[k], &bike->joint_feedback[k]);

    grow_init(&bike->gate_log, sizeof(int));
    grow_init(&bike->recording[0], sizeof(LinePoint));
    grow_init(&bike->recording[1], sizeof(LinePoint));
    grow_init(&bike->own_line, sizeof(LinePoint));

    // Starting values for the riding aids. bike_reset_pose does not touch them, so later changes
    // survive a reset.
    bike->roll_damping = 60;
    bike->leveling = 20;
    bike->roll_limit_factor = 10;
    bike->roll_limit_angle = PI / 4;
    bike->steering_damping = 45;
    bike->steering_strength = 75;
    bike->max_steering_force = 400;
    bike->direct_steering = 1;
    bike->slow_damping_speed = 0;
    bike->slow_damping_factor = 1;
    bike->assists = ASSIST_FREE_STEERING | ASSIST_FRONT_ANTILOCK;

    // Summed from the bodies themselves, so it reflects the masses the helpers really set rather
    // than the model's figures.
    float total = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dMass bm;
        dBodyGetMass(bike->bodies[i], &bm);
        total += (float)bm.mass;
    }
    bike->total_mass = total;
    bike->slot = slot;
    bike->contact_tick = -1;
    // Gives bike_keep_finite a place to return to even if its very first check fails.
    for (int i = 0; i < 3; i++)
        bike->last_finite_pos[i] = m.frame_pos[i];
    return bike;
}

// Accepts null. Joints go first, as they refer to the bodies and to the feedback structs. The
// number texture was made for this bike and is deleted here; the meshes and the textures from
// tex_load are left alone.
void bike_destroy(Bike* bike) {
    if (!bike)
        return;
    for (int k = 0; k < BIKE_JOINT_COUNT; k++)
        if (bike->joints[k])
            dJointDestroy(bike->joints[k]);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        if (bike->bodies[i])
            dBodyDestroy(bike->bodies[i]);
    grow_free(&bike->gate_log);
    grow_free(&bike->recording[0]);
    grow_free(&bike->recording[1]);
    grow_free(&bike->own_line);
    shape_instance_free(bike->frame_shape);
    shape_instance_free(bike->fork_upper_shape);
    shape_instance_free(bike->fork_lower_shape);
    shape_instance_free(bike->swingarm_shape);
    shape_instance_free(bike->rider_shape);
    shape_instance_free(bike->front_wheel_shape);
    shape_instance_free(bike->rear_wheel_shape);
    if (bike->number_texture)
        tex_delete(bike->number_texture);
    std::free(bike);
}

void bike_reset_pose(Bike* bike) {
    put_at_rest(bike);
    bike->gear = 0;
    bike->last_shift = 0;
    bike->gates_passed = 0;
    grow_clear(&bike->gate_log);
    grow_clear(&bike->recording[0]);
    grow_clear(&bike->recording[1]);
    grow_clear(&bike->own_line);
    bike->stuck_count = 0;
    bike->throttle = 0;
    bike->clutch = 0;
    bike->front_brake = 0;
    bike->rear_brake = 0;
    bike->steer = 0;
    bike->dab_input = 0;
    bike->dab_amount = 0;
    bike->back_up = 0;
    bike->clutch_angle = 0;
    bike->engine_speed = 0;
    bike->reaction = 0;
    bike->next_segment = 0;
    bike->line_index = 0;
    bike->advance_tick = 0;
    bike->headway_tick = 0;
    bike->headway_x = bike->headway_z = 0;
    bike->locked_tick = -1;
    bike->fresh_tick = -1;
    bike->personality = 0;
    for (int& id : bike->line_ids)
        id = 0;
    bike->contact_tick = -1;
    bike->incident = INCIDENT_NONE;
    bike->recording_canceled = 0;
    bike->finished = 0;
    for (int i = 0; i < 3; i++)
        bike->last_finite_pos[i] = bike->model.frame_pos[i];
    bike->last_finite_heading = 0;
}

// Turns the bike about the world origin, not about its own centre. The rotation replaces each
// body's old one instead of adding to it, so call this straight after put_at_rest and before
// bike_translate. Velocities are not turned.
void bike_rotate(Bike* bike, float ax, float ay, float az, float angle) {
    dMatrix3 r;
    dRFromAxisAndAngle(r, ax, ay, az, angle);
    for (dBodyID b : bike->bodies) {
        const dReal* p = dBodyGetPosition(b);
        // ODE's matrix rows are four values wide, so the second row starts at 4 and the third at
        // 8.
        dReal x = r[0] * p[0] + r[1] * p[1] + r[2] * p[2];
        dReal y = r[4] * p[0] + r[5] * p[1] + r[6] * p[2];
        dReal z = r[8] * p[0] + r[9] * p[1] + r[10] * p[2];
        dBodySetPosition(b, x, y, z);
        dBodySetRotation(b, r);
    }
}

// Shifts the bodies by the same amount, so their relative poses, and with them the joints, stay
// undisturbed. Velocities are kept.
void bike_translate(Bike* bike, float dx, float dy, float dz) {
    for (dBodyID b : bike->bodies) {
        const dReal* p = dBodyGetPosition(b);
        dBodySetPosition(b, p[0] + dx, p[1] + dy, p[2] + dz);
    }
}

// The bodies have to be disabled together: ODE wakes a disabled body that is joined to an enabled
// one.
void bike_disable_bodies(Bike* bike) {
    for (dBodyID b : bike->bodies)
        dBodyDisable(b);
}

void bike_enable_bodies(Bike* bike) {
    for (dBodyID b : bike->bodies)
        dBodyEnable(b);
}

// Approximates the tyre with 16 small spheres around the hub, which puts most of its mass out at
// ring_radius and so gives the wheel a realistic spin inertia. The bike's total_mass is not
// updated if this is called later.
void bike_set_wheel_mass(dBodyID body, const BikeModelWheel* wheel) {
    dMass sum, tyre;
    dMassSetSphereTotal(&sum, wheel->hub_mass, wheel->hub_radius);
    dMassSetSphereTotal(&tyre, wheel->tire_mass / 16, wheel->tube_radius);
    dMassTranslate(&tyre, 0, wheel->ring_radius, 0);
    dMatrix3 step;
    dRFromAxisAndAngle(step, 1, 0, 0, PI / 8);
    // Each sphere is added before the next turn of 22.5 degrees, so they sit at 0, 22.5 and so on
    // up to 337.5 degrees. A tire_mass of 8 gives 0.5 per sphere.
    for (int i = 0; i < 16; i++) {
        dMassAdd(&sum, &tyre);
        dMassRotate(&tyre, step);
    }
    set_mass_centred(body, &sum);
}

// Row-major 3x3 matrix whose columns are the turned x, y and z axes. The quaternion must have unit
// length, as nothing is normalised here. With w = y = 0.7071, a quarter turn about y, out[2] is 1:
// z has become x.
void bike_quat_to_matrix(float out[9], float w, float x, float y, float z) {
    out[0] = 1 - 2 * (y * y + z * z);
    out[1] = 2 * (x * y - w * z);
    out[2] = 2 * (x * z + w * y);
    out[3] = 2 * (x * y + w * z);
    out[4] = 1 - 2 * (x * x + z * z);
    out[5] = 2 * (y * z - w * x);
    out[6] = 2 * (x * z - w * y);
    out[7] = 2 * (y * z + w * x);
    out[8] = 1 - 2 * (x * x + y * y);
}

// Finds the turn about n that carries a to a + d. On return n is the unit axis times the angle in
// radians, and a has been overwritten too. For n = (0, 2, 0), a = (1, 5, 0) and d = (-1, 0, -1), a
// is reduced to (1, 0, 0), the end point is (0, 0, -1) and n becomes (0, 1.571, 0).
void bike_axis_rotation_vector(float n[3], float a[3], const float d[3]) {
    float nn = dot(n, n);
    // Written as a negated comparison so that a NaN length also ends here.
    if (!(nn > 0)) {  // no axis: no rotation (never a division by zero)
        n[0] = n[1] = n[2] = 0;
        return;
    }
    // The part of a along the axis does not move in the turn and would make the measured angle too
    // small.
    float along = dot(n, a) / nn;
    for (int i = 0; i < 3; i++)
        a[i] -= n[i] * along;
    float inv = 1 / std::sqrt(nn);
    for (int i = 0; i < 3; i++)
        n[i] *= inv;
    float b[3] = {a[0] + d[0], a[1] + d[1], a[2] + d[2]};
    float na[3];
    cross(na, n, a);
    // n x a is the way a moves in a positive turn. acos below gives no sign, so a change the other
    // way is expressed by reversing the axis.
    if (dot(d, na) < 0)
        for (int i = 0; i < 3; i++)
            n[i] = -n[i];
    float la = std::sqrt(dot(a, a));
    float lb = std::sqrt(dot(b, b));
    // Stays 0, and so gives no rotation, when either vector has no length across the axis.
    float angle = 0;
    if (la > 0 && lb > 0) {
        for (int i = 0; i < 3; i++) {
            a[i] /= la;
            b[i] /= lb;
        }
        float c = dot(a, b);
        // Rounding can push the dot product of two unit vectors just past 1, where acos returns
        // NaN.
        c = c < -1 ? -1 : (c > 1 ? 1 : c);
        angle = std::acos(c);
    }
    for (int i = 0; i < 3; i++)
        n[i] *= angle;
}

// Angular velocity in world axes from orientations q0 and q1, taken one tick apart and stored w
// first. A turn of more than half a circle per tick reads as the shorter one backwards: 200
// degrees comes out as -160.
void bike_quat_angular_velocity(float out[3], const double q0[4], const double q1[4]) {
    float r0[9], r1[9];
    bike_quat_to_matrix(r0, (float)q0[0], (float)q0[1], (float)q0[2], (float)q0[3]);
    bike_quat_to_matrix(r1, (float)q1[0], (float)q1[1], (float)q1[2], (float)q1[3]);
    float c[3][3], dcol[3][3];
    for (int i = 0; i < 3; i++)
        for (int row = 0; row < 3; row++) {
            // c[i] is where body axis i pointed before, a column of the matrix, and dcol[i] is how
            // far its tip moved.
            c[i][row] = r0[row * 3 + i];
            dcol[i][row] = r1[row * 3 + i] - r0[row * 3 + i];
        }
    float k[3][3];
    // In a pure rotation each tip moves at right angles to the axis, so the cross product of two
    // such changes lies along it. Its sign may be wrong, which bike_axis_rotation_vector corrects.
    cross(k[0], dcol[1], dcol[0]);
    cross(k[1], dcol[1], dcol[2]);
    cross(k[2], dcol[2], dcol[0]);
    // K1 pairs with column 0, K2 with column 1, K3 with column 2.
    int best = 0;
    // The longest product gives the most accurate direction. In a turn about body x, for instance,
    // column 0 does not move, so the products with it vanish and k[1] is left. The column paired
    // with the winner is one of its factors, so it has surely moved.
    float best_len = cross_dot_sq(k[0]);
    for (int i = 1; i < 3; i++)
        if (cross_dot_sq(k[i]) > best_len) {
            best = i;
            best_len = cross_dot_sq(k[i]);
        }
    if (best_len == 0) {
        out[0] = out[1] = out[2] = 0;
        return;
    }
    float axis[3] = {k[best][0], k[best][1], k[best][2]};
    float a[3] = {c[best][0], c[best][1], c[best][2]};
    bike_axis_rotation_vector(axis, a, dcol[best]);
    // From radians per tick to radians per second: at a tick of 0.01 s, 0.05 rad would give 5.
    for (int i = 0; i < 3; i++)
        out[i] = axis[i] / world_tick_seconds;
}

// Returns 0 and remembers the frame's place when the bodies are finite. Otherwise it rebuilds the
// bike there, upright and at rest, and returns 1. Gates, line and inputs are kept, so the race
// goes on from where it was.
int bike_keep_finite(Bike* bike) {
    bool finite = true;
    for (dBodyID b : bike->bodies)
        finite = finite && body_finite(b);
    dBodyID frame = bike->bodies[BIKE_BODY_FRAME];
    if (finite) {
        const dReal* p = dBodyGetPosition(frame);
        const dReal* r = dBodyGetRotation(frame);
        for (int i = 0; i < 3; i++)
            bike->last_finite_pos[i] = (float)p[i];
        // Heading of the rest frame's +z (the bike's rear) about y.
        float zx = (float)r[2], zz = (float)r[10];
        // With the frame pointing almost straight up or down, the horizontal part is too short to
        // give a direction, so the earlier heading stays. The limit applies to the squared length,
        // meaning a length of 0.001.
        if (zx * zx + zz * zz > 1e-6f)
            bike->last_finite_heading = std::atan2(zx, zz);
        return 0;
    }
    std::fprintf(stderr, "Bike %s in slot %d left the finite world; put back at (%g, %g, %g)\n",
                 bike->number, bike->slot, bike->last_finite_pos[0], bike->last_finite_pos[1],
                 bike->last_finite_pos[2]);
    float heading = bike->last_finite_heading;
    // Clears the bad values from each body, and has to precede the turn because bike_rotate
    // expects the rest pose.
    put_at_rest(bike);
    bike_rotate(bike, 0, 1, 0, heading);
    // Upright and at rest, its frame where it last was finite.
    const dReal* f = dBodyGetPosition(frame);
    float x = bike->last_finite_pos[0], y = bike->last_finite_pos[1], z = bike->last_finite_pos[2];
    // Never with the wheels under the ground (the bike may have been lying).
    if (track_terrain->heights) {
        float ground = terrain_height_at(track_terrain, x, z);
        // y - frame_pos[1] is the height of the model's zero level. With frame_pos[1] = 3, a last
        // y of 11 and ground at 10, that level would be at 8, so y is raised to 13.
        if (y - bike->model.frame_pos[1] < ground)
            y = ground + bike->model.frame_pos[1];
    }
    // The turn about the origin may have moved the frame, so the shift is measured from where it
    // is now.
    bike_translate(bike, x - (float)f[0], y - (float)f[1], z - (float)f[2]);
    // These are kept outside the physics bodies, so put_at_rest does not reset them.
    bike->engine_speed = 0;
    bike->clutch_angle = 0;
    return 1;
}

// An incident no longer counts once the bike has finished.
int bike_has_incident(const Bike* bike) { return bike->incident != INCIDENT_NONE && !bike->finished; }
float bike_get_clutch(const Bike* bike) { return bike->clutch; }
dBodyID bike_get_rider_body(const Bike* bike) { return bike->bodies[BIKE_BODY_RIDER]; }
int bike_get_gear(const Bike* bike) { return bike->gear; }
const char* bike_get_model_name(const Bike* bike) { return bike->model.name; }
const char* bike_get_number_text(const Bike* bike) { return bike->number; }
float bike_get_rev_limit(const Bike* bike) { return bike->model.rev_limit_rpm; }
float bike_get_throttle(const Bike* bike) { return bike->throttle; }
int bike_has_finished(const Bike* bike) { return bike->finished; }
int bike_is_two_stroke(const Bike* bike) { return bike->model.two_stroke; }
// Engine speed is kept in radians per second: 1047.2 gives 10000 rpm.
float bike_engine_rpm(const Bike* bike) { return bike->engine_speed * 60 / (2 * PI); }
