// The race: the 40 gate slots with their bikes and kinds, the race clock,
// and which racing-line segment a course position belongs to; the race
// reset, line-up and roster join this module.
#pragma once

struct Bike;

inline constexpr int RACE_SLOTS = 40;

// Kinds of a gate slot.  An empty slot is SLOT_PLAYBACK without a bike.
enum {
    SLOT_HUMAN = 0,
    SLOT_PLAYBACK = 1,  // replayed from a demo: bodies disabled, no control
    SLOT_ROBOT = 2,
};

extern Bike* race_bikes[RACE_SLOTS];
extern int race_slot_kinds[RACE_SLOTS];
// Tick of the gate drop.
extern int race_start_tick;

// Number of real timing gates among the first position entries of the
// course (the first-lap list, then the normal lap repeated for ever): the
// index of the racing-line segment of that course position.  On a track
// whose normal lap is empty, positions past the first lap give the first
// lap's count of real gates.
int race_segment_of(int position);
