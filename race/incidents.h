// Crash counting over a race, for the headless race checks.
//
// An incident is a crash as the game itself knows one: contact generation
// puts the bike's fork, swingarm or rider against the terrain (the contacts
// that raise the bike's incident state; the frame and the wheels never do).
// One incident is the whole crash: it begins with such a contact after at
// least INCIDENTS_QUIET_SECONDS without one, so a bike that tumbles, lies
// on its side or is pushed back up counts once.  Only bikes racing count:
// from the gate drop until they finish.  An incident is alone when no other
// bike's frame came within INCIDENTS_NEAR_FEET of its frame in the second
// before it began.
#pragma once

inline constexpr float INCIDENTS_QUIET_SECONDS = 3;
inline constexpr float INCIDENTS_NEAR_FEET = 10;

struct IncidentTally {
    int incidents;
    int alone;  // with no other bike near
};

extern IncidentTally incidents_tally;

// Clears the tally and starts watching the contacts of race_bikes.
void incidents_watch_begin();
// After each world_step: turns the contacts of that tick into incidents.
void incidents_watch_tick();
// Stops watching (the tally stays).
void incidents_watch_end();
