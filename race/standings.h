// The standings: the bikes ranked by their progress, rebuilt after every
// gate crossing; in a timed race they fix the halfway and final laps when
// the clock runs out; once every bike has finished they become the official
// results, where cutting the course costs time and, past the best lap's
// length, whole laps.
#pragma once

struct Bike;

struct StandingsRow {
    int slot;            // gate slot of the bike
    int gates_passed;
    int last_gate_tick;  // tick of its position gates_passed - 1; 0 before the first
};

extern StandingsRow race_standings[40];  // row 0 leads
extern StandingsRow race_results[40];    // official results, penalties applied
extern int race_standings_count;         // valid rows of both
extern int race_results_final;           // 1 once race_results are built

// heap_sort comparator of StandingsRow: more gates passed first, then the
// earlier last gate, then the lower slot.
int race_standings_cmp(const void* a, const void* b);
void race_standings_update(void);

// Laps of the leader of the live standings (0 without rows).
int race_leader_laps(void);
// The cutting penalty of a bike in ticks, against the live standings.
int race_cutting_penalty(const Bike* bike);
// Ticks a clean ride from position r (-1: the race reset) to position p is
// expected to take, from the live standings; 60 s when nobody rode it.
int race_expected_time(int r, int p);
