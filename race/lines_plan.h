// Line plans: chains of cached lines, one per segment, in which each line
// hands over smoothly to the next; the cheapest chain per strategy is the
// plan the robots lean toward.  Also the point a bike is steered toward on
// a learned line.
#pragma once
#include <cstddef>

#include "track/track.h"

struct Bike;

inline constexpr int LINES_NO_CHAIN = 100000000;  // cost of no chain
inline constexpr unsigned char LINES_CHOICE_NONE = 45;

// Cost of one line for a strategy (0..2 planned, anything else explores).
int lines_line_cost(const LineCacheEntry* e, int strategy);
// Centre of the circle through three points in x/z, at p0's height.
void lines_circle_center(float out[3], const LinePoint* p0, const LinePoint* p1, const LinePoint* p2);
// Whether line i hands over to line j of the following segment.
bool lines_hands_over(const LineCacheEntry* i, const LineCacheEntry* j);

// Layers a choice table needs for any search on the current track:
// max(A, B, 4); one layer is 45 x 45 bytes.
size_t lines_choice_layers(void);
// Cheapest chains over count segments from course segment first: cost[a][j]
// for a chain from line a of the first segment to line j of the segment
// after the last; choice[t - 1][a][j] the line of segment first + t that
// precedes j on it.  choice holds lines_choice_layers() layers.
void lines_connect_search(unsigned char* choice, int cost[LINE_ENTRIES][LINE_ENTRIES], int first, int count,
                          int strategy);
// One plan of A + B line ids for a strategy.
void lines_plan(int* plan, int strategy);
// The plans of strategies 0, 1 and 2 into lines_plans.
void lines_plan_all(void);
// The point a bike heads for on a learned line; callers pass depth 0.
void lines_target_point(Bike* bike, float out[3], int depth);
// lines_target_point at depth 0: the turn target of the bike control's
// pick-up help.
void lines_pickup_target(Bike* bike, float out[3]);
