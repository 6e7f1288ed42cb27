// Roost: the dirt clods wheels throw.  The pool of 400 clods and their
// billboards belong to the track (track/track.h); here are the lists of
// clods in flight and free ones, throwing clods from sliding wheels, their
// flight under gravity and their landing.  With --erode a clod digs the
// ground where it leaves and piles the dirt where it lands.
#pragma once

struct Bike;
struct BikeWheel;
struct DirtClod;

extern DirtClod* roost_active;  // flying, newest first
extern DirtClod* roost_free;    // not in flight

extern int args_roost_frequency;  // --roostfrequency 0..100: emission chance per tick in percent
extern float args_erode;          // --erode 0..1: how much dirt a clod moves (0 = none)

// No clod flies any more: all 400 are linked in index order into the free
// list and their billboards hidden.
void roost_reset(void);

// Once per tick for every bike before the dynamics step: one draw decides
// whether its wheels may throw in this tick, front wheel first.  simulated
// is 0 for a replayed bike, whose wheels are probed against the ground here
// (their contact fields are how the rest of the race sees them touch).
void roost_emit_bike(Bike* bike, int simulated);

// One wheel: a contact patch sliding at 2 ft/s or more throws one clod.
// A replayed wheel's contact point, normal, depth and point velocity are
// written from the terrain probe (depth 0 when it does not touch).
void roost_emit_wheel(BikeWheel* wheel, int simulated);

// Takes a clod from the pool at position p with velocity v carrying a ft of
// dirt (clamped to 0..0.25); 1 when one was taken, 0 when the pool is empty
// or p or v is not finite.
int roost_spawn(const float p[3], const float v[3], float amount);

// Once per tick after the bikes' control and race progress: every clod in
// flight moves, grows and fades; one below the ground lands, is hidden and
// goes back to the pool.
void roost_update(void);
