// The terrain's per-frame work on "brackmoor" (513 x 513 vertices) without a
// window: the level-of-detail traversal of one draw from a rider's eye, the
// upkeep that recomposes one dirty ground-texture block, and one rut dug by
// a clod.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"
#include "track/ground.h"
#include "track/terrain.h"
#include "track/terrain_deform.h"
#include "track/terrain_lod.h"
#include "track/track.h"

namespace {

bool terrain_ready() {
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    if (!bench_user_folder()) return false;
    if (!terrain_load(track_terrain, "@brackmoor")) return false;
    state = 1;
    return true;
}

void BM_TerrainDrawTraversal(benchmark::State& state) {
    if (!terrain_ready()) {
        state.SkipWithError("brackmoor could not be loaded (generate the data first)");
        return;
    }
    Terrain* t = track_terrain;
    const float eye[3] = {700, t->max_height + 6, 760}, dir[3] = {0.6f, -0.2f, 0.77f};
    for (int k = 0; k < 3; k++) t->eye[k] = eye[k], t->view_dir[k] = dir[k];
    for (auto _ : state) {
        terrain_draw(t);
        benchmark::DoNotOptimize(t->vertices_drawn);
    }
    state.counters["vertices"] = double(t->vertices_drawn);
}
BENCHMARK(BM_TerrainDrawTraversal);

void BM_TerrainUpdateOneBlock(benchmark::State& state) {
    if (!terrain_ready()) {
        state.SkipWithError("brackmoor could not be loaded (generate the data first)");
        return;
    }
    Terrain* t = track_terrain;
    for (auto _ : state) {
        terrain_invalidate_blocks(t, 0, 0, 0, 0);  // the 512 x 512 block
        t->block_cursor = 0;
        terrain_update(t);
    }
}
BENCHMARK(BM_TerrainUpdateOneBlock);

void BM_TerrainDeform(benchmark::State& state) {
    if (!terrain_ready()) {
        state.SkipWithError("brackmoor could not be loaded (generate the data first)");
        return;
    }
    Terrain* t = track_terrain;
    float x = 600;
    for (auto _ : state) {
        terrain_deform(t, x, 700, -0.001f);
        x += 0.37f;
        if (x > 900) x = 600;
    }
}
BENCHMARK(BM_TerrainDeform);

}  // namespace
