#include "track/ground.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/track/track_fixture.h"

namespace {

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
        std::vector<int> codes(c.names.size(), -7);
        ground_tile_codes(c.names, codes.data());
        EXPECT_EQ(codes, c.codes);
    }
}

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
    t->tilemap[1 + trackfix::T * 1] = 2;
    std::memset(t->shading, 255, trackfix::N * trackfix::N * 3);
    std::vector<uint8_t> out(8 * 8 * 3);
    terrain_compose_texels(t, out.data(), 0, 0, 8, 8);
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
    std::memset(t->shading, 10, trackfix::N * trackfix::N * 3);
    t->shading[1] = 255;  // green of vertex (0, 0)
    terrain_compose_texels(t, margin.data(), -32, -32, 4, 4);
    for (int i = 0; i < 16; i++) EXPECT_EQ(margin[3 * i + 1], 255 * 800 / 1020) << i;
    terrain_free(t);
}

}  // namespace
