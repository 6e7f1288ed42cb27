// Sphere sets of the seven bike bodies, in each body's own frame (origin at
// the body's rest position of the bike table: x right, y up, z rearward).
//
// Fit, with every model sharing one geometry:
// - Wheels: a ring of spheres of the tube radius on the ring radius, for
//   bike-to-bike contact (the ground sees the wheels as tori).
// - Fork, swingarm and rider stay clear of the ground with the suspension
//   fully compressed (frame about 1 ft lower) and at 50 degrees of lean: the
//   fork and swingarm spheres hug the legs and arms near the axles, and the
//   rider's lowest spheres are the knees.
// - With the bike lying on its side the wheel centres sit a tube radius above
//   the ground and the rider's elbows reach farthest sideways (beyond the
//   bar ends), so the rider touches the ground: that is how a crash is
//   noticed.
// - The frame may touch the ground (bike on its belly) without raising an
//   incident; its spheres fill the engine, tank and seat.
#include "tools/mkdata/bike_shapes.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

struct Sphere {
    float x, y, z, radius, friction, spring, damping;
};

// Part-against-part contact: softer than a tyre, firm enough that two bikes
// do not sink into each other.
constexpr float PART_SPRING = 4000, PART_DAMPING = 400;
constexpr float METAL_FRICTION = 0.5f, RIDER_FRICTION = 0.8f;

// The tyre as another shape sees it (the same constants as the tyre spheres
// of the contact generation).
constexpr float TYRE_FRICTION = 1, TYRE_SPRING = 25000, TYRE_DAMPING = 2500;

void part(std::vector<Sphere>& s, float x, float y, float z, float r, float friction) {
    s.push_back({x, y, z, r, friction, PART_SPRING, PART_DAMPING});
}

// The same sphere on both sides of the bike.
void pair(std::vector<Sphere>& s, float x, float y, float z, float r, float friction) {
    part(s, -x, y, z, r, friction);
    part(s, x, y, z, r, friction);
}

std::vector<Sphere> wheel(float ring_radius, float tube_radius, int count) {
    std::vector<Sphere> s;
    for (int i = 0; i < count; i++) {
        double a = 2 * M_PI * i / count;
        s.push_back({0, (float)(ring_radius * std::cos(a)), (float)(ring_radius * std::sin(a)), tube_radius,
                     TYRE_FRICTION, TYRE_SPRING, TYRE_DAMPING});
    }
    return s;
}

std::vector<Sphere> frame() {
    std::vector<Sphere> s;
    part(s, 0, -0.45f, -0.3f, 0.5f, METAL_FRICTION);   // engine
    part(s, 0, 0.4f, -0.5f, 0.45f, METAL_FRICTION);    // tank
    part(s, 0, 0.45f, 0.8f, 0.4f, METAL_FRICTION);     // seat
    part(s, 0, 0.3f, -1.55f, 0.3f, METAL_FRICTION);    // steering head
    part(s, 0, 0.35f, 1.75f, 0.3f, METAL_FRICTION);    // rear fender
    return s;
}

// Origin at the top of the steering axis; the legs run down toward the
// bottom point (0, -1.13, -0.57).
std::vector<Sphere> fork_upper() {
    std::vector<Sphere> s;
    pair(s, 0.4166667f, -0.55f, -0.28f, 0.2f, METAL_FRICTION);  // legs
    part(s, 0, 0.95f, 0.6f, 0.2f, METAL_FRICTION);              // bar clamp
    // Bar ends inside the rider's elbows, so that a bike on its side rests
    // on the rider rather than on the bars.
    pair(s, 0.6f, 1.05f, 0.7f, 0.15f, METAL_FRICTION);
    return s;
}

// Origin at the bottom of the steering axis; the front axle lies at
// (0, -0.68, -0.48).
std::vector<Sphere> fork_lower() {
    std::vector<Sphere> s;
    pair(s, 0.4166667f, -0.55f, -0.4f, 0.18f, METAL_FRICTION);
    pair(s, 0.4166667f, -0.1f, -0.08f, 0.18f, METAL_FRICTION);
    pair(s, 0.4166667f, 0.35f, 0.17f, 0.18f, METAL_FRICTION);
    return s;
}

// Origin between the pivot (0, 0.24, -0.82) and the rear axle (0, -0.3, 1.01).
std::vector<Sphere> swingarm() {
    std::vector<Sphere> s;
    pair(s, 0.4166667f, -0.25f, 0.85f, 0.15f, METAL_FRICTION);
    pair(s, 0.4166667f, -0.12f, 0.42f, 0.15f, METAL_FRICTION);
    pair(s, 0.4166667f, 0, 0, 0.15f, METAL_FRICTION);
    return s;
}

// Origin at the rider's seat point; the head pivot is at (0, 2.025, -0.302).
std::vector<Sphere> rider() {
    std::vector<Sphere> s;
    part(s, 0, 0.6f, 0.2f, 0.75f, RIDER_FRICTION);         // torso
    part(s, 0, 2.1f, -0.3f, 0.45f, RIDER_FRICTION);        // head
    pair(s, 0.556f, 1.6f, -0.1f, 0.35f, RIDER_FRICTION);   // shoulders
    pair(s, 1.0f, 1.1f, -0.5f, 0.3f, RIDER_FRICTION);      // elbows: the widest points
    pair(s, 0.27f, 0.2f, 0.8f, 0.35f, RIDER_FRICTION);     // hips
    pair(s, 0.5f, -0.9f, -0.3f, 0.3f, RIDER_FRICTION);     // knees
    return s;
}

void write_shape(const std::string& out_dir, const char* name, const std::vector<Sphere>& spheres) {
    std::string path = out_dir + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "rutline-mkdata: can't write '%s'\n", path.c_str());
        std::exit(1);
    }
    std::fprintf(f, "%zu\n", spheres.size());
    for (const Sphere& s : spheres)
        std::fprintf(f, "%.7g %.7g %.7g\n%.7g %.7g %.7g %.7g\n", s.x, s.y, s.z, s.radius, s.friction,
                     s.spring, s.damping);
    if (std::fclose(f) != 0) {
        std::fprintf(stderr, "rutline-mkdata: can't write '%s'\n", path.c_str());
        std::exit(1);
    }
}

}  // namespace

void mkdata_bike_shapes(const std::string& out_dir) {
    write_shape(out_dir, "generic_frame.shp", frame());
    write_shape(out_dir, "generic_fork_upper.shp", fork_upper());
    write_shape(out_dir, "generic_fork_lower.shp", fork_lower());
    write_shape(out_dir, "generic_swingarm.shp", swingarm());
    // Radii of the bike table's wheels.
    write_shape(out_dir, "front_wheel.shp", wheel(0.8333333f, 0.3333333f, 16));
    write_shape(out_dir, "rear_wheel.shp", wheel(0.75f, 0.3333333f, 16));
    write_shape(out_dir, "generic_rider.shp", rider());
}
