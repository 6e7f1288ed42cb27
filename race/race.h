// The race.  So far: which racing-line segment a course position belongs
// to; the race reset, line-up and roster join this module.
#pragma once

// Number of real timing gates among the first position entries of the
// course (the first-lap list, then the normal lap repeated for ever): the
// index of the racing-line segment of that course position.  On a track
// whose normal lap is empty, positions past the first lap give the first
// lap's count of real gates.
int race_segment_of(int position);
