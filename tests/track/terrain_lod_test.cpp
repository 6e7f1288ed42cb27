#include "track/terrain_lod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "tests/track/track_fixture.h"

namespace {

// An L = 5 grid in memory (65 x 65 vertices, cell 2 ft, extent 128 ft).
struct Grid {
    std::unique_ptr<Terrain> t = std::make_unique<Terrain>();
    std::vector<float> heights, dist, work;
    explicit Grid(float detail = 1.0f) {
        terrain_reset(t.get());
        t->levels = 5;
        t->size = terrain_size_for_levels(5);
        t->cell = 2.0f;
        t->extent = 128.0f;
        t->detail = detail;
        t->version = 1;
        t->refine_state.level = 5;
        heights.assign(t->size * t->size, 0.0f);
        dist.assign(terrain_node_count(5), 0.0f);
        work = dist;
        t->heights = heights.data();
        t->refine_dist = dist.data();
        t->refine_work = work.data();
    }
    float value(size_t l, size_t i, size_t j) const { return t->refine_dist[terrain_node_index(l, i, j)]; }
    void set(size_t x, size_t z, float h) { heights[x + t->size * z] = h; }
    void uneven() {
        for (size_t z = 0; z < t->size; z++)
            for (size_t x = 0; x < t->size; x++) set(x, z, float((x * 31 + z * 17 + x * z * 7) % 23) * 0.25f);
    }
};

TEST(TerrainRefine, ErrorsAndNeighbourRule) {
    Grid flat;
    ASSERT_EQ(terrain_update_refine_distances(flat.t.get(), INT32_MAX), 1);
    const float r5 = 0.70710678f * 128.0f / 32.0f;
    for (size_t j = 0; j < 32; j++)
        for (size_t i = 0; i < 32; i++) ASSERT_FLOAT_EQ(flat.value(5, i, j), r5 * r5);
    // Every parent covers its children and no value is smaller than its
    // node's own size term.
    for (size_t l = 0; l < 5; l++)
        for (size_t j = 0; j < (size_t(1) << l); j++)
            for (size_t i = 0; i < (size_t(1) << l); i++) {
                float r = 0.70710678f * 128.0f * std::ldexp(1.0f, -int(l));
                EXPECT_GE(flat.value(l, i, j), r * r);
                for (size_t c = 0; c < 4; c++)
                    EXPECT_GE(flat.value(l, i, j), flat.value(l + 1, 2 * i + (c & 1), 2 * j + (c >> 1)));
            }

    // A bump at the centre of tile (3, 4): both triangles of that tile miss
    // it by 3 ft; the other tiles keep the flat value.
    Grid bump;
    bump.set(7, 9, 3.0f);
    ASSERT_EQ(terrain_update_refine_distances(bump.t.get(), INT32_MAX), 1);
    EXPECT_FLOAT_EQ(bump.value(5, 3, 4), (3.0f + r5) * (3.0f + r5));
    EXPECT_FLOAT_EQ(bump.value(5, 2, 4), r5 * r5);
    EXPECT_FLOAT_EQ(bump.value(5, 3, 5), r5 * r5);
    // Its parent holds it too, and a tile next to the children of the
    // parent's neighbour pushes that neighbour up, so split levels stay within one.
    EXPECT_GE(bump.value(4, 1, 2), bump.value(5, 3, 4));
    EXPECT_GT(bump.value(4, 2, 2), flat.value(4, 2, 2));
    EXPECT_FLOAT_EQ(bump.value(4, 3, 3), flat.value(4, 3, 3));
}

TEST(TerrainRefine, BudgetedPassesResumeToTheSameResult) {
    Grid whole, pieces, starved;
    whole.uneven();
    pieces.uneven();
    starved.uneven();
    ASSERT_EQ(terrain_update_refine_distances(whole.t.get(), INT32_MAX), 1);
    int calls = 0;
    while (terrain_update_refine_distances(pieces.t.get(), 1000) == 0) ASSERT_LT(++calls, 100000);
    EXPECT_GT(calls, 10);
    // Even with no budget every call advances by a row of heights.
    int starved_calls = 0;
    while (terrain_update_refine_distances(starved.t.get(), 0) == 0) ASSERT_LT(++starved_calls, 1000000);
    EXPECT_GT(starved_calls, calls);
    for (size_t k = 0; k < whole.dist.size(); k++) {
        ASSERT_EQ(whole.t->refine_dist[k], pieces.t->refine_dist[k]) << k;
        ASSERT_EQ(whole.t->refine_dist[k], starved.t->refine_dist[k]) << k;
    }
    // Done for this version: nothing more to do.
    EXPECT_EQ(terrain_update_refine_distances(pieces.t.get(), 0), 1);
    EXPECT_EQ(pieces.t->refine_state.version, 1);
}

TEST(TerrainRefine, AnEditDuringAPassTakesEffectOnePassLater) {
    Grid g;
    g.uneven();
    ASSERT_EQ(terrain_update_refine_distances(g.t.get(), 1000), 0);
    g.t->version = 2;  // an edit while the pass for version 1 runs
    g.set(7, 9, 40.0f);
    int calls = 0;
    while (terrain_update_refine_distances(g.t.get(), 1000) == 0) ASSERT_LT(++calls, 100000);
    EXPECT_EQ(g.t->refine_state.version, 1);  // the pass finished for the version it began with
    EXPECT_EQ(terrain_update_refine_distances(g.t.get(), 1000), 0);  // a new pass starts
    while (terrain_update_refine_distances(g.t.get(), 1000) == 0) ASSERT_LT(++calls, 100000);
    EXPECT_EQ(g.t->refine_state.version, 2);
    float r5 = 0.70710678f * 4.0f;
    EXPECT_GT(g.value(5, 3, 4), (30.0f + r5) * (30.0f + r5));
}

TEST(TerrainRefine, LoadRunsTheWholePass) {
    trackfix::Env env;
    env.write_ground(true);
    ASSERT_EQ(terrain_load(track_terrain, ("@" + env.track).c_str()), 1);
    EXPECT_EQ(track_terrain->refine_state.version, 1);
    EXPECT_EQ(track_terrain->refine_state.level, 5);
    EXPECT_EQ(terrain_update_refine_distances(track_terrain, 0), 1);
    EXPECT_GT(track_terrain->refine_dist[0], 0.0f);
    terrain_free(track_terrain);
}

}  // namespace
