#include "race/contact_geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <random>
#include <vector>

#include "dynamics_env.h"
#include "flat_terrain.h"
#include "probe_fixture.h"
#include "race/bike.h"
#include "track/terrain.h"

namespace {

using probe_fixture::Outcome;
using probe_fixture::same;
using probe_fixture::WheelProbe;

using Tri = float[3][3];

// A large triangle in the plane y = 0 whose edge 2 runs along the x axis from
// (-5, 0, 0) to (5, 0, 0); the face covers z < 0.
const Tri half_plane = {{5, 0, 0}, {0, 0, -5}, {-5, 0, 0}};
// A wide triangle around the origin in the plane y = 0.
const Tri big_flat = {{-20, 0, -20}, {-20, 0, 40}, {40, 0, -20}};
// A triangle with a corner at the origin, reaching toward -x.
const Tri corner_at_origin = {{0, 0, 0}, {-5, 0, -5}, {-5, 0, 5}};
// A narrow one with a corner at the origin: a point beyond that corner
// projects onto none of its edge segments.
const Tri narrow_corner = {{0, 0, 0}, {-1, 0, -0.2f}, {-1, 0, 0.2f}};
// Edge 0 along the x axis, the face on z < 0.
const Tri edge_first = {{-5, 0, 0}, {5, 0, 0}, {0, 0, -5}};

float len(const float v[3]) { return std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]); }

struct GeomCase {
    const char* what;
    bool wheel;           // torus, else sphere
    float centre[3];
    float axle[3];        // wheel only
    float big_r, small_r; // wheel: ring and tube radius; sphere: radius in big_r
    const float (*tri)[3];
    float depth;
    float normal[3];      // expected direction (normalised before comparing)
};

const GeomCase geom_cases[] = {
    {"sphere resting on a face", false, {1, 0.75f, -1}, {}, 1, 0, big_flat, 0.25f, {0, 1, 0}},
    {"sphere clear of a face", false, {1, 1.5f, -1}, {}, 1, 0, big_flat, -0.5f, {0, 1, 0}},
    {"sphere beyond a corner, over no edge", false, {0.3f, 0, 0.4f}, {}, 1, 0, narrow_corner, 0.5f,
     {0.6f, 0, 0.8f}},
    {"sphere over an edge", false, {1, 0.48f, 0.64f}, {}, 1, 0, edge_first, 0.2f, {0, 0.6f, 0.8f}},
    // The first edge the centre projects onto is taken, even a far one.
    {"sphere outside edge 2, projecting onto edge 0", false, {0, 0.6f, 0.8f}, {}, 1, 0, half_plane,
     1 - std::sqrt(2.9f * 2.9f + 0.36f + 2.9f * 2.9f), {-2.9f, 0.6f, 2.9f}},
    {"level wheel 1.1 above a face", true, {1, 1.1f, -1}, {1, 0, 0}, 1, 0.25f, big_flat, 0.15f, {0, 1, 0}},
    {"level wheel 0.9 above a face", true, {1, 0.9f, -1}, {1, 0, 0}, 1, 0.25f, big_flat, 0.35f, {0, 1, 0}},
    {"wheel wholly below a face", true, {1, -1.5f, -1}, {1, 0, 0}, 1, 0.25f, big_flat, 2, {0, 1, 0}},
    {"wheel beside an edge", true, {0, 0.9f, 0.6f}, {1, 0, 0}, 1, 0.25f, half_plane,
     0.25f - (std::sqrt(0.81f + 0.36f) - 1), {0, 0.9f, 0.6f}},
    // The ring crosses the face plane beyond edge 2, and that edge passes
    // through the ring's disk: pushed across the edge.
    {"ring crossing the plane through an edge", true, {0, 0.5f, 0.5f}, {1, 0, 0}, 1, 0.25f, half_plane,
     0.25f - 1.0f / (1 << 20), {0, 1, 1}},
    {"wheel touching a corner from the side", true, {0.2f, 0.5f, 0}, {1, 0, 0}, 1, 0.25f, corner_at_origin,
     0.05f, {1, 0, 0}},
    {"wheel touching a corner from the other side", true, {-5.2f, 0.5f, 5}, {1, 0, 0}, 1, 0.25f,
     corner_at_origin, 0.05f, {-1, 0, 0}},
};

TEST(ContactGeometry, TriangleTable) {
    for (const GeomCase& c : geom_cases) {
        SCOPED_TRACE(c.what);
        float point[3] = {NAN, NAN, NAN}, normal[3] = {NAN, NAN, NAN};
        float depth = c.wheel ? contact_torus_triangle_depth(point, normal, c.centre, c.axle, c.big_r, c.small_r,
                                                             c.tri)
                              : contact_sphere_triangle_depth(point, normal, c.centre, c.big_r, c.tri);
        EXPECT_NEAR(depth, c.depth, 1e-4f);
        float nl = len(normal), el = len(c.normal);
        ASSERT_GT(nl, 0);
        for (int i = 0; i < 3; i++) {
            EXPECT_NEAR(normal[i] / nl, c.normal[i] / el, 6e-3f) << i;
            EXPECT_TRUE(std::isfinite(point[i]));
        }
        if (!c.wheel && c.depth > 0) {
            // The sphere's point lies one radius from its centre against the normal.
            for (int i = 0; i < 3; i++)
                EXPECT_NEAR(point[i], c.centre[i] - c.big_r * normal[i] / nl, 1e-4f);
        }
    }
}

TEST(ContactGeometry, RingNearestPoint) {
    const float o[3] = {1, 2, 3}, a[3] = {0, 0, 1};
    float out[3];
    const float p[3] = {4, 6, 10};
    contact_ring_nearest_point(out, o, a, 2, p);
    EXPECT_NEAR(out[0], 1 + 2 * 0.6f, 1e-5f);
    EXPECT_NEAR(out[1], 2 + 2 * 0.8f, 1e-5f);
    EXPECT_NEAR(out[2], 3, 1e-5f);

    // On the axle: one of the trial directions, still on the ring.
    const float on_axle[3] = {1, 2, 7};
    contact_ring_nearest_point(out, o, a, 2, on_axle);
    float rel[3] = {out[0] - o[0], out[1] - o[1], out[2] - o[2]};
    EXPECT_NEAR(len(rel), 2, 1e-5f);
    EXPECT_NEAR(rel[2], 0, 1e-6f);

    // A ring without radius: no direction helps, the centre is the answer.
    contact_ring_nearest_point(out, o, a, 0, on_axle);
    for (int i = 0; i < 3; i++) EXPECT_EQ(out[i], o[i]);
}

TEST(ContactGeometry, LinePlaneIntersect) {
    const float l[3] = {0, 5, 0}, down[3] = {0, -2, 0}, side[3] = {1, 0, 0};
    const float pp[3] = {3, 1, 3}, n[3] = {0, 1, 0};
    float out[3] = {7, 7, 7};
    ASSERT_EQ(contact_line_plane_intersect(out, l, down, pp, n), 1);
    EXPECT_FLOAT_EQ(out[1], 1);
    EXPECT_FLOAT_EQ(out[0], 0);
    float kept[3] = {7, 7, 7};
    EXPECT_EQ(contact_line_plane_intersect(kept, l, side, pp, n), 0);
    EXPECT_EQ(kept[0], 7);
}

Outcome sphere_outcome(const Terrain* t, const float centre[3], float radius, int plain) {
    Outcome o = {};
    contact_plain = plain;
    o.hit = contact_sphere_terrain_probe(t, centre, radius, o.point, o.normal, &o.depth);
    contact_plain = 0;
    return o;
}

TEST_F(WheelProbe, LoweredOntoFlatGroundDepthIsContinuousAndMonotone) {
    TestTerrain terrain(5, 2, 3.0f);
    // Across a cell diagonal and a vertex, turned so the ring crosses both
    // triangles of several cells.
    const float spots[][4] = {{33, 33, 0.3f}, {32, 32, 0}, {30.5f, 41, 1.2f}};
    for (const auto& s : spots) {
        SCOPED_TRACE(s[0]);
        place(s[0], 3 + 1.4f, s[1], s[2]);
        float prev = -1, point[3], normal[3], depth = 0;
        bool touched = false;
        for (int step = 0; step <= 120; step++) {
            float y = 3 + 1.4f - step * 0.01f;  // down to 0.2 above the ground
            place(s[0], y, s[1], s[2]);
            float clear = y - 3 - 1;             // height of the ring's lowest point
            if (contact_wheel_terrain_probe(terrain.get(), &wheel_, point, normal, &depth)) {
                touched = true;
                EXPECT_NEAR(depth, 0.25f - clear, 2e-4f) << y;
                EXPECT_NEAR(normal[1], 1, 1e-5f);
                EXPECT_NEAR(point[1], y - 1.25f, 1e-4f);  // the bottom of the tube
                if (prev >= 0) {
                    EXPECT_GE(depth, prev - 1e-5f);
                    EXPECT_LE(depth - prev, 0.0101f);
                }
                prev = depth;
            } else {
                EXPECT_GE(clear, 0.25f - 1e-4f) << y;
                EXPECT_LT(prev, 0);  // never a gap once touching
            }
        }
        EXPECT_TRUE(touched);
    }
}

TEST_F(WheelProbe, BeyondTheGridTheEdgeHeightsRepeat) {
    // Column 0 stands at 2, everything else at 0.
    TestTerrain terrain(5, 2, [](size_t i, size_t) { return i == 0 ? 2.0f : 0.0f; });
    float point[3], normal[3], depth;
    place(-40, 2 + 1.1f, 200);
    ASSERT_EQ(contact_wheel_terrain_probe(terrain.get(), &wheel_, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.15f, 1e-4f);
    EXPECT_NEAR(normal[1], 1, 1e-6f);
    place(terrain.get()->extent + 30, 1.1f, -15);
    ASSERT_EQ(contact_wheel_terrain_probe(terrain.get(), &wheel_, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.15f, 1e-4f);
}

TEST_F(WheelProbe, NoContactLeavesTheOutputsUntouched) {
    TestTerrain terrain(5, 2, 0.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float centres[][3] = {{10, 50, 10}, {nan, 0, 10}, {10, -inf, 10}, {1e30f, 0, 0}};
    for (const auto& c : centres) {
        float point[3] = {7, 7, 7}, normal[3] = {7, 7, 7}, depth = 7;
        place(c[0], c[1], c[2]);
        EXPECT_EQ(contact_wheel_terrain_probe(terrain.get(), &wheel_, point, normal, &depth), 0);
        EXPECT_EQ(point[0], 7);
        EXPECT_EQ(normal[1], 7);
        EXPECT_EQ(depth, 7);
    }
}

// Lying flat on level ground no ring point is lower than another; the
// contact still has a unit normal straight up.
TEST_F(WheelProbe, WheelLyingFlatOnLevelGroundPushesStraightUp) {
    TestTerrain terrain(5, 2, 1.0f);
    dBodySetPosition(wheel_.body, 21, 1.2f, 19);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, M_PI / 2);  // axle exactly vertical
    dBodySetRotation(wheel_.body, r);
    float point[3], normal[3], depth;
    ASSERT_EQ(contact_wheel_terrain_probe(terrain.get(), &wheel_, point, normal, &depth), 1);
    EXPECT_NEAR(depth, 0.05f, 1e-5f);
    EXPECT_NEAR(normal[1], 1, 1e-6f);
    EXPECT_NEAR(point[1], 1, 0.3f);
    for (int i = 0; i < 3; i++) EXPECT_TRUE(std::isfinite(point[i]));
}

TEST_F(WheelProbe, WheelOnItsSideOnSlopedGroundGivesAUnitNormal) {
    // A wheel lying flat (axle vertical) on a slope, and one on level ground.
    TestTerrain terrain(5, 2, [](size_t i, size_t j) { return 0.3f * float(i) + 0.1f * float(j); });
    dBodySetPosition(wheel_.body, 20, 0.3f * 10 + 0.1f * 10 + 0.2f, 20);
    dMatrix3 r;
    dRFromAxisAndAngle(r, 0, 0, 1, M_PI / 2);
    dBodySetRotation(wheel_.body, r);
    float point[3], normal[3], depth;
    ASSERT_EQ(contact_wheel_terrain_probe(terrain.get(), &wheel_, point, normal, &depth), 1);
    EXPECT_GT(depth, 0);
    EXPECT_NEAR(len(normal), 1, 1e-5f);
    EXPECT_GT(normal[1], 0.9f);
}

// A small terrain of n x n vertices, cell size 2, heights from f(i, j).
struct GridTerrain {
    std::unique_ptr<Terrain> t = std::make_unique<Terrain>();
    std::vector<float> heights;
    template <typename F>
    GridTerrain(int n, F f) : heights((size_t)n * n) {
        for (int j = 0; j < n; j++)
            for (int i = 0; i < n; i++)
                heights[i + (size_t)n * j] = f(i, j);
        t->heights = heights.data();
        t->size = (size_t)n;
        t->cell = 2;
        t->extent = 2.0f * (n - 1);
    }
};

TEST(ContactGeom, SphereRestingOnFlatGround) {
    GridTerrain flat(9, [](int, int) { return 1.0f; });
    const float c[3] = {5.3f, 1.75f, 7.1f};
    float p[3], n[3], d;
    ASSERT_EQ(contact_sphere_terrain_probe(flat.t.get(), c, 1, p, n, &d), 1);
    EXPECT_NEAR(d, 0.25f, 1e-5);
    EXPECT_NEAR(n[0], 0, 1e-6);
    EXPECT_NEAR(n[1], 1, 1e-6);
    EXPECT_NEAR(n[2], 0, 1e-6);
    EXPECT_NEAR(p[0], 5.3f, 1e-5);
    EXPECT_NEAR(p[1], 0.75f, 1e-5);
    EXPECT_NEAR(p[2], 7.1f, 1e-5);
}

TEST(ContactGeom, NoContactLeavesTheOutputsUntouched) {
    GridTerrain flat(9, [](int, int) { return 1.0f; });
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float centres[][3] = {{5, 10, 5}, {nan, 1, 5}, {5, 1, inf}, {1e30f, 1, 5}, {5, 2.0001f, 5}};
    for (const auto& c : centres) {
        float p[3] = {7, 7, 7}, n[3] = {7, 7, 7}, d = 7;
        EXPECT_EQ(contact_sphere_terrain_probe(flat.t.get(), c, 1, p, n, &d), 0);
        EXPECT_EQ(p[0], 7);
        EXPECT_EQ(n[1], 7);
        EXPECT_EQ(d, 7);
    }
}

// Beyond the grid the ground goes on at the heights of the edge vertices.
TEST(ContactGeom, BeyondTheEdgeTheEdgeHeightsRepeat) {
    GridTerrain ramp(9, [](int i, int) { return (float)i; });  // x = 16 is at height 8
    const float outside[3] = {40, 8.5f, 3};
    float p[3], n[3], d;
    ASSERT_EQ(contact_sphere_terrain_probe(ramp.t.get(), outside, 1, p, n, &d), 1);
    EXPECT_NEAR(d, 0.5f, 1e-5);
    EXPECT_NEAR(n[1], 1, 1e-6);
    const float low_side[3] = {-30, 0.25f, 3};
    ASSERT_EQ(contact_sphere_terrain_probe(ramp.t.get(), low_side, 1, p, n, &d), 1);
    EXPECT_NEAR(d, 0.75f, 1e-5);
}

// Depth grows steadily as a sphere is lowered onto a slope.
TEST(ContactGeom, LoweringOntoASlopeDeepensSmoothly) {
    GridTerrain slope(9, [](int i, int j) { return 0.5f * i + 0.25f * j; });
    float last = 0;
    bool touched = false;
    for (int k = 0; k <= 400; k++) {
        const float c[3] = {7.3f, 6.0f - k * 0.01f, 8.6f};
        float p[3], n[3], d = 0;
        int hit = contact_sphere_terrain_probe(slope.t.get(), c, 1, p, n, &d);
        if (!hit) {
            EXPECT_FALSE(touched) << "contact lost at step " << k;
            continue;
        }
        touched = true;
        EXPECT_GE(d, last);
        EXPECT_LT(d - last, 0.02f);
        EXPECT_NEAR(n[0] * n[0] + n[1] * n[1] + n[2] * n[2], 1, 1e-5);
        last = d;
    }
    EXPECT_TRUE(touched);
}

TEST(ContactGeom, SphereBeyondACornerIsPushedAwayFromIt) {
    const float tri[3][3] = {{0, 0, 0}, {0, 0, 1}, {1, 0, 0}};
    // Beyond corner P0, projecting onto no edge segment.
    const float s[3] = {-0.3f, 0.4f, -0.0f};
    float p[3], n[3];
    float d = contact_sphere_triangle_depth(p, n, s, 1, tri);
    EXPECT_NEAR(d, 0.5f, 1e-6);
    EXPECT_NEAR(n[0], -0.6f, 1e-6);
    EXPECT_NEAR(n[1], 0.8f, 1e-6);
    // Over an edge: the normal points from the edge to the centre.
    const float over_edge[3] = {-0.4f, 0.3f, 0.5f};
    d = contact_sphere_triangle_depth(p, n, over_edge, 1, tri);
    EXPECT_NEAR(d, 0.5f, 1e-6);
    EXPECT_NEAR(n[0], -0.8f, 1e-6);
    EXPECT_NEAR(n[1], 0.6f, 1e-6);
    EXPECT_NEAR(p[0], -0.4f + 0.8f, 1e-6);
    // Outside the edge along z = 0, the first edge it projects onto is the
    // diagonal, which is the one used.
    const float beyond_base[3] = {0.5f, 0.3f, -0.4f};
    d = contact_sphere_triangle_depth(p, n, beyond_base, 1, tri);
    // Q = (0.95, 0, 0.05) on the diagonal, v = (-0.45, 0.3, -0.45).
    EXPECT_NEAR(d, 1 - std::sqrt(0.45f * 0.45f * 2 + 0.3f * 0.3f), 1e-5);
}

TEST(ContactGeom, SphereDeepUnderAFaceIsPushedUpOnlyInsideItsPrism) {
    const float tri[3][3] = {{0, 0, 0}, {0, 0, 4}, {4, 0, 0}};
    float p[3], n[3];
    const float under[3] = {1, -5, 1};
    EXPECT_NEAR(contact_sphere_triangle_depth(p, n, under, 1, tri), 6, 1e-5);
    EXPECT_NEAR(n[1], 1, 1e-6);
    EXPECT_TRUE(std::isfinite(p[1]));
}

// The probes' early rejections change no result: over rough ground (hills,
// steps, cells of two sizes, beyond the grid's edge) wheels and spheres in
// random poses around the surface get the same answer, bit for bit, from
// the fast and the plain forms.
TEST_F(WheelProbe, FastProbesMatchThePlainFormsBitForBit) {
    struct Ground {
        size_t levels;
        float cell;
    };
    for (Ground g : {Ground{4, 2}, Ground{5, 0.75f}}) {
        SCOPED_TRACE(g.cell);
        TestTerrain terrain(g.levels, g.cell, [](size_t i, size_t j) {
            return 3 * std::sin(0.7f * float(i)) * std::cos(0.5f * float(j)) + 0.4f * float((i * 7 + j * 13) % 5);
        });
        const Terrain* t = terrain.get();
        std::mt19937 rng(1234);
        auto uniform = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
        int wheel_hits = 0, sphere_hits = 0;
        const int samples = 3000;
        for (int k = 0; k < samples; k++) {
            float x = uniform(-4, t->extent + 4), z = uniform(-4, t->extent + 4);
            float ground = terrain_height_at(t, x, z);
            // A wheel upright or leaning, sometimes in any orientation.
            wheel_.ring_radius = k % 2 ? 0.8333333f : 1;
            wheel_.tube_radius = k % 2 ? 0.3333333f : 0.25f;
            dMatrix3 r;
            if (k % 5 == 0)
                dRFromEulerAngles(r, uniform(-3.2f, 3.2f), uniform(-3.2f, 3.2f), uniform(-3.2f, 3.2f));
            else
                dRFromEulerAngles(r, 0, uniform(-3.2f, 3.2f), uniform(-1.4f, 1.4f));
            dBodySetRotation(wheel_.body, r);
            dBodySetPosition(wheel_.body, x, ground + uniform(-0.3f, 3.0f), z);
            Outcome o[2] = {wheel_outcome(t, 0), wheel_outcome(t, 1)};
            EXPECT_TRUE(same(o[0], o[1])) << "wheel sample " << k;
            wheel_hits += o[1].hit;

            float radius = uniform(0.1f, 1.2f);
            const float centre[3] = {x, ground + uniform(-1, 1) + uniform(-1, 3) * radius, z};
            o[0] = sphere_outcome(t, centre, radius, 0);
            o[1] = sphere_outcome(t, centre, radius, 1);
            EXPECT_TRUE(same(o[0], o[1])) << "sphere sample " << k;
            sphere_hits += o[1].hit;
        }
        // Both touching and clear poses were tried.
        EXPECT_GT(wheel_hits, samples / 5);
        EXPECT_LT(wheel_hits, samples * 4 / 5);
        EXPECT_GT(sphere_hits, samples / 5);
        EXPECT_LT(sphere_hits, samples * 4 / 5);
    }
}

// The cell skips compare the highest corner of a cell with the lowest point
// of the sphere or the upright wheel, less CONTACT_SKIP_MARGIN.  Bodies whose
// lowest point lies just above or just below the top of a raised spike,
// plateau cell or ridge (by 1/4096, 1/512 and 1/128 ft), or around the
// skip's own bound (by an eighth of the margin), and bodies just above and
// below the height where they first touch the ground, get the same answer
// from both forms bit for bit: over the feature, a fraction of a cell beside
// it, over each of the four cells around it, and just inside and outside the
// boundaries of the cell it raises.
TEST_F(WheelProbe, CellSkipsMatchThePlainFormsOnTheirBounds) {
    const float m = CONTACT_SKIP_MARGIN;
    // Heights of the lowest point above the feature's top, and steps from
    // the first touch.
    const float lifts[] = {-2 * m, -m / 2, -m / 16, 0, m / 16, m / 2, m - m / 8, m, m + m / 8, 2 * m};
    const float steps[] = {-2 * m, -m / 2, -m / 16, m / 16, m / 2, 2 * m};
    struct Body {
        const char* what;
        bool wheel;
        float big_r, small_r, yaw;  // a sphere's radius in big_r
    };
    const Body bodies[] = {
        {"sphere of 0.5", false, 0.5f, 0, 0},
        {"sphere of 1.2", false, 1.2f, 0, 0},
        {"wheel, axle along x", true, 1, 0.25f, 0},
        {"wheel, axle along z", true, 1, 0.25f, float(M_PI / 2)},
        {"small wheel turned", true, 0.8333333f, 0.3333333f, 0.4f},
    };
    enum Feature { SPIKE, PLATEAU, RIDGE_ALONG_X, RIDGE_ALONG_Z };
    const char* feature_names[] = {"spike", "plateau", "ridge along x", "ridge along z"};
    const size_t k = 8;      // the feature's vertex (k, k)
    const float top = 1.5f;  // its height; the rest lies at 0
    for (float cell : {2.0f, 0.75f})
        for (Feature f : {SPIKE, PLATEAU, RIDGE_ALONG_X, RIDGE_ALONG_Z}) {
            SCOPED_TRACE(::testing::Message() << feature_names[f] << ", cell " << cell);
            TestTerrain terrain(3, cell, [&](size_t i, size_t j) {
                bool raised = f == SPIKE           ? i == k && j == k
                              : f == PLATEAU       ? (i == k || i == k + 1) && (j == k || j == k + 1)
                              : f == RIDGE_ALONG_X ? j == k
                                                   : i == k;
                return raised ? top : 0.0f;
            });
            const Terrain* t = terrain.get();
            // From vertex (k, k): over it, a fraction of a cell beside it, over
            // each cell around it (off the diagonals), and across each
            // boundary of cell (k, k).
            const float e = cell / 64, c = cell, u = 0.7f * cell, v = 0.2f * cell;
            const float spots[][2] = {{0, 0},   {e, 0},   {-e, 0},  {0, e},        {0, -e},       {e, e},
                                      {-e, -e}, {u, v},   {-u, v},  {u, -v},       {-u, -v},      {c - e, c / 2},
                                      {c + e, c / 2},     {c / 2, c - e},          {c / 2, c + e}};
            for (const Body& b : bodies) {
                const float reach = b.wheel ? b.big_r + b.small_r : b.big_r;
                int hits = 0, rows = 0;
                for (const auto& spot : spots) {
                    const float x = float(k) * cell + spot[0], z = float(k) * cell + spot[1];
                    // Both forms with the lowest point at the height.
                    auto probe = [&](float lowest, Outcome o[2]) {
                        const float centre[3] = {x, lowest + reach, z};
                        if (b.wheel) {
                            wheel_.ring_radius = b.big_r;
                            wheel_.tube_radius = b.small_r;
                            place(centre[0], centre[1], centre[2], b.yaw);
                            o[0] = wheel_outcome(t, 0);
                            o[1] = wheel_outcome(t, 1);
                        } else {
                            o[0] = sphere_outcome(t, centre, b.big_r, 0);
                            o[1] = sphere_outcome(t, centre, b.big_r, 1);
                        }
                    };
                    Outcome o[2];
                    // The first touch, between clear above the top and touching
                    // a little below the ground under the centre.  A sphere
                    // measures a triangle it lies outside of by the first edge it
                    // projects onto, which need not be the nearest: on a spike's
                    // tip it may touch nothing.
                    const bool on_tip = spot[0] == 0 && spot[1] == 0;
                    float lo = terrain_height_at(t, x, z) - 1.0f / 16, hi = top + 2 * m;
                    probe(lo, o);
                    std::vector<float> heights;
                    if (o[1].hit) {
                        for (int i = 0; i < 32; i++) {
                            float mid = 0.5f * (lo + hi);
                            probe(mid, o);
                            (o[1].hit ? lo : hi) = mid;
                        }
                        heights = {lo, hi};
                        for (float step : steps)
                            heights.push_back(lo + step);
                        // Over the feature the first touch is at its top.
                        if (on_tip && (b.wheel || f != SPIKE)) {
                            EXPECT_NEAR(lo, top, m / 16) << b.what;
                        }
                    } else {
                        EXPECT_TRUE(on_tip && f == SPIKE && !b.wheel) << b.what << " at (" << spot[0] << ", "
                                                                      << spot[1] << ") touches nothing";
                    }
                    for (float lift : lifts)
                        heights.push_back(top + lift);
                    for (float lowest : heights) {
                        probe(lowest, o);
                        EXPECT_TRUE(same(o[0], o[1])) << b.what << " at (" << spot[0] << ", " << spot[1]
                                                      << "), lowest point at " << lowest << ": fast " << o[0]
                                                      << ", plain " << o[1];
                        hits += o[1].hit;
                        rows++;
                    }
                }
                EXPECT_GT(hits, 0) << b.what;
                EXPECT_LT(hits, rows) << b.what;
            }
        }
}

}  // namespace
