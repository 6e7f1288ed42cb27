// Roost: the dirt clods wheels throw.  The pool of 400 clods and their
// billboards belong to the track (track/track.h); here are the lists of
// clods in flight and free ones, and emptying the sky at a race reset.
#pragma once

struct DirtClod;

extern DirtClod* roost_active;  // flying, newest first
extern DirtClod* roost_free;    // not in flight

// No clod flies any more: all 400 are linked in index order into the free
// list and their billboards hidden.
void roost_reset(void);
