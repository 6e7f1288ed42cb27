/*
 * Checks how the ground gets its colours: tile names become codes, heights, sun and shadows become
 * a shading colour per vertex, and shading times the tile corner colours becomes the texels of a
 * block. The tests mostly load a small track, overwrite its arrays directly, run one of these
 * steps and compare the bytes with values worked out by hand. Changed vertices also have to mark
 * the blocks that show them as dirty, which has its own tests. The terrain and the lighting are
 * globals, so they are put back or freed at the end of a test.
 */
#include "track/ground.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "tests/track/track_fixture.h"
#include "track/lighting.h"

namespace {

// A code holds the first terrain from bit 16, the second from bit 8 and the mask in the low bits,
// where a terrain's number is its index in the list. A pure tile names itself twice, so dirt at
// index 1 is 1 << 16 | 1 << 8, and grass-dirt-0011 is 0 << 16 | 1 << 8 | 3. A missing second
// terrain counts as -1, which gives 0xFFFFFF00 with the mask left out. A short or non-binary mask
// becomes 0.
TEST(GroundTileCodes, NamingRules) {
    struct Case {
        const char* what;
        std::vector<std::string> names;
        std::vector<int> codes;
    };
    const Case cases[] = {
        {"pure tiles and a transition", {"grass.png", "dirt.png", "grass-dirt-0011.png"},
         {0, 1 << 16 | 1 << 8, 1 << 8 | 3}},
        {"an alternative takes its terrain's code", {"grass.png", "grass-alt2.png"}, {0, 0}},
        {"alternative of a later type", {"x.png", "grass-alt7.png", "grass.png"}, {0, 2 << 16 | 2 << 8, 2 << 16 | 2 << 8}},
        {"second terrain missing", {"grass.png", "grass-mud-0011.png"}, {0, int(0xFFFFFF00u)}},
        {"mask not binary", {"grass.png", "dirt.png", "grass-dirt-01x1.png"}, {0, 1 << 16 | 1 << 8, 1 << 8}},
        {"mask bits, first character is bit 3", {"a.ppm", "b.ppm", "b-a-1000.ppm"}, {0, 1 << 16 | 1 << 8, 1 << 16 | 8}},
        {"transition without mask", {"a.ppm", "b.ppm", "a-b.ppm"}, {0, 1 << 16 | 1 << 8, int(0xFFFFFF00u)}},
        {"base terrain missing keeps its own code", {"grass.png", "sand-dirt-0011.png"}, {0, 1 << 16 | 1 << 8}},
        {"short mask", {"a.ppm", "b.ppm", "a-b-01"}, {0, 1 << 16 | 1 << 8, 1 << 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // -7 is not an expected code in any case, so an entry that is left unwritten shows up as a
        // difference.
        std::vector<int> codes(c.names.size(), -7);
        ground_tile_codes(c.names, codes.data());
        EXPECT_EQ(codes, c.codes);
    }
}

// The side covers what is left of the grid from the block's start, 448 per block, plus 64 for
// margins, up to 512. For (12, 18) that leaves 8192 - 8064 + 64 = 192, which comes out as 256, the
// next power of two.
TEST(GroundBlocks, SidesFollowTheGridSize) {
    EXPECT_EQ(ground_block_side(5, 0), 128);   // 64 + 64
    EXPECT_EQ(ground_block_side(8, 0), 512);   // 512 + 64, at most 512
    EXPECT_EQ(ground_block_side(8, 1), 128);   // 512 - 448 + 64
    EXPECT_EQ(ground_block_side(12, 18), 256); // 8192 - 8064 + 64
}

// A block's texel is the vertex colour times the mean of the four tile
// corners meeting at (or around) that vertex.
TEST(GroundBlocks, ComposeTakesTheCornersAroundEachVertex) {
    trackfix::Env env;
    env.write_ground(true);
    Terrain* t = track_terrain;
    ASSERT_EQ(terrain_load(t, ("@" + env.track).c_str()), 1);
    // All grass except tile (1, 1), whose corners differ: TL (0,0,7), TR
    // (180,0,7), BL (0,200,7), BR (180,200,7).  Shading all 255.
    std::memset(t->tilemap, 0, trackfix::T * trackfix::T);
    // A tile spans two vertex steps, so tile (1, 1) reaches from vertex 2 to vertex 4 on both
    // axes. The cases below sit on its corners, its top edge and its middle.
    t->tilemap[1 + trackfix::T * 1] = 2;
    std::memset(t->shading, 255, trackfix::N * trackfix::N * 3);
    std::vector<uint8_t> out(8 * 8 * 3);
    terrain_compose_texels(t, out.data(), 0, 0, 8, 8);
    // The sum adds the four corner colours per channel, and 1020 is 4 * 255, so the result is
    // shading times mean, cut to a whole number. At (2, 2) green is 255 * 600 / 1020 = 150, and
    // blue is 255 * 7 / 1020 = 1.75, which becomes 1.
    struct Case {
        int x, z;
        int sum[3];
    };
    const Case cases[] = {
        {2, 2, {0, 600, 7}},     // tile (1,1)'s top-left corner among three grass tiles
        {4, 2, {180, 600, 7}},   // its top-right corner
        {3, 3, {360, 400, 28}},  // its middle: its own four corners
        {3, 2, {180, 400, 14}},  // middle of its top edge
        {6, 6, {0, 800, 0}},     // grass only
        {0, 0, {0, 800, 0}},     // the grid's corner, tiles clamped to the map
    };
    for (const Case& c : cases) {
        const uint8_t* p = &out[3 * (c.x + 8 * c.z)];
        for (int k = 0; k < 3; k++) EXPECT_EQ(p[k], 255 * c.sum[k] / 1020) << c.x << "," << c.z << " ch " << k;
    }
    // A block origin left of and above the grid shows the clamped edge vertices.
    std::vector<uint8_t> margin(4 * 4 * 3);
    // One vertex is made to stand out: its green gives 255 * 800 / 1020 = 200, where a neighbour
    // with shading 10 would give 7. Reading 200 in all 16 texels proves that they were clamped to
    // vertex (0, 0).
    std::memset(t->shading, 10, trackfix::N * trackfix::N * 3);
    t->shading[1] = 255;  // green of vertex (0, 0)
    terrain_compose_texels(t, margin.data(), -32, -32, 4, 4);
    for (int i = 0; i < 16; i++) EXPECT_EQ(margin[3 * i + 1], 255 * 800 / 1020) << i;
    terrain_free(t);
}

// The loaded small track with its lighting set for a case; the previous
// lighting comes back afterwards.
struct Lit {
    trackfix::Env env;
    Terrain* t = track_terrain;
    float saved[3][3];
    // The lighting is saved before a test can change it. A failed load is reported with EXPECT,
    // because gtest's ASSERT macros return from the function and cannot be used in a constructor.
    Lit() {
        std::memcpy(saved[0], lighting_sun_vector, sizeof saved[0]);
        std::memcpy(saved[1], lighting_sun_color, sizeof saved[1]);
        std::memcpy(saved[2], lighting_ambient, sizeof saved[2]);
        env.write_ground(true);
        EXPECT_EQ(terrain_load(t, ("@" + env.track).c_str()), 1);
    }
    // Runs also when an ASSERT leaves the test early, so changed lighting cannot leak into the
    // next test.
    ~Lit() {
        terrain_free(t);
        std::memcpy(lighting_sun_vector, saved[0], sizeof saved[0]);
        std::memcpy(lighting_sun_color, saved[1], sizeof saved[1]);
        std::memcpy(lighting_ambient, saved[2], sizeof saved[2]);
    }
    // The size is spelled out as three floats because array parameters are pointers, and sizeof on
    // them would give the size of a pointer.
    void light(const float sun[3], const float color[3], const float ambient[3]) {
        std::memcpy(lighting_sun_vector, sun, 3 * sizeof(float));
        std::memcpy(lighting_sun_color, color, 3 * sizeof(float));
        std::memcpy(lighting_ambient, ambient, 3 * sizeof(float));
    }
    // Changes the heights only; the shading bytes stay as they were until a vertex is shaded
    // again. The plain function pointer accepts lambdas without captures.
    void heights(float (*h)(int x, int z)) {
        for (int z = 0; z < trackfix::N; z++)
            for (int x = 0; x < trackfix::N; x++) t->heights[x + trackfix::N * z] = h(x, z);
    }
    uint8_t* shade(int x, int z) { return t->shading + 3 * (x + trackfix::N * z); }
};

TEST(GroundShading, HandComputedVertices) {
    Lit lit;
    const float up[3] = {0, 1, 0}, white[3] = {1, 1, 1}, half[3] = {0.5f, 0.5f, 0.5f}, none[3] = {0, 0, 0};
    const float r = 0.70710678f;
    const float toward[3] = {-r, r, 0}, behind[3] = {r, r, 0};
    const float odd_sun[3] = {0, 0.75f, 0}, odd_color[3] = {0.5f, 1, 0.25f}, odd_ambient[3] = {0.25f, 0, 0.5f};
    auto flat = [](int, int) { return 7.0f; };
    auto slope = [](int x, int) { return float(x) * 2.0f; };  // 45 degrees up along x (cell 2)
    // A channel is ambient + colour * (normal dot sun), the sun part removed by full shadow,
    // limited to 1 and multiplied by 255 with the fraction dropped. The per channel red is 0.25 +
    // 0.5 * 0.75 = 0.625, so 159; in shadow 0.25 remains, so 63. The slope's normal is (-r, r, 0):
    // lit from above it gives 0.707 * 255 = 180, and for the sun called behind the product is -0.5
    // + 0.5 = 0.
    struct Case {
        const char* what;
        float (*h)(int, int);
        const float *sun, *color, *ambient;
        uint8_t shadow;
        int x, z;
        uint8_t want[3];
    } cases[] = {
        {"facing the sun", flat, up, white, half, 0, 10, 10, {255, 255, 255}},
        {"fully shadowed", flat, up, white, half, 255, 10, 10, {127, 127, 127}},
        {"per channel", flat, odd_sun, odd_color, odd_ambient, 0, 10, 10, {159, 191, 175}},
        {"per channel shadowed", flat, odd_sun, odd_color, odd_ambient, 255, 10, 10, {63, 0, 127}},
        {"a grid corner", flat, up, white, half, 0, 0, 0, {255, 255, 255}},
        {"a slope facing the sun", slope, toward, white, none, 0, 20, 30, {254, 254, 254}},
        {"a slope lit from above", slope, up, white, none, 0, 20, 30, {180, 180, 180}},
        {"a slope facing away", slope, behind, white, none, 0, 20, 30, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        lit.light(c.sun, c.color, c.ambient);
        lit.heights(c.h);
        std::memset(lit.t->shadows, c.shadow, trackfix::N * trackfix::N);
        uint8_t out[3];
        terrain_shade_vertex(lit.t, c.x, c.z, out);
        // Only the case worth 254 has a tolerance: its product is 1 up to float rounding, so
        // dropping the fraction may give 254 or 255.
        for (int k = 0; k < 3; k++) EXPECT_NEAR(out[k], c.want[k], c.want[k] == 254 ? 1 : 0) << k;
    }
    // Indexes off the grid are the edge vertex.
    lit.heights([](int x, int z) { return float(x * x + z); });
    // -9 clamps to 0 and 1000 to 64, so both calls must shade vertex (0, 64).
    uint8_t edge[3], off[3];
    terrain_shade_vertex(lit.t, 0, 64, edge);
    terrain_shade_vertex(lit.t, -9, 1000, off);
    EXPECT_EQ(std::memcmp(edge, off, 3), 0);
}

TEST(GroundShading, ReshadeRelightsOnlyTheClampedRectangle) {
    Lit lit;
    const float up[3] = {0, 1, 0}, white[3] = {1, 1, 1}, half[3] = {0.5f, 0.5f, 0.5f};
    lit.light(up, white, half);
    // 3 serves as the mark of an untouched vertex. Ambient light of one half gives at least 127,
    // so no relit vertex can end up with it.
    std::memset(lit.t->shading, 3, trackfix::N * trackfix::N * 3);
    std::memset(lit.t->block_dirty, 0, 1);
    // x runs from 62 to 90 and is cut at 64, and z is given backwards as 3 to 1, so nine vertices
    // are relit. The dirty bit was cleared just before, so finding it set shows that this call
    // marked the block.
    terrain_reshade_rect(lit.t, 62, 3, 90, 1);  // corners in any order, clamped to the grid
    for (int z = 0; z < trackfix::N; z++)
        for (int x = 0; x < trackfix::N; x++) {
            uint8_t want[3] = {3, 3, 3};
            if (x >= 62 && z >= 1 && z <= 3) terrain_shade_vertex(lit.t, x, z, want);
            ASSERT_EQ(std::memcmp(lit.shade(x, z), want, 3), 0) << x << "," << z;
        }
    EXPECT_EQ(lit.t->block_dirty[0] & 1, 1);
}

TEST(GroundNudge, DitheredStepsTowardTheTarget) {
    Lit lit;
    const float up[3] = {0, 1, 0}, white[3] = {0.25f, 0.25f, 0.25f}, half[3] = {0.5f, 0.5f, 0.5f};
    lit.light(up, white, half);
    lit.heights([](int, int) { return 0.0f; });
    terrain_reshade_rect(lit.t, 0, 0, 64, 64);  // every vertex its pure lighting: 191
    // The terrain code reads the tick through this pointer, so assigning tick in the loops below
    // changes the dither threshold. The pointer is reset at the end because tick is a local
    // variable.
    int tick = 0;
    ground_tick_source = &tick;
    // Threshold at tick 0 of vertex (0, 0) is 0; at tick 1 of (2, 3) 2726 / 4095.
    EXPECT_FLOAT_EQ(terrain_nudge_threshold(0, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(terrain_nudge_threshold(1, 2, 3), 2726.0f / 4095.0f);
    // The target is an offset from the vertex's pure lighting, 191, and not a colour. A step is
    // fraction * (target - present offset), rounded up when its fractional part exceeds the
    // threshold and down otherwise: half of -3 is -1.5, which becomes -1 at threshold 0 and -2 at
    // 0.67. The cases use different vertices, so each starts from 191.
    struct Case {
        int tick, x, z;
        float fraction;
        int target[3];
        int want[3];
    } cases[] = {
        {0, 5, 5, 0.5f, {-32, -64, 10}, {191 - 16, 191 - 32, 191 + 5}},  // whole steps
        {0, 0, 0, 0.5f, {-3, 3, 1}, {191 - 1, 191 + 2, 191 + 1}},        // threshold 0: fractions round up
        {1, 2, 3, 0.5f, {-3, 3, 1}, {191 - 2, 191 + 1, 191}},            // threshold 0.67: they round down
        {0, 9, 9, 1.0f, {300, -300, 0}, {255, 0, 191}},                  // clamped to a byte
        {0, 7, 7, NAN, {300, -300, 0}, {191, 191, 191}},                 // a NaN fraction moves nothing
    };
    for (const Case& c : cases) {
        tick = c.tick;
        terrain_nudge_color(lit.t, c.x, c.z, c.fraction, c.target);
        for (int k = 0; k < 3; k++) EXPECT_EQ(lit.shade(c.x, c.z)[k], c.want[k]) << c.x << " ch " << k;
    }
    // Moving the full way to the offset it already has changes nothing,
    // whatever the threshold.
    lit.shade(20, 20)[0] = 150;
    const int same[3] = {150 - 191, 0, 0};
    for (tick = 0; tick < 50; tick++) terrain_nudge_color(lit.t, 20, 20, 1.0f, same);
    EXPECT_EQ(lit.shade(20, 20)[0], 150);
    // Many small nudges add up instead of rounding away.
    const int dark[3] = {-64, -64, -64};
    for (tick = 0; tick < 40; tick++) terrain_nudge_color(lit.t, 30, 30, 0.01f, dark);
    // The first step is 0.01 * -64 = -0.64, which would be lost if it were cut to zero. Dithering
    // makes it -1 on some ticks and 0 on others; the exact sum after 40 ticks would be about -21,
    // and the test asks for more than 10.
    EXPECT_LT(lit.shade(30, 30)[0], 191 - 10);
    ground_tick_source = nullptr;
}

TEST(GroundBlocks, InvalidationCoversTheBlocksThatShowAVertex) {
    // No track is loaded: the block count and the dirty bits are enough here. Nine blocks take two
    // bytes, numbered column + 3 * row.
    Terrain t{};
    t.blocks_per_side = 3;
    uint8_t dirty[2] = {0, 0};
    t.block_dirty = dirty;
    // Lists the marked blocks and clears the bits, so that the next call is judged alone.
    auto flagged = [&] {
        std::vector<int> out;
        for (int b = 0; b < 9; b++)
            if (dirty[b / 8] >> (b % 8) & 1) out.push_back(b);
        dirty[0] = dirty[1] = 0;
        return out;
    };
    terrain_invalidate_blocks(&t, 0, 0, 0, 0);
    EXPECT_EQ(flagged(), std::vector<int>({0}));
    // This call takes 448 texels per block without margins: 448 to 500 is column 1 and 900 is row
    // 2, so block 1 + 3 * 2 = 7.
    terrain_invalidate_blocks(&t, 448, 900, 500, 900);
    EXPECT_EQ(flagged(), std::vector<int>({7}));
    terrain_invalidate_blocks(&t, -50, -50, 100000, 500);
    EXPECT_EQ(flagged(), std::vector<int>({0, 1, 2, 3, 4, 5}));
    // Block l shows vertices 448 l - 32 .. 448 l + 479 (its margins).
    struct Case {
        int x;
        std::vector<int> blocks;
    } cases[] = {{415, {0}}, {416, {0, 1}}, {479, {0, 1}}, {480, {1}}, {0, {0}}, {1400, {2}}};
    // Block 0 ends at 479 and block 1 starts at 416, so the vertices 416 to 479 belong to both.
    // 1400 lies past block 2's last vertex, 1375, and is clamped to that block.
    for (const Case& c : cases) {
        terrain_invalidate_vertices(&t, c.x, 10, c.x, 10);
        EXPECT_EQ(flagged(), c.blocks) << c.x;
    }
    // Adding or taking off the margin must not overflow at the ends of the int range: x lands in
    // the last column and z in the first row.
    terrain_invalidate_vertices(&t, INT32_MAX, INT32_MIN, INT32_MAX, INT32_MIN);
    EXPECT_EQ(flagged(), std::vector<int>({2}));
}

TEST(GroundBlocks, RowColorsClampToTheMap) {
    Lit lit;
    // Column 31 is tile 1, the rest of row 0 is tile 2 and everything else is tile 0, so the
    // colours tell a clamp to the left edge from one to the right edge and from a wrong row.
    for (int i = 0; i < trackfix::T * trackfix::T; i++) lit.t->tilemap[i] = uint8_t(i % trackfix::T == 31 ? 1 : i < trackfix::T ? 2 : 0);
    std::vector<uint8_t> upper(GROUND_ROW_TILES * 6), lower(GROUND_ROW_TILES * 6);
    terrain_tile_row_colors(lit.t, upper.data(), lower.data(), 0, -4);  // row 0
    // An entry is six bytes, the left and then the right corner. Corners 0 and 1 go to the upper
    // row and 2 and 3 to the lower, so lower[6] is the bottom left of entry 1, which is tile 0
    // itself.
    const uint8_t(*c)[3] = lit.t->tile_corners[2];
    // Entry 0 is tile -1, clamped to tile 0.
    EXPECT_EQ(std::memcmp(&upper[0], c[0], 3), 0);
    EXPECT_EQ(std::memcmp(&upper[3], c[1], 3), 0);
    EXPECT_EQ(std::memcmp(&lower[6], c[2], 3), 0);
    EXPECT_EQ(std::memcmp(&lower[9], c[3], 3), 0);
    // Entries past the last tile repeat tile 31.
    EXPECT_EQ(std::memcmp(&upper[6 * 200], lit.t->tile_corners[1][0], 3), 0);
}

}  // namespace
