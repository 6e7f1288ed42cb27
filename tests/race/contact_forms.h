// The contacts of one tick made twice, once in the plain forms and once in
// the fast ones, and compared bit for bit; and bikes posed so that one of
// their spheres points along a chosen direction, for cases that sit on the
// bound of an early rejection.
#pragma once
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "race/bike.h"
#include "race/contact.h"
#include "race/contact_geom.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/shape.h"
#include "track/objects.h"

namespace contact_forms {

// What one form made: every joint (in order, with its bodies), the force and
// torque of every body of the race's bikes, the bikes' records and the
// statues' contact ticks.
struct Pass {
    std::vector<dContact> contacts;
    std::vector<std::pair<dBodyID, dBodyID>> bodies;
    std::vector<dReal> forces;
    std::vector<Bike> bikes;
    std::vector<int> statue_ticks;
};

inline Pass* recording = nullptr;
inline void record(const dContact* c, dBodyID first, dBodyID second) {
    recording->contacts.push_back(*c);
    recording->bodies.emplace_back(first, second);
}

inline std::vector<Bike*> race_bike_list() {
    std::vector<Bike*> out;
    for (Bike* b : race_bikes)
        if (b) out.push_back(b);
    return out;
}

inline std::vector<dReal> forces() {
    std::vector<dReal> out;
    for (Bike* b : race_bike_list())
        for (dBodyID body : b->bodies) {
            out.insert(out.end(), dBodyGetForce(body), dBodyGetForce(body) + 3);
            out.insert(out.end(), dBodyGetTorque(body), dBodyGetTorque(body) + 3);
        }
    return out;
}

inline void set_forces(const std::vector<dReal>& f) {
    size_t k = 0;
    for (Bike* b : race_bike_list())
        for (dBodyID body : b->bodies) {
            dBodySetForce(body, f[k], f[k + 1], f[k + 2]);
            dBodySetTorque(body, f[k + 3], f[k + 4], f[k + 5]);
            k += 6;
        }
}

inline std::vector<int> statue_ticks() {
    std::vector<int> out;
    for (size_t i = 0; i < track_statues.count; i++) out.push_back(statue_at(i)->last_contact_tick);
    return out;
}

inline void set_statue_ticks(const std::vector<int>& t) {
    for (size_t i = 0; i < t.size(); i++) statue_at(i)->last_contact_tick = t[i];
}

// The contacts make() makes in one form, into group (emptied after), with
// the bikes, their forces and the statues left as they were.
template <class Make>
Pass run(int plain, dJointGroupID group, Make&& make) {
    std::vector<Bike> records;
    for (Bike* b : race_bike_list()) records.push_back(*b);
    std::vector<dReal> before = forces();
    std::vector<int> ticks = statue_ticks();
    Pass pass;
    recording = &pass;
    contact_joint_hook = record;
    dJointGroupID race_group = world_contact_group;
    world_contact_group = group;
    contact_plain = plain;
    make();
    contact_plain = 0;
    world_contact_group = race_group;
    contact_joint_hook = nullptr;
    recording = nullptr;
    dJointGroupEmpty(group);
    pass.forces = forces();
    for (Bike* b : race_bike_list()) pass.bikes.push_back(*b);
    pass.statue_ticks = statue_ticks();
    size_t k = 0;
    for (Bike* b : race_bike_list()) *b = records[k++];
    set_forces(before);
    set_statue_ticks(ticks);
    return pass;
}

inline bool same_bike_records(const Bike& a, const Bike& b) {
    auto wheel = [](const BikeWheel& x, const BikeWheel& y) {
        return std::memcmp(x.contact_pos, y.contact_pos, sizeof x.contact_pos) == 0 &&
               std::memcmp(x.contact_vel, y.contact_vel, sizeof x.contact_vel) == 0 &&
               std::memcmp(x.contact_normal, y.contact_normal, sizeof x.contact_normal) == 0 &&
               x.contact_depth == y.contact_depth;
    };
    return a.contact_tick == b.contact_tick && a.incident == b.incident &&
           std::memcmp(a.line_ids, b.line_ids, sizeof a.line_ids) == 0 && wheel(a.front_wheel, b.front_wheel) &&
           wheel(a.rear_wheel, b.rear_wheel);
}

// Every joint (bodies, point, normal, depth, surface) in the same order,
// every force, the bikes' and the statues' contact records.
inline void expect_same(const Pass& fast, const Pass& plain) {
    ASSERT_EQ(fast.contacts.size(), plain.contacts.size());
    for (size_t k = 0; k < plain.contacts.size(); k++) {
        EXPECT_EQ(std::memcmp(&fast.contacts[k], &plain.contacts[k], sizeof(dContact)), 0) << k;
        EXPECT_EQ(fast.bodies[k], plain.bodies[k]) << k;
    }
    EXPECT_EQ(fast.forces, plain.forces);
    ASSERT_EQ(fast.bikes.size(), plain.bikes.size());
    for (size_t k = 0; k < plain.bikes.size(); k++)
        EXPECT_TRUE(same_bike_records(fast.bikes[k], plain.bikes[k])) << k;
    EXPECT_EQ(fast.statue_ticks, plain.statue_ticks);
}

// Joints of the pass between body and one of the bodies of `other` (NULL:
// a fixed object).
inline int joints_between(const Pass& pass, dBodyID body, const Bike* other) {
    auto of_other = [&](dBodyID b) {
        if (!other) return b == nullptr;
        for (dBodyID o : other->bodies)
            if (o == b) return true;
        return false;
    };
    int n = 0;
    for (auto [first, second] : pass.bodies)
        n += (first == body && of_other(second)) || (second == body && of_other(first));
    return n;
}

// --- posing ---

inline void unit(double v[3]) {
    double n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    for (int i = 0; i < 3; i++) v[i] /= n;
}

inline void cross(double out[3], const double a[3], const double b[3]) {
    const double x = a[1] * b[2] - a[2] * b[1], y = a[2] * b[0] - a[0] * b[2], z = a[0] * b[1] - a[1] * b[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// Row-major rotation that turns the local direction `from` into the
// horizontal world direction `to`, and the local x axis (orthogonalised
// against `from`) into the horizontal normal of `to`.
inline void aim_rotation(double r[9], const double from_in[3], const double to_in[3]) {
    double from[3] = {from_in[0], from_in[1], from_in[2]}, to[3] = {to_in[0], to_in[1], to_in[2]};
    unit(from);
    unit(to);
    double e1[3] = {1, 0, 0};
    if (std::fabs(from[0]) > 0.999) e1[0] = 0, e1[1] = 1;
    const double along = e1[0] * from[0] + e1[1] * from[1] + e1[2] * from[2];
    for (int i = 0; i < 3; i++) e1[i] -= along * from[i];
    unit(e1);
    double e3[3];
    cross(e3, e1, from);
    double f1[3] = {to[2], 0, -to[0]};  // up x to
    unit(f1);
    double f3[3];
    cross(f3, f1, to);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) r[3 * i + j] = f1[i] * e1[j] + to[i] * from[j] + f3[i] * e3[j];
}

// Every body's rest position relative to the frame body's (the bike is put
// in its rest pose).
inline void rest_offsets(Bike* bike, double out[BIKE_BODY_COUNT][3]) {
    bike_reset_pose(bike);
    const dReal* f = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        for (int k = 0; k < 3; k++) out[i][k] = dBodyGetPosition(bike->bodies[i])[k] - f[k];
}

// The bike at rest, turned so that the direction `local` of its rest pose
// becomes the horizontal world direction u, with the origin of the body at
// `at`.
inline void pose_aimed(Bike* bike, int body, const double local[3], const double u[3], const double at[3]) {
    double r[9], d[BIKE_BODY_COUNT][3];
    aim_rotation(r, local, u);
    rest_offsets(bike, d);
    const dMatrix3 m = {r[0], r[1], r[2], 0, r[3], r[4], r[5], 0, r[6], r[7], r[8], 0};
    double p[BIKE_BODY_COUNT][3];
    for (int i = 0; i < BIKE_BODY_COUNT; i++)
        for (int k = 0; k < 3; k++) {
            const double* o = d[i];
            const double* q = d[body];
            p[i][k] = at[k] + r[3 * k] * (o[0] - q[0]) + r[3 * k + 1] * (o[1] - q[1]) + r[3 * k + 2] * (o[2] - q[2]);
        }
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        dBodySetPosition(bike->bodies[i], p[i][0], p[i][1], p[i][2]);
        dBodySetRotation(bike->bodies[i], m);
    }
}

// The point d feet from the body's origin along u.
inline void beyond(double out[3], dBodyID body, const double u[3], double d) {
    const dReal* p = dBodyGetPosition(body);
    for (int k = 0; k < 3; k++) out[k] = p[k] + u[k] * d;
}

// Where the cases of a bound are placed: near the world's origin and a few
// thousand feet out, where float coordinates round coarsest; a fraction of
// a foot inside (< 0) and outside the bound; horizontal directions.
inline constexpr double bound_origins[][3] = {{40, 30, 40}, {3000, 30, -3000}};
inline constexpr double bound_steps[] = {-1.0 / 64, -0.01, 0.01, 1.0 / 64};
inline constexpr double bound_directions[][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 0, 1}, {0, 0, -1}, {0.6, 0, 0.8}};

// The shapes of the seven bodies, by body.
inline void body_shapes(const Bike* bike, const Shape* out[BIKE_BODY_COUNT]) {
    out[BIKE_BODY_FRAME] = bike->frame_shape;
    out[BIKE_BODY_FRONT_WHEEL] = bike->front_wheel_shape;
    out[BIKE_BODY_REAR_WHEEL] = bike->rear_wheel_shape;
    out[BIKE_BODY_FORK_UPPER] = bike->fork_upper_shape;
    out[BIKE_BODY_FORK_LOWER] = bike->fork_lower_shape;
    out[BIKE_BODY_SWINGARM] = bike->swingarm_shape;
    out[BIKE_BODY_RIDER] = bike->rider_shape;
}

// How far the shape's sphere that reaches farthest from `from` reaches,
// with that sphere's centre relative to `from` (shape frame).
inline double farthest_sphere(const Shape* shape, const double from[3], double centre[3]) {
    const Shape* src = shape->source ? shape->source : shape;
    double best = -1;
    centre[0] = centre[1] = centre[2] = 0;
    for (size_t i = 0; i < src->count; i++) {
        const ShapeSphere& s = src->spheres[i];
        const double d[3] = {s.x - from[0], s.y - from[1], s.z - from[2]};
        const double reach = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]) + s.radius;
        if (reach > best) {
            best = reach;
            for (int k = 0; k < 3; k++) centre[k] = d[k];
        }
    }
    return best;
}

// The same over every sphere of the bike, measured from its frame body: how
// far the bike really reaches.  bike_reach is at least this, and more where
// the farthest sphere does not lie on the line from the frame body through
// its own body.  centre is relative to the frame body, in the rest pose
// (the bike is left in it).
inline double bike_farthest_sphere(Bike* bike, double centre[3]) {
    const Shape* shapes[BIKE_BODY_COUNT];
    body_shapes(bike, shapes);
    double off[BIKE_BODY_COUNT][3];
    rest_offsets(bike, off);
    double best = -1;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        if (!shapes[i]) continue;
        double c[3] = {};
        const double from[3] = {-off[i][0], -off[i][1], -off[i][2]};
        const double reach = farthest_sphere(shapes[i], from, c);
        if (reach > best) {
            best = reach;
            for (int k = 0; k < 3; k++) centre[k] = c[k];
        }
    }
    return best;
}

}  // namespace contact_forms
