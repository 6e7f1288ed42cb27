// A made-up course and bikes without physics for the race suites: the gate
// globals filled by hand, and bikes whose gate logs (and, when asked, two
// bare bodies for the frame and the front wheel) the test sets directly.
#pragma once
#include <gtest/gtest.h>
#include <ode/ode.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "race/bike.h"
#include "race/race.h"
#include "race/standings.h"
#include "race/world.h"
#include "resources/util.h"
#include "track/gates.h"

namespace coursefix {

// Checkpoint k stands at (100 + 50 k, 0, 100) facing +x, radius 10.  First
// lap: 0, 1, 2 (F = 3, three real gates); normal lap: 3, 100004 (untimed),
// 2 (N = 3, two real gates).  Position 2 and every third after it end a lap.
inline constexpr int CHECKPOINTS = 5;
inline float cp_x(int k) { return 100.0f + 50.0f * float(k); }

inline void set_course(std::vector<int> first, std::vector<int> normal) {
    gates_free();
    gates_checkpoints = static_cast<Checkpoint*>(xcalloc(CHECKPOINTS, sizeof(Checkpoint)));
    for (int k = 0; k < CHECKPOINTS; k++) gates_checkpoints[k] = {cp_x(k), 0, 100, 1, 0, 0, 10, 0};
    gates_checkpoint_count = CHECKPOINTS;
    std::vector<int> seq = first;
    seq.insert(seq.end(), normal.begin(), normal.end());
    gates_lap_sequence = static_cast<int*>(xmalloc(seq.size() * sizeof(int)));
    std::memcpy(gates_lap_sequence, seq.data(), seq.size() * sizeof(int));
    gates_first_lap_count = first.size();
    gates_normal_lap_count = normal.size();
    gates_first_lap_real = gates_normal_lap_real = 0;
    for (int v : first) gates_first_lap_real += v < GATES_PASS_ONLY;
    for (int v : normal) gates_normal_lap_real += v < GATES_PASS_ONLY;
}

inline void set_default_course() { set_course({0, 1, 2}, {3, 100004, 2}); }

// A bike record with its growable arrays and nothing else.
inline Bike* new_bike(int slot) {
    Bike* b = static_cast<Bike*>(xcalloc(1, sizeof(Bike)));
    grow_init(&b->gate_log, sizeof(int));
    grow_init(&b->recording[0], sizeof(LinePoint));
    grow_init(&b->recording[1], sizeof(LinePoint));
    grow_init(&b->own_line, sizeof(LinePoint));
    b->slot = slot;
    b->contact_tick = -1;
    race_bikes[slot] = b;
    return b;
}

// Gate log from ticks (-1 = skipped); gates_passed = their count.
inline void set_log(Bike* b, std::initializer_list<int> ticks) {
    grow_clear(&b->gate_log);
    for (int t : ticks) grow_append(&b->gate_log, &t);
    b->gates_passed = int(ticks.size());
}

inline Bike* bike_with_log(int slot, std::initializer_list<int> ticks, int finished = 1) {
    Bike* b = new_bike(slot);
    set_log(b, ticks);
    b->finished = finished;
    return b;
}

// Frame and front-wheel bodies in the dynamics world (no joints).
inline void add_bodies(Bike* b) {
    b->bodies[BIKE_BODY_FRAME] = dBodyCreate(world_physics);
    b->bodies[BIKE_BODY_FRONT_WHEEL] = dBodyCreate(world_physics);
    b->front_wheel.body = b->bodies[BIKE_BODY_FRONT_WHEEL];
}

inline void free_bike(Bike* b) {
    for (dBodyID body : b->bodies)
        if (body) dBodyDestroy(body);
    grow_free(&b->gate_log);
    grow_free(&b->recording[0]);
    grow_free(&b->recording[1]);
    grow_free(&b->own_line);
    std::free(b);
}

inline void free_all_bikes() {
    for (Bike*& b : race_bikes) {
        if (b) free_bike(b);
        b = nullptr;
    }
}

// Race state of a fresh lap race; course set, no bikes.
struct Race : ::testing::Test {
    void SetUp() override {
        set_default_course();
        world_tick_count = 0;
        race_start_tick = 0;
        race_duration_ticks = 0;
        race_laps = 3;
        race_final_lap = 3;
        race_halfway_lap = 2;
        race_results_final = 0;
        race_standings_count = 0;
    }
    void TearDown() override {
        free_all_bikes();
        gates_free();
        race_results_final = 0;
        race_standings_count = 0;
    }
};

}  // namespace coursefix
