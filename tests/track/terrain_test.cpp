#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

// A 5 x 5 grid (the queries only read size, cell and heights) with cell 2 ft:
// all heights 0 except a few vertices, so every triangle is a plane that is
// easy to work out by hand.
struct SmallGrid {
    std::vector<float> heights;
    Terrain* t = track_terrain;
    explicit SmallGrid(float cell = 2.0f) {
        terrain_reset(t);
        t->levels = 1;
        t->size = terrain_size_for_levels(1);
        t->cell = cell;
        t->tile_size = 2 * cell;
        t->extent = cell * float(t->size - 1);
        heights.assign(t->size * t->size, 0.0f);
        t->heights = heights.data();
    }
    ~SmallGrid() { t->heights = nullptr; }
    void set(size_t x, size_t z, float h) { heights[x + t->size * z] = h; }
};

TEST(TerrainQueries, HeightAndNormalTable) {
    SmallGrid g;
    g.set(1, 1, 4.0f);
    g.set(0, 2, 6.0f);
    g.set(4, 4, 7.0f);
    // Points in grid units (times cell = 2 for world), expected height and the
    // expected normal divided by cell^2: (-dh/dx, 1, -dh/dz) in world units.
    struct Case {
        const char* what;
        float gx, gz;
        float height;
        float nx, nz;
    };
    const Case cases[] = {
        // Cell (0, 0), same parity, split (0,0)-(1,1).  Triangle (1,0),(0,0),(1,1)
        // is the plane h = 4 gz; triangle (0,1),(1,1),(0,0) is h = 4 gx.
        {"same parity, v <= u", 0.75f, 0.25f, 1.0f, 0.0f, -2.0f},
        {"same parity, v > u", 0.25f, 0.75f, 1.0f, -2.0f, 0.0f},
        {"same parity, on the diagonal", 0.5f, 0.5f, 2.0f, 0.0f, -2.0f},
        // Cell (1, 0), different parity, split (2,0)-(1,1).  Lower triangle
        // (1,0),(2,0),(1,1) is h = 4 gz; upper (2,1),(1,1),(2,0) is h = 4 (2 - gx).
        {"different parity, u + v < 1", 1.25f, 0.25f, 1.0f, 0.0f, -2.0f},
        {"different parity, u + v > 1", 1.75f, 0.75f, 1.0f, 2.0f, 0.0f},
        {"different parity, on the diagonal", 1.5f, 0.5f, 2.0f, 0.0f, -2.0f},
        {"vertex", 1.0f, 1.0f, 4.0f, 2.0f, 0.0f},
        // Outside: heights of the clamped edge vertices, flat across the edge.
        {"left of the grid, between edge vertices", -5.0f, 1.5f, 3.0f, 0.0f, -3.0f},
        {"below both axes", -3.0f, -4.0f, 0.0f, 0.0f, 0.0f},
        {"beyond both axes", 9.0f, 12.0f, 7.0f, 0.0f, 0.0f},
        {"far beyond", 1e30f, -1e30f, 0.0f, 0.0f, 0.0f},
    };
    const float c = g.t->cell;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        float x = k.gx * c, z = k.gz * c;
        EXPECT_NEAR(terrain_height_at(g.t, x, z), k.height, 1e-5f);
        float n[3];
        terrain_normal_at(g.t, x, z, n);
        EXPECT_NEAR(n[0], k.nx * c * c, 1e-4f);
        EXPECT_FLOAT_EQ(n[1], c * c);
        EXPECT_NEAR(n[2], k.nz * c * c, 1e-4f);
    }
}

TEST(TerrainQueries, NanAndInfinityStayInsideTheArray) {
    SmallGrid g;
    g.set(0, 0, 3.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const float pts[][2] = {{nan, 1.0f}, {1.0f, nan}, {inf, -inf}, {-inf, -inf}};
    for (const auto& p : pts) {
        float h = terrain_height_at(g.t, p[0], p[1]);
        float n[3];
        terrain_normal_at(g.t, p[0], p[1], n);
        EXPECT_GT(n[1], 0.0f);
        (void)h;
    }
    EXPECT_FLOAT_EQ(terrain_height_at(g.t, -inf, -inf), 3.0f);
}

// Over an uneven grid the surface is continuous everywhere (across cell edges
// and both kinds of diagonal), and the normal matches the slope of the height
// query inside every triangle.
TEST(TerrainQueries, ContinuousSurfaceAndNormalMatchesSlope) {
    SmallGrid g(1.5f);
    for (size_t z = 0; z < g.t->size; z++)
        for (size_t x = 0; x < g.t->size; x++)
            g.set(x, z, float((x * 7 + z * 13 + x * z * 5) % 11) - 4.0f);
    const float c = g.t->cell;
    // Walk lines across the grid in small steps; the largest slope is below
    // 11 per cell, so a step of s cells may change the height by 11 s * sqrt(2).
    const float step = 0.001f;
    for (float gz0 = 0.1f; gz0 < 4.0f; gz0 += 0.37f) {
        float prev = terrain_height_at(g.t, -0.5f * c, (gz0 - 0.15f) * c);
        for (float gx = -0.5f; gx < 4.5f; gx += step) {
            float gz = gz0 + 0.3f * gx;  // slanted, so it crosses both diagonals
            float h = terrain_height_at(g.t, gx * c, gz * c);
            ASSERT_LE(std::fabs(h - prev), 11.0f * 1.5f * step * 1.5f + 1e-4f)
                << "jump at grid (" << gx << ", " << gz << ")";
            prev = h;
        }
    }
    for (int j = 0; j < 4; j++) {
        for (int i = 0; i < 4; i++) {
            const float uv[][2] = {{0.2f, 0.1f}, {0.8f, 0.9f}, {0.9f, 0.15f}, {0.1f, 0.8f}};
            for (const auto& p : uv) {
                float x = (float(i) + p[0]) * c, z = (float(j) + p[1]) * c;
                float d = 0.01f * c;
                float dhdx = (terrain_height_at(g.t, x + d, z) - terrain_height_at(g.t, x - d, z)) / (2 * d);
                float dhdz = (terrain_height_at(g.t, x, z + d) - terrain_height_at(g.t, x, z - d)) / (2 * d);
                float n[3];
                terrain_normal_at(g.t, x, z, n);
                EXPECT_NEAR(n[0], -dhdx * c * c, 2e-2f) << i << "," << j;
                EXPECT_FLOAT_EQ(n[1], c * c);
                EXPECT_NEAR(n[2], -dhdz * c * c, 2e-2f) << i << "," << j;
            }
        }
    }
}

TEST(TerrainQueries, AlignedFrame) {
    SmallGrid g;
    // Flat: the rotation about y by yaw.
    float r[9];
    const float yaw = 0.7f;
    terrain_aligned_frame(r, 3.0f, 3.0f, yaw);
    const float flat[9] = {std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)};
    for (int k = 0; k < 9; k++) EXPECT_NEAR(r[k], flat[k], 1e-6f) << k;
    // A slope along x: the middle column is the unit terrain normal and the
    // three columns stay orthonormal.
    for (size_t z = 0; z < g.t->size; z++)
        for (size_t x = 0; x < g.t->size; x++) g.set(x, z, float(x));
    terrain_aligned_frame(r, 3.0f, 3.0f, yaw);
    const float s = 1.0f / std::sqrt(1.0f + 0.25f);  // slope 1 per cell of 2 ft
    EXPECT_NEAR(r[1], -0.5f * s, 1e-5f);
    EXPECT_NEAR(r[4], s, 1e-5f);
    EXPECT_NEAR(r[7], 0.0f, 1e-5f);
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            float dot = r[a] * r[b] + r[3 + a] * r[3 + b] + r[6 + a] * r[6 + b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << b;
        }
}

TEST(TerrainRecord, SizesFollowTheLevelCount) {
    EXPECT_EQ(terrain_size_for_levels(5), 65u);
    EXPECT_EQ(terrain_tiles_per_side(5), 32u);
    EXPECT_EQ(terrain_level_offset(0), 0u);
    EXPECT_EQ(terrain_level_offset(3), 21u);
    EXPECT_EQ(terrain_node_count(5), 1365u);
    EXPECT_EQ(terrain_node_index(2, 3, 1), 5u + 3 + 4);
    EXPECT_EQ(terrain_blocks_for_levels(5), 1u);
    EXPECT_EQ(terrain_blocks_for_levels(12), 19u);
}

}  // namespace
