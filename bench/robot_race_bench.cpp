// One tick of a robot race on "brackmoor" with 1 to 40 robots: the world
// tick with every robot's auto pilot (line choice, riding control,
// avoidance), the bike control, contacts and race progress.  The race is
// set up by the race reset and run untimed to 10 s after the gate drop, so
// the timed ticks are those of robots racing.
#include <benchmark/benchmark.h>

#include "bench/bench_scene.h"
#include "race/lines.h"
#include "race/race.h"
#include "race/world.h"
#include "track/track.h"

namespace {

void BM_RobotRace(benchmark::State& state) {
    if (!bench_env_ready()) {
        state.SkipWithError(bench_scene_error());
        return;
    }
    // This race replaces the scenes' race.
    bench_scene_forget();
    const int count = int(state.range(0));
    int lineup[RACE_SLOTS] = {};
    for (int s = 0; s < count; s++) lineup[s] = GATE_ROBOT;
    world_tick_count = 0;
    race_reset(lineup, 0, 0, 0, 1000);
    if (!track_loaded || !lines_cache) {
        state.SkipWithError("brackmoor or its lines could not be loaded (generate the data first)");
        return;
    }
    while (world_tick_count < race_start_tick + int(10 / world_tick_seconds)) world_step();
    for (auto _ : state) world_step();
    state.counters["ticks_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    race_free();
}

BENCHMARK(BM_RobotRace)->Arg(1)->Arg(10)->Arg(20)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
