// The race: the 40 gate slots with their bikes and kinds, and the race clock.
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
