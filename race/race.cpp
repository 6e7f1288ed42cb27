#include "race/race.h"

#include <cstddef>

#include "track/gates.h"

Bike* race_bikes[RACE_SLOTS];
int race_slot_kinds[RACE_SLOTS] = {
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
};
int race_start_tick = 0;

namespace {

int real_gates(const int* entries, size_t count) {
    int n = 0;
    for (size_t i = 0; i < count; i++)
        if (entries[i] < GATES_PASS_ONLY)
            n++;
    return n;
}

}  // namespace

int race_segment_of(int position) {
    if (position <= 0 || !gates_lap_sequence)
        return 0;
    size_t pos = (size_t)position;
    if (pos < gates_first_lap_count)
        return real_gates(gates_lap_sequence, pos);
    if (gates_normal_lap_count == 0)
        return (int)gates_first_lap_real;
    size_t k = pos - gates_first_lap_count;
    size_t laps = k / gates_normal_lap_count;
    size_t rest = k % gates_normal_lap_count;
    return (int)(gates_first_lap_real + laps * gates_normal_lap_real) +
           real_gates(gates_lap_sequence + gates_first_lap_count, rest);
}
