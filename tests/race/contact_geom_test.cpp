#include "race/contact_geom.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "track/terrain.h"

namespace {

// A small terrain of n x n vertices, cell size 2, heights from f(i, j).
struct TestTerrain {
    std::unique_ptr<Terrain> t = std::make_unique<Terrain>();
    std::vector<float> heights;
    template <typename F>
    TestTerrain(int n, F f) : heights((size_t)n * n) {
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
    TestTerrain flat(9, [](int, int) { return 1.0f; });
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
    TestTerrain flat(9, [](int, int) { return 1.0f; });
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
    TestTerrain ramp(9, [](int i, int) { return (float)i; });  // x = 16 is at height 8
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
    TestTerrain slope(9, [](int i, int j) { return 0.5f * i + 0.25f * j; });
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

}  // namespace
