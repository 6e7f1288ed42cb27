#include "track/terrain_lod.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <tuple>
#include <memory>
#include <vector>

#include "tests/support/glcontext.h"
#include "tests/track/track_fixture.h"
#include "track/ground.h"
#include "resources/mesh.h"

#include <GL/gl.h>

namespace {

// An L = 5 grid in memory (65 x 65 vertices, cell 2 ft, extent 128 ft).
struct Grid {
    std::unique_ptr<Terrain> t = std::make_unique<Terrain>();
    std::vector<float> heights, dist, work;
    std::vector<uint8_t> bits, tiles, shading;
    int block = 77;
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
        bits.assign((dist.size() + 7) / 8, 0);
        tiles.assign(32 * 32, 0);
        shading.assign(t->size * t->size * 3, 200);
        t->split_bits = bits.data();
        t->tilemap = tiles.data();
        t->shading = shading.data();
        t->blocks_per_side = 1;
        t->block_textures = &block;
        t->last_block_scale = 1.0f / 128.0f;
        t->fade_start = 10.0f;
        t->fade_end = 20.0f;
        t->max_height = 10.0f;
        for (size_t u = 0; u < 3; u++) t->tile_textures[u] = int(10 + u);
        for (size_t i = 0; i < tiles.size(); i++) tiles[i] = uint8_t(i % 3);
    }
    // Refine distances for the current heights, then one draw from eye
    // looking along dir; the fans drawn.
    std::vector<TerrainFan> draw(float ex, float ey, float ez, float dx = 0, float dy = -1, float dz = 0) {
        while (terrain_update_refine_distances(t.get(), INT32_MAX) == 0) {
        }
        const float e[3] = {ex, ey, ez}, d[3] = {dx, dy, dz};
        std::memcpy(t->eye, e, sizeof e);
        std::memcpy(t->view_dir, d, sizeof d);
        std::vector<TerrainFan> fans;
        terrain_draw_capture = &fans;
        terrain_draw(t.get());
        terrain_draw_capture = nullptr;
        return fans;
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

// An infinite detail factor (the detail slider at 0) ignores every height
// error; 0 (from the command line) splits wherever there is one; NaN and
// negative values count no error instead of poisoning the distances.
TEST(TerrainRefine, DetailExtremes) {
    const float r5 = 0.70710678f * 4.0f;
    struct Case {
        float detail;
        float bumped;
    } cases[] = {{INFINITY, r5 * r5}, {0.0f, INFINITY}, {NAN, r5 * r5}, {-2.0f, r5 * r5}};
    for (const Case& c : cases) {
        Grid g(c.detail);
        g.set(7, 9, 3.0f);
        ASSERT_EQ(terrain_update_refine_distances(g.t.get(), INT32_MAX), 1);
        EXPECT_FLOAT_EQ(g.value(5, 3, 4), c.bumped) << c.detail;
        EXPECT_FLOAT_EQ(g.value(5, 10, 10), r5 * r5) << c.detail;
        for (float v : g.dist) ASSERT_FALSE(std::isnan(v)) << c.detail;
    }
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


TEST(TerrainDraw, NodePassByDistance) {
    Grid g;  // tiles have r = 2.83 ft; fade from 10 to 20 ft
    const float r5 = terrain_node_radius(g.t.get(), 5);
    ASSERT_NEAR(r5, 2.828427f, 1e-5f);
    // Tile (3, 0) has its centre at (14, 2).
    struct Case {
        float eye_x;
        int pass;
    } cases[] = {
        {14.0f, TERRAIN_PASS_TILE},
        {14.0f - (10.0f - r5) + 0.01f, TERRAIN_PASS_TILE},
        {14.0f - (10.0f - r5) - 0.01f, TERRAIN_PASS_FADE},
        {14.0f + 20.0f + r5 - 0.01f, TERRAIN_PASS_FADE},
        {14.0f + 20.0f + r5 + 0.01f, TERRAIN_PASS_BLOCK},
    };
    for (const Case& c : cases) {
        g.t->eye[0] = c.eye_x;
        g.t->eye[2] = 2.0f;
        EXPECT_EQ(terrain_node_pass(g.t.get(), 5, 3, 0), c.pass) << c.eye_x;
    }
    g.t->eye[0] = 14.0f;
    EXPECT_EQ(terrain_node_pass(g.t.get(), 4, 1, 0), TERRAIN_PASS_BLOCK);  // above the tile level
    g.t->eye[0] = NAN;
    EXPECT_EQ(terrain_node_pass(g.t.get(), 5, 3, 0), TERRAIN_PASS_BLOCK);
    terrain_draw_fugly = 1;
    EXPECT_EQ(terrain_node_pass(g.t.get(), 5, 3, 0), TERRAIN_PASS_FLAT);
    terrain_draw_fugly = 0;
}

// Triangles of the drawn fans in grid vertices (x, z).
struct Tri {
    long v[3][2];
};
std::vector<Tri> triangles(const std::vector<TerrainFan>& fans, float cell) {
    std::vector<Tri> out;
    for (const TerrainFan& f : fans) {
        if (f.pass == TERRAIN_PASS_FADE) continue;  // drawn again over its block
        auto vx = [&](size_t k, int a) { return long(std::lround(f.pos[k][a] / cell)); };
        for (size_t k = 1; k + 1 < f.vertex_count; k++)
            out.push_back(Tri{{{vx(0, 0), vx(0, 2)}, {vx(k, 0), vx(k, 2)}, {vx(k + 1, 0), vx(k + 1, 2)}}});
    }
    return out;
}

// Whatever the eye, the fans cover the grid exactly once and every inner edge
// is shared by exactly two triangles: no cracks, no T-junctions, no overlap.
TEST(TerrainDraw, MeshIsClosedForAnyEye) {
    Grid g;
    g.uneven();
    const float eyes[][3] = {{64, 50, 64}, {3, 20, 5}, {127, 5, 1}, {-400, 50, 300}, {90, 200, 30}};
    for (const auto& e : eyes) {
        SCOPED_TRACE(testing::Message() << e[0] << "," << e[2]);
        std::vector<TerrainFan> fans = g.draw(e[0], e[1], e[2]);
        ASSERT_FALSE(fans.empty());
        std::map<std::tuple<long, long, long, long>, int> edges;
        double area = 0;
        for (const Tri& t : triangles(fans, g.t->cell)) {
            const long(*v)[2] = t.v;
            area += std::fabs(double((v[1][0] - v[0][0]) * (v[2][1] - v[0][1]) - (v[2][0] - v[0][0]) * (v[1][1] - v[0][1]))) / 2;
            for (int k = 0; k < 3; k++) {
                const long* a = v[k];
                const long* b = v[(k + 1) % 3];
                auto key = a[0] < b[0] || (a[0] == b[0] && a[1] < b[1]) ? std::make_tuple(a[0], a[1], b[0], b[1])
                                                                         : std::make_tuple(b[0], b[1], a[0], a[1]);
                edges[key]++;
            }
        }
        EXPECT_DOUBLE_EQ(area, 64.0 * 64.0);
        for (const auto& [key, count] : edges) {
            auto [x0, z0, x1, z1] = key;
            bool border = (x0 == x1 && (x0 == 0 || x0 == 64)) || (z0 == z1 && (z0 == 0 || z0 == 64));
            ASSERT_EQ(count, border ? 1 : 2) << x0 << "," << z0 << " - " << x1 << "," << z1;
        }
        // A fading tile is drawn twice: first its block, then the tile texture.
        for (size_t k = 0; k < fans.size(); k++) {
            if (fans[k].pass != TERRAIN_PASS_FADE) continue;
            ASSERT_GT(k, 0u);
            EXPECT_EQ(fans[k - 1].pass, TERRAIN_PASS_BLOCK);
            EXPECT_EQ(fans[k - 1].level, fans[k].level);
            EXPECT_EQ(fans[k - 1].i, fans[k].i);
            EXPECT_EQ(fans[k - 1].j, fans[k].j);
            EXPECT_EQ(fans[k - 1].texture, 77);
            EXPECT_EQ(fans[k].texture, 10 + int(fans[k].i + 32 * fans[k].j) % 3);
        }
        int counted = 0;
        for (const TerrainFan& f : fans) counted += int(f.vertex_count) - 1;
        EXPECT_EQ(g.t->vertices_drawn, counted);
    }
}

// Back to front: inside every node the quadrant holding the eye comes last,
// so the deepest quadtree level a fan shares with the eye never falls.
TEST(TerrainDraw, FansComeBackToFront) {
    Grid g;
    g.uneven();
    const float eyes[][2] = {{64.5f, 64.5f}, {10, 3}, {120, 100}, {33, 97}};
    for (const auto& e : eyes) {
        std::vector<TerrainFan> fans = g.draw(e[0], 40, e[1]);
        const long ex = long(std::floor(e[0] / 2)), ez = long(std::floor(e[1] / 2));
        int last = 0;
        bool reached_tiles = false;
        for (const TerrainFan& f : fans) {
            // The fan's least shared depth over its triangles.
            int depth = 99;
            for (const Tri& t : triangles({f}, g.t->cell)) {
                double cx = (t.v[0][0] + t.v[1][0] + t.v[2][0]) / 3.0, cz = (t.v[0][1] + t.v[1][1] + t.v[2][1]) / 3.0;
                int d = 0;
                while (d < 6 && long(cx) >> (6 - d - 1) == ex >> (6 - d - 1) && long(cz) >> (6 - d - 1) == ez >> (6 - d - 1)) d++;
                depth = std::min(depth, d);
            }
            if (depth == 99) continue;
            EXPECT_GE(depth, last) << e[0] << "," << e[1] << " fan of node " << f.level << " " << f.i << " " << f.j;
            last = std::max(last, depth);
            reached_tiles |= f.level == 5;
        }
        EXPECT_TRUE(reached_tiles);
        // The eye's own tile is drawn last.
        EXPECT_EQ(fans.back().level, 5u);
        EXPECT_EQ(long(fans.back().i), ex / 2);
        EXPECT_EQ(long(fans.back().j), ez / 2);
    }
}

TEST(TerrainDraw, SplitsFollowTheEye) {
    Grid g;
    // Far away only the preset levels are split: for L = 5 the root, drawn as
    // one fan whose edge midpoints on the border are all included.
    std::vector<TerrainFan> far = g.draw(-10000, 10, -10000, 1, 0, 1);
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].level, 0u);
    EXPECT_EQ(far[0].pass, TERRAIN_PASS_BLOCK);
    EXPECT_EQ(far[0].vertex_count, 10u);
    EXPECT_EQ(g.t->vertices_drawn, 9);
    // Block texture coordinates: vertex x lands on texel x + 32 of 128.
    EXPECT_FLOAT_EQ(far[0].uv[0][0], (32.0f + 32.5f) / 128.0f);
    EXPECT_FLOAT_EQ(far[0].uv[1][0], 32.5f / 128.0f);
    for (size_t b = 1; b < terrain_node_count(5); b++) EXPECT_FALSE(terrain_node_split(g.t.get(), b)) << b;

    // Near the eye every tile within the fade distance is split down to the tile.
    std::vector<TerrainFan> near = g.draw(64, 10, 64);
    for (size_t j = 0; j < 32; j++)
        for (size_t i = 0; i < 32; i++) {
            float dx = float(4 * i + 2) - 64, dz = float(4 * j + 2) - 64;
            if (std::sqrt(dx * dx + dz * dz) <= 20.0f) {
                EXPECT_TRUE(terrain_node_split(g.t.get(), terrain_node_index(5, i, j))) << i << "," << j;
            }
        }
    size_t tile_fans = 0;
    for (const TerrainFan& f : near) {
        if (f.pass == TERRAIN_PASS_TILE || f.pass == TERRAIN_PASS_FADE) {
            EXPECT_EQ(f.level, 5u);
            EXPECT_FLOAT_EQ(f.uv[0][0], 0.5f);
            tile_fans++;
        }
        if (f.pass == TERRAIN_PASS_TILE) {
            EXPECT_EQ(f.rgba[0][3], 255);
        }
    }
    EXPECT_GT(tile_fans, 20u);

    // Flat look: every fan flat, nothing counted.
    terrain_draw_fugly = 1;
    std::vector<TerrainFan> flat = g.draw(64, 10, 64);
    terrain_draw_fugly = 0;
    ASSERT_FALSE(flat.empty());
    for (const TerrainFan& f : flat) EXPECT_EQ(f.pass, TERRAIN_PASS_FLAT);
    EXPECT_EQ(g.t->vertices_drawn, 0);
}

TEST(TerrainDraw, NodesBehindTheEyeAreCulled) {
    Grid g;
    std::vector<TerrainFan> all = g.draw(64, 10, 64, 0, -1, 0);
    std::vector<TerrainFan> ahead = g.draw(64, 10, 64, 1, 0, 0);  // looking along +x
    EXPECT_LT(ahead.size(), all.size());
    for (const TerrainFan& f : ahead) {
        float max_x = 0;
        for (size_t k = 0; k < f.vertex_count; k++) max_x = std::max(max_x, f.pos[k][0]);
        EXPECT_GE(max_x, 64.0f);
    }
    // A non-finite eye draws without undefined conversions.
    std::vector<TerrainFan> nan_eye = g.draw(NAN, NAN, NAN);
    EXPECT_FALSE(nan_eye.empty());
}

// A terrain drawn from straight above shows the colours of its ground.
class TerrainDrawGl : public testenv::GlTest {
protected:
    std::vector<uint8_t> render() {
        glViewport(0, 0, kSize, kSize);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(0, 128, 0, 128, -1000, 1000);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glRotatef(-90, 1, 0, 0);  // world z up the window
        glDisable(GL_CULL_FACE);
        glDisable(GL_LIGHTING);
        glEnable(GL_DEPTH_TEST);
        glDepthFunc(GL_ALWAYS);
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        Terrain* t = track_terrain;
        const float eye[3] = {40, 100, 64}, dir[3] = {0, -1, 0};
        std::memcpy(t->eye, eye, sizeof eye);
        std::memcpy(t->view_dir, dir, sizeof dir);
        terrain_draw(t);
        glFinish();
        std::vector<uint8_t> px(kSize * kSize * 4);
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        return px;
    }
};

TEST_F(TerrainDrawGl, FromAboveEveryPassShowsTheGround) {
    trackfix::Env env;
    env.write_ground(true);
    // Grass left of x = 64 ft, dirt right of it; white vertex colours.
    std::string tiles(trackfix::T * trackfix::T, '\0');
    for (int i = 0; i < trackfix::T * trackfix::T; i++) tiles[i] = char(i % trackfix::T >= 16 ? 1 : 0);
    env.put("tilemap", tiles);
    env.put("shading.ppm", trackfix::ppm_solid(trackfix::N, trackfix::N, 255, 255, 255));
    track_options.detail_distance = 30;
    track_options.detail_fade_end = 60;
    ASSERT_EQ(terrain_load(track_terrain, ("@" + env.track).c_str()), 1);
    Terrain* t = track_terrain;
    struct Config {
        const char* what;
        float fade_start, fade_end;
        int no_arrays;
        int fugly;
    } configs[] = {
        {"tiles near, fading, blocks far", 30, 60, 0, 0},
        {"the same without vertex arrays", 30, 60, 1, 0},
        {"blocks only", 0, 0, 0, 0},
        {"tiles only", 1000, 1000, 0, 0},
        {"flat colours: shading times the corners' sum / (3 * 255 * 255)", 30, 60, 0, 1},
    };
    for (const Config& c : configs) {
        SCOPED_TRACE(c.what);
        t->fade_start = c.fade_start;
        t->fade_end = c.fade_end;
        args_no_vertex_arrays = c.no_arrays;
        terrain_draw_fugly = c.fugly;
        std::vector<uint8_t> px = render();
        args_no_vertex_arrays = 0;
        terrain_draw_fugly = 0;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
        // Pixel (x, y) shows world (2x + 1, 2y + 1).
        for (int y : {4, 31, 60})
            for (int x : {3, 14, 29, 35, 50, 62}) {
                const uint8_t* p = &px[4 * (x + kSize * y)];
                const int grass[3] = {0, 200, 0}, dirt[3] = {120, 80, 40};
                const int* tile = x < 32 ? grass : dirt;
                for (int k = 0; k < 3; k++) {
                    int want = c.fugly ? std::min(255, tile[k] * 4 / 3) : tile[k];
                    EXPECT_NEAR(p[k], want, 2) << x << "," << y << " ch " << k;
                }
            }
    }
    terrain_free(t);
}

}  // namespace
