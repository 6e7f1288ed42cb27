#include "track/terrain_deform.h"

#include <gtest/gtest.h>

#include <GL/gl.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "resources/image.h"
#include "tests/support/glcontext.h"
#include "tests/track/track_fixture.h"
#include "track/ground.h"
#include "track/lighting.h"
#include "track/terrain_lod.h"

namespace {

// A terrain in memory, without files: flat at height 0 with cell 2 ft, lit
// from above, every vertex at its pure lighting, refine pass complete.
struct Ground {
    std::unique_ptr<Terrain> t = std::make_unique<Terrain>();
    std::vector<float> heights, dist, work;
    std::vector<uint8_t> shading, shadows, tiles, bits, dirty;
    std::vector<int> blocks;
    explicit Ground(size_t levels) {
        terrain_reset(t.get());
        const size_t n = terrain_size_for_levels(levels), tn = terrain_tiles_per_side(levels);
        const size_t m = terrain_blocks_for_levels(levels);
        t->levels = levels;
        t->size = n;
        t->cell = 2.0f;
        t->tile_size = 4.0f;
        t->extent = 2.0f * float(n - 1);
        t->detail = 1.0f;
        t->version = 1;
        t->refine_state.level = int(levels);
        t->blocks_per_side = m;
        heights.assign(n * n, 0.0f);
        dist.assign(terrain_node_count(levels), 0.0f);
        work = dist;
        shading.assign(n * n * 3, 0);
        shadows.assign(n * n, 0);
        tiles.assign(tn * tn, 0);
        bits.assign((dist.size() + 7) / 8, 0);
        blocks.assign(m * m, 0);
        dirty.assign((m * m + 7) / 8, 0);
        t->heights = heights.data();
        t->refine_dist = dist.data();
        t->refine_work = work.data();
        t->shading = shading.data();
        t->shadows = shadows.data();
        t->tilemap = tiles.data();
        t->split_bits = bits.data();
        t->block_textures = blocks.data();
        t->block_dirty = dirty.data();
        for (size_t u = 0; u < 4; u++)
            for (int c = 0; c < 3; c++) t->tile_corners[0][u][c] = uint8_t(100 + 40 * c);
        lighting_sun_vector[0] = 0, lighting_sun_vector[1] = 1, lighting_sun_vector[2] = 0;
        for (int c = 0; c < 3; c++) lighting_sun_color[c] = 0.5f, lighting_ambient[c] = 0.25f;
        terrain_reshade_rect(t.get(), 0, 0, int(n), int(n));
        std::fill(dirty.begin(), dirty.end(), 0);
        terrain_update_refine_distances(t.get(), INT32_MAX);
    }
    float h(long x, long z) const { return heights[size_t(x) + t->size * size_t(z)]; }
    int offset(long x, long z, int c) const {
        uint8_t pure[3];
        terrain_shade_vertex(t.get(), int(x), int(z), pure);
        return int(shading[3 * (size_t(x) + t->size * size_t(z)) + size_t(c)]) - int(pure[c]);
    }
    bool dirty_bit(size_t b) const { return dirty[b / 8] >> (b % 8) & 1; }
};

TEST(TerrainDeform, WeightsAddUpToOne) {
    Ground g(5);
    long x0 = 0, z0 = 0;
    float w[4][4];
    // Exactly on vertex (10, 20): only the 3 x 3 around it weigh anything.
    ASSERT_TRUE(terrain_deform_weights(g.t.get(), 20.0f, 40.0f, &x0, &z0, w));
    EXPECT_EQ(x0, 9);
    EXPECT_EQ(z0, 19);
    float sum = 0;
    for (int r = 0; r < 4; r++)
        for (int c = 0; c < 4; c++) {
            sum += w[r][c];
            if (r == 3 || c == 3) {
                EXPECT_EQ(w[r][c], 0.0f) << r << "," << c;
            }
        }
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    EXPECT_GT(w[1][1], w[1][0]);
    EXPECT_FLOAT_EQ(w[1][0], w[0][1]);
    // Between vertices every one of the 16 counts.
    ASSERT_TRUE(terrain_deform_weights(g.t.get(), 21.3f, 40.7f, &x0, &z0, w));
    sum = 0;
    for (auto& row : w)
        for (float v : row) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // Far off the grid, or not a number: nothing to touch.
    EXPECT_FALSE(terrain_deform_weights(g.t.get(), -7.0f, 40.0f, &x0, &z0, w));
    EXPECT_FALSE(terrain_deform_weights(g.t.get(), 1e30f, 40.0f, &x0, &z0, w));
    EXPECT_FALSE(terrain_deform_weights(g.t.get(), NAN, 40.0f, &x0, &z0, w));
}

TEST(TerrainDeform, HeightsChangeWithinTheWeights) {
    Ground g(5);
    std::vector<float> before = g.heights;
    terrain_deform(g.t.get(), 20.0f, 40.0f, -0.5f);
    double total = 0;
    for (long z = 0; z < 65; z++)
        for (long x = 0; x < 65; x++) {
            float d = g.h(x, z) - before[size_t(x) + 65 * size_t(z)];
            total += d;
            if (std::labs(x - 10) > 1 || std::labs(z - 20) > 1) {
                EXPECT_EQ(d, 0.0f) << x << "," << z;
            } else {
                EXPECT_LT(d, 0.0f);
            }
        }
    EXPECT_NEAR(total, -0.5, 1e-5);
    EXPECT_FLOAT_EQ(g.t->min_height, g.h(10, 20));
    EXPECT_EQ(g.t->version, 1);

    // At the edge only the grid's own vertices change: less than depth in all.
    Ground e(5);
    terrain_deform(e.t.get(), 0.5f, 60.0f, 1.0f);
    double edge_total = 0;
    for (float v : e.heights) edge_total += v;
    EXPECT_GT(edge_total, 0.2);
    EXPECT_LT(edge_total, 1.0);
    EXPECT_GT(e.t->max_height, 0.0f);  // widened for the culling box

    // Zero, non-finite and far-away deformations change nothing.
    Ground z(5);
    terrain_deform(z.t.get(), 20.0f, 40.0f, 0.0f);
    terrain_deform(z.t.get(), 20.0f, 40.0f, NAN);
    terrain_deform(z.t.get(), NAN, 40.0f, 1.0f);
    terrain_deform(z.t.get(), -1e9f, 1e9f, 1.0f);
    for (float v : z.heights) ASSERT_EQ(v, 0.0f);
    for (uint8_t b : z.dirty) EXPECT_EQ(b, 0);
}

TEST(TerrainDeform, DugGroundDarkensAndKeepsItsNeighboursOffsets) {
    Ground g(5);
    int tick = 0;
    ground_tick_source = &tick;
    // A painted neighbour: its offset must survive the relighting.
    g.shading[3 * (12 + 65 * 20)] = uint8_t(g.shading[3 * (12 + 65 * 20)] + 30);
    for (tick = 0; tick < 200; tick++) terrain_deform(g.t.get(), 20.0f, 40.0f, -0.05f);
    ground_tick_source = nullptr;
    // The centre has moved a good part of the way toward the rut colour.
    EXPECT_LT(g.offset(10, 20, 1), -20);
    EXPECT_GE(g.offset(10, 20, 1), -64);
    EXPECT_LT(g.offset(10, 20, 0), -10);
    // Outside the dug 3 x 3 the offsets are as before, whatever the new lighting.
    EXPECT_EQ(g.offset(12, 20, 0), 30);
    EXPECT_EQ(g.offset(12, 20, 1), 0);
    EXPECT_EQ(g.offset(8, 18, 2), 0);
    EXPECT_TRUE(g.dirty_bit(0));
}

TEST(TerrainUpdate, OneBlockPerCallRoundRobin) {
    Ground g(8);  // 513 x 513, 2 x 2 blocks
    ASSERT_EQ(g.t->blocks_per_side, 2u);
    auto rebuilt_as = [&](size_t b) {
        // The scratch holds the block's level 0 as composed.
        int w = ground_block_side(8, b % 2), h = ground_block_side(8, b / 2);
        std::vector<uint8_t> want(size_t(w) * size_t(h) * 3);
        terrain_compose_texels(g.t.get(), want.data(), 448 * int(b % 2) - 32, 448 * int(b / 2) - 32, w, h);
        return std::memcmp(g.t->block_scratch, want.data(), want.size()) == 0;
    };
    // A different colour in each block's span, so that the scratch tells them apart.
    for (size_t b = 0; b < 4; b++) g.shading[3 * ((b % 2) * 448 + 100 + 513 * ((b / 2) * 448 + 100))] = uint8_t(10 + b);
    terrain_invalidate_blocks(g.t.get(), 0, 0, 512, 512);
    for (size_t call = 0; call < 4; call++) {
        terrain_update(g.t.get());
        EXPECT_TRUE(rebuilt_as(call)) << call;
        for (size_t b = 0; b < 4; b++) EXPECT_EQ(g.dirty_bit(b), b > call) << call << " block " << b;
    }
    // Nothing flagged: nothing rebuilt.
    std::memset(g.t->block_scratch, 0xAB, 64);
    terrain_update(g.t.get());
    EXPECT_EQ(g.t->block_scratch[0], 0xAB);
    // Served from the cursor on, wrapping around.
    g.t->block_cursor = 2;
    terrain_invalidate_blocks(g.t.get(), 0, 0, 0, 0);      // block 0
    terrain_invalidate_blocks(g.t.get(), 500, 500, 500, 500);  // block 3
    terrain_update(g.t.get());
    EXPECT_TRUE(rebuilt_as(3));
    terrain_update(g.t.get());
    EXPECT_TRUE(rebuilt_as(0));
    EXPECT_EQ(g.t->block_cursor, 1u);
}

TEST(TerrainUpdate, ContinuesTheRefinePassWithItsBudget) {
    Ground g(6);
    g.t->version = 2;
    g.heights[33 + 129 * 40] = 25.0f;
    terrain_update(g.t.get());
    EXPECT_LT(g.t->refine_state.version, 0);  // under way, not finished in one frame
    int frames = 1;
    while (g.t->refine_state.version != 2) {
        terrain_update(g.t.get());
        ASSERT_LT(++frames, 100000);
    }
    EXPECT_GT(frames, 10);
    EXPECT_GT(g.t->refine_dist[terrain_node_index(6, 16, 20)], 25.0f * 25.0f);
}

// The block texture holds what upkeep composed, every level of it.
class TerrainUpdateGl : public testenv::GlTest {};

TEST_F(TerrainUpdateGl, RebuiltBlocksReachTheirTexture) {
    trackfix::Env env;
    env.write_ground(true);
    Terrain* t = track_terrain;
    ASSERT_EQ(terrain_load(t, ("@" + env.track).c_str()), 1);
    ASSERT_TRUE(glIsTexture(GLuint(t->block_textures[0])));
    for (size_t i = 0; i < 65 * 65 * 3; i += 7) t->shading[i] = uint8_t(i * 13);
    terrain_invalidate_blocks(t, 0, 0, 0, 0);
    terrain_update(t);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    std::vector<uint8_t> want(128 * 128 * 3 * 4 / 3 + 16);
    terrain_compose_texels(t, want.data(), -32, -32, 128, 128);
    img_build_mip_chain_rgb(want.data(), 128, 128);
    glBindTexture(GL_TEXTURE_2D, GLuint(t->block_textures[0]));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    for (int level : {0, 3, 7}) {
        int side = 128 >> level;
        std::vector<uint8_t> got(size_t(side) * size_t(side) * 3);
        glGetTexImage(GL_TEXTURE_2D, level, GL_RGB, GL_UNSIGNED_BYTE, got.data());
        EXPECT_EQ(std::memcmp(got.data(), want.data() + img_level_offset(128, 128, 3, level), got.size()), 0) << level;
    }
    terrain_free(t);
}

}  // namespace
