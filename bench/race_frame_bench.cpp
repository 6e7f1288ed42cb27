// The race view drawn into a 1280 x 720 window: sky, terrain, riders,
// statues, billboards and the HUD, from the fixed scenes of bench_scene.h
// with 1 to 40 of their riders, seen from the helmet of the rider at the
// back of the full field, who is drawn in every picture.  One iteration is
// one whole frame, swap included, so the driver's work is in the reading.
// Needs a display (Xvfb will do); without one the benchmark is skipped, and
// it must run in a process of its own (--benchmark_filter=BM_RaceFrame).
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <string>

#include "bench/bench_scene.h"
#include "game/hud.h"
#include "game/scene.h"
#include "game/view.h"
#include "platform/vekt_gl.h"
#include "race/bike.h"
#include "race/bike_models.h"
#include "race/race.h"
#include "race/standings.h"
#include "resources/font.h"
#include "resources/mesh.h"
#include "track/terrain_deform.h"
#include "track/track.h"

namespace {

constexpr int FRAME_W = 1280, FRAME_H = 720;

VektWindow* window = nullptr;
std::string window_error;

// The window and the game's fixed GL state, once.  The track, meshes and
// textures must be loaded with the context current: data that an earlier
// benchmark of this run loaded without one has no GL objects to draw with.
bool window_ready() {
    static int state = 0;
    if (state) return state > 0;
    state = -1;
    if (track_loaded) {
        window_error = "the track was loaded without a GL context: run BM_RaceFrame on its own "
                       "(--benchmark_filter=BM_RaceFrame)";
        return false;
    }
    if (!bench_env_ready()) {
        window_error = bench_scene_error();
        return false;
    }
    window = vekt_gl_window_open("Rutline bench", FRAME_W, FRAME_H, 24, 0, 16, 0, 0);
    if (!window) {
        window_error = "no GL window (no display?)";
        return false;
    }
    VektSurface* s = nullptr;
    for (int i = 0; i < 200 && !(s = vekt_gl_begin_frame(window)); i++) {
    }
    if (!s) {
        window_error = "the window never showed a frame";
        return false;
    }
    glClearColor(0.196078f, 0.6f, 0.8f, 0);
    glEnable(GL_CULL_FACE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    font_load_all();
    hud_load_textures();
    vekt_gl_end_frame(window);
    MeshPart* probe = mesh_get(bike_models[0]->asset_names[BIKE_ASSET_FRAME_MESH]);
    if (probe && !probe->display_list) {
        window_error = "the bikes were loaded without a GL context: run BM_RaceFrame on its own "
                       "(--benchmark_filter=BM_RaceFrame)";
        return false;
    }
    bench_scene_forget();
    state = 1;
    return true;
}

// The slot of the last rider of the full field's standings.
int camera_slot(BenchScene scene) {
    bench_scene_set(scene, BENCH_SCENE_RIDERS);
    int slot = race_standings_count > 0 ? race_standings[race_standings_count - 1].slot : -1;
    for (int s = RACE_SLOTS - 1; slot < 0 && s >= 0; s--)
        if (race_bikes[s]) slot = s;
    return slot;
}

void race_frame(benchmark::State& state, BenchScene scene) {
    const int riders = int(state.range(0));
    if (!window_ready()) {
        state.SkipWithError(window_error.c_str());
        return;
    }
    if (!bench_scene_set(scene, riders)) {
        state.SkipWithError(bench_scene_error());
        return;
    }
    const int slot = camera_slot(scene);
    float eye[3], rot[9];
    view_helmet_camera(race_bikes[slot], eye, rot);
    Bike* const camera_rider = race_bikes[slot];
    bench_scene_set(scene, riders);
    // The camera's rider is in every picture, in first person, whether it is
    // one of the n or not: only the other riders make the difference.
    Bike* const camera_bike = race_bikes[slot] ? nullptr : camera_rider;
    if (camera_bike) race_bikes[slot] = camera_bike;
    // The ground refines toward the view over a few frames, as in the game.
    for (int i = 0; i < 64; i++) terrain_update(track_terrain);
    for (auto _ : state) {
        VektSurface* s = vekt_gl_begin_frame(window);
        if (!s) {
            state.SkipWithError("the window shows no frame");
            break;
        }
        view_set_projection(float(s->width), float(s->height));
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        scene_draw(eye, rot, slot);
        hud_draw(slot);
        vekt_gl_end_frame(window);
        terrain_update(track_terrain);
    }
    if (camera_bike) race_bikes[slot] = nullptr;
    state.counters["frames_per_second"] = benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_RaceFrame(benchmark::State& state) { race_frame(state, BENCH_SCENE_MID_RACE); }
void BM_RaceFrameGate(benchmark::State& state) { race_frame(state, BENCH_SCENE_GATE); }

BENCHMARK(BM_RaceFrame)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RaceFrameGate)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
