// The world tick with 1, 10 and 40 bikes riding away from the starting gates
// of "brackmoor": contacts (ground, statues, bike pairs), the dynamics step
// and every bike's control.  Every 10 s of race time the bikes are put back
// on the gates (outside the timing) so the load stays that of a race.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "race/bike.h"
#include "race/bike_setup.h"
#include "race/contact.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/fs.h"
#include "track/gates.h"
#include "track/terrain.h"
#include "track/track.h"

namespace {

bool ready = false;

// Data from the generated folder, user files in a folder of our own.
bool set_up_once() {
    if (ready)
        return true;
    static char home[] = "/tmp/rutline-bench-XXXXXX";
    if (!mkdtemp(home))
        return false;
    setenv("XDG_DATA_HOME", home, 1);
    setenv("RT_HOME", RT_DIST_DIR, 1);
    fs_reset();
    if (!world_init_dynamics())
        return false;
    world_create();
    track_name = "brackmoor";
    track_load();
    ready = track_loaded && gates_start_count > 0;
    return ready;
}

void stand_on_gate(Bike* b, size_t gate) {
    const float* p = gates_start_points[gate % gates_start_count];
    float heading = gates_start_headings[gate % gates_start_count];
    const Terrain* t = track_terrain;
    auto index = [t](float v) {
        long i = (long)(v / t->cell);
        return (size_t)(i < 0 ? 0 : (i > (long)t->size - 1 ? (long)t->size - 1 : i));
    };
    float y = t->heights[index(p[0]) + t->size * index(p[2])];
    for (int tries = 0; tries < 64; tries++, y += 0.25f) {
        bike_reset_pose(b);
        bike_rotate(b, 0, 1, 0, heading);
        bike_translate(b, p[0], y, p[2]);
        if (!bike_ground_contacts(b))
            break;
    }
    dJointGroupEmpty(world_contact_group);
}

void line_up(int count) {
    world_tick_count = 0;
    for (int s = 0; s < count; s++) {
        Bike* b = race_bikes[s];
        stand_on_gate(b, (size_t)s);
        bike_set_auto_shift(b, 1);
        bike_set_auto_dab(b, 1);
        bike_set_throttle(b, 0.7f);
        bike_set_clutch(b, 1);
        bike_set_steer(b, s % 3 == 0 ? 0.1f : 0);
    }
}

void BM_WorldStep(benchmark::State& state) {
    if (!set_up_once()) {
        state.SkipWithError("brackmoor could not be loaded (generate the data first)");
        return;
    }
    const int count = (int)state.range(0);
    for (int s = 0; s < count; s++) {
        race_bikes[s] = bike_create(s % 2 ? "kx250f(2007)" : "crf250(2007)", s, "1");
        race_slot_kinds[s] = s == 0 ? SLOT_HUMAN : SLOT_ROBOT;
    }
    line_up(count);
    for (auto _ : state) {
        world_step();
        if (world_tick_count >= 10 * 128) {
            state.PauseTiming();
            line_up(count);
            state.ResumeTiming();
        }
    }
    state.counters["ticks_per_second"] = benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate);
    for (int s = 0; s < count; s++) {
        bike_destroy(race_bikes[s]);
        race_bikes[s] = nullptr;
        race_slot_kinds[s] = SLOT_PLAYBACK;
    }
    dJointGroupEmpty(world_contact_group);
}

BENCHMARK(BM_WorldStep)->Arg(1)->Arg(10)->Arg(40)->Unit(benchmark::kMicrosecond);

}  // namespace
