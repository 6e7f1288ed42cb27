// The course of "brackmoor": a closed loop and the start straight that joins it,
// each a centreline sampled every MKCOURSE_STEP feet with its width, its height
// profile (jumps, whoops) and its banking. Everything else the generator makes
// (heights, tiles, gates, objects) is derived from this.
#pragma once
#include <string>
#include <vector>

inline constexpr int MK_LEVELS = 8;                       // terrain level: 513 x 513 vertices
inline constexpr int MK_SIZE = (2 << MK_LEVELS) + 1;      // N
inline constexpr int MK_TILES = 1 << MK_LEVELS;           // T
inline constexpr float MK_CELL = 3.0f;                    // feet between vertices
inline constexpr float MK_EXTENT = MK_CELL * float(MK_SIZE - 1);
inline constexpr float MKCOURSE_STEP = 2.0f;
inline constexpr int MK_START_PLACES = 40;
inline constexpr float MK_START_SPACING = 3.6f;  // feet between neighbouring gate places

struct CourseSample {
    float x, z;     // centre
    float tx, tz;   // unit direction of travel; the rider's right is (-tz, tx)
    float s;        // arc length from the path's start
    float hw;       // half width of the dirt
    float curv;     // signed curvature, > 0 turning right
    float bank;     // 0..1 berm strength on the outside of the turn
    float base;     // ground height the surface follows
    float profile;  // jumps and whoops on top of base
};

struct CoursePath {
    std::vector<CourseSample> s;
    bool closed = false;
    float length = 0;
};

enum CourseFeatureKind { FEATURE_TABLETOP, FEATURE_DOUBLE, FEATURE_WHOOPS, FEATURE_ROLLER };

struct CourseFeature {
    CourseFeatureKind kind;
    const char* name;
    float x, z;      // anchor near the loop; projected onto it
    float height;    // feet
    float s = 0;     // anchor's arc length on the loop (filled in)
    float start = 0, end = 0;  // arc length span of the feature on the loop
    bool blind = false;        // a yellow flagger watches the landing
};

struct CourseCheckpoint {
    float x, y, z;
    float dx, dz;   // forward direction, unit
    float radius;
    float s;        // arc length on the loop
};

struct CourseStart {
    float x, z;     // start point (3 ft behind the bar's hinge)
    float heading;  // radians; the rider faces (-sin, -cos)
};

struct Course {
    CoursePath loop;   // s = 0 at the finish line
    CoursePath spur;   // from behind the starting gate to where it joins the loop
    float spur_gate_s = 0;     // arc length of the gate line on the spur
    float merge_s = 0;         // loop arc length where the spur has joined
    std::vector<CourseFeature> features;
    std::vector<CourseCheckpoint> checkpoints;  // index 0 = finish line
    std::vector<int> first_lap, normal_lap;
    CourseStart start[MK_START_PLACES];
};

// Gently rolling ground without the course (feet). dist_course is the distance
// to the nearest centreline: far from the course the ground rises into mounds.
float mkcourse_ground(float x, float z, float dist_course);

// Builds the whole course. 1 on success; 0 after printing why the layout is unusable.
int mkcourse_build(Course& c);

// Height of path p's surface at sample i, d feet to the right of the centre.
float mkcourse_surface(const CoursePath& p, size_t i, float d);

// Estimated lap time in seconds of a fast rider: cornering grip (more in
// berms), accelerating and braking limits, top speed 90 ft/s.
float mkcourse_lap_seconds(const Course& c);

// How far the dirt reaches from the centre on the side of lateral offset d
// (beyond the half width on the outside of a berm).
float mkcourse_dirt_reach(const CourseSample& s, float d);

// Nearest sample of a path to (x, z): index, squared distance, lateral offset (+ right).
struct CourseNearest {
    long index = -1;
    float dist2 = 1e30f;
    float d = 0;
};
CourseNearest mkcourse_nearest(const CoursePath& p, float x, float z);
// Distance from (x, z) to the nearest centreline of either path.
float mkcourse_distance(const Course& c, float x, float z);
// 1 when (x, z) lies on the dirt of the course (margin feet wider on each side).
int mkcourse_on_dirt(const Course& c, float x, float z, float margin = 0);
