#include "track/terrain.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "tests/track/track_fixture.h"
#include "track/track.h"

namespace {

// A 5 x 5 grid (the queries only read size, cell and heights) with cell 2 ft:
// all heights 0 except a few vertices, so every triangle is a plane that is
// easy to work out by hand.
struct SmallGrid {
    // Owns the samples. The terrain record only borrows a pointer to them, so this vector must not
    // be resized after the constructor has handed that pointer over.
    std::vector<float> heights;
    Terrain* t = track_terrain;
    explicit SmallGrid(float cell = 2.0f) {
        // Clears what an earlier test left in the shared record before the few fields the queries
        // need are filled in. Size has to be set before extent and the sample count, which are
        // computed from it: 5 vertices per side make 4 cells, so the default cell gives an extent
        // of 8 ft.
        terrain_reset(t);
        t->levels = 1;
        t->size = terrain_size_for_levels(1);
        t->cell = cell;
        t->tile_size = 2 * cell;
        t->extent = cell * float(t->size - 1);
        heights.assign(t->size * t->size, 0.0f);
        t->heights = heights.data();
    }
    // The vector dies with this object while the record lives on, so the pointer is dropped here;
    // otherwise the record would point at freed memory when the next test uses it.
    ~SmallGrid() { t->heights = nullptr; }
    // Rows run along x and follow each other in z. There is no bounds check, so both indices must
    // stay below size.
    void set(size_t x, size_t z, float h) { heights[x + t->size * z] = h; }
};

// Three raised vertices are enough to tell the triangles apart. Cells whose x + z is even are
// split along one diagonal and odd ones along the other, so the table visits both sides of both
// diagonals, a diagonal itself, a vertex and points outside the grid.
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
    // A point shared by several triangles has one height but needs a rule for its normal. On a
    // diagonal the v <= u or lower triangle wins. Vertex (1, 1) counts as the low corner of cell
    // (1, 1), where the height falls from 4 to 0 over one 2 ft cell along x, hence nx = 2.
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
        // The query returns an unnormalized normal whose y part is the cell area. For the row with
        // nx = -2 and a 2 ft cell, n[0] must be -2 * 4 = -8 and n[1] must be 4.
        EXPECT_NEAR(n[0], k.nx * c * c, 1e-4f);
        EXPECT_FLOAT_EQ(n[1], c * c);
        EXPECT_NEAR(n[2], k.nz * c * c, 1e-4f);
    }
}

// Converting NaN or an infinity straight to an array index is undefined in C++, so the queries
// have to bring such coordinates into range first. For NaN no particular height is demanded, just
// a return and a usable normal.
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
        // A comparison with NaN is false, so this also fails if a NaN coordinate leaks into the
        // normal.
        EXPECT_GT(n[1], 0.0f);
        (void)h;
    }
    // Minus infinity on both axes clamps to vertex (0, 0), the one raised to 3.
    EXPECT_FLOAT_EQ(terrain_height_at(g.t, -inf, -inf), 3.0f);
}

// Over an uneven grid the surface is continuous everywhere (across cell edges
// and both kinds of diagonal), and the normal matches the slope of the height
// query inside every triangle.
TEST(TerrainQueries, ContinuousSurfaceAndNormalMatchesSlope) {
    SmallGrid g(1.5f);
    // The formula gives whole heights from -4 to 6, so two neighbouring vertices differ by at most
    // 10. The pattern is uneven enough that neighbouring triangles generally have different
    // slopes.
    for (size_t z = 0; z < g.t->size; z++)
        for (size_t x = 0; x < g.t->size; x++)
            g.set(x, z, float((x * 7 + z * 13 + x * z * 5) % 11) - 4.0f);
    const float c = g.t->cell;
    // Walk lines across the grid in small steps; the largest slope is below
    // 11 per cell, so a step of s cells may change the height by 11 s * sqrt(2).
    const float step = 0.001f;
    for (float gz0 = 0.1f; gz0 < 4.0f; gz0 += 0.37f) {
        // The starting height is taken at the first point of the walk: at gx = -0.5 the slanted
        // line has gz = gz0 - 0.15. Another start would show up as a false jump in the first
        // comparison.
        float prev = terrain_height_at(g.t, -0.5f * c, (gz0 - 0.15f) * c);
        // Starts and ends half a cell outside the grid, which spans 0 to 4, so the passage from
        // the clamped border to the interior is checked for jumps too.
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
            // Two points fall in each triangle whichever way the cell is split. For example (0.9,
            // 0.15) has v < u and u + v = 1.05, while (0.1, 0.8) has v > u and u + v = 0.9.
            const float uv[][2] = {{0.2f, 0.1f}, {0.8f, 0.9f}, {0.9f, 0.15f}, {0.1f, 0.8f}};
            for (const auto& p : uv) {
                float x = (float(i) + p[0]) * c, z = (float(j) + p[1]) * c;
                // The step of a hundredth of a cell keeps both samples of a difference in the same
                // triangle, since the closest point is 0.05 away from u + v = 1. Within one plane
                // a central difference equals the slope apart from float rounding, which the
                // tolerance below absorbs.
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

// The frame function takes no terrain argument; it sees this grid because SmallGrid fills the
// shared record.
TEST(TerrainQueries, AlignedFrame) {
    SmallGrid g;
    // Flat: the rotation about y by yaw.
    float r[9];
    const float yaw = 0.7f;
    terrain_aligned_frame(r, 3.0f, 3.0f, yaw);
    // The matrix is stored row by row, so column k is r[k], r[3 + k], r[6 + k]. On flat ground the
    // middle column is straight up.
    const float flat[9] = {std::cos(yaw), 0, std::sin(yaw), 0, 1, 0, -std::sin(yaw), 0, std::cos(yaw)};
    for (int k = 0; k < 9; k++) EXPECT_NEAR(r[k], flat[k], 1e-6f) << k;
    // A slope along x: the middle column is the unit terrain normal and the
    // three columns stay orthonormal.
    for (size_t z = 0; z < g.t->size; z++)
        for (size_t x = 0; x < g.t->size; x++) g.set(x, z, float(x));
    terrain_aligned_frame(r, 3.0f, 3.0f, yaw);
    const float s = 1.0f / std::sqrt(1.0f + 0.25f);  // slope 1 per cell of 2 ft
    // Height grows by 1 per 2 ft cell, a slope of 0.5, so the normal is (-0.5, 1, 0) divided by
    // sqrt(1.25), about (-0.447, 0.894, 0).
    EXPECT_NEAR(r[1], -0.5f * s, 1e-5f);
    EXPECT_NEAR(r[4], s, 1e-5f);
    EXPECT_NEAR(r[7], 0.0f, 1e-5f);
    for (int a = 0; a < 3; a++)
        for (int b = 0; b < 3; b++) {
            // Dot product of columns a and b: 1 for a column with itself, 0 for two different
            // ones.
            float dot = r[a] * r[b] + r[3 + a] * r[3 + b] + r[6 + a] * r[6 + b];
            EXPECT_NEAR(dot, a == b ? 1.0f : 0.0f, 1e-5f) << a << b;
        }
}

// The expected numbers follow from doubling per level. Level 5 has 2^5 = 32 tiles per side, two
// cells per tile and one closing vertex, so 65. Nodes are stored level by level, 4^n for level n:
// level 3 starts after 1 + 4 + 16 = 21, and levels 0 to 5 hold 1365. Node (3, 1) of level 2 comes
// after 5 earlier nodes and one row of 4.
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

// --- files ---

using trackfix::N;
using trackfix::T;

// Each test gets a fresh track folder and loads it into the shared record. TearDown also runs
// after a failed ASSERT, so the record is released before the next test, while env still exists.
struct TerrainFiles : ::testing::Test {
    trackfix::Env env;
    Terrain* t = track_terrain;
    std::string folder = "@" + env.track;
    void TearDown() override { terrain_free(t); }
    // Samples are 16 bits and map linearly, 0 to lo and 65535 to hi. With the default range one
    // step is 40 / 65535, about 0.0006.
    float expected_height(int x, int z, float lo = -10.0f, float hi = 30.0f) const {
        return lo + float(trackfix::sample(x, z)) * (hi - lo) * (1.0f / 65535.0f);
    }
    // The tolerance is smaller than one sample step, so a sample that is off by one fails. A
    // failed ASSERT here leaves this helper but not the test that called it.
    void expect_heights_from_samples() const {
        for (int z = 0; z < N; z++)
            for (int x = 0; x < N; x++)
                ASSERT_NEAR(t->heights[x + N * z], expected_height(x, z), 1e-4f) << x << "," << z;
    }
};

TEST_F(TerrainFiles, LoadsInlineHeightsAndEverythingDerived) {
    env.write_ground(true);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_EQ(t->levels, 5u);
    EXPECT_EQ(t->size, size_t(N));
    EXPECT_FLOAT_EQ(t->cell, 2.0f);
    // 65 vertices make 64 cells of 2 ft, so 128 ft; a tile spans two cells.
    EXPECT_FLOAT_EQ(t->extent, 128.0f);
    EXPECT_FLOAT_EQ(t->tile_size, 4.0f);
    EXPECT_FLOAT_EQ(t->min_height, -10.0f);
    EXPECT_FLOAT_EQ(t->max_height, 30.0f);
    EXPECT_EQ(t->version, 1);
    expect_heights_from_samples();
    for (int z = 0; z < N; z++)
        for (int x = 0; x < N; x++) {
            uint8_t c[3];
            trackfix::shade(x, z, c);
            // Shading holds three bytes per vertex in the same row order as the heights.
            ASSERT_EQ(0, std::memcmp(t->shading + 3 * (x + N * z), c, 3)) << x << "," << z;
            ASSERT_EQ(t->shadows[x + N * z], 0);
        }
    for (int i = 0; i < T * T; i++) ASSERT_EQ(t->tilemap[i], i % 3);
    // Tile types: grip and drags where given, defaults otherwise.
    ASSERT_EQ(t->tile_count, 3u);
    // Type 1 shows the defaults: grip 1, drag 5 and full drag 15. In tile_drag the first entry is
    // the drag and the second the full drag.
    EXPECT_FLOAT_EQ(t->tile_grip[0], 0.8f);
    EXPECT_FLOAT_EQ(t->tile_drag[0][1], 9.0f);
    EXPECT_FLOAT_EQ(t->tile_grip[1], 1.0f);
    EXPECT_FLOAT_EQ(t->tile_drag[1][0], 5.0f);
    EXPECT_FLOAT_EQ(t->tile_drag[1][1], 15.0f);
    EXPECT_FLOAT_EQ(t->tile_drag[2][0], 4.0f);
    EXPECT_EQ(t->tile_codes[0], 0);
    EXPECT_EQ(t->tile_codes[1], 1 << 16 | 1 << 8);
    EXPECT_EQ(t->tile_codes[2], 1 << 8 | 3);
    for (int u = 0; u < 3; u++) EXPECT_NE(t->tile_textures[u], 0) << u;
    // Corners: a 4 x 2 image gives them from level 0.
    const uint8_t corners2[4][3] = {{0, 0, 7}, {180, 0, 7}, {0, 200, 7}, {180, 200, 7}};
    EXPECT_EQ(0, std::memcmp(t->tile_corners[2], corners2, sizeof corners2));
    const uint8_t grass[3] = {0, 200, 0};
    EXPECT_EQ(0, std::memcmp(t->tile_corners[0][3], grass, 3));
    // One ground-texture block for L = 5, uploaded, nothing dirty.
    ASSERT_EQ(t->blocks_per_side, 1u);
    EXPECT_NE(t->block_textures[0], 0);
    EXPECT_EQ(t->block_dirty[0], 0);
    EXPECT_FLOAT_EQ(t->last_block_scale, 1.0f / 128.0f);
    ASSERT_NE(t->refine_dist, nullptr);
    ASSERT_NE(t->split_bits, nullptr);
}

// The same samples read from the separate image must give the same heights as those stored inside
// terrain.hf.
TEST_F(TerrainFiles, PngHeightsEqualInlineHeights) {
    env.write_ground(false);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    expect_heights_from_samples();
}

TEST_F(TerrainFiles, HeightFallbacks) {
    env.write_ground(false);
    // A smaller terrain.png repeats its last column and row.
    std::vector<uint16_t> small(3 * 2);
    // Two rows of three samples: 0, 10000, 20000 and 30000, 40000, 50000.
    for (int i = 0; i < 6; i++) small[i] = uint16_t(i * 10000);
    std::filesystem::remove(env.file("terrain.png"));
    ASSERT_EQ(img_write_png_gray16(env.file("terrain.png").c_str(), small.data(), 3, 2), 1);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    auto h = [&](int x, int z) { return t->heights[x + N * z]; };
    // Coordinates beyond the image clamp to its last column and row. Vertex (40, 0) reads column 2
    // of row 0, so 20000, and (64, 64) reads column 2 of row 1, so 50000. The factor 40 is the
    // range from -10 to 30.
    EXPECT_NEAR(h(1, 0), -10.0f + 10000 * 40.0f / 65535, 1e-3f);
    EXPECT_NEAR(h(40, 0), -10.0f + 20000 * 40.0f / 65535, 1e-3f);
    EXPECT_NEAR(h(64, 64), -10.0f + 50000 * 40.0f / 65535, 1e-3f);
    EXPECT_NEAR(h(0, 30), -10.0f + 30000 * 40.0f / 65535, 1e-3f);
    // No terrain.png at all: flat at the minimum, without a message.
    std::filesystem::remove(env.file("terrain.png"));
    testing::internal::CaptureStderr();
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    for (int i = 0; i < N * N; i++) ASSERT_FLOAT_EQ(t->heights[i], -10.0f);
    // Inline heights that end early: the missing samples are the maximum.
    std::string hf = "5 2 -10 30\n:";
    // The colon after the header line announces inline samples of two bytes, low byte first. Ten
    // zero bytes are therefore five samples at the minimum.
    hf.append(std::string(10, '\0'));
    hf.push_back('\x01');  // a lone low byte: its high byte reads as 0xFF
    env.put("terrain.hf", hf);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_FLOAT_EQ(t->heights[0], -10.0f);
    // Missing bytes read as 0xFF, so sample 5 becomes 0xFF01 = 65281, a little under the maximum,
    // and the samples after it become 0xFFFF, exactly the maximum.
    EXPECT_NEAR(t->heights[5], -10.0f + float(0xFF01) * 40.0f / 65535, 1e-3f);
    EXPECT_FLOAT_EQ(t->heights[6], 30.0f);
    EXPECT_FLOAT_EQ(t->heights[N * N - 1], 30.0f);
}

// The record stores the inverse of the shadow image: white 255 becomes 0 and black 0 becomes 255.
// In the ramp the last vertex has x = 64 and so 255 - 64 = 191. The tilemap file has just 10
// bytes, and tiles past its end become type 0.
TEST_F(TerrainFiles, ShadowsAndShortTilemap) {
    env.write_ground(true);
    env.put("tilemap", std::string(10, '\x02'));
    struct Case {
        std::string pgm;
        uint8_t at0, at_last;
    };
    const Case cases[] = {
        {trackfix::pgm(N, N, [](int, int) { return uint8_t(255); }), 0, 0},
        {trackfix::pgm(N, N, [](int, int) { return uint8_t(0); }), 255, 255},
        {trackfix::pgm(N, N, [](int x, int) { return uint8_t(x); }), 255, 255 - 64},
    };
    for (const Case& c : cases) {
        env.put("shadows.pgm", c.pgm);
        // Loads over the record of the previous round without freeing it first, so a load also has
        // to replace what is already there.
        ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
        EXPECT_EQ(t->shadows[0], c.at0);
        EXPECT_EQ(t->shadows[N * N - 1], c.at_last);
        EXPECT_EQ(t->tilemap[9], 2);
        EXPECT_EQ(t->tilemap[10], 0);
        EXPECT_EQ(t->tilemap[T * T - 1], 0);
    }
}

// Each row spoils one file of a good track. The load must then return 0, print exactly the given
// text and nothing more, and leave the record empty.
TEST_F(TerrainFiles, FailureTable) {
    struct Case {
        const char* what;
        const char* file;      // file to replace, or remove when contents is null
        const char* contents;
        std::string message;   // expected standard error
    };
    const std::string hf_path = "@testtrack/terrain.hf";
    const std::string bad_header = "Bad height field parameters\nError reading heights\n";
    // Values that parse but lie out of range are reported with the file, the value and the limits.
    // A header that cannot be parsed, or a level outside 5 to 12, gets the plain line above.
    auto bad_range = [&](const std::string& what) {
        return "Bad height field parameters: " + hf_path + " " + what + "\nError reading heights\n";
    };
    // The table keeps bare pointers to these texts, so they must outlive it. A C string ends at
    // its first zero byte, which is why the pixel values have to be nonzero: a zero pixel would
    // cut the file short.
    const std::string shade64 = trackfix::ppm_solid(N - 1, N - 1, 1, 2, 3);
    const std::string shade_wide = trackfix::ppm_solid(N, N - 1, 1, 2, 3);
    const std::string shadow_small = trackfix::pgm(N, N - 1, [](int, int) { return uint8_t(9); });
    // Checks run in order, which decides the message. A cell of 1e37 is refused as a cell size
    // before its extent matters, whereas 200 is a fine cell whose extent, 8192 cells at level 12,
    // comes to 1.6384e6 and is refused there. Text such as 1e40 exceeds the float range and
    // arrives as infinity.
    const Case cases[] = {
        {"no terrain.hf", "terrain.hf", nullptr, "Can't open '" + hf_path + "'\n"},
        {"two values", "terrain.hf", "5 2\n", bad_header},
        {"header without its trailing blank", "terrain.hf", "5 2 0 10", bad_header},
        {"empty header", "terrain.hf", "", bad_header},
        {"level too small", "terrain.hf", "4 2 0 10\n", bad_header},
        {"level too large", "terrain.hf", "13 2 0 10\n", bad_header},
        {"hostile level", "terrain.hf", "2147483647 2 0 10\n", bad_header},
        {"negative level", "terrain.hf", "-3 2 0 10\n", bad_header},
        {"zero cell", "terrain.hf", "5 0 0 10\n", bad_range("cell size 0 is outside 0.000976562..1e+06")},
        {"negative cell", "terrain.hf", "5 -2 0 10\n", bad_range("cell size -2 is outside 0.000976562..1e+06")},
        {"infinite height", "terrain.hf", "5 2 0 1e40\n", bad_range("maximum height inf is outside -100000..100000")},
        {"cell too large for a finite extent", "terrain.hf", "5 1e37 0 10\n",
         bad_range("cell size 1e+37 is outside 0.000976562..1e+06")},
        // Finite, but beyond what the ground can hold.
        {"cell of 1e30", "terrain.hf", "5 1e30 0 10\n", bad_range("cell size 1e+30 is outside 0.000976562..1e+06")},
        {"tiny cell", "terrain.hf", "5 1e-30 0 10\n", bad_range("cell size 1e-30 is outside 0.000976562..1e+06")},
        {"extent of a million feet", "terrain.hf", "12 200 0 10\n",
         bad_range("extent 1.6384e+06 is outside 0..1e+06")},
        {"float-sized minimum", "terrain.hf", "5 2 -3e38 10\n",
         bad_range("minimum height -3e+38 is outside -100000..100000")},
        {"float-sized maximum", "terrain.hf", "5 2 0 3e38\n",
         bad_range("maximum height 3e+38 is outside -100000..100000")},
        {"minimum read as infinity", "terrain.hf", "5 2 -1e39 10\n",
         bad_range("minimum height -inf is outside -100000..100000")},
        {"maximum of -1e9", "terrain.hf", "5 2 0 -1e9\n",
         bad_range("maximum height -1e+09 is outside -100000..100000")},
        {"grip of 3.4e38", "texturelist", "3.4e38 5 15 tiles/dirt.ppm\n",
         "Bad texturelist: tile type 0 grip 3.4e+38 is outside 0..100\n"},
        {"negative grip", "texturelist", "1 5 15 tiles/dirt.ppm\n-1 5 15 tiles/dirt.ppm\n",
         "Bad texturelist: tile type 1 grip -1 is outside 0..100\n"},
        {"drag of -1e9", "texturelist", "1 -1e9 15 tiles/dirt.ppm\n",
         "Bad texturelist: tile type 0 drag -1e+09 is outside 0..144\n"},
        {"full drag of 1e30", "texturelist", "1 5 1e30 tiles/dirt.ppm\n",
         "Bad texturelist: tile type 0 full drag 1e+30 is outside 0..144\n"},
        {"drag read as infinity", "texturelist", "1 1e39 15 tiles/dirt.ppm\n",
         "Bad texturelist: tile type 0 drag inf is outside 0..144\n"},
        {"no shading", "shading.ppm", nullptr, "Can't open '@testtrack/shading.ppm'\n"},
        {"malformed shading", "shading.ppm", "P7 what\n", "Error reading shading\n"},
        {"hostile shading size", "shading.ppm", "P6\n100000 100000\n255\n", "Error reading shading\n"},
        {"shading one smaller", "shading.ppm", shade64.c_str(), "Bad shading dimensions (64x64)\n"},
        {"shading one row short", "shading.ppm", shade_wide.c_str(), "Bad shading dimensions (65x64)\n"},
        {"no tilemap", "tilemap", nullptr, "Can't open '@testtrack/tilemap'\n"},
        {"no texturelist", "texturelist", nullptr, "Can't open '@testtrack/texturelist'\n"},
        {"malformed shadows", "shadows.pgm", "P6\n1 1\n255\nabc", "Error reading shadows\n"},
        {"shadows of the wrong size", "shadows.pgm", shadow_small.c_str(), "Bad shadow dimensions (65x64)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Writes the good files again so that the damage of the previous row does not carry over.
        // The optional shadow image is removed separately; removing a file that does not exist is
        // not an error.
        env.write_ground(true);
        std::filesystem::remove(env.file("shadows.pgm"));
        if (c.contents)
            env.put(c.file, c.contents);
        else
            std::filesystem::remove(env.file(c.file));
        fs_reset();
        testing::internal::CaptureStderr();
        // EXPECT rather than ASSERT: leaving the test here would skip the call that ends the
        // capture of standard error.
        EXPECT_EQ(terrain_load(t, folder.c_str()), 0);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.message);
        // The record is freed.
        EXPECT_EQ(t->heights, nullptr);
        EXPECT_EQ(t->shading, nullptr);
        EXPECT_EQ(t->tilemap, nullptr);
        EXPECT_EQ(t->block_textures, nullptr);
        EXPECT_EQ(t->refine_dist, nullptr);
        for (int tex : t->tile_textures) ASSERT_EQ(tex, 0);
    }
}

TEST_F(TerrainFiles, SaveAndLoadRoundTrip) {
    env.write_ground(true);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    // Edit as the editor would: heights beyond the old range, colours, tiles.
    for (int i = 0; i < N * N; i++) t->heights[i] = std::sin(float(i) * 0.37f) * 55.0f + 3.0f;
    // The sine stays within -52 to 58, so this one vertex is the maximum. The save must work out
    // the range anew, because the loaded one ended at 30.
    t->heights[7] = 80.5f;
    std::vector<float> heights(t->heights, t->heights + N * N);
    for (int i = 0; i < N * N * 3; i++) t->shading[i] = uint8_t(i * 7);
    // Covers every byte value, so codes beyond the three loaded tile types must survive saving as
    // well.
    for (int i = 0; i < T * T; i++) t->tilemap[i] = uint8_t(255 - i % 256);
    std::string shading(reinterpret_cast<char*>(t->shading), N * N * 3);
    std::string tilemap(reinterpret_cast<char*>(t->tilemap), T * T);
    ASSERT_EQ(terrain_save(t), 1);
    EXPECT_FLOAT_EQ(t->max_height, 80.5f);
    // Read after the save, which updates the range, and before the record is freed. The reload
    // tolerance below depends on it.
    const float lo = t->min_height, hi = t->max_height;
    // The header comes alone; heights go to terrain.png.
    std::string hf = testenv::read_file(env.written("terrain.hf"));
    EXPECT_EQ(hf.find(':'), std::string::npos);
    EXPECT_EQ(hf.back(), '\n');
    EXPECT_TRUE(testenv::file_exists(env.written("terrain.png")));
    EXPECT_EQ(testenv::read_file(env.written("tilemap")), tilemap);
    std::string ppm = testenv::read_file(env.written("shading.ppm"));
    EXPECT_EQ(ppm, "P6\n65 65\n255\n" + shading);

    // Emptying the record first means the comparison below sees what the files hold, not what was
    // still in memory.
    terrain_free(t);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    // One 16-bit step of the saved range, here about 132 / 65535 = 0.002, plus a little for float
    // rounding.
    const float tol = (hi - lo) / 65535.0f + 1e-5f;
    for (int i = 0; i < N * N; i++) ASSERT_NEAR(t->heights[i], heights[i], tol) << i;
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->shading), N * N * 3), shading);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(t->tilemap), T * T), tilemap);
    // Saving again keeps a numbered backup of each file it replaces.
    ASSERT_EQ(terrain_save(t), 1);
    EXPECT_TRUE(testenv::file_exists(env.written("terrain.hf.~1~")));
    EXPECT_TRUE(testenv::file_exists(env.written("tilemap.~1~")));
}

// With equal minimum and maximum there is no range to divide by. The samples must then be 0, and
// loading gives the minimum plus nothing, so 4.25 comes back exactly.
TEST_F(TerrainFiles, FlatTerrainSavesZeroSamples) {
    env.write_ground(true);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    for (int i = 0; i < N * N; i++) t->heights[i] = 4.25f;
    ASSERT_EQ(terrain_save(t), 1);
    uint16_t* samples = nullptr;
    int w = 0, h = 0;
    ASSERT_EQ(img_read_png_gray16(env.written("terrain.png").c_str(), &samples, &w, &h), 1);
    ASSERT_EQ(w, N);
    ASSERT_EQ(h, N);
    for (int i = 0; i < N * N; i++) ASSERT_EQ(samples[i], 0) << i;
    // The reader hands over a buffer that the caller must release with free.
    std::free(samples);
    terrain_free(t);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    for (int i = 0; i < N * N; i++) ASSERT_FLOAT_EQ(t->heights[i], 4.25f);
}

// The ground's files replace their old versions together: a file that
// cannot be written (a folder, a FIFO or a device stands in its place)
// fails the save with its line and leaves every file of the ground as it
// was.
TEST_F(TerrainFiles, SaveReplacesTheGroundFilesTogetherOrNotAtAll) {
    env.write_ground(true);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    const struct {
        const char* blocked;
        const char* message;
    } cases[] = {
        {"terrain.png", "Can't open 'terrain.png'\n"},
        {"shading.ppm", "Can't open 'shading.ppm'\n"},
        {"tilemap", "Can't open 'tilemap'\n"},
        {"terrain.hf", "Can't open 'terrain.hf'\n"},
    };
    const char* ground[] = {"terrain.png", "terrain.hf", "shading.ppm", "tilemap"};
    for (testenv::NotAFile kind : testenv::NOT_A_FILE)
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.blocked) + " as " + testenv::not_a_file_name(kind));
            std::filesystem::remove_all(env.written(""));
            testenv::make_not_a_file(env.written(c.blocked), kind);
            testing::internal::CaptureStderr();
            EXPECT_EQ(terrain_save(t), 0);
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_NE(err.find(c.message), std::string::npos) << err;
            EXPECT_TRUE(testenv::is_not_a_file(env.written(c.blocked), kind));
            for (const char* f : ground) {
                if (std::strcmp(f, c.blocked) == 0) continue;
                EXPECT_FALSE(std::filesystem::exists(env.written(f))) << f;
            }
        }
    // Old versions in the user folder stay as they were, byte for byte, when
    // the last file fails after the others were written in full.
    std::filesystem::remove_all(env.written(""));
    ASSERT_EQ(terrain_save(t), 1);
    std::vector<std::string> before;
    for (const char* f : ground) before.push_back(testenv::read_file(env.written(f)));
    for (int i = 0; i < N * N; i++) t->heights[i] += float(i % 7);
    t->shading[0] ^= 0xff;
    t->tilemap[0] ^= 1;
    std::filesystem::remove(env.written("terrain.hf"));
    std::filesystem::create_directories(env.written("terrain.hf"));
    testing::internal::CaptureStderr();
    EXPECT_EQ(terrain_save(t), 0);
    testing::internal::GetCapturedStderr();
    for (size_t i = 0; i < std::size(ground); i++) {
        if (i == 1) continue;  // terrain.hf, now the folder in the way
        EXPECT_EQ(testenv::read_file(env.written(ground[i])), before[i]) << ground[i];
    }
    for (const std::string& f : testenv::list_dir(env.written("")))
        EXPECT_EQ(f.find(".tmp."), std::string::npos) << f;
}

// The samples and their header are renamed side by side, and a rename of
// the set that fails leaves the ground as it was: those already in place
// get their old versions back.  Where the file system cannot swap two
// names, what went in stays and the rest follows it, so the header always
// goes in with the samples.
TEST_F(TerrainFiles, AFailedRenameLeavesTheGroundWhole) {
    const char* ground[] = {"terrain.png", "terrain.hf", "shading.ppm", "tilemap"};
    env.write_ground(true);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    ASSERT_EQ(terrain_save(t), 1);
    std::vector<std::string> before, after;
    for (const char* f : ground) before.push_back(testenv::read_file(env.written(f)));
    for (int i = 0; i < N * N; i++) t->heights[i] = t->heights[i] * 1.5f + float(i % 7);
    t->shading[0] ^= 0xff;
    t->tilemap[0] ^= 1;
    std::vector<std::string> order;
    {
        testenv::RenameFault record("", true, [&](const std::string& to) {
            order.push_back(std::filesystem::path(to).filename().string());
        });
        ASSERT_EQ(terrain_save(t), 1);
    }
    EXPECT_EQ(order, std::vector<std::string>(std::begin(ground), std::end(ground)));
    for (const char* f : ground) after.push_back(testenv::read_file(env.written(f)));
    for (size_t i = 0; i < std::size(ground); i++) ASSERT_NE(before[i], after[i]) << ground[i];

    struct Case {
        const char* fail_onto;
        bool swap;
        const char* now;  // per file: 'o' the old version, 'n' the new one
    };
    const Case cases[] = {
        {"terrain.png", true, "oooo"}, {"terrain.hf", true, "oooo"},  {"shading.ppm", true, "oooo"},
        {"tilemap", true, "oooo"},     {"terrain.png", false, "oooo"}, {"terrain.hf", false, "nonn"},
        {"shading.ppm", false, "nnon"}, {"tilemap", false, "nnno"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.fail_onto) + (c.swap ? "" : ", no swap"));
        std::filesystem::remove_all(env.written(""));
        for (size_t i = 0; i < std::size(ground); i++) testenv::write_file(env.written(ground[i]), before[i]);
        testing::internal::CaptureStderr();
        {
            testenv::RenameFault fault(c.fail_onto, c.swap);
            EXPECT_EQ(terrain_save(t), 0);
        }
        std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("Error writing '" + std::string(c.fail_onto) + "'"), std::string::npos) << err;
        for (size_t i = 0; i < std::size(ground); i++)
            EXPECT_EQ(testenv::read_file(env.written(ground[i])), c.now[i] == 'o' ? before[i] : after[i]) << ground[i];
        for (const std::string& f : testenv::list_dir(env.written("")))
            EXPECT_EQ(f.find(".tmp."), std::string::npos) << f;
    }

    // A folder put at the last name while the set goes in: the others come back.
    std::filesystem::remove_all(env.written(""));
    for (size_t i = 0; i < std::size(ground); i++) testenv::write_file(env.written(ground[i]), before[i]);
    testing::internal::CaptureStderr();
    {
        testenv::RenameFault plant("", true, [&](const std::string& to) {
            if (to == env.written("terrain.png")) testenv::make_not_a_file(env.written("tilemap"), testenv::NotAFile::Folder);
        });
        EXPECT_EQ(terrain_save(t), 0);
    }
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error writing 'tilemap'"), std::string::npos) << err;
    for (size_t i = 0; i < 3; i++) EXPECT_EQ(testenv::read_file(env.written(ground[i])), before[i]) << ground[i];
    EXPECT_TRUE(testenv::is_not_a_file(env.written("tilemap"), testenv::NotAFile::Folder));
}

TEST_F(TerrainFiles, LoadResetsTileTypesOfThePreviousTrack) {
    env.write_ground(true);
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    ASSERT_EQ(t->tile_count, 3u);
    terrain_free(t);
    // A line with just an image takes the default grip and drags. The list shrinks from three
    // types to one, so entries 1 and 2 would keep the values of the earlier track if the load did
    // not reset them.
    env.put("texturelist", "tiles/dirt.ppm\n");
    ASSERT_EQ(terrain_load(t, folder.c_str()), 1);
    EXPECT_EQ(t->tile_count, 1u);
    EXPECT_FLOAT_EQ(t->tile_grip[0], 1.0f);
    EXPECT_FLOAT_EQ(t->tile_drag[0][0], 5.0f);
    // Entry 2 lies beyond the new count, yet must be back at its defaults, with no texture and
    // black corners.
    EXPECT_FLOAT_EQ(t->tile_grip[2], 1.0f);
    EXPECT_FLOAT_EQ(t->tile_drag[2][0], 5.0f);
    EXPECT_EQ(t->tile_codes[2], 0);
    EXPECT_EQ(t->tile_textures[2], 0);
    const uint8_t black[4][3] = {};
    EXPECT_EQ(0, std::memcmp(t->tile_corners[2], black, sizeof black));
}

}  // namespace
