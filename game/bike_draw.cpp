/*
 * Turns the state of the physics bodies into OpenGL drawing. Rigid parts take their matrix
 * straight from a body; the head and limbs are placed at joints moved to world space first, with
 * elbows and knees solved before their bones are drawn. The mesh calls meet in draw_mesh, which
 * reads the shared batching flag, so scene_draw_bike sets it before the parts and clears it after
 * them. scene_bike_bound places the same meshes again to find their outer reach.
 */
#include "game/bike_draw.h"

#include <GL/gl.h>

#include <cmath>

#include "race/bike.h"
#include "race/bike_control.h"
#include "race/race.h"
#include "resources/mesh.h"
#include "resources/mesh_batch.h"
#include "resources/util.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

struct V3 {
    float x, y, z;
};
V3 v3(const float p[3]) { return {p[0], p[1], p[2]}; }
V3 v3(const dReal* p) { return {(float)p[0], (float)p[1], (float)p[2]}; }
V3 operator+(V3 a, V3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V3 operator-(V3 a, V3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V3 operator*(V3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float dot(V3 a, V3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V3 cross(V3 a, V3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float len(V3 a) { return std::sqrt(dot(a, a)); }
void put(V3 a, float out[3]) {
    out[0] = a.x;
    out[1] = a.y;
    out[2] = a.z;
}
// a / |a|, or the fallback when a has (nearly) no length.
V3 unit_or(V3 a, V3 fallback) {
    // A NaN fails the first comparison and an infinite length the second test, so both end in the
    // fallback.
    float l = len(a);
    return l > 1e-12f && std::isfinite(l) ? a * (1 / l) : fallback;
}
// Some unit vector at right angles to u.
V3 perpendicular(V3 u) {
    V3 axis = std::fabs(u.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0};
    return unit_or(cross(u, axis), V3{1, 0, 0});
}

// A point of the body's frame in world coordinates.
V3 world(dBodyID body, const float p[3]) {
    dVector3 r;
    dBodyGetRelPointPos(body, p[0], p[1], p[2], r);
    return v3(r);
}
V3 world(dBodyID body, V3 p) {
    const float q[3] = {p.x, p.y, p.z};
    return world(body, q);
}

// The GL matrix whose upper-left 3 x 3 has the columns x, y, z.
void mult_columns(V3 x, V3 y, V3 z) {
    // GL reads the array column by column. The last column holds no shift, so callers translate
    // first, which makes the mesh turn about its own origin.
    const float m[16] = {x.x, x.y, x.z, 0, y.x, y.y, y.z, 0, z.x, z.y, z.z, 0, 0, 0, 0, 1};
    glMultMatrixf(m);
}

void bind(int texture) { glBindTexture(GL_TEXTURE_2D, (GLuint)texture); }

// Set while a far rider is drawn: its meshes go into the far batch.
bool batching = false;

void draw_mesh(MeshPart* mesh, const float eye[3], const float pos[3], const float rot[9]) {
    if (!(batching && mesh_batch_add(mesh, pos))) mesh_draw(mesh, eye, pos, rot);
}

// A mesh on its body with a texture, then (while still on the body) the
// plate mesh with the number texture.
void draw_on_body(const Bike* bike, int body, MeshPart* mesh, int texture, MeshPart* plate, const float eye[3]) {
    if (!mesh && !plate) return;
    float pos[3], rot[9];
    scene_push_body_transform(bike->bodies[body], pos, rot);
    if (mesh) {
        bind(texture);
        draw_mesh(mesh, eye, pos, rot);
    }
    if (plate) {
        bind(bike->number_texture);
        draw_mesh(plate, eye, pos, rot);
    }
    glPopMatrix();
}

void draw_head(const Bike* bike, const float eye[3]) {
    if (!bike->head_mesh) return;
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    const dReal* R = dBodyGetRotation(rider);
    // ODE pads each rotation row to four numbers, so a body axis, which is a column, is read in
    // steps of 4: y at 1, 5, 9 and z at 2, 6, 10.
    const float y[3] = {(float)R[1], (float)R[5], (float)R[9]};
    const float z[3] = {(float)R[2], (float)R[6], (float)R[10]};
    const dReal* v = dBodyGetLinearVel(rider);
    const float vel[3] = {(float)v[0], (float)v[1], (float)v[2]};
    float rot[9];
    scene_head_axes(y, z, vel, rot);
    V3 h = world(rider, bike->model.head_pivot);
    float pos[3];
    put(h, pos);
    glColor4f(1, 1, 1, 1);
    bind(bike->rider_texture);
    glPushMatrix();
    glTranslatef(h.x, h.y, h.z);
    mult_columns({rot[0], rot[3], rot[6]}, {rot[1], rot[4], rot[7]}, {rot[2], rot[5], rot[8]});
    draw_mesh(bike->head_mesh, eye, pos, rot);
    glPopMatrix();
}

void draw_limb(MeshPart* mesh, V3 from, V3 to, V3 side, const float eye[3]) {
    float f[3], t[3], s[3];
    put(from, f);
    put(to, t);
    put(side, s);
    scene_draw_limb(mesh, f, t, s, eye);
}

V3 ik(V3 root, float a, V3 target, float b, V3 pole) {
    float r[3], t[3], p[3], j[3];
    put(root, r);
    put(target, t);
    put(pole, p);
    scene_ik_two_bone(j, r, a, t, b, p);
    return v3(j);
}

void draw_arms(const Bike* bike, const float eye[3]) {
    const BikeModel& m = bike->model;
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER], fork = bike->bodies[BIKE_BODY_FORK_UPPER];
    V3 sl = world(rider, m.shoulder_left), sr = world(rider, m.shoulder_right);
    V3 gl = world(fork, m.grip_left), gr = world(fork, m.grip_right);
    // The poles are set in the rider's frame, out to the side, a little up and 2 along +z, so the
    // elbows bend that way however the body is turned.
    V3 pole_l = world(rider, v3(m.shoulder_left) + V3{-1, 0.5f, 2});
    V3 pole_r = world(rider, v3(m.shoulder_right) + V3{1, 0.5f, 2});
    V3 el = ik(sl, m.upper_arm, gl, m.forearm, pole_l);
    V3 er = ik(sr, m.upper_arm, gr, m.forearm, pole_r);
    bind(bike->rider_texture);
    // The upper arms are turned by the shoulder line and the forearms by the grip line, so the
    // forearms follow the fork when it steers.
    draw_limb(bike->arm_upper_left_mesh, sl, el, sr - sl, eye);
    draw_limb(bike->arm_lower_left_mesh, el, gl, gr - gl, eye);
    draw_limb(bike->arm_upper_right_mesh, sr, er, sr - sl, eye);
    draw_limb(bike->arm_lower_right_mesh, er, gr, gr - gl, eye);
}

void draw_legs(const Bike* bike, const float eye[3]) {
    const BikeModel& m = bike->model;
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER], frame = bike->bodies[BIKE_BODY_FRAME];
    V3 hl = world(rider, m.hip_left), hr = world(rider, m.hip_right);
    V3 pl = world(frame, m.peg_left), pr = world(frame, m.peg_right);
    const V3 hips = hr - hl, pegs = pr - pl;
    V3 foot_l = pl, foot_r = pr;
    float frac_l = 0, frac_r = 0;
    if (bike->dab_amount != 0) {
        scene_dab_fractions(bike->dab_amount, bike_lean_angle(frame), &frac_l, &frac_r);
        auto down = [&](V3 f) {
            f.y = terrain_height_at(track_terrain, f.x, f.z) + 0.125f;
            return f;
        };
        // A foot heads for the ground below its hip, moved half the peg spacing outward. With the
        // peg at height 1, the ground at 0 and a fraction of 0.5, its height is 1 + (0.125 - 1) *
        // 0.5 = 0.5625.
        if (frac_l != 0) foot_l = pl + (down(hl - pegs * 0.5f) - pl) * frac_l;
        if (frac_r != 0) foot_r = pr + (down(hr + pegs * 0.5f) - pr) * frac_r;
    }
    V3 pole_l = world(rider, v3(m.hip_left) + V3{-0.5f, 0, -2});
    V3 pole_r = world(rider, v3(m.hip_right) + V3{0.5f, 0, -2});
    V3 kl = ik(hl, m.thigh, foot_l, m.shin, pole_l);
    V3 kr = ik(hr, m.thigh, foot_r, m.shin, pole_r);
    // The shin turns with the bent leg as the foot leaves its peg.
    auto shin_side = [&](V3 hip, V3 knee, V3 foot, float frac) {
        // n is square to the plane of hip, knee and foot. A nearly straight leg has no clear
        // plane, so the peg line is used alone; a fraction of 0 gives the peg line as well.
        V3 n = cross(hip - knee, foot - knee);
        return dot(n, n) >= 0.001f ? pegs + (n - pegs) * frac : pegs;
    };
    bind(bike->rider_texture);
    draw_limb(bike->leg_upper_left_mesh, hl, kl, hips, eye);
    draw_limb(bike->leg_lower_left_mesh, kl, foot_l, shin_side(hl, kl, foot_l, frac_l), eye);
    draw_limb(bike->leg_upper_right_mesh, hr, kr, hips, eye);
    draw_limb(bike->leg_lower_right_mesh, kr, foot_r, shin_side(hr, kr, foot_r, frac_r), eye);
}

void draw_line_points(const Bike* bike) {
    if (!bike->own_line.count) return;
    // Texturing and blending are left off on return; scene_draw_bike turns texturing on again for
    // the next bike.
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    static const float white[3] = {1, 1, 1}, grey[3] = {0.5f, 0.5f, 0.5f}, air[3] = {0.5f, 0.5f, 1};
    glBegin(GL_QUADS);
    for (size_t i = 0; i < bike->own_line.count; ++i) {
        const LinePoint* p = grow_at<LinePoint>(&bike->own_line, i);
        if ((int)i == bike->line_index)
            scene_draw_line_marker(p, white, 0.25f);
        else
            scene_draw_line_marker(p, p->speed >= 0 ? grey : air, 0.125f);
    }
    glEnd();
}

}  // namespace

void scene_push_body_transform(dBodyID body, float pos_out[3], float rot_out[9]) {
    const dReal* p = dBodyGetPosition(body);
    const dReal* R = dBodyGetRotation(body);
    for (int i = 0; i < 3; ++i) {
        pos_out[i] = (float)p[i];
        for (int k = 0; k < 3; ++k) rot_out[3 * i + k] = (float)R[4 * i + k];
    }
    glPushMatrix();
    glTranslatef(pos_out[0], pos_out[1], pos_out[2]);
    const float* r = rot_out;
    mult_columns({r[0], r[3], r[6]}, {r[1], r[4], r[7]}, {r[2], r[5], r[8]});
}

// The joint is found in the plane of root, target and pole: g steps along the line to the target
// and h square to it, toward the pole. Only the part of the pole direction square to that line
// counts.
void scene_ik_two_bone(float joint_out[3], const float root[3], float a, const float target[3], float b,
                       const float pole[3]) {
    const V3 r = v3(root), p = v3(pole) - r;  // the pole is read before the result is written
    V3 d = v3(target) - r;
    float l = len(d);
    // On the root the limb has no direction of its own: it hangs down.
    V3 u = unit_or(d, V3{0, -1, 0});
    if (!std::isfinite(l)) l = 0;
    l = std::fmin(l, 0.95f * (a + b));
    // Nearer than |a - b| the limb folds fully; never divide by zero.
    l = std::fmax(l, std::fabs(a - b));
    // These values stay in force when equal bones meet a target on the root: the joint then stands
    // a full bone length out to the side.
    float g = 0, h = a;
    if (l > 1e-6f) {
        // The law of cosines. With a = b = 1 and a distance of 1, g is 0.5 and h about 0.87; with
        // a distance of 3, l is cut to 1.9, g is 0.95 and h about 0.31. Rounding could push a * a
        // - g * g below zero, hence the fmax.
        g = (l * l + a * a - b * b) / (2 * l);
        h = std::sqrt(std::fmax(0.0f, a * a - g * g));
    }
    // A pole on the root-target line gives no bending side: take any.
    V3 n = unit_or(p - u * dot(u, p), perpendicular(u));
    put(r + u * g + n * h, joint_out);
}

void scene_draw_limb(MeshPart* mesh, const float from[3], const float to[3], const float side[3],
                     const float eye[3]) {
    if (!mesh) return;
    // Points from the far end back to the joint, as the bone runs along -y. Crossing twice leaves
    // in x the part of side that is square to the bone. The mesh is moved and turned but not
    // scaled, so its own length decides how far it reaches.
    V3 d = v3(from) - v3(to);
    V3 y = unit_or(d, V3{0, 1, 0});
    V3 sxd = cross(v3(side), d);
    V3 z = unit_or(sxd, perpendicular(y));
    V3 x = unit_or(cross(d, sxd), cross(y, z));
    glPushMatrix();
    glTranslatef(from[0], from[1], from[2]);
    mult_columns(x, y, z);
    // The axes as rows, as the limbs have always been handed to the mesh.
    const float rot[9] = {x.x, x.y, x.z, y.x, y.y, y.z, z.x, z.y, z.z};
    draw_mesh(mesh, eye, from, rot);
    glPopMatrix();
}

void scene_draw_line_marker(const LinePoint* p, const float rgb[3], float h) {
    // The two corner orders face opposite ways, the first up and the flipped one down, so a marker
    // has a face for either side.
    auto square = [&](float s, float y, bool flip) {
        if (!flip) {
            glVertex3f(p->x - s, y, p->z - s);
            glVertex3f(p->x - s, y, p->z + s);
            glVertex3f(p->x + s, y, p->z + s);
            glVertex3f(p->x + s, y, p->z - s);
        } else {
            glVertex3f(p->x + s, y, p->z - s);
            glVertex3f(p->x + s, y, p->z + s);
            glVertex3f(p->x - s, y, p->z + s);
            glVertex3f(p->x - s, y, p->z - s);
        }
    };
    glColor3f(0, 0, 0);
    square(1.5f, p->y, false);
    square(1.5f, p->y, true);
    glColor3fv(rgb);
    square(1, p->y + h, false);
    square(1, p->y - h, true);
}

void scene_head_axes(const float body_y[3], const float body_z[3], const float vel[3], float rot[9]) {
    const V3 Y = v3(body_y), Z = v3(body_z), v = v3(vel);
    // The head's z axis points against the direction of travel. Below a speed of 32 the target is
    // mixed with the body's z axis: at 0 it is Z alone, at 16 half of each vector.
    V3 w = v * -1;
    float speed2 = dot(v, v);
    if (speed2 < 1024) w = Z + (w - Z) * (std::sqrt(speed2) / 32);
    // The vertical speed is dropped and replaced by a slope from the horizontal length X. At X =
    // 30, y is about 7.5 + 5.25 = 12.75; from 60 on it is just X / 4.
    float X = std::sqrt(w.x * w.x + w.z * w.z);
    w.y = 0.25f * X + std::fmax(0.0f, X * (60 - X) * 0.0058333333f);
    V3 d = unit_or(w, Z);
    // Up moves from the body's y axis toward world up by at most 0.5: a rider upside down, Y = (0,
    // -1, 0), gets (0, -0.5, 0), so the head stays inverted.
    V3 e = V3{0, 1, 0} - Y;
    float el = len(e);
    V3 up = el > 0.5f ? Y + e * (0.5f / el) : V3{0, 1, 0};
    V3 dz = d - Z;
    float dl = len(dz);
    if (dl > 0.75f) d = Z + dz * (0.75f / dl);
    V3 upxd = cross(up, d);
    // z keeps the direction of d, and up only settles the roll about it. Where up is parallel to
    // d, some other x at right angles replaces the zero cross product.
    V3 z = unit_or(d, Z);
    V3 x = unit_or(upxd, perpendicular(z));
    V3 y = unit_or(cross(d, upxd), cross(z, x));
    const float r[9] = {x.x, y.x, z.x, x.y, y.y, z.y, x.z, y.z, z.z};
    for (int i = 0; i < 9; ++i) rot[i] = r[i];
}

// With an amount of 0.5, a lean of 0 gives 0.5 to both feet, a lean of 0.3 only to the left one
// and -0.3 only to the right one.
void scene_dab_fractions(float dab_amount, float lean, float* left, float* right) {
    *left = lean > -0.1f ? dab_amount : 0;
    *right = lean < 0.1f ? dab_amount : 0;
}

void scene_bike_bound(const Bike* bike, float centre[3], float* radius) {
    const V3 c = v3(dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME]));
    float r = 0;
    auto hold = [&](V3 at, float reach) { r = std::fmax(r, len(at - c) + reach); };
    // Must name the same meshes on the same bodies as scene_draw_bike; one added there and not
    // here could stick out of the sphere.
    const struct {
        int body;
        const MeshPart *mesh, *plate;
    } on_bodies[] = {
        {BIKE_BODY_FRAME, bike->frame_mesh, bike->side_plates_mesh},
        {BIKE_BODY_FORK_UPPER, bike->fork_upper_mesh, bike->front_plate_mesh},
        {BIKE_BODY_FORK_LOWER, bike->fork_lower_mesh, nullptr},
        {BIKE_BODY_SWINGARM, bike->swingarm_mesh, nullptr},
        {BIKE_BODY_FRONT_WHEEL, bike->front_wheel_mesh, nullptr},
        {BIKE_BODY_REAR_WHEEL, bike->rear_wheel_mesh, nullptr},
        {BIKE_BODY_RIDER, bike->torso_mesh, bike->back_plate_mesh},
    };
    for (const auto& b : on_bodies)
        hold(v3(dBodyGetPosition(bike->bodies[b.body])), std::fmax(mesh_radius(b.mesh), mesh_radius(b.plate)));
    const BikeModel& m = bike->model;
    dBodyID rider = bike->bodies[BIKE_BODY_RIDER];
    hold(world(rider, m.head_pivot), mesh_radius(bike->head_mesh));
    // Each limb starts at its joint: the second bone hangs from the end of
    // the first, which lies within the first mesh's radius.
    hold(world(rider, m.shoulder_left), mesh_radius(bike->arm_upper_left_mesh) + mesh_radius(bike->arm_lower_left_mesh));
    hold(world(rider, m.shoulder_right),
         mesh_radius(bike->arm_upper_right_mesh) + mesh_radius(bike->arm_lower_right_mesh));
    hold(world(rider, m.hip_left), mesh_radius(bike->leg_upper_left_mesh) + mesh_radius(bike->leg_lower_left_mesh));
    hold(world(rider, m.hip_right), mesh_radius(bike->leg_upper_right_mesh) + mesh_radius(bike->leg_lower_right_mesh));
    put(c, centre);
    *radius = r;
}

int scene_batch_far = 1;

void scene_draw_bike(Bike* bike, int first_person, const float eye[3]) {
    float frame_pos[3];
    put(v3(dBodyGetPosition(bike->bodies[BIKE_BODY_FRAME])), frame_pos);
    // Decided once from the frame body, so the parts of a rider follow one choice however far each
    // of them lies.
    batching = scene_batch_far && !first_person && mesh_batch_far(frame_pos);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    // These front parts are drawn in the helmet camera too, and with the blend state the caller
    // left; blending goes off only after them.
    draw_on_body(bike, BIKE_BODY_FRAME, bike->frame_mesh, bike->bike_texture, bike->side_plates_mesh, eye);
    draw_on_body(bike, BIKE_BODY_FORK_UPPER, bike->fork_upper_mesh, bike->bike_texture, bike->front_plate_mesh,
                 eye);
    glDisable(GL_BLEND);
    if (!first_person) {
        draw_on_body(bike, BIKE_BODY_FORK_LOWER, bike->fork_lower_mesh, bike->bike_texture, nullptr, eye);
        draw_on_body(bike, BIKE_BODY_SWINGARM, bike->swingarm_mesh, bike->bike_texture, nullptr, eye);
        draw_on_body(bike, BIKE_BODY_FRONT_WHEEL, bike->front_wheel_mesh, bike->wheel_texture, nullptr, eye);
        draw_on_body(bike, BIKE_BODY_REAR_WHEEL, bike->rear_wheel_mesh, bike->wheel_texture, nullptr, eye);
        draw_on_body(bike, BIKE_BODY_RIDER, bike->torso_mesh, bike->rider_texture, bike->back_plate_mesh, eye);
        draw_head(bike, eye);
        draw_arms(bike, eye);
        draw_legs(bike, eye);
    }
    // Cleared so that a later scene_draw_limb from elsewhere draws its mesh itself.
    batching = false;
    if (args_debug) draw_line_points(bike);
}
