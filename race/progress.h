// Race progress: following every bike through the course of timing gates,
// its gate log, laps and finish, and learning racing lines from the riders
// that are not robots (recorded, judged one segment later, stored or
// rejected) while robots' use of cached lines is credited or charged.
//
// Course position p uses lap-list entry p in the first lap (F entries), else
// entry F + (p - F) mod N of the normal lap (N entries).  Entries below
// GATES_PASS_ONLY are real, timed gates; the others are crossed in order but
// end no line segment.
#pragma once

struct Bike;

// race_segment_of (race/race.h) gives the segment of a position.
// The checkpoint index of a course position's lap-list entry, and whether
// that entry is a real gate; -1 / 0 when the track has no such position.
int race_position_checkpoint(int position);
int race_position_is_real(int position);
// True when the position closes a lap (the first lap or a normal one).
int race_position_ends_lap(int position);

// The per-tick step of one bike (world_step calls it for every bike).
void race_progress_tick(Bike* bike);

// A robot's fractional place on its own line, from the auto pilot.  Until
// the auto pilot sets it (NULL), robots are neither credited nor charged at
// their gates and a finishing robot's line keeps its speeds.
extern float (*race_line_progress_hook)(Bike* bike);

// Logged tick of a position; -1 when negative, not yet logged or skipped.
int race_gate_tick(const Bike* bike, int position);
int race_gates_passed(const Bike* bike);
// Completed laps: 0 without checkpoints or inside the first lap.
int race_laps_done(const Bike* bike);
// Laps completed by a rider who has passed that many positions.
int race_laps_of_gates(int gates_passed);
// Seconds of a lap (a negative lap: the last completed one); 0 when the lap
// is not completed or either end was not logged.
float race_lap_time(const Bike* bike, int lap);
