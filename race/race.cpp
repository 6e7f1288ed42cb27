#include "race/race.h"

#include <cstddef>

#include "race/bike.h"
#include "resources/rng.h"
#include "track/gates.h"

namespace {

int real_gates(const int* entries, size_t count) {
    int n = 0;
    for (size_t i = 0; i < count; i++)
        if (entries[i] < GATES_PASS_ONLY)
            n++;
    return n;
}

#define ROSTER_ROW(n, personality, bike) {#n, personality, bike}
#define ROSTER_RUN5(a, b, c, d, e, p, m) \
    ROSTER_ROW(a, p, m), ROSTER_ROW(b, p, m), ROSTER_ROW(c, p, m), ROSTER_ROW(d, p, m), ROSTER_ROW(e, p, m)

}  // namespace

// Row i carries the number 20 + i.
const RosterEntry race_roster[RACE_ROSTER_SIZE] = {
    ROSTER_RUN5(20, 21, 22, 23, 24, "zarvel", "kx125"),
    ROSTER_RUN5(25, 26, 27, 28, 29, "zarvel", "yz125"),
    ROSTER_RUN5(30, 31, 32, 33, 34, "zarvel", "cr125"),
    ROSTER_RUN5(35, 36, 37, 38, 39, "zarvel", "rm125"),
    ROSTER_RUN5(40, 41, 42, 43, 44, "pello", "crf250"),
    ROSTER_RUN5(45, 46, 47, 48, 49, "pello", "kx250f"),
    ROSTER_ROW(50, "pello", "rmz250"), ROSTER_ROW(51, "pello", "rmz250"),
    ROSTER_ROW(52, "pello", "rmz250"), ROSTER_ROW(53, "pello", "rmz250"),
    ROSTER_RUN5(54, 55, 56, 57, 58, "pello", "yz250f"),
    ROSTER_ROW(59, "pello", "yz250f_se(2006)"),
    ROSTER_RUN5(60, 61, 62, 63, 64, "zarvel", "crf250"),
    ROSTER_RUN5(65, 66, 67, 68, 69, "zarvel", "kx250f"),
    ROSTER_RUN5(70, 71, 72, 73, 74, "zarvel", "rmz250"),
    ROSTER_ROW(75, "zarvel", "yz250f"), ROSTER_ROW(76, "zarvel", "yz250f"),
    ROSTER_ROW(77, "zarvel", "yz250f"), ROSTER_ROW(78, "zarvel", "yz250f"),
    ROSTER_ROW(79, "zarvel", "yz250f_se(2006)"),
    ROSTER_RUN5(80, 81, 82, 83, 84, "quenn", "crf250"),
    ROSTER_RUN5(85, 86, 87, 88, 89, "quenn", "kx250f"),
    ROSTER_ROW(90, "quenn", "yz250f"), ROSTER_ROW(91, "quenn", "yz250f"),
    ROSTER_ROW(92, "quenn", "yz250f"), ROSTER_ROW(93, "quenn", "yz250f"),
    ROSTER_ROW(94, "quenn", "yz250f_se(2006)"),
    ROSTER_RUN5(95, 96, 97, 98, 99, "quenn", "rmz250"),
};

int race_lineup[RACE_SLOTS];
int race_slot_kinds[RACE_SLOTS] = {
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
    SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK, SLOT_PLAYBACK,
};
Bike* race_bikes[RACE_SLOTS];
int race_viewed_slot = 0;

int race_flagger_tick = 0;
int race_start_tick = 0;
int race_duration_ticks = 0;
int race_laps = 0;
int race_halfway_lap = RACE_UNKNOWN;
int race_final_lap = RACE_UNKNOWN;

char hud_message[100000];

const char* args_demo_file = nullptr;
int args_debug = 0;
int args_practice = 0;

void (*race_engine_voice_free_hook)(int slot) = nullptr;
void (*race_engine_voice_create_hook)(int slot, Bike* bike) = nullptr;
void (*race_apply_config_hook)(Bike* bike) = nullptr;

void race_shuffle_roster(uint32_t seed, int order[RACE_ROSTER_SIZE]) {
    for (int i = 0; i < RACE_ROSTER_SIZE; i++) order[i] = i;
    rng_seed(seed);
    // Taken mod j, not j + 1: every row leaves its place.
    for (int j = RACE_ROSTER_SIZE - 1; j >= 1; j--) {
        uint32_t r = rng_next();
        int k = int((r >> 16) % uint32_t(j));
        int t = order[j];
        order[j] = order[k];
        order[k] = t;
    }
}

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
