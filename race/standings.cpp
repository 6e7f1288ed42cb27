#include "race/standings.h"

#include "race/bike.h"
#include "race/progress.h"
#include "race/race.h"
#include "race/world.h"
#include "resources/util.h"
#include "track/gates.h"

StandingsRow race_standings[40];
StandingsRow race_results[40];
int race_standings_count = 0;
int race_results_final = 0;

namespace {

constexpr int NO_SAMPLE_TICKS = int(60 / world_tick_seconds);
constexpr int ALLOWANCE_TICKS = 128;  // one second on top of the expected time

int first_lap() { return int(gates_first_lap_count); }
int normal_lap() { return int(gates_normal_lap_count); }

int last_gate_tick(const Bike* b) {
    if (b->gates_passed <= 0) return 0;
    return race_gate_tick(b, b->gates_passed - 1);
}

// One row per slot with a bike, in slot order.
int build_rows(StandingsRow* rows) {
    int n = 0;
    for (int s = 0; s < RACE_SLOTS; s++) {
        const Bike* b = race_bikes[s];
        if (!b) continue;
        rows[n++] = {s, race_gates_passed(b), last_gate_tick(b)};
    }
    return n;
}

// Every position strictly between a and b is logged.
bool logged_between(const Bike* b, int a, int c) {
    for (int p = a + 1; p < c; p++)
        if (race_gate_tick(b, p) < 0) return false;
    return true;
}

// The tick of a position, the race reset (0) standing for position -1.
int tick_or_start(const Bike* b, int p) { return p == -1 ? 0 : race_gate_tick(b, p); }

// A bike's sample of the time from r to p; false when it has none.
bool bike_sample(const Bike* b, int r, int p, int* out) {
    int F = first_lap(), N = normal_lap();
    if (r < F) {
        int t0 = tick_or_start(b, r), t1 = race_gate_tick(b, p);
        if (t0 < 0 || t1 < 0 || !logged_between(b, r, p) || t1 - t0 < 0) return false;
        *out = t1 - t0;
        return true;
    }
    if (N <= 0) return false;
    long long sum = 0;
    int count = 0;
    int base = F + (r - F) % N;
    for (int e = base + (p - r); e < b->gates_passed; base += N, e += N) {
        int t0 = race_gate_tick(b, base), t1 = race_gate_tick(b, e);
        if (t0 < 0 || t1 < 0 || !logged_between(b, base, e) || t1 - t0 < 0) continue;
        sum += t1 - t0;
        count++;
    }
    if (count == 0 || sum < 0) return false;
    *out = int(sum / count);
    return true;
}

// The best lap of laps 2 .. n in ticks, or 0 when there is none.
int best_lap_ticks(const Bike* b) {
    int n = race_laps_done(b);
    if (n < 2) return 0;
    int h = 2;
    for (int o = 3; o <= n; o++) {
        float th = race_lap_time(b, h), to = race_lap_time(b, o);
        if (th == 0 || (to != 0 && to < th)) h = o;
    }
    int F = first_lap(), N = normal_lap();
    int t1 = race_gate_tick(b, F - 1 + N * (h - 1));
    int t0 = race_gate_tick(b, F - 1 + N * (h - 2));
    if (t0 < 0 || t1 < 0 || t1 - t0 <= 0) return 0;
    return t1 - t0;
}

// The penalty of row's bike applied to the row: whole best laps off its
// gates, the rest onto its last gate tick.  A bike without a measured best
// lap (fewer than two laps) loses no laps; its whole penalty becomes time.
void apply_penalty(StandingsRow* row) {
    const Bike* b = race_bikes[row->slot];
    int penalty = race_cutting_penalty(b);
    int lap = best_lap_ticks(b);
    if (lap > 0) {
        while (lap < penalty) {
            penalty -= lap;
            if (row->gates_passed <= first_lap()) {
                row->gates_passed = 0;
                break;
            }
            row->gates_passed -= normal_lap();
        }
    }
    row->last_gate_tick += penalty;
}

}  // namespace

int race_standings_cmp(const void* pa, const void* pb) {
    const StandingsRow* a = static_cast<const StandingsRow*>(pa);
    const StandingsRow* b = static_cast<const StandingsRow*>(pb);
    if (a->gates_passed != b->gates_passed) return b->gates_passed - a->gates_passed;
    if (a->last_gate_tick != b->last_gate_tick) return a->last_gate_tick < b->last_gate_tick ? -1 : 1;
    return a->slot - b->slot;
}

int race_leader_laps(void) {
    if (race_standings_count <= 0) return 0;
    return race_laps_of_gates(race_standings[0].gates_passed);
}

int race_expected_time(int r, int p) {
    long long sum = 0;
    int count = 0;
    for (int i = 0; i < race_standings_count; i++) {
        const Bike* b = race_bikes[race_standings[i].slot];
        int sample;
        if (b && bike_sample(b, r, p, &sample)) {
            sum += sample;
            count++;
        }
    }
    if (count == 0) return NO_SAMPLE_TICKS;
    return int(sum / count);
}

int race_cutting_penalty(const Bike* b) {
    int run = 0, last = 0, penalty = 0;
    for (int p = 0; p < b->gates_passed; p++) {
        int t = race_gate_tick(b, p);
        if (t < 0) {
            run++;
            continue;
        }
        if (run > 0) {
            int r = p - run - 1;
            int allowance = race_expected_time(r, p) + ALLOWANCE_TICKS;
            if (t - last < allowance) penalty += allowance - (t - last);
            run = 0;
        }
        last = t;
    }
    return penalty;
}

void race_standings_update(void) {
    if (race_results_final) return;
    race_standings_count = build_rows(race_standings);
    heap_sort(race_standings, size_t(race_standings_count), sizeof(StandingsRow), race_standings_cmp);

    int leader = race_leader_laps();
    if (race_halfway_lap == RACE_UNKNOWN && world_tick_count >= race_duration_ticks / 2)
        race_halfway_lap = leader + 1;
    if (race_final_lap == RACE_UNKNOWN && world_tick_count >= race_duration_ticks)
        race_final_lap = leader + 1 + race_laps;

    for (int i = 0; i < race_standings_count; i++)
        if (!bike_has_finished(race_bikes[race_standings[i].slot])) return;

    int n = build_rows(race_results);
    for (int i = 0; i < n; i++) apply_penalty(&race_results[i]);
    heap_sort(race_results, size_t(n), sizeof(StandingsRow), race_standings_cmp);
    race_results_final = 1;
}
