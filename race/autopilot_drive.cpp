#include "race/autopilot_drive.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "race/bike.h"
#include "race/bike_control.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/world.h"
#include "track/terrain.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float GRAVITY = 32;
// Seconds to the next jump when none is in sight; it must stay above the 2 and 3 second tests in
// autopilot_drive, which then never index the line with jump = -1.
constexpr float NO_JUMP = 1000000;
// The most the robot leans from the ground's normal. A tyre is at its limit
// at a lean of atan(grip): the generated tiles' grips of 0.85 (grass) to 1
// (dirt, ruts) put that at 0.704-0.785 rad (40-45 degrees), where the front
// slides out at the least bump. This stays below the least of them; the
// target speed comes down to what this lean holds.
constexpr float GRIP_LEAN = 0.6f;
// A lean radius beyond this is a straight line (the bike is upright).
constexpr double STRAIGHT = 1000000;

float clampf(float v, float lo, float hi) { return v < lo ? lo : v > hi ? hi : v; }

void frame_pos(const Bike* b, float out[3]) {
    const dReal* p = dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]);
    out[0] = float(p[0]), out[1] = float(p[1]), out[2] = float(p[2]);
}

void frame_vel(const Bike* b, float out[3]) {
    const dReal* v = dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]);
    out[0] = float(v[0]), out[1] = float(v[1]), out[2] = float(v[2]);
}

float len3(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }
float dot3(const float a[3], const float b[3]) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }

// The frame body's forward direction (minus its z axis) in world terms.
void frame_forward(const Bike* b, float out[3]) {
    const dReal* r = dBodyGetRotation(b->bodies[BIKE_BODY_FRAME]);
    out[0] = -float(r[2]), out[1] = -float(r[6]), out[2] = -float(r[10]);
}

void to_body(const Bike* b, int body, const float w[3], float out[3]) {
    dVector3 r;
    dBodyVectorFromWorld(b->bodies[body], w[0], w[1], w[2], r);
    out[0] = float(r[0]), out[1] = float(r[1]), out[2] = float(r[2]);
}

void body_angular_vel(const Bike* b, float out[3]) {
    const dReal* w = dBodyGetAngularVel(b->bodies[BIKE_BODY_FRAME]);
    float ww[3] = {float(w[0]), float(w[1]), float(w[2])};
    to_body(b, BIKE_BODY_FRAME, ww, out);
}

int line_count(const Bike* b) { return int(b->own_line.count); }

// Point access clamps into the line (which must not be empty).
const LinePoint& pt(const Bike* b, int i) {
    int n = line_count(b);
    i = std::clamp(i, 0, n - 1);
    return *grow_at<LinePoint>(&b->own_line, size_t(i));
}

// Interpolates between points floor(x) and floor(x) + 1, so 5.25 lies a quarter of the way from
// point 5 to 6. Beyond either end both lookups clamp to the same point, which is then the result.
void line_at(const Bike* b, float x, float out[3]) {
    int k = int(std::floor(x));
    float f = x - float(k);
    const LinePoint& p = pt(b, k);
    const LinePoint& q = pt(b, k + 1);
    out[0] = p.x + (q.x - p.x) * f;
    out[1] = p.y + (q.y - p.y) * f;
    out[2] = p.z + (q.z - p.z) * f;
}

void sub3(const float a[3], const float b[3], float out[3]) {
    out[0] = a[0] - b[0], out[1] = a[1] - b[1], out[2] = a[2] - b[2];
}

// The lean radius a = -v^2 / (32 g tan(lean)), bounded for an upright bike.
float lean_radius(float v, float g, float lean) {
    double t = std::tan(double(lean));
    // Solves v^2 / |a| = 32 g tan|lean| for the radius: at 40 ft/s, g = 1 and lean -0.6, 1600 /
    // (32 * 0.684) gives about 73 ft. An upright bike gets -STRAIGHT instead of a division by
    // zero.
    double a = std::fabs(t) > 1e-12 ? -double(v) * v / (GRAVITY * g * t) : -STRAIGHT;
    if (!std::isfinite(a)) a = -STRAIGHT;
    return float(std::clamp(a, -STRAIGHT, STRAIGHT));
}

// Whether two boxes meet: some side k of one crosses side k of the other.
bool boxes_meet(const float a[4][3], const float b[4][3]) {
    for (int k = 0; k < 4; k++) {
        LinePoint a0{a[k][0], 0, a[k][2], 0, 0}, a1{a[(k + 1) % 4][0], 0, a[(k + 1) % 4][2], 0, 0};
        LinePoint b0{b[k][0], 0, b[k][2], 0, 0}, b1{b[(k + 1) % 4][0], 0, b[(k + 1) % 4][2], 0, 0};
        if (lines_segments_cross(&a0, &a1, &b0, &b1) && lines_segments_cross(&b0, &b1, &a0, &a1)) return true;
    }
    return false;
}

// The box covers the ground the bike sweeps in the next second: 2 ft to each side, 4 ft behind and
// 4 ft plus its speed in front, as the frame's z row points backward. At 40 ft/s it reaches 44 ft
// forward.
void bike_box(const Bike* b, float out[4][3], float axes[9]) {
    autopilot_velocity_frame(b, axes);
    float p[3], v[3];
    frame_pos(b, p);
    frame_vel(b, v);
    p[1] = 0;
    autopilot_box_corners(out, p, axes, -2, -(4 + len3(v)), 2, 4);
}

// A bike's box and velocity frame as bike_box finds them, kept with the
// frame position and velocity they come from (all that they depend on):
// every robot looks at the boxes of all bikes near it, and a box is found
// again only when its bike has moved.
struct BoxEntry {
    // Frame position, then linear velocity. If bike_box comes to depend on anything else, that
    // must join the key, or stale boxes will be returned.
    dReal key[6];
    float box[4][3], axes[9];
    bool valid;
};
BoxEntry box_cache[RACE_SLOTS];

const BoxEntry& cached_box(const Bike* b, int slot) {
    BoxEntry& e = box_cache[slot];
    dReal key[6];
    std::memcpy(key, dBodyGetPosition(b->bodies[BIKE_BODY_FRAME]), 3 * sizeof(dReal));
    std::memcpy(key + 3, dBodyGetLinearVel(b->bodies[BIKE_BODY_FRAME]), 3 * sizeof(dReal));
    // The comparison is bytewise, so a slot taken over by another bike needs no reset: a different
    // position or velocity misses, and an equal one gives the same box.
    if (!e.valid || std::memcmp(key, e.key, sizeof key) != 0) {
        bike_box(b, e.box, e.axes);
        std::memcpy(e.key, key, sizeof key);
        e.valid = true;
    }
    return e;
}

// Keeps other as the best so far when it lies ahead of the bike at p (with
// velocity frame axes) and its box meets the bike's box mine, nearer than
// the best so far.
void consider(const float p[3], const float axes[9], const float mine[4][3], Bike* other, const float q[3],
              const float other_box[4][3], const float other_axes[9], Bike** best, float* best_d) {
    // Ahead first: the cheaper of the two tests.
    float d[3], back[3];
    sub3(q, p, d);
    sub3(p, q, back);
    if (!(dot3(d, axes + 6) < dot3(back, other_axes + 6))) return;
    if (!boxes_meet(mine, other_box)) return;
    float dd = d[0] * d[0] + d[2] * d[2];
    if (!*best || dd < *best_d) *best = other, *best_d = dd;
}

// Every other bike's box built afresh and tested.
Bike* bike_ahead_plain(Bike* bike) {
    float mine[4][3], axes[9], p[3];
    bike_box(bike, mine, axes);
    frame_pos(bike, p);
    Bike* best = nullptr;
    float best_d = 0;
    for (int s = 0; s < RACE_SLOTS; s++) {
        Bike* o = race_bikes[s];
        if (!o || o == bike) continue;
        float box[4][3], other_axes[9], q[3];
        bike_box(o, box, other_axes);
        frame_pos(o, q);
        consider(p, axes, mine, o, q, box, other_axes, &best, &best_d);
    }
    return best;
}

}  // namespace

int autopilot_plain = 0;

Bike* autopilot_bike_ahead(Bike* bike) {
    if (autopilot_plain) return bike_ahead_plain(bike);
    float mine[4][3], axes[9];
    if (bike->slot >= 0 && bike->slot < RACE_SLOTS && race_bikes[bike->slot] == bike) {
        const BoxEntry& e = cached_box(bike, bike->slot);
        std::memcpy(mine, e.box, sizeof mine);
        std::memcpy(axes, e.axes, sizeof axes);
    } else {
        bike_box(bike, mine, axes);
    }
    float p[3], v[3];
    frame_pos(bike, p);
    frame_vel(bike, v);
    // A box reaches at most 2 + 4 + speed from its bike in x/z: boxes of
    // bikes farther apart than both reaches cannot meet.
    const float reach = 6 + len3(v);
    Bike* best = nullptr;
    float best_d = 0;
    for (int s = 0; s < RACE_SLOTS; s++) {
        Bike* o = race_bikes[s];
        if (!o || o == bike) continue;
        float q[3], w[3];
        frame_pos(o, q);
        frame_vel(o, w);
        float apart = reach + 6 + len3(w);
        float dx = q[0] - p[0], dz = q[2] - p[2], d2 = dx * dx + dz * dz;
        if (std::isfinite(apart) && std::isfinite(d2) && d2 > apart * apart * 1.01f) continue;
        const BoxEntry& other = cached_box(o, s);
        consider(p, axes, mine, o, q, other.box, other.axes, &best, &best_d);
    }
    return best;
}

// Fills three rows: sideways, world up, and backward against the velocity. A bike at rest gets the
// world axes. The sideways row is kept level and is not rescaled, so it gets shorter than 1 when
// the bike climbs or falls.
void autopilot_velocity_frame(const Bike* bike, float axes[9]) {
    float v[3];
    frame_vel(bike, v);
    float l = len3(v);
    float z[3] = {0, 0, 1};
    if (l > 0 && std::isfinite(l)) z[0] = -v[0] / l, z[1] = -v[1] / l, z[2] = -v[2] / l;
    axes[0] = z[2], axes[1] = 0, axes[2] = -z[0];
    axes[3] = 0, axes[4] = 1, axes[5] = 0;
    axes[6] = z[0], axes[7] = z[1], axes[8] = z[2];
}

// Walks back from line_index - 1 to the first point behind the bike, measured along the frame's
// forward direction. With point 11 at -3 ft and point 12 at 1 ft, the result is 12 + 3 / 4 =
// 12.75, so its floor names the point just ahead. It is 0 when no point is behind, and line_index
// itself when the bike has already passed the point before it.
float autopilot_line_progress(Bike* bike) {
    int n = line_count(bike);
    if (n == 0) return float(bike->line_index);
    float p[3], fwd[3];
    frame_pos(bike, p);
    frame_forward(bike, fwd);
    auto d = [&](int j) {
        const LinePoint& q = pt(bike, j);
        return (q.x - p[0]) * fwd[0] + (q.y - p[1]) * fwd[1] + (q.z - p[2]) * fwd[2];
    };
    float ahead = 0;
    for (int j = bike->line_index - 1; j >= 0; j--) {
        float dj = d(j);
        if (dj < 0) {
            if (j == bike->line_index - 1) return float(bike->line_index);
            return float(j + 1) + clampf(-dj / (ahead - dj), 0, 1);
        }
        ahead = dj;
    }
    return 0;
}

void autopilot_speed_control(Bike* bike, float v, float target) {
    // With the rear wheel off the ground, throttle and brake can only pitch the bike: spinning the
    // wheel up lifts the nose, stopping it drops the nose. The target speed is ignored until it
    // lands.
    if (bike->rear_wheel.contact_depth <= 0) {
        bike->front_brake = bike->rear_brake = 0;
        bike->clutch = 1;
        float w[3];
        body_angular_vel(bike, w);
        float front_y = float(dBodyGetPosition(bike->bodies[BIKE_BODY_FRONT_WHEEL])[1]);
        float rear_y = float(dBodyGetPosition(bike->bodies[BIKE_BODY_REAR_WHEEL])[1]);
        // Negative w[0] is the nose going down. Throttle answers a nose that is low and still
        // dropping, or any fast drop; the rear brake answers a front wheel more than 1 ft above
        // the rear one that is not already coming down quickly.
        if ((front_y < rear_y && w[0] < 0) || w[0] < -PI / 4) {
            bike->throttle = 1;
        } else {
            bike->throttle = 0;
            if (front_y > rear_y + 1 && w[0] >= -PI / 8) {
                bike->clutch = 0;
                bike->rear_brake = 1;
            }
        }
        return;
    }
    // Throttle and brakes are never on together, and each is proportional within 1 ft/s of the
    // target: for a target of 30, a speed of 29.4 gives throttle 0.6 and 30.25 gives brakes 0.25.
    if (v < target - 1) {
        bike->throttle = 1;
        bike->front_brake = bike->rear_brake = 0;
    } else if (v < target) {
        bike->throttle = clampf(target - v, 0, 1);
        bike->front_brake = bike->rear_brake = 0;
    } else {
        bike->throttle = 0;
        bike->front_brake = bike->rear_brake = clampf(v - target, 0, 1);
    }
    if (bike->gear > 0) {
        bike->clutch = 1;
    } else {
        // In gear 0 the clutch closes gradually over the 1000 rpm below shift_down_rpm, so a slow
        // engine is not tied fully to the wheel. engine_speed is converted from radians per
        // second.
        float rpm = bike->engine_speed * 60 / (2 * PI);
        bike->clutch = clampf((rpm - (bike->model.shift_down_rpm - 1000)) / 1000, 0, 1);
    }
}

float autopilot_turn_radius(Bike* bike, const float point[3], float a, const float axes[9]) {
    float p[3], d[3];
    frame_pos(bike, p);
    sub3(point, p, d);
    double lat = dot3(d, axes), fwd = -dot3(d, axes + 6);
    // A point beside or behind gives no usable forward circle, so the bike turns hard toward its
    // side.
    if (fwd <= 0) return lat >= 0 ? 10.0f : -10.0f;
    // The circle the present lean rides, centred at (a, 0); Q its point
    // toward the target; aiming beyond the target by twice the miss.
    double mx = a, tx = lat - mx, tz = fwd;
    double tl = std::sqrt(tx * tx + tz * tz);
    double qx = lat, qz = fwd;
    if (tl > 0) qx = mx + std::fabs(double(a)) * tx / tl, qz = std::fabs(double(a)) * tz / tl;
    // The result is the circle through the bike, tangent to its heading, that also passes through
    // this shifted point. With a = 20 and a target 15 ft dead ahead, Q is (4, 12), the shifted
    // point (-8, 21) and the radius about -31.6: the bike must turn the other way to get there.
    // Doubles are needed because a can be a million.
    double ax = 3 * lat - 2 * qx, az = 3 * fwd - 2 * qz;
    if (std::fabs(ax) < 0.000001) ax = ax < 0 ? -0.000001 : 0.000001;
    return float((ax * ax + az * az) / (2 * ax));
}

void autopilot_box_corners(float out[4][3], const float c[3], const float axes[9], float x0, float z0, float x1,
                           float z1) {
    // The corners run around the box, so corner k and the next one always form a side, as
    // boxes_meet expects.
    const float xs[4] = {x0, x0, x1, x1}, zs[4] = {z0, z1, z1, z0};
    for (int k = 0; k < 4; k++)
        for (int i = 0; i < 3; i++) out[k][i] = c[i] + axes[i] * xs[k] + axes[6 + i] * zs[k];
}

float autopilot_avoid_bike(Bike* bike, float a, const float axes[9], float v, float target, Bike* other) {
    float h = world_tick_seconds;
    float r = std::min(float(world_tick_count - race_start_tick) * h, 100.0f);
    // Caution is 0 for the first 3 s of the race, 1 from 5 to 20 s, then fades to 0.2 at 100 s and
    // stays there through the cap on r.
    float w = clampf((r - 3) * 0.5f, 0, 1) * clampf((120 - r) * 0.01f, 0, 1);
    float p[3], o[3], d[3];
    frame_pos(bike, p);
    frame_pos(other, o);
    sub3(o, p, d);
    float dist = len3(d);
    float rel[3], vel[3];
    // Measured from the centre of this bike's present circle, so that removing the radial part of
    // the other's velocity leaves its speed along the same curve. Motion against this bike's
    // heading counts as 0.
    for (int i = 0; i < 3; i++) rel[i] = o[i] - (p[i] + a * axes[i]);
    frame_vel(other, vel);
    float rr = dot3(rel, rel);
    float u[3] = {vel[0], vel[1], vel[2]};
    if (rr > 0) {
        float k = dot3(vel, rel) / rr;
        for (int i = 0; i < 3; i++) u[i] -= rel[i] * k;
    }
    float vt = dot3(u, axes + 6) < 0 ? len3(u) : 0;
    float gap = 12 + 8 * w;
    if (dist < gap) return std::min(target, (1 - 0.25f * w) * vt);
    if (vt < target) {
        float k = (v - vt) / 5;
        // Minus g is the distance left after slowing to vt at 5 ft/s per second. With v = 40, vt =
        // 30 and dist = 21 that takes 2 s: 70 - 81 = -11. For a gap of 12 this is 1 ft too close,
        // and the target moves a third of the way to vt.
        float g = (v * k - 2.5f * k * k) - (vt * k + dist);
        if (g > -gap) {
            float f = clampf((g + gap) / 3, 0, 1);
            target += (vt - target) * f;
            for (int& id : bike->line_ids) id = 0;
        }
    }
    return target;
}

void autopilot_drive(Bike* bike) {
    const float h = world_tick_seconds;
    if (float(world_tick_count - bike->advance_tick) * h > 3) {
        bike->stuck_count = 3;
        return;
    }
    if (line_count(bike) == 0) return;
    bike->dab_input = 0;
    float f = autopilot_line_progress(bike);
    int i = int(std::floor(f));
    float p[3], vel[3];
    frame_pos(bike, p);
    frame_vel(bike, vel);
    float v = len3(vel);
    int n = line_count(bike);

    float s0 = std::fabs(pt(bike, i).speed), s1 = std::fabs(pt(bike, i + 1).speed);
    float target = s0 + (s1 - s0) * (f - float(i));

    int jump = -1;
    for (int j = std::max(i, 0); j <= i + 19 && j + 1 < n; j++)
        if (pt(bike, j).speed < 0 && pt(bike, j + 1).speed < 0) {
            jump = j;
            break;
        }
    float jump_time = NO_JUMP;
    if (jump >= 0) {
        const LinePoint& q = pt(bike, i);
        float d[3] = {q.x - p[0], q.y - p[1], q.z - p[2]};
        jump_time = float(jump - i) * 0.25f + len3(d) / std::max(v, 0.01f);
    }

    float lean = bike_lean_angle(bike->bodies[BIKE_BODY_FRAME]);
    float w[3];
    body_angular_vel(bike, w);

    float load = (float(bike->front_wheel.contact_feedback.f1[1]) + float(bike->rear_wheel.contact_feedback.f1[1])) /
                 (GRAVITY * bike->total_mass);
    float g = std::isfinite(load) ? std::max(1.0f, load - 1) : 1.0f;
    float max_roll = PI / g;
    float a = lean_radius(v, g, lean);

    float axes[9];
    autopilot_velocity_frame(bike, axes);
    if (Bike* other = autopilot_bike_ahead(bike)) target = autopilot_avoid_bike(bike, a, axes, v, target, other);

    float aim[3];
    float gain = 4;
    if (bike->gates_passed < 1) {
        line_at(bike, f + 4, aim);
    } else {
        int ns = 0;
        for (int k = i + 1; k <= i + 6 && k < n; k++) {
            const LinePoint& q = pt(bike, k);
            float d[3] = {q.x - p[0], 0, q.z - p[2]};
            float dz = dot3(d, axes + 6), dx = dot3(d, axes);
            if (!(dz < 0 && std::fabs(dx) <= -dz / 8)) break;
            ns++;
        }
        float ks = clampf(float(20 - ns) / 17, 0, 1);
        gain = 4 * ks;
        max_roll *= ks;
        if (jump_time >= 2) {
            line_at(bike, f + (ns > 4 && std::fabs(lean) < PI / 8 ? 3 : 2), aim);
        } else {
            float u = clampf((2 - jump_time) * 2, 0, 1);
            const LinePoint& l3 = pt(bike, i + 3);
            const LinePoint& cj = pt(bike, jump);
            const LinePoint& bj = pt(bike, jump + 3);
            aim[0] = l3.x + (p[0] + bj.x - cj.x - l3.x) * u;
            aim[1] = l3.y + (p[1] + bj.y - cj.y - l3.y) * u;
            aim[2] = l3.z + (p[2] + bj.z - cj.z - l3.z) * u;
        }
    }

    float radius = autopilot_turn_radius(bike, aim, a, axes);
    if (radius == 0 || !std::isfinite(radius)) radius = 10;
    float want = std::atan2(-v * v / radius, GRAVITY * g);

    // The coming ground's side slope bounds the lean.
    float unlimited = want;
    auto slope_limit = [&](float x, float z) {
        float nw[3], nb[3];
        terrain_normal_at(track_terrain, x, z, nw);
        to_body(bike, BIKE_BODY_FRAME, nw, nb);
        float s = std::atan2(nb[0], nb[1]);
        want = clampf(want, lean - s - GRIP_LEAN, lean - s + GRIP_LEAN);
    };
    if (track_terrain) {
        for (int k = 4; k >= 0; k--) slope_limit(pt(bike, i + k).x, pt(bike, i + k).z);
        const dReal* fp = dBodyGetPosition(bike->bodies[BIKE_BODY_FRONT_WHEEL]);
        const dReal* fv = dBodyGetLinearVel(bike->bodies[BIKE_BODY_FRONT_WHEEL]);
        slope_limit(float(fp[0] + fv[0] * 0.25), float(fp[2] + fv[2] * 0.25));
    }
    if (want != unlimited) target = std::min(target, std::sqrt(std::tan(std::fabs(want)) * g * std::fabs(radius) * 32));

    float sf = len3(bike->front_wheel.contact_vel);
    float thr = clampf((16 - sf) / 16, 0, 1);
    if (v < 7.5f) {
        want = 0;
        thr = 1;
    } else if (v < 10) {
        float k = clampf((v - 7.5f) * 0.4f, 0, 1);
        want *= k;
        thr = 1 - (1 - thr) * k;
    }

    if (jump_time < 3) {
        float u = clampf((3 - jump_time) / 2, 0, 1);
        thr += (1 - thr) * u;
        target += (std::max(v, std::fabs(pt(bike, i).speed) + 2) - target) * u;
        float lim = PI / 2 - 7 * PI / 16 * u;
        want = clampf(want, -lim, lim);
        float q = clampf((3 - jump_time) / 3, 0, 1);
        max_roll += (PI / 8 - max_roll) * q;
    }

    float e = (want - lean) * gain;
    if ((lean >= 0 && e < 0) || (lean < 0 && e >= 0)) max_roll *= 2;
    float rate = clampf(e, -max_roll, max_roll);
    float d = clampf(rate - w[2], -0.125f, 0.125f);

    float st0 = bike_steer_angle_control(bike, bike_front_slip_angle(bike));
    float steer = st0;
    if (bike->front_wheel.contact_depth > 0) {
        float st1 = (w[2] - (rate - d)) * 4;
        float b = clampf((4 - sf) / 4, 0, 1);
        steer = st0 + (st1 - st0) * b;
    }
    bike->steer = clampf(steer, -1, 1);

    autopilot_speed_control(bike, v, target);
    bike->throttle = clampf(bike->throttle * thr, 0, 1);
}
