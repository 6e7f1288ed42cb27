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
inline constexpr float MK_BORDER_RISE_FROM = 280;  // feet from the grid's edge where the ground starts to rise
inline constexpr float MK_FENCE_EDGE = 90;         // feet from the grid's edge to the perimeter fence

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

enum CourseFeatureKind { FEATURE_TABLETOP, FEATURE_DOUBLE, FEATURE_STEPUP, FEATURE_RHYTHM, FEATURE_ROLLER };

// One stretch of a feature's height profile: over `length` feet the height
// goes from the previous stretch's end to `to`.
// FACE: a take-off, curving up and then straight for the last part so that
// the suspension has settled when the wheels leave the lip; LAND: the same
// mirrored, straight from its top and curving out at its foot; EASE: smooth
// at both ends.
enum CourseShape { SHAPE_FACE, SHAPE_LAND, SHAPE_EASE, SHAPE_FLAT };
struct CourseStretch {
    float length, to;
    CourseShape shape;
};
inline constexpr int MK_MAX_STRETCHES = 16;

struct CourseFeature {
    CourseFeatureKind kind;
    const char* name;
    float x, z;        // the take-off lip (jumps) or the start (others) near the loop; projected onto it
    float lead;        // feet from the feature's start to its anchor
    CourseStretch stretch[MK_MAX_STRETCHES];
    // filled in by mkcourse_build
    float s = 0;               // anchor's arc length on the loop
    float start = 0, end = 0;  // arc length span of the feature on the loop
    float height = 0;          // highest point above the ground it stands on
    float land_from = 0, land_to = 0;  // jumps: the span past the lip where a landing is safe
    float speed = 0;                   // jumps: the take-off speed that lands in the middle of it
    bool jump = false;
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

// Height of a feature's profile u feet past its anchor (0 outside it).
float mkcourse_feature_height(const CourseFeature& f, float u);

// Where a point mass leaving the lip of jump f at `speed` (ft/s, along the
// take-off face) comes down on the loop's centreline: feet past the lip.
float mkcourse_flight(const Course& c, const CourseFeature& f, float speed);

// Speed of a fast rider at every loop sample (ft/s): cornering grip (more in
// berms), accelerating and braking limits, top speed 90 ft/s.
std::vector<float> mkcourse_speeds(const Course& c);
// Estimated lap time in seconds of that rider.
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
