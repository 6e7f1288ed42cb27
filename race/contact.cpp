#include "race/contact.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

#include "race/bike.h"
#include "race/bike_control.h"
#include "race/contact_geom.h"
#include "race/world.h"
#include "resources/shape.h"
#include "track/terrain.h"

void (*contact_joint_hook)(const dContact* contact, dBodyID first, dBodyID second) = nullptr;

namespace {

// A bike's reach sphere, and its radius widened for the sweep.
struct Reach {
    float centre[3];
    float radius, span;
};

// Lists of the pair search, kept so that a tick allocates nothing once they
// have grown to the field's size.
struct PairScratch {
    std::vector<Reach> reach;
    std::vector<size_t> by_lo;
} pair_scratch;

constexpr int SOFT_MODE = dContactApprox1_1 | dContactApprox1_2 | dContactSoftERP | dContactSoftCFM;

float dot(const float a[3], const float b[3]) { return contact_dot(a, b); }
void cross(float out[3], const float a[3], const float b[3]) { contact_cross(out, a, b); }

bool finite3(const float v[3]) { return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]); }

// One soft contact joint of spring k and damping c between first and second
// (either may be 0, the ground); the normal points into first.
void make_joint(float k, float c, float mu, const float pos[3], const float normal[3], float depth,
                dBodyID first, dBodyID second, const float* fdir1, dJointFeedback* feedback) {
    // Nothing that is not finite may reach the solver.
    if (!finite3(pos) || !finite3(normal) || !std::isfinite(depth) || !std::isfinite(mu))
        return;
    const float h = world_tick_seconds;
    // Spheres of a shape file without spring and damping (or with negative
    // ones) have no softness to hand over: no joint rather than an infinite
    // or negative mixing term.  So too a k h + c so small that its
    // reciprocal overflows.
    if (!(k >= 0) || !(c >= 0) || !(k * h + c > 0) || !std::isfinite(k * h + c))
        return;
    const float inv = (float)(1 / (k * h + c));
    if (!std::isfinite(inv))
        return;
    dContact contact;
    std::memset(&contact, 0, sizeof contact);
    contact.surface.mode = SOFT_MODE;
    contact.surface.mu = mu;
    contact.surface.soft_erp = k * h * inv;
    contact.surface.soft_cfm = inv;
    for (int i = 0; i < 3; i++) {
        contact.geom.pos[i] = pos[i];
        contact.geom.normal[i] = normal[i];
    }
    contact.geom.depth = depth;
    if (fdir1) {
        contact.surface.mode |= dContactFDir1;
        for (int i = 0; i < 3; i++)
            contact.fdir1[i] = fdir1[i];
    }
    if (contact_joint_hook)
        contact_joint_hook(&contact, first, second);
    dJointID j = dJointCreateContact(world_physics, world_contact_group, &contact);
    dJointAttach(j, first, second);
    if (feedback)
        dJointSetFeedback(j, feedback);
}

void point_velocity(dBodyID body, const float p[3], float out[3]) {
    out[0] = out[1] = out[2] = 0;
    if (!body)
        return;
    dVector3 v;
    dBodyGetPointVel(body, p[0], p[1], p[2], v);
    for (int i = 0; i < 3; i++)
        out[i] = (float)v[i];
}

void add_force_at(dBodyID body, float f, const float n[3], const float p[3]) {
    if (body)
        dBodyAddForceAtPos(body, f * n[0], f * n[1], f * n[2], p[0], p[1], p[2]);
}

}  // namespace

void contact_body_pose(dBodyID body, float pos[3], float rot[9]) {
    const dReal* p = dBodyGetPosition(body);
    const dReal* r = dBodyGetRotation(body);
    for (int i = 0; i < 3; i++) {
        pos[i] = (float)p[i];
        for (int j = 0; j < 3; j++)
            rot[3 * i + j] = (float)r[4 * i + j];
    }
}

void contact_world_spheres(Shape* shape, const float p[3], const float r[9]) {
    // A cached shape has no separate body-frame copy: never overwrite it.
    const Shape* src = shape->source;
    if (!src)
        return;
    size_t n = std::min(shape->count, src->count);
    for (size_t i = 0; i < n; i++) {
        const ShapeSphere& l = src->spheres[i];
        ShapeSphere& w = shape->spheres[i];
        w.x = r[0] * l.x + r[1] * l.y + r[2] * l.z + p[0];
        w.y = r[3] * l.x + r[4] * l.y + r[5] * l.z + p[1];
        w.z = r[6] * l.x + r[7] * l.y + r[8] * l.z + p[2];
    }
}

int contact_sphere_sphere(const ShapeSphere* a, dBodyID body_a, const ShapeSphere* b, dBodyID body_b,
                          int force_mode) {
    float d[3] = {b->x - a->x, b->y - a->y, b->z - a->z};
    float reach = a->radius + b->radius;
    float d2 = dot(d, d);
    if (!(reach * reach > d2))
        return 0;
    float dist = std::sqrt(d2);
    float depth = reach - dist;
    float n[3], pos[3];
    if (dist > 0) {
        for (int i = 0; i < 3; i++)
            n[i] = d[i] / dist;
        float k = (a->radius - depth / 2) / dist;
        pos[0] = a->x + d[0] * k;
        pos[1] = a->y + d[1] * k;
        pos[2] = a->z + d[2] * k;
    } else {
        // Coincident centres have no direction between them: push b up.
        n[0] = 0;
        n[1] = 1;
        n[2] = 0;
        pos[0] = a->x;
        pos[1] = a->y;
        pos[2] = a->z;
    }
    float k = std::min(a->spring, b->spring);
    float c = std::min(a->damping, b->damping);
    float mu = std::min(a->friction, b->friction);
    if (!force_mode) {
        make_joint(k, c, mu, pos, n, depth, body_b, body_a, nullptr, nullptr);
        return 1;
    }
    float va[3], vb[3];
    point_velocity(body_a, pos, va);
    point_velocity(body_b, pos, vb);
    float rel[3] = {va[0] - vb[0], va[1] - vb[1], va[2] - vb[2]};
    float f = depth * k + dot(rel, n) * c;
    f = std::clamp(f, -CONTACT_FORCE_LIMIT, CONTACT_FORCE_LIMIT);
    if (!std::isfinite(f) || !finite3(pos))
        return 1;
    add_force_at(body_b, f, n, pos);
    add_force_at(body_a, -f, n, pos);
    return 1;
}

namespace {

// Bit i set for each of the shape's (at most 64) world spheres that reaches
// into the sphere of radius r around c.
uint64_t reaching(const Shape* shape, const float c[3], float r) {
    uint64_t bits = 0;
    for (size_t i = 0; i < shape->count; i++) {
        const ShapeSphere& s = shape->spheres[i];
        float d[3] = {s.x - c[0], s.y - c[1], s.z - c[2]};
        float reach = r + s.radius + CONTACT_SKIP_MARGIN;
        // Kept unless surely apart (also when anything is not finite).
        if (!(dot(d, d) >= reach * reach))
            bits |= uint64_t(1) << i;
    }
    return bits;
}

}  // namespace

int contact_shape_shape(Shape* a, dBodyID body_a, const float pos_a[3], const float rot_a[9], Shape* b,
                        dBodyID body_b, const float pos_b[3], const float rot_b[9], int force_mode) {
    float d[3] = {pos_b[0] - pos_a[0], pos_b[1] - pos_a[1], pos_b[2] - pos_a[2]};
    float reach = a->bound_radius + b->bound_radius;
    if (!(dot(d, d) < reach * reach))
        return 0;
    contact_world_spheres(a, pos_a, rot_a);
    contact_world_spheres(b, pos_b, rot_b);
    int any = 0;
    if (contact_plain || a->count > 64 || b->count > 64) {
        for (size_t i = 0; i < a->count; i++)
            for (size_t j = 0; j < b->count; j++)
                any |= contact_sphere_sphere(&a->spheres[i], body_a, &b->spheres[j], body_b, force_mode);
        return any;
    }
    // Only a sphere that reaches into the other shape's bounding sphere can
    // touch one of its spheres; the pairs keep their order.
    uint64_t near_a = reaching(a, pos_b, b->bound_radius), near_b = reaching(b, pos_a, a->bound_radius);
    for (uint64_t ia = near_a; ia; ia &= ia - 1)
        for (uint64_t jb = near_b; jb; jb &= jb - 1)
            any |= contact_sphere_sphere(&a->spheres[std::countr_zero(ia)], body_a,
                                         &b->spheres[std::countr_zero(jb)], body_b, force_mode);
    return any;
}

int contact_shape_wheel(Shape* shape, dBodyID body, const float pos[3], const float rot[9], BikeWheel* wheel,
                        int force_mode) {
    const dReal* c = dBodyGetPosition(wheel->body);
    const float o[3] = {(float)c[0], (float)c[1], (float)c[2]};
    float d[3] = {pos[0] - o[0], pos[1] - o[1], pos[2] - o[2]};
    float reach = wheel->tube_radius + wheel->ring_radius + shape->bound_radius;
    if (!(dot(d, d) < reach * reach))
        return 0;
    dVector3 tip;
    dBodyGetRelPointPos(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], tip);
    const float axle[3] = {(float)tip[0] - o[0], (float)tip[1] - o[1], (float)tip[2] - o[2]};
    contact_world_spheres(shape, pos, rot);
    int any = 0;
    for (size_t i = 0; i < shape->count; i++) {
        const ShapeSphere& s = shape->spheres[i];
        const float centre[3] = {s.x, s.y, s.z};
        // The tyre sphere's centre lies on the ring, within R of the wheel
        // centre: a sphere farther away than that reach cannot meet it.
        if (!contact_plain) {
            float w[3] = {centre[0] - o[0], centre[1] - o[1], centre[2] - o[2]};
            float far = wheel->ring_radius + wheel->tube_radius + s.radius + CONTACT_SKIP_MARGIN;
            if (dot(w, w) >= far * far)
                continue;
        }
        float ring[3];
        contact_ring_nearest_point(ring, o, axle, wheel->ring_radius, centre);
        ShapeSphere tyre = {ring[0], ring[1], ring[2], wheel->tube_radius, CONTACT_TYRE_FRICTION,
                            CONTACT_TYRE_SPRING, CONTACT_TYRE_DAMPING};
        any |= contact_sphere_sphere(&tyre, wheel->body, &s, body, force_mode);
    }
    return any;
}

int contact_shape_terrain(Shape* shape, dBodyID body, const float pos[3], const float rot[9],
                          const Terrain* terrain) {
    // A shape whose bounding sphere lies wholly above the cells under it
    // touches nothing: each of its spheres would find every cell below it.
    if (!contact_plain) {
        float reach = shape->bound_radius + CONTACT_SKIP_MARGIN;
        if (contact_terrain_top(terrain, pos[0], pos[2], reach) < pos[1] - reach - CONTACT_SKIP_MARGIN)
            return 0;
    }
    contact_world_spheres(shape, pos, rot);
    int any = 0;
    for (size_t i = 0; i < shape->count; i++) {
        const ShapeSphere& s = shape->spheres[i];
        const float centre[3] = {s.x, s.y, s.z};
        float point[3], normal[3], depth;
        if (!contact_sphere_terrain_probe(terrain, centre, s.radius, point, normal, &depth))
            continue;
        make_joint(CONTACT_SHAPE_TERRAIN_SPRING, CONTACT_SHAPE_TERRAIN_DAMPING, s.friction, point, normal, depth,
                   body, nullptr, nullptr, nullptr);
        any = 1;
    }
    return any;
}

int contact_wheel_terrain(const Terrain* terrain, BikeWheel* wheel, float grip) {
    float point[3], n[3], depth;
    if (!contact_wheel_terrain_probe(terrain, wheel, point, n, &depth)) {
        wheel->contact_depth = 0;
        // No contact joint this step: no stale forces either.
        std::memset(&wheel->contact_feedback, 0, sizeof wheel->contact_feedback);
        return 0;
    }
    float v[3];
    point_velocity(wheel->body, point, v);
    for (int i = 0; i < 3; i++) {
        wheel->contact_pos[i] = point[i];
        wheel->contact_normal[i] = n[i];
        wheel->contact_vel[i] = v[i];
    }
    wheel->contact_depth = depth;

    int type = terrain->tilemap ? terrain_tile_at(terrain, point[0], point[2]) : 0;
    float mu = grip * terrain->tile_grip[type];
    float u = std::min(depth / wheel->tube_radius, 1.0f);
    float u3 = u * u * u;
    float k = 24000 * u3 + 1000;
    float c = 2300 * u3 + 200;

    float d[3];
    cross(d, n, v);
    if (dot(d, d) < 1.0f / 1024) {
        dVector3 a;
        dBodyVectorToWorld(wheel->body, wheel->axle[0], wheel->axle[1], wheel->axle[2], a);
        const float af[3] = {(float)a[0], (float)a[1], (float)a[2]};
        cross(d, n, af);
    }
    float d2 = dot(d, d);
    float fdir[3];
    const float* fdir1 = nullptr;
    if (d2 > 0 && std::isfinite(d2)) {
        float len = std::sqrt(d2);
        for (int i = 0; i < 3; i++)
            fdir[i] = d[i] / len;
        fdir1 = fdir;
    }
    make_joint(k, c, mu, point, n, depth, wheel->body, nullptr, fdir1, &wheel->contact_feedback);

    // Tyre drag: against the sliding velocity, at most D.
    float drag = terrain->tile_drag[type][0] + (terrain->tile_drag[type][1] - terrain->tile_drag[type][0]) * u;
    const dReal* lv = dBodyGetLinearVel(wheel->body);
    float t[3] = {(float)lv[0], (float)lv[1], (float)lv[2]};
    float along = dot(t, n);
    for (int i = 0; i < 3; i++)
        t[i] -= along * n[i];
    float t2 = dot(t, t);
    if (t2 > 1) {
        float inv = 1 / std::sqrt(t2);
        for (float& x : t)
            x *= inv;
    }
    if (finite3(t) && std::isfinite(drag))
        dBodyAddForce(wheel->body, -drag * t[0], -drag * t[1], -drag * t[2]);
    return 1;
}

namespace {

struct PartShape {
    Shape* shape;
    int body;
};

// The bike's five part shapes against the ground and objects, in that order.
void part_shapes(const Bike* bike, PartShape out[5]) {
    out[0] = {bike->frame_shape, BIKE_BODY_FRAME};
    out[1] = {bike->fork_upper_shape, BIKE_BODY_FORK_UPPER};
    out[2] = {bike->fork_lower_shape, BIKE_BODY_FORK_LOWER};
    out[3] = {bike->swingarm_shape, BIKE_BODY_SWINGARM};
    out[4] = {bike->rider_shape, BIKE_BODY_RIDER};
}

}  // namespace

int bike_ground_contacts(Bike* bike) {
    float grip = 1;
    if (bike->assists & ASSIST_ARCADE) {
        // Less grip the further the bike leans: 0.625 from 45 degrees on.
        float q = std::fabs(bike_lean_angle(bike->bodies[BIKE_BODY_FRAME]) / 3.14159265358979323846f);
        grip = 1 - 0.375f * std::clamp(4 * q, 0.0f, 1.0f);
    }
    int any = 0;
    any |= contact_wheel_terrain(track_terrain, &bike->front_wheel, grip);
    any |= contact_wheel_terrain(track_terrain, &bike->rear_wheel, grip);
    PartShape parts[5];
    part_shapes(bike, parts);
    int body_part = 0;
    for (int i = 0; i < 5; i++) {
        if (!parts[i].shape)
            continue;
        dBodyID body = bike->bodies[parts[i].body];
        float pos[3], rot[9];
        contact_body_pose(body, pos, rot);
        int touched = contact_shape_terrain(parts[i].shape, body, pos, rot, track_terrain);
        any |= touched;
        // The frame may rest on the ground; anything else means a crash.
        if (i > 0)
            body_part |= touched;
    }
    if (body_part && bike->incident == INCIDENT_NONE)
        bike->incident = INCIDENT_NEW;
    return any;
}

int bike_object_contacts_ex(Bike* bike, Shape* shape, dBodyID body, const float pos[3], const float rot[9],
                            int force_mode) {
    if (!shape)
        return 0;
    int any = 0;
    any |= contact_shape_wheel(shape, body, pos, rot, &bike->front_wheel, force_mode);
    any |= contact_shape_wheel(shape, body, pos, rot, &bike->rear_wheel, force_mode);
    PartShape parts[5];
    part_shapes(bike, parts);
    for (const PartShape& part : parts) {
        if (!part.shape)
            continue;
        dBodyID own = bike->bodies[part.body];
        // The rotation is only needed once the bounding spheres meet.
        const dReal* op = dBodyGetPosition(own);
        float d[3] = {pos[0] - (float)op[0], pos[1] - (float)op[1], pos[2] - (float)op[2]};
        float reach = part.shape->bound_radius + shape->bound_radius;
        if (!(dot(d, d) < reach * reach))
            continue;
        float own_pos[3], own_rot[9];
        contact_body_pose(own, own_pos, own_rot);
        any |= contact_shape_shape(part.shape, own, own_pos, own_rot, shape, body, pos, rot, force_mode);
    }
    return any;
}

int bike_object_contacts(Bike* bike, Shape* shape, dBodyID body, const float pos[3], const float rot[9]) {
    return bike_object_contacts_ex(bike, shape, body, pos, rot, 0);
}

float bike_reach(const Bike* bike, float centre[3]) {
    const dReal* f = dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]);
    for (int i = 0; i < 3; i++)
        centre[i] = (float)f[i];
    const Shape* shapes[BIKE_BODY_COUNT] = {bike->frame_shape,      bike->front_wheel_shape, bike->rear_wheel_shape,
                                            bike->fork_upper_shape, bike->fork_lower_shape,  bike->swingarm_shape,
                                            bike->rider_shape};
    float reach = 0;
    for (int i = 0; i < BIKE_BODY_COUNT; i++) {
        float extent = shapes[i] ? shapes[i]->bound_radius : 0;
        if (i == BIKE_BODY_FRONT_WHEEL)
            extent = std::max(extent, bike->front_wheel.ring_radius + bike->front_wheel.tube_radius);
        if (i == BIKE_BODY_REAR_WHEEL)
            extent = std::max(extent, bike->rear_wheel.ring_radius + bike->rear_wheel.tube_radius);
        const dReal* p = dBodyGetPosition(bike->bodies[i]);
        float d[3] = {(float)p[0] - centre[0], (float)p[1] - centre[1], (float)p[2] - centre[2]};
        reach = std::max(reach, std::sqrt(dot(d, d)) + extent);
    }
    return reach;
}

int bike_bike_contacts_near(Bike* a, Bike* b, const float ca[3], float reach_a, const float cb[3], float reach_b) {
    // Bikes whose enclosing spheres do not meet cannot touch: skip the part
    // tests (they would all be rejected by their own bounding spheres).
    float reach = reach_a + reach_b;
    float d[3] = {cb[0] - ca[0], cb[1] - ca[1], cb[2] - ca[2]};
    if (!(dot(d, d) < reach * reach * 1.0001f))
        return 0;
    int force_mode = (a->contact_tick == world_tick_count || b->contact_tick == world_tick_count) ? 1 : 0;
    const PartShape parts[7] = {
        {a->front_wheel_shape, BIKE_BODY_FRONT_WHEEL}, {a->rear_wheel_shape, BIKE_BODY_REAR_WHEEL},
        {a->frame_shape, BIKE_BODY_FRAME},             {a->fork_upper_shape, BIKE_BODY_FORK_UPPER},
        {a->fork_lower_shape, BIKE_BODY_FORK_LOWER},   {a->swingarm_shape, BIKE_BODY_SWINGARM},
        {a->rider_shape, BIKE_BODY_RIDER},
    };
    int any = 0;
    for (const PartShape& part : parts) {
        if (!part.shape)
            continue;
        dBodyID body = a->bodies[part.body];
        if (!contact_plain) {
            const dReal* p = dBodyGetPosition(body);
            const float at[3] = {(float)p[0], (float)p[1], (float)p[2]};
            if (contact_clears_reach(cb, reach_b, at, part.shape->bound_radius))
                continue;
        }
        float pos[3], rot[9];
        contact_body_pose(body, pos, rot);
        any |= bike_object_contacts_ex(b, part.shape, body, pos, rot, force_mode);
    }
    if (any) {
        a->contact_tick = b->contact_tick = world_tick_count;
        for (int i = 0; i < 4; i++)
            a->line_ids[i] = b->line_ids[i] = 0;
    }
    return any;
}

int bike_bike_contacts(Bike* a, Bike* b) {
    float ca[3], cb[3];
    float ra = bike_reach(a, ca);
    float rb = bike_reach(b, cb);
    return bike_bike_contacts_near(a, b, ca, ra, cb, rb);
}

void bike_pair_contacts(Bike* const* bikes, size_t n) {
    if (contact_plain || n > 64) {
        for (size_t i = 0; i < n; i++)
            for (size_t j = i + 1; j < n; j++)
                bike_bike_contacts(bikes[i], bikes[j]);
        return;
    }
    // Each bike's reach sphere once, then a sweep along x over the spans
    // the spheres cover (widened well beyond the tolerance of the sphere
    // test): only pairs whose spans overlap, in x and then in z, can pass
    // it.  The pairs run in the order of the full loop, since a bike's
    // first bike contact of the tick decides how its later ones are made.
    std::vector<Reach>& reach = pair_scratch.reach;
    std::vector<size_t>& by_lo = pair_scratch.by_lo;
    reach.resize(n);
    by_lo.clear();
    for (size_t i = 0; i < n; i++) {
        Reach& r = reach[i];
        r.radius = bike_reach(bikes[i], r.centre);
        r.span = r.radius * CONTACT_SWEEP_WIDENING;
        // A sphere that is not finite meets nothing in the sphere test.
        if (std::isfinite(r.centre[0]) && std::isfinite(r.centre[2]) && std::isfinite(r.span))
            by_lo.push_back(i);
    }
    std::sort(by_lo.begin(), by_lo.end(), [&](size_t p, size_t q) {
        return reach[p].centre[0] - reach[p].span < reach[q].centre[0] - reach[q].span;
    });
    uint64_t later[64] = {};  // bit j of later[i]: the pair (i, j), i < j, may touch
    for (size_t k = 0; k < by_lo.size(); k++) {
        const Reach& r = reach[by_lo[k]];
        float hi = r.centre[0] + r.span;
        for (size_t m = k + 1; m < by_lo.size(); m++) {
            const Reach& q = reach[by_lo[m]];
            if (!(q.centre[0] - q.span <= hi))
                break;
            if (!(std::fabs(q.centre[2] - r.centre[2]) <= q.span + r.span))
                continue;
            size_t i = std::min(by_lo[k], by_lo[m]), j = std::max(by_lo[k], by_lo[m]);
            later[i] |= uint64_t(1) << j;
        }
    }
    for (size_t i = 0; i < n; i++)
        for (uint64_t bits = later[i]; bits; bits &= bits - 1) {
            size_t j = (size_t)std::countr_zero(bits);
            bike_bike_contacts_near(bikes[i], bikes[j], reach[i].centre, reach[i].radius, reach[j].centre,
                                    reach[j].radius);
        }
}
