#include "race/progress.h"

#include "race/bike.h"
#include "race/race.h"
#include "race/world.h"
#include "track/gates.h"

namespace {

int first_lap() { return int(gates_first_lap_count); }
int normal_lap() { return int(gates_normal_lap_count); }

// The lap-list entry of a position; false past the first lap of a track
// without a normal lap.
bool position_entry(int position, int* entry) {
    if (position < 0 || !gates_lap_sequence) return false;
    int F = first_lap(), N = normal_lap();
    if (position < F) {
        *entry = gates_lap_sequence[position];
        return true;
    }
    if (N <= 0) return false;
    *entry = gates_lap_sequence[F + (position - F) % N];
    return true;
}

}  // namespace

int race_segment_cache_index(int segment) {
    int A = int(gates_first_lap_real), B = int(gates_normal_lap_real);
    if (segment < A || B <= 0) return segment;
    return A + (segment - A) % B;
}

int race_position_checkpoint(int position) {
    int v;
    if (!position_entry(position, &v)) return -1;
    int k = v >= GATES_PASS_ONLY ? v - GATES_PASS_ONLY : v;
    if (k < 0 || size_t(k) >= gates_checkpoint_count) return -1;
    return k;
}

int race_position_is_real(int position) {
    int v;
    return position_entry(position, &v) && v < GATES_PASS_ONLY;
}

int race_position_ends_lap(int position) {
    int d = position + 1 - first_lap();
    if (d == 0) return 1;
    int N = normal_lap();
    return d > 0 && N > 0 && d % N == 0;
}

int race_gate_tick(const Bike* bike, int position) {
    if (position < 0) return -1;
    const int* t = grow_at<int>(&bike->gate_log, size_t(position));
    return t ? *t : -1;
}

int race_gates_passed(const Bike* bike) { return bike->gates_passed; }

int race_laps_of_gates(int gates_passed) {
    int F = first_lap(), N = normal_lap();
    if (gates_checkpoint_count == 0 || gates_passed < F || N <= 0) return 0;
    return (gates_passed - F) / N + 1;
}

int race_laps_done(const Bike* bike) { return race_laps_of_gates(bike->gates_passed); }

float race_lap_time(const Bike* bike, int lap) {
    if (gates_checkpoint_count == 0) return 0;
    int d = race_laps_done(bike);
    if (lap < 0) lap = d;
    if (lap <= 0 || lap > d) return 0;
    int F = first_lap(), N = normal_lap();
    int start, end;
    if (lap == 1) {
        start = race_start_tick;
        end = race_gate_tick(bike, F - 1);
    } else {
        start = race_gate_tick(bike, F - 1 + N * (lap - 2));
        end = race_gate_tick(bike, F - 1 + N * (lap - 1));
    }
    if (start < 0 || end < 0) return 0;
    return float(end - start) * world_tick_seconds;
}
