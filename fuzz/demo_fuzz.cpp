// A demo file on arbitrary bytes: its header, then every set of records
// posing two replayed bikes on the generated track, then a seek back to the
// second set.  A header either fails with nothing open and the race settings
// as they were, or names its track and hands the race settings it can take;
// every record poses the bikes at finite places.
#include <ode/ode.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/track_fuzz_common.h"
#include "race/bike.h"
#include "race/demo.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/stream.h"

namespace {

std::string input_path;
constexpr int FUZZ_BIKES = 2;

// Settings no header can hand over, to see that a refused one leaves them.
constexpr int UNSET = -7;

void check_race_settings() {
    fuzz_data::check(race_duration_ticks >= 0 && race_duration_ticks <= RACE_TICK_LIMIT, "a duration the clock reaches");
    fuzz_data::check(race_laps >= 0 && race_laps < RACE_UNKNOWN, "laps below the unknown mark");
    fuzz_data::check(race_start_tick >= 0 && race_start_tick <= RACE_TICK_LIMIT, "a start tick the clock reaches");
}

void check_poses() {
    for (int slot = 0; slot < FUZZ_BIKES; slot++)
        for (dBodyID body : race_bikes[slot]->bodies) {
            const dReal* p = dBodyGetPosition(body);
            const dReal* v = dBodyGetLinearVel(body);
            fuzz_data::check(std::isfinite(p[0]) && std::isfinite(p[1]) && std::isfinite(p[2]), "finite poses");
            fuzz_data::check(std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]), "finite velocities");
        }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    fuzz_data::start(true);
    if (!world_init_dynamics()) std::abort();
    world_create();
    for (int slot = 0; slot < FUZZ_BIKES; slot++) {
        Bike* b = bike_create("crf250(2007)", slot, "7");
        if (!b) std::abort();
        bike_reset_pose(b);
        bike_disable_bodies(b);
        race_bikes[slot] = b;
        race_slot_kinds[slot] = SLOT_PLAYBACK;
        demo_rider_slots[slot] = slot;
    }
    // Every run writes its input here.
    input_path = fuzz_data::scratch().file("fuzz.rtdemo");
    args_demo_file = input_path.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_data::put_input(input_path, data, size);
    world_tick_count = 0;
    race_duration_ticks = race_laps = race_start_tick = UNSET;
    if (!demo_read_header()) {
        fuzz_data::check(!demo_play_stream && demo_rider_count == 0 && !demo_track_name, "a refused header leaves nothing");
        fuzz_data::check(race_duration_ticks == UNSET && race_laps == UNSET && race_start_tick == UNSET,
                         "a refused header leaves the race settings");
        return 0;
    }
    fuzz_data::check(demo_play_stream && demo_rider_count >= 0 && demo_rider_count <= DEMO_RIDER_LIMIT && demo_track_name,
                     "a read header names its track and riders a demo can hold");
    check_race_settings();
    // Each set takes at least one byte, so the input bounds the sets.
    for (size_t set = 0; set <= size && stream_peek(demo_play_stream) >= 0; set++) {
        demo_read_records();
        world_tick_count++;
        check_poses();
    }
    if (demo_seek(1)) {
        demo_read_records();
        check_poses();
    }
    demo_close();
    return 0;
}
